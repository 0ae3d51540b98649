/*
 * Builds the payloads of the framed upgrade commands; both file-size payloads share one head, and
 * data packets are rebuilt in a buffer the caller reuses.
 */
#include "upgpayload.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace {

// The file name that the device expects in a file-size command, with its NUL.
const char kFileName[] = "pp.bin";
// Counts the NUL, so it is 7 bytes and the head is 1 + 7 + 4 = 12 bytes.
constexpr int kFileNameBytes = int(sizeof kFileName);
constexpr char kFill = char(0xFF);

QByteArray fileSizeHead(char selector, quint32 size)
{
    char be[4];
    qToBigEndian(size, be);
    return QByteArray(1, selector) + QByteArray(kFileName, kFileNameBytes) + QByteArray(be, int(sizeof be));
}

} // namespace

QByteArray UpgPayload::start(char selector)
{
    return QByteArray(1, selector);
}

QByteArray UpgPayload::finish(char selector)
{
    return QByteArray(1, selector) + QByteArray(1, '\0');
}

QByteArray UpgPayload::mcuFileSize(quint32 size)
{
    return fileSizeHead(kMcuSelector, size);
}

QByteArray UpgPayload::dspFileSize(quint32 length, const _dev_dsp_fw_info_ &table)
{
    return fileSizeHead(kDspSelector, length)
        + QByteArray(reinterpret_cast<const char *>(&table), int(sizeof table));
}

void UpgPayload::fillPacket(QByteArray *packet, char selector, int sequence, const char *data, int count)
{
    count = std::max(0, std::min(count, kBlockBytes));
    // Resizes the packet and sets every byte to 0xFF, so a short last block keeps no bytes of the
    // previous packet.
    packet->fill(kFill, kPacketBytes);
    char *bytes = packet->data();
    bytes[0] = selector;
    // Only the low 8 bits are sent, so sequence 257 becomes byte 1.
    bytes[1] = char(sequence & 0xFF);
    if (count > 0)
        std::memcpy(bytes + 2, data, size_t(count));
}
