// Arbitrary byte streams into the frame unpacker, on the program's side and
// on the device's side. Checked for every byte: the result is 0 to 3, a frame
// begins only right after the two start-mark bytes, and a delivered frame is
// exactly the input bytes that formed it: packed again by the opposite side
// it gives those bytes, and a fresh unpacker delivers it unchanged.
#include "User/Module/communication/hup.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

const uint8_t kSecondMark = 0xDD;

void require(bool condition)
{
    if (!condition)
        std::abort();
}

struct Buffers
{
    databuf out;
    databuf again;
    packegebuf packed;
};

void checkDelivery(bool side, const uint8_t *input, size_t end, char cmd, unsigned short len,
                   Buffers &b)
{
    require(len <= HUP_PAYLOAD_MAX);
    const size_t frameSize = size_t(len) + HUP_FRAME_OVERHEAD;
    require(end + 1 >= frameSize);

    const Hup sender(!side);
    require(sender.hup_pack(cmd, b.out.buf, len, &b.packed) == int(frameSize));
    require(std::memcmp(b.packed.buf, input + end + 1 - frameSize, frameSize) == 0);

    const auto receiver = std::make_unique<Hup>(side);
    for (size_t i = 0; i < frameSize; ++i) {
        char cmdAgain = 0;
        unsigned short lenAgain = 0;
        const int r = receiver->hup_unpack(b.packed.buf[i], &cmdAgain, &b.again, &lenAgain);
        const int expected = i == 1 ? Hup::FrameStart
                                    : i + 1 == frameSize ? Hup::FrameReady : Hup::ByteTaken;
        require(r == expected);
        if (r == Hup::FrameReady) {
            require(cmdAgain == cmd && lenAgain == len);
            require(std::memcmp(b.again.buf, b.out.buf, len) == 0);
        }
    }
}

void run(bool side, const uint8_t *data, size_t size, Buffers &b)
{
    const uint8_t firstMark = side ? 0xAA : 0xBB;
    const auto hup = std::make_unique<Hup>(side);
    for (size_t i = 0; i < size; ++i) {
        char cmd = 0;
        unsigned short len = 0;
        const int r = hup->hup_unpack(char(data[i]), &cmd, &b.out, &len);
        require(r >= Hup::FrameStart && r <= Hup::FrameBroken);
        if (r == Hup::FrameStart)
            require(i >= 1 && data[i] == kSecondMark && data[i - 1] == firstMark);
        if (r == Hup::FrameReady)
            checkDelivery(side, data, i, cmd, len, b);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const auto buffers = std::make_unique<Buffers>();
    run(true, data, size, *buffers);
    run(false, data, size, *buffers);
    return 0;
}
