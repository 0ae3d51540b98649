// Every exchange of the MCU, DSP and RTX procedures met by every fault the
// headset can show there, one cell each, made from the two tables below:
// the run fails in time, leaves its port free, sends the finish command
// only where its procedure does, and a retry once the fault is gone writes
// the right bytes. A cell takes 10 to 30 s (the prescribed pauses), so
// CTest runs each cell as a test of its own, side by side
// (tests/faultmatrix.cmake); scripts/fault-matrix runs them all, the
// suite only a slice.
#include "support/eventpump.h"
#include "support/packagefixture.h"
#include "support/testdir.h"
#include "support/upgraderig.h"
#include "support/upgradewatch.h"

#include "User/Module/settingmanage/settingmanage.h"
#include "User/Module/upgvermanage/upgvermanage.h"

#include <QElapsedTimer>
#include <QtTest>

#include <algorithm>
#include <iterator>

Q_DECLARE_METATYPE(FaultKind)

namespace {

// Both MCU pauses, or the boot pauses, a failing wait, the finish command
// and the retry, with room for a loaded machine.
const int kRunMs = 90000;
// How long a run may take to end after the fault met it, beyond the time
// the failing wait allows itself.
const int kEndMarginMs = 10000;

// The upgrade worker's waits: a framed reply (its reply time and the
// bound's 500 ms), a raw boot byte (3000 polls of at least 1 ms) and a
// flash-loader confirmation (5000 rounds of at least 1 ms).
const int kStartWaitMs = 5500;
const int kMcuSizeWaitMs = 3500;
const int kDspSizeWaitMs = 1500;
const int kPacketWaitMs = 1500;
const int kFinishWaitMs = 5500;
const int kRawWaitMs = 3000;
const int kLoaderWaitMs = 5000;

enum class Procedure { McuDsp, Rtx };

// One exchange of a procedure: the headset's step, which of its
// occurrences in a run, and how long the wait that a fault there fails
// may last. A step without an answer of its own (the preloader's
// confirmation, the rate codes, the flash-loader header) fails the wait
// that follows it.
struct Exchange
{
    SimStep step;
    int occurrence;
    Procedure procedure;
    int waitMs;
};

const Exchange kExchanges[] = {
    {SimStep::McuStart, 1, Procedure::McuDsp, kStartWaitMs}, // before the port is opened again
    {SimStep::McuStart, 2, Procedure::McuDsp, kStartWaitMs},
    {SimStep::McuFileSize, 1, Procedure::McuDsp, kMcuSizeWaitMs},
    {SimStep::McuPacket, 2, Procedure::McuDsp, kPacketWaitMs},
    {SimStep::McuFinish, 1, Procedure::McuDsp, kFinishWaitMs},
    {SimStep::DspStart, 1, Procedure::McuDsp, kStartWaitMs},
    {SimStep::DspFileSize, 1, Procedure::McuDsp, kDspSizeWaitMs},
    {SimStep::DspPacket, 2, Procedure::McuDsp, kPacketWaitMs},
    {SimStep::DspFinish, 1, Procedure::McuDsp, kFinishWaitMs},
    {SimStep::RtxStart, 1, Procedure::Rtx, kStartWaitMs},
    {SimStep::PreloaderHeader, 1, Procedure::Rtx, kRawWaitMs},
    {SimStep::PreloaderData, 1, Procedure::Rtx, kRawWaitMs},
    {SimStep::PreloaderConfirm, 1, Procedure::Rtx, kRawWaitMs},
    {SimStep::RateRequest, 1, Procedure::Rtx, kRawWaitMs},
    {SimStep::RateCodes, 1, Procedure::Rtx, kRawWaitMs},
    {SimStep::RateDone, 1, Procedure::Rtx, kRawWaitMs},
    {SimStep::FlashLoaderHeader, 1, Procedure::Rtx, kRawWaitMs},
    {SimStep::FlashLoaderData, 1, Procedure::Rtx, kRawWaitMs},
    {SimStep::LoaderCheck1, 1, Procedure::Rtx, kLoaderWaitMs},
    {SimStep::LoaderCheck2, 1, Procedure::Rtx, kLoaderWaitMs},
    {SimStep::LoaderCheck3, 1, Procedure::Rtx, kLoaderWaitMs},
    {SimStep::Erase, 1, Procedure::Rtx, kLoaderWaitMs},
    {SimStep::Program, 2, Procedure::Rtx, kLoaderWaitMs},
    {SimStep::Verify, 1, Procedure::Rtx, kLoaderWaitMs},
    {SimStep::RtxFinish, 1, Procedure::Rtx, kFinishWaitMs},
};

// The faults that make an exchange fail; where each applies is the
// simulator's to say.
const FaultKind kFaults[] = {
    FaultKind::Silent,       FaultKind::Unplug,    FaultKind::WrongCheck,
    FaultKind::OtherCommand, FaultKind::BadStatus, FaultKind::WrongCrc32,
};

// "mcu-packet.2/silent"; the occurrence only where a run has several.
QString cellName(const Exchange &exchange, FaultKind kind)
{
    QString name = simStepName(exchange.step);
    if (exchange.occurrence > 1 || exchange.step == SimStep::McuStart)
        name += QStringLiteral(".%1").arg(exchange.occurrence);
    return name + QLatin1Char('/') + faultKindName(kind);
}

bool isFinish(SimStep step)
{
    return step == SimStep::McuFinish || step == SimStep::RtxFinish;
}

// Index of the event at which the fault was applied, or -1.
int faultedEvent(const QVector<SimEvent> &events)
{
    for (int i = 0; i < events.size(); ++i) {
        if (events.at(i).fault != FaultKind::None)
            return i;
    }
    return -1;
}

} // namespace

