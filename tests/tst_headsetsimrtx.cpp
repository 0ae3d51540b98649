// The simulated headset's RTX module against the protocol bytes: the boot
// exchange at 19200 baud, the rate change, the loader downloads, the 'F'
// requests on its flash, the framed finish, and the faults at these steps.
#include "support/headsetsim/headsetsim.h"
#include "support/headsetsim/simchecksums.h"
#include "support/headsetsim/simflash.h"
#include "support/serialhost.h"
#include "support/testbytes.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QtTest>

#include <zlib.h>

namespace {

// Reference CRC-32 from zlib, started from 0, against which the simulator's own CRC-32 code and
// the loader's verify answers are checked.
quint32 zlibCrc(const QByteArray &data)
{
    return quint32(crc32(0L, reinterpret_cast<const Bytef *>(data.constData()), uInt(data.size())));
}

// Little-endian bytes of v, lowest first: le32(0x1000) gives 00 10 00 00, the same four bytes the
// erase requests spell out by hand.
QByteArray le32(quint32 v)
{
    QByteArray b;
    for (int i = 0; i < 4; ++i)
        b += char((v >> (8 * i)) & 0xFF);
    return b;
}

QByteArray le16(quint16 v)
{
    // The two low bytes of the 32-bit form, so le16(1024) is 00 04.
    return le32(v).left(2);
}

// An 'F' frame built here from its definition.
QByteArray loaderFrame(quint8 command, const QByteArray &payload)
{
    // The command byte counts in the body, so the length field covers command plus payload but
    // neither the 0x46 marker nor the CRC: loaderFrame(0x0D, {}) starts 46 01 00 0D.
    const QByteArray body = char(command) + payload;
    // CRC-16/XMODEM over the body only, appended low byte first like the length.
    const quint16 crc = crc16Xmodem(body);
    return QByteArray(1, 0x46) + le16(quint16(body.size())) + body + le16(crc);
}

// Reads one loader frame: the 3-byte header, then as many bytes as its length field says plus the
// 2 CRC bytes; after a header 46 01 00 that is 3 more bytes.
QByteArray receiveLoaderFrame(SerialHost &host)
{
    QByteArray frame = host.receive(3);
    // A short header means too little came in time; it is returned as it is, so the caller's
    // comparison fails rather than a length being read from missing bytes.
    if (frame.size() == 3)
        frame += host.receive(quint8(frame[1]) + 256 * quint8(frame[2]) + 2);
    return frame;
}

// The framed finish request and the 7-byte answer the module must give it, shared by the tests
// that leave boot mode.
const QByteArray finishFrame = hexBytes("BBDDA402003400F4");
const QByteArray finishAnswer = hexBytes("AADDA4010034 E6");

} // namespace

// Each private slot is a QtTest test function; init and cleanup run around every one, so each
// starts with a fresh simulator, host port and random downloads.
class TestHeadsetSimRtx : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void crc32MatchesZlib();
    void bootExchangeByteForByte();
    void bytesAtTheWrongRateAreDropped();
    void bootPausesAreExpected();
    void lateHeadsetKeepsToTheLine();
    void lateHeadsetDatesTheRateChange();
    void loaderCheckFrames();
    void strayBytesAreSkippedAndRecorded();
    void brokenRequestsAreDropped_data();
    void brokenRequestsAreDropped();
    void eraseProgramVerify();
    void programRefusesUnerasedFlash();
    void verifyCoversTheWholeSpan();
    void flashIsSparseAndByteExact();
    void finishLeavesBootMode_data();
    void finishLeavesBootMode();
    void finishWithRtxSelectorIsRefused();
    void rtxVersionAfterVerifiedRun();
    void confirmationFaults_data();
    void confirmationFaults();
    void bootFaults_data();
    void bootFaults();
    void statusAndCrcFaults();
    void unplugInBootMode();
    void pacingFollowsTheHostRate();

private:
    // Stages in the order the program reaches them; bringUp passes through every earlier stage on
    // the way, so each includes all before it.
    enum Stage { BootedAtOldRate, Booted, PreloaderRunning, FlashLoaderRunning };
    void bringUp(Stage stage);
    QByteArray request(quint8 command, const QByteArray &payload);

    // The host is reset before the simulator, both in cleanup and in pacingFollowsTheHostRate, so
    // the port closes while its simulator still exists.
    std::unique_ptr<HeadsetSim> m_sim;
    std::unique_ptr<SerialHost> m_host;
    // Random 300-byte downloads; the module answers each with the XOR of its bytes, which is how
    // bringUp checks that they arrived.
    QByteArray m_preloader;
    QByteArray m_loader;
};

void TestHeadsetSimRtx::init()
{
    // Boot pauses off and no restarts, so bytes may follow each other at once;
    // rtxVersionAfterUpgrade is the version a verified run must report after the finish.
    HeadsetConfig config;
    config.rtxVersionAfterUpgrade = "RTX2.0";
    config.bootPauses = false;
    config.restarts = HeadsetRestarts::none();
    m_sim.reset(new HeadsetSim(config));
    // A failing QVERIFY in init stops the test function before it runs.
    QVERIFY(m_sim->start());
    m_host.reset(new SerialHost(m_sim->portName()));
    QVERIFY(m_host->isOpen());
    m_preloader = randomBytes(300);
    m_loader = randomBytes(300);
}

