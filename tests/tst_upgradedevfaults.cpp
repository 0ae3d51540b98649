// Several upgrade workers at once, each with its own simulated headset on
// its own port: two headsets upgraded side by side, and a run failing at
// each command and at each opening of the port. The failing runs go on at
// the same time, so the batch takes as long as its longest run.
#include "support/eventpump.h"
#include "support/messagecapture.h"
#include "support/packagefixture.h"
#include "support/testdir.h"
#include "support/upgraderig.h"
#include "support/upgradewatch.h"

#include "User/Module/settingmanage/settingmanage.h"
#include "User/Module/upgvermanage/upgvermanage.h"

#include <QtTest>

#include <memory>
#include <vector>

namespace {

// Both pauses (4000 + 5000 ms), a 5000 ms reply time and some room.
const int kRunMs = 40000;

// The progress plan of a whole run with a 2048-byte MCU file and a
// 4096-byte DSP image, divisor 2.
const QList<int> kPlan = {5, 10, 15, 20, 34, 49, 49, 50, 55, 70, 77, 84, 91, 99, 99, 100};

struct FailingRun
{
    const char *name;
    SimStep step;       // the headset misbehaves at this request ...
    FaultKind kind;
    int occurrence;     // ... at this occurrence of it
    int unplugAt;       // or is unplugged once this progress value came (0: not)
    const char *hw;     // hardware version of the run
    int values;         // progress values of the plan reported before the failure
    const char *function; // a headed record that the failure leaves, if any
};

const FailingRun kFailingRuns[] = {
    {"first MCU start unanswered", SimStep::McuStart, FaultKind::Silent, 1, 0, "H1", 0, nullptr},
    {"second MCU start unanswered", SimStep::McuStart, FaultKind::Silent, 2, 0, "H1", 2, nullptr},
    {"MCU file size unanswered", SimStep::McuFileSize, FaultKind::Silent, 1, 0, "H1", 3, nullptr},
    {"MCU packet unanswered", SimStep::McuPacket, FaultKind::Silent, 2, 0, "H1", 5, nullptr},
    {"MCU finish unanswered", SimStep::McuFinish, FaultKind::Silent, 1, 0, "H1", 7, nullptr},
    {"DSP start unanswered", SimStep::DspStart, FaultKind::Silent, 1, 0, "H1", 8, nullptr},
    {"DSP file size unanswered", SimStep::DspFileSize, FaultKind::Silent, 1, 0, "H1", 9, nullptr},
    {"DSP packet unanswered", SimStep::DspPacket, FaultKind::Silent, 2, 0, "H1", 11, nullptr},
    {"DSP finish unanswered", SimStep::DspFinish, FaultKind::Silent, 1, 0, "H1", 15, nullptr},
    {"MCU finish answered with another command", SimStep::McuFinish, FaultKind::OtherCommand, 1, 0, "H1", 7,
     "send_command"},
    {"unplugged during the MCU packets", SimStep::McuPacket, FaultKind::Unplug, 2, 0, "H1", 5, nullptr},
    {"unplugged during the DSP packets", SimStep::DspPacket, FaultKind::Unplug, 3, 0, "H1", 12, nullptr},
    {"port gone after the MCU pause", SimStep::Unknown, FaultKind::None, 0, 5, "H1", 1, "mcu_burn"},
    {"port gone after the DSP pause", SimStep::Unknown, FaultKind::None, 0, 50, "H1", 8, "dsp_fw_burn"},
    {"no MCU file for the hardware", SimStep::Unknown, FaultKind::None, 0, 0, "H9", 0, nullptr},
};

} // namespace

class TestUpgradeDevFaults : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    void twoHeadsetsAtOnce();
    void failureAtEachStep();
};

void TestUpgradeDevFaults::cleanup()
{
    UpgVerManage::destroy_instance();
    SettingManage::destroy_instance();
}

