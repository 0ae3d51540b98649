// The whole program end to end: the harness process (the program's own
// windows and objects) against simulated headsets on pseudo-terminals,
// under the offscreen platform. Two headsets at once, one upgraded and the
// other switched from no role to slave; a headset that goes silent in the
// middle of a transfer; the time bound hit during a scan round. Each run
// checks the log file's banner and the settings written back at the exit.
#include "program.h"

#include "support/headsetsim/headsetsim.h"
#include "support/packagefixture.h"
#include "support/settingsfixture.h"
#include "support/testdir.h"
#include "support/testfiles.h"
#include "support/windowprocess.h"

#include <QProcess>
#include <QtTest>

namespace {

// A full upgrade of MCU, DSP and RTX carries about 18 s of prescribed
// pauses; a bound for a run of the harness, with room for sanitizers.
constexpr int kRunBoundS = 240;
constexpr int kRunBoundMs = (kRunBoundS + 30) * 1000;
constexpr int kFinishedMs = 30000;

constexpr int kAllSucceeded = 0;
constexpr int kCardFailed = 1;
constexpr int kTimedOut = 3;

// The settings, written over several lines: after a run the program has
// written them back as one Base64 line.
const QByteArray kIni = "[Config]\nLanguage=1\nLogo=1\nMS_Func=1\n";

// Newer than what a simulated headset reports (MCU V1.0.0, RTX RTX1.0).
bool buildNewerPackage()
{
    PackageFixture package;
    return package.buildStandard(PackageFixture::IndexEntry{
        QStringLiteral("HW1.0"), QStringLiteral("V1.0.1"), QStringLiteral("RTX1.1"),
        QStringLiteral("V1.0.1"), QStringLiteral("RTX1.1")});
}

struct HarnessResult
{
    int status = -1;
    QStringList summary; // the lines beginning with "harness: "
    QByteArray output;
};

HarnessResult runHarness(const QStringList &arguments)
{
    QProcess harness;
    prepareWindowProcess(harness);
    harness.start(QStringLiteral(Q7411_HARNESS_PATH), arguments);
    HarnessResult result;
    if (!harness.waitForStarted() || !harness.waitForFinished(kRunBoundMs)) {
        harness.kill();
        harness.waitForFinished();
        return result;
    }
    result.output = harness.readAll();
    result.status = harness.exitStatus() == QProcess::NormalExit ? harness.exitCode() : -1;
    for (const QByteArray &line : result.output.split('\n')) {
        if (line.startsWith("harness: "))
            result.summary << QString::fromUtf8(line);
    }
    return result;
}

QStringList scriptArguments(const QStringList &ports, const QStringList &more = QStringList())
{
    QStringList arguments;
    for (const QString &port : ports)
        arguments << QStringLiteral("--port") << port;
    return arguments << QStringLiteral("--exit-when-done") << more;
}

// What every run of the harness leaves: a log that begins with the banner,
// the settings file as it was (a run that changes no setting writes
// nothing, not even the line end after its Base64 text away), the decoded
// copy gone.
void checkOrderedExit()
{
    const QByteArray log = fileState(QStringLiteral("debuglog.txt"));
    QVERIFY2(log.startsWith("\n" + QByteArray(Program::startPicture())), log.left(200).constData());
    QCOMPARE(SettingsFixture::settingsFileBytes(), kIni.toBase64() + '\n');
    QVERIFY(!QFile::exists(SettingsFixture::tmpFilePath()));
    // The process-wide objects went in order: the prober first, the
    // settings store (which writes the file back) last.
    const QList<QByteArray> records = log.split('[');
    QList<QByteArray> destroyed;
    for (const QByteArray &record : records) {
        if (record.contains(" : destroy_instance "))
            destroyed << record.left(record.indexOf(" : "));
    }
    QVERIFY2(destroyed.size() >= 5, log.right(400).constData());
    QCOMPARE(destroyed.first().trimmed(), QByteArray("User/App/uartprobe"));
    QCOMPARE(destroyed.last().trimmed(), QByteArray("User/Module/settingmanage"));
}

} // namespace

class TestEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void upgradeOneAndSwitchAnother();
    void silentMidTransfer();
    void timeBoundDuringAScanRound();
};

