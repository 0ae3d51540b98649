// The upgrade worker's life: which parts Start plans, a Start during a run
// and right after one, the run ended by destroying the worker, and the
// event-serving wait. Whole upgrades are in tst_upgradedevrun.
#include "support/eventpump.h"
#include "support/headsetsim/headsetsim.h"
#include "support/messagecapture.h"
#include "support/packagefixture.h"
#include "support/testdir.h"
#include "support/upgraderig.h"
#include "support/upgradesteps.h"
#include "support/upgradewatch.h"

#include "User/Module/settingmanage/settingmanage.h"
#include "User/Module/upgvermanage/upgvermanage.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QtTest>

Q_DECLARE_METATYPE(SimStep)

namespace {

const QString kNoPort = QStringLiteral("/dev/no-such-port");
const int kRunEndMs = 10000;  // a run that fails early has ended by then
const int kReachMs = 15000;   // a run reaches the point a test waits for by then
const int kQuietMs = 300;     // a signal that was going to come would have come by then
const int kMcuPackets = 300;  // of the MCU file a run is stopped in

_st_dev_ver_info versions(const QString &curMcu, const QString &newMcu, const QString &curRtx,
                          const QString &newRtx)
{
    _st_dev_ver_info info;
    info.hd_ver = QStringLiteral("H1");
    info.cur_mcu = curMcu;
    info.new_mcu = newMcu;
    info.cur_rtx = curRtx;
    info.new_rtx = newRtx;
    return info;
}

// Ends its run a little after the run has reported its end, as any thread
// may: a Start in that time must still lead to a new run.
class LingeringWorker : public UpgradeDev
{
public:
    using UpgradeDev::UpgradeDev;

protected:
    void run() override
    {
        UpgradeDev::run();
        QThread::msleep(kLingerMs);
    }

private:
    static const unsigned long kLingerMs = 300;
};

} // namespace

class TestUpgradeDev : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    void startDecision_data();
    void startDecision();
    void startDuringARun();
    void startRightAfterTheFinishedSignal();
    void destroyMidRun_data();
    void destroyMidRun();
    void delayServesEventsAndStops();
};

void TestUpgradeDev::cleanup()
{
    UpgVerManage::destroy_instance();
    SettingManage::destroy_instance();
}

void TestUpgradeDev::startDecision_data()
{
    QTest::addColumn<QString>("curMcu");
    QTest::addColumn<QString>("newMcu");
    QTest::addColumn<QString>("curRtx");
    QTest::addColumn<QString>("newRtx");
    QTest::addColumn<int>("flags"); // 0: nothing to do
    QTest::addColumn<QString>("function"); // the record of the run's end
    QTest::addColumn<QString>("record");

    const QString noPort = QStringLiteral("\"Can not open Com:/dev/no-such-port\"");
    const QString noNeed = QStringLiteral("There is no need to Upg");
    const int mcu = UpgradeSteps::kUpgMcuDsp;
    const int rtx = UpgradeSteps::kUpgRtx;

    QTest::newRow("both up to date") << "V1.2" << "V1.2" << "V1.2" << "V1.2" << 0 << "Start" << noNeed;
    QTest::newRow("annotated target") << "V1.0.3" << "V1.0.3-rc" << "R1" << "R1" << 0 << "Start" << noNeed;
    QTest::newRow("no current version") << "" << "V1.1" << "" << "R2" << 0 << "Start" << noNeed;
    QTest::newRow("V1.0.0.1 to V1.0.0.12") << "V1.0.0.1" << "V1.0.0.12" << "R1" << "R1" << mcu << "mcu_burn"
                                           << noPort;
    QTest::newRow("V1.1 to V1.10") << "V1.1" << "V1.10" << "R1" << "R1" << mcu << "mcu_burn" << noPort;
    QTest::newRow("older MCU") << "V1.0" << "V1.1" << "R1" << "R1" << mcu << "mcu_burn" << noPort;
    QTest::newRow("RTX forced") << "V1.2" << "V1.2" << "V0.0.0.0" << "R1" << rtx << "DeviceUpgradeRtxFirmware"
                                << noPort;
    QTest::newRow("both") << "V1.0" << "V1.1" << "R1" << "R2" << (mcu | rtx) << "mcu_burn" << noPort;
}

