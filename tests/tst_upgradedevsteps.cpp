// The upgrade worker's commands and transfers one by one, on the test's
// thread, over a session the test opened: the bytes on the wire, what ends
// a framed exchange, the data packets and their progress values, and the
// faults a transfer meets. Whole runs are in tst_upgradedevrun.
#include "support/deviceframe.h"
#include "support/headsetsim/headsetsim.h"
#include "support/messagecapture.h"
#include "support/packagefixture.h"
#include "support/pseudoterminal.h"
#include "support/testbytes.h"
#include "support/testdir.h"
#include "support/testfiles.h"
#include "support/upgradesteps.h"
#include "support/upgradewatch.h"

#include "User/Module/communication/communication.h"
#include "User/Module/settingmanage/settingmanage.h"
#include "User/Module/upgvermanage/upgvermanage.h"

#include <QFile>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <cstring>
#include <memory>
#include <thread>

using Reply = UpgradeSteps::Reply;
Q_DECLARE_METATYPE(Reply)
Q_DECLARE_METATYPE(SimStep)
Q_DECLARE_METATYPE(FaultKind)

namespace {

// Long enough for any command here to be answered or to time out.
const int kDeviceWaitMs = 8000;
const int kWatchdogMs = 15000;
const QString kMcuFile = QStringLiteral("app.bin");

HeadsetConfig fastHeadset()
{
    HeadsetConfig config;
    config.bootPauses = false;
    config.restarts = HeadsetRestarts::none();
    return config;
}

// Ends the worker's wait by a stop request when nothing else would (the
// test then fails instead of hanging); disarmed when the worker goes.
void armWatchdog(UpgradeSteps *worker)
{
    QTimer::singleShot(kWatchdogMs, worker, [worker] { worker->stop_request = true; });
}

// A simulated headset and a worker whose session on it the test opened.
struct Bench
{
    HeadsetSim sim{fastHeadset()};
    std::unique_ptr<UpgradeSteps> worker;

    bool open(int divisor = 2)
    {
        if (!sim.start())
            return false;
        worker.reset(new UpgradeSteps(sim.portName()));
        worker->progress_div = divisor;
        return worker->open_session("test");
    }
    ~Bench()
    {
        if (worker)
            worker->close_session();
        worker.reset();
    }
    void *session() const { return worker->session; }
    // Writes file as kMcuFile and announces it to the headset with the
    // start and file-size commands, as the MCU step does before its packets.
    bool announceMcuFile(const QByteArray &file)
    {
        return writeFileBytes(kMcuFile, file) && worker->send_mcu_upg_start_cmd(session()) == 0
            && worker->send_mcu_upg_file_size(file.size(), session()) == 0;
    }
    int count(SimStep step) const { return int(sim.steps().count(step)); }
};

QList<int> intValues(const QSignalSpy &spy)
{
    QList<int> values;
    for (const QList<QVariant> &args : spy)
        values.append(args.at(0).toInt());
    return values;
}

// The table of a DSP image of the given segment sizes, with made-up addresses.
_dev_dsp_fw_info_ segmentTable(const QList<int> &sizes)
{
    _dev_dsp_fw_info_ table{};
    table.seg_count = quint32(sizes.size());
    for (int i = 0; i < sizes.size(); ++i) {
        table.seg[i].size = quint32(sizes.at(i));
        table.seg[i].addr = quint32(0x1F000 + 0x1000 * i);
    }
    return table;
}

enum Op { McuStart, McuFileSize70000, McuFinish, DspStart, DspFileSize, DspFinish, Packet };

// A file that hands out at most bytesPerRead bytes per read, as one that
// is cut short under a transfer does; it counts the reads.
class TrickleFile : public QIODevice
{
public:
    TrickleFile(const QByteArray &content, int bytesPerRead)
        : m_content(content), m_bytesPerRead(bytesPerRead)
    {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    int reads = 0;

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        ++reads;
        const qint64 n = qMin<qint64>(qMin<qint64>(maxSize, m_bytesPerRead), m_content.size() - m_at);
        std::memcpy(data, m_content.constData() + m_at, size_t(n));
        m_at += n;
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    const QByteArray m_content;
    const int m_bytesPerRead;
    qint64 m_at = 0;
};

} // namespace

class TestUpgradeDevSteps : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    void commandsOnTheWire_data();
    void commandsOnTheWire();
    void exchangeOutcomes_data();
    void exchangeOutcomes();
    void otherCommandsEndAtTheBound();

