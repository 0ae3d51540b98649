// The upgrade worker's check of the whole package before its first byte:
// every file that a planned step would fail on fails the run before the
// headset hears anything, with the records that step would have written
// and one naming the check; files of parts that are not planned are not
// looked at.
#include "support/messagecapture.h"
#include "support/packagefixture.h"
#include "support/testdir.h"
#include "support/upgraderig.h"
#include "support/upgradesteps.h"
#include "support/upgradewatch.h"

#include "User/Module/settingmanage/settingmanage.h"
#include "User/Module/upgvermanage/upgvermanage.h"

#include <QFile>
#include <QRegularExpression>
#include <QtTest>

#include <algorithm>

namespace {

// A run refused by its package check ends before any pause.
const int kRunMs = 10000;
// Hardware version of the master headset that the package is laid out for: it is the folder name
// in every path `lookedUp` builds, and `onlyPlannedPartsChecked` gives it to the worker as
// `hd_ver` so the worker looks in that folder.
const QString kHw = QStringLiteral("H1");

// Which parts a run is asked for. In `refusedBeforeTheFirstByte`, `McuDsp` leaves the rig's RTX
// request alone, `Both` asks for RTX beside MCU and DSP, and `Rtx` asks for RTX alone.
// `onlyPlannedPartsChecked` maps the same three values onto `upg_flags`.
enum class Plan { McuDsp, Both, Rtx };

// One change to an otherwise whole package (the MCU file, the DSP segments,
// the RTX image and both loaders of the master headset of "H1"): a file of
// a part folder written with content, or removed when remove is set.
struct Spoil
{
    QString part;
    QString name;
    QByteArray content;
    // When set, `content` is ignored and the file is deleted instead of written.
    bool remove = false;
};

// "function: message" of each headed record.
QStringList records(const QStringList &messages)
{
    // Splits a headed record into the function after the second number and the text after the
    // newline. For example, `[ f.cpp : 12 : mcu_burn "x" ]` followed by a newline and ` MCU file
    // is empty` gives `mcu_burn: MCU file is empty`. `DotMatchesEverythingOption` keeps a message
    // of several lines whole. Messages without a head are dropped.
    static const QRegularExpression headed(QStringLiteral("^\\[ \\S+ : \\d+ : (\\S+) \"[^\"]*\" \\] ?\\n (.*)$"),
                                           QRegularExpression::DotMatchesEverythingOption);
    QStringList out;
    for (const QString &m : messages) {
        const QRegularExpressionMatch match = headed.match(m);
        if (match.hasMatch())
            out << match.captured(1) + QStringLiteral(": ") + match.captured(2);
    }
    return out;
}

// The whole package with the spoils applied.
bool addSpoiltPackage(const PackageFixture &package, const QList<Spoil> &spoils)
{
    // The `&&` chain stops at the first failure: once a write or removal fails, no later spoil
    // touches the folder, and the result stays false.
    bool ok = UpgradeFiles::add(package, 0) && package.addRtxFiles(0, kHw, PackageFixture::standardRtxImage());
    for (const Spoil &spoil : spoils) {
        ok = ok
            && (spoil.remove ? QFile::remove(package.partFolder(0, kHw, spoil.part) + spoil.name)
                             : !package.addFile(0, kHw, spoil.part, spoil.name, spoil.content).isEmpty());
    }
    return ok;
}

// The quoted path a record prints for a file of the master headset of "H1". For example,
// `lookedUp("MCU", "app.bin")` gives `".//internal_upg//MASTER_HEADSET/H1/MCU/app.bin"`, quotes
// included.
QString lookedUp(const QString &part, const QString &name)
{
    return QStringLiteral("\".//internal_upg//MASTER_HEADSET/H1/%1/%2\"").arg(part, name);
}

} // namespace

// These declarations let `addColumn` and `QFETCH` carry `Plan` and `QList<Spoil>` in `QVariant`s.
Q_DECLARE_METATYPE(Plan)
Q_DECLARE_METATYPE(Spoil)

class TestUpgradeDevPackage : public QObject
{
    Q_OBJECT

private slots:
    // Destroys both singletons after every test function, so each one starts without the settings
    // or version state the previous one left.
    void cleanup();

