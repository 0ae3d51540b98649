// The firmware package object: the package index and the target versions,
// the firmware file look-ups and the DSP image. Packages are built with
// PackageFixture in each test's own current directory (Windows rule, base
// "./"); the macOS rule is checked by giving the look-ups an absolute base.
#include "User/Module/settingmanage/settingmanage.h"
#include "User/Module/upgvermanage/dspimage.h"
#include "User/Module/upgvermanage/firmwarelookup.h"
#include "User/Module/upgvermanage/upgvermanage.h"
#include "support/messagecapture.h"
#include "support/packagefixture.h"
#include "support/settingsfixture.h"
#include "support/testdir.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QtTest>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// Destroys both process-wide objects, in the exit order, before the test's
// folder goes away.
struct InstanceGuard
{
    // Each test declares TestDir before InstanceGuard, and locals are destroyed in reverse order,
    // so this destructor runs first. A test that has already destroyed UpgVerManage still reaches
    // here: indexLogsAndSixteenByteFields shows that a second destroy_instance logs nothing.
    ~InstanceGuard()
    {
        UpgVerManage::destroy_instance();
        SettingManage::destroy_instance();
    }
};

using Entry = PackageFixture::IndexEntry;

// These values index kLookUpNames, travel as the int "which" data column, and bound the
// Mcu..Flashloader loops, so their order must stay in step with that array.
enum LookUp { Mcu, Rtx, Preloader, Flashloader };

// These are the function names the look-ups write into their log records, in LookUp order.
// isRecord matches them against the record prefix.
const char *const kLookUpNames[] = {"get_internal_upg_mcu_file", "get_internal_upg_rtx_file",
                                    "get_internal_upg_rtx_preloader_file",
                                    "get_internal_upg_rtx_flashloader_file"};

// Sends one LookUp value to the matching look-up method. Any value other than the first three
// falls to the flash loader look-up.
QString lookUp(int which, const QString &hw, int kind)
{
    // Going through get_instance on each call means the first look-up in a test also constructs
    // the object and reads the index.
    UpgVerManage *upg = UpgVerManage::get_instance();
    switch (which) {
    case Mcu:
        return upg->get_internal_upg_mcu_file(hw, kind);
    case Rtx:
        return upg->get_internal_upg_rtx_file(hw, kind);
    case Preloader:
        return upg->get_internal_upg_rtx_preloader_file(hw, kind);
    default:
        return upg->get_internal_upg_rtx_flashloader_file(hw, kind);
    }
}

// "[ User/Module/upgvermanage : N : function "time" ] \n text"
bool isRecord(const QString &message, const QString &function, const QString &text)
{
    // The prefix holds the module path, a line number, the function name (escaped so it matches
    // literally) and a quoted yyyy/MM/dd hh:mm:ss:zzz timestamp. It ends with "] ", a newline and
    // a space. Only the start is anchored here.
    const QRegularExpression form(
        QStringLiteral("^\\[ User/Module/upgvermanage : \\d+ : %1 "
                       "\"\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d:\\d{3}\" \\] \\n ")
            .arg(QRegularExpression::escape(function)));
    const QRegularExpressionMatch match = form.match(message);
    // Everything after the matched prefix must equal the text exactly, so a record with extra
    // trailing words fails.
    return match.hasMatch() && message.mid(match.capturedLength()) == text;
}

// A text item as the debug stream writes it.
QString quoted(const QString &path)
{
    // Backslashes are doubled before quotes are escaped. The other order would double the
    // backslashes just added for quotes. Example: a\b"c becomes a\\b\"c, then gets wrapped in
    // quotes.
    QString escaped = path;
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

// The caller's storage for the DSP image, zeroed as the upgrade step does.
struct DspOutput
{
    // The buffer is DSP_IMAGE_BUFFER_SIZE bytes of zero, so padding written by the image builder
    // and untouched bytes are both zero unless a test marks them.
    std::vector<unsigned char> buffer = std::vector<unsigned char>(DSP_IMAGE_BUFFER_SIZE, 0);
    int length = 0;
    // Value-initialised to all zero bytes. Several tests compare the table with 124 zero bytes to
    // show that nothing was appended.
    _dev_dsp_fw_info_ table{};

    QByteArray image() const
    {
        // Only the first length bytes count as the image; the rest of the buffer is not part of
        // the result.
        return QByteArray(reinterpret_cast<const char *>(buffer.data()), length);
    }
    QByteArray tableBytes() const
    {
        // The table's raw bytes, used to check its layout on the wire rather than its field
        // values.
        return QByteArray(reinterpret_cast<const char *>(&table), sizeof table);
    }
};

using Segment = PackageFixture::Segment;

} // namespace

// Needed so that QList<Segment> can be a QTest data column in the DSP tests.
Q_DECLARE_METATYPE(QList<Segment>)

class TestUpgVerManage : public QObject
{
    Q_OBJECT

private slots:
    // The index is read once, when get_instance constructs the object; these slots check what is
    // read and when.
    void noIndexFile();
    void versions_data();
    void versions();
    void indexLogsAndSixteenByteFields();
    void indexReadOncePerInstance();
    void indexBelowUpgPath();

    // File look-ups: the folder is built from the role, the hardware name and the part, and the
    // first matching entry is returned.
    void lookUps_data();
    void lookUps();
    void lookUpLogsDoubledSlashes();
    void unknownDeviceKind();
    void hostileHardwareVersion_data();
    void hostileHardwareVersion();
    void macosBaseFolder();
    void settingChangedBetweenLookUps();

    // DSP image assembly from D_xxxxxxxx.dat segment files, with the table of sizes and load
    // addresses.
    void dspImage_data();
    void dspImage();
    void dspAddresses_data();
    void dspAddresses();
    void dspAppendsToTheCallersTable();
    void dspNothingToBuild();
    void dspLimits_data();
    void dspLimits();
    void dspStandardPackage();

    // Both process-wide objects used from several threads at once.
    void concurrentLookUps();
    void lookUpWhileTheStoreIsRemade();
};

// With no package at all, construction logs one missing-index record, and every version query
// returns an empty string.
void TestUpgVerManage::noIndexFile()
{
    TestDir dir;
    InstanceGuard guard;
    MessageCapture log;
    UpgVerManage *upg = UpgVerManage::get_instance();
    // The second get_instance returns the same object and reads nothing again, which is why only
    // one record is captured.
    QCOMPARE(UpgVerManage::get_instance(), upg);

    const QStringList records = log.messages();
    QCOMPARE(records.size(), 1);
    QVERIFY2(isRecord(records.at(0), QStringLiteral("get_internal_upg_config_path"),
                      QStringLiteral("file not exist, path =  \".//internal_upg//Q7411_upg.ini\"")),
             qPrintable(records.at(0)));
    // Type -1 is included to show that an out-of-range type also returns empty rather than reading
    // anything.
    for (const int type : {0, 1, 2, -1}) {
        QCOMPARE(upg->get_mcu_ver(QStringLiteral("H1"), type), QString());
        QCOMPARE(upg->get_rtx_ver(QString(), type), QString());
    }
    QCOMPARE(UpgVerManage::get_internal_upg_config_path(), QString());
}

