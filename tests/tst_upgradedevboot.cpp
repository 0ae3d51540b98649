// The RTX module's boot steps one by one, on the test's thread: the raw
// wait and its single-chunk rule, the preloader and flash-loader downloads
// (headers, check bytes, size records, files refused before anything is
// sent) and the rate change. Whole RTX runs are in tst_upgradedevrtxrun.
#include "support/eventpump.h"
#include "support/headsetsim/headsetsim.h"
#include "support/headsetsim/simchecksums.h"
#include "support/messagecapture.h"
#include "support/packagefixture.h"
#include "support/pseudoterminal.h"
#include "support/testbytes.h"
#include "support/testdir.h"
#include "support/upgraderig.h"
#include "support/upgradesteps.h"
#include "support/upgradewatch.h"

#include "User/Module/communication/communication.h"
#include "User/Module/settingmanage/settingmanage.h"
#include "User/Module/upgvermanage/upgvermanage.h"

#include <QDir>
#include <QtTest>

#include <memory>
#include <thread>

Q_DECLARE_METATYPE(WaitOutcome)

namespace {

const int kDeviceWaitMs = 8000;
// Far above the 3000 polls of a raw wait: a wait that is still going then
// is stopped, and the test sees Stopped instead of Exhausted.
const int kWatchdogMs = 15000;
const QString kHw = QStringLiteral("H1");
const QString kRtx = QStringLiteral("RTX");

// bytes with the XOR of all of them 0.
QByteArray xorZero(QByteArray bytes)
{
    bytes[0] = char(quint8(bytes[0]) ^ xorOfBytes(bytes));
    return bytes;
}

// A headset with its RTX module in boot mode and a worker whose session on
// it the test opened, with the package's loaders.
struct BootBench
{
    PackageFixture package;
    HeadsetSim sim{fastHeadsetConfig()}; // the whole runs keep the boot pauses
    std::unique_ptr<UpgradeSteps> worker;

    bool open()
    {
        if (!sim.start())
            return false;
        worker.reset(new UpgradeSteps(sim.portName()));
        worker->ver_info.hd_ver = kHw;
        stopAfter(worker.get(), kWatchdogMs);
        return worker->open_session("test");
    }
    // The start command and the host's switch to 19200 baud: what
    // enter_bootmode does, less its 4000 ms pause, which this headset does
    // not need.
    bool bootMode()
    {
        return worker->send_rtx_upg_start_cmd(worker->session) == 0
            && Communication::get_instance()->set_baudrate(19200, worker->session);
    }
    bool addLoader(const char *name, const QByteArray &content)
    {
        return !package.addFile(0, kHw, kRtx, QLatin1String(name), content).isEmpty();
    }
    ~BootBench()
    {
        if (worker)
            worker->close_session();
        worker.reset();
    }
    QVector<SimStep> stepsAfterStart() const { return sim.steps().mid(1); }
    const SimEvent lastOf(SimStep step) const
    {
        const QVector<SimEvent> events = sim.events();
        for (int i = events.size() - 1; i >= 0; --i) {
            if (events.at(i).step == step)
                return events.at(i);
        }
        return SimEvent();
    }
};

enum Refused { PreloaderMissing, FlashloaderMissing, PreloaderTooLarge, FlashloaderTooLarge, PreloaderFolder };

} // namespace

class TestUpgradeDevBoot : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    void rawWait_data();
    void rawWait();
    void bootSequence_data();
    void bootSequence();
    void loaderRefused_data();
    void loaderRefused();
    void changeBaudrate_data();
    void changeBaudrate();
};

void TestUpgradeDevBoot::cleanup()
{
    UpgVerManage::destroy_instance();
    SettingManage::destroy_instance();
}

void TestUpgradeDevBoot::rawWait_data()
{
    QTest::addColumn<QByteArray>("chunk");        // the device's one answer
    QTest::addColumn<QList<int>>("expected");     // the bytes waited for, one wait each
    QTest::addColumn<QList<WaitOutcome>>("outcomes");

    const auto accepted = WaitOutcome::Accepted;
    QTest::newRow("the byte alone") << hexBytes("06") << QList<int>{0x06} << QList<WaitOutcome>{accepted};
    QTest::newRow("the byte among others") << hexBytes("00 06 00") << QList<int>{0x06}
                                           << QList<WaitOutcome>{accepted};
    QTest::newRow("a check byte of 00") << hexBytes("15 00") << QList<int>{0x00} << QList<WaitOutcome>{accepted};
    // The second wait finds nothing new: the chunk that held its byte was
    // taken by the first, and it gives up after its 3000 polls.
    QTest::newRow("a byte of an earlier chunk")
        << hexBytes("06 AB") << QList<int>{0x06, 0xAB} << QList<WaitOutcome>{accepted, WaitOutcome::Exhausted};
    QTest::newRow("port lost") << QByteArray() << QList<int>{0x06} << QList<WaitOutcome>{WaitOutcome::PortError};
}

