// The headset simulator alone, paced at the host's rate, against a plain
// host: a raw descriptor on the pseudo-terminal's slave at 115200 8N1 that
// writes each MCU packet whole and waits for the answer with select(),
// without sleeps. The wall time of the packet exchanges over their line
// time is what the simulator adds to the line it simulates; benchmarks of
// the program measure against it.
#include "support/benchtable.h"
#include "support/deviceframe.h"
#include "support/headsetsim/headsetsim.h"
#include "support/testbytes.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/select.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int Baud = 115200;
constexpr int PacketCount = 60;
constexpr int BlockBytes = 1024;
constexpr quint8 McuSelector = 0x34;
constexpr int ShortAnswerBytes = 7;   // AA DD cmd 01 00 34 check
constexpr int PacketAnswerBytes = 8;  // AA DD A3 02 00 34 number check
constexpr int AnswerTimeoutMs = 1000; // the program's packet time-out
constexpr int DefaultRuns = 5;
constexpr double GoalRatio = 1.01;

using Clock = std::chrono::steady_clock;

// The host end: what a program that talks to the port directly does.
class PlainHost
{
public:
    explicit PlainHost(const QString &portName)
    {
        m_fd = ::open(portName.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios t;
        if (m_fd < 0 || tcgetattr(m_fd, &t) != 0) {
            close();
            return;
        }
        cfmakeraw(&t);
        t.c_cflag &= ~tcflag_t(PARENB | CSTOPB | CSIZE);
        t.c_cflag |= CS8 | CLOCAL | CREAD;
        if (cfsetspeed(&t, B115200) != 0 || tcsetattr(m_fd, TCSANOW, &t) != 0)
            close();
    }
    ~PlainHost() { close(); }
    PlainHost(const PlainHost &) = delete;
    PlainHost &operator=(const PlainHost &) = delete;

    bool isOpen() const { return m_fd >= 0; }

    bool send(const QByteArray &bytes)
    {
        const char *at = bytes.constData();
        qint64 left = bytes.size();
        while (left > 0) {
            const ssize_t n = ::write(m_fd, at, size_t(left));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            at += n;
            left -= n;
        }
        return true;
    }

    // What arrives until count bytes are there or the time-out passes.
    QByteArray receive(int count)
    {
        QByteArray bytes;
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(AnswerTimeoutMs);
        while (bytes.size() < count) {
            const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                break;
            fd_set readable;
            FD_ZERO(&readable);
            FD_SET(m_fd, &readable);
            timeval timeout{time_t(left.count() / 1000000), suseconds_t(left.count() % 1000000)};
            const int ready = select(m_fd + 1, &readable, nullptr, nullptr, &timeout);
            if (ready < 0 && errno != EINTR)
                break;
            if (ready <= 0)
                continue;
            char buffer[256];
            const ssize_t n = ::read(m_fd, buffer, size_t(qMin<int>(sizeof buffer, count - bytes.size())));
            if (n <= 0)
                break;
            bytes.append(buffer, int(n));
        }
        return bytes;
    }

private:
    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

    int m_fd = -1;
};

QByteArray sizePayload(quint32 size)
{
    QByteArray p(1, char(McuSelector));
    p += QByteArray("pp.bin\0", 7);
    for (int shift = 24; shift >= 0; shift -= 8)
        p += char((size >> shift) & 0xFF);
    return p;
}

QByteArray packetFrame(int number, const QByteArray &file)
{
    QByteArray payload(1, char(McuSelector));
    payload += char(number & 0xFF);
    payload += file.mid((number - 1) * BlockBytes, BlockBytes);
    return programFrame(0xA3, payload);
}

bool exchange(PlainHost &host, const QByteArray &request, const QByteArray &answer)
{
    return host.send(request) && host.receive(answer.size()) == answer;
}

// One MCU transfer; the wall time of its packet exchanges over their line
// time, or 0 when the simulator did not answer as a headset does.
double packetRatio(HeadsetSim &sim, PlainHost &host, const QByteArray &file, QTextStream &err)
{
    const QByteArray selector(1, char(McuSelector));
    if (!exchange(host, programFrame(0xA1, selector), deviceFrame(0xA1, selector))
            || !exchange(host, programFrame(0xA2, sizePayload(quint32(file.size()))), deviceFrame(0xA2, selector))) {
        err << "no answer to the start or file-size command" << Qt::endl;
        return 0;
    }
    qint64 lineBytes = 0;
    const Clock::time_point start = Clock::now();
    for (int number = 1; number <= PacketCount; ++number) {
        const QByteArray request = packetFrame(number, file);
        const QByteArray answer = deviceFrame(0xA3, selector + char(number));
        if (!exchange(host, request, answer)) {
            err << "no answer to packet " << number << Qt::endl;
            return 0;
        }
        lineBytes += request.size() + answer.size();
    }
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    const QByteArray finish = selector + '\0';
    if (!exchange(host, programFrame(0xA4, finish), deviceFrame(0xA4, selector))
            || sim.receivedMcuImage() != file || !sim.errors().isEmpty()) {
        err << "the transfer did not arrive whole: " << sim.errors().join(QLatin1String("; ")) << Qt::endl;
        return 0;
    }
    const double line = lineSeconds(lineBytes, Baud);
    err << QStringLiteral("%1 s for %2 s of line time: %3")
                   .arg(wall, 0, 'f', 4).arg(line, 0, 'f', 4).arg(wall / line, 0, 'f', 4)
        << Qt::endl;
    return wall / line;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream err(stderr);
    BenchOptions options(QStringLiteral("The headset simulator, paced at the host's rate, against a plain host: %1 MCU "
                                        "packets at %2 baud per run; prints the wall time over the line time.")
                             .arg(PacketCount)
                             .arg(Baud),
                         DefaultRuns);
    if (const std::optional<int> status = options.process(argc, argv))
        return *status;
    const int runs = options.runs();

    HeadsetConfig config;
    config.pacingBaud = HeadsetConfig::PaceAtHostRate;
    // The plain host sends the file size right after the start command.
    config.restarts = HeadsetRestarts::none();
    HeadsetSim sim(config);
    if (!sim.start()) {
        err << "bench_headsetsim: no pseudo-terminal to be had" << Qt::endl;
        return 1;
    }
    PlainHost host(sim.portName());
    if (!host.isOpen()) {
        err << "bench_headsetsim: cannot open " << sim.portName() << Qt::endl;
        return 1;
    }
    const QByteArray file = randomBytes(PacketCount * BlockBytes);
    QVector<double> ratios;
    for (int run = 1; run <= runs; ++run) {
        err << "run " << run << " of " << runs << ": ";
        const double ratio = packetRatio(sim, host, file, err);
        if (ratio <= 0)
            return 1;
        ratios << ratio;
        sim.clearRecord();
    }
    printAtMost(QStringLiteral("simulator alone, plain host, %1 MCU packets at %2 baud: wall / line time")
                        .arg(PacketCount).arg(Baud),
                spreadOf(ratios), GoalRatio, 4);
    return 0;
}
