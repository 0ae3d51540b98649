// The device frame codec: packing, the unpacker's byte-by-byte results, its
// limits and round trips between the program's side and the device's side.
#include "support/deviceframe.h"
#include "support/testbytes.h"

#include "User/Module/communication/hup.h"

#include <QRandomGenerator>
#include <QtTest>

#include <cstring>
#include <memory>

namespace {

const bool kProgramSide = true;
const bool kDeviceSide = false;

// Result digits as a table writes them, e.g. "1 0 1 1 1 2".
QByteArray digits(const char *spaced)
{
    // Drops every space, so the double spaces that split a row's digits into frames are only for
    // reading: "1 0 1  2" becomes "1012".
    return QByteArray(spaced).replace(' ', "");
}

// What the unpacker made of a byte stream.
struct Unpacked
{
    // Each digit is '0' plus the unpacker's return code. In the rows below, 0 is the second mark
    // that completes a start, 1 a byte taken or skipped, 2 a delivered frame and 3 a broken one.
    QByteArray results;     // one digit per input byte
    // For example, "B1 12 34" is command B1 with the two payload bytes 12 34.
    QByteArrayList frames;  // per delivery: the command byte, then the payload
};

// Feeds the stream one byte at a time and keeps only what the unpacker reports. The frame state
// lives in hup, so a frame cut across two calls still completes on the second.
Unpacked unpackAll(Hup &hup, const QByteArray &input)
{
    Unpacked u;
    // On the heap because it must hold the largest payload. The one buffer is reused for the whole
    // stream, so after a delivery only its first len bytes belong to that frame.
    const auto out = std::make_unique<databuf>();
    for (const char b : input) {
        char cmd = 0;
        unsigned short len = 0;
        const int r = hup.hup_unpack(b, &cmd, out.get(), &len);
        u.results.append(char('0' + r));
        // Only a delivery copies anything out. cmd and len are reset before every byte, so a stale
        // value cannot slip into a later frame.
        if (r == Hup::FrameReady)
            u.frames.append(QByteArray(1, cmd) + QByteArray(out->buf, len));
    }
    return u;
}

QByteArray snapshot(const Hup &hup)
{
    // Copies the unpacker's raw object bytes, so two snapshots are equal only when no member
    // changed.
    return QByteArray(reinterpret_cast<const char *>(&hup), sizeof hup);
}

} // namespace

class TestHup : public QObject
{
    Q_OBJECT

private slots:
    void pack_data();
    void pack();
    void packLargest();
    void packRefused_data();
    void packRefused();
    void unpack_data();
    void unpack();
    void unpackNullArguments_data();
    void unpackNullArguments();
    void oversizedFrame_data();
    void oversizedFrame();
    void roundTrip_data();
    void roundTrip();
};

// Frames read as two marks, the command, the payload length low byte first, the payload and a
// check byte. The marks are BB DD from the program side and AA DD from the device side.
void TestHup::pack_data()
{
    QTest::addColumn<bool>("side");
    QTest::addColumn<char>("cmd");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QByteArray>("frame");

    QTest::newRow("identity query") << kProgramSide << char(0xB1) << QByteArray()
                                    << hexBytes("BB DD B1 00 00 D7");
    QTest::newRow("device answer") << kDeviceSide << char(0xB1) << hexBytes("12 34")
                                   << hexBytes("AA DD B1 02 00 12 34 E2");
    // The 0x0102-byte payload makes the length bytes 02 01, so a dropped or swapped high byte
    // shows.
    QTest::newRow("length high byte") << kProgramSide << char(0xA2) << QByteArray(0x0102, char(0x5A))
                                      << programFrame(char(0xA2), QByteArray(0x0102, char(0x5A)));
}

void TestHup::pack()
{
    QFETCH(bool, side);
    QFETCH(char, cmd);
    QFETCH(QByteArray, payload);
    QFETCH(QByteArray, frame);

    const Hup hup(side);
    const auto out = std::make_unique<packegebuf>();
    // An empty payload is passed as null data with length 0, which pack must accept. The
    // packRefused rows show that null data with length 1 is refused.
    const char *data = payload.isEmpty() ? nullptr : payload.constData();
    const int n = hup.hup_pack(cmd, data, static_cast<unsigned short>(payload.size()), out.get());
    QCOMPARE(n, frame.size());
    QCOMPARE(QByteArray(out->buf, n), frame);
}

