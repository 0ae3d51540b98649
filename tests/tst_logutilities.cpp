// The log handler and the headed record form. Each handler scenario runs in
// a child process of this test binary, because the handler's file is opened
// (and emptied) once per process, at its first message.
#include "logutilities.h"
#include "support/testdir.h"
#include "support/testfiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTextCodec>
#include <QtTest>

#include <cstring>

namespace {

// main treats a run whose first argument equals this flag, with exactly one argument after it, as
// a child that plays the named scenario instead of running the tests.
const char kChildFlag[] = "--log-child";

// Logs from its destructor when armed. Being built before main, it is
// destroyed after every static that the handler and the toolkit made.
struct LogsAtExit
{
    // Set only by the "at exit" scenario, so no other child run and not the test process itself
    // logs at exit.
    bool armed = false;
    ~LogsAtExit()
    {
        if (armed)
            qDebug("at exit");
    }
} logsAtExit;

// What a child process does with the handler installed.
int runChild(const QByteArray &scenario)
{
    // Installed before any message, so each scenario's first message is the one that opens and
    // empties the log file.
    qInstallMessageHandler(myMessageHandler);
    if (scenario == "forms") {
        qDebug("plain %d", 1);
        qWarning("warn");
        qCritical("crit");
        qInfo("info");
        // The lowercase "console" in this text keeps the line out of the file, while the next
        // line's capital C does not, as the "forms" row expects.
        qDebug("goes to the console only");
        qDebug("Console with a capital C");
    } else if (scenario == "gbk") {
        qDebug() << "请连接设备";
    } else if (scenario == "nul") {
        // The explicit length of 8 keeps the NUL inside the string; the console output ends at it,
        // while the file gets all eight characters.
        qDebug().noquote() << QString::fromUtf8("cut\0here", 8);
    } else if (scenario == "console first") {
        qDebug("console only, yet it opens the file");
    } else if (scenario == "at exit") {
        // Arming here makes the destructor log after the handler's statics are destroyed: the
        // expected console shows "at exit", but the file holds only "first".
        logsAtExit.armed = true;
        qDebug("first");
    } else if (scenario == "fatal") {
        qDebug("before");
        // qFatal ends the child abnormally, so the test expects a CrashExit with "boom" on the
        // console but not in the file.
        qFatal("boom");
    } else if (scenario == "unopenable") {
        // The log file is a folder: nothing can be written, nothing may hang.
        QDir().mkdir(QStringLiteral("debuglog.txt"));
        qDebug("a");
        qWarning("b");
        // With the folder gone, the third message can open the file, which shows that a failed
        // open is retried later rather than given up on.
        QDir().rmdir(QStringLiteral("debuglog.txt"));
        qDebug("c");
    }
    return 0;
}

struct ChildRun
{
    QByteArray out;
    QByteArray file;
    // Stays NormalExit unless the child crashed, and finished stays false when the child outlives
    // the 20 second wait.
    QProcess::ExitStatus status = QProcess::NormalExit;
    bool finished = false;
};

ChildRun runScenario(const QString &dir, const QByteArray &scenario)
{
    QProcess p;
    // Each child writes debuglog.txt relative to this directory, so each run's file is isolated
    // from the others.
    p.setWorkingDirectory(dir);
    p.start(QCoreApplication::applicationFilePath(),
            {QString::fromLatin1(kChildFlag), QString::fromLatin1(scenario)});
    ChildRun run;
    run.finished = p.waitForFinished(20000);
    run.status = p.exitStatus();
    // Only standard output is read, and only after the wait, so the console bytes compared are all
    // the child printed there.
    run.out = p.readAllStandardOutput();
    run.file = fileState(dir + QStringLiteral("/debuglog.txt"));
    return run;
}

QString capturedMessage;
void captureHandler(QtMsgType, const QMessageLogContext &, const QString &msg)
{
    // Each message replaces the one before, so only the last message routed here is kept.
    capturedMessage = msg;
}

} // namespace

class TestLogUtilities : public QObject
{
    Q_OBJECT

private slots:
    void handler_data();
    void handler();
    void firstMessageEmptiesTheFile();
    void fatalEndsTheProcessAfterTheConsoleLine();
    void headedRecordForm();
};

