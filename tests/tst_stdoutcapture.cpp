// The standard-output capture of the test support: what it catches, and
// that a test failing while it captures still shows its failure lines.
// The failing tests run in a child process, this same program started
// with --child.
#include "support/stdoutcapture.h"

#include <QProcess>
#include <QtTest>

#include <cstdio>

namespace {

const char kChildOption[] = "--child";

// Run only in the child, one test function per run.
class CaptureChild : public QObject
{
    Q_OBJECT

private slots:
    void failsInside()
    {
        StdoutCapture capture;
        std::printf("printed while captured\n");
        QCOMPARE(1 + 1, 3);
    }

    void passesInside()
    {
        StdoutCapture capture;
        std::printf("printed while captured\n");
        QCOMPARE(capture.text(), QByteArray("printed while captured\n"));
    }

    void failsAfter()
    {
        {
            StdoutCapture capture;
            std::printf("printed while captured\n");
        }
        QCOMPARE(1 + 1, 3);
    }
};

} // namespace

class TestStdoutCapture : public QObject
{
    Q_OBJECT

private slots:
    void capturesAndRestores();
    void failureLinesReachStandardError_data();
    void failureLinesReachStandardError();
};

void TestStdoutCapture::capturesAndRestores()
{
    StdoutCapture outer;
    {
        StdoutCapture inner;
        std::printf("inner\n");
        QCOMPARE(inner.text(), QByteArray("inner\n"));
    }
    std::printf("outer\n");
    QCOMPARE(outer.text(), QByteArray("outer\n"));
}

void TestStdoutCapture::failureLinesReachStandardError_data()
{
    QTest::addColumn<QString>("function");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("shown"); // the captured lines reach standard error

    QTest::newRow("fails inside the capture") << "failsInside" << 1 << true;
    QTest::newRow("passes inside the capture") << "passesInside" << 0 << false;
    QTest::newRow("fails after the capture ended") << "failsAfter" << 1 << false;
}

void TestStdoutCapture::failureLinesReachStandardError()
{
    QFETCH(QString, function);
    QFETCH(int, exitCode);
    QFETCH(bool, shown);

    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kChildOption), function});
    QVERIFY(child.waitForFinished(30000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), exitCode);

    const QByteArray err = child.readAllStandardError();
    QCOMPARE(err.contains("printed while captured\n"), shown);
    QCOMPARE(err.contains("FAIL!  : CaptureChild::" + function.toLatin1() + "()"), shown);
    QVERIFY(err.contains("Loc: [") == shown);
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && qstrcmp(argv[1], kChildOption) == 0) {
        CaptureChild child;
        char *childArgs[] = {argv[0], argv[2]};
        return QTest::qExec(&child, 2, childArgs);
    }
    TestStdoutCapture test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_stdoutcapture.moc"
