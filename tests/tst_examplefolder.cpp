// The example program folder that scripts/run and scripts/example-folder
// lay out: the program's own settings store and package look-ups read it,
// a folder that already holds settings is left alone, and nothing is
// written through a link or over an entry of another kind.
#include "User/Module/settingmanage/settingmanage.h"
#include "User/Module/upgvermanage/upgvermanage.h"
#include "support/settingsfixture.h"
#include "support/testdir.h"
#include "support/testfiles.h"

#include <QProcess>
#include <QtTest>

namespace {

constexpr int kToolMs = 30000;

// Runs the tool on folder; its exit code, or -1 when it did not finish.
// What it wrote to standard error goes to *said.
int runTool(const QString &folder, QByteArray *said = nullptr)
{
    QProcess tool;
    tool.start(QStringLiteral(Q7411_EXAMPLEFOLDER_PATH), {folder});
    if (!tool.waitForFinished(kToolMs) || tool.exitStatus() != QProcess::NormalExit)
        return -1;
    if (said)
        *said = tool.readAllStandardError();
    return tool.exitCode();
}

struct Destroyed
{
    ~Destroyed()
    {
        UpgVerManage::destroy_instance();
        SettingManage::destroy_instance();
    }
};

} // namespace

class TestExampleFolder : public QObject
{
    Q_OBJECT

private slots:
    void theProgramReadsIt();
    void existingSettingsAreLeftAlone();
    void refusesWhatLiesInTheWay_data();
    void refusesWhatLiesInTheWay();
};

void TestExampleFolder::theProgramReadsIt()
{
    TestDir dir;
    QCOMPARE(runTool(QStringLiteral(".")), 0);

    Destroyed destroyed;
    QCOMPARE(SettingManage::get_setting(QStringLiteral("Config/Language")).toInt(), 1);
    QCOMPARE(SettingManage::get_setting(QStringLiteral("Config/MS_Func")).toInt(), 1);
    QCOMPARE(SettingManage::get_setting(QStringLiteral("Config/AccessCode")).toString(), QStringLiteral("KV926"));
    UpgVerManage *package = UpgVerManage::get_instance();
    for (int kind : {0, 1}) {
        QCOMPARE(package->get_mcu_ver(QStringLiteral("HW1.0"), kind), QStringLiteral("V1.0.1"));
        QCOMPARE(package->get_rtx_ver(QStringLiteral("HW1.0"), kind), QStringLiteral("RTX1.1"));
        QVERIFY(!package->get_internal_upg_mcu_file(QStringLiteral("HW1.0"), kind).isEmpty());
        QVERIFY(!package->get_internal_upg_rtx_file(QStringLiteral("HW1.0"), kind).isEmpty());
        QVERIFY(!package->get_internal_upg_rtx_preloader_file(QStringLiteral("HW1.0"), kind).isEmpty());
        QVERIFY(!package->get_internal_upg_rtx_flashloader_file(QStringLiteral("HW1.0"), kind).isEmpty());
    }
    QCOMPARE(package->get_internal_upg_mcu_file(QStringLiteral("HW1.0"), 0),
             QStringLiteral(".//internal_upg/example/MASTER_HEADSET/HW1.0/MCU/Q7411_MCU_APP.bin"));
}

void TestExampleFolder::existingSettingsAreLeftAlone()
{
    TestDir dir;
    QVERIFY(SettingsFixture::writeSettings({{QStringLiteral("Config/Language"), QStringLiteral("0")}}));
    const QByteArray before = SettingsFixture::settingsFileBytes();
    QCOMPARE(runTool(QStringLiteral(".")), 1);
    QCOMPARE(SettingsFixture::settingsFileBytes(), before);
    QVERIFY(!QFileInfo::exists(QStringLiteral("internal_upg")));
}

// The tool writes through no link and over nothing of another kind: where
// any part of the folder it would write is a link (also one that leads
// nowhere, out of the folder) or not a folder (the settings file: not a
// file), it refuses the folder before it writes anything.
void TestExampleFolder::refusesWhatLiesInTheWay_data()
{
    QTest::addColumn<QString>("path");  // below the example folder; empty: the folder itself
    QTest::addColumn<QString>("lying"); // file, folder, link nowhere, link to a file, link to a folder
    QTest::newRow("settings file a link out, nowhere") << "settings/cTc0MTAuaW5p" << "link nowhere";
    QTest::newRow("settings file a folder") << "settings/cTc0MTAuaW5p" << "folder";
    QTest::newRow("settings a link to a file") << "settings" << "link to a file";
    QTest::newRow("settings a file") << "settings" << "file";
    QTest::newRow("internal_upg a link nowhere") << "internal_upg" << "link nowhere";
    QTest::newRow("internal_upg a link to a folder") << "internal_upg" << "link to a folder";
    QTest::newRow("package a link nowhere") << "internal_upg/example" << "link nowhere";
    QTest::newRow("package a file") << "internal_upg/example" << "file";
    QTest::newRow("the folder a link to a folder") << "" << "link to a folder";
}

void TestExampleFolder::refusesWhatLiesInTheWay()
{
    QFETCH(QString, path);
    QFETCH(QString, lying);
    TestDir dir;
    QVERIFY(writeFileBytes(QStringLiteral("outside.txt"), "the user's own\n"));
    QVERIFY(QDir().mkdir(QStringLiteral("outside")));
    const QString at = QDir::cleanPath(QStringLiteral("example/") + path);
    QVERIFY(QDir().mkpath(QFileInfo(at).path()));
    if (lying == QLatin1String("file"))
        QVERIFY(writeFileBytes(at, "a file\n"));
    else if (lying == QLatin1String("folder"))
        QVERIFY(QDir().mkdir(at));
    else if (lying == QLatin1String("link nowhere"))
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("outside/new")), at));
    else if (lying == QLatin1String("link to a file"))
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("outside.txt")), at));
    else
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("outside")), at));
    const QStringList before = folderState(dir.path());

    QByteArray said;
    QCOMPARE(runTool(QStringLiteral("example"), &said), 2);
    QVERIFY2(said.startsWith("examplefolder: ") && said.endsWith(" (see --help)\n") && said.count('\n') == 1,
             said.constData());
    QCOMPARE(folderState(dir.path()), before);
}

QTEST_MAIN(TestExampleFolder)
#include "tst_examplefolder.moc"