void TestLogUtilities::handler_data()
{
    QTest::addColumn<QByteArray>("scenario");
    QTest::addColumn<QByteArray>("console");
    QTest::addColumn<QByteArray>("file");

    QTest::newRow("record forms and the console rule")
        << QByteArray("forms")
        << QByteArray("plain 1\nwarn\ncrit\ninfo\ngoes to the console only\n"
                      "Console with a capital C\n")
        << QByteArray("plain 1\nWarning: warn\nCritical: crit\n\nConsole with a capital C\n");
    // A console-only first message still opens and empties the file, leaving it present but empty.
    QTest::newRow("a first console message still opens the file")
        << QByteArray("console first") << QByteArray("console only, yet it opens the file\n")
        << QByteArray("");
    QTest::newRow("console in GBK, file in UTF-8")
        << QByteArray("gbk")
        << QTextCodec::codecForName("GBK")->fromUnicode(QStringLiteral("请连接设备\n"))
        << QByteArray("请连接设备\n");
    // The file row's explicit length of 9 keeps the NUL and the text after it in the expected
    // bytes.
    QTest::newRow("console stops at a NUL character")
        << QByteArray("nul") << QByteArray("cut\n")
        << QByteArray("cut\0here\n", 9);
    QTest::newRow("after the handler's statics are gone: console only")
        << QByteArray("at exit") << QByteArray("first\nat exit\n") << QByteArray("first\n");
    QTest::newRow("unopenable file: console only, retried later")
        << QByteArray("unopenable") << QByteArray("a\nb\nc\n") << QByteArray("c\n");
}

void TestLogUtilities::handler()
{
    QFETCH(QByteArray, scenario);
    QFETCH(QByteArray, console);
    QFETCH(QByteArray, file);

    // A fresh directory per row means debuglog.txt starts absent for every scenario.
    TestDir dir;
    const ChildRun run = runScenario(dir.path(), scenario);
    QVERIFY2(run.finished, "the child hung");
    QCOMPARE(run.status, QProcess::NormalExit);
    QCOMPARE(run.out, console);
    QCOMPARE(run.file, file);
}

void TestLogUtilities::firstMessageEmptiesTheFile()
{
    TestDir dir;
    QFile old(dir.filePath(QStringLiteral("debuglog.txt")));
    QVERIFY(old.open(QIODevice::WriteOnly));
    // The old content is longer than what the child writes, so an equal comparison below proves
    // truncation rather than overwriting in place.
    old.write("left from an earlier run, longer than what follows\n");
    old.close();

    const ChildRun first = runScenario(dir.path(), "forms");
    const ChildRun second = runScenario(dir.path(), "forms");
    QCOMPARE(first.file, QByteArray("plain 1\nWarning: warn\nCritical: crit\n\nConsole with a capital C\n"));
    // An equal second file shows that a new process starts the file over instead of appending to
    // it.
    QCOMPARE(second.file, first.file);
}

void TestLogUtilities::fatalEndsTheProcessAfterTheConsoleLine()
{
    TestDir dir;
    const ChildRun run = runScenario(dir.path(), "fatal");
    QVERIFY(run.finished);
    QCOMPARE(run.status, QProcess::CrashExit);
    QCOMPARE(run.out, QByteArray("before\nboom\n"));
    QCOMPARE(run.file, QByteArray("before\n"));
}

void TestLogUtilities::headedRecordForm()
{
    // The previous handler is restored right after the single record, so later test output is not
    // captured.
    const QtMessageHandler previous = qInstallMessageHandler(captureHandler);
    // The macro records the line where it is used, which is the next line, and the regex's first
    // capture must equal it.
    const int line = __LINE__ + 1;
    LOG_RECORD("User/Module/buffmanage") << "delete" << QStringLiteral("a text") << 42;
    qInstallMessageHandler(previous);

    const QRegularExpression form(QStringLiteral(
        "^\\[ User/Module/buffmanage : (\\d+) : headedRecordForm "
        "\"\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d:\\d{3}\" \\] \\n"
        " delete \"a text\" 42$"));
    const QRegularExpressionMatch match = form.match(capturedMessage);
    QVERIFY2(match.hasMatch(), qPrintable(capturedMessage));
    QCOMPARE(match.captured(1).toInt(), line);
}

int main(int argc, char *argv[])
{
    // argc is checked first, so argv[1] and argv[2] are read only when they exist.
    if (argc == 3 && std::strcmp(argv[1], kChildFlag) == 0) {
        QCoreApplication app(argc, argv);
        return runChild(argv[2]);
    }
    QCoreApplication app(argc, argv);
    TestLogUtilities test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_logutilities.moc"