void TestHeadsetSimRtx::cleanup()
{
    m_host.reset();
    m_sim.reset();
}

// Takes the module to the stage with the exchange the program makes.
void TestHeadsetSimRtx::bringUp(Stage stage)
{
    SerialHost &host = *m_host;
    // The framed start goes at the host's opening rate, which the recorded events show as 115200;
    // only after its answer does the host move to 19200.
    QVERIFY(host.send(hexBytes("BBDDA1010036F0")));
    QCOMPARE(host.receive(7).toHex(' '), QByteArray("aa dd a1 01 00 36 e1"));
    if (stage == BootedAtOldRate)
        return;
    QVERIFY(host.setBaudRate(19200));
    if (stage == Booted)
        return;
    // Preloader header, answered 06; then the preloader, answered by the XOR of its bytes; then
    // the host's 06 confirmation.
    QVERIFY(host.send(hexBytes("01 2C 01")));
    QCOMPARE(host.receive(1).toHex(), QByteArray("06"));
    QVERIFY(host.send(m_preloader));
    QCOMPARE(quint8(host.receive(1).at(0)), xorOfBytes(m_preloader));
    QVERIFY(host.send(hexBytes("06")));
    // A test stopping at PreloaderRunning thus starts from a module that has recorded the
    // confirmation.
    QVERIFY(m_sim->waitForEvent(SimStep::PreloaderConfirm, 2000));
    if (stage == PreloaderRunning)
        return;
    // Rate request 01 is answered 02, then three rate codes of 09 go at 19200.
    QVERIFY(host.send(hexBytes("01")));
    QCOMPARE(host.receive(1).toHex(), QByteArray("02"));
    QVERIFY(host.send(hexBytes("09 09 09")));
    // The host may switch only once the codes are recorded; bytes at a rate the module is not at
    // are dropped, as bytesAtTheWrongRateAreDropped shows.
    QVERIFY(m_sim->waitForEvent(SimStep::RateCodes, 2000));
    QVERIFY(host.setBaudRate(230400));
    // At 230400 the host sends 03, answered 04, then the loader header and the 300 loader bytes in
    // one write, answered by their XOR.
    QVERIFY(host.send(hexBytes("03")));
    QCOMPARE(host.receive(1).toHex(), QByteArray("04"));
    QVERIFY(host.send(hexBytes("01 2C") + m_loader));
    QCOMPARE(quint8(host.receive(1).at(0)), xorOfBytes(m_loader));
}

QByteArray TestHeadsetSimRtx::request(quint8 command, const QByteArray &payload)
{
    // An empty result on a failed send makes any comparison with an expected answer fail.
    if (!m_host->send(loaderFrame(command, payload)))
        return QByteArray();
    return receiveLoaderFrame(*m_host);
}

void TestHeadsetSimRtx::crc32MatchesZlib()
{
    // Sizes from empty up to several thousand bytes; size 0 checks the CRC of nothing.
    for (int size : {0, 1, 4096, 10000}) {
        const QByteArray data = randomBytes(size);
        const auto *bytes = reinterpret_cast<const uchar *>(data.constData());
        // The incremental begin/update/end functions must give zlib's value with no further step.
        QCOMPARE(crc32End(crc32Update(crc32Begin(), bytes, data.size())), zlibCrc(data));
        SimFlash flash;
        // The odd start address 0x123 checks that erase, program and crc32 work from any byte;
        // flash must be erased before a program takes.
        flash.erase(0x123, quint32(size));
        QVERIFY(flash.program(0x123, data));
        QCOMPARE(flash.crc32(0x123, quint32(size)), zlibCrc(data));
    }
    // Repeating one byte value 5000 times must match the CRC of 5000 real zero bytes.
    QCOMPARE(crc32End(crc32UpdateRepeated(crc32Begin(), 0, 5000)), zlibCrc(QByteArray(5000, '\0')));
}

void TestHeadsetSimRtx::bootExchangeByteForByte()
{
    bringUp(FlashLoaderRunning);
    QVERIFY(m_sim->flashLoaderRunning());
    QCOMPARE(m_sim->receivedPreloader(), m_preloader);
    QCOMPARE(m_sim->receivedFlashLoader(), m_loader);
    // The exact steps of a clean run in order: none repeated, skipped or added.
    const QVector<SimStep> expected{SimStep::RtxStart, SimStep::PreloaderHeader,
                                    SimStep::PreloaderData, SimStep::PreloaderConfirm,
                                    SimStep::RateRequest, SimStep::RateCodes,
                                    SimStep::RateDone, SimStep::FlashLoaderHeader,
                                    SimStep::FlashLoaderData};
    QCOMPARE(m_sim->steps(), expected);
    const QVector<SimEvent> events = m_sim->events();
    // Indices follow the list above: 0 the start, 1 the preloader header, 2 its data, 5 the rate
    // codes, 6 the rate done, 8 the loader data.
    QCOMPARE(events[0].baud, 115200);
    QCOMPARE(events[1].baud, 19200);
    QCOMPARE(events[2].payloadSize, 300);
    QCOMPARE(events[5].command, quint8(9));
    QCOMPARE(events[5].baud, 19200);
    QCOMPARE(events[6].baud, 230400);
    QCOMPARE(events[8].baud, 230400);
    // On failure QVERIFY2 prints every recorded error.
    QVERIFY2(m_sim->errors().isEmpty(), qPrintable(m_sim->errors().join('\n')));
}

