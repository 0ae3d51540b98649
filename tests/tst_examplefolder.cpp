// The example program folder that scripts/run and scripts/example-folder
// lay out: the program's own settings store and package look-ups read it,
// and a folder that already holds settings is left alone.
#include "User/Module/settingmanage/settingmanage.h"
#include "User/Module/upgvermanage/upgvermanage.h"
#include "support/settingsfixture.h"
#include "support/testdir.h"

#include <QProcess>
#include <QtTest>

namespace {

constexpr int kToolMs = 30000;

// Runs the tool on folder; its exit code, or -1 when it did not finish.
int runTool(const QString &folder)
{
    QProcess tool;
    tool.start(QStringLiteral(Q7411_EXAMPLEFOLDER_PATH), {folder});
    if (!tool.waitForFinished(kToolMs) || tool.exitStatus() != QProcess::NormalExit)
        return -1;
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

QTEST_MAIN(TestExampleFolder)
#include "tst_examplefolder.moc"
