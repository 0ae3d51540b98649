#include "simline.h"

#include "headsetconfig.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int BitsPerByte = 10;
constexpr int FallbackBaud = 115200;
constexpr int WriteStallMs = 5000; // a host that reads nothing for this long
constexpr std::chrono::milliseconds PacingSlice(2);

} // namespace

SimLine::SimLine(int pacingBaud)
    : m_pacingBaud(pacingBaud)
{
}

void SimLine::setFd(int fd)
{
    m_fd = fd;
    m_readFree = m_writeFree = Clock::now();
}

std::chrono::microseconds SimLine::byteTime(int hostBaud) const
{
    int baud = m_pacingBaud;
    if (baud == HeadsetConfig::PaceAtHostRate)
        baud = hostBaud > 0 ? hostBaud : FallbackBaud;
    if (baud <= 0)
        return std::chrono::microseconds(0);
    return std::chrono::microseconds(BitsPerByte * 1000000LL / baud);
}

// Bytes taken or sent at once under pacing: about one slice of line time.
int SimLine::chunkBytes(int hostBaud) const
{
    const auto perByte = byteTime(hostBaud);
    if (perByte.count() == 0)
        return 4096;
    return int(std::max<long long>(1, std::chrono::microseconds(PacingSlice).count() / perByte.count()));
}

QByteArray SimLine::read(int hostBaud)
{
    char buffer[4096];
    const int want = std::min<int>(sizeof buffer, chunkBytes(hostBaud));
    const ssize_t n = ::read(m_fd, buffer, size_t(want));
    if (n <= 0)
        return QByteArray();
    // The bytes are the headset's once the line has carried the last one.
    const auto perByte = byteTime(hostBaud);
    if (perByte.count() != 0) {
        m_readFree = std::max(m_readFree, Clock::now()) + perByte * n;
        std::this_thread::sleep_until(m_readFree);
    }
    return QByteArray(buffer, int(n));
}

bool SimLine::write(const QByteArray &bytes, int hostBaud)
{
    const auto perByte = byteTime(hostBaud);
    const int step = chunkBytes(hostBaud);
    for (int at = 0; at < bytes.size(); at += step) {
        const int size = std::min(step, bytes.size() - at);
        if (perByte.count() != 0) {
            // A piece is handed over once the line would have carried it.
            m_writeFree = std::max(m_writeFree, Clock::now()) + perByte * size;
            std::this_thread::sleep_until(m_writeFree);
        }
        if (!writeAll(bytes.constData() + at, size))
            return false;
    }
    return true;
}

bool SimLine::writeAll(const char *data, int size)
{
    int stalledMs = 0;
    while (size > 0 && m_fd >= 0) {
        const ssize_t n = ::write(m_fd, data, size_t(size));
        if (n > 0) {
            data += n;
            size -= int(n);
            stalledMs = 0;
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd pfd{m_fd, POLLOUT, 0};
            if (poll(&pfd, 1, 100) == 0 && (stalledMs += 100) >= WriteStallMs)
                return false;
        } else {
            return false;
        }
    }
    return size == 0;
}
