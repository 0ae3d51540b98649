// Whole RTX runs of the upgrade worker against a simulated headset that
// needs the real boot pauses: the progress plan, the line rates the headset
// sees, the finish command, the traffic dumps, images made by standard
// tools written byte for byte, and one upgrade of every part with its
// pauses held on the line. Failing runs are in tst_upgradedevrtxfaults.
#include "support/linegap.h"
#include "support/messagecapture.h"
#include "support/packagefixture.h"
#include "support/testdir.h"
#include "support/testfiles.h"
#include "support/upgraderig.h"
#include "support/upgradewatch.h"

#include "User/Module/settingmanage/settingmanage.h"
#include "User/Module/upgvermanage/upgvermanage.h"

#include <QFile>
#include <QProcess>
#include <QtTest>

#include <algorithm>

namespace {

// The boot pauses (4500 ms), the transfers and room for a loaded machine.
const int kRtxRunMs = 40000;
// Every pause of an upgrade of every part (4000 + 5000 + 5000 + 4500 ms).
const int kWholeRunMs = 60000;
const QString kHw = QStringLiteral("H1");

// Turns binary into an Intel HEX image with a standard tool, as a package
// maker would, then into what the image format takes: single line ends,
// and the extended linear address record at 0 that such tools leave out.
QByteArray toolImage(const QString &tool, const QStringList &arguments, const QByteArray &binary)
{
    if (!writeFileBytes(QStringLiteral("image.bin"), binary))
        return QByteArray();
    QProcess process;
    process.start(tool, arguments);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QByteArray();
    QFile hex(QStringLiteral("image.hex"));
    if (!hex.open(QIODevice::ReadOnly))
        return QByteArray();
    QByteArray image = hex.readAll().replace("\r\n", "\n");
    if (!image.startsWith(":02000004"))
        image.prepend(PackageFixture::hexRecord(4, 0, QByteArray(2, '\0')));
    return image;
}

int stepBaud(const QVector<SimEvent> &events, SimStep step)
{
    for (const SimEvent &event : events) {
        if (event.step == step)
            return event.baud;
    }
    return 0;
}

} // namespace

class TestUpgradeDevRtxRun : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    void rtxRun_data();
    void rtxRun();
    void everyPart();
};

void TestUpgradeDevRtxRun::cleanup()
{
    UpgVerManage::destroy_instance();
    SettingManage::destroy_instance();
}

void TestUpgradeDevRtxRun::rtxRun_data()
{
    QTest::addColumn<QString>("tool"); // empty: the package's standard image
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("size"); // of the binary the tool turns into an image

    const QStringList srec = {"image.bin", "-binary", "-o", "image.hex", "-intel"};
    QTest::newRow("the package's image") << QString() << QStringList() << 0;
    // objcopy marks addresses above 64 KiB with segment records, which the
    // image format ignores: its image stays below 64 KiB.
    QTest::newRow("objcopy, 16 bytes a record")
        << "objcopy" << QStringList{"-I", "binary", "-O", "ihex", "image.bin", "image.hex"} << 0xC345;
    QTest::newRow("srec_cat, 16 bytes a record") << "srec_cat" << srec + QStringList{"-obs=16"} << 0x12345;
    QTest::newRow("srec_cat, 32 bytes a record") << "srec_cat" << srec + QStringList{"-obs=32"} << 0x12346;
}

