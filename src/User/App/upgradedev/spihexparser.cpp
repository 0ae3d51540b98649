#include "spihexparser.h"

#include "logutilities.h"
#include "rtxchecksums.h"

#include <cstring>

#define HEX_LOG() LOG_RECORD("User/App/upgradedev")

namespace {

// Characters of a line around its fields.
constexpr int kLengthAt = 1;
constexpr int kOffsetAt = 3;
constexpr int kTypeAt = 7;
constexpr int kDataAt = 9;
// Mark, length, offset, type and checksum, and the line end.
constexpr int kFixedChars = 11;
constexpr int kLineEndChars = 1;
// Length, the two offset bytes and the type precede the data in the checksum.
constexpr int kChecksummedHeadBytes = 4;

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Exactly digits hexadecimal digits from text, most significant first.
// Anything else (a sign, a blank, a line end) is no number at all.
bool readHex(const char *text, int digits, unsigned *value)
{
    unsigned v = 0;
    for (int i = 0; i < digits; ++i) {
        const int d = hexDigit(text[i]);
        if (d < 0)
            return false;
        v = v * 16 + unsigned(d);
    }
    *value = v;
    return true;
}

} // namespace

bool SpihexParser::spihex_data_parse(const char *line, st_hex_record *rec)
{
    if (!line || !rec)
        return false;
    std::memset(rec, 0, sizeof *rec);
    const int n = int(std::strlen(line));

    if (line[0] != ':') {
        HEX_LOG() << "file err";
        return false;
    }
    rec->mark = quint8(line[0]);

    // readHex stops at the first character that is no digit, the NUL
    // included, so a short line is never read past its end; the fields
    // behind the length are inside the line once its length fits.
    unsigned len = 0;
    if (!readHex(line + kLengthAt, 2, &len)) {
        HEX_LOG() << "hex digit err :" << "len";
        return false;
    }
    const bool emptyWithoutLineEnd = len == 0 && n == kFixedChars;
    const bool withLineEnd = len <= unsigned(kMaxDataBytes)
            && n == int(2 * len) + kFixedChars + kLineEndChars;
    if (!emptyWithoutLineEnd && !withLineEnd) {
        HEX_LOG() << "str len err :" << n << " record len :" << int(len);
        return false;
    }
    rec->len = quint8(len);

    unsigned addr = 0;
    unsigned type = 0;
    if (!readHex(line + kOffsetAt, 4, &addr)) {
        HEX_LOG() << "hex digit err :" << "addr";
        return false;
    }
    rec->addr = quint16(addr);
    if (!readHex(line + kTypeAt, 2, &type)) {
        HEX_LOG() << "hex digit err :" << "type";
        return false;
    }
    if (type > StartLinearAddress) {
        HEX_LOG() << "p_hex_record_t->type err";
        return false;
    }
    rec->type = quint8(type);

    for (unsigned i = 0; i < len; ++i) {
        unsigned byte = 0;
        if (!readHex(line + kDataAt + 2 * i, 2, &byte)) {
            HEX_LOG() << "hex digit err :" << "data";
            return false;
        }
        rec->data[i] = quint8(byte);
    }
    unsigned checksum = 0;
    if (!readHex(line + kDataAt + 2 * len, 2, &checksum)) {
        HEX_LOG() << "hex digit err :" << "checksum";
        return false;
    }
    rec->checksum = quint8(checksum);

    unsigned char summed[kChecksummedHeadBytes + kMaxDataBytes];
    summed[0] = rec->len;
    summed[1] = quint8(addr >> 8);
    summed[2] = quint8(addr & 0xFF);
    summed[3] = rec->type;
    std::memcpy(summed + kChecksummedHeadBytes, rec->data, len);
    if (RtxChecksums::check_sum(summed, quint8(len + kChecksummedHeadBytes)) != rec->checksum) {
        HEX_LOG() << "check sum err";
        return false;
    }
    return true;
}
