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
#include <ctime>
#include <memory>
#include <optional>
#include <unistd.h>
#include <vector>

namespace {

constexpr int ReplugAfterMs = 2000;

const char description[] =
R"(Serves simulated Q7411 headsets, each on a pseudo-terminal of its own, until
interrupted (Ctrl+C): SIGINT or SIGTERM ends it at any moment, also while it
opens its ports, and removes its links. Prints one line per headset: its
device type and the port name to open. A headset that pulls its own plug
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
Keys:
  type=TEXT         any other device type text (replaces KIND)
  mcu=TEXT          MCU version text            (default V1.0.0)
  hw=TEXT           hardware version text       (default HW1.0)
  rtx=TEXT          RTX version text            (default RTX1.0)
  new-mcu=TEXT      MCU version after a completed MCU upgrade
  new-rtx=TEXT      RTX version after a verified RTX upgrade
  count=N           N headsets like this one
  pace=BAUD|host|off  line pacing (10 bits a byte) for this headset
  link=PATH         a symbolic link PATH to its port (one headset only), in
                    an existing folder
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
    qint64 unpluggedAt = -1;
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

// The links of every headset, in the order they start, and how many have
// started: what the stop handler removes. Filled before the handler is
// installed, which only reads them.
std::vector<QByteArray> linkPaths;
volatile sig_atomic_t headsetsStarted = 0;

// Ends the tool wherever its main thread is, also while it opens ports or
// waits to write a port name that nobody reads: removes the links made so
// far and exits, with calls that are safe in a signal handler only.
void stopNow(int)
{
    for (sig_atomic_t i = 0; i < headsetsStarted; ++i) {
        if (!linkPaths[i].isEmpty())
            ::unlink(linkPaths[i].constData());
    }
    _exit(0);
}

void handleStopSignals()
{
    struct sigaction action = {};
    action.sa_handler = stopNow;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

// Keeps SIGINT and SIGTERM from the calling thread while it lives. A
// serving thread started meanwhile inherits the mask, so that the stop
// handler runs on the main thread only, and never halfway through making
// or counting a link.
class StopSignalsHeld
{
public:
    StopSignalsHeld()
    {
        sigset_t stops;
        sigemptyset(&stops);
        sigaddset(&stops, SIGINT);
        sigaddset(&stops, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &stops, &m_before);
    }
    ~StopSignalsHeld() { pthread_sigmask(SIG_SETMASK, &m_before, nullptr); }
    StopSignalsHeld(const StopSignalsHeld &) = delete;
    StopSignalsHeld &operator=(const StopSignalsHeld &) = delete;

private:
    sigset_t m_before;
};

bool start(Served *served, const HeadsetSpec &spec)
{
    const StopSignalsHeld held;
    served->sim.reset(new HeadsetSim(spec.config));
    served->type = spec.config.deviceType;
    if (!served->sim->start())
        return false;
    headsetsStarted = headsetsStarted + 1;
    for (const SimFault &fault : spec.faults)
        served->sim->setFault(fault.step, fault.kind, fault.occurrence);
    return true;
}

bool replug(HeadsetSim *sim)
{
    const StopSignalsHeld held;
    return sim->replug();
}

// Plugs in again, after a while, the headsets whose unplug fault fired.
void replugFallen(std::vector<Served> &served, QTextStream &out)
{
    for (Served &s : served) {
        if (s.sim->isPlugged()) {
            s.unpluggedAt = -1;
        } else if (s.unpluggedAt < 0) {
            s.unpluggedAt = nowMs();
            out << "unplugged " << s.type << Qt::endl;
        } else if (nowMs() - s.unpluggedAt >= ReplugAfterMs && replug(s.sim.get())) {
            s.unpluggedAt = -1;
            out << "replugged " << s.type << ' ' << s.sim->portName() << Qt::endl;
        }
    }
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

// Serves the headsets until SIGINT or SIGTERM; returns only when one could
// not start.
int serve(const std::vector<HeadsetSpec> &headsets, QTextStream &out, QTextStream &err)
{
    for (const HeadsetSpec &spec : headsets)
        linkPaths.push_back(QFile::encodeName(spec.config.linkPath));
    handleStopSignals();

    std::vector<Served> served;
    served.reserve(headsets.size());
    for (const HeadsetSpec &spec : headsets) {
        served.emplace_back();
        if (!start(&served.back(), spec)) {
            err << "headsetsim: no pseudo-terminal to be had" << Qt::endl;
            return 1;
        }
        out << served.back().type << ' ' << served.back().sim->portName() << Qt::endl;
    }

    const timespec tick{0, 200 * 1000 * 1000};
    for (;;) {
        nanosleep(&tick, nullptr);
        replugFallen(served, out);
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("headsetsim"));
    QTextStream out(stdout);
    QTextStream err(stderr);

    CommandLine commandLine(QString::fromUtf8(description).arg(kMaxHeadsets));
    QCommandLineParser &parser = commandLine.parser();
    const QCommandLineOption headsetOption(QStringLiteral("headset"),
            QStringLiteral("One headset (or count= of them), see above."), QStringLiteral("spec"));
    const QCommandLineOption paceOption(QStringLiteral("pace"),
            QStringLiteral("Pacing of every headset: a baud rate, host (the rate the program set) or off (default)."),
            QStringLiteral("baud"));
    const QCommandLineOption linkDirOption(QStringLiteral("link-dir"),
            QStringLiteral("Put links headset0, headset1, ... to the ports into dir, an existing folder; they keep their names over replugs."),
            QStringLiteral("dir"));
    const QCommandLineOption listFaultsOption(QStringLiteral("list-faults"),
            QStringLiteral("Name the fault steps, the kinds each takes, and exit."));
    parser.addOptions({headsetOption, paceOption, linkDirOption, listFaultsOption});
    if (const std::optional<int> status = commandLine.read(app.arguments()))
        return *status;

    if (parser.isSet(listFaultsOption)) {
        listFaults(out);
        return 0;
    }
    const std::optional<std::vector<HeadsetSpec>> headsets =
            readHeadsets(parser, paceOption, headsetOption, linkDirOption);
    if (!headsets)
        return CommandLine::kBadUsage;
    return serve(*headsets, out, err);
}
