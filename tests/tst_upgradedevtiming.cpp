// The time the upgrade worker gives a headset: a silent headset fails each
// command no sooner than its reply time, the worker's pauses outlast the
// restarts that the headset makes where the procedures expect them, and
// each pause holds on the line. Each case waits out real seconds, so the
// cases of a table run side by side, each on a thread of its own with its
// own headset and worker.
#include "support/headsetsim/headsetsim.h"
#include "support/linegap.h"
#include "support/packagefixture.h"
#include "support/testdir.h"
#include "support/upgraderig.h"
#include "support/upgradesteps.h"

#include "User/Module/settingmanage/settingmanage.h"
#include "User/Module/upgvermanage/upgvermanage.h"

#include <QElapsedTimer>
#include <QThread>
#include <QtTest>

#include <functional>
#include <memory>
#include <vector>

namespace {

const QString kHw = QStringLiteral("H1");
// Ends a wait that would never end, so that the case fails instead of
// hanging; far above every wait here.
const int kWatchdogMs = 60000;
// How much longer than its reply time a failing command may take: only
// against a wait that never ends, so loose enough for any machine.
const int kLooseMarginMs = 20000;
// A restart this much longer than its default outlasts the worker's pause
// by more than a loaded machine delays the request after it.
const int kPastThePauseMs = 4000;
// An upgrade of every part: its pauses (18.5 s), the transfers and room
// for a loaded machine.
const int kWholeRunMs = 60000;

// One case of a table: what it is, and what it does on a thread of its
// own; an empty text when it held, otherwise what went wrong.
struct Case
{
    QString name;
    std::function<QString()> run;
};

// Runs the cases at once and reports those that did not hold.
void runSideBySide(const QVector<Case> &cases)
{
    std::vector<QString> findings(size_t(cases.size()));
    std::vector<std::unique_ptr<QThread>> threads;
    for (int i = 0; i < cases.size(); ++i) {
        threads.emplace_back(QThread::create([&cases, &findings, i] { findings[size_t(i)] = cases[i].run(); }));
        threads.back()->start();
    }
    for (const auto &thread : threads)
        thread->wait();
    QStringList failed;
    for (int i = 0; i < cases.size(); ++i) {
        if (!findings[size_t(i)].isEmpty())
            failed << cases[i].name + QStringLiteral(": ") + findings[size_t(i)];
    }
    QVERIFY2(failed.isEmpty(), qPrintable(failed.join(QLatin1Char('\n'))));
}

// A worker for the master headset of hardware version kHw on sim's port.
std::unique_ptr<UpgradeSteps> workerOn(const HeadsetSim &sim)
{
    std::unique_ptr<UpgradeSteps> worker(new UpgradeSteps(sim.portName()));
    worker->ver_info.hd_ver = kHw;
    worker->ver_info.kind = 0;
    worker->progress_div = 2;
    stopAfter(worker.get(), kWatchdogMs);
    return worker;
}

QByteArray packet(char selector)
{
    return QByteArray(1, selector) + '\x01' + QByteArray(1024, '\x5A');
}

// One wait of the procedures against a headset that never answers: the
// request it makes (SimStep::Unknown for none the headset knows), what
// makes it, and the time it must take at least.
struct SilentWait
{
    const char *name;
    SimStep step;
    int atLeastMs;
    std::function<bool(UpgradeSteps &)> succeeds;
};

// The earliest end of a framed command's wait with a reply time of ms: its
// reply timer is a coarse one, which may fire up to 5 % early, and the
// timer and the clock here both drop fractions of a millisecond.
constexpr int earliestTimeOut(int ms)
{
    constexpr int kWholeMillisecondsMs = 5;
    return ms - ms / 20 - kWholeMillisecondsMs;
}

QString failsNoSooner(const SilentWait &wait)
{
    HeadsetConfig config;
    config.bootPauses = false;
    config.restarts = HeadsetRestarts::none();
    HeadsetSim sim(config);
    if (!sim.start())
        return QStringLiteral("no pseudo-terminal");
    if (wait.step != SimStep::Unknown)
        sim.setFault(wait.step, FaultKind::Silent, 0);
    std::unique_ptr<UpgradeSteps> worker = workerOn(sim);
    if (!worker->open_session("test"))
        return QStringLiteral("port not opened");
    QElapsedTimer clock;
    clock.start();
    const bool succeeded = wait.succeeds(*worker);
    const qint64 elapsedMs = clock.elapsed();
    worker->close_session();
    if (succeeded)
        return QStringLiteral("succeeded");
    if (wait.step != SimStep::Unknown && !sim.steps().contains(wait.step))
        return QStringLiteral("the headset never saw the request");
    if (elapsedMs < wait.atLeastMs || elapsedMs > wait.atLeastMs + kLooseMarginMs)
        return QStringLiteral("failed after %1 ms, %2 ms at least").arg(elapsedMs).arg(wait.atLeastMs);
    return QString();
}

// Where the procedures pause for a restart of the headset.
enum class Pause { McuReopen, DspStart, RtxBoot };

// The pause's step, with the headset's restart there lasting extraMs
// more than its default: true when the step succeeded, with the headset's
// record in *errors.
bool stepAcrossRestart(Pause pause, int extraMs, QStringList *errors)
{
    HeadsetConfig config;
    switch (pause) {
    case Pause::McuReopen:
        config.restarts.mcuLoaderMs += extraMs;
        break;
    case Pause::DspStart:
        // The MCU commands before it come from the test, without the pause.
        config.restarts.mcuLoaderMs = 0;
        config.restarts.mcuApplicationMs += extraMs;
        break;
    case Pause::RtxBoot:
        config.restarts.rtxBootMs += extraMs;
        break;
    }
    HeadsetSim sim(config);
    if (!sim.start())
        return false;
    std::unique_ptr<UpgradeSteps> worker = workerOn(sim);
    bool succeeded = false;
    switch (pause) {
    case Pause::McuReopen:
        succeeded = worker->mcu_burn() == 0 && sim.receivedMcuImage() == UpgradeFiles::mcuImage(0);
        break;
    case Pause::DspStart: {
        const QString mcuFile = UpgVerManage::get_instance()->get_internal_upg_mcu_file(kHw, 0);
        const bool mcuDone = worker->open_session("test") && worker->send_mcu_upg_start_cmd(worker->session) == 0
            && worker->send_mcu_upg_file_size(UpgradeFiles::kMcuBytes, worker->session) == 0
            && worker->send_mcu_upg_file(mcuFile, worker->session) == 0
            && worker->send_mcu_upg_finish_cmd(worker->session) == 0;
        worker->close_session();
        succeeded = mcuDone && worker->dsp_fw_burn() == 0 && sim.receivedDspImage() == UpgradeFiles::dspImage(0);
        break;
    }
    case Pause::RtxBoot:
        succeeded = worker->open_session("test") && worker->enter_bootmode() && worker->download_preloader()
            && sim.receivedPreloader() == PackageFixture::standardPreloader();
        worker->close_session();
        break;
    }
    *errors = sim.errors();
    return succeeded;
}

} // namespace