    void mcuTransfer_data();
    void mcuTransfer();
    void dspTransfer_data();
    void dspTransfer();
    void refusedBeforeSending_data();
    void refusedBeforeSending();
    void fileShrinkingUnderTheTransfer();
    void readsPerBlock_data();
    void readsPerBlock();
    void unplugMidTransfer();
    void mcuStepWithoutPortOrFile();
};

void TestUpgradeDevSteps::cleanup()
{
    UpgVerManage::destroy_instance();
    SettingManage::destroy_instance();
}

void TestUpgradeDevSteps::commandsOnTheWire_data()
{
    QTest::addColumn<int>("op");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("answered"); // short record, empty for none

    const QByteArray dspSize = hexBytes("37 70 70 2E 62 69 6E 00 00 00 0C 00"
                                        "02 00 00 00 E8 03 00 00 00 F0 01 00 00 08 00 00 00 00 02 00")
        + QByteArray(13 * 8, '\0');
    QByteArray packet = hexBytes("34 05") + PackageFixture::patternBytes(1024, 1);

    QTest::newRow("mcu start") << int(McuStart) << programFrame(0xA1, hexBytes("34"))
                               << deviceFrame(0xA1, hexBytes("34")) << "get cmd 0xA1";
    QTest::newRow("mcu file size of 70000 bytes")
        << int(McuFileSize70000) << programFrame(0xA2, hexBytes("34 70 70 2E 62 69 6E 00 00 01 11 70"))
        << deviceFrame(0xA2, hexBytes("34")) << "get cmd 0xA2";
    QTest::newRow("mcu finish") << int(McuFinish) << programFrame(0xA4, hexBytes("34 00"))
                                << deviceFrame(0xA4, hexBytes("34")) << "get cmd 0xA4";
    QTest::newRow("dsp start") << int(DspStart) << programFrame(0xA1, hexBytes("37"))
                               << deviceFrame(0xA1, hexBytes("37")) << "get dsp fw upgrade start cmd 0xA1";
    QTest::newRow("dsp file size with its table")
        << int(DspFileSize) << programFrame(0xA2, dspSize) << deviceFrame(0xA2, hexBytes("37"))
        << "get dsp fw upgrade file size cmd 0xA2";
    QTest::newRow("dsp finish") << int(DspFinish) << programFrame(0xA4, hexBytes("37 00"))
                                << deviceFrame(0xA4, hexBytes("37")) << "get dsp fw upgrade file finish cmd 0xA4";
    QTest::newRow("data packet") << int(Packet) << programFrame(0xA3, packet)
                                 << deviceFrame(0xA3, hexBytes("34 05")) << QString();
    // Used to be dropped as too large for the read buffer, after the frame
    // had stopped the reply timer: the wait never ended.
    QTest::newRow("40-byte answer") << int(McuStart) << programFrame(0xA1, hexBytes("34"))
                                    << deviceFrame(0xA1, QByteArray(40, '\x34')) << "get cmd 0xA1";
}

