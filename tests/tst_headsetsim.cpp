// The simulated headset's microcontroller against the protocol bytes: the
// identity query, the MCU and DSP upgrade commands, what it keeps, how it
// refuses broken requests, plug and unplug, pacing.
#include "support/deviceframe.h"
#include "support/headsetsim/headsetsim.h"
#include "support/headsetsim/simchecksums.h"
#include "support/headsetsim/simline.h"
#include "support/headsetsim/simlink.h"
#include "support/pseudoterminal.h"
#include "support/serialhost.h"
#include "support/testbytes.h"
#include "support/testfiles.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QtTest>

#include <sys/ioctl.h>

namespace {

// Drives a simulated headset over a pseudo-terminal the way the upgrade program would: each test
// starts a HeadsetSim, opens a SerialHost on its port name, writes request frames and compares the
// answer bytes, usually as spaced hex so that a failure prints them. Requests begin BB DD and
// answers AA DD, then a command byte, a two-byte little-endian payload length, the payload and a
// check byte that is the XOR of every byte before it. The anonymous-namespace helpers build size
// and packet payloads and read whole frames. sendFile walks a file packet by packet. Faults are
// armed with setFault before the request they target, and the sim's events and errors lists are
// read afterwards. SimLine, SimLink and the fault-text parsers are also tested on their own.
QByteArray sizePayload(quint8 selector, quint32 size)
{
    // Twelve bytes in all: the selector, the seven bytes "pp.bin" with its NUL, then the size.
    // mcuUpgrade's hand-written request carries the same layout, with 70000 as 00 01 11 70.
    QByteArray p;
    p += char(selector);
    // The explicit length of 7 keeps the terminating NUL, which a plain C-string constructor would
    // stop before.
    p += QByteArray("pp.bin\0", 7);
    // The size goes most significant byte first, unlike the little-endian frame length.
    for (int shift = 24; shift >= 0; shift -= 8)
        p += char((size >> shift) & 0xFF);
    return p;
}

QByteArray packetPayload(quint8 selector, int number, const QByteArray &file, int offset)
{
    // 1026 bytes: selector, packet number and a 1024-byte block. Starting from 0xFF leaves a short
    // final block padded with FF, which the "last packet not filled with FF" row relies on.
    QByteArray p(1026, char(0xFF));
    p[0] = char(selector);
    // Only the low byte of the number is sent, so packet 256 goes out as 0 (see
    // packetNumbersWrap).
    p[1] = char(number & 0xFF);
    // mid past the end of the file yields a shorter or empty block, and replace then writes only
    // that many bytes.
    const QByteArray block = file.mid(offset, 1024);
    p.replace(2, block.size(), block);
    return p;
}

// One device frame from the line, read by its length field.
QByteArray receiveFrame(SerialHost &host)
{
    // The five header bytes are AA DD, the command and the payload length. If fewer than five
    // arrive, the partial header is returned as it is, and callers treat an empty result as no
    // answer.
    QByteArray frame = host.receive(5);
    if (frame.size() == 5)
        frame += host.receive(quint8(frame[3]) + 256 * quint8(frame[4]) + 1);
    return frame;
}

// Pause between earlier packets in the pacing test, so that the timed packet arrives on a line
// that has gone idle.
constexpr unsigned long IdleLineMs = 20;
// Far longer than a loaded machine takes between receiving an answer and
// sending the next request, so that a request made at once meets the
// restart.
constexpr int RestartMs = 2000;

HeadsetConfig defaultConfig()
{
    // The test rows compare against these version strings, so changing them means changing the
    // expected bytes in identityAnswer and mcuUpgrade.
    HeadsetConfig c;
    c.deviceType = "q7411-BS";
    c.mcuVersion = "V1.0.0";
    c.hardwareVersion = "HW1.0";
    c.rtxVersion = "RTX1.0";
    // The restarts have tests of their own.
    c.restarts = HeadsetRestarts::none();
    return c;
}

} // namespace

// Each slot builds its own HeadsetSim, so no state carries from one test to the next. Rows in the
// _data slots feed the slot of the same name through QFETCH.
class TestHeadsetSim : public QObject
{
    Q_OBJECT

private slots:
    void crc16XmodemCheckValue();
    void identityAnswer_data();
    void identityAnswer();
    void answersAnyFrameAfterNoise();
    void mcuUpgrade();
    void packetNumbersWrap();
    void dspUpgrade();
    void brokenRequestsAreRefused_data();
    void brokenRequestsAreRefused();
    void framedFaults_data();
    void framedFaults();
    void restartsWhereTheUpgradeExpects_data();
    void restartsWhereTheUpgradeExpects();
    void faultAtKthOccurrence();
    void faultKindsThatMeanNothingAreRefused();
    void portCanBeClosedAndOpenedAgain();
    void unplugFault();
    void unplugAndReplugKeepsLinkName();
    void aLinkToItsNewPortIsTakenOver_data();
    void aLinkToItsNewPortIsTakenOver();
    void framedCommandsOnlyAt115200();
    void pacingHoldsToLineTime_data();
    void pacingHoldsToLineTime();
    void chunkBehindAReadKeepsItsOrigin();
    void lateHeadsetDatesRequestsByTheLine();
    void faultTexts();
    void kindsEachStepTakes_data();
    void kindsEachStepTakes();
    void refusedFaultsSayWhy_data();
    void refusedFaultsSayWhy();

private:
    void expectSilence(SerialHost &host);
    void sendFile(SerialHost &host, quint8 selector, const QByteArray &file);
};

// receiveFor gathers whatever arrives within 150 ms. Comparing its hex against an empty array
// makes any stray answer show up in the failure message.
void TestHeadsetSim::expectSilence(SerialHost &host)
{
    QCOMPARE(host.receiveFor(150).toHex(' '), QByteArray());
}

