/*
 * Builds records whose length and filler bytes follow from their writer and counter, so check can
 * tell a whole record from a torn or mixed one before it tracks each writer's counter order in the
 * Log.
 */
#include "checkedrecord.h"

#include <cstring>

namespace CheckedRecord {

namespace {

int lengthFor(uint32_t writer, uint32_t counter)
{
    // Lengths run from 12 to 81 bytes; e.g. writer 1, counter 2 gives 12 + (7 + 26) % 70 = 45.
    return headerSize + int((writer * 7 + counter * 13) % 70);
}

char filler(uint32_t writer, uint32_t counter, int i)
{
    return char(writer * 131 + counter * 17 + uint32_t(i));
}

} // namespace

QByteArray make(uint32_t writer, uint32_t counter)
{
    const int len = lengthFor(writer, counter);
    QByteArray data(len, Qt::Uninitialized);
    const uint32_t fields[3] = {writer, counter, uint32_t(len)};
    std::memcpy(data.data(), fields, sizeof fields);
    for (int i = headerSize; i < len; ++i)
        data[i] = filler(writer, counter, i);
    return data;
}

int announcedLength(const QByteArray &prefix)
{
    if (prefix.size() < headerSize)
        return 0;
    uint32_t len = 0;
    // Bytes 8 to 11 hold the length field, in host order as make wrote it.
    std::memcpy(&len, prefix.constData() + 8, 4);
    return int(len);
}

void Log::check(const char *data, int len, bool exactOrder)
{
    uint32_t fields[3] = {};
    if (len >= headerSize)
        std::memcpy(fields, data, sizeof fields);
    const uint32_t writer = fields[0];
    const uint32_t counter = fields[1];
    // A writer id at or beyond the Log's writer count counts as torn, so it never indexes
    // lastCounter.
    bool intact = len >= headerSize && writer < lastCounter.size()
                  && fields[2] == uint32_t(len) && lengthFor(writer, counter) == len;
    for (int i = headerSize; intact && i < len; ++i)
        intact = data[i] == filler(writer, counter, i);
    if (!intact) {
        ++torn;
        return;
    }
    const int64_t last = lastCounter[writer];
    // Since last starts at -1, exact order demands counter 0 first; an out-of-order record still
    // moves lastCounter.
    if (exactOrder ? int64_t(counter) != last + 1 : int64_t(counter) <= last)
        ++outOfOrder;
    lastCounter[writer] = counter;
    ++records;
}

} // namespace CheckedRecord
