#ifndef RTXCHECKSUMS_H
#define RTXCHECKSUMS_H

// The checksums of the RTX module's firmware path. Pure arithmetic, no I/O.
class RtxChecksums
{
public:
    // CRC-16/XMODEM (polynomial 0x1021, start 0, no reflection, no final
    // XOR) of the len bytes of buf: the check of every flash-loader frame.
    static unsigned short crc16_1(const unsigned char *buf, unsigned short len);

    // init XOR every one of the len bytes of buf: the check byte that the
    // module answers after a loader download.
    static char crc_xor(char init, const unsigned char *buf, unsigned int len);

    // The CRC-32 register (reflected polynomial 0xEDB88320) after the len
    // bytes of buf. The register is neither preset nor inverted here: start
    // at 0xFFFFFFFF and invert the result for the standard CRC-32.
    static unsigned int crc32_(unsigned int crc, const unsigned char *buf, unsigned int len);

    // The Intel HEX checksum of count bytes: the two's complement of their
    // sum, modulo 256.
    static unsigned char check_sum(const unsigned char *buf, unsigned char count);
};

#endif // RTXCHECKSUMS_H