void TestUpgVerManage::versions_data()
{
    QTest::addColumn<QByteArray>("index");
    QTest::addColumn<QString>("hd");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("mcu");
    QTest::addColumn<QString>("rtx");

    // Builds one section whose four keys carry the type and the tag. For example, section("H1",
    // "1") gives PU_MCU_APP=pm1, PU_RTX_APP=pr1, BS_MCU_APP=bm1 and BS_RTX_APP=br1, so each
    // expected value shows which section and key answered.
    const auto section = [](const char *name, const char *tag) {
        return QByteArray("[") + name + "]\nPU_MCU_APP=pm" + tag + "\nPU_RTX_APP=pr" + tag
            + "\nBS_MCU_APP=bm" + tag + "\nBS_RTX_APP=br" + tag + "\n";
    };
    // The list separates hardware names with '%', and each name has its own section of that name.
    const QByteArray twoNames = "[upgrade]\nlist=H1%H12\n" + section("H1", "1") + section("H12", "12");

    // A name matches when it appears anywhere in the device text: "H1" is inside "Q7411_H1_X".
    // Type 1 reads the PU keys and type 0 the BS keys.
    QTest::newRow("type 1: PU values") << twoNames << "Q7411_H1_X" << 1 << "pm1" << "pr1";
    QTest::newRow("type 0: BS values") << twoNames << "Q7411_H1_X" << 0 << "bm1" << "br1";
    QTest::newRow("type 2, matching: no role")
        << twoNames << "H1" << 2 << "V0.0.0.0" << "V0.0.0.0";
    QTest::newRow("type 2, nothing matches") << twoNames << "K9" << 2 << "" << "";
    // "Q7411_H12" contains "H1", and H1 comes first in the list, so H1's section answers even
    // though H12 is the exact name.
    QTest::newRow("short name first takes the longer one's devices")
        << twoNames << "Q7411_H12" << 1 << "pm1" << "pr1";
    // With H12 listed first, it is tried first and matches, so the BS values tagged 12 come back.
    QTest::newRow("longer name first")
        << "[upgrade]\nlist=H12%H1\n" + section("H1", "1") + section("H12", "12")
        << "Q7411_H12" << 0 << "bm12" << "br12";
    // "A_B" contains both names; list order, not position in the text, picks B.
    QTest::newRow("both names in the text: first of the list")
        << "[upgrade]\nlist=B%A\n" + section("A", "a") + section("B", "b") << "A_B" << 1 << "pmb"
        << "prb";
    // "H1" does not contain "h1", so nothing matches and both values are empty.
    QTest::newRow("names are case-sensitive")
        << "[upgrade]\nlist=h1\n" + section("h1", "1") << "H1" << 1 << "" << "";
    // "H1%%H2" yields an empty name between H1 and H2. An empty name is contained in any text, so
    // "K9" matches it, and its keys are read from outside any section.
    QTest::newRow("doubled %: empty name, keys outside any section")
        << "PU_MCU_APP=pmg\nPU_RTX_APP=prg\n[upgrade]\nlist=H1%%H2\n" + section("H1", "1")
        << "K9" << 1 << "pmg" << "prg";
    // H1 comes before the empty name in the list, so its section still wins for "H1".
    QTest::newRow("doubled %: named entry still first")
        << "PU_MCU_APP=pmg\n[upgrade]\nlist=H1%%H2\n" + section("H1", "1") << "H1" << 1 << "pm1"
        << "pr1";
    // The empty name is first and matches everything. Keys under [General] are the ones outside
    // any section, so BS_MCU_APP reads bmg, and the absent BS_RTX_APP reads empty.
    QTest::newRow("leading %: empty name decides for all")
        << "[General]\nBS_MCU_APP=bmg\n[upgrade]\nlist=%H1\n" + section("H1", "1") << "H1" << 0
        << "bmg" << "";
    // "list=%" gives only empty names, and an empty device text contains the empty name.
    QTest::newRow("empty name matches an empty device text")
        << QByteArray("PU_MCU_APP=pmg\n[upgrade]\nlist=%\n") << "" << 1 << "pmg" << "";
    QTest::newRow("missing key reads empty")
        << QByteArray("[upgrade]\nlist=H1\n[H1]\nPU_MCU_APP=pm1\n") << "H1" << 1 << "pm1" << "";
    QTest::newRow("name without a section")
        << QByteArray("[upgrade]\nlist=H1\n") << "H1" << 0 << "" << "";
    QTest::newRow("no list") << section("H1", "1") << "H1" << 1 << "" << "";
    QTest::newRow("empty list") << "[upgrade]\nlist=\n" + section("H1", "1") << "H1" << 1 << ""
                                << "";
    // Fifteen bytes fit the 16-byte field with room to spare and come back whole.
    QTest::newRow("15-byte version whole")
        << QByteArray("[upgrade]\nlist=H1\n[H1]\nPU_MCU_APP=V1.2.3.4-abcdef\n") << "H1" << 1
        << "V1.2.3.4-abcdef" << "";
    QTest::newRow("20-byte version cut to 16")
        << QByteArray("[upgrade]\nlist=H1\n[H1]\nBS_RTX_APP=V1.2.3.4-abcdefghij\n") << "H1" << 0
        << "" << "V1.2.3.4-abcdefg";
    // The stored name is cut to "ABCDEFGHIJKLMNOP", which is what the device text contains. The
    // value is still read from the section under the full 20-byte name.
    QTest::newRow("20-byte name cut to 16")
        << QByteArray("[upgrade]\nlist=ABCDEFGHIJKLMNOPQRST\n[ABCDEFGHIJKLMNOPQRST]\nPU_MCU_APP=v\n")
        << "xABCDEFGHIJKLMNOPx" << 1 << "v" << "";
    // The toolkit spells a section name outside ASCII with %U escapes.
    QTest::newRow("UTF-8 name")
        << QByteArray("[upgrade]\nlist=硬件1\n[%U786C%U4EF61]\nPU_MCU_APP=V9\n") << "Q7411 硬件1"
        << 1 << "V9" << "";
}

// Each row writes its index into a fresh folder before get_instance, because the index is read
// only at construction.
void TestUpgVerManage::versions()
{
    QFETCH(QByteArray, index);
    QFETCH(QString, hd);
    QFETCH(int, type);
    QFETCH(QString, mcu);
    QFETCH(QString, rtx);

    TestDir dir;
    InstanceGuard guard;
    PackageFixture package;
    QVERIFY(package.writeIndex(index));
    UpgVerManage *upg = UpgVerManage::get_instance();
    QCOMPARE(upg->get_mcu_ver(hd, type), mcu);
    QCOMPARE(upg->get_rtx_ver(hd, type), rtx);
}