// Payload size HUP_PAYLOAD_MAX gives 65540 frame bytes, which is the payload plus six framing
// bytes, so HUP_PAYLOAD_MAX is 65534. The fixed seed makes the payload the same on every run.
void TestHup::packLargest()
{
    QRandomGenerator gen(7411);
    const QByteArray payload = randomBytes(HUP_PAYLOAD_MAX, gen);
    const Hup hup(kProgramSide);
    const auto out = std::make_unique<packegebuf>();

    QCOMPARE(hup.hup_pack(char(0xA3), payload.constData(), HUP_PAYLOAD_MAX, out.get()), 65540);
    QCOMPARE(QByteArray(out->buf, 65540), programFrame(char(0xA3), payload));
}

void TestHup::packRefused_data()
{
    QTest::addColumn<bool>("nullData");
    QTest::addColumn<int>("len");
    QTest::addColumn<bool>("nullOut");

    // 0xFFFF is refused even though the payload buffer really holds that many bytes, so the
    // refusal rests on the length alone.
    QTest::newRow("length 0xFFFF") << false << 0xFFFF << false;
    QTest::newRow("null data with length") << true << 1 << false;
    QTest::newRow("null out") << false << 2 << true;
    QTest::newRow("null out, no payload") << true << 0 << true;
}

void TestHup::packRefused()
{
    QFETCH(bool, nullData);
    QFETCH(int, len);
    QFETCH(bool, nullOut);

    const QByteArray payload(0xFFFF, char(0x11));
    const auto out = std::make_unique<packegebuf>();
    // The 0x77 fill shows any byte written before the refusal. The last check requires the whole
    // buffer to be untouched, not just the reported length.
    std::memset(out->buf, 0x77, sizeof out->buf);

    const Hup hup(kProgramSide);
    const int n = hup.hup_pack(char(0xB1), nullData ? nullptr : payload.constData(),
                               static_cast<unsigned short>(len), nullOut ? nullptr : out.get());
    QCOMPARE(n, -1);
    QCOMPARE(QByteArray(out->buf, sizeof out->buf), QByteArray(sizeof out->buf, char(0x77)));
}

void TestHup::unpack_data()
{
    QTest::addColumn<bool>("side");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("results");
    QTest::addColumn<QByteArrayList>("frames");

    // A device frame with command B1 and no payload. Most rows use it as the frame that should
    // still be found.
    const QByteArray empty = hexBytes("AA DD B1 00 00 C6");
    const QByteArray b1 = hexBytes("B1");

    QTest::newRow("no payload") << kProgramSide << empty
                                << digits("1 0 1 1 1 2") << QByteArrayList{ b1 };
    QTest::newRow("two payload bytes") << kProgramSide << hexBytes("AA DD B1 02 00 12 34 E2")
                                       << digits("1 0 1 1 1 1 1 2")
                                       << QByteArrayList{ hexBytes("B1 12 34") };
    // Noise bytes before the first mark each give 1 and leave no trace.
    QTest::newRow("noise first") << kProgramSide << hexBytes("00 FF 12") + empty
                                 << digits("1 1 1  1 0 1 1 1 2") << QByteArrayList{ b1 };
    // A second AA in a row still counts as the first mark, so the DD after it completes the start
    // and gives 0.
    QTest::newRow("repeated first mark") << kProgramSide << hexBytes("AA") + empty
                                         << digits("1 1 0 1 1 1 2") << QByteArrayList{ b1 };
    // A byte other than DD after AA drops the start, and the next AA begins again.
    QTest::newRow("second AA starts") << kProgramSide << hexBytes("AA 00") + empty
                                      << digits("1 1  1 0 1 1 1 2") << QByteArrayList{ b1 };
    QTest::newRow("DD alone") << kProgramSide << hexBytes("DD B1 00 00 C6")
                              << digits("1 1 1 1 1") << QByteArrayList();
    QTest::newRow("AA then other") << kProgramSide << hexBytes("AA 12 DD B1 00 00 C6")
                                   << digits("1 1 1 1 1 1 1") << QByteArrayList();
    // Once the length is read, the payload bytes are counted, not searched, so AA DD inside them
    // starts no frame.
    QTest::newRow("marks in payload") << kProgramSide << deviceFrame(char(0x05), hexBytes("AA DD AA DD"))
                                      << digits("1 0 1 1 1  1 1 1 1  2")
                                      << QByteArrayList{ hexBytes("05 AA DD AA DD") };

    QByteArray corrupted = deviceFrame(char(0xA1), hexBytes("01 02 03"));
    // Index 6 is the second payload byte, so the frame keeps its length but fails its check. It
    // gives 3 at the check byte, and the unpacker finds the next frame at once.
    corrupted[6] = char(0x42);
    QTest::newRow("wrong check, then a good frame")
        << kProgramSide << corrupted + empty
        << digits("1 0 1 1 1 1 1 1 3  1 0 1 1 1 2") << QByteArrayList{ b1 };

    // Declares four payload bytes but carries two: the next frame's marks
    // complete the payload and its command byte is taken as the check byte.
    QTest::newRow("cut inside payload") << kProgramSide << hexBytes("AA DD 01 04 00 10 20") + empty
                                        << digits("1 0 1 1 1 1 1  1 1 3 1 1 1")
                                        << QByteArrayList();
    QTest::newRow("two frames") << kProgramSide << empty + deviceFrame(char(0xA4), hexBytes("00"))
                                << digits("1 0 1 1 1 2  1 0 1 1 1 1 2")
                                << QByteArrayList{ b1, hexBytes("A4 00") };
    // The program side's unpacker takes only AA frames, so its own BB frame never starts: BB and
    // DD both give 1.
    QTest::newRow("program ignores its own frames") << kProgramSide << hexBytes("BB DD B1 00 00 D7")
                                                    << digits("1 1 1 1 1 1") << QByteArrayList();
    QTest::newRow("device side") << kDeviceSide << hexBytes("BB DD B1 00 00 D7")
                                 << digits("1 0 1 1 1 2") << QByteArrayList{ b1 };
    QTest::newRow("device ignores device frames") << kDeviceSide << empty
                                                  << digits("1 1 1 1 1 1") << QByteArrayList();
}

