// Several headsets upgraded at once: 1, 4 and 8 simulated headsets, each
// on its own pseudo-terminal paced at the program's line rates, each
// upgraded by a worker of its own with an MCU file, a DSP image and an RTX
// image of 128 KiB each. The time until the last run has ended, with 4
// and 8 headsets, over the time with 1 (the counts take turns within each
// run, so that a busy spell of the machine is shared among them).
//
// The headsets run in this process, each on a thread of its own that
// sleeps while it paces.
#include "support/benchtable.h"
#include "support/benchupgrade.h"
#include "support/eventpump.h"
#include "support/headsetsim/headsetsim.h"
#include "support/testdir.h"

#include "User/Module/settingmanage/settingmanage.h"
#include "User/Module/upgvermanage/upgvermanage.h"

#include <QCoreApplication>
#include <QTextStream>

#include <chrono>
#include <memory>
#include <vector>

namespace {

constexpr int kPartBytes = 128 * 1024;
constexpr int kDefaultRuns = 3;
const int kCounts[] = {1, 4, 8};
constexpr double kGoalRatio = 1.10;
constexpr int kRunBoundMs = 600000;

struct Headset
{
    std::unique_ptr<HeadsetSim> sim;
    std::unique_ptr<UpgradeDev> worker;
    std::unique_ptr<RunClock> clock;
};

// Seconds until count headsets are upgraded, all started at once; 0 when
// one of them failed or did not receive the package's bytes.
double upgradeAtOnce(int count, const BenchFirmware &firmware, QTextStream &err)
{
    HeadsetConfig config;
    config.pacingBaud = HeadsetConfig::PaceAtHostRate;
    std::vector<Headset> headsets(static_cast<size_t>(count));
    for (Headset &headset : headsets) {
        headset.sim.reset(new HeadsetSim(config));
        if (!headset.sim->start()) {
            err << "no pseudo-terminal to be had" << Qt::endl;
            return 0;
        }
        headset.worker.reset(new UpgradeDev(headset.sim->portName()));
        headset.clock.reset(new RunClock(headset.worker.get(), headset.sim.get()));
    }
    _st_dev_ver_info info = BenchFirmware::everyPart();
    const auto start = std::chrono::steady_clock::now();
    for (Headset &headset : headsets) {
        headset.clock->start();
        if (headset.worker->Start(info) != 0)
            return 0;
    }
    const auto allEnded = [&] {
        for (const Headset &headset : headsets) {
            if (!headset.clock->finished())
                return false;
        }
        return true;
    };
    if (!pumpEventsUntil(allEnded, kRunBoundMs)) {
        err << "the upgrades did not end" << Qt::endl;
        return 0;
    }
    const auto end = std::chrono::steady_clock::now();
    for (const Headset &headset : headsets) {
        if (!headset.clock->succeeded() || !firmware.arrivedWhole(*headset.sim)) {
            err << "an upgrade failed or wrote other bytes: " << headset.sim->errors().join(QLatin1String("; "))
                << Qt::endl;
            return 0;
        }
    }
    const double seconds = std::chrono::duration<double>(end - start).count();
    err << QStringLiteral("  %1 at once: %2 s").arg(count).arg(seconds, 0, 'f', 3) << Qt::endl;
    return seconds;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream err(stderr);
    BenchOptions options(QStringLiteral("Upgrades 1, 4 and 8 simulated headsets at once (MCU, DSP and RTX images "
                                        "of 128 KiB each, paced at the program's line rates) and prints the time "
                                        "with 4 and 8 over the time with 1."),
                         kDefaultRuns);
    if (const std::optional<int> status = options.process(argc, argv))
        return *status;
    // After the options: their help goes to standard output, which from
    // here on carries the figures alone.
    if (!logLikeTheProgram())
        return 1;
    const int runs = options.runs();

    TestDir dir;
    const BenchFirmware firmware(kPartBytes, kPartBytes, kPartBytes);
    if (!dir.isValid() || !firmware.write()) {
        err << "bench_parallel: cannot write the package" << Qt::endl;
        return 1;
    }
    constexpr int kCountKinds = int(std::size(kCounts));
    QVector<double> seconds[kCountKinds];
    QVector<double> ratios[kCountKinds];
    for (int run = 1; run <= runs; ++run) {
        err << "run " << run << " of " << runs << Qt::endl;
        double times[kCountKinds] = {};
        for (int i = 0; i < kCountKinds; ++i) {
            times[i] = upgradeAtOnce(kCounts[i], firmware, err);
            if (times[i] <= 0)
                return 1;
            seconds[i] << times[i];
            ratios[i] << times[i] / times[0];
        }
    }
    UpgVerManage::destroy_instance();
    SettingManage::destroy_instance();

    for (int i = 0; i < kCountKinds; ++i) {
        printRow(QStringLiteral("parallel devices: %1 at once, time of the whole batch").arg(kCounts[i]),
                 spreadText(spreadOf(seconds[i]), 2) + QStringLiteral(" s"), QStringLiteral("-"),
                 QStringLiteral("-"));
    }
    for (int i = 1; i < kCountKinds; ++i) {
        const QString measure = QStringLiteral("parallel devices: time(%1) / time(1)").arg(kCounts[i]);
        if (kCounts[i] == 8)
            printAtMost(measure, spreadOf(ratios[i]), kGoalRatio, 4);
        else
            printRow(measure, spreadText(spreadOf(ratios[i]), 4), QStringLiteral("-"), QStringLiteral("-"));
    }
    return 0;
}
