// The flash loader's frame without a port: CRC-16 and XOR check values,
// the request bytes, reassembly of confirmations from raw chunks, and the
// guarded reading of the bytes a step checks.
#include "support/headsetsim/simchecksums.h"
#include "support/testbytes.h"

#include "User/App/upgradedev/flashloaderframe.h"
#include "User/App/upgradedev/rtxchecksums.h"

#include <QtTest>

#include <cstring>
#include <memory>

namespace {

// Only borrows the array's storage, so the QByteArray must outlive every use of the pointer.
const uchar *bytesOf(const QByteArray &b)
{
    return reinterpret_cast<const uchar *>(b.constData());
}

// Copies just the first frameBytes(p) bytes of the packet, which requestLengthLimits shows to be L
// + 5: start mark, two length bytes, L body bytes and two CRC bytes. Whatever lies behind that in
// the struct is left out.
QByteArray wire(const st_rtx_send_packet &p)
{
    return QByteArray(reinterpret_cast<const char *>(&p), FlashLoaderFrame::frameBytes(p));
}

// The slot of the same name hides this helper inside the class, which is why the slots call it as
// ::unpack.
bool unpack(const QByteArray &input, st_rtx_recv_packet *out)
{
    return FlashLoaderFrame::flash_loader_msg_unpack(bytesOf(input), uint(input.size()), out);
}

// A reassembled frame as "cmd payload" hex, for comparing with a table.
QByteArray bodyHex(const st_rtx_recv_packet &f)
{
    // L 0 carries no command byte, so there is nothing to show. Rows that expect an empty body
    // skip the comparison.
    if (f.len == 0)
        return QByteArray();
    // L counts the command byte, so the payload is L − 1 bytes. For example, the erase
    // confirmation with L 6 gives "16" followed by the five bytes 00 10 00 00 01.
    return (QByteArray(1, char(f.cmd))
            + QByteArray(reinterpret_cast<const char *>(f.data), f.len - 1)).toHex(' ').toUpper();
}

} // namespace

// Tests the frame code without a port. Every frame here is laid out as start mark, length low
// byte, length high byte, command, payload, then the CRC low byte first.
class TestFlashLoaderFrame : public QObject
{
    Q_OBJECT

private slots:
    void crc16_data();
    void crc16();
    void crcXor_data();
    void crcXor();
    void requests_data();
    void requests();
    void requestLengthLimits_data();
    void requestLengthLimits();
    void unpack_data();
    void unpack();
    void unpackWaitsForTheSecondCrcByte();
    void unpackHandsOverTheWholeLongestConfirmation();
    void emptyFrameMatchesNoCommand();
    void checkedBytesNeedTheirLength_data();
    void checkedBytesNeedTheirLength();
};

void TestFlashLoaderFrame::crc16_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("crc");
    QTest::newRow("check value") << QByteArray("123456789") << 0x31C3;
    // An empty input gives 0, so the register starts at zero. The L 0 frame with CRC 00 00 in
    // unpack_data relies on this.
    QTest::newRow("empty") << QByteArray() << 0x0000;
    QTest::newRow("one byte") << QByteArray("A") << 0x58E5;
}

void TestFlashLoaderFrame::crc16()
{
    QFETCH(QByteArray, input);
    QFETCH(int, crc);
    // The length is passed as a ushort, so only inputs up to 65535 bytes are measured whole.
    QCOMPARE(int(RtxChecksums::crc16_1(bytesOf(input), ushort(input.size()))), crc);
}

void TestFlashLoaderFrame::crcXor_data()
{
    QTest::addColumn<int>("init");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("result");
    // With no bytes, the result is the initial value unchanged.
    QTest::newRow("empty gives init") << 0x5A << QByteArray() << 0x5A;
    // 01 ^ 02 ^ 04 ^ 80 = 0x87.
    QTest::newRow("bytes") << 0 << hexBytes("01 02 04 80") << 0x87;
    // Equal bytes XOR to zero in pairs, so the result falls back to the initial 0.
    QTest::newRow("pairs cancel") << 0 << hexBytes("C3 C3 11 11") << 0x00;
    // The initial value takes part like a data byte: FF ^ 0F = F0.
    QTest::newRow("init joins") << 0xFF << hexBytes("0F") << 0xF0;
}

void TestFlashLoaderFrame::crcXor()
{
    QFETCH(int, init);
    QFETCH(QByteArray, input);
    QFETCH(int, result);
    // init goes in as a char, which may be signed. Comparing both sides as quint8 keeps sign
    // extension out of the result.
    QCOMPARE(quint8(RtxChecksums::crc_xor(char(init), bytesOf(input), uint(input.size()))),
             quint8(result));
}

