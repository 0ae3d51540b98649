// RTX images made by standard tools that this project did not write
// (objcopy, srec_cat and Python's intelhex), in the shapes a package author
// meets: one region and several with gaps, an unaligned start and a partial
// last page, 64 KiB crossings lined up with the page grid and not, segment
// address records, each with and without a leading extended linear address
// record. Each image either goes byte for byte into the simulated module's
// flash, as the tool itself reads the image (0xFF in its gaps), with every
// region's CRC equal to zlib's, or is refused before anything is erased;
// a record past the end of its page is then named with its line in the
// tool's file.
// Only the image steps run (erase, program, verify), after the worker has
// brought the flash loader up.
#include "support/loaderbench.h"
#include "support/messagecapture.h"
#include "support/testdir.h"
#include "support/testfiles.h"

#include "User/Module/settingmanage/settingmanage.h"
#include "User/Module/upgvermanage/upgvermanage.h"

#include <QFile>
#include <QProcess>
#include <QtTest>

#include <algorithm>

#include <zlib.h>

namespace {

const int kToolMs = 30000;
// Debian's interpreter, for which python3-intelhex is installed (a python3
// found first on PATH may be another one).
const QString kPython = QStringLiteral("/usr/bin/python3");
const QByteArray kLeadingEla = ":020000040000FA\n";
const quint32 kPageBytes = 2048;
const QString kPastPage = QStringLiteral("spihex record past the end of its page");

enum class Tool { Objcopy, SrecCat, IntelHex };
enum class Lead { With, Without }; // a leading extended linear address record of 0

struct Piece
{
    quint32 address;
    int size;
};

// A data record that runs past the end of the page that began at page;
// len 0: none.
struct PastPage
{
    quint32 address;
    int len;
    quint32 page;
};

quint32 zlibCrc(const QByteArray &data)
{
    return quint32(crc32(0L, reinterpret_cast<const Bytef *>(data.constData()), uInt(data.size())));
}

QString hex(quint32 value)
{
    return QStringLiteral("0x") + QString::number(value, 16);
}

QString hex8(quint32 value)
{
    return QStringLiteral("0x%1").arg(value, 8, 16, QLatin1Char('0'));
}

// The line (from 1) of the data record at address in an image, or 0.
int lineOf(const QByteArray &image, quint32 address)
{
    const QList<QByteArray> lines = image.split('\n');
    quint32 base = 0;
    for (int i = 0; i < lines.size(); ++i) {
        const QByteArray record = QByteArray::fromHex(lines.at(i).mid(1));
        if (record.size() < 5)
            continue;
        const quint32 offset = quint32(quint8(record[1])) << 8 | quint8(record[2]);
        const quint32 value = record.size() > 5 ? quint32(quint8(record[4])) << 8 | quint8(record[5]) : 0;
        if (record[3] == 4)
            base = value << 16;
        else if (record[3] == 2)
            base = value << 4;
        else if (record[3] == 0 && base + offset == address)
            return i + 1;
    }
    return 0;
}

// Runs a tool; false, with its error output in *error, when it fails.
bool run(const QString &program, const QStringList &arguments, QString *error)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(kToolMs) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        *error = program + QLatin1Char(' ') + arguments.join(QLatin1Char(' ')) + QStringLiteral(": ")
            + QString::fromLocal8Bit(process.readAllStandardError())
            + QStringLiteral(" (scripts/setup installs binutils, srecord and python3-intelhex)");
        return false;
    }
    return true;
}