void TestHeadsetSim::sendFile(SerialHost &host, quint8 selector, const QByteArray &file)
{
    // Packet numbers start at 1, and the answer to each packet must arrive before the next is
    // sent, so the sim never sees two packets queued.
    int number = 1;
    for (int offset = 0; offset < file.size(); offset += 1024, ++number) {
        QVERIFY(host.send(programFrame(0xA3, packetPayload(selector, number, file, offset))));
        // The 8-byte answer echoes the selector and the same low byte of the packet number.
        const QByteArray answer = QByteArray(1, char(selector)) + char(number & 0xFF);
        QCOMPARE(host.receive(8).toHex(' '), deviceFrame(0xA3, answer).toHex(' '));
    }
}

void TestHeadsetSim::crc16XmodemCheckValue()
{
    // 0x31C3 is the published check value of CRC-16/XMODEM over the ASCII digits 1 to 9. An empty
    // input must give back the initial value 0.
    QCOMPARE(crc16Xmodem("123456789"), quint16(0x31C3));
    QCOMPARE(crc16Xmodem(QByteArray()), quint16(0));
}

void TestHeadsetSim::identityAnswer_data()
{
    // typeField is the expected first 16 bytes of the identity payload for the configured type.
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QByteArray>("typeField");
    QTest::newRow("master") << QByteArray("q7411-BS") << hexBytes("71373431312d4253 0000000000000000");
    QTest::newRow("slave") << QByteArray("q7411-PU") << hexBytes("71373431312d5055 0000000000000000");
    QTest::newRow("unset") << QByteArray("q7411-XX") << hexBytes("71373431312d5858 0000000000000000");
    // A type of 17 characters is cut to its first 16 with no terminating NUL, so the field is not
    // guaranteed to be NUL-terminated.
    QTest::newRow("16 bytes, no NUL") << QByteArray("ABCDEFGHIJKLMNOPQ")
                                      << QByteArray("ABCDEFGHIJKLMNOP");
}

void TestHeadsetSim::identityAnswer()
{
    QFETCH(QByteArray, type);
    QFETCH(QByteArray, typeField);
    HeadsetConfig config = defaultConfig();
    config.deviceType = type;
    HeadsetSim sim(config);
    QVERIFY(sim.start());
    SerialHost host(sim.portName());
    QVERIFY(host.isOpen());

    // The identity query has no payload. Its check byte is BB ^ DD ^ B1 = D7.
    QVERIFY(host.send(hexBytes("BBDDB10000D7")));
    const QByteArray answer = host.receive(70);
    // 0x40 in the length field means a 64-byte payload, followed at offset 69 by the check byte.
    QCOMPARE(answer.left(5).toHex(' '), QByteArray("aa dd b1 40 00"));
    const QByteArray payload = answer.mid(5, 64);
    // The payload is four 16-byte fields, NUL-padded: the type, the MCU version, the hardware
    // version and the RTX version.
    QCOMPARE(payload.mid(0, 16), typeField);
    QCOMPARE(payload.mid(16, 16), QByteArray("V1.0.0").leftJustified(16, '\0'));
    QCOMPARE(payload.mid(32, 16), QByteArray("HW1.0").leftJustified(16, '\0'));
    QCOMPARE(payload.mid(48, 16), QByteArray("RTX1.0").leftJustified(16, '\0'));
    QCOMPARE(quint8(answer.at(69)), xorOfBytes(answer.left(69)));
    // steps() lists one Identity entry per answered query, so a second answer or a stray step
    // would fail here.
    QCOMPARE(sim.steps(), QVector<SimStep>{SimStep::Identity});
    QVERIFY(sim.errors().isEmpty());
}

void TestHeadsetSim::answersAnyFrameAfterNoise()
{
    HeadsetSim sim(defaultConfig());
    QVERIFY(sim.start());
    SerialHost host(sim.portName());
    // Noise, a repeated first mark byte, then the query.
    QVERIFY(host.send(hexBytes("00FF12BBBBDDB10000D7")));
    QCOMPARE(host.receive(70).left(3).toHex(' '), QByteArray("aa dd b1"));
    // A query with a wrong check byte is dropped and logged.
    QVERIFY(host.send(hexBytes("BBDDB10000D6")));
    expectSilence(host);
    QVERIFY(sim.waitForErrors(1, 2000));
    QCOMPARE(sim.errors().size(), 1);
}

void TestHeadsetSim::mcuUpgrade()
{
    HeadsetConfig config = defaultConfig();
    // The version that the identity answer reports after a completed MCU finish.
    config.mcuVersionAfterUpgrade = "V2.0.0";
    HeadsetSim sim(config);
    QVERIFY(sim.start());
    SerialHost host(sim.portName());
    const QByteArray file = randomBytes(70000);

    // The start command carries selector 0x34 for the MCU image, and the answer echoes it with its
    // own check byte E3.
    QVERIFY(host.send(hexBytes("BBDDA1010034F2")));
    QCOMPARE(host.receive(7).toHex(' '), QByteArray("aa dd a1 01 00 34 e3"));
    QVERIFY(host.send(hexBytes("BBDDA20C00 34 7070 2E62696E 00 00011170 D7")));
    QCOMPARE(host.receive(7).toHex(' '), QByteArray("aa dd a2 01 00 34 e0"));
    // 70000 bytes make 69 packets: 68 full ones and a last one of 368 bytes padded with FF.
    sendFile(host, 0x34, file);
    // The finish payload is the selector followed by a zero byte.
    QVERIFY(host.send(hexBytes("BBDDA402003400F4")));
    QCOMPARE(host.receive(7).toHex(' '), QByteArray("aa dd a4 01 00 34 e6"));

    QCOMPARE(sim.receivedMcuImage(), file);
    QCOMPARE(sim.mcuVersion(), QByteArray("V2.0.0"));
    // identity() is the 64-byte payload, so offset 16 is the MCU version field, now the upgraded
    // one.
    QCOMPARE(sim.identity().mid(16, 16), QByteArray("V2.0.0").leftJustified(16, '\0'));
    const QVector<SimEvent> events = sim.events();
    // Start, size, 69 packets and finish: one event per answered request.
    QCOMPARE(events.size(), 3 + 69);
    // payloadSize records the request's payload, here 12 for the size frame and 1026 for each
    // packet.
    QCOMPARE(events[1].payloadSize, 12);
    QCOMPARE(events[2].payloadSize, 1026);
    QCOMPARE(events.last().step, SimStep::McuFinish);
    QVERIFY2(sim.errors().isEmpty(), qPrintable(sim.errors().join('\n')));
}