void TestFlashLoaderFrame::requests_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QByteArray>("expected");

    // Expected bytes written out by hand, CRCs computed elsewhere.
    const char *checks[] = {
        "46 01 00 0D AD D1",
        "46 0E 00 0F 00 00 00 00 00 00 00 00 00 00 00 60 03 24 A0",
        "46 02 00 1F 00 4D 13",
    };
    // Each step indexes the checks table, which holds three lines.
    for (int step = 0; step < FlashLoaderFrame::kLoaderCheckSteps; ++step) {
        st_rtx_send_packet p;
        // The request is composed first and then gets its CRC, because the CRC covers the body
        // that compose writes. For example, step 1 gives L 1, command 0D and CRC AD D1.
        QVERIFY(FlashLoaderFrame::composeLoaderCheck(&p, step));
        QVERIFY(FlashLoaderFrame::appendCrc(&p));
        QTest::addRow("loader check %d", step + 1) << wire(p) << hexBytes(checks[step]);
    }

    st_rtx_send_packet erase;
    // The address 0x1000 appears little-endian, as 00 10 00 00, right behind the command byte 15
    // of a frame with L 7.
    FlashLoaderFrame::composeErase(&erase, 0x1000);
    QVERIFY(FlashLoaderFrame::appendCrc(&erase));
    QTest::newRow("erase") << wire(erase) << hexBytes("46 07 00 15 00 10 00 00 30 00 13 4F");

    st_rtx_send_packet verify;
    // Both addresses follow command 13 as little-endian 32-bit words: 0x1000, then 0x1800, for L
    // 9.
    FlashLoaderFrame::composeVerify(&verify, 0x1000, 0x1800);
    QVERIFY(FlashLoaderFrame::appendCrc(&verify));
    QTest::newRow("verify") << wire(verify)
                            << hexBytes("46 09 00 13 00 10 00 00 00 18 00 00 03 A3");
}

void TestFlashLoaderFrame::requests()
{
    QFETCH(QByteArray, frame);
    QFETCH(QByteArray, expected);
    // Compared as spaced hex, so a mismatch shows the differing bytes in readable form.
    QCOMPARE(frame.toHex(' '), expected.toHex(' '));
}

void TestFlashLoaderFrame::requestLengthLimits_data()
{
    QTest::addColumn<int>("len");
    QTest::addColumn<bool>("built");
    QTest::newRow("0 refused") << 0 << false;
    // 1 and 2055 are the smallest and largest L that appendCrc accepts. Both sides of each bound
    // are tested.
    QTest::newRow("1 built") << 1 << true;
    QTest::newRow("2055 built") << 2055 << true;
    QTest::newRow("2056 refused") << 2056 << false;
    QTest::newRow("65535 refused") << 65535 << false;
}

void TestFlashLoaderFrame::requestLengthLimits()
{
    QFETCH(int, len);
    QFETCH(bool, built);
    const auto p = std::make_unique<st_rtx_send_packet>();
    // Every byte starts as 0xEE, so any byte appendCrc writes or leaves alone shows up when before
    // and after are compared.
    std::memset(p.get(), 0xEE, sizeof *p);
    p->head = FlashLoaderFrame::kStartMark;
    p->len = quint16(len);
    p->cmd = 0x11;
    const QByteArray before(reinterpret_cast<const char *>(p.get()), sizeof *p);

    QCOMPARE(FlashLoaderFrame::appendCrc(p.get()), built);
    const QByteArray after(reinterpret_cast<const char *>(p.get()), sizeof *p);
    if (!built) {
        // A refused length must leave the whole struct untouched, not only the CRC bytes.
        QVERIFY(after == before); // nothing written
        return;
    }
    // The frame has three header bytes and two CRC bytes around the body: L 1 gives 6 bytes, and L
    // 2055 gives 2060.
    QCOMPARE(FlashLoaderFrame::frameBytes(*p), len + 5);
    const QByteArray frame = wire(*p);
    // The CRC covers the L bytes from offset 3, that is, the command and payload but not the start
    // mark or the length field.
    const quint16 crc = crc16Xmodem(frame.mid(3, len));
    // The CRC is stored low byte first, directly behind the body.
    QCOMPARE(quint8(frame.at(3 + len)), quint8(crc & 0xFF));
    QCOMPARE(quint8(frame.at(4 + len)), quint8(crc >> 8));
    // Bytes behind the frame still hold 0xEE, so nothing is written past the second CRC byte.
    QCOMPARE(after.mid(frame.size()), before.mid(frame.size()));
}