void TestUpgradeDev::startDecision()
{
    QFETCH(QString, curMcu);
    QFETCH(QString, newMcu);
    QFETCH(QString, curRtx);
    QFETCH(QString, newRtx);
    QFETCH(int, flags);
    QFETCH(QString, function);
    QFETCH(QString, record);

    TestDir dir;
    // A whole package, so that a run gets past its package check.
    PackageFixture package;
    QVERIFY(package.buildStandard(QStringLiteral("H1")));
    UpgradeSteps worker(kNoPort);
    UpgradeWatch watch(&worker);
    _st_dev_ver_info info = versions(curMcu, newMcu, curRtx, newRtx);
    MessageCapture log;
    QCOMPARE(worker.Start(info), flags ? 0 : -1);
    info.hd_ver = QStringLiteral("changed by the card"); // the run has its own copy
    if (flags) {
        QVERIFY(watch.waitForFinished(1, kRunEndMs));
        QCOMPARE(worker.upg_flags, flags);
        QCOMPARE(worker.ver_info.new_mcu, newMcu);
        QCOMPARE(worker.ver_info.hd_ver, QStringLiteral("H1"));
        QCOMPARE(watch.results(), QList<bool>{false});
        QCOMPARE(watch.progressValues(), QList<int>());
    } else {
        QVERIFY(!worker.isRunning());
    }
    QCOMPARE(upgRecordCount(log.messages(), function, record), 1);
}

// A second Start changes nothing of the run that is going on, whose result
// comes once.
void TestUpgradeDev::startDuringARun()
{
    TestDir dir;
    PackageFixture package;
    QVERIFY(UpgradeFiles::add(package, 0));
    UpgradeRig rig;
    QVERIFY(rig.plugIn());
    QVERIFY(rig.sim.setFault(SimStep::McuStart, FaultKind::Silent));
    MessageCapture log;
    QCOMPARE(rig.start(), 0);
    QVERIFY(rig.sim.waitForEvent(SimStep::McuStart, kReachMs));

    _st_dev_ver_info other = versions(QStringLiteral("V1"), QStringLiteral("V2"), QString(), QString());
    QCOMPARE(rig.worker->Start(other), 0);
    QCOMPARE(upgRecordCount(log.messages(), QStringLiteral("Start"), QStringLiteral("Already Started")), 1);

    rig.sim.unplug(); // ends the run at its wait for the first answer
    QVERIFY(rig.watch->waitForFinished(1, kRunEndMs));
    QVERIFY(!rig.watch->waitForFinished(2, kQuietMs));
    QCOMPARE(rig.watch->results(), QList<bool>{false});
    QCOMPARE(rig.sim.steps(), QVector<SimStep>{SimStep::McuStart});
}

void TestUpgradeDev::startRightAfterTheFinishedSignal()
{
    TestDir dir;
    PackageFixture package;
    QVERIFY(package.buildStandard(QStringLiteral("H1")));
    LingeringWorker worker(kNoPort);
    UpgradeWatch watch(&worker);
    _st_dev_ver_info info = versions(QStringLiteral("V1.0"), QStringLiteral("V1.1"), QString(), QString());
    MessageCapture log;
    QCOMPARE(worker.Start(info), 0);
    QVERIFY(watch.waitForFinished(1, kRunEndMs));
    QCOMPARE(worker.Start(info), 0); // while the ended run's thread lingers
    QVERIFY(watch.waitForFinished(2, kRunEndMs));
    QCOMPARE(watch.results(), (QList<bool>{false, false}));
    QCOMPARE(upgRecordCount(log.messages(), QStringLiteral("mcu_burn"),
                            QStringLiteral("\"Can not open Com:/dev/no-such-port\"")),
             2);
}

void TestUpgradeDev::destroyMidRun_data()
{
    QTest::addColumn<QString>("moment");
    QTest::addColumn<SimStep>("last"); // the last request the headset saw
    QTest::addColumn<int>("count");    // of it

    QTest::newRow("waiting for an answer") << "answer" << SimStep::McuStart << 1;
    QTest::newRow("in the pause before the port is opened again") << "pause" << SimStep::McuStart << 1;
    QTest::newRow("sending packets") << "packets" << SimStep::McuPacket << 3;
    QTest::newRow("in the pause before the RTX part") << "rtx pause" << SimStep::DspFinish << 1;
    QTest::newRow("in the pause after entering boot mode") << "boot pause" << SimStep::RtxStart << 1;
    QTest::newRow("waiting for the module's answer") << "raw wait" << SimStep::PreloaderHeader << 1;
    QTest::newRow("waiting for the flash loader") << "loader wait" << SimStep::LoaderCheck1 << 1;
}

