// The program's start-up and run: the log file of a run (the banner first,
// then the run's records up to the exit), the catalogue by
// "Config/Language", and the program executable itself starting in its
// folder.
//
// The log handler opens "debuglog.txt" in the current directory at its
// first message and keeps it for the rest of the process, so the test of
// the log file runs first.
#include "program.h"

#include "mainwindow.h"
#include "User/Module/settingmanage/settingmanage.h"
#include "support/headsetsim/headsetsim.h"
#include "support/messagecapture.h"
#include "support/proberig.h"
#include "support/settingsfixture.h"
#include "support/testdir.h"
#include "support/testfiles.h"
#include "support/windowprocess.h"

#include <QProcess>
#include <QRegularExpression>
#include <QThreadPool>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

constexpr int kPictureLines = 26;
constexpr int kPictureLineChars = 66;
constexpr int kRoundMs = 5000;
constexpr int kProgramStartMs = 20000;
constexpr int kToolExitCode = 3;

struct Ports : PortList
{
    Ports() { install(); }
    ~Ports() { uninstall(); }
};

QString translated(const char *context, const char *source)
{
    return QCoreApplication::translate(context, source);
}

// The build-time line that follows the picture: the debug stream's blank
// after each item, the compiler's date and time.
const QRegularExpression kBuildLine(QStringLiteral(
    "^ app build  time is  [A-Z][a-z]{2} [ 1-3][0-9] [0-9]{4} [0-2][0-9]:[0-5][0-9]:[0-5][0-9] \n"));

} // namespace

class TestProgram : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void logFileOfARun();
    void startPicture();
    void catalogueByLanguage_data();
    void catalogueByLanguage();
    void endingTheLoopEarlyStillShutsDown();
    void theProgramStartsInItsFolder();
};

void TestProgram::initTestCase()
{
    // One thread for the toolkit's picture conversions (see tst_mainwindow).
    QThreadPool::globalInstance()->setMaxThreadCount(1);
}

void TestProgram::logFileOfARun()
{
    TestDir dir;
    QVERIFY(writeFileBytes(QStringLiteral("debuglog.txt"), "a record of an earlier run\n"));
    QVERIFY(SettingsFixture::writeSettings({{QStringLiteral("Config/Language"), QStringLiteral("1")}}));
    HeadsetSim silent;
    QVERIFY(silent.start());
    QVERIFY(silent.setFault(SimStep::Identity, FaultKind::Silent, 0));
    Ports ports;
    ports.set({silent.portName()});

    {
        Program program;
        QCOMPARE(translated("MainWindow", "请连接设备"), QStringLiteral("Please connect the device"));
        MainWindow *window = program.showMainWindow();
        QVERIFY(silent.waitForEvent(SimStep::Identity, kRoundMs));
        window->close();
    }
    // The catalogue went with the program object.
    QCOMPARE(translated("MainWindow", "请连接设备"), QStringLiteral("请连接设备"));

    const QString log = QString::fromUtf8(fileState(QStringLiteral("debuglog.txt")));
    QVERIFY(!log.contains(QStringLiteral("earlier run")));
    // The banner first: a line break, the picture, the build-time line.
    const QString head = QStringLiteral("\n") + QString::fromLatin1(Program::startPicture());
    QVERIFY2(log.startsWith(head), qPrintable(log.left(200)));
    QVERIFY2(kBuildLine.match(log.mid(head.size())).hasMatch(), qPrintable(log.mid(head.size(), 80)));
    // Then the run: the main window's font, the prober's query of the
    // port, the exit down to the settings store's write-back, in order.
    const QStringList marks = {
        QStringLiteral("msyh_r = "),
        silent.portName(),
        QStringLiteral("User/App/uartprobe : "),
        QStringLiteral("User/Module/settingmanage : "),
    };
    int at = 0;
    for (const QString &mark : marks) {
        at = log.indexOf(mark, at);
        QVERIFY2(at > 0, qPrintable(mark));
    }
    QVERIFY(log.indexOf(QStringLiteral(" : destroy_instance "), log.indexOf(marks.last())) > 0);
    // Shut down once, though the program object closes the window again:
    // prober, card manager, session and queue registries, settings store.
    QCOMPARE(log.count(QStringLiteral(" : destroy_instance ")), 5);
    QVERIFY(!log.contains(QStringLiteral("Not Start")));
    QVERIFY(!QFile::exists(SettingsFixture::tmpFilePath()));
}