class TestUpgradeDevTiming : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    void silentHeadsetFailsNoSooner();
    void pausesOutlastTheRestarts();
    void pausesHoldOnTheLine();
};

void TestUpgradeDevTiming::cleanup()
{
    UpgVerManage::destroy_instance();
    SettingManage::destroy_instance();
}

// Each framed command of the MCU, DSP and RTX procedures waits its reply
// time for an answer; the RTX boot steps wait 3000 polls for a byte, the
// flash loader's requests 5000 rounds for their confirmation, each poll or
// round at least 1 ms. (The RTX procedure's finish is the MCU finish.)
void TestUpgradeDevTiming::silentHeadsetFailsNoSooner()
{
    TestDir dir;
    _dev_dsp_fw_info_ table{};
    table.seg_count = 1;
    table.seg[0].size = 1000;
    table.seg[0].addr = 0x1F000;
    const SilentWait waits[] = {
        {"mcu start", SimStep::McuStart, earliestTimeOut(5000),
         [](UpgradeSteps &w) { return w.send_mcu_upg_start_cmd(w.session) == 0; }},
        {"mcu file size", SimStep::McuFileSize, earliestTimeOut(3000),
         [](UpgradeSteps &w) { return w.send_mcu_upg_file_size(2048, w.session) == 0; }},
        {"mcu packet", SimStep::McuPacket, earliestTimeOut(1000),
         [](UpgradeSteps &w) {
             QByteArray p = packet(0x34);
             return w.send_mcu_upg_file_pack(p.data(), p.size(), w.session) == 0;
         }},
        {"mcu finish", SimStep::McuFinish, earliestTimeOut(5000),
         [](UpgradeSteps &w) { return w.send_mcu_upg_finish_cmd(w.session) == 0; }},
        {"dsp start", SimStep::DspStart, earliestTimeOut(5000),
         [](UpgradeSteps &w) { return w.send_dsp_fw_upg_start_cmd(w.session) == 0; }},
        {"dsp file size", SimStep::DspFileSize, earliestTimeOut(1000),
         [&table](UpgradeSteps &w) { return w.send_dsp_fw_upg_file_size(1024, &table, w.session) == 0; }},
        {"dsp packet", SimStep::DspPacket, earliestTimeOut(1000),
         [](UpgradeSteps &w) {
             QByteArray p = packet(0x37);
             return w.send_mcu_upg_file_pack(p.data(), p.size(), w.session) == 0;
         }},
        {"dsp finish", SimStep::DspFinish, earliestTimeOut(5000),
         [](UpgradeSteps &w) { return w.send_dsp_fw_upg_finish_cmd(w.session) == 0; }},
        {"rtx start", SimStep::RtxStart, earliestTimeOut(5000),
         [](UpgradeSteps &w) { return w.send_rtx_upg_start_cmd(w.session) == 0; }},
        {"rtx boot byte", SimStep::Unknown, 3000,
         [](UpgradeSteps &w) { return w.wait_raw_byte(0x06) == WaitOutcome::Accepted; }},
        {"flash loader confirmation", SimStep::Unknown, 5000,
         [](UpgradeSteps &w) { return w.check_flash_loader(); }},
    };
    QVector<Case> cases;
    for (const SilentWait &wait : waits)
        cases.append({QLatin1String(wait.name), [&wait] { return failsNoSooner(wait); }});
    runSideBySide(cases);
}