void TestHeadsetSimRtx::bytesAtTheWrongRateAreDropped()
{
    SerialHost &host = *m_host;
    QVERIFY(host.send(hexBytes("BBDDA1010036F0")));
    // Only the size matters here; bringUp checks these bytes.
    QCOMPARE(host.receive(7).size(), 7);
    // Still at 115200: the boot ROM hears garbage.
    QVERIFY(host.send(hexBytes("01 2C 01")));
    // receiveFor collects for 150 ms, and nothing may come back.
    QCOMPARE(host.receiveFor(150), QByteArray());
    QVERIFY(m_sim->waitForErrors(1, 2000));
    // The three misheard bytes make one error, not three.
    QCOMPARE(m_sim->errors().size(), 1);
    QVERIFY(host.setBaudRate(19200));
    QVERIFY(host.send(hexBytes("01 2C 01")));
    QCOMPARE(host.receive(1).toHex(), QByteArray("06"));
    // Preloader, confirmation and rate request in one write; the XOR and 02 come back.
    QVERIFY(host.send(m_preloader + hexBytes("06 01")));
    QCOMPARE(host.receive(2).size(), 2);
    QVERIFY(host.send(hexBytes("09 09 09")));
    QVERIFY(m_sim->waitForEvent(SimStep::RateCodes, 2000));
    // 03 before the host switched: not heard.
    QVERIFY(host.send(hexBytes("03")));
    QCOMPARE(host.receiveFor(150), QByteArray());
    QVERIFY(m_sim->waitForErrors(2, 2000));
    QCOMPARE(m_sim->errors().size(), 2);
}

// Each byte sent before its pause is over is lost and recorded; after the
// pause the same byte is heard.
void TestHeadsetSimRtx::bootPausesAreExpected()
{
    // A default HeadsetConfig rather than the fixture's, which turns bootPauses off; the fixture's
    // own simulator and host stay open and unused.
    HeadsetSim sim{HeadsetConfig()};
    QVERIFY(sim.start());
    SerialHost host(sim.portName());
    QVERIFY(host.send(hexBytes("BBDDA1010036F0")));
    QCOMPARE(host.receive(7).size(), 7);
    QVERIFY(host.setBaudRate(19200));
    // Sent at once after the switch, inside the pause, so it is lost: error 1.
    QVERIFY(host.send(hexBytes("01")));
    QVERIFY(sim.waitForErrors(1, 2000));
    // 4000 ms outlasts this pause, so the header after it is heard.
    QThread::msleep(4000);
    QVERIFY(host.send(hexBytes("01 2C 01")));
    QCOMPARE(host.receive(1).toHex(), QByteArray("06"));
    QVERIFY(host.send(m_preloader));
    QCOMPARE(quint8(host.receive(1).at(0)), xorOfBytes(m_preloader));
    // The 01 follows the confirmation at once and is lost (error 2); after 250 ms the repeated 01
    // is answered.
    QVERIFY(host.send(hexBytes("06 01")));
    QVERIFY(sim.waitForErrors(2, 2000));
    QThread::msleep(250);
    QVERIFY(host.send(hexBytes("01")));
    QCOMPARE(host.receive(1).toHex(), QByteArray("02"));
    QVERIFY(host.send(hexBytes("09 09 09")));
    QVERIFY(sim.waitForEvent(SimStep::RateCodes, 2000));
    QVERIFY(host.setBaudRate(230400));
    // The first 03 after the switch to 230400 falls in that pause (error 3); the repeat 250 ms
    // later gets 04.
    QVERIFY(host.send(hexBytes("03")));
    QVERIFY(sim.waitForErrors(3, 2000));
    QThread::msleep(250);
    QVERIFY(host.send(hexBytes("03")));
    QCOMPARE(host.receive(1).toHex(), QByteArray("04"));
    QCOMPARE(sim.errors().size(), 3);
}

// A headset whose thread gets round to its input late, as on a loaded
// machine, judges the host by the line: the pause after the preloader's
// confirmation counts from when the confirmation came, and rate codes that
// went before the host switched are heard at the rate they went at.
void TestHeadsetSimRtx::lateHeadsetKeepsToTheLine()
{
    HeadsetSim sim{HeadsetConfig()};
    QVERIFY(sim.start());
    SerialHost host(sim.portName());
    QVERIFY(host.send(hexBytes("BBDDA1010036F0")));
    QCOMPARE(host.receive(7).size(), 7);
    QVERIFY(host.setBaudRate(19200));
    QThread::msleep(4000);
    QVERIFY(host.send(hexBytes("01 2C 01")));
    QCOMPARE(host.receive(1).toHex(), QByteArray("06"));
    QVERIFY(host.send(m_preloader));
    QCOMPARE(quint8(host.receive(1).at(0)), xorOfBytes(m_preloader));

    // The program's pauses: 250 ms after the confirmation; 150 ms after
    // the codes, then its switch, then 100 ms.
    sim.holdInput(true);
    QVERIFY(host.send(hexBytes("06")));
    QThread::msleep(200);
    sim.holdInput(false);
    QThread::msleep(50);
    QVERIFY(host.send(hexBytes("01")));
    QCOMPARE(host.receive(1).toHex(), QByteArray("02"));
    // The codes go at 19200 but are read only after the host has switched; they must still count
    // as heard at 19200, which the second-to-last event checks.
    sim.holdInput(true);
    QVERIFY(host.send(hexBytes("09 09 09")));
    QThread::msleep(150);
    QVERIFY(host.setBaudRate(230400));
    sim.holdInput(false);
    QThread::msleep(100);
    QVERIFY(host.send(hexBytes("03")));
    QCOMPARE(host.receive(1).toHex(), QByteArray("04"));
    QVERIFY2(sim.errors().isEmpty(), qPrintable(sim.errors().join('\n')));
    const QVector<SimEvent> events = sim.events();
    QCOMPARE(events.last().step, SimStep::RateDone);
    QCOMPARE(events.at(events.size() - 2).baud, 19200); // the codes
}

