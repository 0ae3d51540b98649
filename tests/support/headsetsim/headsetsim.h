#ifndef HEADSETSIM_H
#define HEADSETSIM_H

#include "headsetconfig.h"
#include "headsetdevice.h"
#include "simevent.h"
#include "simfault.h"
#include "simline.h"
#include "simlink.h"
#include "simratechange.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

class PseudoTerminal;

// One simulated headset on a pseudo-terminal. The program opens portName()
// like any serial port; the headset owns the master end and serves it on a
// thread of its own, with poll(), so no event loop is needed.
//
//     HeadsetSim sim(config);          // type, versions, pacing
//     sim.start();
//     open sim.portName() ...
//     sim.setFault(SimStep::McuPacket, FaultKind::Silent, 3);
//     sim.waitForEvent(SimStep::McuFinish, 5000);
//     sim.events(); sim.errors(); sim.receivedMcuImage(); sim.flashAt(a, n);
//     sim.unplug(); sim.replug();
//
// It answers what a headset answers and records everything it received
// (events) and every request that broke the protocol (errors, which it
// does not answer). All calls are thread-safe.
class HeadsetSim
{
public:
    explicit HeadsetSim(const HeadsetConfig &config = HeadsetConfig());
    ~HeadsetSim();
    HeadsetSim(const HeadsetSim &) = delete;
    HeadsetSim &operator=(const HeadsetSim &) = delete;

    // Opens the pseudo-terminal and starts serving it; false when no
    // pseudo-terminal could be had or its link could not be made (see
    // SimLink: it takes only a free name or a link that leads nowhere).
    bool start();
    // Stops serving, removes the link and closes the pseudo-terminal.
    void stop();
    // The link to the port (HeadsetConfig::linkPath), null without one.
    // It holds its name from the headset's construction on, and changes
    // only in start(), replug() and stop(): a signal handler on the thread
    // that calls them may remove it (SimLink::removeNow()).
    const SimLink *link() const { return m_link.get(); }
    // Why the link could not be made at the latest start() or replug();
    // empty when it was, or when no pseudo-terminal could be had.
    QString linkProblem() const;

    // The name to open: the link path when one is configured, otherwise the
    // pseudo-terminal's slave name. Empty while unplugged.
    QString portName() const;
    bool isPlugged() const;
    // Pulls the plug: the master closes and the program's port fails.
    void unplug();
    // Plugs in again on a new pseudo-terminal (the link, if any, keeps the
    // name); false when no pseudo-terminal could be had. The headset has
    // restarted: see HeadsetDevice::restart().
    bool replug();
    // The host's rate as the master sees it (tcgetattr), -1 when unplugged.
    int hostBaud() const;
    // What the line has carried both ways since the headset was made, and
    // how long a line at the pacing rate (without pacing: at the host's
    // rate) takes for it: what benchmarks divide the wall time by. Both are
    // settled once the host has read the last byte of an answer.
    qint64 carriedBytes() const { return m_line.carriedBytes(); }
    std::chrono::nanoseconds carriedLineTime() const { return m_line.carriedLineTime(); }

    // Keeps the serving thread off the line until released, as a loaded
    // machine may: what the host sends meanwhile waits on the line.
    void holdInput(bool held);
    // Waits until the held serving thread has found input waiting since
    // the latest holdInput(true): what the host sent before the call has
    // reached the line by then.
    bool waitForHeldInput(int timeoutMs) const;

    // Misbehave at the occurrence-th request of step from now on (0: at
    // every one); false when the kind means nothing at that step. A new
    // fault for a step replaces the old one.
    bool setFault(SimStep step, FaultKind kind, int occurrence = 1);
    void clearFaults();

    QVector<SimEvent> events() const;
    QVector<SimStep> steps() const; // the steps of events(), in order
    QStringList errors() const;
    // The host's rate changes, in order.
    QVector<SimRateChange> rateChanges() const;
    void clearRecord();
    // Waits until count events of step were recorded since the last
    // clearRecord(); false on time-out.
    bool waitForEvent(SimStep step, int timeoutMs, int count = 1) const;
    // Waits until count errors were recorded since the last clearRecord().
    bool waitForErrors(int count, int timeoutMs) const;
    // Waits until the headset has found the line idle at the host's rate
    // baud. Bytes sent at a new rate before that may be taken for bytes
    // sent at the old one: the headset cannot tell when the host switched.
    bool waitForIdleAt(int baud, int timeoutMs) const;
    // Waits until the headset pulled its own plug (an Unplug fault).
    bool waitForUnplug(int timeoutMs) const;

    QByteArray mcuVersion() const;
    QByteArray rtxVersion() const;
    QByteArray identity() const;   // the 64-byte identity answer of now
    bool inBootMode() const;
    bool flashLoaderRunning() const;
    QByteArray receivedMcuImage() const;
    QByteArray receivedDspImage() const;
    QByteArray receivedDspTable() const;
    QByteArray receivedPreloader() const;
    QByteArray receivedFlashLoader() const;
    QByteArray flashAt(quint32 address, quint32 count) const;
    quint32 flashCrc32(quint32 address, quint32 count) const;
    int flashSectors() const;

private:
    bool plugIn();
    void pullPlug();
    void startThread();
    void stopThread();
    void run();
    void lookIdle(std::chrono::steady_clock::time_point began);
    int lookAtRate(std::chrono::steady_clock::time_point began);
    void noteHeldInput();
    void noteIdleBaud();
    bool serveInput();
    bool deliver(const SimReply &reply, int baud);

    template<typename T, typename F>
    T locked(F f) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return f();
    }

    const HeadsetConfig m_config;
    mutable std::mutex m_mutex;            // guards everything below but the thread
    mutable std::condition_variable m_changed;
    HeadsetDevice m_device;
    std::unique_ptr<PseudoTerminal> m_pty; // null while unplugged
    std::unique_ptr<PseudoTerminal> m_pulled; // unplugged, slave end held
    const std::unique_ptr<SimLink> m_link; // null without a link path
    QString m_linkProblem;
    QString m_portName;
    SimLine m_line;                        // used by the serving thread only
    // The serving thread's latest look at the host's rate (0: none yet on
    // this terminal) and when it began; used by that thread only.
    int m_lookedBaud = 0;
    std::chrono::steady_clock::time_point m_lookBegan;
    int m_idleBaud = 0;                    // the line's rate at its latest idle look
    std::thread m_thread;
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_held{false};
    bool m_inputHeld = false;              // input found waiting while held
    int m_wake[2] = {-1, -1};
};

#endif // HEADSETSIM_H
