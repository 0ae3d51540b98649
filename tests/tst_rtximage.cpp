// The RTX image without a port: the Intel HEX line parser, the checksums,
// and the page and region plan of both passes over whole image files,
// written here or made by standard tools, with the pages written into a
// model of the device's flash.
#include "support/messagecapture.h"
#include "support/packagefixture.h"
#include "support/testbytes.h"
#include "support/testdir.h"
#include "support/testfiles.h"

#include "User/App/upgradedev/rtxchecksums.h"
#include "User/App/upgradedev/rtximageplan.h"
#include "User/App/upgradedev/spihexparser.h"

#include <QBuffer>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include <zlib.h>

namespace {

// Gives a QByteArray's bytes as unsigned chars, the pointer type the checksum functions take; the
// pointer is valid only while the array lives.
const uchar *bytesOf(const QByteArray &b)
{
    return reinterpret_cast<const uchar *>(b.constData());
}

// zlib's crc32 started from 0 is the finished standard CRC-32, so this is the reference value
// every CRC the plan computes is compared against.
quint32 zlibCrc(const QByteArray &data)
{
    return quint32(crc32(0L, reinterpret_cast<const Bytef *>(data.constData()), uInt(data.size())));
}

// Formats an address as 0x and eight lower-case hexadecimal digits, e.g. 0x1400 gives
// "0x00001400", the form the plan's log messages use.
QString hex8(quint32 v)
{
    return QStringLiteral("0x%1").arg(v, 8, 16, QLatin1Char('0'));
}

// Describes a sent page as "address/words", e.g. pg(0x800, 1024) is "0x00000800/1024", one full
// 2048-byte page.
QString pg(quint32 address, int words)
{
    return hex8(address) + QLatin1Char('/') + QString::number(words);
}

// Describes a region as "start-end", with end one past its last byte.
QString rg(quint32 start, quint32 end)
{
    return hex8(start) + QLatin1Char('-') + hex8(end);
}

// Full pages from address on.
QStringList fullPages(quint32 address, int count)
{
    // Each full page is 2048 bytes, sent as 1024 words, so fullPages(0, 2) gives "0x00000000/1024"
    // and "0x00000800/1024".
    QStringList pages;
    for (int i = 0; i < count; ++i)
        pages << pg(address + quint32(i) * 2048, 1024);
    return pages;
}

// "function: message" of each headed record.
QStringList records(const MessageCapture &log)
{
    // A headed record looks like "[ file : line : function "text" ] " then a line end and a space
    // before the message; the pattern keeps the function and the message, and DotMatchesEverything
    // lets a message run over several lines. Messages without that head are kept whole.
    static const QRegularExpression headed(
        QStringLiteral("^\\[ \\S+ : \\d+ : (\\S+) \"[^\"]*\" \\] ?\\n (.*)$"),
        QRegularExpression::DotMatchesEverythingOption);
    QStringList out;
    for (const QString &m : log.messages()) {
        const QRegularExpressionMatch match = headed.match(m);
        out << (match.hasMatch() ? match.captured(1) + QStringLiteral(": ") + match.captured(2) : m);
    }
    return out;
}

// An Intel HEX line from the format's definition.
QByteArray hexLine(quint8 type, quint16 address, const QByteArray &data)
{
    // Delegates to the package fixture, which writes the record with its colon, fields, checksum
    // and line end.
    return PackageFixture::hexRecord(type, address, data);
}

// The content an image places at an address: distinct from its neighbours
// and from the 0xFF of erased flash, so a misplaced byte shows.
char patternByte(quint32 address)
{
    // The modulo 0xFF keeps every value in 0..0xFE, so no pattern byte equals erased flash; the
    // address terms make nearby bytes differ.
    return char((address * 131u + (address >> 8) * 7u + 0x5Au) % 0xFFu);
}

// Builds image files record by record.
class HexImage
{
public:
    // Writes an extended linear address record (type 4) holding upper big-endian, and remembers
    // upper << 16 as the base later data records are written against, e.g. ela(1) makes the base
    // 0x10000.
    HexImage &ela(quint16 upper)
    {
        m_base = quint32(upper) << 16;
        return record(4, 0, QByteArray(1, char(upper >> 8)) + char(upper & 0xFF));
    }
    // count pattern bytes from address on, perRecord a line; the records
    // hold the address less the base of the latest address record written
    // here, modulo 64 KiB, as Intel HEX writes it.
    HexImage &data(quint32 address, int count, int perRecord = 32)
    {
        // Each pass writes one record of up to perRecord bytes; the last record holds what is
        // left, e.g. 33 bytes at 32 a record give records of 32 and 1.
        for (int done = 0; done < count; done += perRecord) {
            QByteArray bytes;
            for (int i = done; i < count && i < done + perRecord; ++i)
                bytes += patternByte(address + quint32(i));
            // The record address is cut to 16 bits: after ela(1), address 0x10010 is written as
            // 0x0010; with no address record, data at 0x10000 would be written as 0, so data past
            // 64 KiB needs ela, segment or linear first.
            record(0, quint16(address + quint32(done) - m_base), bytes);
        }
        return *this;
    }
    // An extended segment address record for the segment of address.
    HexImage &segment(quint32 address)
    {
        // The segment is the address shifted down four bits, e.g. 0x12340 gives segment 0x1234 and
        // base 0x12340; an address whose low four bits are set would lose them from the base, so
        // callers pass aligned addresses.
        const quint16 segment = quint16(address >> 4);
        m_base = quint32(segment) << 4;
        return record(2, 0, QByteArray(1, char(segment >> 8)) + char(segment & 0xFF));
    }
    // count pattern bytes from address on as srec_cat writes them: an
    // extended linear address record first and wherever the upper 16 bits
    // of a record's address change; a record may run across 64 KiB.
    HexImage &linear(quint32 address, int count, int perRecord = 32)
    {
        // -1 matches no upper half, so the first record always gets an address record ahead of it.
        int upper = -1;
        for (int done = 0; done < count; done += perRecord) {
            const quint32 at = address + quint32(done);
            // The address record is chosen by where a record starts, not where it ends:
            // linear(0xFFF0, 0x40) writes ela(0), a 32-byte record from 0xFFF0 that runs past
            // 0x10000, then ela(1) before the record at 0x10010.
            if (int(at >> 16) != upper) {
                upper = int(at >> 16);
                ela(quint16(upper));
            }
            // Each call to data writes exactly one record here, since the count never exceeds
            // perRecord.
            data(at, std::min(perRecord, count - done), perRecord);
        }
        return *this;
    }
    HexImage &record(quint8 type, quint16 address, const QByteArray &bytes)
    {
        // No check is made on type or length, so tests can write records the parser or the plan
        // must refuse.
        m_text += hexLine(type, address, bytes);
        return *this;
    }
    // Appends text as it stands, for lines that are not valid records; it does not change the
    // base.
    HexImage &line(const QByteArray &text)
    {
        m_text += text;
        return *this;
    }
    // The end-of-file record, type 1 with no data and address 0.
    HexImage &eof() { return record(1, 0, QByteArray()); }
    QByteArray text() const { return m_text; }
    // Lets a HexImage be passed where a QByteArray is expected, as runPass and QBuffer::setData
    // are given one directly below.
    operator QByteArray() const { return m_text; }

private:
    // The image text so far, in the order the records were added.
    QByteArray m_text;
    // The base of the latest ela or segment call; 0 until then, matching an image with no address
    // record.
    quint32 m_base = 0;
};

// The device's flash as the verify request reads it: erased bytes are 0xFF.
class FlashModel
{
public:
    // Models 256 KiB; a page or region reaching past it does not fit.
    static constexpr int kBytes = 0x40000;