void TestUpgradeDevBoot::rawWait()
{
    QFETCH(QByteArray, chunk);
    QFETCH(QList<int>, expected);
    QFETCH(QList<WaitOutcome>, outcomes);

    TestDir dir;
    PseudoTerminal pty;
    UpgradeSteps worker(pty.slaveName());
    QVERIFY(worker.open_session("test"));
    stopAfter(&worker, kWatchdogMs);

    // A raw write puts the session into raw receiving; the device answers it.
    std::thread device([&] {
        if (pty.read(1, kDeviceWaitMs) != hexBytes("01"))
            return;
        if (chunk.isEmpty())
            pty.unplug();
        else
            pty.write(chunk);
    });
    QVERIFY(worker.write_raw(hexBytes("01")));
    QList<WaitOutcome> got;
    for (int byte : expected)
        got << worker.wait_raw_byte(quint8(byte));
    device.join();
    worker.close_session();
    QCOMPARE(got, outcomes);
}

void TestUpgradeDevBoot::bootSequence_data()
{
    QTest::addColumn<QByteArray>("preloader");
    QTest::addColumn<QByteArray>("flashloader");

    QTest::newRow("300 bytes each") << PackageFixture::patternBytes(300, 1) << PackageFixture::patternBytes(300, 2);
    // The check bytes are then 00.
    QTest::newRow("loaders whose bytes XOR to 0")
        << xorZero(PackageFixture::patternBytes(700, 3)) << xorZero(PackageFixture::patternBytes(1500, 4));
    QTest::newRow("the largest loaders a header can announce")
        << PackageFixture::patternBytes(65535, 5) << PackageFixture::patternBytes(65535, 6);
}

// The headset takes the sizes from the headers (little-endian after 01 for
// the preloader, big-endian alone for the flash loader) and answers each
// download with the XOR of its bytes; the flash loader then answers the
// loader check.
void TestUpgradeDevBoot::bootSequence()
{
    QFETCH(QByteArray, preloader);
    QFETCH(QByteArray, flashloader);

    TestDir dir;
    BootBench bench;
    QVERIFY(bench.addLoader(PackageFixture::preloaderName, preloader));
    QVERIFY(bench.addLoader(PackageFixture::flashloaderName, flashloader));
    QVERIFY(bench.open());
    QVERIFY(bench.bootMode());

    MessageCapture log;
    QVERIFY(bench.worker->download_preloader());
    QVERIFY(bench.worker->change_baudrate(230400));
    QVERIFY(bench.worker->download_flashloader());
    QVERIFY(bench.worker->check_flash_loader());

    QCOMPARE(bench.sim.errors(), QStringList());
    QCOMPARE(bench.sim.receivedPreloader(), preloader);
    QCOMPARE(bench.sim.receivedFlashLoader(), flashloader);
    QVERIFY(bench.sim.flashLoaderRunning());
    const QVector<SimStep> expected = {SimStep::PreloaderHeader, SimStep::PreloaderData, SimStep::PreloaderConfirm,
                                       SimStep::RateRequest, SimStep::RateCodes, SimStep::RateDone,
                                       SimStep::FlashLoaderHeader, SimStep::FlashLoaderData, SimStep::LoaderCheck1,
                                       SimStep::LoaderCheck2, SimStep::LoaderCheck3};
    QCOMPARE(bench.stepsAfterStart(), expected);
    QCOMPARE(bench.lastOf(SimStep::PreloaderData).baud, 19200);
    QCOMPARE(bench.lastOf(SimStep::FlashLoaderData).baud, 230400);

    const QStringList messages = log.messages();
    const QString preSize = QString::number(preloader.size());
    const QString flashSize = QString::number(flashloader.size());
    QCOMPARE(upgRecordCount(messages, QStringLiteral("download_preloader"), "PreloaderFile size = " + preSize), 1);
    QCOMPARE(upgRecordCount(messages, QStringLiteral("download_preloader"),
                            "PreloaderFile data size = " + preSize),
             1);
    QCOMPARE(upgRecordCount(messages, QStringLiteral("download_flashloader"),
                            "FlashloaderFile size = " + flashSize),
             1);
    QCOMPARE(upgRecordCount(messages, QStringLiteral("download_flashloader"),
                            "FlashloaderFile data size = " + flashSize),
             1);
}

void TestUpgradeDevBoot::loaderRefused_data()
{
    QTest::addColumn<int>("what");
    QTest::addColumn<QString>("function"); // the record that says why, if any
    QTest::addColumn<QString>("record");

    const QString pre = QStringLiteral("download_preloader");
    const QString flash = QStringLiteral("download_flashloader");
    QTest::newRow("no preloader") << int(PreloaderMissing) << pre << QString();
    QTest::newRow("no flash loader") << int(FlashloaderMissing) << flash << "flash loader file not exists!";
    QTest::newRow("preloader of 65536 bytes")
        << int(PreloaderTooLarge) << pre << "PreloaderFile too large for its 16-bit size header, at most 65535 bytes";
    QTest::newRow("flash loader of 65536 bytes")
        << int(FlashloaderTooLarge) << flash
        << "FlashloaderFile too large for its 16-bit size header, at most 65535 bytes";
    QTest::newRow("a folder named like the preloader") << int(PreloaderFolder) << pre << "PreloaderFile read err";
}

