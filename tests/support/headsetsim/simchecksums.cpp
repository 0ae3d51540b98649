/*
 * Computes the headset's check values: CRC-16/XMODEM bit by bit, the XOR byte, and CRC-32 by table
 * in begin, update and end steps, so a caller can feed pieces, or long runs of one byte, without
 * joining them.
 */
#include "simchecksums.h"

#include <array>

namespace {

std::array<quint32, 256> makeCrc32Table()
{
    std::array<quint32, 256> table{};
    for (quint32 i = 0; i < 256; ++i) {
        quint32 c = i;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
        table[i] = c;
    }
    return table;
}

// The table is built once, on first use, as a function-local static.
const std::array<quint32, 256> &crc32Table()
{
    static const std::array<quint32, 256> table = makeCrc32Table();
    return table;
}

} // namespace

quint16 crc16Xmodem(const QByteArray &data)
{
    quint16 crc = 0;
    for (const char c : data) {
        crc ^= quint16(quint8(c)) << 8;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? quint16((crc << 1) ^ 0x1021) : quint16(crc << 1);
    }
    return crc;
}

quint8 xorOfBytes(const QByteArray &data)
{
    quint8 x = 0;
    for (const char c : data)
        x ^= quint8(c);
    return x;
}

quint32 crc32Begin()
{
    return 0xFFFFFFFFu;
}

quint32 crc32Update(quint32 reg, const uchar *data, qsizetype size)
{
    const auto &table = crc32Table();
    for (qsizetype i = 0; i < size; ++i)
        reg = table[(reg ^ data[i]) & 0xFF] ^ (reg >> 8);
    return reg;
}

// Gives the same register as crc32Update over count copies of byte, without a buffer holding them.
quint32 crc32UpdateRepeated(quint32 reg, uchar byte, qsizetype count)
{
    const auto &table = crc32Table();
    for (qsizetype i = 0; i < count; ++i)
        reg = table[(reg ^ byte) & 0xFF] ^ (reg >> 8);
    return reg;
}

quint32 crc32End(quint32 reg)
{
    return ~reg;
}