// The host's switch after the rate codes as a headset sees it whose thread
// is kept off the line meanwhile, as on a loaded machine: the switch is
// dated after the last look that saw the old rate, which came before the
// codes, and by the first look that saw the new one, which comes only when
// the thread gets round to the codes. Both dates err only away from the
// switch, so gaps on the line that it starts or ends only grow.
void TestHeadsetSimRtx::lateHeadsetDatesTheRateChange()
{
    using Clock = std::chrono::steady_clock;
    // Gap in ms between the codes reaching the line, the host's switch and the release of the
    // input; each recorded date is checked against one of these three time points.
    constexpr unsigned long LateMs = 50;
    bringUp(PreloaderRunning);
    SerialHost &host = *m_host;
    QVERIFY(host.send(hexBytes("01")));
    QCOMPARE(host.receive(1).toHex(), QByteArray("02"));
    m_sim->holdInput(true);
    QVERIFY(host.send(hexBytes("09 09 09")));
    // Waits until the codes are on the line but held unread, so codesOnTheLine is taken after they
    // arrived.
    QVERIFY(m_sim->waitForHeldInput(5000));
    const Clock::time_point codesOnTheLine = Clock::now();
    QThread::msleep(LateMs);
    const Clock::time_point beforeTheSwitch = Clock::now();
    QVERIFY(host.setBaudRate(230400));
    QThread::msleep(LateMs);
    const Clock::time_point released = Clock::now();
    m_sim->holdInput(false);
    QVERIFY(m_sim->waitForEvent(SimStep::RateCodes, 2000));
    QVERIFY(host.send(hexBytes("03")));
    QCOMPARE(host.receive(1).toHex(), QByteArray("04"));

    const QVector<SimRateChange> changes = m_sim->rateChanges();
    QVERIFY(!changes.isEmpty());
    const SimRateChange change = changes.last();
    QCOMPARE(change.fromBaud, 19200);
    QCOMPARE(change.toBaud, 230400);
    // The last look at the old rate is no later than the switch and the first at the new rate no
    // earlier than the release, so the recorded change spans at least the real one.
    QVERIFY(change.lastOldLook <= beforeTheSwitch);
    QVERIFY(change.firstNewLook >= released);
    const QVector<SimEvent> events = m_sim->events();
    QCOMPARE(events.at(events.size() - 2).step, SimStep::RateCodes);
    // The codes' arrival is dated no later than when they were seen waiting on the line.
    QVERIFY(events.at(events.size() - 2).arrivedAfter <= codesOnTheLine);
    QVERIFY2(m_sim->errors().isEmpty(), qPrintable(m_sim->errors().join('\n')));
}

void TestHeadsetSimRtx::loaderCheckFrames()
{
    bringUp(FlashLoaderRunning);
    SerialHost &host = *m_host;
    // Three checks, each answered with a one-byte body whose command is one above the request's:
    // 0D gets 0E, 0F gets 10, 1F gets 20. The second carries 11 zero bytes and 60 03 after its
    // command, the third a single 00.
    QVERIFY(host.send(hexBytes("46 01 00 0D AD D1")));
    QCOMPARE(receiveLoaderFrame(host).toHex(' '), QByteArray("46 01 00 0e ce e1"));
    QVERIFY(host.send(hexBytes("46 0E 00 0F 00 00 00 00 00 00 00 00 00 00 00 60 03 24 A0")));
    QCOMPARE(receiveLoaderFrame(host).toHex(' '), QByteArray("46 01 00 10 31 12"));
    QVERIFY(host.send(hexBytes("46 02 00 1F 00 4D 13")));
    QCOMPARE(receiveLoaderFrame(host).toHex(' '), QByteArray("46 01 00 20 62 24"));
    QVERIFY(m_sim->errors().isEmpty());
}

void TestHeadsetSimRtx::strayBytesAreSkippedAndRecorded()
{
    bringUp(FlashLoaderRunning);
    // No byte of the host belongs between the loader's XOR answer and a
    // request (no 06 after the flash loader, for one).
    QVERIFY(m_host->send(hexBytes("06 00 46 02 00 1F 00 4D 13")));
    // 06 and 00 are each skipped and recorded before the 46 that starts the request, giving two
    // errors, while the request is still answered.
    QCOMPARE(receiveLoaderFrame(*m_host).toHex(' '), QByteArray("46 01 00 20 62 24"));
    QCOMPARE(m_sim->errors().size(), 2);
}

