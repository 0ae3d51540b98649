#include "headsetsim.h"

#include "support/pseudoterminal.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

constexpr int SplitGapMs = 2;
// How often an idle line is looked at: each look notes the host's rate, so
// that bytes sent after a rate change are not taken for bytes that may have
// gone before it.
constexpr int IdleLookMs = 2;

// Qt's shared containers check their sharing without a barrier, so a copy
// handed to another thread is made whole while the lock is held.
template<typename T>
T deepCopy(T value)
{
    value.detach();
    return value;
}

// Bytes of no frame and not the answer's own first byte, so that they
// cannot be taken for (the start of) the answer.
QByteArray noiseBefore(const QByteArray &answer)
{
    QByteArray noise("\x00\xFF\x12\x55", 4);
    if (!answer.isEmpty())
        noise.replace(answer.left(1), QByteArray());
    return noise;
}

} // namespace

HeadsetSim::HeadsetSim(const HeadsetConfig &config)
    : m_config(config)
    , m_device(config)
    , m_link(config.linkPath.isEmpty() ? nullptr : new SimLink(config.linkPath))
    , m_line(config.pacingBaud)
{
    if (pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0)
        m_wake[0] = m_wake[1] = -1;
}

HeadsetSim::~HeadsetSim()
{
    stop();
    for (int fd : m_wake) {
        if (fd >= 0)
            ::close(fd);
    }
}

bool HeadsetSim::start()
{
    if (m_thread.joinable() || m_wake[0] < 0)
        return m_thread.joinable();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!plugIn())
            return false;
    }
    startThread();
    return true;
}

void HeadsetSim::stop()
{
    stopThread();
    std::lock_guard<std::mutex> lock(m_mutex);
    pullPlug();
    if (m_link)
        m_link->remove();
    m_pulled.reset();
}

QString HeadsetSim::linkProblem() const
{
    return locked<QString>([this] { return m_linkProblem; });
}

QString HeadsetSim::portName() const
{
    return locked<QString>([this] { return m_portName; });
}

bool HeadsetSim::isPlugged() const
{
    return locked<bool>([this] { return bool(m_pty); });
}

void HeadsetSim::unplug()
{
    stopThread();
    std::lock_guard<std::mutex> lock(m_mutex);
    pullPlug();
    m_changed.notify_all();
}

bool HeadsetSim::replug()
{
    stopThread();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        pullPlug();
        m_device.restart();
        if (!plugIn())
            return false;
    }
    startThread();
    return true;
}

int HeadsetSim::hostBaud() const
{
    return locked<int>([this] { return m_pty ? m_pty->baudRate() : -1; });
}

void HeadsetSim::holdInput(bool held)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_held = held;
    m_inputHeld = false;
}

bool HeadsetSim::setFault(SimStep step, FaultKind kind, int occurrence)
{
    if (!faultApplies(step, kind) || occurrence < 0)
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_device.journal().setFault(SimFault{step, kind, occurrence});
    return true;
}

void HeadsetSim::clearFaults()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_device.journal().clearFaults();
}

QVector<SimEvent> HeadsetSim::events() const
{
    return locked<QVector<SimEvent>>([this] { return deepCopy(m_device.journal().events()); });
}

QVector<SimStep> HeadsetSim::steps() const
{
    QVector<SimStep> steps;
    for (const SimEvent &event : events())
        steps << event.step;
    return steps;
}

QStringList HeadsetSim::errors() const
{
    return locked<QStringList>([this] { return deepCopy(m_device.journal().errors()); });
}

QVector<SimRateChange> HeadsetSim::rateChanges() const
{
    return locked<QVector<SimRateChange>>([this] { return deepCopy(m_device.journal().rateChanges()); });
}

void HeadsetSim::clearRecord()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_device.journal().clear();
}

bool HeadsetSim::waitForEvent(SimStep step, int timeoutMs, int count) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        int seen = 0;
        for (const SimEvent &event : m_device.journal().events())
            seen += event.step == step ? 1 : 0;
        return seen >= count;
    });
}