    bool write(quint32 address, const QByteArray &bytes)
    {
        // Refuses a write that would end past the modelled flash, leaving every byte as it was;
        // the program pass then sees its sink fail.
        if (address + quint32(bytes.size()) > quint32(kBytes))
            return false;
        m_bytes.replace(int(address), bytes.size(), bytes);
        return true;
    }
    QByteArray span(quint32 start, quint32 end) const
    {
        // An empty span, when end is not above start or lies past the flash, gives an empty array,
        // whose zlib CRC is 0.
        return end > start && end <= quint32(kBytes) ? m_bytes.mid(int(start), int(end - start))
                                                     : QByteArray();
    }
    const QByteArray &bytes() const { return m_bytes; }

private:
    // Starts fully erased, so any byte no page wrote reads 0xFF.
    QByteArray m_bytes = QByteArray(kBytes, char(0xFF));
};

// One page as the sink received it: its start address, its length in 16-bit words, and a copy of
// its words * 2 data bytes.
struct SentPage
{
    quint32 address;
    int words;
    QByteArray bytes;
};

// Finished: the plan reached its end-of-file record; Refused: feedLine returned false; Unfinished:
// the input ran out first.
enum class Outcome { Finished, Refused, Unfinished };

struct Pass
{
    Outcome outcome = Outcome::Unfinished;
    // Counts the reads that returned data, which are pieces of a line when a line is longer than
    // the read buffer.
    int linesRead = 0;
    // Filled only by a program pass, in the order the plan sent the pages.
    QList<SentPage> pages;
    // The messages logged during the pass, reduced to "function: message" by records.
    QStringList log;
    QString frameFault; // a page whose request frame disagrees with the page
};

// What the worker does with the file: read a line, parse and feed it,
// until the end-of-file record; a program pass sends every page.
Pass runPass(const QByteArray &file, RtxImagePlan &plan, bool program, FlashModel *flash = nullptr)
{
    // The capture is scoped to this call, so each pass's log holds only its own messages.
    Pass pass;
    MessageCapture log;
    // A collect pass leaves the sink empty and hands that to begin; only the program pass installs
    // one.
    RtxImagePlan::PageSink sink;
    if (program) {
        sink = [&pass, flash](const RtxPage &page) {
            // The page's bytes and frame are copied while the sink runs, since the page's pointers
            // are not kept here after it returns.
            const QByteArray bytes(reinterpret_cast<const char *>(page.bytes), page.words * 2);
            const QByteArray frame(reinterpret_cast<const char *>(page.frame), page.words * 2 + 10);
            // The expected frame head is ten bytes: 0x46, a 16-bit little-endian length of words *
            // 2 + 7, 0x11, the 32-bit address little-endian, then the word count as 16 bits
            // little-endian; the data bytes follow. For 16 words the length bytes are 0x27 and
            // 0x00.
            const QByteArray head = QByteArray::fromHex("46") + char((page.words * 2 + 7) & 0xFF)
                    + char((page.words * 2 + 7) >> 8) + char(0x11) + char(page.address & 0xFF)
                    + char((page.address >> 8) & 0xFF) + char((page.address >> 16) & 0xFF)
                    + char(page.address >> 24) + char(page.words & 0xFF) + char(page.words >> 8);
            // A mismatch only records the page's address, the latest one winning, so the pass goes
            // on and the test reports the fault afterwards.
            if (frame.left(10) != head || frame.mid(10) != bytes)
                pass.frameFault = hex8(page.address);
            pass.pages.append({page.address, page.words, bytes});
            // Without a flash the page is always accepted; with one, a page that does not fit
            // makes the sink return false to the plan.
            return !flash || flash->write(page.address, bytes);
        };
    }
    // begin comes before any line, and is called again on the same plan for the second pass.
    plan.begin(sink);

    QBuffer device;
    device.setData(file);
    device.open(QIODevice::ReadOnly);
    char line[RtxImagePlan::kLineBufferBytes];
    // The loop stops as soon as the plan finishes, so nothing after the end-of-file record is read
    // or counted.
    while (!plan.finished()) {
        // QIODevice::readLine stores at most sizeof line - 1 bytes and a terminating zero, so a
        // longer line is fed in pieces, the first without its line end; zero or less means the
        // input is exhausted.
        if (device.readLine(line, sizeof line) <= 0)
            break;
        ++pass.linesRead;
        if (!plan.feedLine(line)) {
            // The log is taken before returning, since the capture ends with this function.
            pass.outcome = Outcome::Refused;
            pass.log = records(log);
            return pass;
        }
    }
    // Running out of lines without the end-of-file record leaves the outcome Unfinished.
    pass.outcome = plan.finished() ? Outcome::Finished : Outcome::Unfinished;
    pass.log = records(log);
    return pass;
}

QStringList regionSpans(const RtxImagePlan &plan)
{
    QStringList spans;
    // Lists no more than kMaxRegions entries, whatever region_num reports.
    for (quint32 i = 0; i < plan.region_num() && i < quint32(RtxImagePlan::kMaxRegions); ++i)
        spans << rg(plan.regions()[i].start, plan.regions()[i].end);
    return spans;
}

QStringList pageList(const Pass &pass)
{
    QStringList pages;
    for (const SentPage &p : pass.pages)
        pages << pg(p.address, p.words);
    return pages;
}

// Each region's CRC against zlib's over the bytes sent for it and over
// the span as the device reads it.
QString crcFault(const RtxImagePlan &plan, const Pass &pass, const FlashModel &flash)
{
    // Pages are matched to a region by their start address alone, concatenated in the order they
    // were sent; the result must equal zlib's CRC of those bytes and of the flash span from start
    // to end.
    for (quint32 i = 0; i < plan.region_num(); ++i) {
        const st_rtx_region &r = plan.regions()[i];
        QByteArray sent;
        for (const SentPage &p : pass.pages) {
            if (p.address >= r.start && p.address < r.end)
                sent += p.bytes;
        }
        if (r.crc != zlibCrc(sent))
            return QStringLiteral("region %1: CRC differs from the bytes sent").arg(i);
        if (r.crc != zlibCrc(flash.span(r.start, r.end)))
            return QStringLiteral("region %1: CRC differs from the device's view").arg(i);
    }
    return QString();
}

// Runs a standard tool; its standard output, or empty with a failure.
bool runTool(const QString &program, const QStringList &arguments)
{
    // Returns true only when the tool exits normally with code 0 within 30 seconds; a tool that
    // cannot start or time out gives false.
    QProcess p;
    p.start(program, arguments);
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace

// Registers Outcome so QTest data columns and QFETCH can carry it.
Q_DECLARE_METATYPE(Outcome)

class TestRtxImage : public QObject
{
    Q_OBJECT

private slots:
    void crc32MatchesZlib_data();
    void crc32MatchesZlib();
    void checkSum_data();
    void checkSum();
    void parse_data();
    void parse();
    void imageLayouts_data();
    void imageLayouts();
    void planRefusesMoreAfterItEnded();
    void recordFedDirectlyNamedWithoutLine();
    void standardToolImages_data();
    void standardToolImages();
    void progress_data();
    void progress();
    void eraseAddresses_data();
    void eraseAddresses();
};

void TestRtxImage::crc32MatchesZlib_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("check value input") << QByteArray("123456789");
    QTest::newRow("one byte") << QByteArray(1, char(0xFF));
    QTest::newRow("a page") << randomBytes(2048);
    QTest::newRow("odd length") << randomBytes(5001);
}

void TestRtxImage::crc32MatchesZlib()
{
    QFETCH(QByteArray, data);
    // crc32_ takes and returns the running register without the final inversion, so a whole CRC
    // starts from 0xFFFFFFFF and is inverted at the end.
    const quint32 whole = ~RtxChecksums::crc32_(0xFFFFFFFFu, bytesOf(data), uint(data.size()));
    QCOMPARE(whole, zlibCrc(data));

    // The register carries over from page to page.
    const int half = data.size() / 2;
    // The register after the first half is fed straight into the second call; for empty data both
    // halves are empty and the register stays 0xFFFFFFFF, whose inversion is 0.
    const quint32 first = RtxChecksums::crc32_(0xFFFFFFFFu, bytesOf(data), uint(half));
    QCOMPARE(~RtxChecksums::crc32_(first, bytesOf(data) + half, uint(data.size() - half)), whole);
    // 0xCBF43926 is the published CRC-32 check value for "123456789", pinning the result to the
    // standard and not only to zlib.
    if (data == "123456789")
        QCOMPARE(whole, 0xCBF43926u);
}

void TestRtxImage::checkSum_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("sum");
    // check_sum gives the two's complement of the byte sum, low eight bits: "00 00 00 01" sums to
    // 1 and gives 0xFF; "02 00 00 04 00 01" sums to 7 and gives 0xF9; "FF 01" sums to 0x100 and
    // gives 0.
    QTest::newRow("none") << QByteArray() << 0x00;
    QTest::newRow("end of file") << hexBytes("00 00 00 01") << 0xFF;
    QTest::newRow("data record")
        << hexBytes("10 01 00 00 21 46 01 36 01 21 47 01 36 00 7E FE 09 D2 19 01") << 0x40;
    QTest::newRow("sum of 256") << hexBytes("FF 01") << 0x00;
    QTest::newRow("extended address") << hexBytes("02 00 00 04 00 01") << 0xF9;
}