// The image file of pieces that the tool writes, perRecord data bytes a
// record where the tool lets one choose (objcopy writes 16).
bool makeImage(Tool tool, const QList<Piece> &pieces, int perRecord, QString *error)
{
    QStringList files;
    for (int i = 0; i < pieces.size(); ++i)
        files << QStringLiteral("piece%1.bin").arg(i);
    switch (tool) {
    case Tool::SrecCat: {
        QStringList arguments;
        for (int i = 0; i < pieces.size(); ++i)
            arguments << files.at(i) << "-binary" << "-offset" << hex(pieces.at(i).address);
        arguments << "-o" << "image.hex" << "-intel" << QStringLiteral("-obs=%1").arg(perRecord);
        return run(QStringLiteral("srec_cat"), arguments, error);
    }
    case Tool::IntelHex: {
        QStringList arguments{"-c",
                              "import sys\n"
                              "from intelhex import IntelHex\n"
                              "ih = IntelHex()\n"
                              "for name, at in zip(sys.argv[3::2], sys.argv[4::2]):\n"
                              "    ih.puts(int(at, 0), open(name, 'rb').read())\n"
                              "ih.write_hex_file(sys.argv[1], byte_count=int(sys.argv[2]))\n",
                              "image.hex", QString::number(perRecord)};
        for (int i = 0; i < pieces.size(); ++i)
            arguments << files.at(i) << hex(pieces.at(i).address);
        return run(kPython, arguments, error);
    }
    case Tool::Objcopy: {
        // One file per piece, joined as a package author would join them:
        // one end-of-file record, at the end.
        QByteArray joined;
        for (int i = 0; i < pieces.size(); ++i) {
            const QString out = QStringLiteral("piece%1.hex").arg(i);
            if (!run(QStringLiteral("objcopy"),
                     {"-I", "binary", "-O", "ihex", "--change-addresses", hex(pieces.at(i).address), files.at(i), out},
                     error)) {
                return false;
            }
            QFile file(out);
            if (!file.open(QIODevice::ReadOnly))
                return false;
            for (const QByteArray &line : file.readAll().split('\n')) {
                const bool last = i + 1 == pieces.size();
                if (!line.isEmpty() && (last || (!line.startsWith(":00000001") && !line.startsWith(":04000003"))))
                    joined += line + '\n';
            }
        }
        return writeFileBytes(QStringLiteral("image.hex"), joined);
    }
    }
    return false;
}

// The bytes from start to end as the tool reads the image, 0xFF in its gaps.
bool readImage(Tool tool, quint32 start, quint32 end, QByteArray *bytes, QString *error)
{
    bool ok = false;
    switch (tool) {
    case Tool::Objcopy:
        ok = run(QStringLiteral("objcopy"), {"-I", "ihex", "-O", "binary", "--gap-fill", "0xFF", "image.hex", "read.bin"},
                 error);
        break;
    case Tool::SrecCat:
        ok = run(QStringLiteral("srec_cat"),
                 {"image.hex", "-intel", "-fill", "0xFF", hex(start), hex(end), "-offset", "-" + hex(start), "-o",
                  "read.bin", "-binary"},
                 error);
        break;
    case Tool::IntelHex:
        ok = run(kPython,
                 {"-c",
                  "import sys\n"
                  "from intelhex import IntelHex\n"
                  "ih = IntelHex(sys.argv[1])\n"
                  "open(sys.argv[2], 'wb').write(ih.tobinstr(start=int(sys.argv[3], 0), end=int(sys.argv[4], 0) - 1))\n",
                  "image.hex", "read.bin", hex(start), hex(end)},
                 error);
        break;
    }
    QFile file(QStringLiteral("read.bin"));
    if (!ok || !file.open(QIODevice::ReadOnly))
        return false;
    *bytes = file.readAll();
    return true;
}

// The record that names a record past its page, with the line that the
// record has in the image.
QString pastPageText(const QByteArray &image, const PastPage &past)
{
    return kPastPage
        + QStringLiteral(", line : %1 address : %2 len : %3 page : %4 .. %5")
              .arg(lineOf(image, past.address))
              .arg(hex8(past.address))
              .arg(past.len)
              .arg(hex8(past.page), hex8(past.page + kPageBytes));
}

// The texts of the headed records that name a record past its page.
QStringList pastPageRecords(const MessageCapture &log)
{
    const QString textStart = QStringLiteral("\n ") + kPastPage;
    QStringList texts;
    for (const QString &message : log.messages()) {
        const int at = message.indexOf(textStart);
        if (at >= 0)
            texts << message.mid(at + 2);
    }
    return texts;
}

// The content of piece index: distinct from its neighbours and from the
// 0xFF of erased flash, so that a misplaced byte shows.
QByteArray pieceBytes(int index, int size)
{
    QByteArray bytes = PackageFixture::patternBytes(size, 100 + index);
    std::replace(bytes.begin(), bytes.end(), '\xFF', '\x7E');
    return bytes;
}

} // namespace

Q_DECLARE_METATYPE(Tool)
Q_DECLARE_METATYPE(Lead)
Q_DECLARE_METATYPE(Piece)
Q_DECLARE_METATYPE(PastPage)

class TestRtxImageTools : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    void toolImages_data();
    void toolImages();
};

void TestRtxImageTools::cleanup()
{
    UpgVerManage::destroy_instance();
    SettingManage::destroy_instance();
}