bool HeadsetSim::waitForErrors(int count, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return m_device.journal().errorCount() >= count; });
}

bool HeadsetSim::waitForIdleAt(int baud, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_idleBaud == baud; });
}

bool HeadsetSim::waitForHeldInput(int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_inputHeld; });
}

bool HeadsetSim::waitForUnplug(int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return !m_pty; });
}

QByteArray HeadsetSim::mcuVersion() const
{
    return locked<QByteArray>([this] { return deepCopy(m_device.mcuVersion()); });
}

QByteArray HeadsetSim::rtxVersion() const
{
    return locked<QByteArray>([this] { return deepCopy(m_device.rtxVersion()); });
}

QByteArray HeadsetSim::identity() const
{
    return locked<QByteArray>([this] { return deepCopy(m_device.identity()); });
}

bool HeadsetSim::inBootMode() const
{
    return locked<bool>([this] { return m_device.rtx().inBoot(); });
}

bool HeadsetSim::flashLoaderRunning() const
{
    return locked<bool>([this] { return m_device.rtx().runningFlashLoader(); });
}

QByteArray HeadsetSim::receivedMcuImage() const
{
    return locked<QByteArray>([this] { return deepCopy(m_device.mcuImage()); });
}

QByteArray HeadsetSim::receivedDspImage() const
{
    return locked<QByteArray>([this] { return deepCopy(m_device.dspImage()); });
}

QByteArray HeadsetSim::receivedDspTable() const
{
    return locked<QByteArray>([this] { return deepCopy(m_device.dspTable()); });
}

QByteArray HeadsetSim::receivedPreloader() const
{
    return locked<QByteArray>([this] { return deepCopy(m_device.rtx().preloader()); });
}

QByteArray HeadsetSim::receivedFlashLoader() const
{
    return locked<QByteArray>([this] { return deepCopy(m_device.rtx().flashLoader()); });
}

QByteArray HeadsetSim::flashAt(quint32 address, quint32 count) const
{
    return locked<QByteArray>([&] { return deepCopy(m_device.rtx().flash().read(address, count)); });
}

quint32 HeadsetSim::flashCrc32(quint32 address, quint32 count) const
{
    return locked<quint32>([&] { return m_device.rtx().flash().crc32(address, count); });
}

int HeadsetSim::flashSectors() const
{
    return locked<int>([this] { return m_device.rtx().flash().sectorCount(); });
}

// Under m_mutex.
bool HeadsetSim::plugIn()
{
    std::unique_ptr<PseudoTerminal> pty(new PseudoTerminal);
    if (!pty->isOpen())
        return false;
    m_linkProblem.clear();
    if (m_link && !m_link->point(pty->slaveName(), &m_linkProblem))
        return false;
    m_pty = std::move(pty);
    m_pulled.reset(); // its number free again once the link has left it
    m_idleBaud = 0; // not looked at yet
    m_portName = m_link ? m_link->path() : m_pty->slaveName();
    return true;
}

// Under m_mutex. The master end closes; the slave end stays open until the
// next plug-in, so that the terminal's number is nobody else's meanwhile:
// the name the program held (the link, or the terminal's own) leads
// nowhere until then, never to another process's terminal.
void HeadsetSim::pullPlug()
{
    if (m_pty) {
        m_pty->unplug();
        m_pulled = std::move(m_pty);
    }
    m_portName.clear();
}

void HeadsetSim::startThread()
{
    m_stopping = false;
    m_thread = std::thread(&HeadsetSim::run, this);
}

void HeadsetSim::stopThread()
{
    if (!m_thread.joinable())
        return;
    m_stopping = true;
    const char wake = 1;
    while (::write(m_wake[1], &wake, 1) < 0 && errno == EINTR) {
    }
    m_thread.join();
}