void TestRtxImage::checkSum()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, sum);
    // The length is passed as a uchar, so at most 255 bytes are summed.
    QCOMPARE(int(RtxChecksums::check_sum(bytesOf(bytes), uchar(bytes.size()))), sum);
}

void TestRtxImage::parse_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("address");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QStringList>("log");

    // The 44 characters are the colon, length at 1, address at 3, type at 7, 32 data characters
    // from 9, checksum at 41 and the line end; withChars offsets below use these positions.
    const QByteArray record = ":10010000214601360121470136007EFE09D2190140\n";
    const QByteArray recordData = hexBytes("214601360121470136007EFE09D21901");
    const QStringList none;
    auto refused = [](const char *text) {
        return QStringList{QStringLiteral("spihex_data_parse: ") + QLatin1String(text)};
    };
    // Returns a copy of the sample record with the characters from at replaced, keeping the line's
    // length.
    auto withChars = [&](int at, const char *chars) {
        QByteArray line = record;
        return line.replace(at, int(qstrlen(chars)), chars);
    };

    QTest::newRow("data") << record << true << 0 << 0x0100 << recordData << none;
    QTest::newRow("data, lower case") << record.toLower() << true << 0 << 0x0100 << recordData
                                      << none;
    QByteArray full;
    for (int i = 0; i < 32; ++i)
        full += char(i * 8);
    // 32 data bytes at 0xFFE0 are the largest record accepted; the same record with a 33rd byte
    // below is refused.
    QTest::newRow("32 data bytes") << hexLine(0, 0xFFE0, full) << true << 0 << 0xFFE0 << full
                                   << none;
    QTest::newRow("end of file") << QByteArray(":00000001FF\n") << true << 1 << 0 << QByteArray()
                                 << none;
    QTest::newRow("end of file without line end") << QByteArray(":00000001FF") << true << 1 << 0
                                                  << QByteArray() << none;
    QTest::newRow("extended linear address") << QByteArray(":020000040001F9\n") << true << 4 << 0
                                             << hexBytes("0001") << none;
    QTest::newRow("extended segment address") << QByteArray(":020000021000EC\n") << true << 2
                                              << 0 << hexBytes("1000") << none;
    QTest::newRow("start segment address") << QByteArray(":0400000300003800C1\n") << true << 3
                                           << 0 << hexBytes("00003800") << none;
    QTest::newRow("start linear address") << QByteArray(":04000005000000CD2A\n") << true << 5
                                          << 0 << hexBytes("000000CD") << none;

    QTest::newRow("type 6") << QByteArray(":00000006FA\n") << false << 0 << 0 << QByteArray()
                            << refused("p_hex_record_t->type err");
    QTest::newRow("checksum") << withChars(41, "41") << false << 0 << 0 << QByteArray()
                              << refused("check sum err");
    QTest::newRow("empty line") << QByteArray() << false << 0 << 0 << QByteArray()
                                << refused("file err");
    QTest::newRow("line end only") << QByteArray("\n") << false << 0 << 0 << QByteArray()
                                   << refused("file err");
    QTest::newRow("no colon") << QByteArray("00000001FF\n") << false << 0 << 0 << QByteArray()
                              << refused("file err");
    // A CR before the line end makes the line one character longer than the record allows, so
    // Windows line ends are refused.
    QTest::newRow("CR LF") << QByteArray(":00000001FF\r\n") << false << 0 << 0 << QByteArray()
                           << refused("str len err : 13  record len : 0");
    // The end-of-file record is accepted without a line end, but a one-byte data record without
    // one is refused, 13 characters against the record's length of 1.
    QTest::newRow("data without line end") << QByteArray(":0100000041BE") << false << 0 << 0
                                           << QByteArray()
                                           << refused("str len err : 13  record len : 1");
    QTest::newRow("data in the length of an empty record")
        << QByteArray(":0100000041") << false << 0 << 0 << QByteArray()
        << refused("str len err : 11  record len : 1");
    QTest::newRow("one character short") << record.left(42) + '\n' << false << 0 << 0
                                         << QByteArray()
                                         << refused("str len err : 43  record len : 16");
    // 1 colon + 2 + 4 + 2 + 66 data + 2 checksum + 1 line end gives the 78 characters in the
    // message.
    QTest::newRow("33 data bytes") << hexLine(0, 0, full + 'x') << false << 0 << 0 << QByteArray()
                                   << refused("str len err : 78  record len : 33");

    // Fields are whole hexadecimal numbers of their own width: no sign,
    // blank, prefix or other character is read as part of a number.
    QTest::newRow("length not hex") << withChars(1, "1G") << false << 0 << 0 << QByteArray()
                                    << refused("hex digit err : len");
    // A colon alone has no length field, so the length is the first field refused.
    QTest::newRow("colon only") << QByteArray(":\n") << false << 0 << 0 << QByteArray()
                                << refused("hex digit err : len");
    QTest::newRow("address with prefix") << withChars(3, "0x10") << false << 0 << 0
                                         << QByteArray() << refused("hex digit err : addr");
    QTest::newRow("address with sign") << withChars(3, "+100") << false << 0 << 0 << QByteArray()
                                       << refused("hex digit err : addr");
    QTest::newRow("type with blank") << withChars(7, " 0") << false << 0 << 0 << QByteArray()
                                     << refused("hex digit err : type");
    QTest::newRow("data not hex") << withChars(39, "g9") << false << 0 << 0 << QByteArray()
                                  << refused("hex digit err : data");
    QTest::newRow("checksum not hex") << withChars(41, "4-") << false << 0 << 0 << QByteArray()
                                      << refused("hex digit err : checksum");
}

