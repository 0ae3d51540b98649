// The harness's own decisions, without its process: the command line, the
// buttons each action presses on each page, when a card has reached its
// last page and whether it succeeded, when a run is done, and the summary.
#include "harnessoptions.h"
#include "harnessrun.h"

#include <QtTest>

namespace {

using Page = HarnessRun::Page;

// Builds the configuration a card reports with each page. The summary tests show kind 0 as
// "master", 1 as "slave" and 2 as "role-not-set", and the mcu and rtx strings reappear there as
// mcu= and rtx=.
_st_DevCardDialog_Cfg cardCfg(int kind, const QString &mcu = QStringLiteral("V1.0.0"),
                              const QString &rtx = QStringLiteral("RTX1.0"))
{
    _st_DevCardDialog_Cfg cfg;
    cfg.kind = kind;
    cfg.port = QStringLiteral("/dev/pts/7");
    cfg.cur_mcu = mcu;
    cfg.cur_rtx = rtx;
    return cfg;
}

// The same port that cardCfg writes into each configuration, so the port the run is told and the
// card's own port agree.
const QString kPort = QStringLiteral("/dev/pts/7");

} // namespace

// QTest::addColumn and QFETCH need these enum types registered with the meta-type system to carry
// them in data rows.
Q_DECLARE_METATYPE(HarnessAction)
Q_DECLARE_METATYPE(HarnessRun::Outcome)

class TestHarnessRun : public QObject
{
    Q_OBJECT

private slots:
    void options_data();
    void options();
    void badOptions_data();
    void badOptions();
    void cardFlows_data();
    void cardFlows();
    void summaryOfASuccess();
    void summaryFollowsThePortOptions_data();
    void summaryFollowsThePortOptions();
    void doneOnlyWhenEveryPortIsDone();
    void withoutPortsAtLeastOneCard();
    void aClosedCardFails();
    void aPressThatFails();
};

// Each row gives the arguments after the program name, which options() adds, and what parsing must
// yield. The "nothing" row shows the defaults when an option is absent: no ports, no action,
// exitWhenDone false, timeoutS 0 and cycles 1.
void TestHarnessRun::options_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("ports");
    QTest::addColumn<HarnessAction>("first");  // the action on the first port
    QTest::addColumn<HarnessAction>("second"); // on the second
    QTest::addColumn<bool>("exitWhenDone");
    QTest::addColumn<int>("timeoutS");
    QTest::addColumn<int>("cycles");

    QTest::newRow("nothing") << QStringList{} << QStringList{} << HarnessAction::None << HarnessAction::None << false
                             << 0 << 1;
    // An --auto without a port applies to every port, so A and B both get Upgrade.
    QTest::newRow("script mode")
        << QStringList{"--port", "A", "--port", "B", "--auto", "upgrade", "--exit-when-done", "--timeout", "30"}
        << QStringList{"A", "B"} << HarnessAction::Upgrade << HarnessAction::Upgrade << true << 30 << 1;
    // A port's own action overrides the general one for that port only: B gets Slave while A keeps
    // Upgrade.
    QTest::newRow("one port's own action")
        << QStringList{"--port", "A", "--port", "B", "--auto", "upgrade", "--auto", "B=slave"}
        << QStringList{"A", "B"} << HarnessAction::Upgrade << HarnessAction::Slave << false << 0 << 1;
    // With only a per-port action, the other port falls back to None.
    QTest::newRow("port action alone")
        << QStringList{"--port", "A", "--port", "B", "--auto", "A=master"} << QStringList{"A", "B"}
        << HarnessAction::Master << HarnessAction::None << false << 0 << 1;
    // Without --port the system's ports are listed, so any may be named.
    QTest::newRow("port action without --port") << QStringList{"--auto", "B=slave"} << QStringList{}
                                                << HarnessAction::None << HarnessAction::Slave << false << 0 << 1;
    // A port named twice is kept once, in the order it was first named.
    QTest::newRow("a port named twice")
        << QStringList{"--port", "A", "--port", "A", "--port", "B"} << QStringList{"A", "B"} << HarnessAction::None
        << HarnessAction::None << false << 0 << 1;
    // 2147483 is the largest whole number of seconds whose count in milliseconds, 2147483000,
    // still fits in a 32-bit int (2147483647); badOptions refuses the next one, 2147484.
    QTest::newRow("longest timeout") << QStringList{"--timeout", "2147483"} << QStringList{} << HarnessAction::None
                                     << HarnessAction::None << false << 2147483 << 1;
    // --cycles is accepted here because ports and --exit-when-done are both given; badOptions
    // shows that each is required.
    QTest::newRow("cycles") << QStringList{"--port", "A", "--port", "B", "--exit-when-done", "--cycles", "200"}
                            << QStringList{"A", "B"} << HarnessAction::None << HarnessAction::None << true << 0
                            << 200;
}