void TestHup::unpack()
{
    QFETCH(bool, side);
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, results);
    QFETCH(QByteArrayList, frames);

    Hup hup(side);
    const Unpacked u = unpackAll(hup, input);
    QCOMPARE(u.results, results);
    QCOMPARE(u.frames, frames);
}

void TestHup::unpackNullArguments_data()
{
    QTest::addColumn<bool>("nullCmd");
    QTest::addColumn<bool>("nullOut");
    QTest::addColumn<bool>("nullLen");

    QTest::newRow("cmd") << true << false << false;
    QTest::newRow("out") << false << true << false;
    QTest::newRow("len") << false << false << true;
    QTest::newRow("all") << true << true << true;
}

// A refused call changes neither the unpacker nor the caller's variables,
// and the frame in progress is still delivered afterwards.
void TestHup::unpackNullArguments()
{
    QFETCH(bool, nullCmd);
    QFETCH(bool, nullOut);
    QFETCH(bool, nullLen);

    const QByteArray frame = deviceFrame(char(0xA1), hexBytes("01 02"));
    Hup hup(kProgramSide);
    // Leaves the unpacker partway through the payload, with the last payload byte and the check
    // byte still to come.
    unpackAll(hup, frame.left(6));
    const QByteArray before = snapshot(hup);

    char cmd = 0x55;
    unsigned short len = 0x5555;
    const auto out = std::make_unique<databuf>();
    std::memset(out->buf, 0x55, sizeof out->buf);
    // The byte would be the check byte if it were taken.
    const int r = hup.hup_unpack(frame.at(6), nullCmd ? nullptr : &cmd, nullOut ? nullptr : out.get(),
                                 nullLen ? nullptr : &len);
    // With any output pointer null, the byte is refused as broken without being consumed. The
    // snapshot shows the unpacker's state did not move.
    QCOMPARE(r, int(Hup::FrameBroken));
    QCOMPARE(snapshot(hup), before);
    QCOMPARE(cmd, char(0x55));
    QCOMPARE(len, 0x5555);
    QCOMPARE(QByteArray(out->buf, sizeof out->buf), QByteArray(sizeof out->buf, char(0x55)));

    // The same byte fed again now finishes the frame, which proves the refused call consumed
    // nothing.
    const Unpacked rest = unpackAll(hup, frame.mid(6));
    QCOMPARE(rest.results, digits("1 2"));
    QCOMPARE(rest.frames, QByteArrayList{ hexBytes("A1 01 02") });
}

void TestHup::oversizedFrame_data()
{
    QTest::addColumn<bool>("checkMatches");

    QTest::newRow("matching check byte") << true;
    QTest::newRow("other check byte") << false;
}

