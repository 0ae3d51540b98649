// The upgrade worker's dialogue with the RTX module's flash loader, one step
// at a time on the test's thread: requests on the wire, the reassembly and
// the outcomes of a confirmation wait, the loader check, the erase, program
// and verify steps over an image's regions, confirmations too short for
// the byte a step checks, and the image file passes' own failures. Against
// the simulated headset, or a loader played here on a bare pseudo-terminal
// where a confirmation must be shaped byte by byte.
#include "support/eventpump.h"
#include "support/headsetsim/headsetsim.h"
#include "support/headsetsim/loaderframeparser.h"
#include "support/headsetsim/simchecksums.h"
#include "support/loaderbench.h"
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

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtEndian>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include <zlib.h>

using SendPacket = UpgradeSteps::st_rtx_send_packet;
using RecvPacket = UpgradeSteps::st_rtx_recv_packet;
Q_DECLARE_METATYPE(SimStep)
Q_DECLARE_METATYPE(FaultKind)

namespace {

const int kDeviceWaitMs = 8000;
const quint8 kCheck1 = 0x0D;
const quint8 kCheck1Done = 0x0E;

quint32 zlibCrc(const QByteArray &data)
{
    return quint32(crc32(0L, reinterpret_cast<const Bytef *>(data.constData()), uInt(data.size())));
}

QByteArray le32(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToLittleEndian(value, bytes.data());
    return bytes;
}

// An image of several pieces {address, bytes}, each opened by its own
// extended linear address record.
QByteArray imageOf(const QList<QPair<quint32, QByteArray>> &pieces)
{
    const QByteArray end = PackageFixture::hexRecord(1, 0, QByteArray());
    QByteArray image;
    for (const auto &piece : pieces)
        image += PackageFixture::intelHex(piece.first, piece.second).chopped(end.size());
    return image + end;
}

QList<int> intValues(const QSignalSpy &spy)
{
    QList<int> values;
    for (const QList<QVariant> &args : spy)
        values.append(args.at(0).toInt());
    return values;
}

// A flash loader played on a bare pseudo-terminal: reads each 'F' request
// whole and answers it with the chunks that answer() gives (written one by
// one, a little apart), or pulls the plug.
class FakeLoader
{
public:
    using Answer = std::function<QList<QByteArray>(quint8 command, const QByteArray &payload)>;

    explicit FakeLoader(Answer answer, bool unplugOnRequest = false)
        : m_answer(std::move(answer))
        , m_unplug(unplugOnRequest)
    {
        m_thread = std::thread([this] { serve(); });
    }
    ~FakeLoader()
    {
        m_stop = true;
        m_thread.join();
    }
    QString portName() const { return m_pty.slaveName(); }
    QList<QByteArray> requests() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_requests;
    }

private:
    void serve()
    {
        while (!m_stop) {
            const QByteArray head = m_pty.read(3, 50);
            if (head.size() < 3)
                continue;
            const int length = quint8(head[1]) | quint8(head[2]) << 8;
            const QByteArray frame = head + m_pty.read(length + 2, kDeviceWaitMs);
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_requests << frame;
            }
            if (m_unplug) {
                m_pty.unplug();
                return;
            }
            for (const QByteArray &chunk : m_answer(quint8(frame[3]), frame.mid(4, length - 1))) {
                m_pty.write(chunk);
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
    }

    PseudoTerminal m_pty;
    Answer m_answer;
    const bool m_unplug;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    QList<QByteArray> m_requests;
    std::thread m_thread;
};

// The first loader check: 46, L 1, command 0D.
SendPacket loaderCheck1()
{
    SendPacket request;
    std::memset(&request, 0, sizeof request);
    request.head = 0x46;
    request.len = 1;
    request.cmd = kCheck1;
    return request;
}

} // namespace

class TestUpgradeDevLoader : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    void requestsOnTheWire_data();
    void requestsOnTheWire();
    void confirmationWait_data();
    void confirmationWait();
    void loaderCheck_data();
    void loaderCheck();
    void eraseProgramVerify();
    void stepFaults_data();
    void stepFaults();
    void silentLoaderBound_data();
    void silentLoaderBound();
    void shortConfirmations_data();
    void shortConfirmations();
    void imageFileFailures_data();
    void imageFileFailures();
};

