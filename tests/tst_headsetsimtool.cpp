// The headsetsim tool ends at SIGINT, SIGTERM, SIGHUP and SIGPIPE, and
// when the reader of its output goes away, whatever it is doing: while it
// serves its ports, and while it still opens them, here held there because
// nobody reads the port names it writes. Either way it ends with status 0 and leaves none of its links behind; so it
// does when its standard output takes no more, with status 1. It makes a
// link only at a free name or over a link that leads nowhere, refuses any
// other path before it serves, and never takes the names of another
// headsetsim's links, also while that one's headset is unplugged.
#include "support/testdir.h"
#include "support/testfiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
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
    ~SmallPipe() { close(); }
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

    // Goes away as a reader does: the writer's next write fails.
    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
    int m_bytes = -1;
};

// Whether path is a link to a pseudo-terminal that is there.
bool leadsToAPort(const QString &path)
{
    return linkTarget(path).startsWith("/dev/pts/") && QFileInfo::exists(path);
}

// The tool with its standard output read here.
class Tool
{
public:
    explicit Tool(const QStringList &arguments)
    {
        m_process.start(QStringLiteral(Q7411_HEADSETSIM_PATH), arguments);
    }
    // Stopped as a user stops it, so that it removes its links, when a
    // failed check left it running.
    ~Tool()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        signal(SIGCONT);
        signal(SIGTERM);
        if (!m_process.waitForFinished(kHangBoundMs)) {
            m_process.kill();
            m_process.waitForFinished(kHangBoundMs);
        }
    }
    Tool(const Tool &) = delete;
    Tool &operator=(const Tool &) = delete;

    // The next line it prints, without its line end; empty when none came.
    QByteArray readLine()
    {
        while (!m_process.canReadLine()) {
            if (!m_process.waitForReadyRead(kHangBoundMs))
                return QByteArray();
        }
        return m_process.readLine().chopped(1);
    }
    bool signal(int number) { return ::kill(pid_t(m_process.processId()), number) == 0; }
    // Its exit code once it ended by itself; -1 when it did not. Waits
    // only while it runs: once an earlier wait saw it end, another wait
    // says it did not finish.
    int exitCode()
    {
        if (m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(kHangBoundMs))
            return -1;
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }
    QByteArray standardError() { return m_process.readAllStandardError(); }
    QByteArray standardOutput() { return m_process.readAllStandardOutput(); }

private:
    QProcess m_process;
};

// Runs the tool to its end and checks that it refused its command line:
// status 2, one line on standard error, nothing on standard output.
void checkRefused(const QStringList &arguments)
{
    Tool tool(arguments);
    QCOMPARE(tool.exitCode(), 2);
    const QByteArray said = tool.standardError();
    QVERIFY2(said.startsWith("headsetsim: ") && said.endsWith(" (see --help)\n") && said.count('\n') == 1,
             said.constData());
    QCOMPARE(tool.standardOutput(), QByteArray());
}

// The identity request, as the program sends it.
const QByteArray kIdentityRequest = QByteArray::fromHex("BBDDB10000D7");

// Asks a headset who it is through its port, at its line rate, as the
// program would.
bool askIdentity(const QString &port)
{
    const int fd = ::open(QFile::encodeName(port).constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    termios line;
    const bool sent = tcgetattr(fd, &line) == 0 && cfsetspeed(&line, B115200) == 0
            && tcsetattr(fd, TCSANOW, &line) == 0
            && ::write(fd, kIdentityRequest.constData(), size_t(kIdentityRequest.size())) == kIdentityRequest.size();
    ::close(fd);
    return sent;
}

} // namespace

class TestHeadsetSimTool : public QObject
{
    Q_OBJECT

private slots:
    void stopSignalEndsIt_data();
    void stopSignalEndsIt();
    void aFailedWriteEndsIt();
    void refusesWhatLiesAtTheLinkPath_data();
    void refusesWhatLiesAtTheLinkPath();
    void replacesALinkThatLeadsNowhere_data();
    void replacesALinkThatLeadsNowhere();
    void aSecondOneTakesNoName_data();
    void aSecondOneTakesNoName();
};