void TestRtxImageTools::toolImages_data()
{
    QTest::addColumn<Tool>("tool");
    QTest::addColumn<int>("perRecord");
    QTest::addColumn<QList<Piece>>("pieces");
    QTest::addColumn<Lead>("lead");
    QTest::addColumn<int>("regions"); // 0: refused before any erase
    QTest::addColumn<PastPage>("past");

    struct Shape
    {
        const char *name;
        Tool tool;
        int perRecord;
        QList<Piece> pieces;
        int regions;
        PastPage past = {0, 0, 0};
    };
    QList<Piece> eleven;
    for (int i = 0; i < 11; ++i)
        eleven.append({quint32(i) * 0x2000, 0x40});
    const QList<Piece> onThe32Grid = {{0x1A0, 0x700}, {0x8E0, 0x200}, {0x3020, 0x10}, {0xF7E0, 0x1000}};
    const QList<Shape> shapes = {
        {"one region", Tool::SrecCat, 32, {{0, 0x1234}}, 1},
        {"one region", Tool::Objcopy, 16, {{0, 0x1234}}, 1},
        {"one region", Tool::IntelHex, 32, {{0, 0x1234}}, 1},
        {"regions with gaps", Tool::SrecCat, 16, {{0, 0x900}, {0x3000, 0x1001}, {0x9100, 0x20}}, 3},
        {"regions with gaps", Tool::Objcopy, 16, {{0, 0x900}, {0x3000, 0x1001}, {0x9100, 0x20}}, 3},
        {"regions with gaps", Tool::IntelHex, 32, {{0, 0x900}, {0x3000, 0x1001}, {0x9100, 0x20}}, 3},
        {"gap inside a page", Tool::IntelHex, 16, {{0x40, 0x100}, {0x240, 0x100}}, 1},
        // srec_cat soon writes a short record to bring its records onto
        // their grid, so the one at 0x9A0 runs past the page from 0x1B5.
        {"start 0x1B5, partial last page", Tool::SrecCat, 32, {{0x1B5, 0x1A2B}}, 0, {0x9A0, 32, 0x1B5}},
        {"start 0x1C0, partial last page", Tool::SrecCat, 32, {{0x1C0, 0x1A2B}}, 1},
        {"start 0x1B5, partial last page", Tool::Objcopy, 16, {{0x1B5, 0x1A2B}}, 1},
        {"start 0x1B5, partial last page", Tool::IntelHex, 16, {{0x1B5, 0x1A2B}}, 1},
        {"64 KiB crossing on the page grid", Tool::SrecCat, 32, {{0x8000, 0x10020}}, 2},
        {"64 KiB crossing on the page grid", Tool::IntelHex, 32, {{0x8000, 0x10020}}, 2},
        {"64 KiB crossing on the page grid", Tool::Objcopy, 16, {{0x8000, 0x10020}}, 2},
        {"64 KiB crossing off the page grid", Tool::SrecCat, 32, {{0xFF00, 0x1000}}, 1},
        {"64 KiB crossing off the page grid", Tool::IntelHex, 32, {{0xFF00, 0x1000}}, 1},
        {"64 KiB crossing off the page grid", Tool::Objcopy, 16, {{0xFF00, 0x1000}}, 1},
        // objcopy and intelhex begin their grid of records again at 64 KiB
        // and after a gap, which only a run that starts on the grid keeps.
        {"64 KiB crossing from 0xFFB5", Tool::Objcopy, 16, {{0xFFB5, 0x1000}}, 0, {0x107B0, 16, 0xFFB5}},
        {"gap of 8 bytes inside a page", Tool::IntelHex, 32, {{0, 0x10}, {0x18, 0x900}}, 0, {0x7F8, 32, 0}},
        // Runs that start on multiples of 32 suit every tool: a gap inside
        // a page and a 64 KiB crossing inside a page stay in their region.
        {"runs on multiples of 32", Tool::SrecCat, 32, onThe32Grid, 3},
        {"runs on multiples of 32", Tool::IntelHex, 32, onThe32Grid, 3},
        {"runs on multiples of 32", Tool::Objcopy, 16, onThe32Grid, 3},
        {"record across 0x10000", Tool::SrecCat, 32, {{0xFFF0, 0x40}}, 1},
        {"0x12000 bytes from 0x100", Tool::SrecCat, 32, {{0x100, 0x12000}}, 1},
        {"0x12000 bytes from 0x100", Tool::IntelHex, 32, {{0x100, 0x12000}}, 1},
        {"segment records above 64 KiB", Tool::Objcopy, 16, {{0x20000, 0x1801}}, 1},
        // The second piece's segments are two regions: the second segment
        // does not follow a whole one.
        {"segment records, two pieces", Tool::Objcopy, 16, {{0x100, 0x800}, {0x2F000, 0x1100}}, 3},
        {"eleven regions", Tool::SrecCat, 32, eleven, 0},
        {"gap of 8 bytes inside a page", Tool::SrecCat, 32, {{0, 0x10}, {0x18, 0x900}}, 1},
    };
    for (const Shape &shape : shapes) {
        const char *tool = shape.tool == Tool::Objcopy ? "objcopy" : shape.tool == Tool::SrecCat ? "srec_cat"
                                                                                               : "intelhex";
        for (const Lead lead : {Lead::With, Lead::Without}) {
            QTest::addRow("%s, %s, %d a record, %s leading 04", shape.name, tool, shape.perRecord,
                          lead == Lead::With ? "with" : "without")
                << shape.tool << shape.perRecord << shape.pieces << lead << shape.regions << shape.past;
        }
    }
}

