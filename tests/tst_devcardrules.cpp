// What a device card decides without its widgets: first page, the page
// after each event, the version records handed to the worker, and what a
// successful run changes.
#include "devcardrules.h"

#include <QtTest>

using Page = DevCardRules::EM_WIDGET_PAGE_t;
using Event = DevCardRules::Event;
using Run = DevCardRules::Run;
using OptionalPage = std::optional<Page>;

// These declarations let QTest columns and QFETCH carry the page, event, run, optional page and
// button-set types as QVariant data. Without them, addColumn and QFETCH for these types would not
// compile.
Q_DECLARE_METATYPE(Page)
Q_DECLARE_METATYPE(Event)
Q_DECLARE_METATYPE(Run)
Q_DECLARE_METATYPE(OptionalPage)
Q_DECLARE_METATYPE(DevCardRules::SwitchButtons)

namespace {

// A master headset one version behind the package, with the targets of both
// roles for its hardware.
_st_DevCardDialog_Cfg card(int kind = 0)
{
    // Every field the rules read gets a known value here, so each data row changes only the fields
    // it names. The current, target and role-specific versions all differ from one another, so a
    // compared string shows which one a rule picked.
    _st_DevCardDialog_Cfg cfg;
    cfg.ms_func = 1;
    cfg.kind = kind;
    cfg.port = QStringLiteral("COM3");
    cfg.cur_mcu = QStringLiteral("V1.0.0.1");
    cfg.cur_rtx = QStringLiteral("V2.0.0.1");
    cfg.hd_ver = QStringLiteral("H1");
    cfg.new_mcu = QStringLiteral("V1.0.0.2");
    cfg.new_rtx = QStringLiteral("V2.0.0.2");
    cfg.master_new_mcu = QStringLiteral("M-MCU");
    cfg.master_new_rtx = QStringLiteral("M-RTX");
    cfg.slave_new_mcu = QStringLiteral("S-MCU");
    cfg.slave_new_rtx = QStringLiteral("S-RTX");
    cfg.app_ver = QStringLiteral("V3.1");
    return cfg;
}

// Flattens a record into kind|cur_mcu|cur_rtx|hd_ver|new_mcu|new_rtx, so one QCOMPARE checks every
// field and a failure prints the whole record.
QString describe(const _st_dev_ver_info &r)
{
    // The kind goes through its own arg call because the multi-argument overload of QString::arg
    // takes only strings.
    return QStringLiteral("%1|%2|%3|%4|%5|%6").arg(r.kind).arg(r.cur_mcu, r.cur_rtx, r.hd_ver, r.new_mcu, r.new_rtx);
}

} // namespace

// Each slot pair follows the QTest data-driven pattern: the _data slot adds named rows, and its
// partner runs once per row, reading the columns with QFETCH.
class TestDevCardRules : public QObject
{
    Q_OBJECT

private slots:
    void firstPage_data();
    void firstPage();
    void pageAfter_data();
    void pageAfter();
    void topBarAndUserCloses_data();
    void topBarAndUserCloses();
    void records_data();
    void records();
    void writtenMcuVersion_data();
    void writtenMcuVersion();
    void retryRepeatsTheFailedRun_data();
    void retryRepeatsTheFailedRun();
    void success_data();
    void success();
    void mainPageLooks_data();
    void mainPageLooks();
    void switchButtons_data();
    void switchButtons();
};

