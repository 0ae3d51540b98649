// RTX runs that fail, one headset each, all at once: a fault at each step
// of the procedure fails the step it belongs to, with that step's record,
// and the run still sends the finish command, at the rate the link had
// reached, and leaves the port free. A package that lacks a loader or holds
// a bad image is refused with the same record before anything is sent. The
// batch takes as long as its longest run.
#include "support/eventpump.h"
#include "support/messagecapture.h"
#include "support/packagefixture.h"
#include "support/testdir.h"
#include "support/upgraderig.h"
#include "support/upgradewatch.h"

#include "User/Module/settingmanage/settingmanage.h"
#include "User/Module/upgvermanage/upgvermanage.h"

#include <QFile>
#include <QtTest>

#include <memory>
#include <vector>

namespace {

// The boot pauses, a 5000 ms reply time or a 5000-round loader wait, the
// finish command's 5000 ms and room for a loaded machine.
const int kRunMs = 60000;

// How far a run got: the progress values it reported.
enum class Reached {
    Nothing,     // enter_bootmode failed
    BootMode,    // 51
    Preloader,   // 55
    Rate,        // 58
    FlashLoader, // 60
    Checked,     // 65
    FirstLine,   // and the value of the collect pass's first line
    Collected,   // and the collect pass's values
    Programming, // and the erase, and some of the program pass's values
    Programmed,  // all but the verification's 100
};

enum class Package { Standard, NoPreloader, CrLfImage };

struct FailingRun
{
    const char *name;
    SimStep step;       // the headset misbehaves at this request ...
    FaultKind kind;
    int occurrence;     // ... at this occurrence of it
    Package package;
    const char *failure; // the procedure's record of the failed step
    Reached reached;
    int finishBaud;      // the rate of the finish command, 0: none arrives
    bool finishAnsweredWrong = false; // with another command: it ends at its bound
    bool packageRefused = false;      // nothing reaches the headset
};

const FailingRun kFailingRuns[] = {
    {"start command not confirmed", SimStep::RtxStart, FaultKind::WrongCheck, 1, Package::Standard,
     "enter_bootmode failed", Reached::Nothing, 115200},
    {"start command answered with another command", SimStep::RtxStart, FaultKind::OtherCommand, 1,
     Package::Standard, "enter_bootmode failed", Reached::Nothing, 115200},
    {"no preloader", SimStep::Unknown, FaultKind::None, 0, Package::NoPreloader, "download_preloader failed",
     Reached::Nothing, 0, false, true},
    {"wrong preloader check byte", SimStep::PreloaderData, FaultKind::WrongCheck, 1, Package::Standard,
     "download_preloader failed", Reached::BootMode, 19200, true},
    {"rate change not confirmed", SimStep::RateDone, FaultKind::Silent, 1, Package::Standard,
     "change_baudrate failed", Reached::Preloader, 230400},
    {"wrong flash loader check byte", SimStep::FlashLoaderData, FaultKind::WrongCheck, 1, Package::Standard,
     "download_flashloader failed", Reached::Rate, 230400},
    {"silent loader", SimStep::LoaderCheck1, FaultKind::Silent, 1, Package::Standard, "check_flash_loader failed",
     Reached::FlashLoader, 230400},
    {"loader check answered with another command", SimStep::LoaderCheck2, FaultKind::OtherCommand, 1,
     Package::Standard, "check_flash_loader failed", Reached::FlashLoader, 230400},
    {"image refused before the start", SimStep::Unknown, FaultKind::None, 0, Package::CrLfImage,
     "upgrade_rtx_erase_sectors failed", Reached::Nothing, 0, false, true},
    {"erase status not 1", SimStep::Erase, FaultKind::BadStatus, 2, Package::Standard,
     "upgrade_rtx_erase_sectors failed", Reached::Collected, 230400},
    {"page confirmed with a wrong CRC", SimStep::Program, FaultKind::WrongCheck, 2, Package::Standard,
     "program_firmware failed", Reached::Programming, 230400},
    {"region CRC mismatch", SimStep::Verify, FaultKind::WrongCrc32, 1, Package::Standard,
     "verify_firmware_flash failed", Reached::Programmed, 230400},
    {"unplugged while programming", SimStep::Program, FaultKind::Unplug, 2, Package::Standard,
     "program_firmware failed", Reached::Programming, 0},
};

QByteArray crLfImage()
{
    return PackageFixture::standardRtxImage().replace("\n", "\r\n");
}

// Whether values are what a run over image that reached reached reports:
// the start of the run's plan; Programming allows any length between the
// erase and the end of the program pass.
bool progressFits(const QList<int> &values, Reached reached, const QByteArray &image)
{
    const QList<int> plan = rtxRunPlan(image);
    const int collected = 5 + int(image.count('\n'));
    switch (reached) {
    case Reached::Programming:
        return values.size() > collected + 1 && values.size() < plan.size() - 2 && values == plan.mid(0, values.size());
    case Reached::Collected:
        return values == plan.mid(0, collected);
    case Reached::Programmed:
        return values == plan.mid(0, plan.size() - 1);
    default:
        return values == plan.mid(0, int(reached));
    }
}

} // namespace

class TestUpgradeDevRtxFaults : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    void failureAtEachStep();
};

void TestUpgradeDevRtxFaults::cleanup()
{
    UpgVerManage::destroy_instance();
    SettingManage::destroy_instance();
}