// With the headset's default restart times, which lie a little below the
// worker's pauses, each step succeeds; a restart that outlasts the pause
// (as a pause shortened below the restart would) fails it, its first
// request dropped.
void TestUpgradeDevTiming::pausesOutlastTheRestarts()
{
    TestDir dir;
    PackageFixture package;
    QVERIFY(UpgradeFiles::add(package, 0));
    QVERIFY(package.addRtxFiles(0, kHw, PackageFixture::standardRtxImage()));

    struct Row
    {
        const char *name;
        Pause pause;
        int extraMs;
        bool succeeds;
    };
    const Row rows[] = {
        {"mcu port reopened after the restart", Pause::McuReopen, 0, true},
        {"mcu port reopened during the restart", Pause::McuReopen, kPastThePauseMs, false},
        {"dsp step after the restart", Pause::DspStart, 0, true},
        {"dsp step during the restart", Pause::DspStart, kPastThePauseMs, false},
        {"preloader after the module's boot", Pause::RtxBoot, 0, true},
        {"preloader during the module's boot", Pause::RtxBoot, kPastThePauseMs, false},
    };
    QVector<Case> cases;
    for (const Row &row : rows) {
        cases.append({QLatin1String(row.name), [&row]() -> QString {
                          QStringList errors;
                          const bool succeeded = stepAcrossRestart(row.pause, row.extraMs, &errors);
                          if (succeeded != row.succeeds)
                              return succeeded ? QStringLiteral("succeeded") : QStringLiteral("failed");
                          // Nothing was sent too early, or the first request after the pause was.
                          if (errors.isEmpty() != row.succeeds)
                              return QStringLiteral("headset errors: ") + errors.join(QStringLiteral("; "));
                          return QString();
                      }});
    }
    runSideBySide(cases);
}

// Every pause of an upgrade of every part, measured on the line from the
// last byte before it to the first byte after it. The headset restarts at
// once and its RTX module never turns deaf, so that it hears whatever
// comes whenever it comes and nothing but the gaps judges the pauses.
void TestUpgradeDevTiming::pausesHoldOnTheLine()
{
    TestDir dir;
    PackageFixture package;
    QVERIFY(UpgradeFiles::add(package, 0));
    QVERIFY(package.addRtxFiles(0, kHw, PackageFixture::standardRtxImage()));
    HeadsetConfig config = fastHeadsetConfig();
    config.restarts = HeadsetRestarts::none();
    UpgradeRig rig(config, 0);
    rig.askForRtx(false);
    QVERIFY(rig.plugIn());
    QCOMPARE(rig.start(), 0);
    QVERIFY(rig.watch->waitForFinished(1, kWholeRunMs));

    QCOMPARE(rig.watch->results(), QList<bool>{true});
    QCOMPARE(rig.sim.errors(), QStringList());
    const QStringList cut = gapsCutShort(upgradeLineGaps(rig.sim.events(), rig.sim.rateChanges()));
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1Char('\n'))));
}

QTEST_GUILESS_MAIN(TestUpgradeDevTiming)
#include "tst_upgradedevtiming.moc"