void TestDevCardRules::firstPage_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("curMcu");
    QTest::addColumn<QString>("curRtx");
    QTest::addColumn<QString>("newMcu");
    QTest::addColumn<QString>("newRtx");
    QTest::addColumn<Page>("page");

    // Kind 2 means no role is set. It leads to the unknown-device page even when every version
    // matches its target.
    QTest::newRow("role not set") << 2 << "V1" << "V2" << "V1" << "V2" << DevCardRules::EM_PAGE_UNKNOWN_DEV;
    QTest::newRow("master up to date") << 0 << "V1" << "V2" << "V1" << "V2" << DevCardRules::EM_PAGE_MAIN;
    QTest::newRow("slave up to date") << 1 << "V1" << "V2" << "V1" << "V2" << DevCardRules::EM_PAGE_MAIN;
    // A target that carries a suffix after the same number counts as reached: V1.0.3 against
    // V1.0.3-rc still opens the main page.
    QTest::newRow("annotated target") << 0 << "V1.0.3" << "V2" << "V1.0.3-rc" << "V2" << DevCardRules::EM_PAGE_MAIN;
    QTest::newRow("mcu behind") << 0 << "V1.0" << "V2" << "V1.1" << "V2" << DevCardRules::EM_PAGE_UPGRADE_NOTICE;
    QTest::newRow("rtx behind") << 1 << "V1" << "V2.0" << "V1" << "V2.1" << DevCardRules::EM_PAGE_UPGRADE_NOTICE;
    QTest::newRow("longer number is newer") << 0 << "V1.0.0.1" << "V2" << "V1.0.0.12" << "V2"
                                            << DevCardRules::EM_PAGE_UPGRADE_NOTICE;
    // Empty targets count as behind and give the notice page. Empty current versions, in the next
    // row, count as up to date and give the main page.
    QTest::newRow("hardware not in the package") << 0 << "V1" << "V2" << "" << "" << DevCardRules::EM_PAGE_UPGRADE_NOTICE;
    QTest::newRow("device reported no versions") << 0 << "" << "" << "V1" << "V2" << DevCardRules::EM_PAGE_MAIN;
    // The comparison is case sensitive: a current "v1" against a target "V1" still counts as
    // behind.
    QTest::newRow("version case counts") << 0 << "v1" << "V2" << "V1" << "V2" << DevCardRules::EM_PAGE_UPGRADE_NOTICE;
}

void TestDevCardRules::firstPage()
{
    QFETCH(int, kind);
    QFETCH(QString, curMcu);
    QFETCH(QString, curRtx);
    QFETCH(QString, newMcu);
    QFETCH(QString, newRtx);
    QFETCH(Page, page);

    _st_DevCardDialog_Cfg cfg = card(kind);
    cfg.cur_mcu = curMcu;
    cfg.cur_rtx = curRtx;
    cfg.new_mcu = newMcu;
    cfg.new_rtx = newRtx;
    QCOMPARE(DevCardRules::firstPage(cfg), page);
    // isUpToDate is checked only for a set role. For kind 2 the first page is the unknown-device
    // page whatever the versions, so it says nothing about them.
    if (kind != 2)
        QCOMPARE(DevCardRules::isUpToDate(cfg), page == DevCardRules::EM_PAGE_MAIN);
}

void TestDevCardRules::pageAfter_data()
{
    QTest::addColumn<Event>("event");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("msFunc");
    QTest::addColumn<bool>("started");
    QTest::addColumn<OptionalPage>("page");

    // An empty optional means pageAfter keeps the card on its current page. A refused run and a
    // role badge pressed while ms_func is not 1 both give this.
    const OptionalPage stay;
    QTest::newRow("run started") << DevCardRules::RunRequested << 0 << 1 << true
                                 << OptionalPage(DevCardRules::EM_PAGE_UPGRADING);
    // The same RunRequested event moves to the upgrading page only when started is true. So the
    // caller must pass whether the worker actually took the run.
    QTest::newRow("run refused") << DevCardRules::RunRequested << 0 << 1 << false << stay;
    QTest::newRow("upgrade declined") << DevCardRules::UpgradeDeclined << 0 << 1 << false
                                      << OptionalPage(DevCardRules::EM_PAGE_MAIN);
    QTest::newRow("retry declined, master") << DevCardRules::RetryDeclined << 0 << 1 << false
                                            << OptionalPage(DevCardRules::EM_PAGE_MAIN);
    QTest::newRow("retry declined, slave") << DevCardRules::RetryDeclined << 1 << 1 << false
                                           << OptionalPage(DevCardRules::EM_PAGE_MAIN);
    // After a declined retry, kind 0 or 1 goes back to the main page, and any other kind, here 2
    // and 3, goes to the unknown-device page.
    QTest::newRow("retry declined, role not set") << DevCardRules::RetryDeclined << 2 << 1 << false
                                                  << OptionalPage(DevCardRules::EM_PAGE_UNKNOWN_DEV);
    QTest::newRow("retry declined, kind above 2") << DevCardRules::RetryDeclined << 3 << 1 << false
                                                  << OptionalPage(DevCardRules::EM_PAGE_UNKNOWN_DEV);
    QTest::newRow("role badge, switching on") << DevCardRules::RoleButtonClicked << 0 << 1 << false
                                              << OptionalPage(DevCardRules::EM_PAGE_MS_SWITCH);
    // The role badge opens the switch page only for ms_func 1. The rows with ms_func 0 and 2 both
    // stay where they are.
    QTest::newRow("role badge, switching off") << DevCardRules::RoleButtonClicked << 0 << 0 << false << stay;
    QTest::newRow("role badge, switching 2") << DevCardRules::RoleButtonClicked << 1 << 2 << false << stay;
    QTest::newRow("current role clicked") << DevCardRules::CurrentRoleClicked << 0 << 1 << false
                                          << OptionalPage(DevCardRules::EM_PAGE_MAIN);
    QTest::newRow("unknown role chosen") << DevCardRules::UnknownRoleChosen << 2 << 1 << false
                                         << OptionalPage(DevCardRules::EM_PAGE_UNKNOWN_DEV_CHOSE);
    QTest::newRow("unknown role declined") << DevCardRules::UnknownRoleDeclined << 2 << 1 << false
                                           << OptionalPage(DevCardRules::EM_PAGE_UNKNOWN_DEV);
    QTest::newRow("run succeeded") << DevCardRules::RunSucceeded << 0 << 1 << false
                                   << OptionalPage(DevCardRules::EM_PAGE_UPGRADE_OK);
    // SuccessShown returns to the main page even for kind 2: the page choice does not depend on
    // the role here.
    QTest::newRow("success shown") << DevCardRules::SuccessShown << 2 << 1 << false
                                   << OptionalPage(DevCardRules::EM_PAGE_MAIN);
    QTest::newRow("run failed") << DevCardRules::RunFailed << 2 << 1 << false
                                << OptionalPage(DevCardRules::EM_PAGE_UPGRADE_FAIL);
}