// A master headset with every part out of date is upgraded while a
// headset without a role is made a slave, both through their cards' own
// buttons, in one run of the program.
void TestEndToEnd::upgradeOneAndSwitchAnother()
{
    TestDir dir;
    QVERIFY(buildNewerPackage());
    QVERIFY(SettingsFixture::writeSettingsFileWithLineEnd(kIni));
    HeadsetSim master;
    HeadsetConfig noRole;
    noRole.deviceType = "q7411-XX";
    HeadsetSim other(noRole);
    QVERIFY(master.start());
    QVERIFY(other.start());
    // The first headset's card opens a round after the other's; the
    // summary still follows the order of the ports given.
    QVERIFY(master.setFault(SimStep::Identity, FaultKind::Silent, 1));
    const QString shots = QStringLiteral(Q7411_SCREENSHOT_DIR "/harness");
    QDir(shots).removeRecursively();

    const HarnessResult run = runHarness(scriptArguments(
        {master.portName(), other.portName()},
        {"--auto", "upgrade", "--auto", other.portName() + "=slave", "--timeout", QString::number(kRunBoundS),
         "--screenshots", shots}));
    QVERIFY2(run.status == kAllSucceeded, run.output.right(2000).constData());
    QCOMPARE(run.summary, (QStringList{
                              "harness: " + master.portName() + " master main mcu=V1.0.1 rtx=RTX1.1 succeeded",
                              "harness: " + other.portName() + " slave main mcu=V1.0.1 rtx=RTX1.1 succeeded",
                          }));
    // Every part went over the line: the MCU application with the DSP
    // image, and the RTX module's flash, verified.
    for (HeadsetSim *sim : {&master, &other}) {
        QVERIFY(!sim->receivedMcuImage().isEmpty());
        QVERIFY(!sim->receivedDspImage().isEmpty());
        QVERIFY(sim->steps().contains(SimStep::Verify));
        QVERIFY(sim->errors().isEmpty());
    }
    QCOMPARE(master.receivedMcuImage(), PackageFixture::standardMcuImage(PackageFixture::Master));
    QCOMPARE(other.receivedMcuImage(), PackageFixture::standardMcuImage(PackageFixture::Slave));
    checkOrderedExit();

    // The pages each card went through, pictured.
    const QStringList pictures = QDir(shots).entryList({"*.png"});
    for (const char *page : {"card1-upgrade-notice", "card1-upgrading-half", "card1-upgrade-done", "card1-main",
                             "card2-role-not-set", "card2-role-confirm", "card2-main"}) {
        QVERIFY2(!pictures.filter(QLatin1String(page)).isEmpty(), page);
    }
}

// Never retried: the card stays on its failure page and the run ends
// with the page named.
void TestEndToEnd::silentMidTransfer()
{
    TestDir dir;
    QVERIFY(buildNewerPackage());
    QVERIFY(SettingsFixture::writeSettingsFileWithLineEnd(kIni));
    HeadsetSim master;
    QVERIFY(master.start());
    QVERIFY(master.setFault(SimStep::McuPacket, FaultKind::Silent, 3));

    const HarnessResult run = runHarness(
        scriptArguments({master.portName()}, {"--auto", "upgrade", "--timeout", QString::number(kRunBoundS)}));
    QVERIFY2(run.status == kCardFailed, run.output.right(2000).constData());
    QCOMPARE(run.summary, QStringList{"harness: " + master.portName()
                                      + " master upgrade-failed mcu=V1.0.0 rtx=RTX1.0 failed (the run failed)"});
    // One run only: the card's retry button was not pressed.
    QCOMPARE(master.steps().count(SimStep::McuFileSize), 1);
    checkOrderedExit();
}

// The bound ends a run whose headset never answers, in the middle of the
// prober's round, through the program's ordered exit.
void TestEndToEnd::timeBoundDuringAScanRound()
{
    TestDir dir;
    QVERIFY(SettingsFixture::writeSettingsFileWithLineEnd(kIni));
    HeadsetSim silent;
    QVERIFY(silent.start());
    QVERIFY(silent.setFault(SimStep::Identity, FaultKind::Silent, 0));

    const HarnessResult run = runHarness(scriptArguments({silent.portName()}, {"--timeout", "2"}));
    QVERIFY2(run.status == kTimedOut, run.output.right(2000).constData());
    QCOMPARE(run.summary, (QStringList{"harness: " + silent.portName() + " - - mcu=- rtx=- failed (no card opened)",
                                       "harness: timed out after 2 s"}));
    QVERIFY(silent.steps().count(SimStep::Identity) >= 1);
    checkOrderedExit();
}

QTEST_MAIN(TestEndToEnd)
#include "tst_endtoend.moc"
