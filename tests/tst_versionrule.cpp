// The up-to-date rule that decides which firmware parts a run writes and
// which page a card opens on.
#include "User/App/upgradedev/versionrule.h"

#include <QtTest>

class TestVersionRule : public QObject
{
    Q_OBJECT

private slots:
    void isUpToDate_data();
    void isUpToDate();
};

// Each row pairs the version a part reports with the target version and the expected answer. The
// rows expect a target to match when the current text is followed by an end, a dash, a space, a
// slash or a dot with no digit after it. A following digit, or a dot and a digit, gives no match.
void TestVersionRule::isUpToDate_data()
{
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("upToDate");

    QTest::newRow("same") << "V1.2" << "V1.2" << true;
    QTest::newRow("older") << "V1.0" << "V1.1" << false;
    QTest::newRow("annotated target") << "V1.0.3" << "V1.0.3-rc" << true;
    QTest::newRow("target with a suffix word") << "V1.0.3" << "V1.0.3 beta" << true;
    QTest::newRow("longer last number") << "V1.0.0.1" << "V1.0.0.12" << false;
    QTest::newRow("two-digit minor") << "V1.1" << "V1.10" << false;
    QTest::newRow("one more number") << "V1.0" << "V1.0.3" << false;
    QTest::newRow("dot without a digit") << "V1.0" << "V1.0." << true;
    QTest::newRow("later occurrence matches") << "V1.0" << "V1.0.3/V1.0" << true;
    QTest::newRow("forced write") << "V0.0.0.0" << "V1.2" << false;
    QTest::newRow("forced write, target of zeros") << "V0.0.0.0" << "V0.0.0.0" << true;
    // An empty current counts as up to date against any target here, even an empty one. An empty
    // target with a real current version does not.
    QTest::newRow("empty current") << "" << "V1.2" << true;
    QTest::newRow("empty current, empty target") << "" << "" << true;
    QTest::newRow("empty target") << "V1.2" << "" << false;
    QTest::newRow("case counts") << "v1.2" << "V1.2" << false;
}

void TestVersionRule::isUpToDate()
{
    QFETCH(QString, current);
    QFETCH(QString, target);
    QFETCH(bool, upToDate);
    QCOMPARE(VersionRule::isUpToDate(current, target), upToDate);
}

// Builds the test with no application object: the rule is a plain function call, with no widgets
// or event loop.
QTEST_APPLESS_MAIN(TestVersionRule)
#include "tst_versionrule.moc"