void TestUpgradeDevLoader::cleanup()
{
    UpgVerManage::destroy_instance();
    SettingManage::destroy_instance();
}

void TestUpgradeDevLoader::requestsOnTheWire_data()
{
    QTest::addColumn<int>("length"); // L
    QTest::addColumn<bool>("sent");

    QTest::newRow("L 1, the loader check") << 1 << true;
    QTest::newRow("L 2055, a full page") << 2055 << true;
    QTest::newRow("L 0") << 0 << false;
    QTest::newRow("L 2056") << 2056 << false;
}

// A request goes out as 46, L, command, payload and the CRC-16 of command
// and payload; a length no request can have is not sent at all.
void TestUpgradeDevLoader::requestsOnTheWire()
{
    QFETCH(int, length);
    QFETCH(bool, sent);

    TestDir dir;
    FakeLoader loader([](quint8, const QByteArray &) { return QList<QByteArray>(); });
    LoaderWorker bench;
    QVERIFY(bench.open(loader.portName()));

    SendPacket request = loaderCheck1();
    const QByteArray payload = PackageFixture::patternBytes(2054, 9);
    request.cmd = 0x11;
    std::memcpy(request.data, payload.constData(), size_t(payload.size()));
    request.len = quint16(length);
    QCOMPARE(bench.worker->send_flash_loader_packet(&request), sent);

    // Then a loader check, which goes out in any case: the loader's first
    // request is the one expected, or that check.
    SendPacket check = loaderCheck1();
    QVERIFY(bench.worker->send_flash_loader_packet(&check));
    QList<QByteArray> expected;
    if (sent)
        expected << LoaderFrameParser::pack(0x11, payload.left(length - 1));
    expected << LoaderFrameParser::pack(kCheck1, QByteArray());
    // Until the check has arrived: a request of L 1 is as short as the
    // check, and may be all the loader has read so far.
    QVERIFY(pumpEventsUntil([&] { return loader.requests().size() >= expected.size(); }, kDeviceWaitMs));
    QCOMPARE(loader.requests(), expected);
    QCOMPARE(expected.last().toHex(' '), QByteArray("46 01 00 0d ad d1"));
}

void TestUpgradeDevLoader::confirmationWait_data()
{
    QTest::addColumn<QList<QByteArray>>("chunks"); // the loader's answer
    QTest::addColumn<bool>("unplug");
    QTest::addColumn<uint>("rounds");
    QTest::addColumn<bool>("confirmed");
    QTest::addColumn<QString>("record"); // of wait_rtx_cfm, if any

    const QByteArray done = LoaderFrameParser::pack(kCheck1Done, hexBytes("01 02"));
    const QString timeOut = QStringLiteral("wait_rtx_cfm : TimeOut");
    const QString unpackErr = QStringLiteral("wait_rtx_cfm unpack err");
    QList<QByteArray> singleBytes;
    for (const char byte : done)
        singleBytes << QByteArray(1, byte);

    QTest::newRow("in one chunk") << QList<QByteArray>{done} << false << 5000u << true << QString();
    QTest::newRow("a byte a chunk") << singleBytes << false << 5000u << true << QString();
    QTest::newRow("behind other bytes") << QList<QByteArray>{hexBytes("00 FF 12") + done} << false << 5000u << true
                                        << QString();
    QTest::newRow("behind a start with a length of 256")
        << QList<QByteArray>{hexBytes("46 00 01") + done} << false << 5000u << true << QString();
    // The first complete frame decides; a wrong CRC never passes, so the
    // rounds run out.
    QTest::newRow("wrong CRC, then the right frame")
        << QList<QByteArray>{LoaderFrameParser::pack(kCheck1Done, hexBytes("01 02"), true), done} << false << 300u
        << false << timeOut;
    QTest::newRow("another command, then the right one")
        << QList<QByteArray>{LoaderFrameParser::pack(0x10, QByteArray()), done} << false << 5000u << false
        << unpackErr;
    // It carries no command byte, so it confirms nothing.
    QTest::newRow("a frame with L 0 and CRC 0") << QList<QByteArray>{hexBytes("46 00 00 00 00")} << false << 5000u
                                                << false << unpackErr;
    QTest::newRow("silence") << QList<QByteArray>() << false << 300u << false << timeOut;
    QTest::newRow("0 rounds") << QList<QByteArray>{done} << false << 0u << false << timeOut;
    QTest::newRow("port lost") << QList<QByteArray>() << true << 5000u << false << QString();
}