void TestProgram::startPicture()
{
    const QByteArray picture(Program::startPicture());
    QVERIFY(picture.endsWith("\r\n"));
    const QList<QByteArray> lines = picture.left(picture.size() - 2).split('\n');
    QCOMPARE(lines.size(), kPictureLines);
    for (const QByteArray &line : lines) {
        QVERIFY2(line.endsWith('\r') || &line == &lines.last(), line.constData());
        const QByteArray text = &line == &lines.last() ? line : line.chopped(1);
        QVERIFY2(text.size() <= kPictureLineChars, text.constData());
        for (const char c : text)
            QVERIFY2(c >= ' ' && c <= '~', text.constData());
    }
}

void TestProgram::catalogueByLanguage_data()
{
    QTest::addColumn<QString>("language"); // "<missing>": no settings file
    QTest::addColumn<bool>("english");
    QTest::newRow("1") << QStringLiteral("1") << true;
    QTest::newRow("0") << QStringLiteral("0") << false;
    QTest::newRow("2") << QStringLiteral("2") << false;
    QTest::newRow("not a number") << QStringLiteral("en") << false;
    QTest::newRow("no settings file") << QStringLiteral("<missing>") << false;
}

void TestProgram::catalogueByLanguage()
{
    QFETCH(QString, language);
    QFETCH(bool, english);

    TestDir dir;
    if (language != QStringLiteral("<missing>"))
        QVERIFY(SettingsFixture::writeSettings({{QStringLiteral("Config/Language"), language}}));
    {
        Program program;
        QCOMPARE(translated("MainWindow", "正在退出"), english ? QStringLiteral("Exiting") : QStringLiteral("正在退出"));
        QCOMPARE(translated("DevCardDialog", "否"), english ? QStringLiteral("NO") : QStringLiteral("否"));
        QVERIFY(!program.mainWindow());
    }
    SettingManage::destroy_instance();
}

void TestProgram::endingTheLoopEarlyStillShutsDown()
{
    TestDir dir;
    const QByteArray ini = "[Config]\nLanguage=1\n";
    const QByteArray edited = "[Config]\nLanguage=1\nLogo=1\n";
    QVERIFY(SettingsFixture::writeSettingsFileWithLineEnd(ini));
    HeadsetSim silent;
    QVERIFY(silent.start());
    QVERIFY(silent.setFault(SimStep::Identity, FaultKind::Silent, 0));
    Ports ports;
    ports.set({silent.portName()});

    auto program = std::make_unique<Program>();
    // Installed after the program's own handler, and outlives the program.
    MessageCapture log;
    // As a tool that ends the loop itself, in the middle of a scan round.
    // Settings changed meanwhile reach the settings file at the end.
    QTimer::singleShot(0, [&silent, &edited] {
        QVERIFY(silent.waitForEvent(SimStep::Identity, kRoundMs));
        QVERIFY(writeFileBytes(SettingsFixture::tmpFilePath(), edited));
        QCoreApplication::exit(kToolExitCode);
    });
    QCOMPARE(program->exec(), kToolExitCode);
    program.reset();

    QCOMPARE(SettingsFixture::settingsFileBytes(), edited.toBase64());
    QVERIFY(!QFile::exists(SettingsFixture::tmpFilePath()));
    const QStringList destroyed = log.messages().filter(QStringLiteral(" : destroy_instance "));
    QCOMPARE(destroyed.size(), 5); // no package index was made
    QVERIFY(destroyed.first().startsWith(QStringLiteral("[ User/App/uartprobe : ")));
    QVERIFY(destroyed.last().startsWith(QStringLiteral("[ User/Module/settingmanage : ")));
}

void TestProgram::theProgramStartsInItsFolder()
{
    TestDir dir;
    QVERIFY(writeFileBytes(QStringLiteral("debuglog.txt"), "a record of an earlier run\n"));
    QVERIFY(SettingsFixture::writeSettings({{QStringLiteral("Config/Language"), QStringLiteral("1")}}));

    QProcess program;
    prepareWindowProcess(program);
    QByteArray console;
    connect(&program, &QProcess::readyRead, this, [&] { console += program.readAll(); });
    program.start(QStringLiteral(Q7411_PROGRAM_PATH), QStringList());
    QVERIFY(program.waitForStarted());
    // Up when the main window has taken its font (its console copy).
    QTRY_VERIFY_WITH_TIMEOUT(console.contains("msyh_r = "), kProgramStartMs);
    QCOMPARE(program.state(), QProcess::Running);
    program.kill();
    QVERIFY(program.waitForFinished());

    const QByteArray log = fileState(QStringLiteral("debuglog.txt"));
    QVERIFY2(log.startsWith("\n" + QByteArray(Program::startPicture())), log.left(200).constData());
    QVERIFY(log.contains("msyh_r = "));
    QVERIFY(!log.contains("earlier run"));
}

QTEST_MAIN(TestProgram)
#include "tst_program.moc"