    void refusedBeforeTheFirstByte_data();
    void refusedBeforeTheFirstByte();
    void onlyPlannedPartsChecked_data();
    void onlyPlannedPartsChecked();
};

void TestUpgradeDevPackage::cleanup()
{
    UpgVerManage::destroy_instance();
    SettingManage::destroy_instance();
}

void TestUpgradeDevPackage::refusedBeforeTheFirstByte_data()
{
    QTest::addColumn<Plan>("plan");
    QTest::addColumn<QList<Spoil>>("spoils");
    // The records of the steps' functions, in this order, before the check's own.
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("lookUp"); // a record of the package look-ups, if any
    QTest::addColumn<QString>("check");

    const QString mcu = QStringLiteral("MCU");
    const QString rtx = QStringLiteral("RTX");
    const QString image = QLatin1String(PackageFixture::standardRtxName);
    const QString pre = QLatin1String(PackageFixture::preloaderName);
    const QString flash = QLatin1String(PackageFixture::flashloaderName);
    // 0x10000 is 65536 bytes, one more than the 16-bit size header can carry, which is why the
    // "too large" records name 65536 and 65535.
    const QByteArray tooLarge(0x10000, '\x5A');
    const QString dspUnusable = QStringLiteral("dsp_fw_burn: DSP firmware files unusable, DSP firmware not written");
    // `%1` is the looked-up path and `%2` the first eight characters after "D_". For
    // "D_0000001F000.dat" that is "0000001F", so a name that runs on past eight characters is
    // still refused.
    const QString noAddress = QStringLiteral(
        "get_internal_upg_dsp_fw_file: DSP segment file name holds no 32-bit hexadecimal load address, "
        "no DSP image, path =  %1 file_addr =  \"%2\"");
    const QString preFailed = QStringLiteral("DeviceUpgradeRtxFirmware: download_preloader failed");
    const QString flashFailed = QStringLiteral("DeviceUpgradeRtxFirmware: download_flashloader failed");
    const QString eraseFailed = QStringLiteral("DeviceUpgradeRtxFirmware: upgrade_rtx_erase_sectors failed");
    const QString parseErr = QStringLiteral("program_firmware: spihex_data_parse err");
    // The loaders that were read whole before the check that failed.
    const QString preRead = QStringLiteral("download_preloader: PreloaderFile size = %1")
                                .arg(PackageFixture::standardPreloader().size());
    const QString flashRead = QStringLiteral("download_flashloader: FlashloaderFile size = %1")
                                  .arg(PackageFixture::standardFlashloader().size());
    const QByteArray good = PackageFixture::standardRtxImage();
    const QByteArray eof = PackageFixture::hexRecord(1, 0, QByteArray());
    QByteArray badChecksum = good;
    // Flips the last character before the first newline, which is the low digit of the first
    // record's checksum. A '0' becomes '1' and anything else becomes '0', so the digit always
    // changes.
    badChecksum[badChecksum.indexOf('\n') - 1] = badChecksum[badChecksum.indexOf('\n') - 1] == '0' ? '1' : '0';
    QByteArray crLf = good;
    // Every line gains a trailing CR. The parser measures the line with it and fails on length, as
    // row 781's record shows.
    crLf.replace("\n", "\r\n");

    // Nothing is expected from `mcu_burn`: the look-up fails first. Its record ends at the folder,
    // with no file name.
    QTest::newRow("no MCU file") << Plan::McuDsp << QList<Spoil>{{mcu, "app.bin", {}, true}} << QStringList()
                                 << "get_internal_upg_mcu_file: file not exist, path =  "
                                    "\".//internal_upg//MASTER_HEADSET/H1/MCU/\""
                                 << "MCU application";
    QTest::newRow("empty MCU file") << Plan::Both << QList<Spoil>{{mcu, "app.bin", {}}}
                                    << QStringList{"mcu_burn: MCU file is empty, path =  " + lookedUp(mcu, "app.bin")}
                                    << QString() << "MCU application";
    QList<Spoil> sixteen;
    // Sixteen names, from D_00000000.dat to D_00000f00.dat in steps of 0x100. That is one more
    // than the 15 the table holds.
    for (int i = 0; i < 16; ++i)
        sixteen.append({mcu, QStringLiteral("D_%1.dat").arg(0x100 * i, 8, 16, QLatin1Char('0')), "segment"});
    QTest::newRow("more DSP segments than the table holds")
        << Plan::McuDsp << sixteen
        << QStringList{dspUnusable}
        << "get_internal_upg_dsp_fw_file: more DSP segment files than the table holds ( 15 ), no DSP image"
        << "DSP firmware";
    QTest::newRow("DSP segment address not hexadecimal")
        << Plan::Both << QList<Spoil>{{mcu, "D_ZZZZZZZZ.dat", "segment"}}
        << QStringList{dspUnusable} << noAddress.arg(lookedUp(mcu, "D_ZZZZZZZZ.dat"), "ZZZZZZZZ") << "DSP firmware";
    QTest::newRow("DSP segment address runs past eight characters")
        << Plan::McuDsp << QList<Spoil>{{mcu, "D_0000001F000.dat", "segment"}}
        << QStringList{dspUnusable} << noAddress.arg(lookedUp(mcu, "D_0000001F000.dat"), "0000001F")
        << "DSP firmware";

    // Unlike the empty and oversized cases, a missing preloader writes no size record, only the
    // step's failure.
    QTest::newRow("no preloader") << Plan::Both << QList<Spoil>{{rtx, pre, {}, true}} << QStringList{preFailed}
                                  << QString() << "RTX preloader";
    QTest::newRow("empty preloader") << Plan::Rtx << QList<Spoil>{{rtx, pre, {}}}
                                     << QStringList{"download_preloader: PreloaderFile size = 0",
                                                    "download_preloader: PreloaderFile is empty", preFailed}
                                     << QString() << "RTX preloader";
    QTest::newRow("preloader too large")
        << Plan::Both << QList<Spoil>{{rtx, pre, tooLarge}}
        << QStringList{"download_preloader: PreloaderFile size = 65536",
                       "download_preloader: PreloaderFile too large for its 16-bit size header, at most 65535 bytes",
                       preFailed}
        << QString() << "RTX preloader";
    QTest::newRow("no flash loader") << Plan::Both << QList<Spoil>{{rtx, flash, {}, true}}
                                     << QStringList{preRead, "download_flashloader: flash loader file not exists!",
                                                    flashFailed}
                                     << QString() << "RTX flash loader";
    QTest::newRow("empty flash loader") << Plan::Rtx << QList<Spoil>{{rtx, flash, {}}}
                                        << QStringList{preRead, "download_flashloader: FlashloaderFile size = 0",
                                                       "download_flashloader: FlashloaderFile is empty", flashFailed}
                                        << QString() << "RTX flash loader";
    QTest::newRow("flash loader too large")
        << Plan::Both << QList<Spoil>{{rtx, flash, tooLarge}}
        << QStringList{preRead, "download_flashloader: FlashloaderFile size = 65536",
                       "download_flashloader: FlashloaderFile too large for its 16-bit size header, at most 65535 "
                       "bytes",
                       flashFailed}
        << QString() << "RTX flash loader";

    // Both loaders were read whole before the image pass failed, so their size records come first.
    // The image failure then ends in the erase step's record.
    QTest::newRow("no RTX image") << Plan::Both << QList<Spoil>{{rtx, image, {}, true}}
                                  << QStringList{preRead, flashRead, "program_firmware: spihex file not exists!",
                                                 eraseFailed}
                                  << QString() << "RTX image";
    QTest::newRow("RTX image line that is no record")
        << Plan::Both << QList<Spoil>{{rtx, image, "# made by hand\n" + good}}
        << QStringList{preRead, flashRead, "spihex_data_parse: file err", parseErr, eraseFailed} << QString()
        << "RTX image";
    QTest::newRow("RTX image with a wrong checksum")
        << Plan::Both << QList<Spoil>{{rtx, image, badChecksum}}
        << QStringList{preRead, flashRead, "spihex_data_parse: check sum err", parseErr, eraseFailed} << QString()
        << "RTX image";
    QTest::newRow("RTX image with CR LF line ends")
        << Plan::Rtx << QList<Spoil>{{rtx, image, crLf}}
        << QStringList{preRead, flashRead, "spihex_data_parse: str len err : 17  record len : 2", parseErr,
                       eraseFailed}
        << QString() << "RTX image";
    QTest::newRow("RTX image without an end-of-file record")
        << Plan::Both << QList<Spoil>{{rtx, image, good.left(good.size() - eof.size())}}
        << QStringList{preRead, flashRead, "program_firmware: SpihexFile.readLine err", eraseFailed} << QString()
        << "RTX image";
    // Only an extended linear address record and the end record, so the parse succeeds but no byte
    // is ever placed.
    QTest::newRow("RTX image without data")
        << Plan::Both << QList<Spoil>{{rtx, image, PackageFixture::hexRecord(4, 0, QByteArray(2, '\0')) + eof}}
        << QStringList{preRead, flashRead, "program_firmware: spihex image has no data", eraseFailed} << QString()
        << "RTX image";
    // A first run covering 0x1000 to 0x1800 without its end record, then a data record at 0x1400
    // inside that run, which the collect pass reports by its address.
    QTest::newRow("RTX image with overlapping pages")
        << Plan::Both
        << QList<Spoil>{{rtx, image,
                         PackageFixture::intelHex(0x1000, PackageFixture::patternBytes(0x800, 3)).chopped(eof.size())
                             + PackageFixture::hexRecord(0, 0x1400, PackageFixture::patternBytes(16, 4)) + eof}}
        << QStringList{preRead, flashRead, "program_firmware: spihex pages overlap, page address : 0x00001400",
                       eraseFailed}
        << QString() << "RTX image";
    // srec_cat's image of one run from 0x1B5, 32 bytes a record: a short
    // record brings the records onto their grid at 0x700, and the one at
    // 0x9A0 (line 66) runs past the page that began at 0x1B5.
    const QByteArray ahead = PackageFixture::intelHex(0x1B5, PackageFixture::patternBytes(0x54B, 5));
    const QByteArray onGrid = PackageFixture::intelHex(0x700, PackageFixture::patternBytes(0x1000, 6));
    QTest::newRow("RTX image with a record past its page")
        << Plan::Rtx << QList<Spoil>{{rtx, image, ahead.chopped(eof.size()) + onGrid.mid(onGrid.indexOf('\n') + 1)}}
        << QStringList{preRead, flashRead,
                       "program_firmware: spihex record past the end of its page, line : 66 address : 0x000009a0 "
                       "len : 32 page : 0x000001b5 .. 0x000009b5",
                       eraseFailed}
        << QString() << "RTX image";
}