void TestHeadsetSimRtx::brokenRequestsAreDropped_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("wrong CRC") << hexBytes("46 01 00 0D AD D2");
    // A length of 0 leaves no room for a command byte.
    QTest::newRow("length 0") << hexBytes("46 00 00");
    // 08 08 is a length field of 2056.
    QTest::newRow("length 2056") << hexBytes("46 08 08");
    // The second check frame of loaderCheckFrames, ending 60 04 where it ends 60 03.
    QTest::newRow("check 2 payload changed") << loaderFrame(0x0F, QByteArray(11, '\0') + hexBytes("60 04"));
    QTest::newRow("erase without 30 00") << loaderFrame(0x15, le32(0x1000) + hexBytes("31 00"));
    // A count of 2 words needs 4 data bytes; only 3 follow.
    QTest::newRow("program count off") << loaderFrame(0x11, le32(0x1000) + le16(2) + hexBytes("00 01 02"));
    // Three bytes after the address where a verify takes a 4-byte length: 7 payload bytes in all.
    QTest::newRow("verify of 7 bytes") << loaderFrame(0x13, le32(0x1000) + hexBytes("00 10 00"));
    QTest::newRow("unknown request") << loaderFrame(0x17, QByteArray());
}

void TestHeadsetSimRtx::brokenRequestsAreDropped()
{
    QFETCH(QByteArray, bytes);
    bringUp(FlashLoaderRunning);
    QVERIFY(m_host->send(bytes));
    // No answer and exactly one recorded error; the valid check that follows is still answered, so
    // the dropped frame leaves the loader in step.
    QCOMPARE(m_host->receiveFor(150).toHex(' '), QByteArray());
    QVERIFY(m_sim->waitForErrors(1, 2000));
    QCOMPARE(m_sim->errors().size(), 1);
    // The loader goes on.
    QCOMPARE(request(0x0D, QByteArray()).toHex(' '), QByteArray("46 01 00 0e ce e1"));
}

void TestHeadsetSimRtx::eraseProgramVerify()
{
    bringUp(FlashLoaderRunning);
    // Erase answer body: command 16, the echoed address, status 01.
    QCOMPARE(request(0x15, hexBytes("00 10 00 00 30 00")).toHex(' '),
             QByteArray("46 06 00 16 00 10 00 00 01 e3 9c"));
    const QByteArray page = randomBytes(2048);
    // The count is in 16-bit words: 1024 words are the 2048-byte page.
    const QByteArray programmed = request(0x11, le32(0x1000) + le16(1024) + page);
    // 13 bytes: 3 header, 8 body (12, address, count, status) and 2 CRC, which puts the status at
    // index 10.
    QCOMPARE(programmed.size(), 13);
    QCOMPARE(programmed.mid(3, 8).toHex(' '), (hexBytes("12") + le32(0x1000) + le16(1024) + hexBytes("01")).toHex(' '));
    // A last page of 34 bytes (17 words), then the region's CRC-32.
    const QByteArray last = randomBytes(34);
    // 0x1800 is 0x1000 + 2048, right after the first page.
    QCOMPARE(quint8(request(0x11, le32(0x1800) + le16(17) + last).at(10)), quint8(1));
    const QByteArray verified = request(0x13, le32(0x1000) + le32(2048 + 34));
    // 0x0D = 13 body bytes: command 14, address, length and CRC-32, each little-endian.
    QCOMPARE(verified.mid(0, 4).toHex(' '), QByteArray("46 0d 00 14"));
    QCOMPARE(verified.mid(4, 8), le32(0x1000) + le32(2082));
    QCOMPARE(verified.mid(12, 4), le32(zlibCrc(page + last)));
    QCOMPARE(m_sim->flashAt(0x1000, 2082), page + last);
    // 0x1822 = 0x1000 + 2082, just past the programmed span: erased, never programmed, so FF.
    QCOMPARE(m_sim->flashAt(0x1822, 2), hexBytes("FF FF"));
    QVERIFY(m_sim->errors().isEmpty());
}

void TestHeadsetSimRtx::programRefusesUnerasedFlash()
{
    bringUp(FlashLoaderRunning);
    // Never erased: old content.
    QCOMPARE(quint8(request(0x11, le32(0x4000) + le16(2) + hexBytes("01 02 03 04")).at(9)), quint8(0));
    // Flash never erased reads as 00, and the refused write leaves it so.
    QCOMPARE(m_sim->flashAt(0x4000, 4), QByteArray(4, '\0'));
    // Erased, programmed once, then not again.
    QCOMPARE(quint8(request(0x15, le32(0x4000) + hexBytes("30 00")).at(8)), quint8(1));
    QCOMPARE(quint8(request(0x11, le32(0x4000) + le16(2) + hexBytes("01 02 03 04")).at(10)), quint8(1));
    // 0x4002 is the second of the two words just written; programming it again is refused.
    QCOMPARE(quint8(request(0x11, le32(0x4002) + le16(1) + hexBytes("05 06")).at(10)), quint8(0));
    // The four written bytes, then one still erased.
    QCOMPARE(m_sim->flashAt(0x4000, 5), hexBytes("01 02 03 04 FF"));
    // Both refused writes are recorded as errors.
    QVERIFY(m_sim->waitForErrors(2, 2000));
    QCOMPARE(m_sim->errors().size(), 2);
}

