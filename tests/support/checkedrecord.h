#ifndef CHECKEDRECORD_H
#define CHECKEDRECORD_H

#include <QByteArray>

#include <cstdint>
#include <vector>

// Records that check themselves, for tests with several writers and readers:
// writer id, counter and length (4 bytes each, host order), then filler bytes
// derived from those three. A torn or mixed record fails the check.
namespace CheckedRecord {

const int headerSize = 12;

QByteArray make(uint32_t writer, uint32_t counter);

// The length a record announces; 0 while fewer than headerSize bytes are known.
int announcedLength(const QByteArray &prefix);

// What one reader saw. Failures are counted, so reader threads need not
// assert; the test thread compares the counts afterwards.
struct Log
{
    explicit Log(int writers = 0) : lastCounter(size_t(writers), -1) {}

    // exactOrder: each writer's counters must follow one another without a
    // gap; otherwise they need only increase (records may have been dropped).
    void check(const char *data, int len, bool exactOrder);

    std::vector<int64_t> lastCounter; // per writer, -1 before the first
    int records = 0;
    int torn = 0;
    int outOfOrder = 0;
    bool timedOut = false;
};

} // namespace CheckedRecord

#endif // CHECKEDRECORD_H