// actionFor is asked for A and B even when no ports were named, so it must answer for any name.
void TestHarnessRun::options()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, ports);
    QFETCH(HarnessAction, first);
    QFETCH(HarnessAction, second);
    QFETCH(bool, exitWhenDone);
    QFETCH(int, timeoutS);
    QFETCH(int, cycles);

    QString error;
    const std::optional<HarnessOptions> options =
        HarnessOptions::parse(QStringList{QStringLiteral("harness")} + arguments, &error);
    QVERIFY2(options, qPrintable(error));
    QCOMPARE(options->ports, ports);
    QCOMPARE(options->actionFor(QStringLiteral("A")), first);
    QCOMPARE(options->actionFor(QStringLiteral("B")), second);
    QCOMPARE(options->exitWhenDone, exitWhenDone);
    QCOMPARE(options->timeoutS, timeoutS);
    QCOMPARE(options->cycles, cycles);
}

// The error column is a substring the parser's message must contain, usually the option and the
// value that was refused.
void TestHarnessRun::badOptions_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error");

    QTest::newRow("unknown action") << QStringList{"--auto", "retry"} << "--auto retry";
    QTest::newRow("port action unknown") << QStringList{"--auto", "A=upgrade=x"} << "--auto A=upgrade=x";
    // An explicit zero is refused, although 0 is what timeoutS holds when --timeout is absent.
    QTest::newRow("zero timeout") << QStringList{"--timeout", "0"} << "--timeout";
    QTest::newRow("timeout not a number") << QStringList{"--timeout", "5s"} << "--timeout";
    QTest::newRow("timeout past its timer") << QStringList{"--timeout", "2147484"} << "--timeout";
    // 4294967297 is 2^32 + 1. Cut to 32 bits it would read as 1, so it must be refused rather than
    // wrapped.
    QTest::newRow("timeout past an int") << QStringList{"--timeout", "4294967297"} << "--timeout";
    // Numbers are read by the scripts' rule: digits alone.
    QTest::newRow("signed timeout") << QStringList{"--timeout", "+3"} << "--timeout";
    QTest::newRow("timeout in spaces") << QStringList{"--timeout", " 1 "} << "--timeout";
    QTest::newRow("timeout with a leading zero") << QStringList{"--timeout", "07"} << "--timeout";
    // "-0" has a sign, so it fails the digits-only rule even though its value is zero.
    QTest::newRow("cycles minus zero") << QStringList{"--port", "A", "--exit-when-done", "--cycles", "-0"}
                                       << "--cycles";
    QTest::newRow("signed cycles") << QStringList{"--port", "A", "--exit-when-done", "--cycles", "+2"} << "--cycles";
    // 2147483648 is one past the largest 32-bit int.
    QTest::newRow("cycles past an int") << QStringList{"--cycles", "2147483648"} << "--cycles";
    QTest::newRow("empty port") << QStringList{"--port", ""} << "--port";
    // An action's port is the text before "=", here empty.
    QTest::newRow("empty port of an action") << QStringList{"--auto", "=upgrade"} << "--auto =upgrade";
    QTest::newRow("empty screenshot folder") << QStringList{"--screenshots", ""} << "--screenshots";
    // A file where the pictures' folder is to be, or on its way.
    const QString file = QCoreApplication::applicationFilePath();
    QTest::newRow("screenshots to a file") << QStringList{"--screenshots", file} << "--screenshots";
    QTest::newRow("screenshots into a file") << QStringList{"--screenshots", file + "/shots"} << "--screenshots";
    QTest::newRow("zero cycles") << QStringList{"--cycles", "0"} << "--cycles";
    // The next two rows show that --cycles needs both --exit-when-done and at least one --port.
    QTest::newRow("cycles without exit") << QStringList{"--port", "A", "--cycles", "2"} << "--cycles";
    QTest::newRow("cycles without ports") << QStringList{"--exit-when-done", "--cycles", "2"} << "--cycles";
    // Options given twice, or that contradict each other: none may silently
    // win or be dropped.
    QTest::newRow("timeout twice") << QStringList{"--timeout", "5", "--timeout", "6"} << "--timeout given twice";
    QTest::newRow("exit-when-done twice") << QStringList{"--exit-when-done", "--exit-when-done"}
                                          << "--exit-when-done given twice";
    QTest::newRow("two actions for every card") << QStringList{"--auto", "upgrade", "--auto", "slave"}
                                                << "--auto slave: a second action for every card";
    QTest::newRow("two actions for a port")
        << QStringList{"--port", "A", "--auto", "A=upgrade", "--auto", "A=upgrade"}
        << "--auto A=upgrade: a second action for A";
    QTest::newRow("an action for a port not given") << QStringList{"--port", "A", "--auto", "B=slave"}
                                                    << "--auto B=slave: B is no --port";
    // The message must name the unknown option "ports".
    QTest::newRow("unknown option") << QStringList{"--ports", "A"} << "ports";
    QTest::newRow("stray argument") << QStringList{"A"} << "A";
}