void TestDevCardRules::pageAfter()
{
    QFETCH(Event, event);
    QFETCH(int, kind);
    QFETCH(int, msFunc);
    QFETCH(bool, started);
    QFETCH(OptionalPage, page);

    _st_DevCardDialog_Cfg cfg = card(kind);
    cfg.ms_func = msFunc;
    QCOMPARE(DevCardRules::pageAfter(event, cfg, started), page);
}

void TestDevCardRules::topBarAndUserCloses_data()
{
    QTest::addColumn<Page>("page");
    QTest::addColumn<bool>("shown");

    QTest::newRow("main") << DevCardRules::EM_PAGE_MAIN << true;
    QTest::newRow("notice") << DevCardRules::EM_PAGE_UPGRADE_NOTICE << true;
    QTest::newRow("upgrading") << DevCardRules::EM_PAGE_UPGRADING << false;
    QTest::newRow("failed") << DevCardRules::EM_PAGE_UPGRADE_FAIL << true;
    QTest::newRow("done") << DevCardRules::EM_PAGE_UPGRADE_OK << false;
    QTest::newRow("switch") << DevCardRules::EM_PAGE_MS_SWITCH << true;
    QTest::newRow("unknown") << DevCardRules::EM_PAGE_UNKNOWN_DEV << true;
    QTest::newRow("unknown chose") << DevCardRules::EM_PAGE_UNKNOWN_DEV_CHOSE << true;
}

void TestDevCardRules::topBarAndUserCloses()
{
    QFETCH(Page, page);
    QFETCH(bool, shown);
    QCOMPARE(DevCardRules::showsTopBar(page), shown);
    // The top bar and user closing always agree. Both are off only on the upgrading and
    // upgrade-done pages, so a running or just-finished run cannot be closed by the user.
    QCOMPARE(DevCardRules::userMayClose(page), shown);
}