void TestUpgradeDevFaults::twoHeadsetsAtOnce()
{
    TestDir dir;
    PackageFixture package;
    QVERIFY(UpgradeFiles::add(package, 0) && UpgradeFiles::add(package, 1));
    UpgradeRig master(0);
    UpgradeRig slave(1);
    QVERIFY(master.plugIn() && slave.plugIn());
    QCOMPARE(master.start(), 0);
    QCOMPARE(slave.start(), 0);
    QVERIFY(pumpEventsUntil([&] { return master.watch->finishedCount() + slave.watch->finishedCount() == 2; },
                            kRunMs));

    for (UpgradeRig *rig : {&master, &slave}) {
        const int kind = rig->info.kind;
        QCOMPARE(rig->watch->results(), QList<bool>{true});
        QCOMPARE(rig->watch->progressValues(), kPlan);
        QCOMPARE(rig->sim.errors(), QStringList());
        QCOMPARE(rig->sim.receivedMcuImage(), UpgradeFiles::mcuImage(kind));
        QCOMPARE(rig->sim.receivedDspImage(), UpgradeFiles::dspImage(kind));
        QVERIFY(portIsFree(rig->sim.portName()));
    }
    QVERIFY(UpgradeFiles::mcuImage(0) != UpgradeFiles::mcuImage(1));
}

// Every failure ends the run with a false result, the progress left at the
// last value reached, and the port free again.
void TestUpgradeDevFaults::failureAtEachStep()
{
    TestDir dir;
    PackageFixture package;
    QVERIFY(UpgradeFiles::add(package, 0));

    std::vector<std::unique_ptr<UpgradeRig>> rigs;
    QStringList ports;
    MessageCapture log;
    for (const FailingRun &run : kFailingRuns) {
        rigs.emplace_back(new UpgradeRig(0, dir.filePath(QStringLiteral("headset%1").arg(rigs.size()))));
        UpgradeRig &rig = *rigs.back();
        QVERIFY(rig.plugIn());
        ports << rig.sim.portName();
        if (run.kind != FaultKind::None)
            QVERIFY(rig.sim.setFault(run.step, run.kind, run.occurrence));
        rig.info.hd_ver = QLatin1String(run.hw);
        QCOMPARE(rig.start(), 0);
    }

    const auto allEnded = [&] {
        int ended = 0;
        for (size_t i = 0; i < rigs.size(); ++i) {
            UpgradeRig &rig = *rigs[i];
            const int at = kFailingRuns[i].unplugAt;
            if (at && rig.sim.isPlugged() && rig.watch->progressValues().contains(at))
                rig.sim.unplug(); // in the pause that follows that value
            ended += rig.watch->finishedCount();
        }
        return ended == int(rigs.size());
    };
    QVERIFY(pumpEventsUntil(allEnded, kRunMs));

    for (size_t i = 0; i < rigs.size(); ++i) {
        const FailingRun &run = kFailingRuns[i];
        UpgradeRig &rig = *rigs[i];
        const QString port = ports.at(int(i));
        QVERIFY2(rig.watch->results() == QList<bool>{false}, run.name);
        QVERIFY2(rig.watch->progressValues() == kPlan.mid(0, run.values),
                 qPrintable(QLatin1String(run.name) + QStringLiteral(": ") + progressText(rig.watch->progressValues())));
        if (rig.sim.isPlugged())
            QVERIFY2(portIsFree(port), run.name);
        if (run.unplugAt) {
            QVERIFY2(upgRecordCount(log.messages(), QLatin1String(run.function),
                                    QStringLiteral("\"Can not open Com:%1\"").arg(port))
                         == 1,
                     run.name);
        }
    }
    // The one run that met only answers with another command byte.
    QCOMPARE(upgRecordCount(log.messages(), QStringLiteral("send_command"),
                            QStringLiteral("\"cmd 0xA4 not answered within 5500 ms\"")),
             1);
    QCOMPARE(upgRecordCount(log.messages(), QStringLiteral("run"), QStringLiteral("Upgrade stopped")), 0);
}

QTEST_GUILESS_MAIN(TestUpgradeDevFaults)
#include "tst_upgradedevfaults.moc"