void TestRtxImageTools::toolImages()
{
    QFETCH(Tool, tool);
    QFETCH(int, perRecord);
    QFETCH(QList<Piece>, pieces);
    QFETCH(Lead, lead);
    QFETCH(int, regions);
    QFETCH(PastPage, past);

    TestDir dir;
    quint32 start = 0xFFFFFFFFu;
    quint32 end = 0;
    QByteArray expected; // from start to end, as placed
    for (int i = 0; i < pieces.size(); ++i) {
        QVERIFY(writeFileBytes(QStringLiteral("piece%1.bin").arg(i), pieceBytes(i, pieces.at(i).size)));
        start = std::min(start, pieces.at(i).address);
        end = std::max(end, pieces.at(i).address + quint32(pieces.at(i).size));
    }
    expected.fill('\xFF', int(end - start));
    for (int i = 0; i < pieces.size(); ++i)
        expected.replace(int(pieces.at(i).address - start), pieces.at(i).size, pieceBytes(i, pieces.at(i).size));

    QString error;
    QVERIFY2(makeImage(tool, pieces, perRecord, &error), qPrintable(error));
    QByteArray toolBytes;
    QVERIFY2(readImage(tool, start, end, &toolBytes, &error), qPrintable(error));
    QVERIFY2(toolBytes == expected, "the tool does not read back what it wrote");

    // Line ends are LF (objcopy writes CR LF); the leading record of 0 is
    // added or taken away, which changes no address.
    QFile made(QStringLiteral("image.hex"));
    QVERIFY(made.open(QIODevice::ReadOnly));
    QByteArray image = made.readAll().replace("\r\n", "\n");
    if (image.startsWith(kLeadingEla))
        image.remove(0, kLeadingEla.size());
    if (lead == Lead::With)
        image.prepend(kLeadingEla);

    LoaderBench bench;
    QVERIFY(bench.addImage(image));
    QVERIFY(bench.bringUp());
    MessageCapture log;
    const bool erased = bench.worker->upgrade_rtx_erase_sectors();
    if (regions == 0) {
        QVERIFY(!erased);
        QVERIFY(!bench.loaderSteps().contains(SimStep::Erase));
        QCOMPARE(bench.sim.flashSectors(), 0);
        if (past.len > 0)
            QCOMPARE(pastPageRecords(log), QStringList{pastPageText(image, past)});
        return;
    }
    QVERIFY(erased);
    QVERIFY(bench.worker->program_firmware(UpgradeSteps::RTX_RW_PROGRAM));
    QVERIFY(bench.worker->verify_firmware_flash());
    QCOMPARE(bench.sim.errors(), QStringList());
    QCOMPARE(int(bench.worker->region_num()), regions);

    // Inside the regions the flash holds the tool's bytes, 0xFF in their
    // gaps; outside them the tool reads nothing but gap.
    const auto toolAt = [&](quint32 from, quint32 to) {
        QByteArray bytes(int(to - from), '\xFF');
        for (quint32 a = std::max(from, start); a < std::min(to, end); ++a)
            bytes[int(a - from)] = toolBytes.at(int(a - start));
        return bytes;
    };
    QByteArray covered(int(end - start), '\0');
    for (quint32 i = 0; i < bench.worker->region_num(); ++i) {
        const st_rtx_region &region = bench.worker->regions()[i];
        const QByteArray bytes = toolAt(region.start, region.end);
        QVERIFY2(bench.sim.flashAt(region.start, region.end - region.start) == bytes,
                 qPrintable(QStringLiteral("region %1: %2 to %3").arg(i).arg(hex(region.start), hex(region.end))));
        QCOMPARE(region.crc, zlibCrc(bytes));
        for (quint32 a = std::max(region.start, start); a < std::min(region.end, end); ++a)
            covered[int(a - start)] = 1;
    }
    for (int k = 0; k < covered.size(); ++k) {
        if (!covered.at(k))
            QVERIFY2(toolBytes.at(k) == '\xFF', qPrintable(QStringLiteral("data outside the regions at ")
                                                           + hex(start + quint32(k))));
    }
}

QTEST_GUILESS_MAIN(TestRtxImageTools)
#include "tst_rtximagetools.moc"