// Entry fields run name, PU MCU, PU RTX, BS MCU, BS RTX, as the order of the logged records shows.
void TestUpgVerManage::indexLogsAndSixteenByteFields()
{
    TestDir dir;
    InstanceGuard guard;
    PackageFixture package;
    QVERIFY(package.writeIndex(QList<Entry>{
        {QStringLiteral("H1"), QStringLiteral("V1.2.3.4-abcdef"), QStringLiteral("V1.2.3.4-abcdefghij"),
         QString(), QStringLiteral("b")},
        {QStringLiteral("H2"), QStringLiteral("p"), QStringLiteral("q"), QStringLiteral("r"),
         QStringLiteral("s")}}));
    // The log starts after the index is written, so it captures only construction: one path record
    // plus five records per entry, 1 + 2 × 5 = 11.
    MessageCapture log;
    UpgVerManage::get_instance();
    const QStringList expected = {
        QStringLiteral("dev_hd_ver:H1"),       QStringLiteral("pu_soft_app_ver:V1.2.3.4-abcdef"),
        QStringLiteral("pu_soft_rtx_ver:V1.2.3.4-abcdefg"), QStringLiteral("bs_soft_app_ver:"),
        QStringLiteral("bs_soft_rtx_ver:b"),   QStringLiteral("dev_hd_ver:H2"),
        QStringLiteral("pu_soft_app_ver:p"),   QStringLiteral("pu_soft_rtx_ver:q"),
        QStringLiteral("bs_soft_app_ver:r"),   QStringLiteral("bs_soft_rtx_ver:s")};
    const QStringList records = log.messages();
    QCOMPARE(records.size(), 11);
    QVERIFY(isRecord(records.at(0), QStringLiteral("get_internal_upg_config_path"),
                     QStringLiteral("file exist, path =  \".//internal_upg//Q7411_upg.ini\"")));
    // The per-entry records are plain "key:value" text without the timestamped prefix, so they are
    // compared whole.
    QCOMPARE(records.mid(1), expected);

    // The list as the reader gives it.
    QList<_dev_upg_info> list;
    // The caller's list is filled with one element per index entry and the call reports success.
    QVERIFY(UpgVerManage::get_instance()->get_internal_upg_version_list(list));
    QCOMPARE(list.size(), 2);
    // A 16-byte value fills the field completely, with no terminating zero inside the field.
    QCOMPARE(QByteArray(list.at(0).pu_soft_rtx_ver, 16), QByteArray("V1.2.3.4-abcdefg"));
    // A 15-byte value leaves its sixteenth byte zero.
    QCOMPARE(QByteArray(list.at(0).pu_soft_app_ver, 16), QByteArray("V1.2.3.4-abcdef\0", 16));

    log.clear();
    // Destroying logs one "delete" record; a second destroy with no instance adds nothing.
    UpgVerManage::destroy_instance();
    QCOMPARE(log.messages().size(), 1);
    QVERIFY(isRecord(log.messages().at(0), QStringLiteral("destroy_instance"),
                     QStringLiteral("delete")));
    UpgVerManage::destroy_instance();
    QCOMPARE(log.messages().size(), 1);
}

// The index is read when the object is made, not on each query, so rewriting the file has no
// effect until the instance is remade.
void TestUpgVerManage::indexReadOncePerInstance()
{
    TestDir dir;
    InstanceGuard guard;
    PackageFixture package;
    QVERIFY(package.writeIndex(QList<Entry>{{QStringLiteral("H1"), QStringLiteral("old"),
                                             QString(), QString(), QString()}}));
    QCOMPARE(UpgVerManage::get_instance()->get_mcu_ver(QStringLiteral("H1"), 1), QStringLiteral("old"));

    QVERIFY(package.writeIndex(QList<Entry>{{QStringLiteral("H1"), QStringLiteral("newer"),
                                             QString(), QString(), QString()}}));
    QCOMPARE(UpgVerManage::get_instance()->get_mcu_ver(QStringLiteral("H1"), 1), QStringLiteral("old"));

    // After destroy_instance, the next get_instance constructs a new object that reads the
    // rewritten index.
    UpgVerManage::destroy_instance();
    QCOMPARE(UpgVerManage::get_instance()->get_mcu_ver(QStringLiteral("H1"), 1), QStringLiteral("newer"));
}

// With the package in the pkg subfolder, the index there is read and the one at the root of
// internal_upg is ignored. The root entry's "wrong" value would show otherwise.
void TestUpgVerManage::indexBelowUpgPath()
{
    TestDir dir;
    InstanceGuard guard;
    PackageFixture package(QStringLiteral("pkg"));
    QVERIFY(package.buildStandard());
    PackageFixture rootPackage;
    QVERIFY(rootPackage.writeIndex(QList<Entry>{{QStringLiteral("H1"), QStringLiteral("wrong"),
                                                 QString(), QString(), QString()}}));

    MessageCapture log;
    UpgVerManage *upg = UpgVerManage::get_instance();
    // The subfolder is joined with a single slash, unlike the doubled slash used when the index
    // sits directly in internal_upg.
    QVERIFY(isRecord(log.messages().at(0), QStringLiteral("get_internal_upg_config_path"),
                     QStringLiteral("file exist, path =  \".//internal_upg/pkg/Q7411_upg.ini\"")));
    QCOMPARE(upg->get_mcu_ver(QStringLiteral("H1"), 1), PackageFixture::standardEntry.puMcu);
    QCOMPARE(upg->get_rtx_ver(QStringLiteral("H1"), 0), PackageFixture::standardEntry.bsRtx);
}

void TestUpgVerManage::lookUps_data()
{
    QTest::addColumn<int>("which");
    QTest::addColumn<QString>("part");
    QTest::addColumn<QStringList>("files"); // created in this order; a trailing "/" makes a folder
    QTest::addColumn<QString>("found");     // empty: nothing

    const QString mcu = QStringLiteral("MCU");
    const QString rtx = QStringLiteral("RTX");
    // One RTX folder holding an entry for each of the three RTX look-ups plus a distractor, so
    // each look-up must pick its own name.
    const QStringList rtxFolder = {"flash_loader.bin", "a.bin", "fw.spihex", "pre_loader.bin"};

    QTest::newRow("mcu: only file") << int(Mcu) << mcu << QStringList{"app.bin"} << "app.bin";
    // Entries are ordered case-insensitively, so "app.bin" comes before "Boot.bin" whatever order
    // they were created in.
    QTest::newRow("mcu: case-insensitive order, not creation order")
        << int(Mcu) << mcu << QStringList{"Boot.bin", "app.bin"} << "app.bin";
    // "A.bin" sorts before "b.bin" even though it was created second.
    QTest::newRow("mcu: case-insensitive order, upper case first")
        << int(Mcu) << mcu << QStringList{"b.bin", "A.bin"} << "A.bin";
    // The ".bin" pattern is case-sensitive, so "APP.BIN" is never a match, even when it is the
    // only file.
    QTest::newRow("mcu: .BIN never matches")
        << int(Mcu) << mcu << QStringList{"APP.BIN"} << "";
    QTest::newRow("mcu: .BIN passed over")
        << int(Mcu) << mcu << QStringList{"APP.BIN", "z.bin"} << "z.bin";
    // The pattern may sit anywhere in the name: "a.bin.bak" matches and, sorting first, is
    // returned.
    QTest::newRow("mcu: pattern in the middle")
        << int(Mcu) << mcu << QStringList{"b.bin", "a.bin.bak"} << "a.bin.bak";
    // Names starting with a dot are not listed, so ".a.bin" loses to "b.bin".
    QTest::newRow("mcu: hidden names are not listed")
        << int(Mcu) << mcu << QStringList{".a.bin", "b.bin"} << "b.bin";
    // A folder named "a.bin" is listed and returned as if it were a file.
    QTest::newRow("mcu: a folder is an entry like a file")
        << int(Mcu) << mcu << QStringList{"a.bin/", "b.bin"} << "a.bin";
    QTest::newRow("mcu: no matching name")
        << int(Mcu) << mcu << QStringList{"seg.dat", "readme.txt"} << "";
    QTest::newRow("mcu: no folder") << int(Mcu) << mcu << QStringList() << "";
    // The MCU look-up only searches the MCU folder, so a .bin file under RTX is not found.
    QTest::newRow("mcu: the RTX folder is not searched")
        << int(Mcu) << rtx << QStringList{"app.bin"} << "";
    QTest::newRow("rtx image") << int(Rtx) << rtx << rtxFolder << "fw.spihex";
    QTest::newRow("rtx preloader") << int(Preloader) << rtx << rtxFolder << "pre_loader.bin";
    QTest::newRow("rtx flash loader") << int(Flashloader) << rtx << rtxFolder << "flash_loader.bin";
    // Neither "a.bin" nor "loader.bin" is found by the preloader look-up, so it needs more than
    // ".bin" in the name.
    QTest::newRow("rtx: loaders not found by .bin alone")
        << int(Preloader) << rtx << QStringList{"a.bin", "loader.bin"} << "";
    QTest::newRow("rtx: image only in the MCU folder")
        << int(Rtx) << mcu << QStringList{"fw.spihex"} << "";
}