void TestFlashLoaderFrame::unpack_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<bool>("found");
    QTest::addColumn<int>("len");
    QTest::addColumn<QByteArray>("body"); // command and payload, as hex

    const QByteArray check = hexBytes("46 01 00 0E CE E1");
    const QByteArray erased = hexBytes("46 06 00 16 00 10 00 00 01 E3 9C");

    QTest::newRow("one frame") << check << true << 1 << QByteArray("0E");
    QTest::newRow("leading noise") << hexBytes("00 FF 13 45 47") + check << true << 1
                                   << QByteArray("0E");
    // 46 00 01 announces L 256. The expected result is the erased frame that follows, so that
    // length is not taken as a frame, and the search resumes right behind its length field, where
    // the next start mark sits.
    QTest::newRow("length 256 skipped") << hexBytes("46 00 01") + erased << true << 6
                                        << QByteArray("16 00 10 00 00 01");
    // 46 46 01: the first start reads length 0x0146; the search goes on
    // behind the length field, so its 46 starts nothing.
    QTest::newRow("length field not searched again")
        << hexBytes("46 46 01 00 0E CE E1") << false << 0x146 << QByteArray();
    // Only the last CRC byte is wrong (E2 for E1). The result is false with len and body still
    // filled in, so the intact frame behind it is never tried.
    QTest::newRow("bad CRC decides, later frame ignored")
        << hexBytes("46 01 00 0E CE E2") + check << false << 1 << QByteArray("0E");
    // When two whole frames arrive together, the first one is handed over.
    QTest::newRow("first of two frames") << erased + check << true << 6
                                         << QByteArray("16 00 10 00 00 01");
    QTest::newRow("second CRC byte missing") << check.left(5) << false << 1 << QByteArray("0E");
    // Its CRC ends in 00, the byte a read past the chunk would likely find.
    QTest::newRow("second CRC byte 00 missing") << hexBytes("46 03 00 0E 01 46 32") << false << 3
                                                << QByteArray("0E 01 46");
    // The same frame with its 00 present is accepted. Its payload byte 46 must not restart the
    // search.
    QTest::newRow("CRC ending in 00") << hexBytes("46 03 00 0E 01 46 32 00") << true << 3
                                      << QByteArray("0E 01 46");
    // Header plus three of the six body bytes: len is already set to 6, but no body is compared.
    QTest::newRow("body incomplete") << erased.left(6) << false << 6 << QByteArray();
    // Only one length byte follows the start mark, so len stays 0.
    QTest::newRow("length incomplete") << hexBytes("00 46 01") << false << 0 << QByteArray();
    QTest::newRow("no start mark") << hexBytes("01 00 0E CE E1") << false << 0 << QByteArray();
    QTest::newRow("empty input") << QByteArray() << false << 0 << QByteArray();
    // An L 0 frame has an empty body, whose CRC is 0, as the crc16 row "empty" shows. So only CRC
    // bytes 00 00 are accepted.
    QTest::newRow("L 0 with CRC 0") << hexBytes("46 00 00 00 00") << true << 0 << QByteArray();
    QTest::newRow("L 0 with another CRC") << hexBytes("46 00 00 01 00") << false << 0
                                          << QByteArray();
}

void TestFlashLoaderFrame::unpack()
{
    QFETCH(QByteArray, input);
    QFETCH(bool, found);
    QFETCH(int, len);
    QFETCH(QByteArray, body);

    st_rtx_recv_packet out;
    // len is checked on failing rows too, so the unpacking fills it in before it decides on the
    // CRC.
    QCOMPARE(::unpack(input, &out), found);
    QCOMPARE(int(out.len), len);
    if (!body.isEmpty())
        QCOMPARE(bodyHex(out), body);
    // The start mark is required in out only when a frame was found.
    if (found)
        QCOMPARE(out.head, FlashLoaderFrame::kStartMark);
}

// The wait joins chunks and runs the reassembly over all of them after each.
void TestFlashLoaderFrame::unpackWaitsForTheSecondCrcByte()
{
    // The leading 46 FF 01 announces L 0x01FF, which is skipped. The real frame behind it has L 8,
    // command 12, seven payload bytes ending in status 01, and CRC bytes 67 F4.
    const QByteArray stream = hexBytes("00 46 FF 01 46 08 00 12 01 02 03 04 05 06 01 67 F4");
    st_rtx_recv_packet out;
    // Each proper prefix is refused, down to the one that lacks only F4.
    for (int n = 0; n < stream.size(); ++n)
        QVERIFY2(!::unpack(stream.left(n), &out), qPrintable(QString::number(n)));
    QVERIFY(::unpack(stream, &out));
    QVERIFY(FlashLoaderFrame::matches(out, 0x12));
    QVERIFY(FlashLoaderFrame::statusDone(out, FlashLoaderFrame::kProgramStatusAt));
    // Bytes 67 F4, read low first, give 0xF467.
    QCOMPARE(out.crc, quint16(0xF467));
}