// A region whose pages leave a gap that was erased and never programmed:
// the loader's CRC-32 runs over its flash from start to start + length, so
// the gap counts as 0xFF bytes and a CRC of the pages alone does not match.
void TestHeadsetSimRtx::verifyCoversTheWholeSpan()
{
    bringUp(FlashLoaderRunning);
    // Each erase covers the 4096 bytes from its address, so 0x0000 to 0x1FFF ends up erased.
    for (quint32 address : {0x0000u, 0x1000u})
        QCOMPARE(quint8(request(0x15, le32(address) + hexBytes("30 00")).at(8)), quint8(1));
    const QByteArray first = randomBytes(2048);
    const QByteArray second = randomBytes(2048);
    QCOMPARE(quint8(request(0x11, le32(0x0000) + le16(1024) + first).at(10)), quint8(1));
    QCOMPARE(quint8(request(0x11, le32(0x1000) + le16(1024) + second).at(10)), quint8(1));
    // 0x1800 = 6144 bytes: 2048 of the first page, the erased 2048 from 0x800 to 0xFFF, then 2048
    // of the second.
    const QByteArray verified = request(0x13, le32(0x0000) + le32(0x1800));
    QCOMPARE(verified.mid(12, 4), le32(zlibCrc(first + QByteArray(2048, char(0xFF)) + second)));
    QVERIFY(verified.mid(12, 4) != le32(zlibCrc(first + second)));
}

void TestHeadsetSimRtx::flashIsSparseAndByteExact()
{
    bringUp(FlashLoaderRunning);
    // An unaligned erase covers exactly 4096 bytes from its address.
    QCOMPARE(quint8(request(0x15, le32(0x10100) + hexBytes("30 00")).at(8)), quint8(1));
    // 0x10100 + 4096 = 0x11100, so the erase ends at 0x110FF and the bytes on either side stay 00.
    QCOMPARE(m_sim->flashAt(0x100FF, 2), hexBytes("00 FF"));
    QCOMPARE(m_sim->flashAt(0x110FF, 2), hexBytes("FF 00"));
    // High addresses cost only the sectors touched.
    QCOMPARE(quint8(request(0x15, le32(0xFFFFF000) + hexBytes("30 00")).at(8)), quint8(1));
    QCOMPARE(quint8(request(0x11, le32(0xFFFFF800) + le16(1) + hexBytes("AB CD")).at(10)), quint8(1));
    // The two erases and the program touch three sectors in all, however high the addresses.
    QCOMPARE(m_sim->flashSectors(), 3);
    // Verify over never-touched flash.
    const QByteArray verified = request(0x13, le32(0x800000) + le32(0x10000));
    // Untouched flash reads as 00, so 64 KiB from 0x800000 must give the CRC of zeros.
    QCOMPARE(verified.mid(12, 4), le32(zlibCrc(QByteArray(0x10000, '\0'))));
}

void TestHeadsetSimRtx::finishLeavesBootMode_data()
{
    QTest::addColumn<int>("stage");
    // The same finish frame must work from each stage, even with the host still at 115200.
    QTest::newRow("boot ROM at 19200") << int(Booted);
    QTest::newRow("preloader at 19200") << int(PreloaderRunning);
    QTest::newRow("flash loader at 230400") << int(FlashLoaderRunning);
    QTest::newRow("host still at 115200") << int(BootedAtOldRate);
}

void TestHeadsetSimRtx::finishLeavesBootMode()
{
    QFETCH(int, stage);
    bringUp(Stage(stage));
    // Clears earlier steps so the record holds only the finish.
    m_sim->clearRecord();
    QVERIFY(m_host->send(finishFrame));
    QCOMPARE(m_host->receive(7).toHex(' '), finishAnswer.toHex(' '));
    QVERIFY(!m_sim->inBootMode());
    QCOMPARE(m_sim->steps(), QVector<SimStep>{SimStep::RtxFinish});
    QVERIFY2(m_sim->errors().isEmpty(), qPrintable(m_sim->errors().join('\n')));
    QCOMPARE(m_sim->rtxVersion(), QByteArray("RTX1.0")); // nothing verified
    // The microcontroller answers framed commands again, at its own rate.
    QVERIFY(m_host->setBaudRate(115200));
    QVERIFY(m_host->send(hexBytes("BBDDB10000D7")));
    QCOMPARE(m_host->receive(70).left(3).toHex(' '), QByteArray("aa dd b1"));
}

void TestHeadsetSimRtx::finishWithRtxSelectorIsRefused()
{
    bringUp(FlashLoaderRunning);
    // A frame differing from finishFrame in two bytes is refused: no answer, one error, boot mode
    // kept; the real finish then still works.
    QVERIFY(m_host->send(hexBytes("BBDDA402003600F6")));
    QCOMPARE(m_host->receiveFor(150), QByteArray());
    QVERIFY(m_sim->waitForErrors(1, 2000));
    QVERIFY(m_sim->inBootMode());
    QVERIFY(m_host->send(finishFrame));
    QCOMPARE(m_host->receive(7).toHex(' '), finishAnswer.toHex(' '));
    QVERIFY(!m_sim->inBootMode());
}

