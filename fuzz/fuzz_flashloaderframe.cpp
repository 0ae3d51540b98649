// Arbitrary raw chunks into the flash loader's reassembly. The first byte
// picks where the stream is cut, as a wait sees it after an earlier chunk;
// the rest is the stream. Checked: a frame found is exactly bytes of the
// stream with a right CRC, found again on its own; the first frame found
// in a prefix stays the frame found when more bytes come; a frame without
// a command byte matches no command; checked bytes are read only within L.
#include "User/App/upgradedev/flashloaderframe.h"
#include "User/App/upgradedev/rtxchecksums.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

// The frame as it was on the line.
std::vector<uint8_t> rebuilt(const st_rtx_recv_packet &f)
{
    std::vector<uint8_t> bytes{f.head, uint8_t(f.len & 0xFF), uint8_t(f.len >> 8)};
    if (f.len > 0) {
        bytes.push_back(f.cmd);
        bytes.insert(bytes.end(), f.data, f.data + (f.len - 1));
    }
    bytes.push_back(uint8_t(f.crc & 0xFF));
    bytes.push_back(uint8_t(f.crc >> 8));
    return bytes;
}

void checkFound(const uint8_t *data, size_t size, const st_rtx_recv_packet &f)
{
    require(f.head == FlashLoaderFrame::kStartMark);
    require(f.len <= FlashLoaderFrame::kMaxConfirmationLen);
    const std::vector<uint8_t> frame = rebuilt(f);
    require(RtxChecksums::crc16_1(frame.data() + 3, f.len) == f.crc);
    require(std::search(data, data + size, frame.begin(), frame.end()) != data + size);

    st_rtx_recv_packet again;
    require(FlashLoaderFrame::flash_loader_msg_unpack(frame.data(), unsigned(frame.size()), &again));
    require(std::memcmp(&again, &f, sizeof f) == 0);

    for (int cmd = 0; cmd < 256; ++cmd)
        require(FlashLoaderFrame::matches(f, uint8_t(cmd)) == (f.len > 0 && f.cmd == cmd));
    for (int k = 0; k < 256; ++k) {
        uint8_t b = 0;
        require(FlashLoaderFrame::payloadByte(f, k, &b) == (k + 2 <= int(f.len)));
        uint32_t v = 0;
        require(FlashLoaderFrame::payloadLe32(f, k, &v) == (k + 5 <= int(f.len)));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const size_t cut = std::min(size - 1, size_t(data[0]) * 4);
    const uint8_t *stream = data + 1;
    const size_t length = size - 1;

    st_rtx_recv_packet whole;
    const bool found = FlashLoaderFrame::flash_loader_msg_unpack(stream, unsigned(length), &whole);
    if (found)
        checkFound(stream, length, whole);

    st_rtx_recv_packet prefix;
    if (FlashLoaderFrame::flash_loader_msg_unpack(stream, unsigned(cut), &prefix)) {
        require(found);
        require(std::memcmp(&prefix, &whole, sizeof whole) == 0);
    }
    return 0;
}