// Builds the row's entries in H1's master folder, then runs one look-up with kind 0 and checks the
// result and its single log record.
void TestUpgVerManage::lookUps()
{
    QFETCH(int, which);
    QFETCH(QString, part);
    QFETCH(QStringList, files);
    QFETCH(QString, found);

    TestDir dir;
    InstanceGuard guard;
    PackageFixture package;
    // A trailing "/" marks a folder; the slash is dropped from the folder's name.
    for (const QString &file : files) {
        if (file.endsWith(QLatin1Char('/')))
            QVERIFY(package.addFolder(PackageFixture::Master, QStringLiteral("H1"), part, file.chopped(1)));
        else
            QVERIFY(!package.addFile(PackageFixture::Master, QStringLiteral("H1"), part, file, "x").isEmpty());
    }
    // The instance is made before the log starts, so only the look-up's own record is counted.
    UpgVerManage::get_instance();

    MessageCapture log;
    const QString result = lookUp(which, QStringLiteral("H1"), 0);
    // Kind 0 selects MASTER_HEADSET. The folder is joined to the base with a doubled slash and
    // keeps its trailing slash.
    const QString folder = which == Mcu ? QStringLiteral(".//internal_upg//MASTER_HEADSET/H1/MCU/")
                                        : QStringLiteral(".//internal_upg//MASTER_HEADSET/H1/RTX/");
    const QStringList records = log.messages();
    QCOMPARE(records.size(), 1);
    // When nothing matches, the record names the searched folder, with an empty result.
    if (found.isEmpty()) {
        QCOMPARE(result, QString());
        QVERIFY2(isRecord(records.at(0), QLatin1String(kLookUpNames[which]),
                          "file not exist, path =  " + quoted(folder)),
                 qPrintable(records.at(0)));
    } else {
        QCOMPARE(result, folder + found);
        QVERIFY2(isRecord(records.at(0), QLatin1String(kLookUpNames[which]),
                          "file exist, path =  " + quoted(folder + found)),
                 qPrintable(records.at(0)));
    }
    // The other role's folder is not searched.
    QCOMPARE(lookUp(which, QStringLiteral("H1"), 1), QString());
}

// Kind 1 selects SLAVE_HEADSET. The path keeps the doubled slash, and the fixture's own path
// builder produces the same string.
void TestUpgVerManage::lookUpLogsDoubledSlashes()
{
    TestDir dir;
    InstanceGuard guard;
    PackageFixture package;
    QVERIFY(package.buildStandard());
    MessageCapture log;
    // No explicit get_instance here: the look-up constructs the object.
    const QString path = lookUp(Mcu, QStringLiteral("H1"), 1);
    QCOMPARE(path, QStringLiteral(".//internal_upg//SLAVE_HEADSET/H1/MCU/Q7411_MCU_APP.bin"));
    QCOMPARE(path, package.programPath(PackageFixture::Slave, QStringLiteral("H1"),
                                       QStringLiteral("MCU"), QLatin1String(PackageFixture::standardMcuName)));
    QVERIFY(log.messages().last().endsWith(
        QStringLiteral("file exist, path =  \".//internal_upg//SLAVE_HEADSET/H1/MCU/Q7411_MCU_APP.bin\"")));
    // The doubled slash does not stop the file from opening, and it holds the slave MCU image.
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), PackageFixture::standardMcuImage(PackageFixture::Slave));
}

// Only kinds 0 and 1 are roles for the look-ups: 2 and -1 produce one "Unknown Dev Type" record
// and an empty path, unlike get_mcu_ver, where type 2 is meaningful.
void TestUpgVerManage::unknownDeviceKind()
{
    TestDir dir;
    InstanceGuard guard;
    PackageFixture package;
    QVERIFY(package.buildStandard());
    UpgVerManage::get_instance();
    for (const int kind : {2, -1}) {
        for (int which = Mcu; which <= Flashloader; ++which) {
            MessageCapture log;
            QCOMPARE(lookUp(which, QStringLiteral("H1"), kind), QString());
            QCOMPARE(log.messages().size(), 1);
            QVERIFY2(isRecord(log.messages().at(0), QLatin1String(kLookUpNames[which]),
                              QStringLiteral("Unknown Dev Type")),
                     qPrintable(log.messages().at(0)));
        }
        MessageCapture log;
        DspOutput out;
        // A marker byte that must survive, showing the buffer is not written for an unknown kind.
        out.buffer[0] = 0x5a;
        // An unknown kind returns 0, the same as a package without DSP firmware, and leaves the
        // length, buffer and table untouched.
        QCOMPARE(UpgVerManage::get_instance()->get_internal_upg_dsp_fw_file(
                     QStringLiteral("H1"), kind, out.buffer.data(), &out.length, &out.table), 0);
        QCOMPARE(out.length, 0);
        QCOMPARE(out.buffer[0], (unsigned char)0x5a);
        QCOMPARE(out.tableBytes(), QByteArray(124, '\0'));
        QCOMPARE(log.messages().size(), 1);
        QVERIFY(isRecord(log.messages().at(0), QStringLiteral("get_internal_upg_dsp_fw_file"),
                         QStringLiteral("Unknown Dev Type")));
    }
}

void TestUpgVerManage::hostileHardwareVersion_data()
{
    QTest::addColumn<QString>("hw");
    QTest::addColumn<bool>("folderExists"); // a package folder named hw, literally
    // Each value would leave the master folder if used as a path part; none may resolve to a file
    // outside H1's own folders.
    QTest::newRow("..") << QStringLiteral("..") << false;
    QTest::newRow("../SLAVE_HEADSET/H1") << QStringLiteral("../SLAVE_HEADSET/H1") << false;
    QTest::newRow("H1/../../SLAVE_HEADSET/H1") << QStringLiteral("H1/../../SLAVE_HEADSET/H1") << false;
    QTest::newRow("backslash") << QStringLiteral("..\\SLAVE_HEADSET\\H1") << false;
    // Only a separator on Windows; elsewhere a folder may carry it in its name.
    QTest::newRow("folder named with a backslash") << QStringLiteral("H\\1") << true;
    // A lone "/" would make the hardware part empty, so the path would point at MASTER_HEADSET's
    // MCU and RTX folders.
    QTest::newRow("slash alone") << QStringLiteral("/") << false;
}