// Nothing reaches the headset, no progress is reported, the run fails
// (the card then shows its failure page) and the port is left free.
void TestUpgradeDevPackage::refusedBeforeTheFirstByte()
{
    QFETCH(Plan, plan);
    QFETCH(QList<Spoil>, spoils);
    QFETCH(QStringList, expected);
    QFETCH(QString, lookUp);
    QFETCH(QString, check);

    TestDir dir;
    PackageFixture package;
    QVERIFY(addSpoiltPackage(package, spoils));
    UpgradeRig rig(0);
    // `askForRtx` is called only for the plans that include RTX. Its argument is true when RTX is
    // the only part.
    if (plan != Plan::McuDsp)
        rig.askForRtx(plan == Plan::Rtx);
    QVERIFY(rig.plugIn());

    MessageCapture log;
    // Zero here only means the run was started. The refusal arrives later, as the single false
    // result waited for below.
    QCOMPARE(rig.start(), 0);
    QVERIFY(rig.watch->waitForFinished(1, kRunMs));
    QCOMPARE(rig.watch->results(), QList<bool>{false});
    QCOMPARE(rig.watch->progressValues(), QList<int>());
    // No event at the simulated headset means not even a first request went out.
    QCOMPARE(rig.sim.events().size(), 0);
    // The port must be free again after the refusal, so a later run can open it.
    QVERIFY(portIsFree(rig.sim.portName()));

    // The records of the step that reads the file, as that step writes
    // them, then the check's, which ends the run.
    static const QStringList stepFunctions = {"mcu_burn:", "dsp_fw_burn:", "DeviceUpgradeRtxFirmware:",
                                              "download_preloader:", "download_flashloader:",
                                              "program_firmware:", "spihex_data_parse:"};
    const QStringList seen = records(log.messages());
    QStringList fromSteps;
    // Keeps only the records of the step functions, in the order they were written. Look-up and
    // check records are left out here and asserted separately.
    for (const QString &record : seen) {
        if (std::any_of(stepFunctions.cbegin(), stepFunctions.cend(),
                        [&](const QString &f) { return record.startsWith(f); }))
            fromSteps << record;
    }
    QCOMPARE(fromSteps, expected);
    if (!lookUp.isEmpty())
        QVERIFY2(seen.contains(lookUp), qPrintable(seen.join('\n')));
    const QString named = QStringLiteral("check_package: package check failed: %1, nothing sent to the headset");
    // Exactly one `check_package` record is allowed, naming the part whose file failed. The next
    // line requires it to be the run's final record.
    QCOMPARE(seen.filter(QStringLiteral("check_package:")), QStringList{named.arg(check)});
    QCOMPARE(seen.last(), named.arg(check));
}