void TestRtxImage::parse()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, ok);
    QFETCH(int, type);
    QFETCH(int, address);
    QFETCH(QByteArray, data);
    QFETCH(QStringList, log);

    MessageCapture capture;
    // Left uninitialised; the sample record parsed into it next gives every field a value the
    // tested line must replace.
    st_hex_record rec;
    // An earlier record in the same place must not show through.
    QVERIFY(SpihexParser::spihex_data_parse(":10010000214601360121470136007EFE09D2190140\n", &rec));
    // Drops the messages of the priming parse so only the tested line's log is compared.
    capture.clear();

    QCOMPARE(SpihexParser::spihex_data_parse(line.constData(), &rec), ok);
    QCOMPARE(records(capture), log);
    if (!ok)
        return;
    // Fields are checked only for accepted lines; a refused line's contents are not compared.
    QCOMPARE(rec.mark, quint8(':'));
    QCOMPARE(int(rec.type), type);
    QCOMPARE(int(rec.addr), address);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(rec.data), rec.len), data);
}

void TestRtxImage::imageLayouts_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<int>("linesRead");
    QTest::addColumn<QStringList>("pages");
    QTest::addColumn<QStringList>("regions");
    QTest::addColumn<QStringList>("log");

    const QStringList none;
    const auto done = Outcome::Finished;
    const auto refused = Outcome::Refused;
    // The plan logs under program_firmware; a parse failure logs the parser's message and then the
    // plan's own, as parseLog builds.
    auto planLog = [](const QString &text) {
        return QStringList{QStringLiteral("program_firmware: ") + text};
    };
    // Builds the message for a record that ends past its page: the line it came on, the record's
    // address and length, and the page's start and end.
    auto pastPage = [&](int line, quint32 address, int len, quint32 pageStart, quint32 pageEnd) {
        return planLog(QStringLiteral("spihex record past the end of its page, line : %1 address : %2 "
                                      "len : %3 page : %4 .. %5")
                           .arg(line)
                           .arg(hex8(address))
                           .arg(len)
                           .arg(hex8(pageStart), hex8(pageEnd)));
    };
    auto parseLog = [](const QString &text) {
        return QStringList{QStringLiteral("spihex_data_parse: ") + text,
                           QStringLiteral("program_firmware: spihex_data_parse err")};
    };

    // 0x1234 bytes is 4660: two pages of 2048 and 564 bytes, which is 282 words; 146 records of up
    // to 32 bytes plus the two address and end records give 148 lines.
    QTest::newRow("one region, pages of 2048 and 564 bytes")
        << HexImage().ela(0).data(0, 0x1234).eof().text() << done << 148
        << QStringList{pg(0, 1024), pg(0x800, 1024), pg(0x1000, 282)}
        << QStringList{rg(0, 0x1234)} << none;
    // Data that jumps past the end of an open page closes it: the page is sent whole as 1024 words
    // and its region ends at 0x800, though only 0x400 bytes were given.
    QTest::newRow("gap that ends a page")
        << HexImage().ela(0).data(0, 0x400).data(0x1000, 0x20).eof().text() << done << 35
        << QStringList{pg(0, 1024), pg(0x1000, 16)}
        << QStringList{rg(0, 0x800), rg(0x1000, 0x1020)} << none;
    QTest::newRow("gap that fills its page exactly")
        << HexImage().ela(0).data(0, 0x400).data(0x800, 0x20).eof().text() << done << 35
        << QStringList{pg(0, 1024), pg(0x800, 16)}
        << QStringList{rg(0, 0x800), rg(0x800, 0x820)} << none;
    // A gap that stays inside the page is carried in the page: 0x60 bytes, 48 words, one region.
    QTest::newRow("gap inside a page")
        << HexImage().ela(0).data(0, 0x20).data(0x40, 0x20).eof().text() << done << 4
        << QStringList{pg(0, 48)} << QStringList{rg(0, 0x60)} << none;
    QTest::newRow("gap that begins where a page was completed")
        << HexImage().ela(0).data(0, 0x800).data(0x1000, 0x20).eof().text() << done << 67
        << QStringList{pg(0, 1024), pg(0x1000, 16)}
        << QStringList{rg(0, 0x800), rg(0x1000, 0x1020)} << none;
    // Regions keep the order their first pages arrived in, not address order.
    QTest::newRow("earlier page after a later one")
        << HexImage().ela(0).data(0x1000, 0x800).data(0, 0x20).eof().text() << done << 67
        << QStringList{pg(0x1000, 1024), pg(0, 16)}
        << QStringList{rg(0x1000, 0x1800), rg(0, 0x20)} << none;
    // Contiguous data across 64 KiB stays one region here, from 0; the rows with first segments
    // from 0x8000 and 0xF000 expect a page starting at 0x10000 to open a second region.
    QTest::newRow("two segments across 64 KiB, one region")
        << HexImage().ela(0).data(0, 0x10000).ela(1).data(0x10000, 0x20).eof().text() << done
        << 2052 << fullPages(0, 32) + QStringList{pg(0x10000, 16)}
        << QStringList{rg(0, 0x10020)} << none;
    QTest::newRow("three segments, one region")
        << HexImage().linear(0, 0x20020).eof().text() << done << 4101
        << fullPages(0, 64) + QStringList{pg(0x20000, 16)} << QStringList{rg(0, 0x20020)} << none;
    QTest::newRow("first segment from 0x8000, two regions")
        << HexImage().ela(0).data(0x8000, 0x8000).ela(1).data(0x10000, 0x20).eof().text()
        << done << 1028 << fullPages(0x8000, 16) + QStringList{pg(0x10000, 16)}
        << QStringList{rg(0x8000, 0x10000), rg(0x10000, 0x10020)} << none;
    QTest::newRow("one run from 0xF000 to 0x10800, two regions")
        << HexImage().linear(0xF000, 0x1800).eof().text() << done << 195 << fullPages(0xF000, 3)
        << QStringList{rg(0xF000, 0x10000), rg(0x10000, 0x10800)} << none;
    QTest::newRow("first segment short of 64 KiB, two regions")
        << HexImage().ela(0).data(0, 0x8000).ela(1).data(0x10000, 0x20).eof().text() << done
        << 1028 << fullPages(0, 16) + QStringList{pg(0x10000, 16)}
        << QStringList{rg(0, 0x8000), rg(0x10000, 0x10020)} << none;
    QTest::newRow("segment ending inside its last page, continued")
        << HexImage().ela(0).data(0, 0xFFF0).ela(1).data(0x10000, 0x20).eof().text() << done
        << 2052 << fullPages(0, 32) + QStringList{pg(0x10000, 16)}
        << QStringList{rg(0, 0x10020)} << none;
    // The page cut by the jump to 0x10000 is sent full, so its region ends at 0x800, and the data
    // at 0x10000 makes a second region.
    QTest::newRow("segment ending inside a page, not continued")
        << HexImage().ela(0).data(0, 0x410).ela(1).data(0x10000, 0x20).eof().text() << done
        << 37 << QStringList{pg(0, 1024), pg(0x10000, 16)}
        << QStringList{rg(0, 0x800), rg(0x10000, 0x10020)} << none;
    // 33 bytes round up to 17 words, so the region's end is 0x22, one byte past the data.
    QTest::newRow("odd last page")
        << HexImage().ela(0).data(0, 33).eof().text() << done << 4
        << QStringList{pg(0, 17)} << QStringList{rg(0, 0x22)} << none;
    // Type 2 with segment 0x1000 puts the data at 0x10000; types 3 and 5 in between leave the page
    // open, so one page of 0x40 bytes follows.
    QTest::newRow("type 2 sets the segment, types 3 and 5 change nothing")
        << HexImage().ela(0).record(2, 0, hexBytes("1000")).data(0x10000, 0x20)
               .record(3, 0, hexBytes("00003800")).record(5, 0, hexBytes("000000CD"))
               .data(0x10020, 0x20).eof().text()
        << done << 7 << QStringList{pg(0x10000, 32)} << QStringList{rg(0x10000, 0x10040)} << none;
    QTest::newRow("segment of type 2 times 16")
        << HexImage().segment(0x12340).data(0x12340, 0x20).eof().text() << done << 3
        << QStringList{pg(0x12340, 16)} << QStringList{rg(0x12340, 0x12360)} << none;
    // 0x10000 bytes and 0x1801 more from 0x20000 make 35 full pages to 0x31800, then one byte
    // rounded up to a word, ending the region at 0x31802; 4096 + 385 records plus the two segment
    // and end records give 4484 lines.
    QTest::newRow("type 2 segments across 64 KiB, 16 bytes a record")
        << HexImage().segment(0x20000).data(0x20000, 0x10000, 16).segment(0x30000).data(0x30000, 0x1801, 16)
               .eof().text()
        << done << 4484 << fullPages(0x20000, 35) + QStringList{pg(0x31800, 1)}
        << QStringList{rg(0x20000, 0x31802)} << none;
    // With no address record the base is 0, so the data is placed exactly as written; one line
    // fewer than the row with ela(0).
    QTest::newRow("no address record, first segment from 0x8000, two regions")
        << HexImage().data(0x8000, 0x8000).ela(1).data(0x10000, 0x20).eof().text() << done << 1027
        << fullPages(0x8000, 16) + QStringList{pg(0x10000, 16)}
        << QStringList{rg(0x8000, 0x10000), rg(0x10000, 0x10020)} << none;
    QTest::newRow("no address record")
        << HexImage().data(0x100, 0x1234).eof().text() << done << 147
        << QStringList{pg(0x100, 1024), pg(0x900, 1024), pg(0x1100, 282)}
        << QStringList{rg(0x100, 0x1334)} << none;
    // A page is not cut at 64 KiB: the first runs from 0xFF00 to 0x10700 across the boundary.
    QTest::newRow("data 0xFF00 to 0x10EFF, one page across 64 KiB")
        << HexImage().linear(0xFF00, 0x1000).eof().text() << done << 131
        << QStringList{pg(0xFF00, 1024), pg(0x10700, 1024)} << QStringList{rg(0xFF00, 0x10F00)} << none;
    QTest::newRow("32-byte record across 0x10000")
        << HexImage().linear(0xFFF0, 0x40).eof().text() << done << 5 << QStringList{pg(0xFFF0, 32)}
        << QStringList{rg(0xFFF0, 0x10030)} << none;
    QTest::newRow("0x12000 bytes from 0x100")
        << HexImage().linear(0x100, 0x12000).eof().text() << done << 2307 << fullPages(0x100, 36)
        << QStringList{rg(0x100, 0x12100)} << none;
    // The page from 0xFF00 keeps the gap before 0x10010 across the address record: 0x130 bytes to
    // 0x10030, which is 0x98 words.
    QTest::newRow("gap inside a page across an address record")
        << HexImage().ela(0).data(0xFF00, 0x80).ela(1).data(0x10010, 0x20).eof().text() << done << 8
        << QStringList{pg(0xFF00, 0x98)} << QStringList{rg(0xFF00, 0x10030)} << none;
    // Going back to address 0 closes the page at 0xFF00 as a full 2048 bytes, so its region runs
    // to 0x10700.
    QTest::newRow("record behind the data of its segment")
        << HexImage().ela(0).data(0xFF00, 0x80).data(0, 0x20).eof().text() << done << 7
        << QStringList{pg(0xFF00, 1024), pg(0, 16)} << QStringList{rg(0xFF00, 0x10700), rg(0, 0x20)} << none;
    // A data record with no bytes at 0x1000 opens no page, so the page starts with the next record
    // at 0.
    QTest::newRow("record without data begins no page")
        << HexImage().ela(0).record(0, 0x1000, QByteArray()).data(0, 0x20).eof().text() << done
        << 4 << QStringList{pg(0, 16)} << QStringList{rg(0, 0x20)} << none;
    QTest::newRow("nothing after the end-of-file record is read")
        << HexImage().ela(0).data(0, 0x20).eof().line("garbage\n").text() << done << 3
        << QStringList{pg(0, 16)} << QStringList{rg(0, 0x20)} << none;

    HexImage ten;
    HexImage eleven;
    ten.ela(0);
    eleven.ela(0);
    QStringList tenPages;
    QStringList tenRegions;
    // Each k puts 16 bytes at k * 0x1000; each jump closes the previous page full, so regions 0 to
    // 8 span 0x800, and the last, closed by the end record, spans only its 0x10 bytes in 8 words.
    for (int k = 0; k < 11; ++k) {
        eleven.data(quint32(k) * 0x1000, 0x10);
        // The tenth step is added to eleven only, giving it an eleventh region.
        if (k == 10)
            continue;
        ten.data(quint32(k) * 0x1000, 0x10);
        tenPages << pg(quint32(k) * 0x1000, k == 9 ? 8 : 1024);
        tenRegions << rg(quint32(k) * 0x1000, quint32(k) * 0x1000 + (k == 9 ? 0x10 : 0x800));
    }
    QTest::newRow("ten regions") << ten.eof().text() << done << 12 << tenPages << tenRegions
                                 << none;
    QTest::newRow("eleven regions refused")
        << eleven.eof().text() << refused << 12 << tenPages.mid(0, 9) + QStringList{pg(0x9000, 1024)}
        << tenRegions.mid(0, 9) + QStringList{rg(0x9000, 0)}
        << planLog(QStringLiteral("spihex image needs more than 10 regions"));

    QTest::newRow("CR LF lines")
        << HexImage().ela(0).data(0, 0x20).eof().text().replace("\n", "\r\n") << refused << 1
        << none << none << parseLog(QStringLiteral("str len err : 17  record len : 2"));
    // The first piece of the 152-character line is fed without its line end and refused, as the
    // log's length of 99 shows.
    QTest::newRow("line longer than the read buffer")
        << HexImage().ela(0).line(':' + QByteArray(150, '0') + '\n').eof().text() << refused << 2
        << none << none << parseLog(QStringLiteral("str len err : 99  record len : 0"));
    // Two records fit inside one open page, so nothing is sent and the region's end is still 0
    // when the lines run out.
    QTest::newRow("no end-of-file record")
        << HexImage().ela(0).data(0, 0x40).text() << Outcome::Unfinished << 3 << none
        << QStringList{rg(0, 0)} << none;
    // A record that does not end within its page is named with its line
    // and the page's span: pages start at their first record, so a grid
    // of records that does not start with the page crosses its end.
    QTest::newRow("24-byte records do not fit a page")
        << HexImage().ela(0).data(0, 0x900, 24).eof().text() << refused << 87 << none
        << QStringList{rg(0, 0)} << pastPage(87, 0x7F8, 24, 0, 0x800);
    // 64 records cover 0 to 0x7F0, and a 17-byte record from 0x7F0 ends at 0x801, one byte past
    // the page.
    QTest::newRow("record one byte past its page")
        << HexImage().ela(0).data(0, 0x7F0).data(0x7F0, 17, 17).eof().text() << refused << 66
        << none << QStringList{rg(0, 0)} << pastPage(66, 0x7F0, 17, 0, 0x800);
    QTest::newRow("record grid from 0x700 in a page from 0x1B5")
        << HexImage().ela(0).data(0x1B5, 0x54B).data(0x700, 0x1000).eof().text() << refused << 66
        << none << QStringList{rg(0x1B5, 0)} << pastPage(66, 0x9A0, 32, 0x1B5, 0x9B5);
    QTest::newRow("record grid begun again after a gap inside a page")
        << HexImage().ela(0).data(0, 0x10, 16).data(0x18, 0x800, 16).eof().text() << refused << 129
        << none << QStringList{rg(0, 0)} << pastPage(129, 0x7F8, 16, 0, 0x800);
    // The first page, 0xF7B5 to 0xFFB5, is sent full; the second runs to 0x107B5, and the record
    // at 0x107B0 runs 11 bytes past it.
    QTest::newRow("record grid begun again at 64 KiB, in the second page")
        << HexImage().ela(0).data(0xF7B5, 0x84B, 16).ela(1).data(0x10000, 0x800, 16).eof().text()
        << refused << 259 << QStringList{pg(0xF7B5, 1024)} << QStringList{rg(0xF7B5, 0)}
        << pastPage(259, 0x107B0, 16, 0xFFB5, 0x107B5);
    QTest::newRow("type 6")
        << HexImage().ela(0).record(6, 0, QByteArray()).data(0, 0x20).eof().text() << refused
        << 2 << none << none << parseLog(QStringLiteral("p_hex_record_t->type err"));
    QTest::newRow("field not hexadecimal")
        << HexImage().ela(0).line(":1000000000112233445566778899AABBCCDDEEF?78\n").eof().text()
        << refused << 2 << none << none << parseLog(QStringLiteral("hex digit err : data"));

    QTest::newRow("data before the first extended address record")
        << HexImage().data(0, 0x20).ela(0).data(0x20, 0x20).eof().text() << done << 4
        << QStringList{pg(0, 32)} << QStringList{rg(0, 0x40)} << none;
    QTest::newRow("first page at 0x10000")
        << HexImage().ela(1).data(0x10000, 0x20).eof().text() << done << 3
        << QStringList{pg(0x10000, 16)} << QStringList{rg(0x10000, 0x10020)} << none;
    // The collect pass refuses too, so no page reaches the device; the program pass has already
    // sent the page at 0x1000 when 0x1400 arrives.
    QTest::newRow("page inside an earlier one")
        << HexImage().ela(0).data(0x1000, 0x800).data(0x1400, 0x20).eof().text() << refused << 67
        << QStringList{pg(0x1000, 1024)} << QStringList{rg(0x1000, 0x1800), rg(0x1400, 0)}
        << planLog(QStringLiteral("spihex pages overlap, page address : 0x00001400"));
    // A page from 0xFF0 would run to 0x17F0, into the region already at 0x1000.
    QTest::newRow("page reaching into a later region")
        << HexImage().ela(0).data(0x1000, 0x20).data(0x3000, 0x20).data(0xFF0, 0x20).eof().text()
        << refused << 5 << QStringList{pg(0x1000, 1024), pg(0x3000, 1024)}
        << QStringList{rg(0x1000, 0x1800), rg(0x3000, 0x3800), rg(0xFF0, 0)}
        << planLog(QStringLiteral("spihex pages overlap, page address : 0x00000ff0"));
    // A page from 0xFFFFFFE0 would end past the largest 32-bit address.
    QTest::newRow("page reaching past 32-bit addresses")
        << HexImage().ela(0xFFFF).data(0xFFFFFFE0, 0x20).eof().text() << refused << 3 << none
        << QStringList{rg(0xFFFFFFE0, 0)}
        << planLog(QStringLiteral("spihex data beyond the 32-bit address space, page address : 0xffffffe0"));
    QTest::newRow("no data record")
        << HexImage().ela(0).eof().text() << refused << 2 << none << none
        << planLog(QStringLiteral("spihex image has no data"));
    QTest::newRow("end-of-file record alone")
        << HexImage().eof().text() << refused << 1 << none << none
        << planLog(QStringLiteral("spihex image has no data"));
    // An extended address record with fewer than two data bytes is refused by the plan, not the
    // parser.
    QTest::newRow("extended address record of one byte")
        << HexImage().ela(0).data(0, 0x20).record(4, 0, hexBytes("00")).data(0x20, 0x20).eof()
               .text()
        << refused << 3 << none << QStringList{rg(0, 0)}
        << planLog(QStringLiteral("spihex extended address record too short, len : 1"));
    QTest::newRow("extended address record without bytes")
        << HexImage().record(4, 0, QByteArray()).data(0, 0x20).eof().text() << refused << 1
        << none << none
        << planLog(QStringLiteral("spihex extended address record too short, len : 0"));
}

