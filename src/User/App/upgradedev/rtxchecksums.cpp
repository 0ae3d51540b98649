/*
 * Four checksum routines over byte buffers: a bitwise CRC-16 with polynomial 0x1021, a
 * table-driven reflected CRC-32 whose table is built at compile time, an XOR fold, and a
 * two's-complement byte sum. No routine keeps state between calls. crc32_ takes and returns the
 * running register, so data can be fed in pieces.
 */
#include "rtxchecksums.h"

#include <array>
#include <cstdint>

namespace {

constexpr uint16_t kCrc16Polynomial = 0x1021;
constexpr uint32_t kCrc32ReflectedPolynomial = 0xEDB88320u;

constexpr std::array<uint32_t, 256> makeCrcTable()
{
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1u) ? (c >> 1) ^ kCrc32ReflectedPolynomial : c >> 1;
        table[i] = c;
    }
    return table;
}

// One look-up per byte; built by the compiler.
constexpr std::array<uint32_t, 256> crc_table = makeCrcTable();

} // namespace

unsigned short RtxChecksums::crc16_1(const unsigned char *buf, unsigned short len)
{
    uint16_t crc = 0;
    for (unsigned short i = 0; i < len; ++i) {
        // The byte enters the top of the register and is shifted out MSB first; the polynomial is
        // XORed in whenever a one leaves bit 15.
        crc ^= uint16_t(buf[i] << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000u) ? uint16_t((crc << 1) ^ kCrc16Polynomial) : uint16_t(crc << 1);
    }
    return crc;
}

char RtxChecksums::crc_xor(char init, const unsigned char *buf, unsigned int len)
{
    unsigned char x = static_cast<unsigned char>(init);
    for (unsigned int i = 0; i < len; ++i)
        x ^= buf[i];
    return static_cast<char>(x);
}

unsigned int RtxChecksums::crc32_(unsigned int crc, const unsigned char *buf, unsigned int len)
{
    for (unsigned int i = 0; i < len; ++i)
        crc = crc_table[(crc ^ buf[i]) & 0xFFu] ^ (crc >> 8);
    return crc;
}

unsigned char RtxChecksums::check_sum(const unsigned char *buf, unsigned char count)
{
    unsigned int sum = 0;
    for (unsigned char i = 0; i < count; ++i)
        sum += buf[i];
    // Example: 0x10 and 0xF5 sum to 0x105, and low byte 0x05 gives 0xFB, so bytes plus checksum
    // sum to 0 mod 256; count 0 gives 0.
    return static_cast<unsigned char>(0x100u - (sum & 0xFFu));
}
