// harness: the program's real windows and objects against the ports named
// on the command line, with scripted presses on every card that opens and
// a summary when all are done; see --help.
#include "harness.h"
#include "harnessoptions.h"
#include "harnessports.h"

#include "commandline.h"
#include "mainwindow.h"
#include "program.h"

#include <QApplication>
#include <QDir>
#include <QTextStream>

#include <optional>

int main(int argc, char *argv[])
{
    // The options first, so that a mistake or a request for help needs no
    // display.
    QString error;
    const std::optional<QStringList> arguments = CommandLine::arguments(argc, argv, &error);
    std::optional<HarnessOptions> options;
    if (arguments)
        options = HarnessOptions::parse(*arguments, &error);
    // The picture folder is made before anything runs, so that a run that
    // could save no picture does not start.
    if (options && !options->help && !options->screenshotDir.isEmpty() && !QDir().mkpath(options->screenshotDir)) {
        error = QStringLiteral("--screenshots %1: the folder cannot be made").arg(options->screenshotDir);
        options.reset();
    }
    if (!options) {
        QTextStream(stderr) << "harness: " << error << " (see --help)\n";
        return HarnessOptions::kBadUsage;
    }
    if (options->help) {
        QCoreApplication app(argc, argv);
        QTextStream(stdout) << HarnessOptions::helpText();
        return 0;
    }

    QApplication app(argc, argv);
    // Outlives the program object, whose close ends the scan thread that
    // reads the listing.
    HarnessPorts ports(options->ports);
    if (!options->ports.isEmpty())
        ports.install();
    Program program;
    Harness harness(*options, &ports);
    harness.start(program.showMainWindow());
    return harness.exitStatus(program.exec());
}