void TestUpgradeDevSteps::commandsOnTheWire()
{
    QFETCH(int, op);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, answer);
    QFETCH(QString, answered);

    TestDir dir;
    PseudoTerminal pty;
    UpgradeSteps worker(pty.slaveName());
    QVERIFY(worker.open_session("test"));
    armWatchdog(&worker);

    // The device: reads the request, then answers it.
    QByteArray received;
    std::thread device([&] {
        received = pty.read(request.size(), kDeviceWaitMs);
        if (received == request)
            pty.write(answer);
    });

    MessageCapture log;
    _dev_dsp_fw_info_ table = segmentTable({1000, 2048});
    QByteArray packet = request.mid(5, request.size() - 6);
    int result = -2;
    switch (Op(op)) {
    case McuStart:
        result = worker.send_mcu_upg_start_cmd(worker.session);
        break;
    case McuFileSize70000:
        result = worker.send_mcu_upg_file_size(70000, worker.session);
        break;
    case McuFinish:
        result = worker.send_mcu_upg_finish_cmd(worker.session);
        break;
    case DspStart:
        result = worker.send_dsp_fw_upg_start_cmd(worker.session);
        break;
    case DspFileSize:
        result = worker.send_dsp_fw_upg_file_size(3072, &table, worker.session);
        break;
    case DspFinish:
        result = worker.send_dsp_fw_upg_finish_cmd(worker.session);
        break;
    case Packet:
        result = worker.send_mcu_upg_file_pack(packet.data(), packet.size(), worker.session);
        break;
    }
    device.join();
    worker.close_session();

    QCOMPARE(received.toHex(' '), request.toHex(' '));
    QCOMPARE(result, 0);
    const int shortRecords = log.countStartingWith(QStringLiteral("get "));
    QCOMPARE(shortRecords, answered.isEmpty() ? 0 : 1);
    if (!answered.isEmpty())
        QCOMPARE(log.count(answered), 1);
}

void TestUpgradeDevSteps::exchangeOutcomes_data()
{
    QTest::addColumn<FaultKind>("fault");
    QTest::addColumn<bool>("stopFirst");
    QTest::addColumn<bool>("withSession");
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<int>("requests"); // start commands the headset saw

    QTest::newRow("answer") << FaultKind::None << false << true << Reply::Answer << 1;
    QTest::newRow("answer in single bytes") << FaultKind::SplitBytes << false << true << Reply::Answer << 1;
    QTest::newRow("answer after noise") << FaultKind::Noise << false << true << Reply::Answer << 1;
    QTest::newRow("silence") << FaultKind::Silent << false << true << Reply::TimeOut << 1;
    QTest::newRow("wrong check byte") << FaultKind::WrongCheck << false << true << Reply::TimeOut << 1;
    QTest::newRow("other command") << FaultKind::OtherCommand << false << true << Reply::Bound << 1;
    QTest::newRow("unplug") << FaultKind::Unplug << false << true << Reply::PortError << 1;
    QTest::newRow("stop requested") << FaultKind::None << true << true << Reply::Stopped << 0;
    QTest::newRow("no session") << FaultKind::None << false << false << Reply::NotSent << 0;
}

void TestUpgradeDevSteps::exchangeOutcomes()
{
    QFETCH(FaultKind, fault);
    QFETCH(bool, stopFirst);
    QFETCH(bool, withSession);
    QFETCH(Reply, reply);
    QFETCH(int, requests);

    TestDir dir;
    Bench bench;
    QVERIFY(bench.open());
    if (fault != FaultKind::None)
        QVERIFY(bench.sim.setFault(SimStep::McuStart, fault));
    bench.worker->stop_request = stopFirst;
    armWatchdog(bench.worker.get());

    // A short reply time keeps the time-outs cheap; the bound is 500 ms above it.
    const int replyMs = 300;
    char selector = 0x34;
    QCOMPARE(bench.worker->exchange(char(0xA1), &selector, 1, replyMs, withSession ? bench.session() : nullptr),
             reply);

    bench.worker->stop_request = false;
    if (bench.sim.isPlugged()) {
        // Anything sent before this answered request has been seen by now.
        bench.sim.clearFaults();
        QCOMPARE(bench.worker->send_mcu_upg_start_cmd(bench.session()), 0);
        QCOMPARE(bench.count(SimStep::McuStart), requests + 1);
    } else {
        QCOMPARE(bench.count(SimStep::McuStart), requests);
    }
}

