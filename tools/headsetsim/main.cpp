// headsetsim: serves simulated Q7411 headsets on pseudo-terminals, for
// trying the program, the harness and the benchmarks without hardware.
#include "commandline.h"
#include "headsetspec.h"

#include "support/headsetsim/headsetsim.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <poll.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int ReplugAfterMs = 2000;
// How often serving looks at the unplugged headsets.
constexpr int kLookEveryMs = 200;

const char description[] =
R"(Serves simulated Q7411 headsets, each on a pseudo-terminal of its own, until
stopped: SIGINT (Ctrl+C), SIGTERM, SIGHUP (its terminal closed) or the reader
of its output going away ends it at any moment, also while it opens its
ports, and removes its links. Prints one line per headset: its device
type and the port name to open. A headset that pulls its own plug
(fault kind "unplug") is plugged in again after 2 s on a new port, printed
as "replugged ...".
A headset restarts where an upgrade expects it to: after the first MCU
start command, after the finish of a whole MCU file and when its RTX module
enters boot mode. Meanwhile it drops what it is sent, for a little less
than the pause the program makes there (3800, 4800 and 3800 ms; restart=
below). After the preloader's confirmation and the rate codes the RTX
module hears nothing until half of the program's pause there has passed.

A headset is given as KIND[,key=value...]; --headset may be repeated. KIND:
  bs   master headset, device type "q7411-BS"
  pu   slave headset, device type "q7411-PU"
  xx   headset whose role is not set, device type "q7411-XX"
Keys, each given once (but fault=) and with a value:
  type=TEXT         any other device type text (replaces KIND)
  mcu=TEXT          MCU version text            (default V1.0.0)
  hw=TEXT           hardware version text       (default HW1.0)
  rtx=TEXT          RTX version text            (default RTX1.0)
  new-mcu=TEXT      MCU version after a completed MCU upgrade
  new-rtx=TEXT      RTX version after a verified RTX upgrade
  count=N           N headsets like this one
  pace=BAUD|host|off  line pacing (10 bits a byte) for this headset
  link=PATH         a symbolic link PATH to its port (one headset only), in
                    an existing folder, where nothing lies or a link that
                    leads nowhere; refused where another headsetsim serves
                    PATH, and beside --link-dir
  restart=MS        unreachable for MS ms at each restart (0: none)
  fault=STEP:KIND[:K]  misbehave at the K-th STEP (default 1, 0 = every
                    one); repeatable. --list-faults names the steps
                    and the kinds each takes.
Without --headset one master headset is served. At most %1 headsets in all:
each serves its line on a thread of its own and holds four open files.

Examples:
  headsetsim --headset bs --headset pu
  headsetsim --headset bs,hw=H2,mcu=V1.0.3,new-mcu=V1.0.4 --headset pu,hw=H2
  headsetsim --headset xx,count=3 --pace host
  headsetsim --headset bs,fault=mcu-packet:silent:5,fault=verify:wrong-crc32)";

struct Served
{
    std::unique_ptr<HeadsetSim> sim;
    QByteArray type;
    QList<SimFault> faults;
    qint64 unpluggedAt = -1;

    // The name to open: its link, or its port.
    QByteArray portName() const { return QFile::encodeName(sim->portName()); }
};

qint64 nowMs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void listFaults(QTextStream &out)
{
    out << "Steps, each with the kinds it takes:\n";
    for (const QString &name : simStepNames()) {
        SimStep step;
        parseSimStep(name, &step);
        out << "  " << name.leftJustified(18) << faultKindNamesAt(step).join(QLatin1Char(' ')) << '\n';
    }
    out << "Kinds: " << faultKindNames().join(QLatin1Char(' ')) << '\n';
    out << "silent: the request is dropped, not answered\n"
           "wrong-check: framed check byte, 'F' CRC-16 or loader XOR byte inverted\n"
           "other-command: framed/'F' command byte + 0x10; raw 06/02/04 become 15\n"
           "bad-status: erase/program not done, status 0\n"
           "wrong-crc32: verify answers the inverted CRC-32\n"
           "split: the answer goes out one byte per write\n"
           "noise: 00 FF 12 55 before the answer\n"
           "unplug: the port closes instead of answering\n";
}

// The signals that end the tool: Ctrl+C, kill, its terminal closing, and
// the reader of its port names going away.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

sigset_t stopSignals()
{
    sigset_t stops;
    sigemptyset(&stops);
    for (int stop : kStopSignals)
        sigaddset(&stops, stop);
    return stops;
}

// The links of the headsets that have one, in the order of the command
// line: what the stop handler removes. Filled before the handler is
// installed; a link changes only in the main thread's start() and replug()
// of its headset, which hold the stop signals, so that the handler finds
// it whole.
std::vector<const SimLink *> links;

// Ends the tool wherever its main thread is, also while it opens ports or
// waits to write a port name that nobody reads: removes the links made so
// far and exits, with calls that are safe in a signal handler only.
void stopNow(int)
{
    for (const SimLink *link : links)
        link->removeNow();
    _exit(0);
}

