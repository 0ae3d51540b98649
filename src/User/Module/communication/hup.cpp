#include "hup.h"

#include <cstring>

namespace {

const uint8_t kProgramMark[2] = { 0xBB, 0xDD };
const uint8_t kDeviceMark[2] = { 0xAA, 0xDD };

} // namespace

// Command, length and payload are zeroed too, so that the whole payload
// buffer handed out on delivery is always defined.
Hup::Hup(bool SwitchProcTag)
    : send_mark(), recv_mark(), state(WaitFirstMark), index(0), check(0),
      cmd(0), payload(), length(0)
{
    std::memcpy(send_mark, SwitchProcTag ? kProgramMark : kDeviceMark, sizeof send_mark);
    std::memcpy(recv_mark, SwitchProcTag ? kDeviceMark : kProgramMark, sizeof recv_mark);
}

int Hup::hup_pack(char command, const char *data, unsigned short len, packegebuf *out) const
{
    if (len > HUP_PAYLOAD_MAX || (data == nullptr && len != 0) || out == nullptr)
        return -1;

    char *frame = out->buf;
    frame[0] = char(send_mark[0]);
    frame[1] = char(send_mark[1]);
    frame[2] = command;
    frame[3] = char(len & 0xFF);
    frame[4] = char(len >> 8);
    if (len != 0)
        std::memcpy(frame + 5, data, len);

    const int checkPos = 5 + len;
    uint8_t x = 0;
    for (int i = 0; i < checkPos; ++i)
        x ^= uint8_t(frame[i]);
    frame[checkPos] = char(x);
    return len + HUP_FRAME_OVERHEAD;
}

int Hup::hup_unpack(char byte, char *frameCmd, databuf *out, unsigned short *frameLen)
{
    if (frameCmd == nullptr || out == nullptr || frameLen == nullptr)
        return FrameBroken;

    const uint8_t b = uint8_t(byte);
    switch (state) {
    case WaitFirstMark:
        if (b == recv_mark[0])
            state = WaitSecondMark;
        return ByteTaken;
    case WaitSecondMark:
        // A repeated first mark byte keeps waiting for the second one.
        if (b == recv_mark[0])
            return ByteTaken;
        if (b == recv_mark[1]) {
            state = Command;
            return FrameStart;
        }
        state = WaitFirstMark;
        return ByteTaken;
    case Command:
        cmd = b;
        check = uint8_t(recv_mark[0] ^ recv_mark[1] ^ b);
        state = LengthLow;
        return ByteTaken;
    case LengthLow:
        length = b;
        check ^= b;
        state = LengthHigh;
        return ByteTaken;
    case LengthHigh:
        length = uint16_t(length + b * 256);
        check ^= b;
        state = length == 0 ? CheckByte : Payload;
        return ByteTaken;
    case Payload:
        takePayloadByte(b);
        return ByteTaken;
    case CheckByte:
        return finishFrame(b, frameCmd, out, frameLen);
    default:
        index = 0;
        check = recv_mark[0];
        state = WaitFirstMark;
        return ByteTaken;
    }
}

// A frame that declares 0xFFFF bytes cannot be stored: its bytes are counted
// but not kept, so the stream stays in step with the sender and the frame is
// reported as broken at its check byte.
void Hup::takePayloadByte(uint8_t b)
{
    if (length <= HUP_PAYLOAD_MAX)
        payload[index] = b;
    ++index;
    check ^= b;
    if (index == length) {
        index = 0;
        state = CheckByte;
    }
}

int Hup::finishFrame(uint8_t b, char *frameCmd, databuf *out, unsigned short *frameLen)
{
    const bool good = b == check && length <= HUP_PAYLOAD_MAX;
    check = recv_mark[0];
    state = WaitFirstMark;
    if (!good)
        return FrameBroken;

    *frameCmd = char(cmd);
    *frameLen = length;
    std::memcpy(out->buf, payload, sizeof payload);
    return FrameReady;
}