// Places reachable files outside the master folder, then checks that every look-up and the DSP
// image stay empty for the row's hardware text.
void TestUpgVerManage::hostileHardwareVersion()
{
    QFETCH(QString, hw);
    QFETCH(bool, folderExists);
    TestDir dir;
    InstanceGuard guard;
    PackageFixture package;
    QVERIFY(package.buildStandard());
    // For the backslash row, a real package folder of that literal name is built too, and the
    // look-ups must still return empty.
    if (folderExists) {
        QVERIFY(package.buildStandard(hw));
        QVERIFY(QFileInfo::exists(package.partFolder(0, hw, QStringLiteral("MCU"))));
    }
    // What ".." would reach from the master folder.
    QVERIFY(QDir().mkpath(QStringLiteral("internal_upg/MCU")));
    QVERIFY(QDir().mkpath(QStringLiteral("internal_upg/RTX")));
    // These files match every look-up pattern and the DSP name form, so a path that climbed out of
    // MASTER_HEADSET via ".." would find them.
    for (const char *name : {"internal_upg/MCU/app.bin", "internal_upg/MCU/D_00000000.dat",
                             "internal_upg/RTX/fw.spihex", "internal_upg/RTX/pre_loader.bin",
                             "internal_upg/RTX/flash_loader.bin"}) {
        QFile f{QString::fromLatin1(name)};
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    UpgVerManage::get_instance();

    // The not-found record shows the folder built from the hardware text exactly as given, with
    // nothing removed or normalised.
    for (int which = Mcu; which <= Flashloader; ++which) {
        MessageCapture log;
        QCOMPARE(lookUp(which, hw, 0), QString());
        const QString folder = ".//internal_upg//MASTER_HEADSET/" + hw
            + (which == Mcu ? QStringLiteral("/MCU/") : QStringLiteral("/RTX/"));
        QVERIFY2(isRecord(log.messages().last(), QLatin1String(kLookUpNames[which]),
                          "file not exist, path =  " + quoted(folder)),
                 qPrintable(log.messages().last()));
    }
    DspOutput out;
    // The DSP image is refused the same way, returning 0 with no length and no segments.
    QCOMPARE(UpgVerManage::get_instance()->get_internal_upg_dsp_fw_file(hw, 0, out.buffer.data(),
                                                                        &out.length, &out.table),
             0);
    QCOMPARE(out.length, 0);
    QCOMPARE(int(out.table.seg_count), 0);
}

void TestUpgVerManage::macosBaseFolder()
{
    // The macOS rule gives an absolute base without a trailing slash.
    TestDir dir;
    InstanceGuard guard;
    // The package is built under an absolute base, as the macOS rule gives, rather than under the
    // current directory.
    PackageFixture package(QString(), dir.path());
    QVERIFY(package.buildStandard());
    QVERIFY(QDir::setCurrent(QDir::tempPath())); // the current directory plays no part

    MessageCapture log;
    // The arguments are base, hardware, kind, part folder, name pattern and log function name.
    // Kind 0 selects the master RTX folder.
    const QString found = FirmwareLookup::find(dir.path(), QStringLiteral("H1"), 0, QStringLiteral("/RTX/"),
                                               QStringLiteral(".spihex"), "get_internal_upg_rtx_file");
    // One slash is added after a base without a trailing slash, then "internal_upg//" follows as
    // with the "./" base.
    QCOMPARE(found, dir.path() + QStringLiteral("/internal_upg//MASTER_HEADSET/H1/RTX/Q7411_RTX.spihex"));
    QVERIFY(isRecord(log.messages().last(), QStringLiteral("get_internal_upg_rtx_file"),
                     "file exist, path =  " + quoted(found)));

    DspOutput out;
    // Kind 1 builds the slave image. Its segments of 1000 and 2048 bytes pad to 1024 and 3072, for
    // 4096 bytes.
    QVERIFY(DspImage::build(dir.path(), QStringLiteral("H1"), 1, out.buffer.data(), &out.length, &out.table));
    QCOMPARE(out.length, 1024 + 3072);
    QCOMPARE(int(out.table.seg_count), 2);
    // Returns to the test folder after switching to the temporary directory.
    QVERIFY(QDir::setCurrent(dir.path()));
}

// Look-ups read the upgrade path setting on each call, while versions stay as read at
// construction.
void TestUpgVerManage::settingChangedBetweenLookUps()
{
    TestDir dir;
    InstanceGuard guard;
    PackageFixture first(QStringLiteral("first"));
    QVERIFY(first.buildStandard());
    PackageFixture second(QStringLiteral("second"));
    QVERIFY(second.writeIndex(QList<Entry>{{QStringLiteral("H1"), QStringLiteral("V9"), QString(),
                                            QString(), QString()}}));
    // The second package's slave MCU folder holds only "other.bin", so its result shows which
    // package answered.
    QVERIFY(!second.addFile(PackageFixture::Slave, QStringLiteral("H1"), QStringLiteral("MCU"),
                            QStringLiteral("other.bin"), "2").isEmpty());

    UpgVerManage *upg = UpgVerManage::get_instance();
    // The standard package under "first" is the one the setting names at this point.
    QCOMPARE(upg->get_internal_upg_mcu_file(QStringLiteral("H1"), 1),
             QStringLiteral(".//internal_upg/first/SLAVE_HEADSET/H1/MCU/Q7411_MCU_APP.bin"));

    // The settings editor: the store goes, the file changes, the next read makes a new store.
    SettingManage::destroy_instance();
    // The setting now names "second", and the next look-up picks it up without remaking
    // UpgVerManage.
    QVERIFY(second.writeUpgPathSetting());
    QCOMPARE(upg->get_internal_upg_mcu_file(QStringLiteral("H1"), 1),
             QStringLiteral(".//internal_upg/second/SLAVE_HEADSET/H1/MCU/other.bin"));
    // The versions stay those read at construction.
    QCOMPARE(upg->get_mcu_ver(QStringLiteral("H1"), 1), PackageFixture::standardEntry.puMcu);

    // No setting at all: directly in internal_upg.
    SettingManage::destroy_instance();
    // With no settings file, the base is internal_upg itself (doubled slash). No package sits
    // there, so the look-up finds nothing.
    QVERIFY(QFile::remove(SettingsFixture::settingsFilePath()));
    MessageCapture log;
    QCOMPARE(upg->get_internal_upg_mcu_file(QStringLiteral("H1"), 1), QString());
    QVERIFY(log.messages().last().endsWith(
        QStringLiteral("file not exist, path =  \".//internal_upg//SLAVE_HEADSET/H1/MCU/\"")));
}

void TestUpgVerManage::dspImage_data()
{
    QTest::addColumn<QList<Segment>>("files");   // created in this order
    QTest::addColumn<QList<Segment>>("segments"); // expected, in image order
    QTest::addColumn<QList<quint32>>("addresses");

    // Padding adds 1024 - size % 1024 zero bytes, so 1000 takes 24, 1024 takes a whole 1024, 1025
    // takes 1023, and 0 takes 1024.
    const QList<Segment> sizes = {{"D_00000001.dat", 1000}, {"D_00000002.dat", 1024},
                                  {"D_00000003.dat", 1025}, {"D_00000004.dat", 0}};
    // Each address comes from the eight hex characters after the name's first two.
    QTest::newRow("sizes 1000, 1024, 1025, 0") << sizes << sizes << QList<quint32>{1, 2, 3, 4};
    const QList<Segment> two = {{"D_0001F000.dat", 1000}, {"D_00020000.dat", 2048}};
    QTest::newRow("1000 and 2048") << two << two << QList<quint32>{0x1F000, 0x20000};
    // Segments go in case-insensitive name order, a, B, c, not by address or creation order.
    QTest::newRow("by name, not by address or creation")
        << QList<Segment>{{"c_00001000.dat", 10}, {"B_00002000.dat", 20}, {"a_00003000.dat", 30}}
        << QList<Segment>{{"a_00003000.dat", 30}, {"B_00002000.dat", 20}, {"c_00001000.dat", 10}}
        << QList<quint32>{0x3000, 0x2000, 0x1000};
    // ".DAT" in capitals and names without ".dat" are skipped. ".dat" in the middle of the name
    // still counts.
    QTest::newRow(".DAT and other names passed over")
        << QList<Segment>{{"A_00000010.DAT", 10}, {"app.bin", 5}, {"b_00000020.dat.bak", 7}}
        << QList<Segment>{{"b_00000020.dat.bak", 7}} << QList<quint32>{0x20};
    // Text after the eight address characters does not stop the address from being read when it
    // starts with a non-hex character.
    const QList<Segment> suffixed = {{"D_0001F000_v2.dat", 10}, {"E_00020000-b.dat", 20}};
    QTest::newRow("more of the name after the address") << suffixed << suffixed
                                                        << QList<quint32>{0x1F000, 0x20000};
}

// Writes the row's files into H2's slave MCU folder, builds the image, and checks the bytes, the
// table, the wire layout and every log record.
void TestUpgVerManage::dspImage()
{
    QFETCH(QList<Segment>, files);
    QFETCH(QList<Segment>, segments);
    QFETCH(QList<quint32>, addresses);

    TestDir dir;
    InstanceGuard guard;
    PackageFixture package;
    QMap<QString, QByteArray> contents;
    int seed = 0;
    // A distinct seed per file gives each segment different bytes, so a swapped order would show
    // in the image.
    for (const Segment &file : files) {
        contents[file.name] = PackageFixture::patternBytes(file.size, ++seed);
        QVERIFY(!package.addFile(PackageFixture::Slave, QStringLiteral("H2"), QStringLiteral("MCU"),
                                 file.name, contents[file.name]).isEmpty());
    }

    MessageCapture log;
    DspOutput out;
    QCOMPARE(UpgVerManage::get_instance()->get_internal_upg_dsp_fw_file(
                 QStringLiteral("H2"), 1, out.buffer.data(), &out.length, &out.table), 0);

    // Each segment is followed by zeros up to the next 1024 boundary, plus a whole extra block
    // when it already ends on one.
    QByteArray expected;
    for (const Segment &segment : segments) {
        expected += contents[segment.name];
        expected += QByteArray(1024 - segment.size % 1024, '\0');
    }
    QCOMPARE(out.length, expected.size());
    QCOMPARE(out.image(), expected);
    QCOMPARE(int(out.table.seg_count), segments.size());
    // The table has 15 slots. Those past seg_count must stay zero.
    for (int i = 0; i < 15; ++i) {
        QCOMPARE(quint32(out.table.seg[i].size), i < segments.size() ? quint32(segments.at(i).size) : 0u);
        QCOMPARE(quint32(out.table.seg[i].addr), i < addresses.size() ? addresses.at(i) : 0u);
    }
    // Little-endian on the wire, whatever the host.
    const QByteArray wire = out.tableBytes();
    // The count occupies four bytes, low byte first. With 4 segments that is 04 00 00 00. The hex
    // step holds only for counts below 256.
    QCOMPARE(wire.left(4), QByteArray::fromHex(QByteArray::number(segments.size(), 16).rightJustified(2, '0')) + QByteArray(3, '\0'));
    // The first entry's size follows the count at offset 4, and its address at offset 8, both
    // little-endian.
    QCOMPARE(qFromLittleEndian<quint32>(wire.constData() + 4), quint32(segments.at(0).size));
    QCOMPARE(qFromLittleEndian<quint32>(wire.constData() + 8), addresses.at(0));

    // The records: path, address and size per segment, the running length, the total.
    const QString folder = QStringLiteral(".//internal_upg//SLAVE_HEADSET/H2/MCU/");
    // Only this function's records are kept, dropping the index records made at construction.
    const QStringList records = log.messages().filter(QStringLiteral("get_internal_upg_dsp_fw_file"));
    // Each segment logs two records and the build ends with one total.
    QCOMPARE(records.size(), 2 * segments.size() + 1);
    int length = 0;
    for (int i = 0; i < segments.size(); ++i) {
        const Segment &s = segments.at(i);
        // The running length grows by whole blocks: (size / 1024 + 1) × 1024. For example, 1000
        // adds 1024 and 1024 adds 2048.
        length += (s.size / 1024 + 1) * 1024;
        // The record quotes the path and the eight characters read as the address, then gives the
        // address as a signed 32-bit number and the file size.
        const QString text = QStringLiteral("upg_file_dir path =  %1 file_addr =  %2 addr %3 file size =  %4")
                                 .arg(quoted(folder + s.name), quoted(s.name.mid(2, 8)))
                                 .arg(qint32(addresses.at(i)))
                                 .arg(s.size);
        QVERIFY2(isRecord(records.at(2 * i), QStringLiteral("get_internal_upg_dsp_fw_file"), text),
                 qPrintable(records.at(2 * i)));
        // The second record per segment gives the running length and the segment's size modulo
        // 1024.
        QVERIFY2(isRecord(records.at(2 * i + 1), QStringLiteral("get_internal_upg_dsp_fw_file"),
                          QStringLiteral("2222upg_data_buf size =   %1  append  %2").arg(length).arg(s.size % 1024)),
                 qPrintable(records.at(2 * i + 1)));
    }
    // The closing record gives the image length, which is also what the caller receives.
    QVERIFY(isRecord(records.last(), QStringLiteral("get_internal_upg_dsp_fw_file"),
                     QStringLiteral("upg_data_buf size =  %1").arg(expected.size())));
}

void TestUpgVerManage::dspAddresses_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("usable");
    QTest::addColumn<quint32>("address");

    // The address text is up to eight characters taken from the third character on, stopping at a
    // dot. Hex digits of either case are read.
    QTest::newRow("0001F000") << "D_0001F000.dat" << "0001F000" << true << 0x1F000u;
    QTest::newRow("lower case hex") << "D_0001f000.dat" << "0001f000" << true << 0x1F000u;
    QTest::newRow("7FFFFFFF") << "D_7FFFFFFF.dat" << "7FFFFFFF" << true << 0x7FFFFFFFu;
    QTest::newRow("80000000") << "D_80000000.dat" << "80000000" << true << 0x80000000u;
    // FFFFFFFF is the largest 32-bit value and is accepted in full.
    QTest::newRow("FFFFFFFF, the largest") << "D_FFFFFFFF.dat" << "FFFFFFFF" << true << 0xFFFFFFFFu;
    QTest::newRow("fewer digits") << "D_1F.dat" << "1F" << true << 0x1Fu;
    QTest::newRow("seven digits") << "D_0001F00.dat" << "0001F00" << true << 0x1F00u;
    // A 0x or 0X prefix counts among the eight characters and is accepted.
    QTest::newRow("0x prefix accepted") << "D_0x00001F.dat" << "0x00001F" << true << 0x1Fu;
    QTest::newRow("0x prefix, fewer digits") << "D_0x1F000.dat" << "0x1F000" << true << 0x1F000u;
    QTest::newRow("0X prefix accepted") << "D_0X1F.dat" << "0X1F" << true << 0x1Fu;
    // The first two characters are never read, even when they are hex digits.
    QTest::newRow("first two characters not read") << "FF00000010.dat" << "00000010" << true << 0x10u;
    QTest::newRow("more of the name after the eight") << "D_0001F000_v2.dat" << "0001F000" << true
                                                      << 0x1F000u;
    // A character after the eight that is not a hex digit ends the address cleanly.
    QTest::newRow("a letter past F after the eight") << "D_0001F000g.dat" << "0001F000" << true << 0x1F000u;
    QTest::newRow("a dot after the eight") << "b_00000020.dat.bak" << "00000020" << true << 0x20u;
    QTest::newRow("a dot among the first two characters") << "D.1F.dat" << "1F" << true << 0x1Fu;

    QTest::newRow("not hexadecimal") << "D_ZZZZZZZZ.dat" << "ZZZZZZZZ" << false << 0u;
    // The name's number runs on past the eight characters: neither they
    // nor the whole number can be trusted to be the address meant.
    QTest::newRow("a digit after the eight") << "D_0000001F000.dat" << "0000001F" << false << 0u;
    QTest::newRow("a hexadecimal letter after the eight") << "D_1FFFFFFFFF.dat" << "1FFFFFFF" << false << 0u;
    QTest::newRow("a lower-case one after the eight") << "D_0001f000a.dat" << "0001f000" << false << 0u;
    // "0x" uses two of the eight, so only "0001F0" is read. The hex digit that follows makes the
    // name unusable.
    QTest::newRow("0x and eight digits") << "D_0x0001F000.dat" << "0x0001F0" << false << 0u;
    // "a.dat" yields "dat" from its third character on, and that is not accepted as an address.
    QTest::newRow("very short") << "a.dat" << "dat" << false << 0u;
    QTest::newRow("no address") << "D_.dat" << "" << false << 0u;
    QTest::newRow("0x alone") << "D_0x.dat" << "0x" << false << 0u;
    // Signs and blanks around the digits are not accepted, even though a lenient number parser
    // might take them.
    QTest::newRow("sign") << "D_-1F.dat" << "-1F" << false << 0u;
    QTest::newRow("blank before") << "D_ 1F.dat" << " 1F" << false << 0u;
    QTest::newRow("blank after") << "D_1F .dat" << "1F " << false << 0u;
    QTest::newRow("line feed after") << "D_1F\n.dat" << "1F\n" << false << 0u;
    // A longer prefix shifts the window to "P_000200", which is not hexadecimal.
    QTest::newRow("longer name") << "DSP_00020000_v2.dat" << "P_000200" << false << 0u;
}