void TestHeadsetSim::packetNumbersWrap()
{
    HeadsetSim sim(defaultConfig());
    QVERIFY(sim.start());
    SerialHost host(sim.portName());
    // 258 full packets plus one byte make 259 packets, enough to carry the number past 255 and
    // back through 0.
    const QByteArray file = randomBytes(258 * 1024 + 1);
    QVERIFY(host.send(programFrame(0xA1, hexBytes("34"))));
    QCOMPARE(host.receive(7).size(), 7);
    QVERIFY(host.send(programFrame(0xA2, sizePayload(0x34, quint32(file.size())))));
    QCOMPARE(host.receive(7).size(), 7);
    sendFile(host, 0x34, file); // numbers 1..255, 0, 1, 2, 3
    QCOMPARE(sim.receivedMcuImage(), file);
    QVERIFY(sim.errors().isEmpty());
}

void TestHeadsetSim::dspUpgrade()
{
    HeadsetSim sim(defaultConfig());
    QVERIFY(sim.start());
    SerialHost host(sim.portName());
    const QByteArray image = randomBytes(3072);
    // Two segments: 1000 bytes at 0x8000, 2000 bytes at 0x10000, which take
    // 1024 and 2048 bytes of the image.
    QByteArray table = hexBytes("02000000" "E8030000" "00800000" "D0070000" "00000100");
    // The DSP table is always 124 bytes, zero-filled after the last segment.
    table.append(QByteArray(124 - table.size(), '\0'));

    QVERIFY(host.send(programFrame(0xA1, hexBytes("37"))));
    QCOMPARE(host.receive(7).toHex(' '), QByteArray("aa dd a1 01 00 37 e0"));
    // For selector 0x37 the size frame carries the 12-byte size payload followed by the table: 12
    // + 124 = 136.
    const QByteArray payload = sizePayload(0x37, 3072) + table;
    QCOMPARE(payload.size(), 136);
    QVERIFY(host.send(programFrame(0xA2, payload)));
    QCOMPARE(host.receive(7).toHex(' '), deviceFrame(0xA2, hexBytes("37")).toHex(' '));
    sendFile(host, 0x37, image);
    QVERIFY(host.send(hexBytes("BBDDA402003700F7")));
    QCOMPARE(host.receive(7).toHex(' '), deviceFrame(0xA4, hexBytes("37")).toHex(' '));

    QCOMPARE(sim.receivedDspImage(), image);
    QCOMPARE(sim.receivedDspTable(), table);
    // A DSP upgrade leaves the MCU version untouched.
    QCOMPARE(sim.mcuVersion(), QByteArray("V1.0.0"));
    QVERIFY(sim.errors().isEmpty());
}

// Each broken request goes unanswered and leaves an error; the requests
// before it set the scene.
void TestHeadsetSim::brokenRequestsAreRefused_data()
{
    QTest::addColumn<QVector<QByteArray>>("scene");
    QTest::addColumn<QByteArray>("broken");
    // Every scene request must be answered, so each row also proves that the refusal comes from
    // its last frame alone.
    const QByteArray start = programFrame(0xA1, hexBytes("34"));
    const QByteArray size = programFrame(0xA2, sizePayload(0x34, 2000));
    const QByteArray file(2000, 'x');
    QByteArray badName = sizePayload(0x34, 2000);
    // Index 6 is the last letter of "pp.bin", so the name no longer matches.
    badName[6] = 'x';
    QByteArray badFill = packetPayload(0x34, 2, file, 1024);
    // With 2000 bytes, packet 2 carries 976 file bytes, and its payload's last byte must still be
    // FF padding.
    badFill[1025] = 0;
    QByteArray dspTable = sizePayload(0x37, 1024) + hexBytes("01000000") + QByteArray(120, '\0');
    // Offset 135 is the last byte of the 136-byte payload, lying past the single segment's fields.
    dspTable[135] = 1;
    // One segment of 1024 bytes occupies 2048.
    const QByteArray dspShort = sizePayload(0x37, 1024) + hexBytes("01000000 00040000") + QByteArray(116, '\0');

    QTest::newRow("size without start") << QVector<QByteArray>{} << size;
    QTest::newRow("size of 11 bytes") << QVector<QByteArray>{start}
                                      << programFrame(0xA2, sizePayload(0x34, 2000).left(11));
    QTest::newRow("size without pp.bin") << QVector<QByteArray>{start} << programFrame(0xA2, badName);
    QTest::newRow("size 0") << QVector<QByteArray>{start} << programFrame(0xA2, sizePayload(0x34, 0));
    QTest::newRow("dsp table with junk") << QVector<QByteArray>{programFrame(0xA1, hexBytes("37"))}
                                         << programFrame(0xA2, dspTable);
    QTest::newRow("dsp image shorter than its segments") << QVector<QByteArray>{programFrame(0xA1, hexBytes("37"))}
                                                         << programFrame(0xA2, dspShort);
    QTest::newRow("packet without size") << QVector<QByteArray>{start}
                                         << programFrame(0xA3, packetPayload(0x34, 1, file, 0));
    QTest::newRow("packet number 2 first") << QVector<QByteArray>{start, size}
                                           << programFrame(0xA3, packetPayload(0x34, 2, file, 0));
    QTest::newRow("packet of another selector") << QVector<QByteArray>{start, size}
                                                << programFrame(0xA3, packetPayload(0x37, 1, file, 0));
    QTest::newRow("packet of 1025 bytes")
            << QVector<QByteArray>{start, size} << programFrame(0xA3, packetPayload(0x34, 1, file, 0).left(1025));
    QTest::newRow("last packet not filled with FF")
            << QVector<QByteArray>{start, size, programFrame(0xA3, packetPayload(0x34, 1, file, 0))}
            << programFrame(0xA3, badFill);
    QTest::newRow("finish before the whole file") << QVector<QByteArray>{start, size}
                                                  << programFrame(0xA4, hexBytes("3400"));
    QTest::newRow("unknown command") << QVector<QByteArray>{} << programFrame(0xC5, QByteArray());
    QTest::newRow("start with unknown selector") << QVector<QByteArray>{} << programFrame(0xA1, hexBytes("35"));
}