void HeadsetSim::run()
{
    const int fd = locked<int>([this] { return m_pty ? m_pty->masterFd() : -1; });
    m_line.setFd(fd);
    m_lookedBaud = 0; // a new terminal: no change to record at the first look
    while (!m_stopping && fd >= 0) {
        pollfd fds[2] = {{m_wake[0], POLLIN, 0}, {fd, POLLIN, 0}};
        // Taken before the poll: a byte can arrive between a poll that
        // found nothing and any time taken after it.
        const auto lookBegan = std::chrono::steady_clock::now();
        const int ready = poll(fds, 2, IdleLookMs);
        if (ready < 0 && errno != EINTR)
            break;
        if (ready == 0) {
            lookIdle(lookBegan);
            continue;
        }
        if (fds[0].revents & POLLIN) {
            char drain[16];
            while (::read(m_wake[0], drain, sizeof drain) > 0) {
            }
            continue;
        }
        if (fds[1].revents == 0)
            continue;
        if (!(fds[1].revents & POLLIN)) {
            // Nobody holds the slave side open; wait for someone to.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        if (m_held) {
            noteHeldInput();
            std::this_thread::sleep_for(std::chrono::milliseconds(IdleLookMs));
            continue;
        }
        if (!serveInput())
            break;
    }
}

void HeadsetSim::lookIdle(std::chrono::steady_clock::time_point began)
{
    m_line.noteIdle(began, lookAtRate(began));
    noteIdleBaud();
}

// Reads the host's rate, a look that began at `began`, and records a change
// since the previous look: the old rate was still set when that look began,
// the new one was by the time this look had read it.
int HeadsetSim::lookAtRate(std::chrono::steady_clock::time_point began)
{
    const int baud = m_pty->baudRate(); // only this thread closes m_pty now
    if (baud <= 0)
        return baud;
    if (m_lookedBaud != 0 && baud != m_lookedBaud) {
        const SimRateChange change{m_lookedBaud, baud, m_lookBegan, std::chrono::steady_clock::now()};
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_device.journal().rateChanged(change);
        }
        m_changed.notify_all();
    }
    m_lookedBaud = baud;
    m_lookBegan = began;
    return baud;
}

void HeadsetSim::noteHeldInput()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_inputHeld || !m_held)
            return;
        m_inputHeld = true;
    }
    m_changed.notify_all();
}

// Publishes the rate of the latest look that found the line idle.
void HeadsetSim::noteIdleBaud()
{
    const int baud = m_line.idleBaud();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_idleBaud == baud)
            return;
        m_idleBaud = baud;
    }
    m_changed.notify_all();
}

// Takes one chunk and answers it; false when the headset pulled its plug.
bool HeadsetSim::serveInput()
{
    const int baud = lookAtRate(std::chrono::steady_clock::now());
    const QByteArray chunk = m_line.read(baud);
    if (chunk.isEmpty())
        return true;
    noteIdleBaud();
    QVector<SimReply> replies;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        replies = m_device.receive(chunk, baud, m_line.lastChunkOrigin());
    }
    m_changed.notify_all();
    for (const SimReply &reply : replies) {
        if (reply.delivery == SimReply::Unplug) {
            std::lock_guard<std::mutex> lock(m_mutex);
            pullPlug();
            m_changed.notify_all();
            return false;
        }
        deliver(reply, baud);
    }
    return true;
}

bool HeadsetSim::deliver(const SimReply &reply, int baud)
{
    switch (reply.delivery) {
    case SimReply::Whole:
        return m_line.write(reply.bytes, baud);
    case SimReply::NoiseFirst:
        return m_line.write(noiseBefore(reply.bytes) + reply.bytes, baud);
    case SimReply::SingleBytes:
        for (const char byte : reply.bytes) {
            if (!m_line.write(QByteArray(1, byte), baud))
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(SplitGapMs));
        }
        return true;
    case SimReply::Unplug:
        break;
    }
    return false;
}
