#ifndef HUP_H
#define HUP_H

#include <cstdint>

// Frame of the device protocol (little-endian fields):
//   start mark (2) | command (1) | payload length N (2) | payload (N) | check (1)
// The check byte is the XOR of every byte before it, start mark included.
// The program sends BB DD frames, the device answers with AA DD frames.
constexpr int HUP_PAYLOAD_MAX = 65534;
constexpr int HUP_FRAME_OVERHEAD = 6;
constexpr int HUP_FRAME_MAX = HUP_PAYLOAD_MAX + HUP_FRAME_OVERHEAD;

// Output of Hup::hup_pack: room for the largest frame.
struct packegebuf
{
    char buf[HUP_FRAME_MAX];
};

// Output of Hup::hup_unpack: the payload of the frame just delivered.
struct databuf
{
    char buf[HUP_PAYLOAD_MAX];
};

// Packs frames for one side of the link and unpacks the other side's frames
// from a byte stream, one byte per call. No I/O and no locking: one thread
// owns each instance.
class Hup
{
public:
    enum UnpackResult {
        FrameStart = 0,  // second start-mark byte: a frame begins
        ByteTaken = 1,   // byte consumed (or ignored between frames)
        FrameReady = 2,  // correct check byte: command, length, payload delivered
        FrameBroken = 3  // wrong check byte (frame dropped), or a null argument
    };

    // true: the program's side (sends BB DD, receives AA DD);
    // false: the device's side (sends AA DD, receives BB DD).
    explicit Hup(bool SwitchProcTag);

    // Writes the frame for cmd and len bytes of data into out and returns
    // len + 6; -1 (nothing written) for len 0xFFFF, null data with len > 0,
    // or null out.
    int hup_pack(char cmd, const char *data, unsigned short len, packegebuf *out) const;

    // Takes the next received byte; returns an UnpackResult. On FrameReady,
    // *frameCmd and *frameLen are set and out receives the whole payload
    // buffer, of which the first *frameLen bytes belong to the frame.
    int hup_unpack(char byte, char *frameCmd, databuf *out, unsigned short *frameLen);

private:
    enum State {
        WaitFirstMark = 0,
        WaitSecondMark = 1,
        Command = 2,
        LengthLow = 3,
        LengthHigh = 4,
        Payload = 5,
        CheckByte = 6
    };

    void takePayloadByte(uint8_t b);
    int finishFrame(uint8_t b, char *frameCmd, databuf *out, unsigned short *frameLen);

    uint8_t send_mark[2];
    uint8_t recv_mark[2];
    int32_t state;
    uint16_t index;
    uint8_t check;
    uint8_t cmd;
    uint8_t payload[HUP_PAYLOAD_MAX];
    uint16_t length;
};

#endif // HUP_H