void TestDevCardRules::records_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<Run>("run");
    QTest::addColumn<QString>("record");

    // An upgrade sends the card's own kind and versions unchanged, whatever the kind, including 2.
    QTest::newRow("upgrade, master") << 0 << DevCardRules::Upgrade << "0|V1.0.0.1|V2.0.0.1|H1|V1.0.0.2|V2.0.0.2";
    QTest::newRow("upgrade, slave") << 1 << DevCardRules::Upgrade << "1|V1.0.0.1|V2.0.0.1|H1|V1.0.0.2|V2.0.0.2";
    QTest::newRow("upgrade, role not set") << 2 << DevCardRules::Upgrade << "2|V1.0.0.1|V2.0.0.1|H1|V1.0.0.2|V2.0.0.2";
    QTest::newRow("to master") << 1 << DevCardRules::SwitchToMaster << "0|V0.0.0.0|V0.0.0.0|H1|M-MCU|M-RTX";
    QTest::newRow("to slave") << 0 << DevCardRules::SwitchToSlave << "1|V0.0.0.0|V0.0.0.0|H1|S-MCU|S-RTX";
    QTest::newRow("role not set to master") << 2 << DevCardRules::SwitchToMaster << "0|V0.0.0.0|V0.0.0.0|H1|M-MCU|M-RTX";
    QTest::newRow("role not set to slave") << 2 << DevCardRules::SwitchToSlave << "1|V0.0.0.0|V0.0.0.0|H1|S-MCU|S-RTX";
}

void TestDevCardRules::records()
{
    QFETCH(int, kind);
    QFETCH(Run, run);
    QFETCH(QString, record);
    QCOMPARE(describe(DevCardRules::record(card(kind), run)), record);
}

// The version the progress page names is the one the run writes.
void TestDevCardRules::writtenMcuVersion_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<Run>("run");
    QTest::addColumn<QString>("version");

    // An upgrade names new_mcu for either role. A switch names the target role's MCU version,
    // never the card's own new_mcu.
    QTest::newRow("upgrade, master") << 0 << DevCardRules::Upgrade << "V1.0.0.2";
    QTest::newRow("upgrade, slave") << 1 << DevCardRules::Upgrade << "V1.0.0.2";
    QTest::newRow("master to slave") << 0 << DevCardRules::SwitchToSlave << "S-MCU";
    QTest::newRow("slave to master") << 1 << DevCardRules::SwitchToMaster << "M-MCU";
    QTest::newRow("role not set to master") << 2 << DevCardRules::SwitchToMaster << "M-MCU";
    QTest::newRow("role not set to slave") << 2 << DevCardRules::SwitchToSlave << "S-MCU";
}

void TestDevCardRules::writtenMcuVersion()
{
    QFETCH(int, kind);
    QFETCH(Run, run);
    QFETCH(QString, version);
    QCOMPARE(DevCardRules::writtenMcuVersion(card(kind), run), version);
}

void TestDevCardRules::retryRepeatsTheFailedRun_data()
{
    QTest::addColumn<bool>("msMaster");
    QTest::addColumn<bool>("msSlave");
    QTest::addColumn<Run>("run");

    QTest::newRow("upgrade") << false << false << DevCardRules::Upgrade;
    QTest::newRow("to master") << true << false << DevCardRules::SwitchToMaster;
    QTest::newRow("to slave") << false << true << DevCardRules::SwitchToSlave;
    // When both flags are set, the master flag decides: retryRun gives SwitchToMaster. With
    // neither flag set, it gives Upgrade.
    QTest::newRow("both flags: master first") << true << true << DevCardRules::SwitchToMaster;
}

void TestDevCardRules::retryRepeatsTheFailedRun()
{
    QFETCH(bool, msMaster);
    QFETCH(bool, msSlave);
    QFETCH(Run, run);
    QCOMPARE(DevCardRules::retryRun(msMaster, msSlave), run);
}

void TestDevCardRules::success_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("msMaster");
    QTest::addColumn<bool>("msSlave");
    QTest::addColumn<int>("newKind");
    QTest::addColumn<QString>("mcu"); // current and target afterwards
    QTest::addColumn<QString>("rtx");

    QTest::newRow("upgrade") << 1 << false << false << 1 << "V1.0.0.2" << "V2.0.0.2";
    QTest::newRow("master to slave") << 0 << false << true << 1 << "S-MCU" << "S-RTX";
    QTest::newRow("slave to master") << 1 << true << false << 0 << "M-MCU" << "M-RTX";
    // The slave flag sets kind 1 from kind 2 as well, so a card with no role ends up a slave with
    // the slave targets.
    QTest::newRow("role not set to slave") << 2 << false << true << 1 << "S-MCU" << "S-RTX";
}