void handleStopSignals()
{
    struct sigaction action = {};
    action.sa_handler = stopNow;
    sigemptyset(&action.sa_mask);
    for (int stop : kStopSignals) {
        // Started by nohup: the terminal's closing is not to end it.
        struct sigaction before = {};
        if (stop == SIGHUP && sigaction(stop, nullptr, &before) == 0 && before.sa_handler == SIG_IGN)
            continue;
        sigaction(stop, &action, nullptr);
    }
}

// Keeps the stop signals from the calling thread while it lives. A serving
// thread started meanwhile inherits the mask, so that the stop handler runs
// on the main thread only, and never halfway through making or moving a
// link.
class StopSignalsHeld
{
public:
    StopSignalsHeld()
    {
        const sigset_t stops = stopSignals();
        pthread_sigmask(SIG_BLOCK, &stops, &m_before);
    }
    ~StopSignalsHeld() { pthread_sigmask(SIG_SETMASK, &m_before, nullptr); }
    StopSignalsHeld(const StopSignalsHeld &) = delete;
    StopSignalsHeld &operator=(const StopSignalsHeld &) = delete;

private:
    sigset_t m_before;
};

// Ends serving for a reason of the tool's own and gives back status; the
// links go with their headsets as main() returns. The stop signals stay
// held to the end, so that the handler cannot meet a link in the middle
// of its removal.
int endServing(int status)
{
    const sigset_t stops = stopSignals();
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
    return status;
}

void complain(const QString &why)
{
    QTextStream(stderr) << "headsetsim: " << why << Qt::endl;
}