void TestHeadsetSim::brokenRequestsAreRefused()
{
    QFETCH(QVector<QByteArray>, scene);
    QFETCH(QByteArray, broken);
    HeadsetSim sim(defaultConfig());
    QVERIFY(sim.start());
    SerialHost host(sim.portName());
    for (const QByteArray &request : scene) {
        QVERIFY(host.send(request));
        // receiveFrame returns nothing when no header arrives in time, so this checks that each
        // scene request was answered.
        QVERIFY(!receiveFrame(host).isEmpty());
    }
    // No error before the broken request, so the one waited for below is the broken request's own.
    QVERIFY(sim.errors().isEmpty());
    QVERIFY(host.send(broken));
    expectSilence(host);
    QVERIFY(sim.waitForErrors(1, 2000));
    QCOMPARE(sim.errors().size(), 1);
}

void TestHeadsetSim::restartsWhereTheUpgradeExpects_data()
{
    // Each restart time is in ms, 0 meaning the headset does not restart there. The three go into
    // HeadsetRestarts in this order.
    QTest::addColumn<int>("loaderMs");      // restart times
    QTest::addColumn<int>("applicationMs");
    QTest::addColumn<int>("bootMs");
    QTest::addColumn<int>("fault");         // at the first MCU start command
    QTest::addColumn<QVector<QByteArray>>("scene"); // answered requests before
    QTest::addColumn<QByteArray>("trigger");        // answered
    QTest::addColumn<int>("baud");          // the host's rate after it, 0: as it is
    QTest::addColumn<QByteArray>("probe");  // sent at once
    QTest::addColumn<QByteArray>("answer"); // to the probe, its first bytes
    QTest::addColumn<bool>("restarts");

    // These frames are shared by several rows. A one-packet MCU file of 1024 bytes makes mcuFinish
    // the end of a whole transfer.
    const QByteArray mcuStart = programFrame(0xA1, hexBytes("34"));
    const QByteArray mcuSize = programFrame(0xA2, sizePayload(0x34, 1024));
    const QByteArray packet = programFrame(0xA3, packetPayload(0x34, 1, QByteArray(1024, 'm'), 0));
    const QByteArray mcuFinish = programFrame(0xA4, hexBytes("34 00"));
    // FaultKind::None as an int marks rows that arm no fault.
    const int none = int(FaultKind::None);
    QTest::newRow("first MCU start command")
        << RestartMs << 0 << 0 << none << QVector<QByteArray>() << mcuStart << 0 << mcuStart
        << deviceFrame(0xA1, hexBytes("34")) << true;
    QTest::newRow("MCU start command in the loader")
        << RestartMs << 0 << 0 << none << QVector<QByteArray>{mcuStart} << mcuStart << 0 << mcuSize
        << deviceFrame(0xA2, hexBytes("34")) << false;
    QTest::newRow("finish of a whole MCU file")
        << 0 << RestartMs << 0 << none << QVector<QByteArray>{mcuStart, mcuSize, packet} << mcuFinish << 0
        << programFrame(0xA1, hexBytes("37")) << deviceFrame(0xA1, hexBytes("37")) << true;
    QTest::newRow("finish without a transfer")
        << RestartMs << RestartMs << RestartMs << none << QVector<QByteArray>() << mcuFinish << 0
        << hexBytes("BBDDB10000D7") << hexBytes("AA DD B1 40 00") << false;
    QTest::newRow("RTX module entering boot mode")
        << 0 << 0 << RestartMs << none << QVector<QByteArray>() << programFrame(0xA1, hexBytes("36")) << 19200
        << hexBytes("01 2C 01") << hexBytes("06") << true;
    QTest::newRow("first MCU start answered with a wrong check byte")
        << RestartMs << RestartMs << RestartMs << int(FaultKind::WrongCheck) << QVector<QByteArray>() << mcuStart
        << 0 << mcuStart << deviceFrame(0xA1, hexBytes("34")) << false;
}

// Where a real headset restarts, a request sent at once is dropped and
// unanswered; once the restart time has passed the same request is
// answered. Elsewhere the headset answers at once.
void TestHeadsetSim::restartsWhereTheUpgradeExpects()
{
    QFETCH(int, loaderMs);
    QFETCH(int, applicationMs);
    QFETCH(int, bootMs);
    QFETCH(int, fault);
    QFETCH(QVector<QByteArray>, scene);
    QFETCH(QByteArray, trigger);
    QFETCH(int, baud);
    QFETCH(QByteArray, probe);
    QFETCH(QByteArray, answer);
    QFETCH(bool, restarts);

    HeadsetConfig config = defaultConfig();
    config.restarts = HeadsetRestarts{loaderMs, applicationMs, bootMs};
    HeadsetSim sim(config);
    QVERIFY(sim.start());
    // Arming happens before the host opens the port, so the fault is already in place for the
    // first start command.
    if (FaultKind(fault) != FaultKind::None)
        QVERIFY(sim.setFault(SimStep::McuStart, FaultKind(fault)));
    SerialHost host(sim.portName());
    for (const QByteArray &request : scene) {
        QVERIFY(host.send(request));
        // Only AA DD and the command byte are compared, since answer payloads differ between rows.
        QCOMPARE(receiveFrame(host).left(3), deviceFrame(quint8(request[2]), QByteArray()).left(3));
    }
    if (!scene.isEmpty() && loaderMs > 0)
        QThread::msleep(ulong(loaderMs)); // the scene's first start command restarted it
    // Clears the events and errors kept so far, so the checks below count only what follows the
    // trigger.
    sim.clearRecord();
    QVERIFY(host.send(trigger));
    QCOMPARE(receiveFrame(host).left(3), deviceFrame(quint8(trigger[2]), QByteArray()).left(3));
    // The boot-mode row switches the host to 19200 baud after the trigger's answer, because the
    // probe after that goes out at the new rate.
    if (baud != 0)
        QVERIFY(host.setBaudRate(baud));

    QVERIFY(host.send(probe));
    if (restarts) {
        expectSilence(host);
        // The dropped probe leaves exactly one error, which is why the final check expects errors
        // exactly when a restart happened.
        QVERIFY(sim.waitForErrors(1, 2000));
        // It began before the trigger's answer was sent.
        QThread::msleep(ulong(RestartMs));
        QVERIFY(host.send(probe));
    }
    QCOMPARE(host.receive(answer.size()).toHex(' '), answer.toHex(' '));
    QCOMPARE(sim.errors().isEmpty(), !restarts);
}