// Both passes over each image: the collect pass must refuse exactly what
// the program pass would refuse, before anything is sent, and lay out the
// same regions; the program pass's pages land in a flash model whose
// regions verify.
void TestRtxImage::imageLayouts()
{
    QFETCH(QByteArray, file);
    QFETCH(Outcome, outcome);
    QFETCH(int, linesRead);
    QFETCH(QStringList, pages);
    QFETCH(QStringList, regions);
    QFETCH(QStringList, log);

    RtxImagePlan plan;
    // The collect pass sends nothing, so its regions have spans but every CRC is still 0.
    const Pass collect = runPass(file, plan, false);
    QCOMPARE(collect.outcome, outcome);
    QCOMPARE(collect.linesRead, linesRead);
    QCOMPARE(collect.log, log);
    QCOMPARE(regionSpans(plan), regions);
    for (quint32 i = 0; i < plan.region_num(); ++i)
        QCOMPARE(plan.regions()[i].crc, 0u);

    FlashModel flash;
    // The same plan is reused, and begin starts it afresh, so both passes must read, log and
    // refuse identically.
    const Pass program = runPass(file, plan, true, &flash);
    QCOMPARE(program.outcome, outcome);
    QCOMPARE(program.linesRead, linesRead);
    QCOMPARE(program.log, log);
    QCOMPARE(pageList(program), pages);
    QCOMPARE(program.frameFault, QString());
    // Pages and frames are checked even for refused images; regions and CRCs only when the image
    // finished.
    if (outcome != Outcome::Finished)
        return;
    QCOMPARE(regionSpans(plan), regions);
    QCOMPARE(crcFault(plan, program, flash), QString());

    // Every byte of the image is in the flash where its record put it.
    QBuffer lines;
    lines.setData(file);
    lines.open(QIODevice::ReadOnly);
    // Tracks the base the same way as the plan is expected to: type 4 sets the upper 16 bits, type
    // 2 sets the segment times 16; reading stops at the end-of-file record or the first refused
    // line.
    quint32 upper = 0;
    while (!lines.atEnd()) {
        st_hex_record rec;
        if (!SpihexParser::spihex_data_parse(lines.readLine().constData(), &rec)
                || rec.type == SpihexParser::EndOfFile)
            break;
        if (rec.type == SpihexParser::ExtendedLinearAddress)
            upper = quint32(rec.data[0]) << 24 | quint32(rec.data[1]) << 16;
        if (rec.type == SpihexParser::ExtendedSegmentAddress)
            upper = (quint32(rec.data[0]) << 8 | rec.data[1]) << 4;
        if (rec.type == SpihexParser::Data)
            QCOMPARE(flash.span(upper + rec.addr, upper + rec.addr + rec.len),
                     QByteArray(reinterpret_cast<const char *>(rec.data), rec.len));
    }
}

