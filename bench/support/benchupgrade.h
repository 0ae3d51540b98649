#ifndef BENCHUPGRADE_H
#define BENCHUPGRADE_H

#include "User/App/upgradedev/upgradedev.h"

#include <QByteArray>
#include <QObject>

#include <chrono>
#include <map>
#include <mutex>

class HeadsetSim;

// Logs through the program's own message handler, as the program does,
// while the figure lines keep standard output (keepStdoutForFigures). Call
// once the options are read (their help goes to standard output) and before
// anything else is printed; false when standard output could not be kept.
bool logLikeTheProgram();

// The firmware that a benchmark's upgrades write: an MCU file, DSP
// segments and an RTX image of given sizes, for the master headset of
// hardware version "H1", in a package below the current directory.
class BenchFirmware
{
public:
    // mcuBytes and rtxBytes any size; dspBytes a multiple of 2048 (two
    // segments, each filling its 1024-byte blocks to the last one).
    BenchFirmware(int mcuBytes, int dspBytes, int rtxBytes);

    bool write() const;

    QByteArray mcu;
    QByteArray dspImage; // as the headset receives it
    QByteArray rtxData;  // the image's bytes, from flash address 0
    QByteArray rtxImage; // the image file

    // A record that asks for every part: the MCU application (and the DSP
    // firmware with it), then the RTX firmware.
    static _st_dev_ver_info everyPart();
    // Whether the headset holds what the package holds, after a run of
    // everyPart().
    bool arrivedWhole(const HeadsetSim &sim) const;

private:
    QList<QByteArray> m_segments;
};

// Times one worker's run as its signals come, on the worker's thread: the
// first moment of each progress value and of the finished signal, with
// what the headset's line had carried by then.
class RunClock : public QObject
{
    Q_OBJECT

public:
    using Clock = std::chrono::steady_clock;

    struct Mark
    {
        Clock::time_point time;
        qint64 bytes = 0;
        std::chrono::nanoseconds lineTime{0};
    };

    RunClock(UpgradeDev *worker, const HeadsetSim *sim);

    // The start of the run: call right before UpgradeDev::Start.
    void start();
    bool finished() const;
    bool succeeded() const;
    Mark startMark() const;
    // The first moment progress reached value; false when it never did.
    bool reached(int value, Mark *mark) const;
    Mark finishMark() const;

private:
    Mark now() const;

    const HeadsetSim *m_sim;
    mutable std::mutex m_mutex;
    Mark m_start;
    std::map<int, Mark> m_progress;
    bool m_finished = false;
    bool m_succeeded = false;
    Mark m_finish;
};

// Seconds from a to b.
double secondsBetween(const RunClock::Mark &a, const RunClock::Mark &b);
// Line time, in seconds, of what the line carried from a to b.
double lineSecondsBetween(const RunClock::Mark &a, const RunClock::Mark &b);

#endif // BENCHUPGRADE_H