void TestHeadsetSimRtx::rtxVersionAfterVerifiedRun()
{
    bringUp(FlashLoaderRunning);
    // 18 bytes is a full verify answer: 3 header, 13 body, 2 CRC. One verify, even over
    // never-erased flash at 0, is enough for the configured RTX2.0 to be reported.
    QCOMPARE(request(0x13, le32(0) + le32(16)).size(), 18);
    QVERIFY(m_host->send(finishFrame));
    QCOMPARE(m_host->receive(7).toHex(' '), finishAnswer.toHex(' '));
    QCOMPARE(m_sim->rtxVersion(), QByteArray("RTX2.0"));
}

void TestHeadsetSimRtx::confirmationFaults_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("expected");
    // Expected is all receiveFor collects in 200 ms: Silent sends nothing, Split the normal answer
    // in pieces, Noise four bytes before it, WrongCheck other CRC bytes, OtherCommand a frame with
    // command 0x1E.
    QTest::newRow("silent") << int(FaultKind::Silent) << QByteArray();
    QTest::newRow("wrong CRC") << int(FaultKind::WrongCheck) << hexBytes("46 01 00 0E 31 1E");
    QTest::newRow("other command") << int(FaultKind::OtherCommand) << loaderFrame(0x1E, QByteArray());
    QTest::newRow("split") << int(FaultKind::SplitBytes) << hexBytes("46 01 00 0E CE E1");
    QTest::newRow("noise") << int(FaultKind::Noise) << hexBytes("00 FF 12 55 46 01 00 0E CE E1");
}

void TestHeadsetSimRtx::confirmationFaults()
{
    QFETCH(int, kind);
    QFETCH(QByteArray, expected);
    bringUp(FlashLoaderRunning);
    QVERIFY(m_sim->setFault(SimStep::LoaderCheck1, FaultKind(kind)));
    QVERIFY(m_host->send(loaderFrame(0x0D, QByteArray())));
    QCOMPARE(m_host->receiveFor(200).toHex(' '), expected.toHex(' '));
    // The next check gets the normal answer: the fault changes one answer only.
    QCOMPARE(request(0x0D, QByteArray()).toHex(' '), QByteArray("46 01 00 0e ce e1"));
}

void TestHeadsetSimRtx::bootFaults_data()
{
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("send");
    QTest::addColumn<QByteArray>("expected");
    const int header = int(SimStep::PreloaderHeader);
    QTest::newRow("header silent") << header << int(FaultKind::Silent) << hexBytes("01 2C 01") << QByteArray();
    // OtherCommand at the preloader header answers 15 in place of 06.
    QTest::newRow("header NAK") << header << int(FaultKind::OtherCommand) << hexBytes("01 2C 01") << hexBytes("15");
    QTest::newRow("header noise") << header << int(FaultKind::Noise) << hexBytes("01 2C 01") << hexBytes("00 FF 12 55 06");
    QTest::newRow("header split") << header << int(FaultKind::SplitBytes) << hexBytes("01 2C 01") << hexBytes("06");
}

void TestHeadsetSimRtx::bootFaults()
{
    QFETCH(int, step);
    QFETCH(int, kind);
    QFETCH(QByteArray, send);
    QFETCH(QByteArray, expected);
    // Booted leaves the host at 19200 with the boot ROM waiting for the header.
    bringUp(Booted);
    QVERIFY(m_sim->setFault(SimStep(step), FaultKind(kind)));
    QVERIFY(m_host->send(send));
    QCOMPARE(m_host->receiveFor(200).toHex(' '), expected.toHex(' '));
}