// The card goes away during a run: no result, no session left on the port,
// and the worker does not finish its step first (an RTX run sends no
// finish command then).
void TestUpgradeDev::destroyMidRun()
{
    QFETCH(QString, moment);
    QFETCH(SimStep, last);
    QFETCH(int, count);
    TestDir dir;
    PackageFixture package;
    const bool rtx = moment == "rtx pause" || moment == "boot pause" || moment == "raw wait" || moment == "loader wait";
    if (rtx) {
        QVERIFY(UpgradeFiles::add(package, 0));
        QVERIFY(package.addRtxFiles(0, QStringLiteral("H1"), PackageFixture::standardRtxImage()));
    } else {
        QVERIFY(!package.addFile(0, QStringLiteral("H1"), QStringLiteral("MCU"), QStringLiteral("app.bin"),
                                 PackageFixture::patternBytes(kMcuPackets * 1024, 1))
                     .isEmpty());
    }
    // While packets go, the headset takes them at line rate: the 300
    // packets take far longer than any stop, however loaded the machine.
    HeadsetConfig config = fastHeadsetConfig();
    if (moment == "packets")
        config.pacingBaud = HeadsetConfig::PaceAtHostRate;
    UpgradeRig rig(config, 0);
    if (rtx)
        rig.askForRtx(moment != "rtx pause");
    QVERIFY(rig.plugIn());
    if (moment == "answer")
        QVERIFY(rig.sim.setFault(SimStep::McuStart, FaultKind::Silent));
    else if (moment == "raw wait")
        QVERIFY(rig.sim.setFault(SimStep::PreloaderHeader, FaultKind::Silent));
    else if (moment == "loader wait")
        QVERIFY(rig.sim.setFault(SimStep::LoaderCheck1, FaultKind::Silent));
    MessageCapture log;
    QCOMPARE(rig.start(), 0);

    if (moment == "pause")
        QVERIFY(rig.watch->waitForProgress(5, kReachMs));
    else if (moment == "rtx pause")
        QVERIFY(rig.watch->waitForProgress(50, kReachMs));
    else if (moment == "boot pause") // the host switched to the boot rate, then pauses
        QVERIFY(pumpEventsUntil([&] { return rig.sim.hostBaud() == 19200; }, kReachMs));
    else
        QVERIFY(rig.sim.waitForEvent(last, kReachMs, count));

    // Nothing more is reported once the stop is asked for (only the packets
    // may report one more while it is being asked).
    const QList<int> reported = rig.watch->progressValues();
    QElapsedTimer clock;
    clock.start();
    rig.worker.reset();
    // Well before the 4000 ms pause or a 5000 ms reply time would have
    // passed: the stop cut the wait short.
    QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));

    QCOMPARE(rig.watch->finishedCount(), 0);
    if (moment != "packets")
        QCOMPARE(rig.watch->progressValues(), reported);
    QVERIFY(portIsFree(rig.sim.portName()));
    QCOMPARE(upgRecordCount(log.messages(), QStringLiteral("run"), QStringLiteral("Upgrade stopped")), 1);
    const QVector<SimStep> steps = rig.sim.steps();
    QCOMPARE(steps.last(), last);
    if (moment == "packets") // the packet under way when the stop came may go
        QVERIFY2(steps.count(last) >= count && steps.count(last) < kMcuPackets,
                 qPrintable(QString::number(steps.count(last))));
    else
        QCOMPARE(int(steps.count(last)), count);
    const int starts = int(steps.count(SimStep::McuStart));
    QCOMPARE(starts, moment == "packets" || moment == "rtx pause" ? 2 : rtx ? 0 : 1);
}

void TestUpgradeDev::delayServesEventsAndStops()
{
    UpgradeSteps worker(kNoPort);
    bool served = false;
    QTimer::singleShot(20, &worker, [&] { served = true; });
    QElapsedTimer clock;
    clock.start();
    worker.delay_ms(150);
    QVERIFY(served);
    QVERIFY2(clock.elapsed() >= 150, qPrintable(QString::number(clock.elapsed())));

    // A stop request ends it long before its time.
    QTimer::singleShot(20, &worker, [&] { worker.stop_request = true; });
    clock.restart();
    worker.delay_ms(60000);
    QVERIFY2(clock.elapsed() < 30000, qPrintable(QString::number(clock.elapsed())));
}

QTEST_GUILESS_MAIN(TestUpgradeDev)
#include "tst_upgradedev.moc"