class TestFaultMatrix : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    void cell_data();
    void cell();
};

void TestFaultMatrix::cleanup()
{
    UpgVerManage::destroy_instance();
    SettingManage::destroy_instance();
}

void TestFaultMatrix::cell_data()
{
    QTest::addColumn<int>("exchange");
    QTest::addColumn<FaultKind>("kind");
    for (int i = 0; i < int(std::size(kExchanges)); ++i) {
        for (const FaultKind kind : kFaults) {
            if (faultApplies(kExchanges[i].step, kind))
                QTest::newRow(qPrintable(cellName(kExchanges[i], kind))) << i << kind;
        }
    }
}

void TestFaultMatrix::cell()
{
    QFETCH(int, exchange);
    QFETCH(FaultKind, kind);
    const Exchange &at = kExchanges[exchange];
    const bool rtx = at.procedure == Procedure::Rtx;

    TestDir dir;
    PackageFixture package;
    QVERIFY(rtx ? package.addRtxFiles(0, QStringLiteral("H1"), PackageFixture::standardRtxImage())
                : UpgradeFiles::add(package, 0));
    HeadsetConfig config; // with the module's boot pauses
    // The port keeps its name over an unplug and the replug that follows.
    config.linkPath = dir.filePath(QStringLiteral("headset"));
    UpgradeRig rig(config, 0);
    QVERIFY(rig.plugIn());
    const QString port = rig.sim.portName();
    if (rtx)
        rig.askForRtx(true);
    QVERIFY(rig.sim.setFault(at.step, kind, at.occurrence));

    QElapsedTimer clock;
    clock.start();
    qint64 faultMs = -1;
    QCOMPARE(rig.start(), 0);
    QVERIFY(pumpEventsUntil(
        [&] {
            if (faultMs < 0 && faultedEvent(rig.sim.events()) >= 0)
                faultMs = clock.elapsed();
            return rig.watch->finishedCount() > 0;
        },
        kRunMs));
    const qint64 endedMs = clock.elapsed();

    // The fault was met, and the run reported its result in time: a
    // failure, except where only the finish command of the RTX procedure
    // failed, which changes nothing.
    const QVector<SimEvent> events = rig.sim.events();
    const int faulted = faultedEvent(events);
    QVERIFY2(faulted >= 0, "the run never met the fault");
    QVERIFY2(events.at(faulted).fault == kind, qPrintable(faultKindName(events.at(faulted).fault)));
    QCOMPARE(rig.watch->results(), QList<bool>{at.step == SimStep::RtxFinish});
    QVERIFY2(endedMs - faultMs <= at.waitMs + kEndMarginMs,
             qPrintable(QStringLiteral("ended %1 ms after the fault").arg(endedMs - faultMs)));

    // The finish command: the MCU and DSP steps send nothing after a
    // failure; the RTX procedure ends every failure with one finish
    // command, which takes the module out of boot mode.
    const bool plugged = rig.sim.isPlugged();
    QCOMPARE(plugged, kind != FaultKind::Unplug);
    const QVector<SimEvent> after = events.mid(faulted + 1);
    if (!rtx || !plugged || at.step == SimStep::RtxFinish) {
        QVERIFY2(after.isEmpty(), qPrintable(simStepName(after.value(0).step) + QStringLiteral(" after the fault")));
    } else {
        QVERIFY2(!after.isEmpty() && isFinish(after.last().step),
                 qPrintable(QStringLiteral("last step %1").arg(simStepName(events.last().step))));
        QCOMPARE(std::count_if(after.cbegin(), after.cend(), [](const SimEvent &e) { return isFinish(e.step); }),
                 1);
        QVERIFY(!rig.sim.inBootMode());
    }

    // No session of the worker is left: the port, under its name, opens.
    // A headset that was unplugged, or whose finish command went unheard
    // so that its module stays in boot mode, is started anew.
    if (!plugged || rig.sim.inBootMode())
        QVERIFY(rig.sim.replug());
    QVERIFY(portIsFree(port));

    // The retry, with the fault gone, writes what the package holds.
    rig.sim.clearFaults();
    rig.sim.clearRecord();
    QCOMPARE(rig.start(), 0);
    QVERIFY(rig.watch->waitForFinished(2, kRunMs));
    QCOMPARE(rig.watch->results().value(1), true);
    QCOMPARE(rig.sim.errors(), QStringList());
    if (rtx) {
        QCOMPARE(rig.sim.receivedPreloader(), PackageFixture::standardPreloader());
        QCOMPARE(rig.sim.receivedFlashLoader(), PackageFixture::standardFlashloader());
        const QByteArray data = PackageFixture::standardRtxData();
        QCOMPARE(rig.sim.flashAt(0, quint32(data.size())), data);
    } else {
        QCOMPARE(rig.sim.receivedMcuImage(), UpgradeFiles::mcuImage(0));
        QCOMPARE(rig.sim.receivedDspImage(), UpgradeFiles::dspImage(0));
        QCOMPARE(rig.sim.receivedDspTable(), UpgradeFiles::dspTable());
    }
    QVERIFY(portIsFree(port));
}

QTEST_GUILESS_MAIN(TestFaultMatrix)
#include "tst_faultmatrix.moc"