void TestUpgradeDevPackage::onlyPlannedPartsChecked_data()
{
    QTest::addColumn<Plan>("plan");
    QTest::addColumn<QList<Spoil>>("spoils");
    QTest::addColumn<bool>("passes");

    const QList<Spoil> noMcu = {{"MCU", "app.bin", {}, true}};
    // Removes the image and both loaders, every RTX file the planned steps would read.
    const QList<Spoil> noRtx = {{"RTX", QLatin1String(PackageFixture::standardRtxName), {}, true},
                                {"RTX", QLatin1String(PackageFixture::preloaderName), {}, true},
                                {"RTX", QLatin1String(PackageFixture::flashloaderName), {}, true}};
    QTest::newRow("whole package, both parts") << Plan::Both << QList<Spoil>() << true;
    QTest::newRow("no DSP segments, MCU and DSP")
        << Plan::McuDsp
        << QList<Spoil>{{"MCU", PackageFixture::standardSegments.at(0).name, {}, true},
                        {"MCU", PackageFixture::standardSegments.at(1).name, {}, true}}
        << true;
    QTest::newRow("no RTX files, MCU and DSP") << Plan::McuDsp << noRtx << true;
    // The same missing files fail a run that includes RTX, showing the check depends on the plan
    // and not on the package alone.
    QTest::newRow("no RTX files, both parts") << Plan::Both << noRtx << false;
    QTest::newRow("no MCU file, RTX alone") << Plan::Rtx << noMcu << true;
    QTest::newRow("no MCU file, both parts") << Plan::Both << noMcu << false;
}