// A frame that declares 0xFFFF payload bytes is counted through to its check
// byte without storing anything and reported as broken; the stream stays in
// step, so the frame after it is delivered, and the earlier payload is intact.
void TestHup::oversizedFrame()
{
    QFETCH(bool, checkMatches);

    // Zero filler: a stray write into the length field would change it. An
    // embedded frame must not be found inside the oversized one.
    QByteArray filler(0xFFFF, char(0));
    // The empty frame at offset 100 is ordinary payload here. Delivering it would mean the
    // unpacker resynchronised inside the counted bytes.
    filler.replace(100, 6, hexBytes("AA DD B1 00 00 C6"));
    QByteArray oversized = deviceFrame(char(0x01), filler);
    QCOMPARE(oversized.mid(3, 2), hexBytes("FF FF"));
    // Flips the check byte's lowest bit. Both rows must end in 3, so even a check byte that
    // matches cannot save a frame that is too long.
    if (!checkMatches)
        oversized[oversized.size() - 1] = char(oversized.back() ^ 1);

    const QByteArray first = deviceFrame(char(0xA2), hexBytes("0A 0B 0C"));
    const QByteArray last = deviceFrame(char(0xA3), QByteArray());

    Hup hup(kProgramSide);
    QCOMPARE(unpackAll(hup, first).frames, QByteArrayList{ hexBytes("A2 0A 0B 0C") });

    const Unpacked u = unpackAll(hup, oversized);
    // Every byte gets a result: six framing bytes plus 0xFFFF payload bytes, 65541 in all.
    QCOMPARE(u.results.size(), 0xFFFF + 6);
    QCOMPARE(u.results.left(5), digits("1 0 1 1 1"));
    QCOMPARE(u.results.mid(5, 0xFFFF), QByteArray(0xFFFF, '1'));
    QCOMPARE(u.results.right(1), digits("3"));
    QVERIFY(u.frames.isEmpty());

    char cmd = 0;
    // Starting len at 0xFFFF shows that the empty frame really sets it to 0.
    unsigned short len = 0xFFFF;
    const auto out = std::make_unique<databuf>();
    Unpacked tail;
    for (const char b : last)
        tail.results.append(char('0' + hup.hup_unpack(b, &cmd, out.get(), &len)));
    QCOMPARE(tail.results, digits("1 0 1 1 1 2"));
    QCOMPARE(cmd, char(0xA3));
    QCOMPARE(len, 0);
    // The buffer still holds the first frame's payload, so the 0xFFFF bytes in between were never
    // stored.
    QCOMPARE(QByteArray(out->buf, 3), hexBytes("0A 0B 0C"));
}

void TestHup::roundTrip_data()
{
    QTest::addColumn<bool>("senderSide");

    QTest::newRow("program to device") << kProgramSide;
    QTest::newRow("device to program") << kDeviceSide;
}

// Frames of random commands and payloads (empty, short, random length, the
// largest) packed by one side and unpacked in one stream by the other.
void TestHup::roundTrip()
{
    QFETCH(bool, senderSide);

    // One fixed seed per direction keeps the random sizes and bytes the same from run to run.
    QRandomGenerator gen(senderSide ? 1 : 2);
    // Seven frames. bounded() stays below its bound, and the largest size and two empty payloads
    // are listed as well, so they are always included.
    const QVector<int> sizes{ 0, 1, 2, int(gen.bounded(300)), int(gen.bounded(HUP_PAYLOAD_MAX)),
                              HUP_PAYLOAD_MAX, 0 };
    const Hup sender(senderSide);
    const auto packed = std::make_unique<packegebuf>();

    QByteArray stream;
    QByteArrayList expected;
    for (const int size : sizes) {
        const char cmd = char(gen.bounded(256));
        const QByteArray payload = randomBytes(size, gen);
        const int n = sender.hup_pack(cmd, payload.constData(), static_cast<unsigned short>(size),
                                      packed.get());
        // Each packed frame is exactly six bytes longer than its payload.
        QCOMPARE(n, size + 6);
        stream.append(packed->buf, n);
        expected.append(QByteArray(1, cmd) + payload);
    }

    Hup receiver(!senderSide);
    const Unpacked u = unpackAll(receiver, stream);
    QCOMPARE(u.frames, expected);
    // Exactly one start and one delivery per frame, and no broken result, so the frames sit back
    // to back with no stray bytes between them.
    QCOMPARE(u.results.count('0'), sizes.size());
    QCOMPARE(u.results.count('2'), sizes.size());
    QVERIFY(!u.results.contains('3'));
}

QTEST_GUILESS_MAIN(TestHup)
#include "tst_hup.moc"