// A name that gives no load address makes the package's DSP firmware
// unusable: a guessed address would put the segment where it does not belong.
void TestUpgVerManage::dspAddresses()
{
    // Each name counts as a segment name; the checks then cover the address text and whether it
    // parses.
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(bool, usable);
    QFETCH(quint32, address);
    QVERIFY(DspImage::isSegmentName(name));
    QCOMPARE(DspImage::addressText(name), text);
    // A marker value that must stay when the name is unusable, showing nothing is written on
    // failure.
    quint32 read = 0xA5A5A5A5u;
    QCOMPARE(DspImage::segmentAddress(name, &read), usable);
    QCOMPARE(read, usable ? address : 0xA5A5A5A5u);
}

void TestUpgVerManage::dspAppendsToTheCallersTable()
{
    TestDir dir;
    InstanceGuard guard;
    PackageFixture package;
    QVERIFY(!package.addFile(0, QStringLiteral("H1"), QStringLiteral("MCU"),
                             QStringLiteral("D_00000100.dat"), "abc").isEmpty());
    DspOutput out;
    // A count left by the caller is kept: the new segment goes into slot 2 and the count becomes
    // 3. Callers therefore zero the table first, as DspOutput does.
    out.table.seg_count = 2;
    UpgVerManage::get_instance()->get_internal_upg_dsp_fw_file(QStringLiteral("H1"), 0, out.buffer.data(),
                                                               &out.length, &out.table);
    QCOMPARE(int(out.table.seg_count), 3);
    QCOMPARE(quint32(out.table.seg[2].size), 3u);
    QCOMPARE(quint32(out.table.seg[2].addr), 0x100u);
    QCOMPARE(quint32(out.table.seg[0].size), 0u);
    // Three bytes pad to one 1024-byte block.
    QCOMPARE(out.length, 1024);
}