// A loader that cannot go out whole is refused before anything is sent: the
// module, still waiting for its header, takes the next download as if
// nothing had happened.
void TestUpgradeDevBoot::loaderRefused()
{
    QFETCH(int, what);
    QFETCH(QString, function);
    QFETCH(QString, record);

    TestDir dir;
    BootBench bench;
    const QByteArray tooLarge = PackageFixture::patternBytes(65536, 7);
    switch (Refused(what)) {
    case PreloaderMissing:
        break;
    case FlashloaderMissing:
        QVERIFY(bench.addLoader(PackageFixture::preloaderName, PackageFixture::standardPreloader()));
        break;
    case PreloaderTooLarge:
        QVERIFY(bench.addLoader(PackageFixture::preloaderName, tooLarge));
        break;
    case FlashloaderTooLarge:
        QVERIFY(bench.addLoader(PackageFixture::flashloaderName, tooLarge));
        break;
    case PreloaderFolder:
        QVERIFY(bench.package.addFolder(0, kHw, kRtx, QLatin1String(PackageFixture::preloaderName)));
        break;
    }
    QVERIFY(bench.open());
    QVERIFY(bench.bootMode());

    MessageCapture log;
    const bool preloaderStep = function == QStringLiteral("download_preloader");
    QVERIFY(preloaderStep ? !bench.worker->download_preloader() : !bench.worker->download_flashloader());
    const QStringList messages = log.messages();
    if (record.isEmpty()) // no record of its own
        QCOMPARE(upgRecordCount(messages, function), 0);
    else
        QCOMPARE(upgRecordCount(messages, function, record), 1);
    QCOMPARE(log.countStartingWith(QStringLiteral("Uart Write Success")), 0);

    // Nothing reached the module: a preloader now is its first download.
    QDir(bench.package.partFolder(0, kHw, kRtx)).removeRecursively();
    QVERIFY(bench.addLoader(PackageFixture::preloaderName, PackageFixture::standardPreloader()));
    QVERIFY(bench.worker->download_preloader());
    QCOMPARE(bench.sim.errors(), QStringList());
    QCOMPARE(bench.stepsAfterStart(), (QVector<SimStep>{SimStep::PreloaderHeader, SimStep::PreloaderData,
                                                        SimStep::PreloaderConfirm}));
}

void TestUpgradeDevBoot::changeBaudrate_data()
{
    QTest::addColumn<uint>("rate");
    QTest::addColumn<int>("code"); // 0: the rate has none

    QTest::newRow("9600") << 9600u << 5;
    QTest::newRow("19200") << 19200u << 6;
    QTest::newRow("57600") << 57600u << 7;
    QTest::newRow("115200") << 115200u << 8;
    QTest::newRow("230400") << 230400u << 9;
    QTest::newRow("460800") << 460800u << 10;
    QTest::newRow("921600") << 921600u << 11;
    QTest::newRow("1843200") << 1843200u << 12;
    QTest::newRow("38400, not in the table") << 38400u << 0;
}

void TestUpgradeDevBoot::changeBaudrate()
{
    QFETCH(uint, rate);
    QFETCH(int, code);

    TestDir dir;
    BootBench bench;
    QVERIFY(bench.addLoader(PackageFixture::preloaderName, PackageFixture::standardPreloader()));
    QVERIFY(bench.open());
    QVERIFY(bench.bootMode());
    QVERIFY(bench.worker->download_preloader());

    QCOMPARE(bench.worker->change_baudrate(rate), code != 0);
    if (code == 0) {
        // Nothing followed the 01/02 exchange: the module takes the next
        // three bytes for its rate codes.
        QVERIFY(bench.worker->write_raw(hexBytes("09 09 09")));
        // The port sends while this thread serves its events.
        QVERIFY(pumpEventsUntil([&] { return bench.sim.steps().contains(SimStep::RateCodes); }, kDeviceWaitMs));
        QCOMPARE(bench.sim.errors(), QStringList());
        QCOMPARE(int(bench.lastOf(SimStep::RateCodes).command), 9);
        QCOMPARE(bench.stepsAfterStart().mid(3), (QVector<SimStep>{SimStep::RateRequest, SimStep::RateCodes}));
        QCOMPARE(bench.sim.hostBaud(), 19200);
        return;
    }
    QCOMPARE(bench.sim.errors(), QStringList());
    QCOMPARE(bench.stepsAfterStart().mid(3),
             (QVector<SimStep>{SimStep::RateRequest, SimStep::RateCodes, SimStep::RateDone}));
    const SimEvent codes = bench.lastOf(SimStep::RateCodes);
    QCOMPARE(int(codes.command), code);
    QCOMPARE(codes.payloadSize, 3);
    QCOMPARE(codes.baud, 19200);
    QCOMPARE(bench.lastOf(SimStep::RateDone).baud, int(rate));
    QCOMPARE(bench.sim.hostBaud(), int(rate));
}

QTEST_GUILESS_MAIN(TestUpgradeDevBoot)
#include "tst_upgradedevboot.moc"