void TestUpgradeDevRtxRun::rtxRun()
{
    QFETCH(QString, tool);
    QFETCH(QStringList, arguments);
    QFETCH(int, size);

    TestDir dir;
    QByteArray binary = PackageFixture::standardRtxData();
    QByteArray image = PackageFixture::standardRtxImage();
    if (!tool.isEmpty()) {
        binary = PackageFixture::patternBytes(size, size);
        image = toolImage(tool, arguments, binary);
        QVERIFY2(!image.isEmpty(), qPrintable(tool + " failed (scripts/setup installs it)"));
    }
    PackageFixture package;
    QVERIFY(package.addRtxFiles(0, kHw, image));
    UpgradeRig rig(HeadsetConfig(), 0); // with the module's boot pauses
    rig.askForRtx(true);
    QVERIFY(rig.plugIn());
    MessageCapture log;
    QCOMPARE(rig.start(), 0);
    QVERIFY(rig.watch->waitForFinished(1, kRtxRunMs));

    QCOMPARE(rig.watch->results(), QList<bool>{true});
    QCOMPARE(rig.watch->progressValues(), rtxRunPlan(image));
    // Also no byte came before the module was ready or at a rate it did not hear.
    QCOMPARE(rig.sim.errors(), QStringList());
    QCOMPARE(rig.sim.flashAt(0, quint32(binary.size())), binary);
    QVERIFY(!rig.sim.inBootMode());
    QVERIFY(portIsFree(rig.sim.portName()));

    // The host switched to 19200 baud for the boot loader and to 230400 for
    // the flash loader, and sent the finish command at that rate.
    const QVector<SimEvent> events = rig.sim.events();
    QCOMPARE(events.first().step, SimStep::RtxStart);
    QCOMPARE(events.last().step, SimStep::RtxFinish);
    QCOMPARE(events.first().baud, 115200);
    for (SimStep step : {SimStep::PreloaderHeader, SimStep::PreloaderData, SimStep::RateRequest, SimStep::RateCodes})
        QCOMPARE(stepBaud(events, step), 19200);
    for (SimStep step : {SimStep::RateDone, SimStep::FlashLoaderData, SimStep::LoaderCheck1, SimStep::Erase,
                         SimStep::Program, SimStep::Verify, SimStep::RtxFinish})
        QCOMPARE(stepBaud(events, step), 230400);

    QCOMPARE(log.count(QStringLiteral("get cmd 0xA1")), 1);
    QCOMPARE(log.count(QStringLiteral("get cmd 0xA4")), 1);
    if (!tool.isEmpty())
        return;
    // The dumps are off for the loader downloads, the erase and the pages
    // (the preloader's 512 bytes, the flash loader's 2048, 12-byte erase
    // requests, 2060-byte pages) and on for the rest (the 3 rate codes,
    // the 6-byte first loader check, the 14-byte verify request).
    for (int size : {512, 2048, 12, 2060})
        QCOMPARE(log.count(QStringLiteral("Uart Write Success: size = %1").arg(size)), 0);
    for (int size : {3, 6, 14})
        QVERIFY(log.count(QStringLiteral("Uart Write Success: size = %1").arg(size)) > 0);
}

// The MCU application and the DSP firmware, a 5 s pause, then the RTX
// firmware: one run whose progress rises from 2 to 100, against a headset
// that restarts where the procedures expect, with every pause held on its
// line.
void TestUpgradeDevRtxRun::everyPart()
{
    TestDir dir;
    PackageFixture package;
    QVERIFY(UpgradeFiles::add(package, 0));
    QVERIFY(package.addRtxFiles(0, kHw, PackageFixture::standardRtxImage()));
    UpgradeRig rig(HeadsetConfig(), 0);
    rig.askForRtx(false);
    QVERIFY(rig.plugIn());
    QCOMPARE(rig.start(), 0);
    QVERIFY(rig.watch->waitForFinished(1, kWholeRunMs));

    QCOMPARE(rig.watch->results(), QList<bool>{true});
    const QList<int> values = rig.watch->progressValues();
    QCOMPARE(values.first(), 2);
    QVERIFY(std::is_sorted(values.cbegin(), values.cend()));
    // The DSP part ends at 50 with divisor 4; the RTX part starts after the pause.
    QCOMPARE(values.mid(values.indexOf(51)), rtxRunPlan(PackageFixture::standardRtxImage()));
    QCOMPARE(values.at(values.indexOf(51) - 1), 50);
    QCOMPARE(rig.sim.errors(), QStringList());
    const QStringList cut = gapsCutShort(upgradeLineGaps(rig.sim.events(), rig.sim.rateChanges()));
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1Char('\n'))));
    QCOMPARE(rig.sim.receivedMcuImage(), UpgradeFiles::mcuImage(0));
    QCOMPARE(rig.sim.receivedDspImage(), UpgradeFiles::dspImage(0));
    QCOMPARE(rig.sim.flashAt(0, quint32(PackageFixture::standardRtxData().size())),
             PackageFixture::standardRtxData());
    QVERIFY(portIsFree(rig.sim.portName()));
}

QTEST_GUILESS_MAIN(TestUpgradeDevRtxRun)
#include "tst_upgradedevrtxrun.moc"