// A headset that only ever answers with another command byte stops the
// reply timer with its first answer, so no time-out record comes: the
// wait's own bound ends the transfer, with a record that says so.
void TestUpgradeDevSteps::otherCommandsEndAtTheBound()
{
    TestDir dir;
    Bench bench;
    QVERIFY(bench.open());
    QVERIFY(bench.announceMcuFile(PackageFixture::patternBytes(3000, 7)));
    QVERIFY(bench.sim.setFault(SimStep::McuPacket, FaultKind::OtherCommand, 2));
    armWatchdog(bench.worker.get());

    MessageCapture log;
    QSignalSpy progress(bench.worker.get(), &UpgradeDev::signal_upg_progress);
    QCOMPARE(bench.worker->send_mcu_upg_file(kMcuFile, bench.session()), -1);
    QCOMPARE(intValues(progress), QList<int>{29});
    QCOMPARE(bench.count(SimStep::McuPacket), 2);
    // The packet's reply time is 1000 ms.
    QCOMPARE(upgRecordCount(log.messages(), QStringLiteral("send_command"),
                            QStringLiteral("\"cmd 0xA3 not answered within 1500 ms\"")),
             1);
}

void TestUpgradeDevSteps::mcuTransfer_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("divisor");
    QTest::addColumn<QList<int>>("values"); // one per packet; empty: not listed

    QTest::newRow("1025 bytes") << 1025 << 2 << QList<int>{48, 49};
    QTest::newRow("2048 bytes, a multiple of the block") << 2048 << 2 << QList<int>{34, 49};
    QTest::newRow("3000 bytes") << 3000 << 2 << QList<int>{29, 39, 49};
    QTest::newRow("4096 bytes, divisor 4") << 4096 << 4 << QList<int>{13, 17, 20, 24};
    QTest::newRow("5000 bytes, divisor 4") << 5000 << 4 << QList<int>{12, 15, 18, 21, 24};
    QTest::newRow("301 packets, numbers past 255") << 300 * 1024 + 7 << 2 << QList<int>();
}

void TestUpgradeDevSteps::mcuTransfer()
{
    QFETCH(int, size);
    QFETCH(int, divisor);
    QFETCH(QList<int>, values);

    TestDir dir;
    Bench bench;
    QVERIFY(bench.open(divisor));
    const QByteArray file = PackageFixture::patternBytes(size, size);
    QVERIFY(bench.announceMcuFile(file));

    MessageCapture log;
    QSignalSpy progress(bench.worker.get(), &UpgradeDev::signal_upg_progress);
    QCOMPARE(bench.worker->send_mcu_upg_file(kMcuFile, bench.session()), 0);
    QCOMPARE(bench.worker->send_mcu_upg_finish_cmd(bench.session()), 0);

    const int packets = (size + 1023) / 1024;
    QCOMPARE(bench.count(SimStep::McuPacket), packets);
    // The headset checks the packet numbers (0 after 255) and the 0xFF fill.
    QCOMPARE(bench.sim.errors(), QStringList());
    QCOMPARE(bench.sim.receivedMcuImage(), file);
    const QList<int> got = intValues(progress);
    if (!values.isEmpty())
        QCOMPARE(got, values);
    QCOMPARE(got.size(), packets);
    QCOMPARE(got.last(), 98 / divisor);
    QVERIFY(std::is_sorted(got.cbegin(), got.cend()));
    // Packets log nothing of their own.
    QCOMPARE(log.countStartingWith(QStringLiteral("get ")), 1);
}

void TestUpgradeDevSteps::dspTransfer_data()
{
    QTest::addColumn<QList<int>>("segments");
    QTest::addColumn<int>("divisor");
    QTest::addColumn<QList<int>>("values");

    QTest::newRow("2048 bytes") << QList<int>{1500} << 2 << QList<int>{84, 99};
    QTest::newRow("5120 bytes, divisor 4") << QList<int>{1000, 4000} << 4 << QList<int>{37, 40, 43, 46, 49};
}