void TestHeadsetSimTool::stopSignalEndsIt_data()
{
    // 0: the reader of the port names goes away, rather than a signal.
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("whileOpening");
    QTest::newRow("SIGINT while opening") << SIGINT << true;
    QTest::newRow("SIGTERM while opening") << SIGTERM << true;
    QTest::newRow("SIGHUP while opening") << SIGHUP << true;
    QTest::newRow("reader gone while opening") << 0 << true;
    QTest::newRow("SIGINT while serving") << SIGINT << false;
    QTest::newRow("SIGTERM while serving") << SIGTERM << false;
    QTest::newRow("SIGHUP while serving") << SIGHUP << false;
    QTest::newRow("SIGPIPE while serving") << SIGPIPE << false;
    // It writes nothing more, so only its watch on the pipe can notice.
    QTest::newRow("reader gone while serving") << 0 << false;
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
    if (signal == 0)
        ports.close();
    else
        QCOMPARE(::kill(pid_t(tool.processId()), signal), 0);

    QVERIFY(tool.waitForFinished(kHangBoundMs));
    QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tool.exitCode(), 0);
    QCOMPARE(QDir(linkDir).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList());
    if (whileOpening && signal != 0)
        QVERIFY(1 + ports.linesLeft() < count);
}

// Standard output that takes no line (a full disk) ends the tool too, with
// status 1 and a line that says why; the links it made go with it.
void TestHeadsetSimTool::aFailedWriteEndsIt()
{
    TestDir dir;
    QProcess tool;
    tool.setStandardOutputFile(QStringLiteral("/dev/full"));
    tool.start(QStringLiteral(Q7411_HEADSETSIM_PATH),
               {QStringLiteral("--headset"), QStringLiteral("bs,count=2"), QStringLiteral("--link-dir"), dir.path()});
    QVERIFY(tool.waitForFinished(kHangBoundMs));
    QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tool.exitCode(), 1);
    QCOMPARE(tool.readAllStandardError().count('\n'), 1);
    QCOMPARE(folderState(dir.path()), QStringList());
}

// What lies at a link path, other than a link that leads nowhere, stays as
// it is: the tool refuses the path before it serves anything, also where
// the path is a later headset's. So does a name too long for a link.
void TestHeadsetSimTool::refusesWhatLiesAtTheLinkPath_data()
{
    QTest::addColumn<QString>("lying"); // file, folder, link (to a file), nothing
    // In --link-dir for two headsets, or at link= of one.
    QTest::addColumn<bool>("inLinkDir");
    QTest::addColumn<QString>("name");
    QTest::newRow("a user's file") << "file" << false << "notes.txt";
    QTest::newRow("a user's file in --link-dir") << "file" << true << "headset1";
    QTest::newRow("a folder") << "folder" << false << "port";
    QTest::newRow("a folder in --link-dir") << "folder" << true << "headset0";
    QTest::newRow("a link that leads to a file") << "link" << false << "port";
    QTest::newRow("a link that leads to a file in --link-dir") << "link" << true << "headset1";
    QTest::newRow("a name too long") << "nothing" << false << QString(NAME_MAX + 1, QLatin1Char('n'));
}

void TestHeadsetSimTool::refusesWhatLiesAtTheLinkPath()
{
    QFETCH(QString, lying);
    QFETCH(bool, inLinkDir);
    QFETCH(QString, name);
    TestDir dir;
    QFile kept(dir.filePath(QStringLiteral("kept.txt")));
    QVERIFY(kept.open(QIODevice::WriteOnly) && kept.write("the user's own\n") > 0);
    kept.close();
    const QString path = dir.filePath(name);
    if (lying == QLatin1String("file"))
        QVERIFY(QFile::copy(kept.fileName(), path));
    else if (lying == QLatin1String("folder"))
        QVERIFY(QDir(dir.path()).mkdir(name));
    else if (lying == QLatin1String("link"))
        QVERIFY(QFile::link(kept.fileName(), path));
    const QStringList before = folderState(dir.path());

    checkRefused(inLinkDir ? QStringList{"--link-dir", dir.path(), "--headset", "bs,count=2"}
                           : QStringList{"--headset", QStringLiteral("bs,link=%1").arg(path)});
    QCOMPARE(folderState(dir.path()), before);
}

// A link that leads nowhere, such as one a killed headsetsim left, is
// taken over, and removed at the end like a link the tool made. The
// killed one's terminal number is free again, and the system mostly hands
// it to the next terminal opened: the new tool's own, which its link then
// leads to by the time it is replaced.
void TestHeadsetSimTool::replacesALinkThatLeadsNowhere_data()
{
    QTest::addColumn<bool>("inLinkDir");
    QTest::addColumn<bool>("leftByAKill");
    QTest::newRow("link=") << false << false;
    QTest::newRow("--link-dir") << true << false;
    QTest::newRow("link= of a killed headsetsim") << false << true;
    QTest::newRow("--link-dir of a killed headsetsim") << true << true;
}