void TestRtxImage::planRefusesMoreAfterItEnded()
{
    RtxImagePlan plan;
    // Passes the HexImage straight through its QByteArray conversion.
    QCOMPARE(runPass(HexImage().ela(0).data(0, 0x20).eof(), plan, false).outcome,
             Outcome::Finished);
    // Once finished, the plan refuses any further line, even a valid end record, and keeps its
    // regions.
    QVERIFY(!plan.feedLine(":00000001FF\n"));
    QCOMPARE(regionSpans(plan), QStringList{rg(0, 0x20)});

    // A pass refused on a bad line leaves the plan refusing every later line and never finished.
    QCOMPARE(runPass(HexImage().ela(0).line("x\n").eof(), plan, false).outcome, Outcome::Refused);
    QVERIFY(!plan.feedLine(":00000001FF\n"));
    QVERIFY(!plan.finished());
}

// A record that comes without its line does not take the line of the one
// fed before it.
void TestRtxImage::recordFedDirectlyNamedWithoutLine()
{
    RtxImagePlan plan;
    QBuffer lines;
    // Leaves the first page open at 0x7F0 with no end record, so the next record must fit before
    // 0x800.
    lines.setData(HexImage().ela(0).data(0, 0x7F0));
    QVERIFY(lines.open(QIODevice::ReadOnly));
    while (!lines.atEnd())
        QVERIFY(plan.feedLine(lines.readLine().constData()));
    st_hex_record record;
    QVERIFY(SpihexParser::spihex_data_parse(hexLine(0, 0x7F0, QByteArray(17, 'x')).constData(), &record));

    MessageCapture log;
    // Handing a record straight to feed, with no line behind it, must give a message without the
    // line number of the last line fed.
    QVERIFY(!plan.feed(record));
    const QString named = QStringLiteral("program_firmware: spihex record past the end of its page, "
                                         "address : 0x000007f0 len : 17 page : 0x00000000 .. 0x00000800");
    QCOMPARE(records(log), QStringList{named});
}

