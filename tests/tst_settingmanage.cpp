// The settings store, its Base64 file coder and the base folder rules.
// Paths follow the Windows rule (base "."), so each test's files live in
// its own temporary current directory.
#include "User/Module/settingmanage/basefolder.h"
#include "User/Module/settingmanage/filecodebase64.h"
#include "User/Module/settingmanage/settingmanage.h"
#include "support/messagecapture.h"
#include "support/settingsfixture.h"
#include "support/testdir.h"
#include "support/testfiles.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QtTest>

namespace {

const QString kSettings = QStringLiteral("./settings/cTc0MTAuaW5p");
const QString kTmp = QStringLiteral("./settings/tmp");

// Destroys the store before the test's folder goes away.
struct StoreGuard
{
    ~StoreGuard() { SettingManage::destroy_instance(); }
};

const QByteArray kAbsent = QByteArrayLiteral("<absent>");

} // namespace

Q_DECLARE_METATYPE(Platform)

class TestSettingManage : public QObject
{
    Q_OBJECT

private slots:
    void baseFolderRules_data();
    void baseFolderRules();
    void currentPlatformIsWindowsRule();

    void fileCoding_data();
    void fileCoding();

    void storeStates_data();
    void storeStates();
    void noSettingsFolder();
    void missingKeysReadAsZeroOrEmpty();
    void base64WithLineEndOrBlanks_data();
    void base64WithLineEndOrBlanks();
    void crLfIniStoredWithLf();
    void writeBackAtDestruction();
    void failedWriteBackKeepsTheTemporaryFile();
    void destructionLogsAndRunsOnce();
    void newInstanceRereadsTheFile();
    void permissionOfTheTemporaryFile();
};

void TestSettingManage::baseFolderRules_data()
{
    QTest::addColumn<Platform>("platform");
    QTest::addColumn<QString>("applicationDir");
    QTest::addColumn<QString>("settingsBase");
    QTest::addColumn<QString>("packageBase");

    QTest::newRow("windows") << Platform::Windows << QStringLiteral("/opt/q7411")
                             << QStringLiteral(".") << QStringLiteral("./");
    QTest::newRow("macos absolute")
        << Platform::MacOS << QStringLiteral("/Applications/Q7411.app/Contents/MacOS")
        << QStringLiteral("/Applications/Q7411.app/Contents/MacOS")
        << QStringLiteral("/Applications/Q7411.app/Contents/MacOS");
    QTest::newRow("macos made absolute and clean")
        << Platform::MacOS << QStringLiteral("/a/b/../c/")
        << QStringLiteral("/a/c") << QStringLiteral("/a/c");
    const QString relative = QDir::currentPath() + QStringLiteral("/bin");
    QTest::newRow("macos relative made absolute")
        << Platform::MacOS << QStringLiteral("bin") << relative << relative;
}

void TestSettingManage::baseFolderRules()
{
    QFETCH(Platform, platform);
    QFETCH(QString, applicationDir);
    QFETCH(QString, settingsBase);
    QFETCH(QString, packageBase);

    QCOMPARE(settingsBaseFolder(platform, applicationDir), settingsBase);
    QCOMPARE(packageBaseFolder(platform, applicationDir), packageBase);
}

void TestSettingManage::currentPlatformIsWindowsRule()
{
#ifdef Q_OS_MACOS
    QCOMPARE(currentPlatform(), Platform::MacOS);
#else
    QCOMPARE(currentPlatform(), Platform::Windows);
    QCOMPARE(settingsBaseFolder(), QStringLiteral("."));
    QCOMPARE(packageBaseFolder(), QStringLiteral("./"));
#endif
}

void TestSettingManage::fileCoding_data()
{
    QTest::addColumn<bool>("encode");
    QTest::addColumn<QByteArray>("source"); // kAbsent: no source file
    QTest::addColumn<QByteArray>("destinationBefore"); // kAbsent: no destination file
    QTest::addColumn<QByteArray>("destinationAfter");

    const QByteArray ini = "[Config]\nLanguage=1\n";
    QTest::newRow("encode: one line, no line end")
        << true << ini << kAbsent << ini.toBase64();
    QTest::newRow("encode: CR LF read as LF")
        << true << QByteArray("[Config]\r\nLanguage=1\r\n") << kAbsent << ini.toBase64();
    QTest::newRow("encode: truncates a longer destination")
        << true << QByteArray("a") << QByteArray("0123456789") << QByteArray("YQ==");
    QTest::newRow("encode: UTF-8 bytes kept")
        << true << QByteArray("[Version]\nV=版本 1\n") << kAbsent
        << QByteArray("[Version]\nV=版本 1\n").toBase64();
    QTest::newRow("decode") << false << ini.toBase64() << kAbsent << ini;
    QTest::newRow("decode: line end after the text")
        << false << ini.toBase64() + "\n" << kAbsent << ini;
    QTest::newRow("decode: CR LF and blanks inside")
        << false << QByteArray("W0Nvbm \r\nZpZ10K\tTGFu Z3VhZ2U9MQo=\r\n") << kAbsent << ini;
    QTest::newRow("decode: characters outside the alphabet skipped")
        << false << QByteArray("W0Nv*bmZp!Z10KTGFu-Z3VhZ2U9MQo=") << kAbsent << ini;
    QTest::newRow("missing source: destination not created")
        << true << kAbsent << kAbsent << kAbsent;
    QTest::newRow("missing source: destination unchanged")
        << false << kAbsent << QByteArray("old") << QByteArray("old");
    QTest::newRow("empty source: destination unchanged")
        << false << QByteArray() << QByteArray("old") << QByteArray("old");
    QTest::newRow("empty source: encode leaves destination")
        << true << QByteArray() << QByteArray("old") << QByteArray("old");
}