void TestUpgradeDevLoader::confirmationWait()
{
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(bool, unplug);
    QFETCH(uint, rounds);
    QFETCH(bool, confirmed);
    QFETCH(QString, record);

    TestDir dir;
    FakeLoader loader([&](quint8, const QByteArray &) { return chunks; }, unplug);
    LoaderWorker bench;
    QVERIFY(bench.open(loader.portName()));
    SendPacket request = loaderCheck1();
    QVERIFY(bench.worker->send_flash_loader_packet(&request));
    if (rounds == 0) // the request must not be what ends the wait
        QVERIFY(pumpEventsUntil([&] { return !loader.requests().isEmpty(); }, kDeviceWaitMs));

    MessageCapture log;
    RecvPacket out;
    QCOMPARE(bench.worker->wait_rtx_cfm(kCheck1Done, rounds, out), confirmed);
    QCOMPARE(bench.worker->stop_request.load(), false);
    const QStringList messages = log.messages();
    QCOMPARE(upgRecordCount(messages, QStringLiteral("wait_rtx_cfm")), record.isEmpty() ? 0 : 1);
    if (!record.isEmpty())
        QCOMPARE(upgRecordCount(messages, QStringLiteral("wait_rtx_cfm"), record), 1);
    if (confirmed) {
        QCOMPARE(int(out.cmd), int(kCheck1Done));
        QCOMPARE(int(out.len), 3);
        QCOMPARE(int(out.data[1]), 2);
    }
}

void TestUpgradeDevLoader::loaderCheck_data()
{
    QTest::addColumn<SimStep>("step"); // answered with another command
    QTest::addColumn<bool>("checked");
    QTest::addColumn<int>("requests");
    QTest::addColumn<bool>("waitErr"); // "wait_rtx_cfm err" recorded

    QTest::newRow("all three confirmed") << SimStep::Unknown << true << 3 << false;
    QTest::newRow("first not confirmed") << SimStep::LoaderCheck1 << false << 1 << true;
    QTest::newRow("second not confirmed") << SimStep::LoaderCheck2 << false << 2 << false;
    QTest::newRow("third not confirmed") << SimStep::LoaderCheck3 << false << 3 << false;
}

// The check stops at the first request that is not confirmed.
void TestUpgradeDevLoader::loaderCheck()
{
    QFETCH(SimStep, step);
    QFETCH(bool, checked);
    QFETCH(int, requests);
    QFETCH(bool, waitErr);

    TestDir dir;
    LoaderBench bench;
    QVERIFY(bench.addImage(PackageFixture::standardRtxImage()));
    QVERIFY(bench.bringUp());
    if (step != SimStep::Unknown)
        QVERIFY(bench.sim.setFault(step, FaultKind::OtherCommand));

    MessageCapture log;
    QCOMPARE(bench.worker->check_flash_loader(), checked);
    const QVector<SimStep> all = {SimStep::LoaderCheck1, SimStep::LoaderCheck2, SimStep::LoaderCheck3};
    QCOMPARE(bench.loaderSteps(), all.mid(0, requests));
    QCOMPARE(bench.sim.errors(), QStringList());
    const QStringList messages = log.messages();
    QCOMPARE(upgRecordCount(messages, QStringLiteral("check_flash_loader"), QStringLiteral("wait_rtx_cfm err")),
             waitErr ? 1 : 0);
    QCOMPARE(upgRecordCount(messages, QStringLiteral("wait_rtx_cfm"), QStringLiteral("wait_rtx_cfm unpack err")),
             checked ? 0 : 1);
}