// Parsing must fail, and only then is the message checked for the expected text.
void TestHarnessRun::badOptions()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);

    QString why;
    QVERIFY(!HarnessOptions::parse(QStringList{QStringLiteral("harness")} + arguments, &why));
    QVERIFY2(why.contains(error), qPrintable(why));
}

// A card as it goes: the pages it shows one after another (the first is
// the page it opens on), the button the run names after each of them
// (empty: none), and the outcome after the last.
void TestHarnessRun::cardFlows_data()
{
    // Each pages entry is a DevCardRules page number, turned into a Page in cardFlows.
    QTest::addColumn<HarnessAction>("action");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QList<int>>("pages");
    QTest::addColumn<QStringList>("buttons");
    QTest::addColumn<HarnessRun::Outcome>("outcome");

    using O = HarnessRun::Outcome;
    const int notice = DevCardRules::EM_PAGE_UPGRADE_NOTICE;
    const int upgrading = DevCardRules::EM_PAGE_UPGRADING;
    const int ok = DevCardRules::EM_PAGE_UPGRADE_OK;
    const int fail = DevCardRules::EM_PAGE_UPGRADE_FAIL;
    const int main = DevCardRules::EM_PAGE_MAIN;
    const int unknown = DevCardRules::EM_PAGE_UNKNOWN_DEV;
    const int confirm = DevCardRules::EM_PAGE_UNKNOWN_DEV_CHOSE;
    const int roles = DevCardRules::EM_PAGE_MS_SWITCH;

    // The Yes press comes on the notice page. The card stays pending through upgrading and the
    // success page, and succeeds only when it reaches main.
    QTest::newRow("upgrade, done") << HarnessAction::Upgrade << 0 << QList<int>{notice, upgrading, ok, main}
                                   << QStringList{"pb_Upg_Yes", "", "", ""} << O::Succeeded;
    // Ending on the success page leaves the card pending, because main has not been reached yet.
    QTest::newRow("upgrade, still showing success")
        << HarnessAction::Upgrade << 0 << QList<int>{notice, upgrading, ok} << QStringList{"pb_Upg_Yes", "", ""}
        << O::Pending;
    // The fail page ends the card as Failed and no retry is pressed.
    QTest::newRow("upgrade, failed, no retry")
        << HarnessAction::Upgrade << 0 << QList<int>{notice, upgrading, fail} << QStringList{"pb_Upg_Yes", "", ""}
        << O::Failed;
    // A kind 1 card opening on main needs no press and succeeds; the summary test calls this
    // "nothing to do".
    QTest::newRow("upgrade, up to date") << HarnessAction::Upgrade << 1 << QList<int>{main} << QStringList{""}
                                         << O::Succeeded;
    // A card whose role is not set has no button for upgrade, so it fails at once.
    QTest::newRow("upgrade, role not set") << HarnessAction::Upgrade << 2 << QList<int>{unknown} << QStringList{""}
                                           << O::Failed;
    // Slave on an unset role presses the slave choice, then confirms, then waits through the
    // upgrade.
    QTest::newRow("slave, role not set")
        << HarnessAction::Slave << 2 << QList<int>{unknown, confirm, upgrading, ok, main}
        << QStringList{"pb_UnknownDev_S", "pb_UnknownDev_Chose_Yes", "", "", ""} << O::Succeeded;
    QTest::newRow("master, role not set")
        << HarnessAction::Master << 2 << QList<int>{unknown, confirm, upgrading}
        << QStringList{"pb_UnknownDev_M", "pb_UnknownDev_Chose_Yes", ""} << O::Pending;
    // To become slave a kind 0 card declines the upgrade notice. It then goes through main to the
    // roles page and picks slave there.
    QTest::newRow("slave, master behind")
        << HarnessAction::Slave << 0 << QList<int>{notice, main, roles, upgrading, ok, main}
        << QStringList{"pb_Upg_No", "pb_MasterDev", "pb_MS_Slave", "", "", ""} << O::Succeeded;
    // The same route for master from a kind 1 card, ending on the fail page.
    QTest::newRow("master, slave up to date")
        << HarnessAction::Master << 1 << QList<int>{main, roles, upgrading, fail}
        << QStringList{"pb_SlaveDev", "pb_MS_Master", "", ""} << O::Failed;
    // A kind 0 card asked to be master on main already is, so it succeeds with no press.
    QTest::newRow("master, already master") << HarnessAction::Master << 0 << QList<int>{main} << QStringList{""}
                                            << O::Succeeded;
    // With no action nothing is pressed, yet the outcome still follows the pages the card shows.
    QTest::newRow("no action, a user's run")
        << HarnessAction::None << 0 << QList<int>{notice, upgrading, ok, main} << QStringList{"", "", "", ""}
        << O::Succeeded;
    QTest::newRow("no action, nothing done") << HarnessAction::None << 0 << QList<int>{notice} << QStringList{""}
                                             << O::Pending;
}