// A folder with no .dat file, and a hardware name with no folder at all, both give an empty image
// and return 0.
void TestUpgVerManage::dspNothingToBuild()
{
    TestDir dir;
    InstanceGuard guard;
    PackageFixture package;
    QVERIFY(!package.addFile(0, QStringLiteral("H1"), QStringLiteral("MCU"), QStringLiteral("app.bin"), "x")
                 .isEmpty());
    UpgVerManage::get_instance();
    for (const QString &hw : {QStringLiteral("H1"), QStringLiteral("H9")}) {
        MessageCapture log;
        DspOutput out;
        QCOMPARE(UpgVerManage::get_instance()->get_internal_upg_dsp_fw_file(hw, 0, out.buffer.data(),
                                                                            &out.length, &out.table),
                 0);
        QCOMPARE(out.length, 0);
        QCOMPARE(out.tableBytes(), QByteArray(124, '\0'));
        // The only record is the zero total; no refusal reason is logged.
        QCOMPARE(log.messages().size(), 1);
        QVERIFY(isRecord(log.messages().at(0), QStringLiteral("get_internal_upg_dsp_fw_file"),
                         QStringLiteral("upg_data_buf size =  0")));
    }
}

void TestUpgVerManage::dspLimits_data()
{
    QTest::addColumn<QList<Segment>>("files");
    QTest::addColumn<int>("length"); // 0: dropped
    QTest::addColumn<QString>("reason");

    QList<Segment> fifteen;
    // Names D_00000000 to D_0000000e, each 10 bytes, so each pads to 1024.
    for (int i = 0; i < 15; ++i)
        fifteen.append({QStringLiteral("D_%1.dat").arg(i, 8, 16, QLatin1Char('0')), 10});
    QList<Segment> sixteen = fifteen;
    sixteen.append({QStringLiteral("D_000000ff.dat"), 10});

    // Fifteen segments fill the table exactly and make 15 × 1024 bytes.
    QTest::newRow("15 segments fit") << fifteen << 15 * 1024 << QString();
    // A sixteenth file refuses the whole image rather than dropping the extra segment.
    QTest::newRow("16 segments: no image")
        << sixteen << 0 << "more DSP segment files than the table holds ( 15 ), no DSP image";
    // 1048575 bytes pad by one to exactly 1048576, which still fits.
    QTest::newRow("exactly 1048576 bytes fit")
        << QList<Segment>{{"D_00000000.dat", 1048575}} << 1048576 << QString();
    // 1048576 bytes gain a whole extra block, 1049600 in all, over the limit.
    QTest::newRow("one segment too long: no image")
        << QList<Segment>{{"D_00000000.dat", 1048576}} << 0
        << "DSP image longer than 1048576 bytes, no DSP image";
    // 1000 pads to 1024, and 1048575 pads to 1048576; together they reach 1049600 and are refused.
    QTest::newRow("sum too long: no image")
        << QList<Segment>{{"D_00000000.dat", 1000}, {"D_00000001.dat", 1048575}} << 0
        << "DSP image longer than 1048576 bytes, no DSP image";
    // The refusal record quotes the offending path and the text read as its address.
    const QString noAddress = QStringLiteral(
        "DSP segment file name holds no 32-bit hexadecimal load address, no DSP image, path =  "
        "\".//internal_upg//MASTER_HEADSET/H1/MCU/%1\" file_addr =  \"%2\"");
    // One bad name among good ones refuses the whole image.
    QTest::newRow("address not hexadecimal: no image")
        << QList<Segment>{{"D_00000000.dat", 10}, {"D_ZZZZZZZZ.dat", 10}} << 0
        << noAddress.arg("D_ZZZZZZZZ.dat", "ZZZZZZZZ");
    QTest::newRow("a digit after the eight: no image")
        << QList<Segment>{{"D_0000001F000.dat", 10}, {"D_20000000.dat", 10}} << 0
        << noAddress.arg("D_0000001F000.dat", "0000001F");
    // "x.dat" yields "dat" as its address text, which is not accepted.
    QTest::newRow("a name too short for an address: no image")
        << QList<Segment>{{"D_00000000.dat", 10}, {"x.dat", 10}} << 0 << noAddress.arg("x.dat", "dat");
    // A size of -1 makes a folder instead of a file. Its name matches the segment form, but it
    // cannot be read whole.
    QTest::newRow("a folder named like a segment: no image")
        << QList<Segment>{{"D_00000000.dat", 10}, {"D_00000001.dat", -1}} << 0
        << "DSP segment file not read whole, no DSP image, path =  "
           "\".//internal_upg//MASTER_HEADSET/H1/MCU/D_00000001.dat\"";
}