void TestSettingManage::fileCoding()
{
    QFETCH(bool, encode);
    QFETCH(QByteArray, source);
    QFETCH(QByteArray, destinationBefore);
    QFETCH(QByteArray, destinationAfter);

    TestDir dir;
    if (source != kAbsent)
        QVERIFY(writeFileBytes(QStringLiteral("src"), source));
    if (destinationBefore != kAbsent)
        QVERIFY(writeFileBytes(QStringLiteral("dst"), destinationBefore));

    if (encode)
        FileCodeBase64::file_encode(QStringLiteral("src"), QStringLiteral("dst"));
    else
        FileCodeBase64::file_decode(QStringLiteral("src"), QStringLiteral("dst"));

    QCOMPARE(fileState(QStringLiteral("dst")), destinationAfter);
    QCOMPARE(fileState(QStringLiteral("src")), source);
}

void TestSettingManage::storeStates_data()
{
    QTest::addColumn<QByteArray>("settingsFile"); // kAbsent: none
    QTest::addColumn<QByteArray>("tmpFile");      // kAbsent: none
    QTest::addColumn<bool>("inited");
    QTest::addColumn<QVariant>("language");
    QTest::addColumn<QByteArray>("tmpDuringRun");
    QTest::addColumn<QByteArray>("settingsAfterExit");

    const QByteArray one = "[Config]\nLanguage=1\n";
    const QByteArray stale = "[Config]\nLanguage=2\nLogo=1\n";

    QTest::newRow("no settings file")
        << kAbsent << kAbsent << false << QVariant() << kAbsent << kAbsent;
    QTest::newRow("empty settings file")
        << QByteArray() << kAbsent << false << QVariant() << kAbsent << QByteArray();
    QTest::newRow("stale temporary file only: not read, encoded at exit")
        << kAbsent << stale << false << QVariant() << stale << stale.toBase64();
    QTest::newRow("empty settings file and stale temporary file")
        << QByteArray() << stale << false << QVariant() << stale << stale.toBase64();
    QTest::newRow("settings file")
        << one.toBase64() << kAbsent << true << QVariant(QStringLiteral("1")) << one
        << one.toBase64();
    QTest::newRow("settings file and stale temporary file: overwritten")
        << one.toBase64() << stale << true << QVariant(QStringLiteral("1")) << one
        << one.toBase64();
}

void TestSettingManage::storeStates()
{
    QFETCH(QByteArray, settingsFile);
    QFETCH(QByteArray, tmpFile);
    QFETCH(bool, inited);
    QFETCH(QVariant, language);
    QFETCH(QByteArray, tmpDuringRun);
    QFETCH(QByteArray, settingsAfterExit);

    TestDir dir;
    QVERIFY(QDir().mkdir(QStringLiteral("settings")));
    if (settingsFile != kAbsent)
        QVERIFY(SettingsFixture::writeRawSettingsFile(settingsFile));
    if (tmpFile != kAbsent)
        QVERIFY(SettingsFixture::writeTmpFile(tmpFile));

    {
        StoreGuard guard;
        QVERIFY(!SettingManage::isInited());
        SettingManage *store = SettingManage::get_instance();
        QVERIFY(store);
        QCOMPARE(SettingManage::get_instance(), store);
        QCOMPARE(SettingManage::isInited(), inited);
        QCOMPARE(fileState(kTmp), tmpDuringRun);
        QCOMPARE(store->settings_get(QStringLiteral("Config/Language")), language);
        QCOMPARE(store->settings_get(QStringLiteral("Config/Language")).toInt(), language.toInt());
        QCOMPARE(store->settings_get(QStringLiteral("Config/UpgPath")).toString(), QString());
        QCOMPARE(fileState(kSettings), settingsFile);
    }

    QVERIFY(!SettingManage::isInited());
    QCOMPARE(fileState(kSettings), settingsAfterExit);
    QCOMPARE(fileState(kTmp), kAbsent);
    QStringList expected{QStringLiteral("cTc0MTAuaW5p")};
    if (settingsAfterExit == kAbsent)
        expected.clear();
    QCOMPARE(QDir(QStringLiteral("settings")).entryList(QDir::Files), expected);
}