void TestUpgradeDevRtxFaults::failureAtEachStep()
{
    TestDir dir;
    PackageFixture package;
    std::vector<std::unique_ptr<UpgradeRig>> rigs;
    QStringList ports;
    MessageCapture log;
    for (const FailingRun &run : kFailingRuns) {
        const QString hw = QStringLiteral("F%1").arg(rigs.size());
        QVERIFY(package.addRtxFiles(0, hw, run.package == Package::CrLfImage ? crLfImage()
                                                                              : PackageFixture::standardRtxImage()));
        if (run.package == Package::NoPreloader) {
            QVERIFY(QFile::remove(package.partFolder(0, hw, QStringLiteral("RTX"))
                                  + QLatin1String(PackageFixture::preloaderName)));
        }
        HeadsetConfig config; // with the module's boot pauses
        config.linkPath = dir.filePath(QStringLiteral("headset%1").arg(rigs.size()));
        rigs.emplace_back(new UpgradeRig(config, 0));
        UpgradeRig &rig = *rigs.back();
        QVERIFY(rig.plugIn());
        ports << rig.sim.portName();
        if (run.kind != FaultKind::None)
            QVERIFY(rig.sim.setFault(run.step, run.kind, run.occurrence));
        if (run.finishAnsweredWrong)
            QVERIFY(rig.sim.setFault(SimStep::RtxFinish, FaultKind::OtherCommand));
        rig.info.hd_ver = hw;
        rig.askForRtx(true);
        QCOMPARE(rig.start(), 0);
    }

    const auto allEnded = [&] {
        int ended = 0;
        for (const auto &rig : rigs)
            ended += rig->watch->finishedCount();
        return ended == int(rigs.size());
    };
    QVERIFY(pumpEventsUntil(allEnded, kRunMs));

    const QStringList messages = log.messages();
    QMap<QString, int> failures;
    for (size_t i = 0; i < rigs.size(); ++i) {
        const FailingRun &run = kFailingRuns[i];
        UpgradeRig &rig = *rigs[i];
        failures[QLatin1String(run.failure)] += 1;
        QVERIFY2(rig.watch->results() == QList<bool>{false}, run.name);
        const QList<int> values = rig.watch->progressValues();
        QVERIFY2(progressFits(values, run.reached,
                              run.package == Package::CrLfImage ? crLfImage() : PackageFixture::standardRtxImage()),
                 qPrintable(QLatin1String(run.name) + QStringLiteral(": ") + progressText(values)));
        const QVector<SimEvent> events = rig.sim.events();
        if (run.packageRefused) {
            QVERIFY2(events.isEmpty(), run.name);
            QVERIFY2(rig.sim.isPlugged(), run.name);
        } else if (run.finishBaud) {
            // The finish command came last, at the rate the link had, and
            // took the module out of boot mode.
            QVERIFY2(events.last().step == SimStep::RtxFinish, run.name);
            QVERIFY2(events.last().baud == run.finishBaud,
                     qPrintable(QLatin1String(run.name) + QStringLiteral(": ") + QString::number(events.last().baud)));
            QVERIFY2(!rig.sim.inBootMode(), run.name);
        } else {
            QVERIFY2(!rig.sim.isPlugged(), run.name);
            QVERIFY2(rig.sim.replug(), run.name);
        }
        // The session is closed: the port, under the same name, opens again.
        QVERIFY2(portIsFree(ports.at(int(i))), run.name);
        if (run.package == Package::CrLfImage)
            QVERIFY2(!rig.sim.steps().contains(SimStep::Erase), run.name);
    }
    for (auto it = failures.cbegin(); it != failures.cend(); ++it)
        QCOMPARE(upgRecordCount(messages, QStringLiteral("DeviceUpgradeRtxFirmware"), it.key()), it.value());
    // Every failure leaves the dumps on: the finish command's 8 bytes are
    // logged wherever they were written (not after the unplug).
    const int refused = 2;
    QCOMPARE(int(std::count(messages.cbegin(), messages.cend(), QStringLiteral("Uart Write Success: size = 8"))),
             int(rigs.size()) - 1 - refused);
    QCOMPARE(upgRecordCount(messages, QStringLiteral("check_package")), refused);
    QCOMPARE(upgRecordCount(messages, QStringLiteral("check_flash_loader"), QStringLiteral("wait_rtx_cfm err")), 1);
    QCOMPARE(upgRecordCount(messages, QStringLiteral("wait_rtx_cfm"), QStringLiteral("wait_rtx_cfm unpack err")), 1);
    // The framed start and finish are bounded in time like every framed
    // exchange: answers with another command stop the reply timer.
    QCOMPARE(upgRecordCount(messages, QStringLiteral("send_command"),
                            QStringLiteral("\"cmd 0xA1 not answered within 5500 ms\"")),
             1);
    QCOMPARE(upgRecordCount(messages, QStringLiteral("send_command"),
                            QStringLiteral("\"cmd 0xA4 not answered within 5500 ms\"")),
             1);
    QCOMPARE(messages.count(QStringLiteral("get cmd 0xA1")), int(rigs.size()) - 2 - refused);
    QCOMPARE(messages.count(QStringLiteral("get cmd 0xA4")), int(rigs.size()) - 2 - refused);
    // The silent loader and the page with a wrong CRC.
    QCOMPARE(upgRecordCount(messages, QStringLiteral("wait_rtx_cfm"), QStringLiteral("wait_rtx_cfm : TimeOut")), 2);
    QCOMPARE(upgRecordCount(messages, QStringLiteral("run"), QStringLiteral("Upgrade stopped")), 0);
}

QTEST_GUILESS_MAIN(TestUpgradeDevRtxFaults)
#include "tst_upgradedevrtxfaults.moc"
