// What the program costs the machine: the processor time of the process
// (getrusage) while the prober scans 8 silent ports for 60 s and while a
// worker upgrades one headset, as a share of one core; the peak resident
// memory with 1 and with 8 device cards open while their upgrades run.
//
// The figures are the program's alone: the simulated headsets are served
// by the headsetsim tool in a process of its own, and each figure is taken
// in a child process (this executable with --child) that holds nothing but
// the program's objects and a few lines that drive them. The child logs
// through the program's message handler, as the program does.
#include "support/benchtable.h"
#include "support/benchupgrade.h"
#include "support/fontfolder.h"
#include "support/packagefixture.h"
#include "support/testdir.h"

#include "devcarddialog.h"
#include "logutilities.h"
#include "User/App/uartprobe/uartprobe.h"
#include "User/App/uimanage/uimanage.h"
#include "User/Module/communication/uartportsource.h"
#include "User/Module/settingmanage/settingmanage.h"
#include "User/Module/upgvermanage/upgvermanage.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTextStream>
#include <QTimer>

#include <memory>
#include <sys/resource.h>

namespace {

constexpr int kDefaultRuns = 3;
constexpr int kDefaultScanSeconds = 60;
constexpr int kSilentPorts = 8;
constexpr int kCards = 8;
constexpr int kUpgradePartBytes = 128 * 1024;
constexpr double kScanGoalPercent = 2.0;
constexpr double kUpgradeGoalPercent = 5.0;
constexpr double kFurtherCardGoalMiB = 4.0;
constexpr int kHeadsetsStartMs = 10000;
constexpr int kChildBoundMs = 600000;
// A longer scan would outlast the bound of its child.
constexpr int kMaxScanSeconds = kChildBoundMs / 1000;
const char kFiguresMark[] = "figures:";

// ---- the child: one figure of the program ----

struct Usage
{
    double cpuSeconds = 0;
    double maxRssKiB = 0;
};

Usage usageNow()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return Usage{seconds(usage.ru_utime) + seconds(usage.ru_stime), double(usage.ru_maxrss)};
}

// The child's one line on standard error: processor seconds, wall seconds,
// peak resident KiB, and whether what it drove succeeded.
int reportFigures(const Usage &before, const Usage &after, double wallSeconds, bool ok)
{
    QTextStream(stderr) << kFiguresMark << ' ' << (after.cpuSeconds - before.cpuSeconds) << ' ' << wallSeconds
                        << ' ' << after.maxRssKiB << ' ' << (ok ? 1 : 0) << Qt::endl;
    return ok ? 0 : 1;
}

// The prober over the given ports for seconds, as the program starts it:
// the card manager first, then the prober; the main thread idles in its
// event loop meanwhile.
int childScan(const QStringList &ports, int seconds)
{
    UartPortSource::install([ports] {
        QList<UartPortEntry> entries;
        for (const QString &name : ports)
            entries.append({name, false, QStringLiteral("bench port")});
        return entries;
    });
    UiManage::get_instance();
    const Usage before = usageNow();
    QElapsedTimer wall;
    wall.start();
    UartProbe::get_instance()->Start();
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    const Usage after = usageNow();
    const double wallSeconds = wall.elapsed() / 1000.0;
    UartProbe::get_instance()->Stop();
    UartProbe::destroy_instance();
    UiManage::destroy_instance();
    return reportFigures(before, after, wallSeconds, true);
}

// One worker upgrades the headset on port: MCU, DSP and RTX images of
// 128 KiB each. The main thread idles in its event loop meanwhile.
int childUpgrade(const QString &port)
{
    const BenchFirmware firmware(kUpgradePartBytes, kUpgradePartBytes, kUpgradePartBytes);
    if (!firmware.write())
        return 1;
    bool ok = false;
    Usage before;
    Usage after;
    QElapsedTimer wall;
    {
        UpgradeDev worker(port);
        QEventLoop loop;
        QObject::connect(&worker, &UpgradeDev::signal_upg_finished, &loop, [&](bool result) {
            ok = result;
            loop.quit();
        });
        _st_dev_ver_info info = BenchFirmware::everyPart();
        before = usageNow();
        wall.start();
        if (worker.Start(info) != 0)
            return 1;
        QTimer::singleShot(kChildBoundMs, &loop, &QEventLoop::quit);
        loop.exec();
        after = usageNow();
    }
    UpgVerManage::destroy_instance();
    SettingManage::destroy_instance();
    return reportFigures(before, after, wall.elapsed() / 1000.0, ok);
}

