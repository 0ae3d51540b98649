/*
 * Turns the harness's command line into HarnessOptions. A Parser bundles a QCommandLineParser with
 * its options. parse checks the values in a fixed order and returns none, with the reason in
 * *error, at the first value it rejects. helpText builds a fresh Parser only for its text. The
 * actions are looked up by name in one table, and actionName reads the same table backwards; a
 * port's action falls back to the action for every card.
 */
#include "harnessoptions.h"

#include "commandline.h"

#include <QCommandLineParser>

namespace {

// The description above the option list in --help; the exit statuses it names are the constants of
// HarnessOptions.
const char kDescription[] =
R"(Runs the program's real windows in the current directory (settings and
firmware packages are found there, as by the program), with the ports named
by --port as the port listing; without --port the system's ports are listed.

Summary lines go to standard output, each beginning with "harness: ", among
the program's own log output.

Exit status: 0 every card succeeded (or the window was closed without
--exit-when-done), 1 a card failed or never opened, 2 bad options, 3 the
--timeout passed.)";

const QHash<QString, HarnessAction> &actionsByName()
{
    // A function-local static, built on first use and shared by parse and actionName; None has no
    // entry, so no --auto value can name it.
    static const QHash<QString, HarnessAction> names = {
        {QStringLiteral("upgrade"), HarnessAction::Upgrade},
        {QStringLiteral("master"), HarnessAction::Master},
        {QStringLiteral("slave"), HarnessAction::Slave},
    };
    return names;
}

struct Parser
{
    QCommandLineParser parser;
    // -h and --help are a plain option, so parse only records them in options.help and main prints
    // the help text.
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Shows this help.")};
    QCommandLineOption port{QStringLiteral("port"),
                            QStringLiteral("A port to list, e.g. /dev/pts/3; repeatable."), QStringLiteral("NAME")};
    QCommandLineOption autoAction{
        QStringLiteral("auto"),
        QStringLiteral("On every card that opens, press the buttons of ACTION (upgrade, master or slave) "
                       "as a user would; never retries. PORT=ACTION does so on that port's card only (PORT a --port, "
                       "where any is given). Repeatable: one ACTION for every card and one for each port."),
        QStringLiteral("[PORT=]ACTION")};
    QCommandLineOption exitWhenDone{
        QStringLiteral("exit-when-done"),
        QStringLiteral("When the card of every --port (or, without --port, every card that opened) has "
                       "reached its last page, print one line per card (port, device type, page, versions, "
                       "result), in the order of the --port options, and exit.")};
    QCommandLineOption timeout{
        QStringLiteral("timeout"),
        QStringLiteral("End the whole run after S seconds (1 to %1), with status 3.").arg(HarnessOptions::kMaxTimeoutS),
        QStringLiteral("S")};
    // The default "1" makes value() give a number even without --cycles, so parse checks and sets
    // cycles on every call.
    QCommandLineOption cycles{
        QStringLiteral("cycles"),
        QStringLiteral("With --exit-when-done: when all cards are done, close them, leave the ports out of "
                       "the listing for one scan round and run again, N runs in all."),
        QStringLiteral("N"), QStringLiteral("1")};
    QCommandLineOption screenshots{
        QStringLiteral("screenshots"),
        QStringLiteral("Save a picture of each page the cards show in the first run into DIR, a folder "
                       "(made if missing)."),
        QStringLiteral("DIR")};

    Parser()
    {
        parser.setApplicationDescription(QString::fromUtf8(kDescription));
        parser.addOptions({help, port, autoAction, exitWhenDone, timeout, cycles, screenshots});
    }
};

} // namespace

HarnessAction HarnessOptions::actionFor(const QString &port) const
{
    // QHash::value with a default: a port without its own PORT=ACTION gets the action for every
    // card, or None when there is none either.
    return portActions.value(port, action);
}

QString HarnessOptions::actionName(HarnessAction action)
{
    // key() searches the table's values; None is not among them, so it comes back as "none".
    return actionsByName().key(action, QStringLiteral("none"));
}

QString HarnessOptions::helpText()
{
    return Parser().parser.helpText();
}