void TestUpgradeDevSteps::dspTransfer()
{
    QFETCH(QList<int>, segments);
    QFETCH(int, divisor);
    QFETCH(QList<int>, values);

    TestDir dir;
    Bench bench;
    QVERIFY(bench.open(divisor));
    QByteArray image;
    for (int size : segments)
        image += PackageFixture::patternBytes(size, size) + QByteArray(1024 - size % 1024, '\0');
    _dev_dsp_fw_info_ table = segmentTable(segments);

    MessageCapture log;
    QSignalSpy progress(bench.worker.get(), &UpgradeDev::signal_upg_progress);
    QCOMPARE(bench.worker->send_dsp_fw_upg_start_cmd(bench.session()), 0);
    QCOMPARE(bench.worker->send_dsp_fw_upg_file_size(image.size(), &table, bench.session()), 0);
    QCOMPARE(bench.worker->send_dsp_fw_upg_file(reinterpret_cast<const unsigned char *>(image.constData()),
                                                image.size(), bench.session()),
             0);
    QCOMPARE(bench.worker->send_dsp_fw_upg_finish_cmd(bench.session()), 0);

    QCOMPARE(bench.sim.errors(), QStringList());
    QCOMPARE(bench.sim.receivedDspImage(), image);
    QCOMPARE(bench.sim.receivedDspTable(), QByteArray(reinterpret_cast<const char *>(&table), 124));
    QCOMPARE(intValues(progress), values);
    for (const char *text : {"get dsp fw upgrade start cmd 0xA1", "get dsp fw upgrade file size cmd 0xA2",
                             "get dsp fw upgrade file finish cmd 0xA4"})
        QCOMPARE(log.count(QLatin1String(text)), 1);
}

void TestUpgradeDevSteps::refusedBeforeSending_data()
{
    QTest::addColumn<QString>("what");
    QTest::newRow("mcu file size 0") << "mcu size 0";
    QTest::newRow("mcu file size below 0") << "mcu size -5";
    QTest::newRow("dsp file size 0") << "dsp size 0";
    QTest::newRow("dsp image of 0 bytes") << "dsp image 0";
    QTest::newRow("empty mcu file") << "mcu empty file";
    QTest::newRow("missing mcu file") << "mcu missing file";
}

void TestUpgradeDevSteps::refusedBeforeSending()
{
    QFETCH(QString, what);
    TestDir dir;
    Bench bench;
    QVERIFY(bench.open());
    QVERIFY(writeFileBytes(QStringLiteral("empty.bin"), QByteArray()));
    _dev_dsp_fw_info_ table = segmentTable({1000});
    const unsigned char image[1024] = {};
    void *session = bench.session();

    int result = -2;
    if (what == "mcu size 0")
        result = bench.worker->send_mcu_upg_file_size(0, session);
    else if (what == "mcu size -5")
        result = bench.worker->send_mcu_upg_file_size(-5, session);
    else if (what == "dsp size 0")
        result = bench.worker->send_dsp_fw_upg_file_size(0, &table, session);
    else if (what == "dsp image 0")
        result = bench.worker->send_dsp_fw_upg_file(image, 0, session);
    else if (what == "mcu empty file")
        result = bench.worker->send_mcu_upg_file(QStringLiteral("empty.bin"), session);
    else
        result = bench.worker->send_mcu_upg_file(QStringLiteral("missing.bin"), session);
    QCOMPARE(result, -1);

    // Anything sent before this answered request has been seen by now.
    QCOMPARE(bench.worker->send_mcu_upg_start_cmd(session), 0);
    QCOMPARE(bench.sim.steps(), QVector<SimStep>{SimStep::McuStart});
}

// Block reads that stay short (the file lost its end under the transfer)
// end the transfer instead of sending a short block or reading for ever.
void TestUpgradeDevSteps::fileShrinkingUnderTheTransfer()
{
    TestDir dir;
    Bench bench;
    QVERIFY(bench.open());
    QVERIFY(bench.announceMcuFile(PackageFixture::patternBytes(3000, 3)));
    armWatchdog(bench.worker.get());

    // After the first packet was answered, before the second block is read.
    QSignalSpy progress(bench.worker.get(), &UpgradeDev::signal_upg_progress);
    connect(bench.worker.get(), &UpgradeDev::signal_upg_progress, this,
            [] { QFile::resize(kMcuFile, 1500); });
    QCOMPARE(bench.worker->send_mcu_upg_file(kMcuFile, bench.session()), -1);
    QCOMPARE(intValues(progress), QList<int>{29});
    QCOMPARE(bench.count(SimStep::McuPacket), 1);
    QVERIFY(!bench.worker->stop_request);
}

