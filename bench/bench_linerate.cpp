// How close each step of an upgrade comes to the line: one worker writes
// an MCU file of 256 KiB, a DSP image of 512 KiB and an RTX image of
// 512 KiB to a simulated headset that paces its line at the rates the
// program sets (115200 baud for the framed commands, 19200 and 230400 in
// the RTX boot exchange). Per step: the wall time less the pauses the
// upgrade prescribes, over the line time of every byte that crossed the
// line both ways; and what is left beyond the line, per exchange.
//
// The headset runs in this process on a thread of its own; it sleeps
// while it paces, so it takes no time from the worker.
#include "support/benchtable.h"
#include "support/benchupgrade.h"
#include "support/eventpump.h"
#include "support/headsetsim/headsetsim.h"
#include "support/testdir.h"

#include "User/Module/settingmanage/settingmanage.h"
#include "User/Module/upgvermanage/upgvermanage.h"

#include <QCoreApplication>
#include <QTextStream>

#include <algorithm>

namespace {

constexpr int kMcuBytes = 256 * 1024;
constexpr int kDspBytes = 512 * 1024;
constexpr int kRtxBytes = 512 * 1024;
constexpr int kDefaultRuns = 3;
constexpr double kGoalRatio = 1.03;
// Line time and pauses of a whole run are under two minutes.
constexpr int kRunBoundMs = 600000;

// The pauses the upgrade prescribes, by step: the MCU step's before it
// opens the port again; the DSP step's before it starts; the pause
// between the DSP and the RTX parts and the RTX boot exchange's (boot
// mode, the preloader's start, the rate codes, the host's rate change).
constexpr double kMcuPauseS = 4.000;
constexpr double kDspPauseS = 5.000;
constexpr double kRtxPauseS = 5.000 + 4.000 + 0.250 + 0.150 + 0.100;

// Progress values that end the MCU and the DSP steps when a run has an RTX
// part (divisor 4): their finish commands acknowledged. The RTX step ends
// with the run.
constexpr int kMcuDone = 25;
constexpr int kDspDone = 50;

enum Step { Mcu, Dsp, Rtx, StepCount };

const char *const kStepTitles[StepCount] = {
    "MCU step, 256 KiB at 115200 baud",
    "DSP step, 512 KiB at 115200 baud",
    "RTX step, 512 KiB image at 19200/230400 baud",
};
const double kStepPausesS[StepCount] = {kMcuPauseS, kDspPauseS, kRtxPauseS};

Step stepOf(SimStep step)
{
    switch (step) {
    case SimStep::McuStart:
    case SimStep::McuFileSize:
    case SimStep::McuPacket:
    case SimStep::McuFinish:
        return Mcu;
    case SimStep::DspStart:
    case SimStep::DspFileSize:
    case SimStep::DspPacket:
    case SimStep::DspFinish:
        return Dsp;
    default:
        return Rtx;
    }
}

// The RTX step's phases, between the progress values that end them, and
// the pauses each holds: where the time beyond the line goes in a step of
// many kinds of exchange.
struct Phase
{
    const char *name;
    int endsAt; // progress value; 0: the end of the run
    double pauseS;
};
const Phase kRtxPhases[] = {
    {"pause, start command, boot mode", 51, 5.000 + 4.000},
    {"preloader", 55, 0.250},
    {"rate change", 58, 0.150 + 0.100},
    {"flash loader", 60, 0},
    {"loader check", 65, 0},
    {"image read, erase", 75, 0},
    {"program", 95, 0},
    {"verify", 100, 0},
    {"finish command", 0, 0},
};

// Prints, for the record, how far each phase of the RTX step went beyond
// its line time and its pauses.
void reportRtxPhases(const RunClock &clock, RunClock::Mark from, QTextStream &err)
{
    for (const Phase &phase : kRtxPhases) {
        RunClock::Mark to = clock.finishMark();
        if (phase.endsAt != 0 && !clock.reached(phase.endsAt, &to))
            return;
        const double beyond = secondsBetween(from, to) - phase.pauseS - lineSecondsBetween(from, to);
        err << QStringLiteral("    %1: %2 ms beyond the line and the pauses, %3 bytes")
                   .arg(QLatin1String(phase.name))
                   .arg(beyond * 1000, 0, 'f', 1)
                   .arg(to.bytes - from.bytes)
            << Qt::endl;
        from = to;
    }
}

struct StepFigures
{
    double ratio = 0;            // (wall - pauses) / line time
    double beyondPerExchangeMs = 0; // (wall - pauses - line time) per exchange
};

// One whole upgrade; false when it did not succeed or did not write the
// package's bytes.
bool measureRun(const BenchFirmware &firmware, StepFigures figures[StepCount], QTextStream &err)
{
    HeadsetConfig config;
    config.pacingBaud = HeadsetConfig::PaceAtHostRate;
    HeadsetSim sim(config);
    if (!sim.start()) {
        err << "no pseudo-terminal to be had" << Qt::endl;
        return false;
    }
    UpgradeDev worker(sim.portName());
    RunClock clock(&worker, &sim);
    _st_dev_ver_info info = BenchFirmware::everyPart();
    clock.start();
    if (worker.Start(info) != 0 || !pumpEventsUntil([&] { return clock.finished(); }, kRunBoundMs)) {
        err << "the upgrade did not end" << Qt::endl;
        return false;
    }
    RunClock::Mark marks[StepCount + 1];
    marks[Mcu] = clock.startMark();
    marks[StepCount] = clock.finishMark();
    if (!clock.succeeded() || !clock.reached(kMcuDone, &marks[Dsp]) || !clock.reached(kDspDone, &marks[Rtx])
        || !firmware.arrivedWhole(sim)) {
        err << "the upgrade failed or wrote other bytes: " << sim.errors().join(QLatin1String("; ")) << Qt::endl;
        return false;
    }
    int exchanges[StepCount] = {};
    for (const SimEvent &event : sim.events())
        ++exchanges[stepOf(event.step)];
    for (int step = 0; step < StepCount; ++step) {
        const double wall = secondsBetween(marks[step], marks[step + 1]);
        const double line = lineSecondsBetween(marks[step], marks[step + 1]);
        const double busy = wall - kStepPausesS[step];
        figures[step].ratio = busy / line;
        figures[step].beyondPerExchangeMs = (busy - line) * 1000.0 / std::max(1, exchanges[step]);
        err << QStringLiteral("  %1: %2 s, %3 s of it on the line, %4 exchanges, ratio %5")
                   .arg(QLatin1String(kStepTitles[step]))
                   .arg(wall, 0, 'f', 3)
                   .arg(line, 0, 'f', 3)
                   .arg(exchanges[step])
                   .arg(figures[step].ratio, 0, 'f', 4)
            << Qt::endl;
    }
    reportRtxPhases(clock, marks[Rtx], err);
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream err(stderr);
    BenchOptions options(QStringLiteral("One worker upgrades a simulated headset paced at the program's line rates: "
                                        "MCU 256 KiB, DSP 512 KiB, RTX image 512 KiB. Prints each step's wall "
                                        "time, less its prescribed pauses, over the line time of its traffic."),
                         kDefaultRuns);
    if (const std::optional<int> status = options.process(argc, argv))
        return *status;
    // After the options: their help goes to standard output, which from
    // here on carries the figures alone.
    if (!logLikeTheProgram())
        return 1;
    const int runs = options.runs();

    TestDir dir; // the package and the log file
    const BenchFirmware firmware(kMcuBytes, kDspBytes, kRtxBytes);
    if (!dir.isValid() || !firmware.write()) {
        err << "bench_linerate: cannot write the package" << Qt::endl;
        return 1;
    }
    QVector<double> ratios[StepCount];
    QVector<double> beyond[StepCount];
    for (int run = 1; run <= runs; ++run) {
        err << "run " << run << " of " << runs << Qt::endl;
        StepFigures figures[StepCount];
        if (!measureRun(firmware, figures, err))
            return 1;
        for (int step = 0; step < StepCount; ++step) {
            ratios[step] << figures[step].ratio;
            beyond[step] << figures[step].beyondPerExchangeMs;
        }
    }
    UpgVerManage::destroy_instance();
    SettingManage::destroy_instance();

    for (int step = 0; step < StepCount; ++step) {
        const QString title = QLatin1String(kStepTitles[step]);
        printAtMost(QStringLiteral("line efficiency, %1: (wall - pauses) / line time").arg(title),
                    spreadOf(ratios[step]), kGoalRatio, 4);
        printRow(QStringLiteral("  beyond the line, %1, per exchange").arg(title),
                 spreadText(spreadOf(beyond[step]), 2) + QStringLiteral(" ms"), QStringLiteral("-"),
                 QStringLiteral("-"));
    }
    return 0;
}