// The check reads only what the planned steps will read, and sends nothing
// whatever it finds.
void TestUpgradeDevPackage::onlyPlannedPartsChecked()
{
    QFETCH(Plan, plan);
    QFETCH(QList<Spoil>, spoils);
    QFETCH(bool, passes);

    TestDir dir;
    PackageFixture package;
    QVERIFY(addSpoiltPackage(package, spoils));
    // A port that does not exist: `check_package` must decide from the files alone. The final line
    // confirms it opened no session.
    UpgradeSteps worker(QStringLiteral("/dev/no-such-port"));
    worker.ver_info.hd_ver = kHw;
    // `Both` sets both flag bits, so the check covers every file either part's steps read.
    worker.upg_flags = plan == Plan::McuDsp ? UpgradeSteps::kUpgMcuDsp
                     : plan == Plan::Rtx    ? UpgradeSteps::kUpgRtx
                                            : UpgradeSteps::kUpgMcuDsp | UpgradeSteps::kUpgRtx;
    MessageCapture log;
    QCOMPARE(worker.check_package(), passes);
    // A failing check writes exactly one `check_package` record, and a passing one writes none.
    QCOMPARE(records(log.messages()).filter(QStringLiteral("check_package:")).size(), passes ? 0 : 1);
    QVERIFY(!worker.session);
}

QTEST_GUILESS_MAIN(TestUpgradeDevPackage)
#include "tst_upgradedevpackage.moc"
