#include "simline.h"

#include "headsetconfig.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int BitsPerByte = 10;
constexpr long long NanosecondsPerSecond = 1000000000;
constexpr int FallbackBaud = 115200;
constexpr int BufferBytes = 4096;  // taken at once without pacing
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
    // A new master holds nothing yet.
    m_drained = m_chunkOrigin = ChunkOrigin{m_readFree, 0, m_readFree};
    m_arrivals.clear();
}

// Exact to the nanosecond: a byte time rounded to whole microseconds would
// make the line 1 % fast at 115200 baud.
std::chrono::nanoseconds SimLine::lineTime(int bytes, int hostBaud) const
{
    int baud = m_pacingBaud;
    if (baud == HeadsetConfig::PaceAtHostRate)
        baud = lineBaud(hostBaud);
    if (baud <= 0)
        return std::chrono::nanoseconds(0);
    return std::chrono::nanoseconds(bytes * BitsPerByte * NanosecondsPerSecond / baud);
}

// The rate the line runs at: the pacing rate, or the host's.
int SimLine::lineBaud(int hostBaud) const
{
    if (m_pacingBaud > 0)
        return m_pacingBaud;
    return hostBaud > 0 ? hostBaud : FallbackBaud;
}

void SimLine::carry(int bytes, int hostBaud)
{
    m_carriedBytes += bytes;
    m_carriedNs += qint64(bytes) * BitsPerByte * NanosecondsPerSecond / lineBaud(hostBaud);
}

// Bytes taken or sent at once under pacing: about one slice of line time.
int SimLine::chunkBytes(int hostBaud) const
{
    const auto perByte = lineTime(1, hostBaud);
    if (perByte.count() == 0)
        return BufferBytes;
    return int(std::clamp<long long>(std::chrono::nanoseconds(PacingSlice) / perByte, 1, BufferBytes));
}

// When the last of the next count bytes on the master had arrived at the
// latest: when a look first saw it waiting, or now.
SimLine::Clock::time_point SimLine::arrivalOf(int count)
{
    while (!m_arrivals.empty()) {
        Arrival &oldest = m_arrivals.front();
        if (count < oldest.bytes) {
            oldest.bytes -= count;
            return oldest.seen;
        }
        count -= oldest.bytes;
        const Clock::time_point seen = oldest.seen;
        m_arrivals.pop_front();
        if (count == 0)
            return seen;
    }
    return Clock::now();
}

// How many bytes wait on the master now.
int SimLine::waitingBytes() const
{
    int waiting = 0;
    return ioctl(m_fd, FIONREAD, &waiting) == 0 ? waiting : 0;
}

// Takes note of what waits on the master, looked at just now: bytes beyond
// those seen before have arrived by now.
void SimLine::noteWaiting(int waiting)
{
    int known = 0;
    for (const Arrival &arrival : m_arrivals)
        known += arrival.bytes;
    if (waiting < known) { // flushed: what is left arrived by now
        m_arrivals.clear();
        known = 0;
    }
    if (waiting > known)
        m_arrivals.push_back(Arrival{waiting - known, Clock::now()});
}

void SimLine::noteIdle(Clock::time_point since, int hostBaud)
{
    m_drained = ChunkOrigin{since, hostBaud, since};
}

QByteArray SimLine::read(int hostBaud)
{
    char buffer[BufferBytes];
    const Clock::time_point before = Clock::now();
    const ssize_t n = ::read(m_fd, buffer, size_t(chunkBytes(hostBaud)));
    if (n <= 0)
        return QByteArray();
    if (m_drained.baudThen == 0) // a new master: the first look tells the rate
        m_drained.baudThen = hostBaud;
    m_chunkOrigin = m_drained;
    m_chunkOrigin.taken = Clock::now(); // after the read: the bytes were there
    const int left = waitingBytes();
    if (left == 0) // nothing was left behind: what comes next arrives later
        m_drained = ChunkOrigin{before, hostBaud, before};
    carry(int(n), hostBaud);
    const auto span = lineTime(int(n), hostBaud);
    if (span.count() != 0) {
        // The slice is the headset's once the line has carried it after the
        // bytes before it and after its last byte arrived. The bytes behind
        // it are looked at now, before sleeping, so that their arrival is
        // not taken for the time this thread wakes up.
        m_readFree = std::max(m_readFree, arrivalOf(int(n))) + span;
        noteWaiting(left);
        std::this_thread::sleep_until(m_readFree);
    }
    return QByteArray(buffer, int(n));
}

bool SimLine::write(const QByteArray &bytes, int hostBaud)
{
    const int step = chunkBytes(hostBaud);
    for (int at = 0; at < bytes.size(); at += step) {
        const int size = std::min(step, bytes.size() - at);
        const auto span = lineTime(size, hostBaud);
        if (span.count() != 0) {
            // The answer goes onto the line when its request has been
            // carried; a piece is handed over once the line has carried it.
            m_writeFree = std::max(m_writeFree, m_readFree) + span;
            std::this_thread::sleep_until(m_writeFree);
        }
        // Counted before the host can read it: once the host has an
        // answer, the exchange it ends is counted in full.
        carry(size, hostBaud);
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