// next is called once after the opening page and once after each later page, and collects an empty
// string where no button is named. With a single port, allDone and allSucceeded simply follow that
// card's outcome.
void TestHarnessRun::cardFlows()
{
    QFETCH(HarnessAction, action);
    QFETCH(int, kind);
    QFETCH(QList<int>, pages);
    QFETCH(QStringList, buttons);
    QFETCH(HarnessRun::Outcome, outcome);

    HarnessRun run({kPort});
    QStringList named;
    run.cardOpened(kPort, action, cardCfg(kind), Page(pages.first()));
    named << run.next(kPort);
    for (int i = 1; i < pages.size(); ++i) {
        run.pageShown(kPort, cardCfg(kind), Page(pages.at(i)));
        named << run.next(kPort);
    }
    QCOMPARE(named, buttons);
    QCOMPARE(run.outcome(kPort), outcome);
    QCOMPARE(run.allDone(), outcome != HarnessRun::Outcome::Pending);
    QCOMPARE(run.allSucceeded(), outcome == HarnessRun::Outcome::Succeeded);
}

// A summary line reads "harness:", then port, role, page, mcu=, rtx= and the outcome. The role and
// versions come from the latest configuration passed in.
void TestHarnessRun::summaryOfASuccess()
{
    HarnessRun run({kPort});
    run.cardOpened(kPort, HarnessAction::Upgrade, cardCfg(0), DevCardRules::EM_PAGE_UPGRADE_NOTICE);
    QCOMPARE(run.summary(),
             QStringList{"harness: /dev/pts/7 master upgrade-notice mcu=V1.0.0 rtx=RTX1.0 pending"});
    QCOMPARE(run.next(kPort), QStringLiteral("pb_Upg_Yes"));
    run.pageShown(kPort, cardCfg(0), DevCardRules::EM_PAGE_UPGRADING);
    // The versions change from here on, and the final summary must show these newer ones.
    run.pageShown(kPort, cardCfg(0, "V1.0.1", "RTX1.1"), DevCardRules::EM_PAGE_UPGRADE_OK);
    run.pageShown(kPort, cardCfg(0, "V1.0.1", "RTX1.1"), DevCardRules::EM_PAGE_MAIN);
    // The versions the card shows at the end.
    QCOMPARE(run.summary(), QStringList{"harness: /dev/pts/7 master main mcu=V1.0.1 rtx=RTX1.1 succeeded"});
}