void TestUpgradeDevSteps::readsPerBlock_data()
{
    QTest::addColumn<int>("bytesPerRead");
    QTest::addColumn<int>("reads");
    QTest::addColumn<bool>("gathered");

    QTest::newRow("one read") << 1024 << 1 << true;
    QTest::newRow("eleven reads") << 94 << 11 << true; // 10 x 94 + 84
    QTest::newRow("twelve reads: too many") << 93 << 12 << false; // 11 x 93 + 1
    QTest::newRow("nothing comes") << 0 << 12 << false;
}

// A block may take up to eleven reads; the twelfth ends the transfer, even
// when it completes the block.
void TestUpgradeDevSteps::readsPerBlock()
{
    QFETCH(int, bytesPerRead);
    QFETCH(int, reads);
    QFETCH(bool, gathered);

    const QByteArray content = PackageFixture::patternBytes(1024, 9);
    TrickleFile file(content, bytesPerRead);
    QByteArray block;
    QCOMPARE(UpgradeSteps::read_block(file, 1024, &block), gathered);
    QCOMPARE(file.reads, reads);
    if (gathered)
        QCOMPARE(block, content);
}

void TestUpgradeDevSteps::unplugMidTransfer()
{
    TestDir dir;
    Bench bench;
    QVERIFY(bench.open());
    QVERIFY(bench.announceMcuFile(PackageFixture::patternBytes(5000, 5)));
    QVERIFY(bench.sim.setFault(SimStep::McuPacket, FaultKind::Unplug, 3));

    QSignalSpy progress(bench.worker.get(), &UpgradeDev::signal_upg_progress);
    QCOMPARE(bench.worker->send_mcu_upg_file(kMcuFile, bench.session()), -1);
    QCOMPARE(intValues(progress), (QList<int>{25, 31}));
    QCOMPARE(bench.count(SimStep::McuPacket), 3);
}

// The MCU step's failures before its first command: the port, then the
// file, missing or empty (nothing could be sent for it).
void TestUpgradeDevSteps::mcuStepWithoutPortOrFile()
{
    TestDir dir;
    {
        UpgradeSteps worker(QStringLiteral("/dev/no-such-port"));
        MessageCapture log;
        QCOMPARE(worker.mcu_burn(), -1);
        QCOMPARE(upgRecordCount(log.messages(), QStringLiteral("mcu_burn"),
                                QStringLiteral("\"Can not open Com:/dev/no-such-port\"")),
                 1);
        QVERIFY(!worker.session);
    }
    Bench bench;
    QVERIFY(bench.open());
    bench.worker->close_session();
    bench.worker->ver_info.hd_ver = QStringLiteral("H9"); // no such package
    QSignalSpy progress(bench.worker.get(), &UpgradeDev::signal_upg_progress);
    QCOMPARE(bench.worker->mcu_burn(), -1);
    QVERIFY(!bench.worker->session);
    QVERIFY(portIsFree(bench.sim.portName()));
    QCOMPARE(progress.count(), 0);
    QCOMPARE(bench.sim.steps(), QVector<SimStep>());

    PackageFixture package;
    QVERIFY(!package.addFile(0, QStringLiteral("H1"), QStringLiteral("MCU"), QStringLiteral("app.bin"), QByteArray())
                 .isEmpty());
    bench.worker->ver_info.hd_ver = QStringLiteral("H1");
    MessageCapture log;
    QCOMPARE(bench.worker->mcu_burn(), -1);
    QVERIFY(!bench.worker->session);
    QVERIFY(portIsFree(bench.sim.portName()));
    QCOMPARE(progress.count(), 0);
    QCOMPARE(bench.sim.steps(), QVector<SimStep>());
    QCOMPARE(upgRecordCount(log.messages(), QStringLiteral("mcu_burn"),
                            QStringLiteral("MCU file is empty, path =  "
                                           "\".//internal_upg//MASTER_HEADSET/H1/MCU/app.bin\"")),
             1);
}

QTEST_GUILESS_MAIN(TestUpgradeDevSteps)
#include "tst_upgradedevsteps.moc"