// Two regions, neither on a sector boundary at its end: 0x1000 to 0x2800
// (two erase requests, at 0x1000 and 0x2000) and 0x10100 to 0x10900 (one,
// at 0x10100). Each is erased from its start in whole sectors, written,
// and verified with the standard CRC-32 of its bytes.
void TestUpgradeDevLoader::eraseProgramVerify()
{
    TestDir dir;
    const QByteArray low = PackageFixture::patternBytes(0x1800, 11);
    const QByteArray high = PackageFixture::patternBytes(0x800, 12);
    const QByteArray image = imageOf({{0x1000, low}, {0x10100, high}});
    LoaderBench bench;
    QVERIFY(bench.addImage(image));
    QVERIFY(bench.bringUp());
    QSignalSpy progress(bench.worker.get(), &UpgradeDev::signal_upg_progress);

    QVERIFY(bench.worker->upgrade_rtx_erase_sectors());
    QCOMPARE(intValues(progress), rtxLineProgress(image, 65, 10));
    QCOMPARE(bench.loaderSteps(), QVector<SimStep>(3, SimStep::Erase));
    const HeadsetSim &sim = bench.sim;
    QCOMPARE(sim.flashAt(0x0FFF, 1), QByteArray(1, '\0')); // never erased
    QCOMPARE(sim.flashAt(0x1000, 0x2000), QByteArray(0x2000, '\xFF'));
    QCOMPARE(sim.flashAt(0x3000, 1), QByteArray(1, '\0'));
    QCOMPARE(sim.flashAt(0x100FF, 1), QByteArray(1, '\0'));
    QCOMPARE(sim.flashAt(0x10100, 0x1000), QByteArray(0x1000, '\xFF'));
    QCOMPARE(sim.flashAt(0x11100, 1), QByteArray(1, '\0'));
    QCOMPARE(bench.worker->region_num(), 2u);
    QCOMPARE(bench.worker->regions()[0].crc, 0u); // the collect pass computes none

    progress.clear();
    QVERIFY(bench.worker->program_firmware(UpgradeSteps::RTX_RW_PROGRAM));
    QCOMPARE(intValues(progress), rtxLineProgress(image, 75, 20));
    QVERIFY(bench.worker->verify_firmware_flash());
    QCOMPARE(sim.errors(), QStringList());

    QCOMPARE(sim.flashAt(0x1000, 0x1800), low);
    QCOMPARE(sim.flashAt(0x10100, 0x800), high);
    const auto &regions = bench.worker->regions();
    QCOMPARE(bench.worker->region_num(), 2u);
    QCOMPARE(regions[0].start, 0x1000u);
    QCOMPARE(regions[0].end, 0x2800u);
    QCOMPARE(regions[0].crc, zlibCrc(low));
    QCOMPARE(regions[1].start, 0x10100u);
    QCOMPARE(regions[1].end, 0x10900u);
    QCOMPARE(regions[1].crc, zlibCrc(high));
    // Three full pages and one for the second region, then a verify each.
    const QVector<SimStep> steps = bench.loaderSteps();
    QCOMPARE(steps.count(SimStep::Program), 4);
    QCOMPARE(steps.mid(steps.size() - 2), QVector<SimStep>(2, SimStep::Verify));
}

void TestUpgradeDevLoader::stepFaults_data()
{
    QTest::addColumn<SimStep>("step");
    QTest::addColumn<FaultKind>("kind");
    QTest::addColumn<int>("occurrence");
    QTest::addColumn<int>("requests"); // of that step, sent in all
    QTest::addColumn<QString>("record");   // of wait_rtx_cfm, if any

    QTest::newRow("erase status 0") << SimStep::Erase << FaultKind::BadStatus << 2 << 2 << QString();
    QTest::newRow("erase answered with another command")
        << SimStep::Erase << FaultKind::OtherCommand << 1 << 1 << "wait_rtx_cfm unpack err";
    QTest::newRow("page status 0") << SimStep::Program << FaultKind::BadStatus << 2 << 2 << QString();
    QTest::newRow("wrong region CRC") << SimStep::Verify << FaultKind::WrongCrc32 << 1 << 1 << QString();
    QTest::newRow("verify in single bytes") << SimStep::Verify << FaultKind::SplitBytes << 1 << 1 << QString();
}