void TestRtxImage::standardToolImages_data()
{
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QStringList>("arguments");
    // Each piece is written to pieceN.bin, where N is its pair index, and lands at its offset.
    QTest::addColumn<QList<int>>("pieces");  // offset, size pairs
    QTest::addColumn<QStringList>("regions");

    // objcopy marks addresses above 64 KiB with segment records; images of
    // every shape from each tool are in tst_rtximagetools.
    QTest::newRow("objcopy, 16 bytes a record")
        << "objcopy" << QStringList{"-I", "binary", "-O", "ihex", "piece0.bin", "image.hex"}
        << QList<int>{0, 0xC345} << QStringList{rg(0, 0xC346)};
    QTest::newRow("srec_cat, 16 bytes a record")
        << "srec_cat"
        << QStringList{"piece0.bin", "-binary", "-o", "image.hex", "-intel", "-obs=16"}
        << QList<int>{0, 0x12345} << QStringList{rg(0, 0x12346)};
    QTest::newRow("srec_cat, 32 bytes a record")
        << "srec_cat"
        << QStringList{"piece0.bin", "-binary", "-o", "image.hex", "-intel", "-obs=32"}
        << QList<int>{0, 0x12345} << QStringList{rg(0, 0x12346)};
    // The second piece, 0x1001 bytes from 0x20020, ends its region at 0x21022 after rounding up to
    // a whole word.
    QTest::newRow("srec_cat, two pieces")
        << "srec_cat"
        << QStringList{"piece0.bin", "-binary", "piece1.bin", "-binary", "-offset", "0x20020",
                       "-o", "image.hex", "-intel", "-obs=32"}
        << QList<int>{0, 0x9000, 0x20020, 0x1001}
        << QStringList{rg(0, 0x9000), rg(0x20020, 0x21022)};
}

