/*
 * Builds flash-loader request frames in an st_rtx_send_packet and reassembles confirmations from
 * received bytes. compose fills head, L and the command body, and the composeX helpers build fixed
 * payloads on top of it. appendCrc must run after compose, because it reads the L that compose
 * stored. flash_loader_msg_unpack fills an st_rtx_recv_packet, and matches, payloadByte,
 * payloadLe32 and statusDone then read it only within the L it recorded.
 */
#include "flashloaderframe.h"

#include "rtxchecksums.h"

#include <cstring>

namespace {

// The loader-check requests, in the order the loader expects them.
struct LoaderCheckRequest
{
    quint8 cmd;
    quint8 count;
    quint8 payload[13];
};

// Indexed by the step given to composeLoaderCheck; count says how many payload bytes compose
// copies, so step 0 sends the command alone with L 1.
constexpr LoaderCheckRequest kLoaderChecks[FlashLoaderFrame::kLoaderCheckSteps] = {
    {FlashLoaderFrame::kLoaderCheck1, 0, {}},
    {FlashLoaderFrame::kLoaderCheck2, 13, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x60, 0x03}},
    {FlashLoaderFrame::kLoaderCheck3, 1, {0x00}},
};

// Offset of cmd, the first of the L bytes, in a frame.
constexpr int kBodyOffset = 3;

// Trailer of an erase request, behind the address.
constexpr quint8 kEraseTrailer[2] = {0x30, 0x00};

quint16 le16(const unsigned char *p)
{
    return quint16(p[0] | (p[1] << 8));
}

} // namespace

bool FlashLoaderFrame::compose(st_rtx_send_packet *packet, quint8 cmd, const quint8 *payload,
                               unsigned int count)
{
    if (!packet || count > unsigned(kMaxPayloadBytes) || (!payload && count > 0))
        return false;
    packet->head = kStartMark;
    // Example: count 6 gives L 7, the command byte plus six payload bytes.
    packet->len = quint16(count + 1);
    packet->cmd = cmd;
    if (count > 0)
        std::memcpy(packet->data, payload, count);
    return true;
}

bool FlashLoaderFrame::composeLoaderCheck(st_rtx_send_packet *packet, int step)
{
    if (step < 0 || step >= kLoaderCheckSteps)
        return false;
    const LoaderCheckRequest &r = kLoaderChecks[step];
    return compose(packet, r.cmd, r.payload, r.count);
}

void FlashLoaderFrame::composeErase(st_rtx_send_packet *packet, quint32 address)
{
    // Four address bytes, then the two trailer bytes, so the request has L 7.
    quint8 payload[6];
    putLe32(payload, address);
    std::memcpy(payload + 4, kEraseTrailer, sizeof kEraseTrailer);
    compose(packet, kEraseSector, payload, sizeof payload);
}

void FlashLoaderFrame::composeVerify(st_rtx_send_packet *packet, quint32 start, quint32 length)
{
    // Start, then length, both little-endian, so the request has L 9.
    quint8 payload[8];
    putLe32(payload, start);
    putLe32(payload + 4, length);
    compose(packet, kVerifyRegion, payload, sizeof payload);
}

bool FlashLoaderFrame::appendCrc(st_rtx_send_packet *packet)
{
    if (!packet)
        return false;
    const quint16 len = packet->len;
    // Refusing L above kMaxRequestLen keeps body + len + 2 inside the packet, because the struct
    // is exactly kMaxFrameBytes long.
    if (len == 0 || len > kMaxRequestLen)
        return false;
    // The packed struct is the frame: the L bytes start at cmd, the CRC
    // follows them.
    quint8 *body = reinterpret_cast<quint8 *>(packet) + kBodyOffset;
    // For L 7 the CRC lands at frame bytes 10 and 11, which matches frameBytes giving 12.
    putLe16(body + len, RtxChecksums::crc16_1(body, len));
    return true;
}

bool FlashLoaderFrame::flash_loader_msg_unpack(const unsigned char *buf, unsigned int size,
                                               st_rtx_recv_packet *out)
{
    if (!buf || !out || size == 0)
        return false;
    // Fields a short frame does not reach read as 0; with L 0, for example, cmd stays 0.
    std::memset(out, 0, sizeof *out);
    unsigned int at = 0;
    for (;;) {
        while (at < size && buf[at] != kStartMark)
            ++at;
        if (at >= size)
            return false;
        out->head = buf[at++];

        // The remaining-byte tests are written as size - at, which cannot wrap because at never
        // exceeds size at these points.
        if (size - at < 2)
            return false;
        const quint16 len = le16(buf + at);
        at += 2;
        out->len = len;
        // This start is abandoned and the scan resumes behind its length field, so a 0x46 inside
        // that field is not tried as a start.
        if (len > kMaxConfirmationLen)
            continue; // dropped; the length field is not searched again

        // A frame cut off by the end of buf ends the search; no later mark is tried.
        if (size - at < len)
            return false;
        const unsigned char *body = buf + at;
        if (len > 0) {
            out->cmd = body[0];
            // L 1 copies nothing, and L 255 copies 254 bytes into data.
            std::memcpy(out->data, body + 1, len - 1u);
        }
        at += len;

        if (size - at < 2)
            return false;
        out->crc = le16(buf + at);
        // A wrong CRC returns false at once; no later frame in buf is examined.
        return RtxChecksums::crc16_1(body, len) == out->crc;
    }
}

bool FlashLoaderFrame::matches(const st_rtx_recv_packet &frame, quint8 cmd)
{
    // An L 0 frame keeps the cmd of 0 that unpack cleared, so the length test stops it from
    // matching a command 0.
    return frame.len >= 1 && frame.cmd == cmd;
}

bool FlashLoaderFrame::payloadByte(const st_rtx_recv_packet &frame, int k, quint8 *value)
{
    // The payload holds L - 1 bytes: data[k] is there when L >= k + 2.
    if (k < 0 || int(frame.len) < k + 2 || int(frame.len) > kMaxConfirmationLen || !value)
        return false;
    *value = frame.data[k];
    return true;
}

bool FlashLoaderFrame::payloadLe32(const st_rtx_recv_packet &frame, int k, quint32 *value)
{
    // For k 4, L must be at least 9: the command plus data[0] to data[7].
    if (k < 0 || int(frame.len) < k + 5 || int(frame.len) > kMaxConfirmationLen || !value)
        return false;
    const quint8 *p = frame.data + k;
    *value = quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
    return true;
}

bool FlashLoaderFrame::statusDone(const st_rtx_recv_packet &frame, int at)
{
    quint8 status = 0;
    // A frame too short to hold the status fails before the compare, so it is never done.
    return payloadByte(frame, at, &status) && status == kStatusDone;
}

void FlashLoaderFrame::putLe16(quint8 *to, quint16 value)
{
    // Low byte first: 0x1234 is written as 34 12.
    to[0] = quint8(value & 0xFF);
    to[1] = quint8(value >> 8);
}

void FlashLoaderFrame::putLe32(quint8 *to, quint32 value)
{
    // Example: 0x12345678 is written as 78 56 34 12.
    for (int i = 0; i < 4; ++i)
        to[i] = quint8((value >> (8 * i)) & 0xFF);
}