_st_DevCardDialog_Cfg cardConfig(const QString &port, int index)
{
    _st_DevCardDialog_Cfg cfg;
    cfg.index = index;
    cfg.kind = PackageFixture::Master;
    cfg.port = port;
    cfg.hd_ver = QStringLiteral("H1");
    cfg.cur_mcu = QStringLiteral("V1.0.0.1");
    cfg.cur_rtx = QStringLiteral("V2.0.0.1");
    cfg.new_mcu = cfg.master_new_mcu = cfg.slave_new_mcu = QStringLiteral("V1.0.0.2");
    cfg.new_rtx = cfg.master_new_rtx = cfg.slave_new_rtx = QStringLiteral("V2.0.0.2");
    cfg.app_ver = QStringLiteral("V1.0");
    return cfg;
}

// A card per port, shown, each asked to upgrade through its button, all
// open until every upgrade has ended; then the peak resident memory.
int childCards(const QStringList &ports)
{
    FontFolder fonts;
    PackageFixture package;
    if (!fonts.placeAll() || !package.buildStandard())
        return 1;
    QList<DevCardDialog *> cards;
    int ended = 0;
    bool ok = true;
    QEventLoop loop;
    const Usage before = usageNow();
    QElapsedTimer wall;
    wall.start();
    for (const QString &port : ports) {
        DevCardDialog *card = new DevCardDialog(cardConfig(port, cards.size()));
        cards << card;
        QObject::connect(card->worker(), &UpgradeDev::signal_upg_finished, &loop, [&](bool result) {
            ok = ok && result;
            if (++ended == cards.size())
                loop.quit();
        });
        card->show();
        QPushButton *upgrade = card->findChild<QPushButton *>(QStringLiteral("pb_Upg_Yes"));
        if (!upgrade || !upgrade->isVisible())
            return 1;
        QTest::mouseClick(upgrade, Qt::LeftButton);
    }
    QTimer::singleShot(kChildBoundMs, &loop, &QEventLoop::quit);
    loop.exec();
    const Usage after = usageNow();
    const double wallSeconds = wall.elapsed() / 1000.0;
    qDeleteAll(cards);
    UpgVerManage::destroy_instance();
    SettingManage::destroy_instance();
    return reportFigures(before, after, wallSeconds, ok && ended == cards.size());
}

// What a child's command line asks for.
struct ChildFigure
{
    QString kind;
    QStringList ports;
    int scanSeconds = 0;

    bool isGood() const
    {
        return kind == QLatin1String("scan") || (kind == QLatin1String("upgrade") && ports.size() == 1)
               || (kind == QLatin1String("cards") && !ports.isEmpty());
    }
};

int takeFigure(const ChildFigure &figure)
{
    if (figure.kind == QLatin1String("scan"))
        return childScan(figure.ports, figure.scanSeconds);
    if (figure.kind == QLatin1String("upgrade"))
        return childUpgrade(figure.ports.first());
    return childCards(figure.ports);
}

// ---- the parent: headsets, children, figures ----

// The headsetsim tool serving headsets in a process of its own.
class HeadsetProcess
{
public:
    explicit HeadsetProcess(const QStringList &arguments)
    {
        m_process.setProgram(QStringLiteral(Q7411_HEADSETSIM));
        m_process.setArguments(arguments);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
    }
    ~HeadsetProcess()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished();
    }

    // The ports of the first count headsets, as the tool prints them.
    QStringList ports(int count)
    {
        QStringList names;
        QElapsedTimer clock;
        clock.start();
        while (names.size() < count && clock.elapsed() < kHeadsetsStartMs) {
            if (!m_process.canReadLine() && !m_process.waitForReadyRead(kHeadsetsStartMs))
                break;
            while (m_process.canReadLine() && names.size() < count) {
                const QStringList words = QString::fromLocal8Bit(m_process.readLine()).split(QLatin1Char(' '));
                if (words.size() == 2)
                    names << words.at(1).trimmed();
            }
        }
        return names;
    }

