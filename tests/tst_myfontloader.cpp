// The font loader: the three cuts from "Font/" beside the executable, one
// load per cut, the retry of a cut that failed, removal, and its log lines.
#include "User/Utilities/myfontloader/myfontloader.h"
#include "support/fontfolder.h"
#include "support/messagecapture.h"
#include "support/testdir.h"

#include <QFontDatabase>
#include <QRegularExpression>
#include <QtTest>

namespace {

// Destroys the loader, with the fonts it registered, after each test.
struct LoaderGuard
{
    // Locals are destroyed in reverse order, so a guard declared before a MessageCapture outlives
    // it, and the unloading it triggers is not captured. Declared after TestDir and FontFolder, it
    // also unloads the fonts before those helpers go.
    ~LoaderGuard() { MyFontLoader::destroy_instance(); }
};

// Each call goes through get_instance, so no test holds a loader pointer across destroy_instance.
MyFontLoader *loader()
{
    return MyFontLoader::get_instance();
}

// The short record of a cut's file name: the program folder joined without
// a separator, in the debug stream's quotes.
QString fileRecord(const QString &logName)
{
    // For a program folder of /x/bin and "Font/PINGFANG BOLD.TTF", the record is
    // "/x/binFont/PINGFANG BOLD.TTF", quotes included.
    return QLatin1Char('"') + QCoreApplication::applicationDirPath() + logName + QLatin1Char('"');
}

QString labelRecord(const QString &label, int id)
{
    // The label is a printf format: "FontId_B:%d" with id 4 gives "FontId_B:4", and with -1 gives
    // "FontId_B:-1".
    return QString::asprintf(qPrintable(label), id);
}

void addCutColumns()
{
    // type is the value cast to EM_MYFONT_TYPE_t, cut names the file FontFolder writes, logName is
    // the path the loader logs, and label formats the id record.
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("cut");
    QTest::addColumn<QString>("logName");
    QTest::addColumn<QString>("label");

    // The regular cut's name differs in case and extension from the other two, so each row checks
    // the loader's exact file name.
    QTest::newRow("medium") << 0 << int(FontFolder::Medium) << "Font/PINGFANG MEDIUM.TTF" << "FontId_M:%d";
    QTest::newRow("bold") << 1 << int(FontFolder::Bold) << "Font/PINGFANG BOLD.TTF" << "FontId_B:%d";
    QTest::newRow("regular") << 2 << int(FontFolder::Regular) << "Font/PingFang Regular.otf" << "FontId_R:%d";
}

} // namespace

class TestMyFontLoader : public QObject
{
    Q_OBJECT

private slots:
    void oneInstance();
    void loadsOnceAndKeepsTheId_data();
    void loadsOnceAndKeepsTheId();
    void failedCutIsTriedAgain_data();
    void failedCutIsTriedAgain();
    void loadsOnlyTheCutAsked();
    void typeThatNamesNoCut_data();
    void typeThatNamesNoCut();
    void removeFont();
    void destroyLogsAndRemovesEveryLoadedCut();
};

void TestMyFontLoader::oneInstance()
{
    LoaderGuard guard;
    // Two calls give one pointer; the guard then destroys that loader.
    QCOMPARE(MyFontLoader::get_instance(), MyFontLoader::get_instance());
}

void TestMyFontLoader::loadsOnceAndKeepsTheId_data()
{
    addCutColumns();
}

void TestMyFontLoader::loadsOnceAndKeepsTheId()
{
    QFETCH(int, type);
    QFETCH(QString, logName);
    QFETCH(QString, label);

    TestDir dir;
    FontFolder fonts;
    // Every cut must be on disk, or the first load would fail.
    QVERIFY(fonts.placeAll());
    LoaderGuard guard;
    MessageCapture log;

    const int id = loader()->load_font(EM_MYFONT_TYPE_t(type));
    QVERIFY(id >= 0);
    // The whole list is compared, so a first load logs exactly the file record and then the id
    // record.
    QCOMPARE(log.messages(), (QStringList{fileRecord(logName), labelRecord(label, id)}));
    QVERIFY(!QFontDatabase::applicationFontFamilies(id).isEmpty());

    log.clear();
    // A second load gives the same id and logs only the id record, without the file record, so the
    // file is not read again.
    QCOMPARE(loader()->load_font(EM_MYFONT_TYPE_t(type)), id);
    QCOMPARE(log.messages(), QStringList{labelRecord(label, id)});
}

void TestMyFontLoader::failedCutIsTriedAgain_data()
{
    addCutColumns();
}

void TestMyFontLoader::failedCutIsTriedAgain()
{
    QFETCH(int, type);
    QFETCH(int, cut);
    QFETCH(QString, logName);
    QFETCH(QString, label);

    TestDir dir;
    FontFolder fonts;
    // Only the folder is checked: the cut's file is absent on the first attempt.
    QVERIFY(fonts.isValid());
    LoaderGuard guard;
    MessageCapture log;

    // Missing, then a file that is no font: each call tries again and says so.
    for (int attempt = 0; attempt < 2; ++attempt) {
        QCOMPARE(loader()->load_font(EM_MYFONT_TYPE_t(type)), -1);
        // A failure is logged like a load, with -1 as the id, and it is not remembered, so each
        // attempt reads the file again.
        QCOMPARE(log.messages(), (QStringList{fileRecord(logName), labelRecord(label, -1)}));
        log.clear();
        // The QFile is closed when the loop body ends, so the bytes are on disk before the second
        // attempt reads them.
        QFile garbage(fonts.filePath(FontFolder::Cut(cut)));
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        garbage.write("not a font");
    }

    // After two failures, a real font under the cut's name loads on the next call.
    QVERIFY(fonts.place(FontFolder::Cut(cut), QStringLiteral("DejaVuSans.ttf")));
    const int id = loader()->load_font(EM_MYFONT_TYPE_t(type));
    QVERIFY(id >= 0);
    QCOMPARE(log.messages(), (QStringList{fileRecord(logName), labelRecord(label, id)}));
}