// Lines follow the order of --port whatever order the cards opened in. A named port with no card
// still gets a line, and without --port the order is the order of opening.
void TestHarnessRun::summaryFollowsThePortOptions_data()
{
    QTest::addColumn<QStringList>("ports");  // as the options named them
    QTest::addColumn<QStringList>("opened"); // the cards, in the order they opened
    QTest::addColumn<QStringList>("lines");  // the ports of the summary's lines

    QTest::newRow("second port's card first") << QStringList{"A", "B"} << QStringList{"B", "A"}
                                              << QStringList{"A", "B"};
    QTest::newRow("in the order they opened") << QStringList{"A", "B"} << QStringList{"A", "B"}
                                              << QStringList{"A", "B"};
    QTest::newRow("first port without a card") << QStringList{"A", "B"} << QStringList{"B"}
                                               << QStringList{"A", "B"};
    QTest::newRow("no ports named") << QStringList{} << QStringList{"B", "A"} << QStringList{"B", "A"};
}

void TestHarnessRun::summaryFollowsThePortOptions()
{
    QFETCH(QStringList, ports);
    QFETCH(QStringList, opened);
    QFETCH(QStringList, lines);

    // Every card here opens on main with Upgrade, so only the order of the lines matters.
    HarnessRun run(ports);
    for (const QString &port : opened)
        run.cardOpened(port, HarnessAction::Upgrade, cardCfg(0), DevCardRules::EM_PAGE_MAIN);
    QStringList summaryPorts;
    // Field 1 of a space-separated line is the port, because field 0 is "harness:".
    for (const QString &line : run.summary())
        summaryPorts << line.section(QLatin1Char(' '), 1, 1);
    QCOMPARE(summaryPorts, lines);
    // The pictures' card numbers follow the same order.
    for (int i = 0; i < lines.size(); ++i)
        QCOMPARE(run.cardNumber(lines.at(i)), i + 1);
}