void TestHeadsetSim::framedFaults_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("silent") << int(FaultKind::Silent) << QByteArray();
    // The frame is the correct start answer with its check byte changed from E3.
    QTest::newRow("wrong check") << int(FaultKind::WrongCheck) << hexBytes("AADDA1010034 1C");
    QTest::newRow("other command") << int(FaultKind::OtherCommand) << deviceFrame(0xB1, hexBytes("34"));
    // Split bytes are the correct answer, only delivered in pieces, and receiveFor collects all
    // the pieces within its window.
    QTest::newRow("split") << int(FaultKind::SplitBytes) << hexBytes("AADDA1010034 E3");
    // The correct answer, preceded by junk bytes.
    QTest::newRow("noise") << int(FaultKind::Noise) << hexBytes("00FF1255AADDA1010034E3");
}

void TestHeadsetSim::framedFaults()
{
    QFETCH(int, kind);
    QFETCH(QByteArray, expected);
    HeadsetSim sim(defaultConfig());
    QVERIFY(sim.start());
    SerialHost host(sim.portName());
    QVERIFY(sim.setFault(SimStep::McuStart, FaultKind(kind)));

    QVERIFY(host.send(hexBytes("BBDDA1010034F2")));
    QCOMPARE(host.receiveFor(300).toHex(' '), expected.toHex(' '));
    // A misbehaving answer still counts as one event, and that event records which fault it
    // carried.
    QCOMPARE(sim.events().size(), 1);
    QCOMPARE(int(sim.events().first().fault), kind);
    // Only the first occurrence misbehaves.
    QVERIFY(host.send(hexBytes("BBDDA1010034F2")));
    QCOMPARE(host.receive(7).toHex(' '), QByteArray("aa dd a1 01 00 34 e3"));
}

void TestHeadsetSim::faultAtKthOccurrence()
{
    HeadsetSim sim(defaultConfig());
    QVERIFY(sim.start());
    SerialHost host(sim.portName());
    // The third argument is the occurrence to hit, counted from 1: the third query goes unanswered
    // while the first, second and fourth are answered.
    QVERIFY(sim.setFault(SimStep::Identity, FaultKind::Silent, 3));
    for (int i = 1; i <= 4; ++i) {
        QVERIFY(host.send(hexBytes("BBDDB10000D7")));
        if (i == 3)
            expectSilence(host);
        else
            QCOMPARE(host.receive(70).size(), 70);
    }
    // Occurrence 0 makes every later query silent until clearFaults.
    QVERIFY(sim.setFault(SimStep::Identity, FaultKind::Silent, 0)); // every one
    QVERIFY(host.send(hexBytes("BBDDB10000D7")));
    expectSilence(host);
    sim.clearFaults();
    QVERIFY(host.send(hexBytes("BBDDB10000D7")));
    QCOMPARE(host.receive(70).size(), 70);
}

void TestHeadsetSim::faultKindsThatMeanNothingAreRefused()
{
    HeadsetSim sim(defaultConfig());
    // Each refused pair is a kind that its step does not list in kindsEachStepTakes, and setFault
    // refuses without needing the sim to be started.
    QVERIFY(!sim.setFault(SimStep::Identity, FaultKind::BadStatus));
    QVERIFY(!sim.setFault(SimStep::Erase, FaultKind::WrongCrc32));
    QVERIFY(!sim.setFault(SimStep::RateCodes, FaultKind::Noise));
    QVERIFY(!sim.setFault(SimStep::PreloaderHeader, FaultKind::WrongCheck));
    QVERIFY(sim.setFault(SimStep::Verify, FaultKind::WrongCrc32));
    // Program accepts BadStatus even though the Program step has no row in kindsEachStepTakes.
    QVERIFY(sim.setFault(SimStep::Program, FaultKind::BadStatus));
}

// The MCU step closes the port after its first start command and opens it
// again: the headset stays, the transfer goes on over the new opening.
void TestHeadsetSim::portCanBeClosedAndOpenedAgain()
{
    HeadsetSim sim(defaultConfig());
    QVERIFY(sim.start());
    {
        // The inner scope destroys the first SerialHost, closing the port before the second one
        // opens the same name.
        SerialHost host(sim.portName());
        QVERIFY(host.send(hexBytes("BBDDA1010034F2")));
        QCOMPARE(host.receive(7).toHex(' '), QByteArray("aa dd a1 01 00 34 e3"));
    }
    SerialHost host(sim.portName());
    QVERIFY(host.isOpen());
    QVERIFY(host.send(hexBytes("BBDDA1010034F2")));
    QCOMPARE(host.receive(7).toHex(' '), QByteArray("aa dd a1 01 00 34 e3"));
    // A size of 1 is answered after the start that came in through the second opening, so the
    // transfer state outlived the closed first opening.
    QVERIFY(host.send(programFrame(0xA2, sizePayload(0x34, 1))));
    QCOMPARE(host.receive(7).toHex(' '), QByteArray("aa dd a2 01 00 34 e0"));
}

void TestHeadsetSim::unplugFault()
{
    HeadsetSim sim(defaultConfig());
    QVERIFY(sim.start());
    SerialHost host(sim.portName());
    qRegisterMetaType<QSerialPort::SerialPortError>();
    QVERIFY(sim.setFault(SimStep::Identity, FaultKind::Unplug));
    // Two queries in one write: the second never reaches a headset that is
    // gone.
    QVERIFY(host.send(hexBytes("BBDDB10000D7 BBDDB10000D7")));
    QVERIFY(sim.waitForUnplug(2000));
    QVERIFY(!sim.isPlugged());
    // While unplugged the sim reports no port name.
    QVERIFY(sim.portName().isEmpty());
    QCOMPARE(sim.events().size(), 1);
    // The program's port fails: its reads end with an error.
    QTRY_VERIFY_WITH_TIMEOUT((host.port().waitForReadyRead(50), host.port().error() != QSerialPort::NoError),
                             3000);
}