// Builds the row's segments in H1's master MCU folder, then checks the length, the return value
// and, on refusal, that neither buffer nor table was written.
void TestUpgVerManage::dspLimits()
{
    QFETCH(QList<Segment>, files);
    QFETCH(int, length);
    QFETCH(QString, reason);

    TestDir dir;
    InstanceGuard guard;
    PackageFixture package;
    for (const Segment &file : files) {
        // A negative size marks a folder to be made instead of a file.
        if (file.size < 0)
            QVERIFY(package.addFolder(0, QStringLiteral("H1"), QStringLiteral("MCU"), file.name));
        else
            QVERIFY(!package.addFile(0, QStringLiteral("H1"), QStringLiteral("MCU"), file.name,
                                     QByteArray(file.size, '\x11')).isEmpty());
    }

    MessageCapture log;
    DspOutput out;
    // Marks that show whether anything was written.
    std::memset(out.buffer.data(), 0xAA, out.buffer.size());
    const int result = UpgVerManage::get_instance()->get_internal_upg_dsp_fw_file(
        QStringLiteral("H1"), 0, out.buffer.data(), &out.length, &out.table);
    QCOMPARE(out.length, length);
    // A package that is there but makes no usable image is told apart
    // from one without DSP firmware, so that the DSP step fails.
    QCOMPARE(result, length == 0 ? -1 : 0);
    // On refusal the table stays zero and both ends of the buffer keep their marks, so no partial
    // image is left.
    if (length == 0) {
        QCOMPARE(out.tableBytes(), QByteArray(124, '\0'));
        QCOMPARE(out.buffer.front(), (unsigned char)0xAA);
        QCOMPARE(out.buffer.back(), (unsigned char)0xAA);
        QVERIFY2(isRecord(log.messages().last(), QStringLiteral("get_internal_upg_dsp_fw_file"), reason),
                 qPrintable(log.messages().last()));
    } else {
        QCOMPARE(int(out.table.seg_count), files.size());
        // The last byte of the image is padding and must be zero, overwriting the 0xAA mark.
        QCOMPARE(out.buffer[length - 1], (unsigned char)0);
        QVERIFY(log.messages().last().endsWith(QStringLiteral("upg_data_buf size =  %1").arg(length)));
    }
}

// The standard master H1 package holds a 1000-byte segment at 0x1F000 and a 2048-byte one. They
// pad to 1024 and 3072, giving 4096.
void TestUpgVerManage::dspStandardPackage()
{
    TestDir dir;
    InstanceGuard guard;
    PackageFixture package;
    QVERIFY(package.buildStandard());
    DspOutput out;
    UpgVerManage::get_instance()->get_internal_upg_dsp_fw_file(QStringLiteral("H1"), 0, out.buffer.data(),
                                                               &out.length, &out.table);
    QCOMPARE(out.length, 4096);
    QCOMPARE(out.image().mid(0, 1000), PackageFixture::standardSegment(0, 0));
    // The second segment starts at the first 1024 boundary after the first.
    QCOMPARE(out.image().mid(1024, 2048), PackageFixture::standardSegment(0, 1));
    QCOMPARE(int(out.table.seg_count), 2);
    QCOMPARE(quint32(out.table.seg[0].addr), 0x1F000u);
    QCOMPARE(quint32(out.table.seg[1].size), 2048u);
}

void TestUpgVerManage::concurrentLookUps()
{
    // Several upgrade threads find their files and build their images at
    // once, each reaching both process-wide objects.
    TestDir dir;
    InstanceGuard guard;
    PackageFixture package(QStringLiteral("pkg"));
    QVERIFY(package.buildStandard());

    // std::thread rather than QThread: its start and join are visible to
    // ThreadSanitizer.
    const int threads = 4;
    // Each thread writes only its own slot, so the counters need no locking; they are read after
    // the joins.
    QVector<int> failures(threads, 0);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([t, &failures] {
            for (int i = 0; i < 20; ++i) {
                UpgVerManage *upg = UpgVerManage::get_instance();
                // Alternating the kind makes threads look in master and slave folders at the same
                // time.
                const int kind = (t + i) % 2;
                if (upg->get_internal_upg_mcu_file(QStringLiteral("H1"), kind).isEmpty()
                    || upg->get_internal_upg_rtx_flashloader_file(QStringLiteral("H1"), kind).isEmpty())
                    ++failures[t];
                DspOutput out;
                upg->get_internal_upg_dsp_fw_file(QStringLiteral("H1"), kind, out.buffer.data(), &out.length,
                                                  &out.table);
                // Both roles' standard images come to 4096 bytes, so any other length means a
                // failed or mixed build.
                if (out.length != 4096)
                    ++failures[t];
            }
        });
    }
    // Joining before the comparison makes every thread's writes to failures visible here.
    for (std::thread &worker : workers)
        worker.join();
    QCOMPARE(failures, QVector<int>(threads, 0));
    // The shared instance still answers after the threads finish, with versions read once at
    // construction.
    QCOMPARE(UpgVerManage::get_instance()->get_mcu_ver(QStringLiteral("H1"), 0),
             PackageFixture::standardEntry.bsMcu);
}

// A look-up on one thread while another destroys and makes the settings
// store again (as the settings editor does): the look-up gets the store and
// reads it in one step, so it never reads a store already destroyed. Run
// under AddressSanitizer and ThreadSanitizer.
void TestUpgVerManage::lookUpWhileTheStoreIsRemade()
{
    TestDir dir;
    InstanceGuard guard;
    PackageFixture package(QStringLiteral("pkg"));
    QVERIFY(package.buildStandard());
    // With a "./" base and the pkg setting, the master MCU folder is expected every time, whatever
    // the store is doing.
    const QString expected = QStringLiteral(".//internal_upg/pkg/MASTER_HEADSET/H1/MCU/");
    const int remakes = 200;
    const int readers = 3;

    // The flag and counters are shared across threads, so they are atomic.
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    std::atomic<int> lookUps{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < readers; ++t) {
        threads.emplace_back([&] {
            while (!done) {
                QString folder;
                // The arguments are base, hardware, kind, part, log name and an output for the
                // folder. The result itself is not used, only the folder.
                FirmwareLookup::partFolder(QStringLiteral("./"), QStringLiteral("H1"), 0,
                                           QStringLiteral("/MCU/"), "lookUpWhileTheStoreIsRemade", &folder);
                // Any other folder, including an empty one, counts as a wrong read during a
                // remake.
                wrong += folder == expected ? 0 : 1;
                ++lookUps;
            }
        });
    }
    // The main thread tears down and rebuilds the settings store while the readers loop.
    for (int i = 0; i < remakes; ++i) {
        SettingManage::destroy_instance();
        SettingManage::get_instance();
    }
    done = true;
    for (std::thread &thread : threads)
        thread.join();
    QCOMPARE(wrong.load(), 0);
    // Without at least one look-up, a zero wrong count would prove nothing.
    QVERIFY(lookUps > 0);
}

// Provides main with a QCoreApplication and no GUI, then runs every private slot.
QTEST_GUILESS_MAIN(TestUpgVerManage)
#include "tst_upgvermanage.moc"