// While one named port has no card the run is not done. Its summary line already reads failed,
// with dashes for role, page and versions.
void TestHarnessRun::doneOnlyWhenEveryPortIsDone()
{
    const QString other = QStringLiteral("/dev/pts/8");
    HarnessRun run({kPort, other});
    run.cardOpened(kPort, HarnessAction::Upgrade, cardCfg(1), DevCardRules::EM_PAGE_MAIN);
    // Opening a card does not settle its outcome; next does, here on a kind 1 card already on
    // main.
    QCOMPARE(run.next(kPort), QString());
    QCOMPARE(run.outcome(kPort), HarnessRun::Outcome::Succeeded);
    QVERIFY(!run.allDone());
    QVERIFY(!run.allSucceeded());
    QCOMPARE(run.summary(), (QStringList{"harness: /dev/pts/7 slave main mcu=V1.0.0 rtx=RTX1.0 succeeded (nothing to do)",
                                         "harness: /dev/pts/8 - - mcu=- rtx=- failed (no card opened)"}));

    // Once the second card fails, every port has an outcome, so the run is done but has not all
    // succeeded.
    run.cardOpened(other, HarnessAction::Upgrade, cardCfg(2), DevCardRules::EM_PAGE_UNKNOWN_DEV);
    QCOMPARE(run.next(other), QString());
    QVERIFY(run.allDone());
    QVERIFY(!run.allSucceeded());
    QCOMPARE(run.summary().last(),
             QStringLiteral("harness: /dev/pts/8 role-not-set role-not-set mcu=V1.0.0 rtx=RTX1.0 failed "
                            "(no button for upgrade on this page)"));
}

// Without named ports the run waits for at least one card, and cardOpened alone does not finish
// it: only the next() that settles the card's outcome does.
void TestHarnessRun::withoutPortsAtLeastOneCard()
{
    HarnessRun run;
    QVERIFY(!run.allDone());
    run.cardOpened(kPort, HarnessAction::Upgrade, cardCfg(0), DevCardRules::EM_PAGE_MAIN);
    QVERIFY(!run.allDone());
    run.next(kPort);
    QVERIFY(run.allDone());
    QVERIFY(run.allSucceeded());
}

// A pending card that closes becomes Failed, with the closing as its reason in the summary.
void TestHarnessRun::aClosedCardFails()
{
    HarnessRun run({kPort});
    run.cardOpened(kPort, HarnessAction::None, cardCfg(0), DevCardRules::EM_PAGE_UPGRADE_NOTICE);
    run.cardClosed(kPort);
    QCOMPARE(run.outcome(kPort), HarnessRun::Outcome::Failed);
    QVERIFY(run.summary().first().endsWith(QLatin1String("failed (the card closed)")));
    // A card that had succeeded keeps its outcome when it closes.
    HarnessRun done({kPort});
    // next settles Succeeded first, so the close that follows does not change it.
    done.cardOpened(kPort, HarnessAction::Upgrade, cardCfg(0), DevCardRules::EM_PAGE_MAIN);
    done.next(kPort);
    done.cardClosed(kPort);
    QCOMPARE(done.outcome(kPort), HarnessRun::Outcome::Succeeded);
}

// A reported failed press fails the card with the given reason. From then on next names no button,
// and the summary carries the reason in parentheses.
void TestHarnessRun::aPressThatFails()
{
    HarnessRun run({kPort});
    run.cardOpened(kPort, HarnessAction::Slave, cardCfg(0), DevCardRules::EM_PAGE_MAIN);
    QCOMPARE(run.next(kPort), QStringLiteral("pb_MasterDev"));
    run.pressFailed(kPort, QStringLiteral("pb_MasterDev changed nothing"));
    QCOMPARE(run.outcome(kPort), HarnessRun::Outcome::Failed);
    // Nothing more is pressed on a card that has failed.
    QCOMPARE(run.next(kPort), QString());
    QVERIFY(run.summary().first().endsWith(QLatin1String("failed (pb_MasterDev changed nothing)")));
}

QTEST_MAIN(TestHarnessRun)
#include "tst_harnessrun.moc"