void TestHeadsetSim::unplugAndReplugKeepsLinkName()
{
    QTemporaryDir dir;
    HeadsetConfig config = defaultConfig();
    // With linkPath set, the sim exposes its port through a symbolic link of that name, and
    // portName() returns the link, not the terminal.
    config.linkPath = dir.filePath("ttyHeadset0");
    HeadsetSim sim(config);
    QVERIFY(sim.start());
    QCOMPARE(sim.portName(), config.linkPath);
    QVERIFY(QFileInfo(config.linkPath).isSymLink());
    {
        SerialHost host(sim.portName());
        QVERIFY(host.send(hexBytes("BBDDB10000D7")));
        QCOMPARE(host.receive(70).size(), 70);
    }
    sim.unplug();
    // Unplugging removes the link itself, so nothing stays at that path while the headset is gone.
    QVERIFY(!QFileInfo::exists(config.linkPath));
    // replug recreates the link under the same name, so a host holding only the path can reopen
    // it.
    QVERIFY(sim.replug());
    QCOMPARE(sim.portName(), config.linkPath);
    SerialHost host(sim.portName());
    QVERIFY(host.isOpen());
    QVERIFY(host.send(hexBytes("BBDDB10000D7")));
    QCOMPARE(host.receive(70).size(), 70);
    QCOMPARE(sim.events().size(), 2); // the record survives the unplug
}

// A link that a killed simulator left leads to its terminal's number,
// which the system may hand to the port opened next for the same link: the
// link then leads to that new port, and is taken over as one that leads
// nowhere. A link to a port that is not the new one stays.
void TestHeadsetSim::aLinkToItsNewPortIsTakenOver_data()
{
    QTest::addColumn<QString>("leadsTo"); // the new port, spelt otherwise, another port
    QTest::addColumn<bool>("taken");
    QTest::newRow("the new port") << "new" << true;
    QTest::newRow("the new port, spelt otherwise") << "new spelt otherwise" << true;
    QTest::newRow("another port") << "another" << false;
}

void TestHeadsetSim::aLinkToItsNewPortIsTakenOver()
{
    QFETCH(QString, leadsTo);
    QFETCH(bool, taken);
    QTemporaryDir dir;
    PseudoTerminal port;
    PseudoTerminal another;
    QVERIFY(port.isOpen() && another.isOpen());
    // The link is made before SimLink sees it, standing for one left behind by an earlier run.
    QString target = leadsTo == QLatin1String("another") ? another.slaveName() : port.slaveName();
    if (leadsTo == QLatin1String("new spelt otherwise"))
        target.replace(QStringLiteral("/pts/"), QStringLiteral("/pts/../pts/"));
    const QString path = dir.filePath(QStringLiteral("headset0"));
    QVERIFY(QFile::link(target, path));

    SimLink link(path);
    QString why;
    // point returns whether it took over the path. When it declines, the existing link's target is
    // left as it was.
    QCOMPARE(link.point(port.slaveName(), &why), taken);
    QCOMPARE(linkTarget(path), QFile::encodeName(taken ? port.slaveName() : target));
    // remove deletes the link only if this SimLink placed it. A link it declined stays behind.
    link.remove();
    QCOMPARE(QFileInfo(path).isSymLink(), !taken);
    // Hidden and System widen the listing so that nothing left in the directory goes uncounted.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
             taken ? QStringList() : QStringList{QStringLiteral("headset0")});
}

void TestHeadsetSim::framedCommandsOnlyAt115200()
{
    HeadsetSim sim(defaultConfig());
    QVERIFY(sim.start());
    SerialHost host(sim.portName());
    QVERIFY(host.send(hexBytes("BBDDB10000D7")));
    QCOMPARE(host.receive(70).size(), 70);
    // Outside boot mode the microcontroller hears nothing at another rate.
    QVERIFY(host.setBaudRate(19200));
    // The sim sees the host's rate change on the terminal.
    QCOMPARE(sim.hostBaud(), 19200);
    // Waits until the sim is idle at the new rate, so the query below is certain to be read at
    // 19200.
    QVERIFY(sim.waitForIdleAt(19200, 5000));
    QVERIFY(host.send(hexBytes("BBDDB10000D7")));
    expectSilence(host);
    QVERIFY(sim.waitForErrors(1, 2000));
    QVERIFY(host.setBaudRate(115200));
    QVERIFY(host.send(hexBytes("BBDDB10000D7")));
    QCOMPARE(host.receive(70).size(), 70);
    const QVector<SimEvent> events = sim.events();
    // The query read at 19200 is only an error, not an event, so two events remain, both at
    // 115200.
    QCOMPARE(events.size(), 2);
    QCOMPARE(events[0].baud, 115200);
    QCOMPARE(events[1].baud, 115200);
    QCOMPARE(events[0].command, quint8(0xB1));
    QCOMPARE(events[0].payloadSize, 0);
    // One error is expected, from the query sent at 19200.
    QCOMPARE(sim.errors().size(), 1);
}

// The one timing check here is a lower bound that pacing guarantees: the
// request and its answer cannot pass faster than their line time (10 bits a
// byte at the pacing rate).
void TestHeadsetSim::pacingHoldsToLineTime_data()
{
    QTest::addColumn<int>("pacing");
    QTest::addColumn<int>("hostBaud");
    QTest::addColumn<int>("packet"); // the packet timed, 0 for the identity query
    // 6 + 70 bytes at 9600 baud: 79 ms.
    QTest::newRow("identity at 9600") << 9600 << 115200 << 0;
    // 1032 + 8 bytes at the host's 115200 baud: 90 ms.
    QTest::newRow("packet at the host's rate") << int(HeadsetConfig::PaceAtHostRate) << 115200 << 1;
    // 1032 + 8 bytes at 115200 baud: 90 ms.
    QTest::newRow("packet at 115200") << 115200 << 115200 << 1;
    // The same after a packet and an idle line: the line's clock starts
    // again when the second one arrives, whatever the first left behind.
    QTest::newRow("packet after a pause") << int(HeadsetConfig::PaceAtHostRate) << 115200 << 2;
}