void TestDevCardRules::success()
{
    QFETCH(int, kind);
    QFETCH(bool, msMaster);
    QFETCH(bool, msSlave);
    QFETCH(int, newKind);
    QFETCH(QString, mcu);
    QFETCH(QString, rtx);

    _st_DevCardDialog_Cfg cfg = card(kind);
    DevCardRules::applySuccess(cfg, msMaster, msSlave);
    QCOMPARE(cfg.kind, newKind);
    QCOMPARE(cfg.cur_mcu, mcu);
    QCOMPARE(cfg.new_mcu, mcu);
    QCOMPARE(cfg.cur_rtx, rtx);
    QCOMPARE(cfg.new_rtx, rtx);
    // Both pairs end equal to what was written, so the card must read as up to date afterwards.
    // Otherwise it would offer the notice again.
    QVERIFY(DevCardRules::isUpToDate(cfg));
    // The role-specific targets must survive applySuccess, so a later switch still sends S-MCU and
    // M-RTX.
    QCOMPARE(cfg.slave_new_mcu, QStringLiteral("S-MCU"));
    QCOMPARE(cfg.master_new_rtx, QStringLiteral("M-RTX"));
}

void TestDevCardRules::mainPageLooks_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("language");
    QTest::addColumn<int>("logo");
    QTest::addColumn<bool>("english");
    QTest::addColumn<bool>("slaveBadge");
    QTest::addColumn<QRect>("badge");
    QTest::addColumn<bool>("corvane");

    // Language 0 gives the narrow badge at (323, 56), 100 by 30. Languages 1 and 2 give the wide
    // badge at (366, 64), 180 by 30.
    const QRect narrow(323, 56, 100, 30);
    const QRect wide(366, 64, 180, 30);
    QTest::newRow("chinese master, logo 0") << 0 << 0 << 0 << false << false << narrow << false;
    // Only logo 1 shows the corvane logo; logo 0 and logo 2 do not. Any language other than 0
    // shows the English label.
    QTest::newRow("english slave, logo 1") << 1 << 1 << 1 << true << true << wide << true;
    QTest::newRow("language 2, logo 2") << 0 << 2 << 2 << true << false << wide << false;
    // Kind 2 shows the slave badge like kind 1, but keeps the narrow geometry because language is
    // 0.
    QTest::newRow("role not set shows the slave badge") << 2 << 0 << 1 << false << true << narrow << true;
}

void TestDevCardRules::mainPageLooks()
{
    QFETCH(int, kind);
    QFETCH(int, language);
    QFETCH(int, logo);
    QFETCH(bool, english);
    QFETCH(bool, slaveBadge);
    QFETCH(QRect, badge);
    QFETCH(bool, corvane);

    _st_DevCardDialog_Cfg cfg = card(kind);
    cfg.language = language;
    cfg.logo = logo;
    QCOMPARE(DevCardRules::showsEnglishLabel(cfg), english);
    QCOMPARE(DevCardRules::showsSlaveBadge(cfg), slaveBadge);
    QCOMPARE(DevCardRules::roleBadgeGeometry(cfg), badge);
    QCOMPARE(DevCardRules::showsLogoCorvane(cfg), corvane);
}

void TestDevCardRules::switchButtons_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<DevCardRules::SwitchButtons>("shown");

    // Rows set only the fields that must be true and leave the rest as constructed. The equality
    // check therefore also requires every other button to stay hidden.
    DevCardRules::SwitchButtons master;
    master.masterMarker = true;
    master.slaveChoice = true;
    DevCardRules::SwitchButtons slave;
    slave.slaveMarker = true;
    slave.masterChoice = true;
    DevCardRules::SwitchButtons neither;
    neither.masterChoice = true;
    neither.slaveChoice = true;
    // A master marks its own role and offers only the slave choice, and a slave does the reverse.
    // A card with no role marks nothing and offers both choices.
    QTest::newRow("master") << 0 << master;
    QTest::newRow("slave") << 1 << slave;
    QTest::newRow("role not set") << 2 << neither;
}

void TestDevCardRules::switchButtons()
{
    QFETCH(int, kind);
    QFETCH(DevCardRules::SwitchButtons, shown);
    QVERIFY(DevCardRules::switchButtons(kind) == shown);
}

// QTEST_APPLESS_MAIN creates no application object, so nothing these rules call may need one.
QTEST_APPLESS_MAIN(TestDevCardRules)
#include "tst_devcardrules.moc"