void TestMyFontLoader::loadsOnlyTheCutAsked()
{
    TestDir dir;
    FontFolder fonts;
    QVERIFY(fonts.placeAll());
    LoaderGuard guard;

    const int bold = loader()->load_font(EM_MYFONT_BOLD);
    QVERIFY(bold >= 0);
    // The bold id registers exactly one family.
    QCOMPARE(QFontDatabase::applicationFontFamilies(bold), QStringList{"DejaVu Sans"});
    MessageCapture log;
    const int regular = loader()->load_font(EM_MYFONT_REGULAR);
    QVERIFY(regular >= 0);
    QVERIFY(regular != bold);
    // The capture starts after the bold load, so two records mean only the regular cut was read.
    QCOMPARE(log.messages().size(), 2);
}

void TestMyFontLoader::typeThatNamesNoCut_data()
{
    QTest::addColumn<int>("type");
    // 3 lies past the last type in the rows (2), and -1 lies before the first.
    QTest::newRow("3") << 3;
    QTest::newRow("-1") << -1;
}

void TestMyFontLoader::typeThatNamesNoCut()
{
    QFETCH(int, type);
    TestDir dir;
    FontFolder fonts;
    QVERIFY(fonts.placeAll());
    LoaderGuard guard;
    MessageCapture log;
    QCOMPARE(loader()->load_font(EM_MYFONT_TYPE_t(type)), -1);
    // An unknown type makes remove_font return false and log nothing. A known type that is not
    // loaded returns true, as in removeFont.
    QCOMPARE(loader()->remove_font(EM_MYFONT_TYPE_t(type)), false);
    QCOMPARE(log.messages(), QStringList());
}

void TestMyFontLoader::removeFont()
{
    TestDir dir;
    FontFolder fonts;
    QVERIFY(fonts.placeAll());
    LoaderGuard guard;
    MessageCapture log;

    // Not loaded: nothing to do, nothing said.
    QVERIFY(loader()->remove_font(EM_MYFONT_REGULAR));
    QCOMPARE(log.messages(), QStringList());

    const int id = loader()->load_font(EM_MYFONT_REGULAR);
    QVERIFY(id >= 0);
    log.clear();
    QVERIFY(loader()->remove_font(EM_MYFONT_REGULAR));
    QCOMPARE(log.messages(), QStringList{QStringLiteral("Remove FontId_R:%1").arg(id)});
    // After removal the id no longer names any family in the database.
    QVERIFY(QFontDatabase::applicationFontFamilies(id).isEmpty());

    // The next load reads the file again.
    log.clear();
    const int again = loader()->load_font(EM_MYFONT_REGULAR);
    QVERIFY(again >= 0);
    // The file record reappears, so removal also dropped the remembered id. The new id may differ,
    // so the test compares it with `again`.
    QCOMPARE(log.messages(), (QStringList{fileRecord(QStringLiteral("Font/PingFang Regular.otf")),
                                          labelRecord(QStringLiteral("FontId_R:%d"), again)}));
}

void TestMyFontLoader::destroyLogsAndRemovesEveryLoadedCut()
{
    TestDir dir;
    FontFolder fonts;
    QVERIFY(fonts.placeAll());
    LoaderGuard guard;
    const int regular = loader()->load_font(EM_MYFONT_REGULAR);
    const int medium = loader()->load_font(EM_MYFONT_MEDIUM);
    const int bold = loader()->load_font(EM_MYFONT_BOLD);
    QVERIFY(regular >= 0 && medium >= 0 && bold >= 0);

    MessageCapture log;
    // The fonts were loaded as regular, medium, bold, yet they are removed as medium, bold,
    // regular.
    MyFontLoader::destroy_instance();
    const QStringList records = log.messages();
    // One heading record plus one removal per loaded cut.
    QCOMPARE(records.size(), 4);
    const QRegularExpression head(QStringLiteral(
        "^\\[ User/Utilities/myfontloader : \\d+ : destroy_instance \"[\\d/ :]+\" \\] \\n delete$"));
    QVERIFY2(head.match(records.at(0)).hasMatch(), qPrintable(records.at(0)));
    QCOMPARE(records.mid(1), (QStringList{QStringLiteral("Remove FontId_M:%1").arg(medium),
                                          QStringLiteral("Remove FontId_B:%1").arg(bold),
                                          QStringLiteral("Remove FontId_R:%1").arg(regular)}));
    for (int id : {regular, medium, bold})
        QVERIFY(QFontDatabase::applicationFontFamilies(id).isEmpty());

    // No loader: nothing to destroy, nothing said.
    log.clear();
    // With no loader left, a second destroy logs nothing. The guard's later call at scope end is
    // the same case.
    MyFontLoader::destroy_instance();
    QCOMPARE(log.messages(), QStringList());
}

// QTEST_MAIN provides a GUI application object, which QFontDatabase needs.
QTEST_MAIN(TestMyFontLoader)
#include "tst_myfontloader.moc"