void TestSettingManage::noSettingsFolder()
{
    TestDir dir;
    {
        StoreGuard guard;
        QCOMPARE(SettingManage::get_instance()->settings_get(QStringLiteral("Version/V")), QVariant());
    }
    QCOMPARE(QDir().entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

void TestSettingManage::missingKeysReadAsZeroOrEmpty()
{
    TestDir dir;
    QVERIFY(SettingsFixture::writeSettings({{QStringLiteral("Config/Language"), QStringLiteral("1")},
                                            {QStringLiteral("Config/MS_Func"), QStringLiteral("yes")},
                                            {QStringLiteral("Version/V"), QStringLiteral("版本 V1.2")}}));
    StoreGuard guard;
    SettingManage *store = SettingManage::get_instance();
    QCOMPARE(store->settings_get(QStringLiteral("Config/Language")).toInt(), 1);
    QCOMPARE(store->settings_get(QStringLiteral("Config/MS_Func")).toInt(), 0);
    QCOMPARE(store->settings_get(QStringLiteral("Config/Logo")).toInt(), 0);
    QVERIFY(!store->settings_get(QStringLiteral("Config/Logo")).isValid());
    QCOMPARE(store->settings_get(QStringLiteral("Config/UpgPath")).toString(), QString());
    QCOMPARE(store->settings_get(QStringLiteral("Version/V")).toString(),
             QStringLiteral("版本 V1.2"));
    QCOMPARE(store->settings_get(QStringLiteral("Language")), QVariant());
}

void TestSettingManage::base64WithLineEndOrBlanks_data()
{
    QTest::addColumn<QByteArray>("fileText");
    const QByteArray b64 = QByteArray("[Config]\nLogo=2\n").toBase64();
    QTest::newRow("line end") << b64 + "\n";
    QTest::newRow("CR LF line end") << b64 + "\r\n";
    QTest::newRow("blanks and a line break inside") << b64.left(4) + " \n " + b64.mid(4) + "  ";
}

void TestSettingManage::base64WithLineEndOrBlanks()
{
    QFETCH(QByteArray, fileText);
    TestDir dir;
    QVERIFY(SettingsFixture::writeRawSettingsFile(fileText));
    {
        StoreGuard guard;
        QCOMPARE(SettingManage::get_instance()->settings_get(QStringLiteral("Config/Logo")).toInt(), 2);
    }
    QCOMPARE(fileState(kSettings), QByteArray("[Config]\nLogo=2\n").toBase64());
}

void TestSettingManage::crLfIniStoredWithLf()
{
    // The settings editor, saving on Windows, leaves CR LF in the temporary file.
    TestDir dir;
    const QByteArray crlf = "[Config]\r\nLanguage=1\r\nUpgPath=pkg\r\n";
    QVERIFY(SettingsFixture::writeSettingsFile("[Config]\nLanguage=0\n"));
    {
        StoreGuard guard;
        SettingManage::get_instance();
        QVERIFY(SettingManage::isInited());
        QVERIFY(writeFileBytes(kTmp, crlf));
    }
    QCOMPARE(SettingsFixture::decodedSettings(), QByteArray("[Config]\nLanguage=1\nUpgPath=pkg\n"));

    StoreGuard guard;
    SettingManage *store = SettingManage::get_instance();
    QCOMPARE(store->settings_get(QStringLiteral("Config/UpgPath")).toString(), QStringLiteral("pkg"));
    // Decoded on this platform's rule: LF.
    QCOMPARE(fileState(kTmp), QByteArray("[Config]\nLanguage=1\nUpgPath=pkg\n"));
}

void TestSettingManage::writeBackAtDestruction()
{
    TestDir dir;
    QVERIFY(SettingsFixture::writeSettings({{QStringLiteral("Config/Language"), QStringLiteral("0")}}));
    {
        StoreGuard guard;
        SettingManage *store = SettingManage::get_instance();
        store->settings_set(QStringLiteral("Config/Logo"), 1);
        QCOMPARE(store->settings_get(QStringLiteral("Config/Logo")).toInt(), 1);
        // Not before the destruction.
        QCOMPARE(SettingsFixture::decodedSettings(), QByteArray("[Config]\nLanguage=0\n\n"));
    }
    const QByteArray stored = SettingsFixture::decodedSettings();
    QVERIFY2(stored.contains("Logo=1") && stored.contains("Language=0"), stored.constData());
    QVERIFY(!stored.contains('\r'));
    QCOMPARE(fileState(kTmp), kAbsent);

    // Without settings, a value set is dropped and nothing is written.
    TestDir empty;
    {
        StoreGuard guard;
        SettingManage::get_instance()->settings_set(QStringLiteral("Config/Logo"), 1);
    }
    QVERIFY(!QDir(QStringLiteral("settings")).exists());
}

void TestSettingManage::failedWriteBackKeepsTheTemporaryFile()
{
    // Edits that cannot reach the settings file must not be thrown away.
    TestDir dir;
    const QByteArray edited = "[Config]\nLanguage=1\n";
    QVERIFY(QDir().mkpath(kSettings)); // a folder where the settings file should be
    QVERIFY(SettingsFixture::writeTmpFile(edited));
    MessageCapture log;
    SettingManage::get_instance();
    SettingManage::destroy_instance();

    QVERIFY(QFileInfo(kSettings).isDir());
    QCOMPARE(fileState(kTmp), edited);
    QCOMPARE(log.messages().size(), 3);
    QVERIFY2(log.messages().at(2).endsWith(
                 QStringLiteral("\n settings not written back, kept path =  \"./settings/tmp\"")),
             qPrintable(log.messages().at(2)));
    QVERIFY(!FileCodeBase64::file_encode_whole(kTmp, kSettings));
    QVERIFY(FileCodeBase64::file_encode_whole(QStringLiteral("missing"), kSettings));
}

void TestSettingManage::destructionLogsAndRunsOnce()
{
    TestDir dir;
    QVERIFY(SettingsFixture::writeSettingsFile("[Config]\nLanguage=1\n"));
    MessageCapture log;
    SettingManage::destroy_instance();
    QCOMPARE(log.messages(), QStringList());

    SettingManage::get_instance();
    QCOMPARE(log.messages(), QStringList());
    SettingManage::destroy_instance();
    const QStringList records = log.messages();
    QCOMPARE(records.size(), 2);
    const QString time = QStringLiteral("\"\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d:\\d{3}\"");
    QVERIFY2(QRegularExpression(QStringLiteral("^\\[ User/Module/settingmanage : \\d+ : destroy_instance ")
                                + time + QStringLiteral(" \\] \\n delete$"))
                 .match(records.at(0)).hasMatch(),
             qPrintable(records.at(0)));
    QVERIFY2(QRegularExpression(QStringLiteral("^\\[ User/Module/settingmanage : \\d+ : ~SettingManage ")
                                + time + QStringLiteral(" \\] \\n delete$"))
                 .match(records.at(1)).hasMatch(),
             qPrintable(records.at(1)));

    // A second destruction: nothing logged, no file touched.
    QVERIFY(QFile::remove(kSettings));
    SettingManage::destroy_instance();
    QCOMPARE(log.messages().size(), 2);
    QCOMPARE(fileState(kSettings), kAbsent);
}

void TestSettingManage::newInstanceRereadsTheFile()
{
    TestDir dir;
    StoreGuard guard;
    QVERIFY(SettingsFixture::writeSettings({{QStringLiteral("Config/UpgPath"), QStringLiteral("a")}}));
    SettingManage *first = SettingManage::get_instance();
    QCOMPARE(first->settings_get(QStringLiteral("Config/UpgPath")).toString(), QStringLiteral("a"));
    SettingManage::destroy_instance();
    QVERIFY(!SettingManage::isInited());

    // What the settings editor does while no store exists.
    QVERIFY(SettingsFixture::writeSettings({{QStringLiteral("Config/UpgPath"), QStringLiteral("second")},
                                            {QStringLiteral("Config/Language"), QStringLiteral("1")}}));
    QVERIFY(!SettingManage::isInited());
    SettingManage *second = SettingManage::get_instance();
    QVERIFY(SettingManage::isInited());
    QCOMPARE(second->settings_get(QStringLiteral("Config/UpgPath")).toString(), QStringLiteral("second"));
    QCOMPARE(second->settings_get(QStringLiteral("Config/Language")).toInt(), 1);
}

void TestSettingManage::permissionOfTheTemporaryFile()
{
    TestDir dir;
    QVERIFY(SettingsFixture::writeSettingsFile("[Config]\nLanguage=1\n"));
    StoreGuard guard;
    SettingManage::get_instance()->set_settings_file_permission(
        int(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser));
    QCOMPARE(QFile::permissions(kTmp) & (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup),
             QFile::Permissions());
}

QTEST_GUILESS_MAIN(TestSettingManage)
#include "tst_settingmanage.moc"