// Erase, program and verify each stop at the first request that fails.
void TestUpgradeDevLoader::stepFaults()
{
    QFETCH(SimStep, step);
    QFETCH(FaultKind, kind);
    QFETCH(int, occurrence);
    QFETCH(int, requests);
    QFETCH(QString, record);

    TestDir dir;
    LoaderBench bench;
    QVERIFY(bench.addImage(PackageFixture::intelHex(0, PackageFixture::patternBytes(0x2800, 13))));
    QVERIFY(bench.bringUp());
    QVERIFY(bench.sim.setFault(step, kind, occurrence));

    MessageCapture log;
    const bool passes = kind == FaultKind::SplitBytes;
    bool done = bench.worker->upgrade_rtx_erase_sectors();
    if (step != SimStep::Erase) {
        QVERIFY(done);
        done = bench.worker->program_firmware(UpgradeSteps::RTX_RW_PROGRAM);
    }
    if (step == SimStep::Verify) {
        QVERIFY(done);
        done = bench.worker->verify_firmware_flash();
    }
    QCOMPARE(done, passes);
    QCOMPARE(int(bench.sim.steps().count(step)), requests);
    QCOMPARE(bench.loaderSteps().last(), step);
    const QStringList messages = log.messages();
    QCOMPARE(upgRecordCount(messages, QStringLiteral("wait_rtx_cfm")), record.isEmpty() ? 0 : 1);
}

void TestUpgradeDevLoader::silentLoaderBound_data()
{
    QTest::addColumn<SimStep>("step"); // dropped by the loader

    QTest::newRow("loader check") << SimStep::LoaderCheck1;
    QTest::newRow("erase") << SimStep::Erase;
}

// A loader that stays silent is given up only after the wait's whole bound
// of 5000 polling rounds, each of which sleeps at least 1 ms when nothing
// came: never sooner than five seconds.
void TestUpgradeDevLoader::silentLoaderBound()
{
    QFETCH(SimStep, step);

    TestDir dir;
    LoaderBench bench;
    QVERIFY(bench.addImage(PackageFixture::standardRtxImage()));
    QVERIFY(bench.bringUp());
    QVERIFY(bench.sim.setFault(step, FaultKind::Silent));

    MessageCapture log;
    QElapsedTimer clock;
    clock.start();
    const bool done = step == SimStep::Erase ? bench.worker->upgrade_rtx_erase_sectors()
                                             : bench.worker->check_flash_loader();
    const qint64 elapsedMs = clock.elapsed();
    QVERIFY(!done);
    QCOMPARE(bench.worker->stop_request.load(), false);
    QVERIFY2(elapsedMs >= 5000, qPrintable(QString::number(elapsedMs)));
    QCOMPARE(bench.loaderSteps(), QVector<SimStep>{step});
    QCOMPARE(upgRecordCount(log.messages(), QStringLiteral("wait_rtx_cfm"), QStringLiteral("wait_rtx_cfm : TimeOut")),
             1);
}

void TestUpgradeDevLoader::shortConfirmations_data()
{
    QTest::addColumn<int>("step"); // the second request of this command ...
    QTest::addColumn<QByteArray>("payload"); // ... is confirmed with this payload
    QTest::addColumn<bool>("passes");

    const int erase = 0x15, program = 0x11, verify = 0x13;
    const QByteArray highCrc = le32(zlibCrc(PackageFixture::patternBytes(0x100, 16)));
    const QByteArray highVerify = hexBytes("00 00 02 00 00 01 00 00");
    QTest::newRow("erase: address and status") << erase << hexBytes("00 10 00 00 01") << true;
    QTest::newRow("erase: address only") << erase << hexBytes("00 10 00 00") << false;
    QTest::newRow("erase: no payload") << erase << QByteArray() << false;
    QTest::newRow("erase: status 2") << erase << hexBytes("00 10 00 00 02") << false;
    QTest::newRow("page: address, words, status") << program << hexBytes("00 08 00 00 00 04 01") << true;
    QTest::newRow("page: no status") << program << hexBytes("00 08 00 00 00 04") << false;
    QTest::newRow("verify: start, length, CRC") << verify << highVerify + highCrc << true;
    QTest::newRow("verify: three bytes of the CRC") << verify << highVerify + highCrc.left(3) << false;
}