void TestHeadsetSim::pacingHoldsToLineTime()
{
    QFETCH(int, pacing);
    QFETCH(int, hostBaud);
    QFETCH(int, packet);
    HeadsetConfig config = defaultConfig();
    // A pacing of zero or less falls back to the host's rate when the line time is computed below.
    config.pacingBaud = pacing;
    HeadsetSim sim(config);
    QVERIFY(sim.start());
    SerialHost host(sim.portName());
    QVERIFY(host.setBaudRate(hostBaud));
    QByteArray request = hexBytes("BBDDB10000D7");
    int answerSize = 70;
    if (packet > 0) {
        const QByteArray file(1024 * packet, 'p');
        QVERIFY(host.send(programFrame(0xA1, hexBytes("34"))));
        // The longer five-second timeouts allow for answers slowed by the pacing.
        QCOMPARE(host.receive(7, 5000).size(), 7);
        QVERIFY(host.send(programFrame(0xA2, sizePayload(0x34, quint32(file.size())))));
        QCOMPARE(host.receive(7, 5000).size(), 7);
        for (int number = 1; number < packet; ++number) {
            // Earlier packets fill the scene; the last one is kept back as the timed request.
            QVERIFY(host.send(programFrame(0xA3, packetPayload(0x34, number, file, 1024 * (number - 1)))));
            QCOMPARE(host.receive(8, 5000).size(), 8);
            QThread::msleep(IdleLineMs);
        }
        // The timed packet frame is 5 header bytes, the 1026-byte payload and the check byte: 1032
        // bytes, with an 8-byte answer.
        request = programFrame(0xA3, packetPayload(0x34, packet, file, 1024 * (packet - 1)));
        answerSize = 8;
    }
    const int baud = pacing > 0 ? pacing : hostBaud;
    // Ten bits a byte. The identity row gives 76 * 10 * 1000 / 9600 = 79 ms after integer
    // division, the packet rows 1040 * 10 * 1000 / 115200 = 90 ms.
    const qint64 lineMs = qint64(request.size() + answerSize) * 10 * 1000 / baud;
    // Counters are read before sending and compared as differences, since the earlier scene
    // requests were carried too.
    const qint64 bytesBefore = sim.carriedBytes();
    const auto lineBefore = sim.carriedLineTime();
    QElapsedTimer timer;
    timer.start();
    QVERIFY(host.send(request));
    QCOMPARE(host.receive(answerSize, 5000).size(), answerSize);
    QVERIFY2(timer.elapsed() >= lineMs, qPrintable(QStringLiteral("%1 ms < %2 ms").arg(timer.elapsed()).arg(lineMs)));
    // What the line carried, both ways, and its line time (to the
    // nanosecond, less what each piece's rounding down loses).
    const qint64 bytes = request.size() + answerSize;
    QCOMPARE(sim.carriedBytes() - bytesBefore, bytes);
    const qint64 lineNs = (sim.carriedLineTime() - lineBefore).count();
    // The packet rows give 1040 * 10 * 10^9 / 115200 = 90277777 ns. The sim's sum may fall short
    // of this by under a microsecond, lost to rounding each piece down.
    const qint64 exactNs = bytes * 10 * 1000000000LL / baud;
    QVERIFY2(lineNs <= exactNs && lineNs > exactNs - 1000, qPrintable(QString::number(lineNs - exactNs)));
}

// Bytes that a read left on the line may have arrived before that read:
// the line dates them from its last drain, at the rate of then, not from
// the read that found them waiting. Paced at 9600 baud, a read takes a
// slice of two bytes.
void TestHeadsetSim::chunkBehindAReadKeepsItsOrigin()
{
    constexpr int kBytes = 100;
    PseudoTerminal pty;
    SerialHost host(pty.slaveName());
    QVERIFY(host.isOpen());
    // A bare line paced at 9600, reading the pseudo-terminal master directly, with no headset
    // behind it.
    SimLine line(9600);
    line.setFd(pty.masterFd());
    QVERIFY(host.send(QByteArray(kBytes, 'x')));
    // The kernel hands written bytes to the master a moment later.
    int waiting = 0;
    // FIONREAD reports the bytes waiting on the master. All 100 must be there before the rate
    // changes, so that they went at 115200.
    QTRY_VERIFY_WITH_TIMEOUT(ioctl(pty.masterFd(), FIONREAD, &waiting) == 0 && waiting == kBytes, 10000);
    QVERIFY(host.setBaudRate(19200)); // after the bytes went
    const auto beforeTheReads = std::chrono::steady_clock::now();
    // read takes the rate the host uses at that moment. The first read is at the old rate and must
    // leave bytes behind for the loop.
    int taken = line.read(115200).size();
    QVERIFY(taken > 0 && taken < kBytes);
    while (taken < kBytes) {
        taken += line.read(19200).size();
        // Each later read happens at 19200, yet the chunk it returns is still dated before the
        // reads began and at 115200, the rate in force when it was sent.
        QVERIFY(line.lastChunkOrigin().after < beforeTheReads);
        QCOMPARE(line.lastChunkOrigin().baudThen, 115200);
    }
}

// A request that waits on the line while the headset's thread is kept off
// it, as on a loaded machine, keeps the earliest time it can have reached
// the line, and is dated taken when the thread gets round to it: a gap
// measured from the one to the other only grows with the thread's delay.
void TestHeadsetSim::lateHeadsetDatesRequestsByTheLine()
{
    using Clock = std::chrono::steady_clock;
    constexpr unsigned long LateMs = 100;
    HeadsetSim sim(defaultConfig());
    QVERIFY(sim.start());
    SerialHost host(sim.portName());
    // Keeps the sim's thread from reading the line, standing in for a thread delayed on a loaded
    // machine.
    sim.holdInput(true);
    QVERIFY(host.send(hexBytes("BBDDB10000D7")));
    // Returns once the request sits waiting unread, so onTheLine is taken after it reached the
    // line.
    QVERIFY(sim.waitForHeldInput(5000));
    const Clock::time_point onTheLine = Clock::now();
    QThread::msleep(LateMs);
    const Clock::time_point released = Clock::now();
    sim.holdInput(false);
    QCOMPARE(host.receive(70).size(), 70);

    const QVector<SimEvent> events = sim.events();
    QCOMPARE(events.size(), 1);
    // arrivedAfter is a lower bound taken from the line, no later than when the test saw the bytes
    // waiting, while takenAt comes after the hold was lifted.
    QVERIFY(events[0].arrivedAfter <= onTheLine);
    QVERIFY(events[0].takenAt >= released);
}