// Binaries turned into Intel HEX by standard tools, with the extended
// linear address record at 0 added where the tool leaves it out and single
// line ends: the flash
// holds the binaries byte for byte and each region verifies.
void TestRtxImage::standardToolImages()
{
    QFETCH(QString, tool);
    QFETCH(QStringList, arguments);
    QFETCH(QList<int>, pieces);
    QFETCH(QStringList, regions);

    TestDir dir;
    QVERIFY(dir.isValid());
    FlashModel expected;
    // The expected flash holds each piece at its offset over 0xFF, as the device would read it
    // after programming.
    for (int i = 0; i + 1 < pieces.size(); i += 2) {
        const QByteArray bytes = randomBytes(pieces.at(i + 1));
        QVERIFY(writeFileBytes(QStringLiteral("piece%1.bin").arg(i / 2), bytes));
        QVERIFY(expected.write(quint32(pieces.at(i)), bytes));
    }
    QVERIFY2(runTool(tool, arguments), qPrintable(tool + " failed (scripts/setup installs it)"));
    QFile hex(QStringLiteral("image.hex"));
    QVERIFY(hex.open(QIODevice::ReadOnly));
    // objcopy ends its lines with CR LF, which the image format refuses.
    QByteArray file = hex.readAll().replace("\r\n", "\n");
    // An image that does not open with a type 4 record gets ela(0) placed first, with its checksum
    // of 0xFA.
    if (!file.startsWith(":02000004"))
        file.prepend(":020000040000FA\n");

    RtxImagePlan plan;
    QCOMPARE(runPass(file, plan, false).outcome, Outcome::Finished);
    QCOMPARE(regionSpans(plan), regions);

    FlashModel flash;
    const Pass program = runPass(file, plan, true, &flash);
    QCOMPARE(program.outcome, Outcome::Finished);
    QCOMPARE(regionSpans(plan), regions);
    // Compares the whole flash, so a stray byte outside every piece also fails.
    QVERIFY(flash.bytes() == expected.bytes());
    QCOMPARE(crcFault(plan, program, flash), QString());
}

void TestRtxImage::progress_data()
{
    QTest::addColumn<bool>("program");
    QTest::addColumn<qint64>("pos");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<int>("percent");
    // The rows expect the collect pass to run from 65 to 75 and the program pass from 75 to 95,
    // truncated: a third of a program pass is 75 + 20 / 3, which gives 81, and 2999 of 3000 gives
    // 94.
    QTest::newRow("collect, first line of many") << false << qint64(16) << qint64(100000) << 65;
    QTest::newRow("collect, end") << false << qint64(3000) << qint64(3000) << 75;
    QTest::newRow("collect, a third") << false << qint64(1) << qint64(3) << 68;
    QTest::newRow("program, first line of many") << true << qint64(16) << qint64(100000) << 75;
    QTest::newRow("program, just short of the end") << true << qint64(2999) << qint64(3000) << 94;
    QTest::newRow("program, end") << true << qint64(3000) << qint64(3000) << 95;
    QTest::newRow("program, a third") << true << qint64(1) << qint64(3) << 81;
}

void TestRtxImage::progress()
{
    QFETCH(bool, program);
    QFETCH(qint64, pos);
    QFETCH(qint64, size);
    QFETCH(int, percent);
    QCOMPARE(RtxImagePlan::progressPercent(program, pos, size), percent);
}

void TestRtxImage::eraseAddresses_data()
{
    QTest::addColumn<quint32>("start");
    QTest::addColumn<quint32>("end");
    QTest::addColumn<QList<quint32>>("addresses");
    // Erase addresses step 0x1000 from the region's start while below its end: 0x1000 to 0x2800
    // gives 0x1000 and 0x2000.
    QTest::newRow("6144 bytes") << 0x1000u << 0x2800u << QList<quint32>{0x1000, 0x2000};
    // The start is not rounded down to 4 KiB: 0x10100 is the only address, since 0x11100 is past
    // the end.
    QTest::newRow("unaligned start") << 0x10100u << 0x10900u << QList<quint32>{0x10100};
    QTest::newRow("exactly 8192 bytes") << 0x0u << 0x2000u << QList<quint32>{0x0, 0x1000};
    // One byte past 0x2000 needs a third erase at 0x2000.
    QTest::newRow("one byte more") << 0x0u << 0x2001u << QList<quint32>{0x0, 0x1000, 0x2000};
    QTest::newRow("empty") << 0x3000u << 0x3000u << QList<quint32>{};
    // An end at or below the start gives no addresses.
    QTest::newRow("end below start") << 0x3000u << 0x1000u << QList<quint32>{};
}

void TestRtxImage::eraseAddresses()
{
    QFETCH(quint32, start);
    QFETCH(quint32, end);
    QFETCH(QList<quint32>, addresses);
    // The CRC is 0; only start and end decide the addresses.
    const st_rtx_region region{start, end, 0};
    QCOMPARE(RtxImagePlan::eraseAddresses(region).toList(), addresses);
}

QTEST_GUILESS_MAIN(TestRtxImage)
#include "tst_rtximage.moc"