// A confirmation whose L does not reach the byte a step checks fails the
// step: that byte is not taken from the earlier confirmation, which had it.
void TestUpgradeDevLoader::shortConfirmations()
{
    QFETCH(int, step);
    QFETCH(QByteArray, payload);
    QFETCH(bool, passes);

    TestDir dir;
    // Two regions: 0 to 0x1800 (its third page filled with 0xFF; two
    // sectors, three pages) and 0x20000 to 0x20100 (one sector, one page).
    const QByteArray low = PackageFixture::patternBytes(0x1100, 15);
    const QByteArray high = PackageFixture::patternBytes(0x100, 16);
    const QMap<quint32, quint32> regionCrcs = {{0, zlibCrc(low + QByteArray(0x700, '\xFF'))},
                                               {0x20000, zlibCrc(high)}};
    // Every other request is confirmed in full, as by a loader that did its work.
    QMap<int, int> seen;
    FakeLoader loader([&](quint8 command, const QByteArray &request) {
        QByteArray answer;
        if (command == step && ++seen[command] == 2)
            answer = payload;
        else if (command == 0x15)
            answer = request.left(4) + char(1);
        else if (command == 0x11)
            answer = request.left(6) + char(1);
        else
            answer = request + le32(regionCrcs.value(qFromLittleEndian<quint32>(request.constData())));
        return QList<QByteArray>{LoaderFrameParser::pack(quint8(command + 1), answer)};
    });
    LoaderWorker bench;
    QVERIFY(bench.addImage(imageOf({{0, low}, {0x20000, high}})));
    QVERIFY(bench.open(loader.portName()));

    bool done = bench.worker->upgrade_rtx_erase_sectors();
    if (step != 0x15) {
        QVERIFY(done);
        done = bench.worker->program_firmware(UpgradeSteps::RTX_RW_PROGRAM);
    }
    if (step == 0x13) {
        QVERIFY(done);
        done = bench.worker->verify_firmware_flash();
    }
    QCOMPARE(done, passes);
    if (!passes) { // at the second request of the step
        const QList<QByteArray> requests = loader.requests();
        QCOMPARE(int(quint8(requests.last().at(3))), step);
        QCOMPARE(int(std::count_if(requests.cbegin(), requests.cend(),
                                   [&](const QByteArray &r) { return quint8(r.at(3)) == step; })),
                 2);
    }
}

void TestUpgradeDevLoader::imageFileFailures_data()
{
    QTest::addColumn<QByteArray>("image"); // empty: no image file
    QTest::addColumn<QString>("record");
    QTest::addColumn<int>("values"); // progress values: one per line read

    const QByteArray good = PackageFixture::intelHex(0, PackageFixture::patternBytes(100, 15));
    QByteArray crlf = good;
    crlf.replace("\n", "\r\n");
    QTest::newRow("no image file") << QByteArray() << "spihex file not exists!" << 0;
    QTest::newRow("CR LF line ends") << crlf << "spihex_data_parse err" << 1;
    QTest::newRow("no end-of-file record") << good.left(good.lastIndexOf(':')) << "SpihexFile.readLine err"
                                           << good.count('\n') - 1;
}

// Refused by the collect pass, before anything is erased.
void TestUpgradeDevLoader::imageFileFailures()
{
    QFETCH(QByteArray, image);
    QFETCH(QString, record);
    QFETCH(int, values);

    TestDir dir;
    FakeLoader loader([](quint8, const QByteArray &) { return QList<QByteArray>(); });
    LoaderWorker bench;
    if (!image.isEmpty())
        QVERIFY(bench.addImage(image));
    QVERIFY(bench.open(loader.portName()));

    MessageCapture log;
    QSignalSpy progress(bench.worker.get(), &UpgradeDev::signal_upg_progress);
    QVERIFY(!bench.worker->upgrade_rtx_erase_sectors());
    QCOMPARE(upgRecordCount(log.messages(), QStringLiteral("program_firmware"), record), 1);
    QCOMPARE(progress.count(), values);
    SendPacket check = loaderCheck1();
    QVERIFY(bench.worker->send_flash_loader_packet(&check));
    QVERIFY(pumpEventsUntil([&] { return !loader.requests().isEmpty(); }, kDeviceWaitMs));
    QCOMPARE(loader.requests(), QList<QByteArray>{LoaderFrameParser::pack(kCheck1, QByteArray())});
}

QTEST_GUILESS_MAIN(TestUpgradeDevLoader)
#include "tst_upgradedevloader.moc"
