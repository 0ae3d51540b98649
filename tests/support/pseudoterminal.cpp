#include "pseudoterminal.h"

#include "eventpump.h"
#include "termiosbaud.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <cerrno>
#include <vector>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace {

qint64 nowMs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void makeRaw(int fd)
{
    termios t;
    if (tcgetattr(fd, &t) != 0)
        return;
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
}

// QSerialPort locks a port with a file such as /var/lock/LCK..pts_4 and
// removes it only after closing the port. A pseudo-terminal number freed in
// between (another test process that let its pair go before its port) can
// come back here while that process still holds the lock, and opening the
// port would then fail. Such numbers are skipped.
bool lockedByASerialPort(const char *slaveName)
{
    QString port = QString::fromLocal8Bit(slaveName);
    port.remove(0, int(qstrlen("/dev/")));
    port.replace(QLatin1Char('/'), QLatin1Char('_'));
    const QString file = QStringLiteral("/LCK..") + port;
    for (const char *dir : {"/var/lock", "/etc/locks", "/var/spool/locks", "/var/spool/uucp", "/tmp"}) {
        if (QFile::exists(QString::fromLatin1(dir) + file))
            return true;
    }
    return false;
}

} // namespace

int baudFromSpeed(unsigned speed)
{
    struct Pair { speed_t speed; int baud; };
    static const Pair table[] = {
        {B1200, 1200},     {B2400, 2400},     {B4800, 4800},     {B9600, 9600},
        {B19200, 19200},   {B38400, 38400},   {B57600, 57600},   {B115200, 115200},
        {B230400, 230400}, {B460800, 460800}, {B921600, 921600},
    };
    for (const Pair &p : table) {
        if (p.speed == speed)
            return p.baud;
    }
    return -1;
}

PseudoTerminal::PseudoTerminal()
{
    char name[256] = {};
    int master = -1;
    int slave = -1;
    // Locked numbers stay open until a free one is found, so openpty cannot
    // hand them out again meanwhile.
    std::vector<int> skipped;
    for (int attempt = 0; attempt < 64; ++attempt) {
        if (openpty(&master, &slave, name, nullptr, nullptr) != 0)
            break;
        if (!lockedByASerialPort(name))
            break;
        skipped.push_back(master);
        skipped.push_back(slave);
        master = slave = -1;
    }
    for (int fd : skipped)
        ::close(fd);
    if (master < 0)
        return;
    makeRaw(master);
    makeRaw(slave);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    m_master = master;
    m_slaveKeeper = slave;
    m_slaveName = QString::fromLocal8Bit(name);
}

PseudoTerminal::~PseudoTerminal()
{
    unplug();
    if (m_slaveKeeper >= 0)
        ::close(m_slaveKeeper);
}

bool PseudoTerminal::write(const QByteArray &data)
{
    const char *p = data.constData();
    qint64 left = data.size();
    while (left > 0 && m_master >= 0) {
        const ssize_t n = ::write(m_master, p, size_t(left));
        if (n > 0) {
            p += n;
            left -= n;
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd pfd{m_master, POLLOUT, 0};
            poll(&pfd, 1, 100);
        } else {
            return false;
        }
    }
    return left == 0;
}

QByteArray PseudoTerminal::read(int count, int timeoutMs)
{
    QByteArray out;
    const qint64 deadline = nowMs() + timeoutMs;
    while (m_master >= 0 && out.size() < count) {
        const qint64 left = deadline - nowMs();
        if (left <= 0)
            break;
        pollfd pfd{m_master, POLLIN, 0};
        if (poll(&pfd, 1, int(left)) <= 0)
            continue;
        if (!(pfd.revents & POLLIN))
            break; // the slave side was closed (POLLHUP): nothing more comes
        char buf[4096];
        const ssize_t n = ::read(m_master, buf, size_t(qMin<qint64>(sizeof buf, count - out.size())));
        if (n > 0)
            out.append(buf, int(n));
        else if (n < 0 && errno != EAGAIN && errno != EINTR)
            break;
    }
    return out;
}

QByteArray PseudoTerminal::readAvailable(int timeoutMs)
{
    return read(1 << 30, timeoutMs);
}

int PseudoTerminal::pendingForProgram() const
{
    int pending = 0;
    return m_slaveKeeper >= 0 && ioctl(m_slaveKeeper, FIONREAD, &pending) == 0 ? pending : -1;
}

bool PseudoTerminal::deliver(const QByteArray &chunk, int timeoutMs)
{
    const int before = pendingForProgram();
    if (before < 0 || !write(chunk))
        return false;
    // The master's bytes reach the slave's queue a little later; nobody
    // reads them meanwhile, as the events do not run.
    QElapsedTimer clock;
    clock.start();
    while (pendingForProgram() < before + chunk.size()) {
        if (clock.elapsed() >= timeoutMs)
            return false;
        QThread::msleep(1);
    }
    return pumpEventsUntil([this] { return pendingForProgram() == 0; }, timeoutMs);
}

int PseudoTerminal::baudRate() const
{
    termios t;
    if (m_master < 0 || tcgetattr(m_master, &t) != 0)
        return -1;
    const int baud = baudFromSpeed(cfgetospeed(&t));
    // A rate without a speed constant is set in the kernel's own form.
    return baud > 0 ? baud : exactOutputBaud(m_master);
}

// Only the master closes: that alone hangs the line up for the program.
// The kept slave descriptor holds the pty's number until this object goes,
// so another process cannot get the same /dev/pts/N while the program's
// port still holds its lock file for it (QSerialPort removes the lock
// only after closing the device), which would make that process's open
// fail with "Permission error while locking the device".
void PseudoTerminal::unplug()
{
    if (m_master >= 0)
        ::close(m_master);
    m_master = -1;
}
