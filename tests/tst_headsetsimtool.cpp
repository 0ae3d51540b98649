// The headsetsim tool ends at SIGINT and SIGTERM whatever it is doing:
// while it serves its ports, and while it still opens them, here held
// there because nobody reads the port names it writes. Either way it ends
// with status 0 and leaves none of its links behind.
#include "support/testdir.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A guard against a tool that never ends; no measure of speed.
constexpr int kHangBoundMs = 60000;
// The link folder's path is made this long, of 200-character names, so
// that a few port lines fill even a pipe of 64 KiB, the page size of some
// processors and so the smallest pipe there.
constexpr int kLinkDirChars = 3000;
constexpr int kNameChars = 200;
// The headsets the tool serves at most (its --help).
constexpr int kMostHeadsets = 64;

// A folder with a path of at least kLinkDirChars below base; empty when it
// could not be made.
QString longFolder(const QString &base)
{
    QString path = base;
    while (path.size() < kLinkDirChars)
        path += QLatin1Char('/') + QString(kNameChars, QLatin1Char('l'));
    return QDir().mkpath(path) ? path : QString();
}

// The reading end of a FIFO, made as small as the system makes a pipe.
class SmallPipe
{
public:
    explicit SmallPipe(const QString &path)
    {
        const QByteArray name = QFile::encodeName(path);
        if (mkfifo(name.constData(), 0600) == 0)
            m_fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (m_fd >= 0)
            m_bytes = fcntl(m_fd, F_SETPIPE_SZ, 1);
    }
    ~SmallPipe()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    SmallPipe(const SmallPipe &) = delete;
    SmallPipe &operator=(const SmallPipe &) = delete;

    // What the pipe holds at most; -1 when it could not be made.
    int bytes() const { return m_bytes; }

    // The next line, waiting for it; empty when none came.
    QByteArray readLine()
    {
        QByteArray line;
        char c = 0;
        while (!line.endsWith('\n')) {
            pollfd pfd{m_fd, POLLIN, 0};
            if (poll(&pfd, 1, kHangBoundMs) <= 0 || ::read(m_fd, &c, 1) != 1)
                return QByteArray();
            line += c;
        }
        return line;
    }

    // The lines still in the pipe, without waiting.
    int linesLeft()
    {
        int lines = 0;
        char buffer[4096];
        ssize_t n = 0;
        while ((n = ::read(m_fd, buffer, sizeof buffer)) > 0)
            lines += int(std::count(buffer, buffer + n, '\n'));
        return lines;
    }

private:
    int m_fd = -1;
    int m_bytes = -1;
};

} // namespace

class TestHeadsetSimTool : public QObject
{
    Q_OBJECT

private slots:
    void stopSignalEndsIt_data();
    void stopSignalEndsIt();
};

void TestHeadsetSimTool::stopSignalEndsIt_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("whileOpening");
    QTest::newRow("SIGINT while opening") << SIGINT << true;
    QTest::newRow("SIGTERM while opening") << SIGTERM << true;
    QTest::newRow("SIGINT while serving") << SIGINT << false;
    QTest::newRow("SIGTERM while serving") << SIGTERM << false;
}

void TestHeadsetSimTool::stopSignalEndsIt()
{
    QFETCH(int, signal);
    QFETCH(bool, whileOpening);
    TestDir dir;
    const QString linkDir = longFolder(dir.path());
    QVERIFY(!linkDir.isEmpty());
    SmallPipe ports(dir.filePath(QStringLiteral("ports")));
    QVERIFY(ports.bytes() > 0);
    // Every port line is at least as long as the first; more of them than
    // the pipe holds keep the tool writing them until it is stopped.
    const int lineBytes = QByteArray("q7411-BS " + QFile::encodeName(linkDir) + "/headset0\n").size();
    const int count = whileOpening ? ports.bytes() / lineBytes + 2 : 1;
    QVERIFY(count <= kMostHeadsets);

    QProcess tool;
    tool.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    tool.setStandardOutputFile(dir.filePath(QStringLiteral("ports")));
    tool.start(QStringLiteral(Q7411_HEADSETSIM_PATH),
               {QStringLiteral("--headset"), QStringLiteral("bs,count=%1").arg(count), QStringLiteral("--link-dir"),
                linkDir});
    QVERIFY(tool.waitForStarted(kHangBoundMs));
    QVERIFY(ports.readLine().startsWith("q7411-BS "));
    QCOMPARE(::kill(pid_t(tool.processId()), signal), 0);

    QVERIFY(tool.waitForFinished(kHangBoundMs));
    QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tool.exitCode(), 0);
    QCOMPARE(QDir(linkDir).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList());
    if (whileOpening)
        QVERIFY(1 + ports.linesLeft() < count);
}

QTEST_MAIN(TestHeadsetSimTool)
#include "tst_headsetsimtool.moc"