private:
    QProcess m_process;
};

struct ChildFigures
{
    double cpuSeconds = 0;
    double wallSeconds = 0;
    double maxRssKiB = 0;
};

// Runs this executable with the child arguments in its own folder; false
// when it failed or reported no figures.
bool runChild(const QStringList &arguments, ChildFigures *figures, QTextStream &err)
{
    TestDir dir;
    QProcess child;
    child.setWorkingDirectory(dir.path());
    child.setStandardOutputFile(QProcess::nullDevice()); // the program's log
    child.start(QCoreApplication::applicationFilePath(), QStringList{QStringLiteral("--child")} + arguments);
    if (!child.waitForFinished(kChildBoundMs + 60000)) {
        child.kill();
        child.waitForFinished();
    }
    const QStringList lines = QString::fromLocal8Bit(child.readAllStandardError()).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        const QStringList words = line.split(QLatin1Char(' '));
        if (words.size() == 5 && words.at(0) == QLatin1String(kFiguresMark) && words.at(4) == QLatin1String("1")
            && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0) {
            figures->cpuSeconds = words.at(1).toDouble();
            figures->wallSeconds = words.at(2).toDouble();
            figures->maxRssKiB = words.at(3).toDouble();
            return true;
        }
    }
    err << "child " << arguments.join(QLatin1Char(' ')) << " failed" << Qt::endl;
    return false;
}

QStringList portArguments(const QStringList &ports)
{
    QStringList arguments;
    for (const QString &port : ports)
        arguments << QStringLiteral("--port") << port;
    return arguments;
}

double percentOfOneCore(const ChildFigures &figures)
{
    return 100.0 * figures.cpuSeconds / figures.wallSeconds;
}

bool measureScan(int seconds, QVector<double> *percents, QTextStream &err)
{
    HeadsetProcess headsets({QStringLiteral("--headset"),
                             QStringLiteral("bs,count=%1,fault=identity:silent:0").arg(kSilentPorts)});
    const QStringList ports = headsets.ports(kSilentPorts);
    ChildFigures figures;
    if (ports.size() != kSilentPorts
        || !runChild(QStringList{QStringLiteral("scan"), QStringLiteral("--seconds"), QString::number(seconds)}
                         + portArguments(ports),
                     &figures, err)) {
        return false;
    }
    *percents << percentOfOneCore(figures);
    err << QStringLiteral("  scan: %1 s of processor time in %2 s").arg(figures.cpuSeconds).arg(figures.wallSeconds)
        << Qt::endl;
    return true;
}

bool measureUpgrade(QVector<double> *percents, QTextStream &err)
{
    HeadsetProcess headsets({QStringLiteral("--headset"), QStringLiteral("bs"), QStringLiteral("--pace"),
                             QStringLiteral("host")});
    const QStringList ports = headsets.ports(1);
    ChildFigures figures;
    if (ports.size() != 1
        || !runChild(QStringList{QStringLiteral("upgrade")} + portArguments(ports), &figures, err)) {
        return false;
    }
    *percents << percentOfOneCore(figures);
    err << QStringLiteral("  upgrade: %1 s of processor time in %2 s").arg(figures.cpuSeconds).arg(figures.wallSeconds)
        << Qt::endl;
    return true;
}

bool measureCards(QVector<double> *oneMiB, QVector<double> *allMiB, QVector<double> *furtherMiB, QTextStream &err)
{
    HeadsetProcess headsets({QStringLiteral("--headset"), QStringLiteral("bs,count=%1").arg(kCards),
                             QStringLiteral("--pace"), QStringLiteral("host")});
    const QStringList ports = headsets.ports(kCards);
    ChildFigures one;
    ChildFigures all;
    if (ports.size() != kCards
        || !runChild(QStringList{QStringLiteral("cards")} + portArguments(ports.mid(0, 1)), &one, err)
        || !runChild(QStringList{QStringLiteral("cards")} + portArguments(ports), &all, err)) {
        return false;
    }
    *oneMiB << one.maxRssKiB / 1024.0;
    *allMiB << all.maxRssKiB / 1024.0;
    *furtherMiB << (all.maxRssKiB - one.maxRssKiB) / 1024.0 / (kCards - 1);
    err << QStringLiteral("  cards: peak %1 KiB with 1, %2 KiB with %3").arg(one.maxRssKiB).arg(all.maxRssKiB).arg(kCards)
        << Qt::endl;
    return true;
}