void TestFlashLoaderFrame::unpackHandsOverTheWholeLongestConfirmation()
{
    // L 255 is the longest length accepted, since L 256 is skipped in unpack_data.
    QByteArray body = char(0x14) + randomBytes(254);
    const quint16 crc = crc16Xmodem(body);
    const QByteArray frame = hexBytes("46 FF 00") + body + char(crc & 0xFF) + char(crc >> 8);
    st_rtx_recv_packet out;
    // A trailing, incomplete start of another frame must not stop the complete one before it from
    // being handed over.
    QVERIFY(::unpack(frame + hexBytes("46 01 00"), &out));
    QCOMPARE(int(out.len), 255);
    // All 254 payload bytes are copied into out.data, not a shorter prefix.
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(out.data), 254), body.mid(1));
    QCOMPARE(out.crc, crc);
}

// A frame of L 0 carries no command byte: it is no confirmation of any
// request, whatever an earlier frame left in the same record.
void TestFlashLoaderFrame::emptyFrameMatchesNoCommand()
{
    st_rtx_recv_packet out;
    QVERIFY(::unpack(hexBytes("46 01 00 0E CE E1"), &out));
    QVERIFY(FlashLoaderFrame::matches(out, 0x0E));

    // out is reused, so its command byte may still hold 0x0E from the frame before. matches must
    // rely on L, not on that byte.
    QVERIFY(::unpack(hexBytes("46 00 00 00 00"), &out));
    for (int cmd = 0; cmd < 256; ++cmd)
        QVERIFY2(!FlashLoaderFrame::matches(out, quint8(cmd)), qPrintable(QString::number(cmd)));
}

void TestFlashLoaderFrame::checkedBytesNeedTheirLength_data()
{
    QTest::addColumn<QByteArray>("payload"); // behind the command byte
    QTest::addColumn<bool>("eraseDone");
    QTest::addColumn<bool>("programDone");
    QTest::addColumn<bool>("crcRead");

    QTest::newRow("empty") << QByteArray() << false << false << false;
    QTest::newRow("erase status missing") << hexBytes("00 10 00 00") << false << false << false;
    // In these rows, the erase status is the fifth payload byte. It counts only when L reaches it
    // and it is 1.
    QTest::newRow("erase status 1") << hexBytes("00 10 00 00 01") << true << false << false;
    QTest::newRow("erase status 0") << hexBytes("00 10 00 00 00") << false << false << false;
    // The fifth byte is 1, so erase reads as done, while the program status, the seventh byte,
    // lies beyond L.
    QTest::newRow("program status missing") << hexBytes("01 02 03 04 01 06") << true << false
                                            << false;
    QTest::newRow("program status 1") << hexBytes("01 02 03 04 05 06 01") << false << true
                                      << false;
    // Eleven payload bytes: the fourth CRC byte, 12, still sits in the record from the prefill,
    // yet it must not be read.
    QTest::newRow("CRC one byte short") << hexBytes("01 02 03 04 05 06 07 08 78 56 34") << false
                                        << false << false;
    QTest::newRow("CRC whole") << hexBytes("01 02 03 04 05 06 07 08 78 56 34 12") << false
                               << false << true;
}

// The bytes a step checks are read only when the confirmation's L reaches
// them; the record is filled with 1 and the CRC beforehand so that bytes
// beyond L would pass every check if they were read.
void TestFlashLoaderFrame::checkedBytesNeedTheirLength()
{
    QFETCH(QByteArray, payload);
    QFETCH(bool, eraseDone);
    QFETCH(bool, programDone);
    QFETCH(bool, crcRead);

    st_rtx_recv_packet f;
    std::memset(&f, 1, sizeof f);
    const uchar crcBytes[4] = {0x78, 0x56, 0x34, 0x12};
    // The CRC bytes go in before the payload copy, which then overwrites the front of the record
    // with the row's own bytes.
    std::memcpy(f.data + FlashLoaderFrame::kVerifyCrcAt, crcBytes, 4);
    // L counts the command byte as well as the payload.
    f.len = quint16(payload.size() + 1);
    std::memcpy(f.data, payload.constData(), size_t(payload.size()));

    QCOMPARE(FlashLoaderFrame::statusDone(f, FlashLoaderFrame::kEraseStatusAt), eraseDone);
    QCOMPARE(FlashLoaderFrame::statusDone(f, FlashLoaderFrame::kProgramStatusAt), programDone);
    quint32 crc = 0;
    QCOMPARE(FlashLoaderFrame::payloadLe32(f, FlashLoaderFrame::kVerifyCrcAt, &crc), crcRead);
    if (crcRead)
        QCOMPARE(crc, 0x12345678u);
}

// Only a core application is made; no widgets are needed here.
QTEST_GUILESS_MAIN(TestFlashLoaderFrame)
#include "tst_flashloaderframe.moc"
