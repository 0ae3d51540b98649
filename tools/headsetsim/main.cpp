// headsetsim: serves simulated Q7411 headsets on pseudo-terminals, for
// trying the program, the harness and the benchmarks without hardware.
#include "commandline.h"
#include "headsetspec.h"

#include "support/headsetsim/headsetsim.h"

#include <QCoreApplication>
#include <QDir>
#include <QTextStream>

#include <csignal>
#include <ctime>
#include <memory>
#include <vector>

namespace {

constexpr int ReplugAfterMs = 2000;

const char description[] =
R"(Serves simulated Q7411 headsets, each on a pseudo-terminal of its own, until
interrupted (Ctrl+C). Prints one line per headset: its device type and the
port name to open. A headset that pulls its own plug (fault kind "unplug")
is plugged in again after 2 s on a new port, printed as "replugged ...".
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
  link=PATH         a symbolic link PATH to its port (one headset only)
  restart=MS        unreachable for MS ms at each restart (0: none)
  fault=STEP:KIND[:K]  misbehave at the K-th STEP (default 1, 0 = every
                    one); repeatable. --list-faults names the steps
                    and the kinds each takes.
Without --headset one master headset is served.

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

bool start(Served *served, const HeadsetSpec &spec, QTextStream &out)
{
    served->sim.reset(new HeadsetSim(spec.config));
    served->type = spec.config.deviceType;
    if (!served->sim->start())
        return false;
    for (const SimFault &fault : spec.faults)
        served->sim->setFault(fault.step, fault.kind, fault.occurrence);
    out << served->type << ' ' << served->sim->portName() << Qt::endl;
    return true;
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
        } else if (nowMs() - s.unpluggedAt >= ReplugAfterMs && s.sim->replug()) {
            s.unpluggedAt = -1;
            out << "replugged " << s.type << ' ' << s.sim->portName() << Qt::endl;
        }
    }
}

// The headsets that the command line asks for; false after telling why not.
bool readSpecs(const QCommandLineParser &parser, const QCommandLineOption &paceOption,
               const QCommandLineOption &headsetOption, QList<HeadsetSpec> *specs, QTextStream &err)
{
    HeadsetSpec defaults;
    if (parser.isSet(paceOption) && !parsePacing(parser.value(paceOption), &defaults.config.pacingBaud)) {
        err << "headsetsim: bad --pace value" << Qt::endl;
        return false;
    }
    QStringList texts = parser.values(headsetOption);
    if (texts.isEmpty())
        texts << QStringLiteral("bs");
    for (const QString &text : texts) {
        HeadsetSpec spec = defaults;
        QString why;
        if (!parseHeadsetSpec(text, &spec, &why)) {
            err << "headsetsim: --headset " << text << ": " << why << Qt::endl;
            return false;
        }
        *specs << spec;
    }
    return true;
}

// Serves the headsets until SIGINT or SIGTERM.
int serve(const QList<HeadsetSpec> &specs, const QString &linkDir, QTextStream &out, QTextStream &err)
{
    // Signals are taken synchronously below; block them before any thread
    // starts so that every thread inherits the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    std::vector<Served> served;
    for (HeadsetSpec spec : specs) {
        for (int i = 0; i < spec.count; ++i) {
            if (!linkDir.isEmpty())
                spec.config.linkPath = QDir(linkDir).filePath(QStringLiteral("headset%1").arg(served.size()));
            served.emplace_back();
            if (!start(&served.back(), spec, out)) {
                err << "headsetsim: no pseudo-terminal to be had" << Qt::endl;
                return 1;
            }
        }
    }

    const timespec tick{0, 200 * 1000 * 1000};
    while (sigtimedwait(&stopSignals, nullptr, &tick) < 0)
        replugFallen(served, out);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("headsetsim"));
    QTextStream out(stdout);
    QTextStream err(stderr);

    CommandLine commandLine(QString::fromUtf8(description));
    QCommandLineParser &parser = commandLine.parser();
    const QCommandLineOption headsetOption(QStringLiteral("headset"),
            QStringLiteral("One headset (or count= of them), see above."), QStringLiteral("spec"));
    const QCommandLineOption paceOption(QStringLiteral("pace"),
            QStringLiteral("Pacing of every headset: a baud rate, host (the rate the program set) or off (default)."),
            QStringLiteral("baud"));
    const QCommandLineOption linkDirOption(QStringLiteral("link-dir"),
            QStringLiteral("Put links headset0, headset1, ... to the ports into dir; they keep their names over replugs."),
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
    QList<HeadsetSpec> specs;
    if (!readSpecs(parser, paceOption, headsetOption, &specs, err))
        return CommandLine::kBadUsage;
    return serve(specs, parser.value(linkDirOption), out, err);
}