int parentMain(int runs, int scanSeconds, QTextStream &err)
{
    QVector<double> scan;
    QVector<double> upgrade;
    QVector<double> oneCard;
    QVector<double> allCards;
    QVector<double> furtherCard;
    for (int run = 1; run <= runs; ++run) {
        err << "run " << run << " of " << runs << Qt::endl;
        if (!measureScan(scanSeconds, &scan, err) || !measureUpgrade(&upgrade, err)
            || !measureCards(&oneCard, &allCards, &furtherCard, err)) {
            return 1;
        }
    }
    printAtMost(QStringLiteral("cost: processor time while the prober scans %1 silent ports for %2 s, % of one core")
                    .arg(kSilentPorts)
                    .arg(scanSeconds),
                spreadOf(scan), kScanGoalPercent, 2);
    printAtMost(QStringLiteral("cost: processor time during an upgrade of one headset (128 KiB each part), "
                               "% of one core"),
                spreadOf(upgrade), kUpgradeGoalPercent, 2);
    printRow(QStringLiteral("cost: peak resident memory, 1 card upgrading"),
             spreadText(spreadOf(oneCard), 1) + QStringLiteral(" MiB"), QStringLiteral("-"), QStringLiteral("-"));
    printRow(QStringLiteral("cost: peak resident memory, %1 cards upgrading").arg(kCards),
             spreadText(spreadOf(allCards), 1) + QStringLiteral(" MiB"), QStringLiteral("-"), QStringLiteral("-"));
    printAtMost(QStringLiteral("cost: peak resident memory of each further card, MiB"), spreadOf(furtherCard),
                kFurtherCardGoalMiB, 2);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    // Cards need widgets; no screen is needed to measure them.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    ChildFigure figure;
    {
        // The command line is read, and the parent runs, under a core
        // application: only a child, once its arguments are known to be
        // good, drives the program's objects and needs widgets and the
        // program's log handler.
        QCoreApplication app(argc, argv);
        QTextStream err(stderr);
        BenchOptions options(QStringLiteral("The processor time of the program while its prober scans %1 silent ports "
                                            "and while it upgrades one headset, and its peak resident memory with 1 "
                                            "and %2 cards upgrading; headsets served by headsetsim in a process of "
                                            "its own.")
                                 .arg(kSilentPorts)
                                 .arg(kCards),
                             kDefaultRuns);
        const QCommandLineOption secondsOption(
                QStringLiteral("seconds"),
                QStringLiteral("Length of the scan, 1 to %1 s (default %2 s).").arg(kMaxScanSeconds).arg(kDefaultScanSeconds),
                QStringLiteral("s"), QString::number(kDefaultScanSeconds));
        const QCommandLineOption childOption(QStringLiteral("child"), QStringLiteral("Internal: take one figure."),
                                             QStringLiteral("scan|upgrade|cards"));
        const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Internal: a headset's port."),
                                            QStringLiteral("name"));
        options.add(secondsOption);
        options.add(childOption);
        options.add(portOption);
        options.allowRepeats(portOption);
        if (const std::optional<int> status = options.process(argc, argv))
            return *status;
        const QCommandLineParser &parser = options.parser();
        const std::optional<int> seconds = CommandLine::wholeNumber(parser.value(secondsOption), 1, kMaxScanSeconds);
        if (!seconds)
            return CommandLine::refuse(QStringLiteral("bad --seconds value"));
        if (!parser.isSet(childOption)) {
            if (parser.isSet(portOption))
                return CommandLine::refuse(QStringLiteral("--port goes with --child only"));
            return parentMain(options.runs(), *seconds, err);
        }
        figure = ChildFigure{parser.value(childOption), parser.values(portOption), *seconds};
        if (!figure.isGood())
            return CommandLine::refuse(QStringLiteral("--child takes scan, upgrade with one --port or cards with some"));
    }
    qInstallMessageHandler(myMessageHandler); // its standard output is not ours
    QApplication app(argc, argv);
    return takeFigure(figure);
}