void TestHeadsetSim::faultTexts()
{
    SimFault fault;
    // The text is step, kind and an optional occurrence, separated by colons.
    QVERIFY(parseSimFault("mcu-packet:silent:3", &fault));
    QCOMPARE(fault.step, SimStep::McuPacket);
    QCOMPARE(fault.kind, FaultKind::Silent);
    QCOMPARE(fault.occurrence, 3);
    QVERIFY(parseSimFault("verify:wrong-crc32", &fault));
    // Without a third part the occurrence defaults to 1, the first time.
    QCOMPARE(fault.occurrence, 1);
    // Refused because the verify step does not take bad-status, even though both names exist.
    QVERIFY(!parseSimFault("verify:bad-status", &fault));
    QVERIFY(!parseSimFault("nothing:silent", &fault));
    // Occurrences must be 0 or more, so -1 is refused.
    QVERIFY(!parseSimFault("erase:silent:-1", &fault));
    // Round trip: every listed name parses to a step whose name is that same text.
    for (const QString &name : simStepNames()) {
        SimStep step;
        QVERIFY(parseSimStep(name, &step));
        QCOMPARE(simStepName(step), name);
    }
}

void TestHeadsetSim::kindsEachStepTakes_data()
{
    QTest::addColumn<QString>("step");
    QTest::addColumn<QStringList>("kinds");

    // The six kinds open to a step whose request and answer are both framed.
    const QStringList framed{"silent", "wrong-check", "other-command", "split", "noise", "unplug"};
    QTest::newRow("identity") << "identity" << framed;
    QTest::newRow("dsp-finish") << "dsp-finish" << framed;
    QTest::newRow("preloader-header")
        << "preloader-header" << QStringList{"silent", "other-command", "split", "noise", "unplug"};
    QTest::newRow("preloader-data") << "preloader-data" << QStringList{"silent", "wrong-check", "split", "noise", "unplug"};
    // Steps that send no framed answer take only silent and unplug.
    QTest::newRow("preloader-confirm") << "preloader-confirm" << QStringList{"silent", "unplug"};
    QTest::newRow("rate-codes") << "rate-codes" << QStringList{"silent", "unplug"};
    QTest::newRow("erase") << "erase"
                           << QStringList{"silent", "wrong-check", "other-command", "bad-status", "split", "noise",
                                          "unplug"};
    QTest::newRow("verify") << "verify"
                            << QStringList{"silent", "wrong-check", "other-command", "wrong-crc32", "split",
                                           "noise", "unplug"};
}

void TestHeadsetSim::kindsEachStepTakes()
{
    QFETCH(QString, step);
    QFETCH(QStringList, kinds);
    SimStep parsed;
    QVERIFY(parseSimStep(step, &parsed));
    // faultKindNamesAt lists the kinds in a fixed order, which the compared list must match
    // exactly.
    QCOMPARE(faultKindNamesAt(parsed), kinds);
    // Each named kind is taken at the step, and no other.
    for (const QString &kind : faultKindNames()) {
        SimFault fault;
        // parseSimFault must accept a step:kind text exactly when the kind is in the step's list,
        // across every known kind.
        QCOMPARE(parseSimFault(step + QLatin1Char(':') + kind, &fault), kinds.contains(kind));
    }
}

void TestHeadsetSim::refusedFaultsSayWhy_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("why");

    QTest::newRow("kind the step does not take")
        << "dsp-finish:bad-status" << "the step dsp-finish takes silent, wrong-check, other-command, split, noise, unplug";
    QTest::newRow("answer where none is given") << "preloader-confirm:noise" << "the step preloader-confirm takes silent, unplug";
    QTest::newRow("check where none is sent") << "rate-codes:wrong-check" << "the step rate-codes takes silent, unplug";
    QTest::newRow("no such step") << "nothing:silent" << "there is no step \"nothing\" (see --list-faults)";
    QTest::newRow("no such kind") << "erase:loud" << "there is no fault kind \"loud\" (see --list-faults)";
    // The count must be digits alone, so a sign or surrounding spaces are refused as well, and the
    // message quotes the text as given.
    QTest::newRow("negative count") << "erase:silent:-1" << "K is a count, 1 or more, or 0 for every time, not \"-1\"";
    // Numbers are read by the scripts' rule: digits alone.
    QTest::newRow("signed count") << "erase:silent:+2" << "K is a count, 1 or more, or 0 for every time, not \"+2\"";
    QTest::newRow("count in spaces") << "erase:silent: 2 " << "K is a count, 1 or more, or 0 for every time, not \" 2 \"";
    // Fewer than two parts or more than three both get the same shape message.
    QTest::newRow("no kind") << "erase" << "it is not STEP:KIND or STEP:KIND:K";
    QTest::newRow("too many parts") << "erase:silent:1:2" << "it is not STEP:KIND or STEP:KIND:K";
}

void TestHeadsetSim::refusedFaultsSayWhy()
{
    QFETCH(QString, text);
    QFETCH(QString, why);
    SimFault fault;
    // Preset to 7 so the final check shows that a refused text leaves the output untouched.
    fault.occurrence = 7;
    QString said;
    // The third argument receives the reason for the refusal.
    QVERIFY(!parseSimFault(text, &fault, &said));
    QCOMPARE(said, why);
    QCOMPARE(fault.occurrence, 7);
}

QTEST_GUILESS_MAIN(TestHeadsetSim)
#include "tst_headsetsim.moc"