// Whether the reader of standard output has gone away, waiting at most
// waitMs for it to go. A pipe whose reader closed it reports an error and a
// terminal that hung up a hang-up, so that the tool notices without
// writing (where it would meet SIGPIPE); a file or a live reader, neither.
bool readerGone(int waitMs)
{
    pollfd out{STDOUT_FILENO, 0, 0};
    return ::poll(&out, 1, waitMs) > 0 && (out.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0;
}

// Writes one line to standard output at once; false when it could not be
// written. (A reader that went away ends the tool through SIGPIPE first.)
bool printLine(const QByteArray &line)
{
    return std::fwrite(line.constData(), 1, size_t(line.size()), stdout) == size_t(line.size())
            && std::fputc('\n', stdout) != EOF && std::fflush(stdout) == 0;
}

int cannotPrint()
{
    complain(QStringLiteral("standard output takes no more: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    return 1;
}

// Whether a headset got its port, and its link the port's name.
enum class Plugged { Yes, NoPort, NoLink };

Plugged plugged(bool done, const HeadsetSim &sim)
{
    if (done)
        return Plugged::Yes;
    return sim.linkProblem().isEmpty() ? Plugged::NoPort : Plugged::NoLink;
}

Plugged start(Served *served)
{
    const StopSignalsHeld held;
    if (!served->sim->start())
        return plugged(false, *served->sim);
    for (const SimFault &fault : served->faults)
        served->sim->setFault(fault.step, fault.kind, fault.occurrence);
    return Plugged::Yes;
}

Plugged replug(Served *served)
{
    const StopSignalsHeld held;
    return plugged(served->sim->replug(), *served->sim);
}

QString linkProblem(const Served &served)
{
    return QStringLiteral("link %1: %2").arg(served.sim->link()->path(), served.sim->linkProblem());
}

// Plugs in again, after a while, the headsets whose unplug fault fired.
// The status to end with when the tool cannot go on: a link that could
// not follow its port, or standard output that takes no more.
std::optional<int> replugFallen(std::vector<Served> &served)
{
    for (Served &s : served) {
        if (s.sim->isPlugged()) {
            s.unpluggedAt = -1;
        } else if (s.unpluggedAt < 0) {
            s.unpluggedAt = nowMs();
            if (!printLine("unplugged " + s.type))
                return cannotPrint();
        } else if (nowMs() - s.unpluggedAt >= ReplugAfterMs) {
            switch (replug(&s)) {
            case Plugged::NoPort: // tried again at the next look
                break;
            case Plugged::NoLink:
                complain(linkProblem(s));
                return 1;
            case Plugged::Yes:
                s.unpluggedAt = -1;
                if (!printLine("replugged " + s.type + ' ' + s.portName()))
                    return cannotPrint();
                break;
            }
        }
    }
    return std::nullopt;
}

// The headsets that the command line asks for, one spec each; none after
// refusing the command line.
std::optional<std::vector<HeadsetSpec>> readHeadsets(const QCommandLineParser &parser,
                                                     const QCommandLineOption &paceOption,
                                                     const QCommandLineOption &headsetOption,
                                                     const QCommandLineOption &linkDirOption)
{
    HeadsetSpec defaults;
    if (parser.isSet(paceOption) && !parsePacing(parser.value(paceOption), &defaults.config.pacingBaud)) {
        CommandLine::refuse(QStringLiteral("bad --pace value"));
        return std::nullopt;
    }
    const QString linkDir = parser.value(linkDirOption);
    if (parser.isSet(linkDirOption) && !QFileInfo(linkDir).isDir()) {
        CommandLine::refuse(QStringLiteral("--link-dir %1: no such folder").arg(linkDir));
        return std::nullopt;
    }
    QStringList texts = parser.values(headsetOption);
    if (texts.isEmpty())
        texts << QStringLiteral("bs");
    std::vector<HeadsetSpec> headsets;
    for (const QString &text : texts) {
        HeadsetSpec spec = defaults;
        QString why;
        if (!parseHeadsetSpec(text, &spec, &why)) {
            CommandLine::refuse(QStringLiteral("--headset %1: %2").arg(text, why));
            return std::nullopt;
        }
        // Either names every link; neither may silently win.
        if (!linkDir.isEmpty() && !spec.config.linkPath.isEmpty()) {
            CommandLine::refuse(QStringLiteral("--headset %1: link= and --link-dir both name its link").arg(text));
            return std::nullopt;
        }
        if (int(headsets.size()) + spec.count > kMaxHeadsets) {
            CommandLine::refuse(QStringLiteral("more than %1 headsets in all").arg(kMaxHeadsets));
            return std::nullopt;
        }
        for (int i = 0; i < spec.count; ++i) {
            if (!linkDir.isEmpty())
                spec.config.linkPath = QDir(linkDir).filePath(QStringLiteral("headset%1").arg(headsets.size()));
            headsets.push_back(spec);
        }
    }
    return headsets;
}

// The headsets, made but not started: each link holds its name from here
// on. Refuses the command line where a link cannot be made: where anything
// but a link that leads nowhere lies, where another headset is served,
// where the name is too long.
std::optional<std::vector<Served>> prepare(const std::vector<HeadsetSpec> &headsets)
{
    std::vector<Served> served(headsets.size());
    for (size_t i = 0; i < headsets.size(); ++i) {
        served[i].sim.reset(new HeadsetSim(headsets[i].config));
        served[i].type = headsets[i].config.deviceType;
        served[i].faults = headsets[i].faults;
        const SimLink *link = served[i].sim->link();
        if (!link)
            continue;
        const QString why = link->obstacle();
        if (!why.isEmpty()) {
            CommandLine::refuse(QStringLiteral("link %1: %2").arg(link->path(), why));
            return std::nullopt;
        }
        links.push_back(link);
    }
    return served;
}

// Serves the headsets until a stop signal; returns only when it cannot go
// on.
int serve(std::vector<Served> &served)
{
    handleStopSignals();
    for (Served &s : served) {
        switch (start(&s)) {
        case Plugged::NoPort:
            complain(QStringLiteral("no pseudo-terminal to be had"));
            return endServing(1);
        case Plugged::NoLink:
            CommandLine::refuse(linkProblem(s));
            return endServing(CommandLine::kBadUsage);
        case Plugged::Yes:
            break;
        }
        if (!printLine(s.type + ' ' + s.portName()))
            return endServing(cannotPrint());
    }

    for (;;) {
        if (readerGone(kLookEveryMs))
            return endServing(0);
        if (const std::optional<int> status = replugFallen(served))
            return endServing(*status);
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("headsetsim"));
    QTextStream out(stdout);

    CommandLine commandLine(QString::fromUtf8(description).arg(kMaxHeadsets));
    QCommandLineParser &parser = commandLine.parser();
    const QCommandLineOption headsetOption(QStringLiteral("headset"),
            QStringLiteral("One headset (or count= of them), see above."), QStringLiteral("spec"));
    const QCommandLineOption paceOption(QStringLiteral("pace"),
            QStringLiteral("Pacing of every headset: a baud rate, host (the rate the program set) or off (default)."),
            QStringLiteral("baud"));
    const QCommandLineOption linkDirOption(QStringLiteral("link-dir"),
            QStringLiteral("Put links headset0, headset1, ... to the ports into dir, an existing folder; they keep their names over replugs. Each name is taken as link= takes PATH; not with link=."),
            QStringLiteral("dir"));
    const QCommandLineOption listFaultsOption(QStringLiteral("list-faults"),
            QStringLiteral("Name the fault steps, the kinds each takes, and exit; takes no other option."));
    parser.addOptions({headsetOption, paceOption, linkDirOption, listFaultsOption});
    commandLine.allowRepeats(headsetOption);
    if (const std::optional<int> status = commandLine.read(argc, argv))
        return *status;

    if (parser.isSet(listFaultsOption)) {
        if (parser.optionNames().size() > 1)
            return CommandLine::refuse(QStringLiteral("--list-faults takes no other option"));
        listFaults(out);
        return 0;
    }
    const std::optional<std::vector<HeadsetSpec>> headsets =
            readHeadsets(parser, paceOption, headsetOption, linkDirOption);
    if (!headsets)
        return CommandLine::kBadUsage;
    std::optional<std::vector<Served>> served = prepare(*headsets);
    if (!served)
        return CommandLine::kBadUsage;
    return serve(*served);
}
