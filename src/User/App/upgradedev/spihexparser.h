#ifndef SPIHEXPARSER_H
#define SPIHEXPARSER_H

#include <QtGlobal>

// One Intel HEX record of the RTX image file, as parsed from its line.
#pragma pack(push, 1)
struct st_hex_record
{
    quint8 mark;      // ':'
    quint8 len;       // data bytes, 0 to 32
    quint16 addr;     // load offset
    quint8 type;      // record type, 0 to 5
    quint8 data[32];  // the len data bytes
    quint8 checksum;  // as read
};
#pragma pack(pop)

// The line parser of the RTX image file; no I/O besides its log records.
class SpihexParser
{
public:
    enum RecordType : quint8 {
        Data = 0,
        EndOfFile = 1,
        ExtendedSegmentAddress = 2,
        StartSegmentAddress = 3,
        ExtendedLinearAddress = 4,
        StartLinearAddress = 5
    };
    static constexpr int kMaxDataBytes = 32;

    // Parses one line: ':', then fixed-width hexadecimal fields (length,
    // offset, type, data, checksum; either case), then exactly one line-end
    // character, which only a record without data may also lack. line is
    // NUL-terminated, its end included. rec is cleared first and is only
    // meaningful on true. Logs why a line is refused: not a record, a length
    // that does not fit the line, a field that is not hexadecimal, a type
    // above 5, a wrong checksum.
    static bool spihex_data_parse(const char *line, st_hex_record *rec);
};

#endif // SPIHEXPARSER_H
