// Whole MCU-and-DSP runs of the upgrade worker against a simulated headset,
// with their real pauses: the progress plan, the bytes that arrive, the
// texts logged, and a package without DSP firmware or with a broken one.
#include "support/messagecapture.h"
#include "support/packagefixture.h"
#include "support/testdir.h"
#include "support/upgraderig.h"
#include "support/upgradewatch.h"

#include "User/Module/settingmanage/settingmanage.h"
#include "User/Module/upgvermanage/upgvermanage.h"

#include <QtTest>

namespace {

// Both pauses (4000 + 5000 ms), the transfers and some room.
const int kRunMs = 30000;

// A 2048-byte MCU file and a 4096-byte DSP image, divisor 2.
const QList<int> kMcuValues = {5, 10, 15, 20, 34, 49, 49, 50};
const QList<int> kDspValues = {55, 70, 77, 84, 91, 99, 99, 100};

// Short records of the commands that were answered, once each.
const char *const kMcuTexts[] = {"get cmd 0xA2", "get cmd 0xA4"};
const char *const kDspTexts[] = {"get dsp fw upgrade start cmd 0xA1", "get dsp fw upgrade file size cmd 0xA2",
                                 "get dsp fw upgrade file finish cmd 0xA4"};

} // namespace

class TestUpgradeDevRun : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    void mcuAndDsp();
    void noDspFirmware();
    void brokenDspPackage();
};

void TestUpgradeDevRun::cleanup()
{
    UpgVerManage::destroy_instance();
    SettingManage::destroy_instance();
}

// Also the version "V1.0.0.1" against the target "V1.0.0.12": offered and
// written, not taken for up to date.
void TestUpgradeDevRun::mcuAndDsp()
{
    TestDir dir;
    PackageFixture package;
    QVERIFY(UpgradeFiles::add(package, 0));
    UpgradeRig rig(0);
    QVERIFY(rig.plugIn());
    MessageCapture log;
    QCOMPARE(rig.start(), 0);
    QVERIFY(rig.watch->waitForFinished(1, kRunMs));

    QCOMPARE(rig.watch->results(), QList<bool>{true});
    QCOMPARE(rig.watch->progressValues(), kMcuValues + kDspValues);
    QCOMPARE(rig.sim.errors(), QStringList());
    QCOMPARE(rig.sim.receivedMcuImage(), UpgradeFiles::mcuImage(0));
    QCOMPARE(rig.sim.receivedDspImage(), UpgradeFiles::dspImage(0));
    QCOMPARE(rig.sim.receivedDspTable().toHex(' '), UpgradeFiles::dspTable().toHex(' '));
    QVERIFY(portIsFree(rig.sim.portName()));

    QCOMPARE(log.count(QStringLiteral("get cmd 0xA1")), 2);
    for (const char *text : kMcuTexts)
        QCOMPARE(log.count(QLatin1String(text)), 1);
    for (const char *text : kDspTexts)
        QCOMPARE(log.count(QLatin1String(text)), 1);
    // The traffic dumps are off for the packets: only the seven other
    // answers are reported.
    QCOMPARE(log.count(QStringLiteral("On Msg")), 7);
}

void TestUpgradeDevRun::noDspFirmware()
{
    TestDir dir;
    PackageFixture package;
    QVERIFY(UpgradeFiles::add(package, 1, false));
    UpgradeRig rig(1);
    QVERIFY(rig.plugIn());
    MessageCapture log;
    QCOMPARE(rig.start(), 0);
    QVERIFY(rig.watch->waitForFinished(1, kRunMs));

    QCOMPARE(rig.watch->results(), QList<bool>{true});
    QCOMPARE(rig.watch->progressValues(), kMcuValues);
    QCOMPARE(rig.sim.receivedMcuImage(), UpgradeFiles::mcuImage(1));
    QCOMPARE(rig.sim.steps().count(SimStep::DspStart), 0);
    QCOMPARE(upgRecordCount(log.messages(), QStringLiteral("dsp_fw_burn"),
                            QStringLiteral("upg_dsp_fw_file no exist")),
             1);
    QVERIFY(portIsFree(rig.sim.portName()));
}

// Skipping it would report success with the old DSP firmware on the headset;
// writing the MCU application first would leave the headset with a
// mismatched set. The run is refused before anything is sent.
void TestUpgradeDevRun::brokenDspPackage()
{
    TestDir dir;
    PackageFixture package;
    QVERIFY(UpgradeFiles::add(package, 0, false));
    for (int i = 0; i < 16; ++i) {
        QVERIFY(!package.addFile(0, QStringLiteral("H1"), QStringLiteral("MCU"),
                                 QStringLiteral("D_%1.dat").arg(i, 8, 16, QLatin1Char('0')), "segment")
                     .isEmpty());
    }
    UpgradeRig rig(0);
    QVERIFY(rig.plugIn());
    MessageCapture log;
    QCOMPARE(rig.start(), 0);
    QVERIFY(rig.watch->waitForFinished(1, kRunMs));

    QCOMPARE(rig.watch->results(), QList<bool>{false});
    QCOMPARE(rig.watch->progressValues(), QList<int>());
    QCOMPARE(rig.sim.steps(), QVector<SimStep>());
    QCOMPARE(upgRecordCount(log.messages(), QStringLiteral("dsp_fw_burn"),
                            QStringLiteral("DSP firmware files unusable, DSP firmware not written")),
             1);
    QCOMPARE(upgRecordCount(log.messages(), QStringLiteral("check_package"),
                            QStringLiteral("package check failed: DSP firmware, nothing sent to the headset")),
             1);
    QCOMPARE(upgRecordCount(log.messages(), QStringLiteral("dsp_fw_burn"),
                            QStringLiteral("upg_dsp_fw_file no exist")),
             0);
    QVERIFY(portIsFree(rig.sim.portName()));
}

QTEST_GUILESS_MAIN(TestUpgradeDevRun)
#include "tst_upgradedevrun.moc"