std::optional<HarnessOptions> HarnessOptions::parse(const QStringList &arguments, QString *error)
{
    Parser p;
    // parse rather than process, so errors come back as text instead of ending the process.
    if (!p.parser.parse(arguments)) {
        *error = p.parser.errorText();
        return std::nullopt;
    }
    if (!p.parser.positionalArguments().isEmpty()) {
        *error = QStringLiteral("unexpected argument: %1").arg(p.parser.positionalArguments().first());
        return std::nullopt;
    }
    *error = CommandLine::emptyValue(p.parser);
    // Each CommandLine check leaves *error empty when it finds nothing, so a later check runs only
    // while no earlier one has reported.
    if (error->isEmpty())
        *error = CommandLine::givenTwice(p.parser, p.port.names() + p.autoAction.names());
    if (!error->isEmpty())
        return std::nullopt;
    HarnessOptions options;
    options.help = p.parser.isSet(p.help);
    options.ports = p.parser.values(p.port);
    // Keeps the first mention of each name, so the listing and the summary follow the order in
    // which the ports were first given.
    options.ports.removeDuplicates();
    options.exitWhenDone = p.parser.isSet(p.exitWhenDone);
    options.screenshotDir = p.parser.value(p.screenshots);
    // An empty DIR means no screenshots; a given DIR is checked by CommandLine::noFolder, whose
    // non-empty result is the reason. main makes the folder only after parsing.
    if (!options.screenshotDir.isEmpty()) {
        const QString why = CommandLine::noFolder(options.screenshotDir);
        if (!why.isEmpty()) {
            *error = QStringLiteral("--screenshots %1: %2").arg(options.screenshotDir, why);
            return std::nullopt;
        }
    }

    for (const QString &value : p.parser.values(p.autoAction)) {
        // The port is everything before the last '=': "a=b=master" gives port "a=b" and action
        // "master". With no '=', eq is -1, mid(0) is the whole value, and the action is for every
        // card.
        const int eq = value.lastIndexOf(QLatin1Char('='));
        const QString name = value.mid(eq + 1);
        // The name is checked before the port, so "master=" fails on its empty action and
        // "=master" passes here, only to fail below.
        if (!actionsByName().contains(name)) {
            *error = QStringLiteral("--auto %1: the action is upgrade, master or slave").arg(value);
            return std::nullopt;
        }
        // A leading '=', as in "=slave", leaves an empty port name.
        if (eq == 0) {
            *error = QStringLiteral("--auto %1: the port name is empty").arg(value);
            return std::nullopt;
        }
        const QString port = value.left(eq);
        // One action a card: a second --auto for the same cards, or one
        // for a card that never opens, would be silently dropped.
        if (eq < 0 ? options.action != HarnessAction::None : options.portActions.contains(port)) {
            *error = QStringLiteral("--auto %1: a second action for %2")
                             .arg(value, eq < 0 ? QStringLiteral("every card") : port);
            return std::nullopt;
        }
        // options.ports is complete before this loop, so --port may come after --auto. Without any
        // --port, the system's own ports are listed, and any port name is accepted.
        if (eq > 0 && !options.ports.isEmpty() && !options.ports.contains(port)) {
            *error = QStringLiteral("--auto %1: %2 is no --port").arg(value, port);
            return std::nullopt;
        }
        if (eq < 0)
            options.action = actionsByName().value(name);
        else
            options.portActions.insert(port, actionsByName().value(name));
    }
    if (p.parser.isSet(p.timeout)) {
        // Only read when --timeout is given; otherwise timeoutS stays 0, which means no bound.
        const std::optional<int> seconds = CommandLine::wholeNumber(p.parser.value(p.timeout), 1, kMaxTimeoutS);
        if (!seconds) {
            *error = QStringLiteral("--timeout takes a whole number of seconds, 1 to %1").arg(kMaxTimeoutS);
            return std::nullopt;
        }
        options.timeoutS = *seconds;
    }
    // Runs on every call because of the default above; no --cycles gives 1.
    const std::optional<int> cycles =
            CommandLine::wholeNumber(p.parser.value(p.cycles), 1, std::numeric_limits<int>::max());
    if (!cycles) {
        *error = QStringLiteral("--cycles takes a count, 1 to %1").arg(std::numeric_limits<int>::max());
        return std::nullopt;
    }
    options.cycles = *cycles;
    // Between runs the harness takes the ports out of its own listing.
    if (options.cycles > 1 && (!options.exitWhenDone || options.ports.isEmpty())) {
        *error = QStringLiteral("--cycles needs --exit-when-done and at least one --port");
        return std::nullopt;
    }
    return options;
}