void TestHeadsetSimRtx::statusAndCrcFaults()
{
    SerialHost &host = *m_host;
    // Both faults are set before the boot exchange: the preloader's XOR comes back inverted, and
    // the rate change answers 15 instead of 04.
    QVERIFY(m_sim->setFault(SimStep::PreloaderData, FaultKind::WrongCheck));
    QVERIFY(m_sim->setFault(SimStep::RateDone, FaultKind::OtherCommand));
    QVERIFY(host.send(hexBytes("BBDDA1010036F0")));
    QCOMPARE(host.receive(7).size(), 7);
    QVERIFY(host.setBaudRate(19200));
    QVERIFY(host.send(hexBytes("01 2C 01")));
    QCOMPARE(host.receive(1).toHex(), QByteArray("06"));
    QVERIFY(host.send(m_preloader));
    QCOMPARE(quint8(host.receive(1).at(0)), quint8(~xorOfBytes(m_preloader)));
    QVERIFY(host.send(hexBytes("06 01")));
    QCOMPARE(host.receive(1).toHex(), QByteArray("02"));
    QVERIFY(host.send(hexBytes("09 09 09")));
    QVERIFY(m_sim->waitForEvent(SimStep::RateCodes, 2000));
    QVERIFY(host.setBaudRate(230400));
    QVERIFY(host.send(hexBytes("03")));
    QCOMPARE(host.receive(1).toHex(), QByteArray("15"));
    // The exchange goes on after both faulty answers: the loader still downloads and gets its XOR.
    QVERIFY(host.send(hexBytes("01 2C") + m_loader));
    QCOMPARE(quint8(host.receive(1).at(0)), xorOfBytes(m_loader));

    // With BadStatus the erase answer carries status 00 and the flash stays unerased, reading 00.
    QVERIFY(m_sim->setFault(SimStep::Erase, FaultKind::BadStatus));
    QCOMPARE(request(0x15, hexBytes("00 10 00 00 30 00")).toHex(' '),
             QByteArray("46 06 00 16 00 10 00 00 00 c2 8c"));
    QCOMPARE(m_sim->flashAt(0x1000, 1), hexBytes("00")); // not erased
    // The same erase without the fault succeeds.
    QCOMPARE(quint8(request(0x15, hexBytes("00 10 00 00 30 00")).at(8)), quint8(1));
    QVERIFY(m_sim->setFault(SimStep::Program, FaultKind::BadStatus));
    QCOMPARE(quint8(request(0x11, le32(0x1000) + le16(1) + hexBytes("12 34")).at(10)), quint8(0));
    // The refused program leaves the erased FF FF.
    QCOMPARE(m_sim->flashAt(0x1000, 2), hexBytes("FF FF")); // not written
    QVERIFY(m_sim->setFault(SimStep::Verify, FaultKind::WrongCrc32));
    // 16 erased bytes at 0x1000; WrongCrc32 inverts their CRC once and the repeat gets the true
    // value.
    const quint32 crc = zlibCrc(QByteArray(16, char(0xFF)));
    QCOMPARE(request(0x13, le32(0x1000) + le32(16)).mid(12, 4), le32(~crc));
    QCOMPARE(request(0x13, le32(0x1000) + le32(16)).mid(12, 4), le32(crc));
}

void TestHeadsetSimRtx::unplugInBootMode()
{
    bringUp(FlashLoaderRunning);
    QVERIFY(m_sim->setFault(SimStep::Program, FaultKind::Unplug));
    // The request behind it in the same write never reaches the module.
    QVERIFY(m_host->send(loaderFrame(0x11, le32(0) + le16(1) + hexBytes("00 00")) + loaderFrame(0x0D, QByteArray())));
    QVERIFY(m_sim->waitForUnplug(2000));
    QVERIFY(m_sim->steps().last() == SimStep::Program);
    // replug must succeed before a new host can open the port again.
    QVERIFY(m_sim->replug());
    // Plugged in again, the headset has restarted: out of boot mode, the
    // flash as it was.
    QVERIFY(!m_sim->inBootMode());
    SerialHost again(m_sim->portName());
    QVERIFY(again.isOpen());
    // A framed command at the opening rate gets an answer starting aa dd b1, as outside boot mode.
    QVERIFY(again.send(hexBytes("BBDDB10000D7")));
    QCOMPARE(again.receive(70).left(3).toHex(' '), QByteArray("aa dd b1"));
}

// Paced at the host's rate, the boot exchange goes at the rates the host
// sets in turn, and slices of a long request reach the flash whole.
void TestHeadsetSimRtx::pacingFollowsTheHostRate()
{
    HeadsetConfig config;
    config.bootPauses = false;
    // No rtxVersionAfterUpgrade here; the fixture's host is closed before its simulator is
    // replaced.
    config.restarts = HeadsetRestarts::none();
    config.pacingBaud = HeadsetConfig::PaceAtHostRate;
    m_host.reset();
    m_sim.reset(new HeadsetSim(config));
    QVERIFY(m_sim->start());
    m_host.reset(new SerialHost(m_sim->portName()));
    QVERIFY(m_host->isOpen());
    QElapsedTimer timer;
    timer.start();
    bringUp(FlashLoaderRunning);
    // The preloader's 300 bytes alone take 156 ms at 19200 baud.
    QVERIFY2(timer.elapsed() >= 156, qPrintable(QStringLiteral("%1 ms").arg(timer.elapsed())));
    QCOMPARE(m_sim->receivedPreloader(), m_preloader);
    QCOMPARE(m_sim->receivedFlashLoader(), m_loader);

    // 2060 bytes at 230400 baud: 45 slices.
    QCOMPARE(quint8(request(0x15, le32(0x2000) + hexBytes("30 00")).at(8)), quint8(1));
    const QByteArray page = randomBytes(2048);
    QCOMPARE(quint8(request(0x11, le32(0x2000) + le16(1024) + page).at(10)), quint8(1));
    QCOMPARE(request(0x13, le32(0x2000) + le32(2048)).mid(12, 4), le32(zlibCrc(page)));
    QCOMPARE(m_sim->flashAt(0x2000, 2048), page);
    const QVector<SimEvent> events = m_sim->events();
    // The last event still at 230400 shows the loader stage kept the higher rate.
    QCOMPARE(events.last().baud, 230400);
    QVERIFY2(m_sim->errors().isEmpty(), qPrintable(m_sim->errors().join('\n')));
}

// The test class is declared in this .cpp, so its moc output is included below for Q_OBJECT;
// QTEST_GUILESS_MAIN runs every test function without a GUI application.
QTEST_GUILESS_MAIN(TestHeadsetSimRtx)
#include "tst_headsetsimrtx.moc"
