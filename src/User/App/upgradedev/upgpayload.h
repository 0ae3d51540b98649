#ifndef UPGPAYLOAD_H
#define UPGPAYLOAD_H

#include "User/Module/upgvermanage/upgvertypes.h"

#include <QByteArray>

// The payloads of the framed upgrade commands 0xA1 to 0xA4. The first byte
// is a selector that names the firmware part.
class UpgPayload
{
public:
    static constexpr char kMcuSelector = 0x34;
    static constexpr char kRtxSelector = 0x36;
    static constexpr char kDspSelector = 0x37;

    static constexpr int kBlockBytes = 1024;                // file bytes per data packet
    static constexpr int kPacketBytes = 2 + kBlockBytes;    // selector, number, block
    static constexpr int kMcuFileSizeBytes = 12;            // selector, "pp.bin\0", size
    static constexpr int kDspFileSizeBytes = 12 + int(sizeof(_dev_dsp_fw_info_));

    // Start (0xA1): the selector alone.
    static QByteArray start(char selector);
    // Finish (0xA4): the selector, then 0.
    static QByteArray finish(char selector);
    // File size (0xA2): selector, "pp.bin" and a NUL, the size big-endian;
    // for the DSP image the segment table follows byte for byte.
    static QByteArray mcuFileSize(quint32 size);
    static QByteArray dspFileSize(quint32 length, const _dev_dsp_fw_info_ &table);
    // Data packet (0xA3) into packet (kPacketBytes, reused between packets):
    // selector, the low 8 bits of sequence, count bytes of data and 0xFF up
    // to the block's end.
    static void fillPacket(QByteArray *packet, char selector, int sequence, const char *data, int count);
};

#endif // UPGPAYLOAD_H