void TestHeadsetSimTool::replacesALinkThatLeadsNowhere()
{
    QFETCH(bool, inLinkDir);
    QFETCH(bool, leftByAKill);
    TestDir dir;
    const QString path = dir.filePath(QStringLiteral("headset0"));
    const QStringList arguments = inLinkDir ? QStringList{"--link-dir", dir.path()}
                                            : QStringList{"--headset", QStringLiteral("bs,link=%1").arg(path)};
    if (leftByAKill) {
        Tool killed(arguments);
        QCOMPARE(killed.readLine(), "q7411-BS " + QFile::encodeName(path));
        QVERIFY(killed.signal(SIGKILL));
        QCOMPARE(killed.exitCode(), -1);
        QVERIFY(!linkTarget(path).isEmpty());
    } else {
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("gone")), path));
    }

    Tool tool(arguments);
    const QByteArray line = tool.readLine();
    // Another process may have taken the freed number first: the link
    // then leads to that one's port, which no headsetsim takes over (that
    // port may be gone again by now). Whether its own new port is taken
    // over, whatever its number, tst_headsetsim's link table holds.
    if (line.isEmpty()) {
        const int code = tool.exitCode();
        const QByteArray said = tool.standardError();
        if (code == 2 && said.contains("a link that leads somewhere is there"))
            QSKIP("another process took the killed headsetsim's terminal");
        QFAIL(qPrintable(QStringLiteral("no line; exit code %1, said: %2").arg(code).arg(QString::fromLocal8Bit(said))));
    }
    QCOMPARE(line, "q7411-BS " + QFile::encodeName(path));
    QVERIFY(leadsToAPort(path));
    QVERIFY(tool.signal(SIGTERM));
    QCOMPARE(tool.exitCode(), 0);
    QCOMPARE(folderState(dir.path()), QStringList());
}

// A second headsetsim on a link folder in use is refused and leaves the
// first one's links as they are: also while the first one's headset is
// unplugged, when its link leads nowhere (the first is held still there,
// so that it cannot plug in again meanwhile), and when its link has been
// replaced by one that leads nowhere, which the first then leaves too.
void TestHeadsetSimTool::aSecondOneTakesNoName_data()
{
    QTest::addColumn<QString>("first"); // serving, unplugged, link replaced
    QTest::newRow("the first serving") << "serving";
    QTest::newRow("the first unplugged") << "unplugged";
    QTest::newRow("the first's link replaced") << "link replaced";
}

void TestHeadsetSimTool::aSecondOneTakesNoName()
{
    QFETCH(QString, first);
    TestDir dir;
    const QString path = dir.filePath(QStringLiteral("headset0"));
    Tool tool({"--link-dir", dir.path(), "--headset", "bs,fault=identity:unplug"});
    QCOMPARE(tool.readLine(), "q7411-BS " + QFile::encodeName(path));
    QVERIFY(leadsToAPort(path));
    if (first == QLatin1String("unplugged")) {
        QVERIFY(askIdentity(path));
        QCOMPARE(tool.readLine(), QByteArray("unplugged q7411-BS"));
        QVERIFY(tool.signal(SIGSTOP));
        // Its link leads nowhere, and to no other process's terminal.
        QVERIFY(!linkTarget(path).isEmpty());
        QVERIFY(!QFileInfo::exists(path));
    } else if (first == QLatin1String("link replaced")) {
        QVERIFY(QFile::remove(path));
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("gone")), path));
    }
    const QStringList before = folderState(dir.path());

    checkRefused({"--link-dir", dir.path()});
    checkRefused({"--headset", QStringLiteral("pu,link=%1").arg(path)});
    QCOMPARE(folderState(dir.path()), before);
    if (first == QLatin1String("unplugged")) {
        QVERIFY(tool.signal(SIGCONT));
        QCOMPARE(tool.readLine(), "replugged q7411-BS " + QFile::encodeName(path));
        QVERIFY(leadsToAPort(path));
    }
    QVERIFY(tool.signal(SIGTERM));
    QCOMPARE(tool.exitCode(), 0);
    QCOMPARE(folderState(dir.path()), first == QLatin1String("link replaced") ? before : QStringList());
}

QTEST_MAIN(TestHeadsetSimTool)
#include "tst_headsetsimtool.moc"
