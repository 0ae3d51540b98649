// examplefolder: lays out a small example of the program's folder, a
// settings file and a firmware package, so that the program has something
// to read and a newcomer can see where everything goes.
#include "commandline.h"

#include "support/packagefixture.h"
#include "support/settingsfixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QList>
#include <QPair>
#include <QTextStream>

namespace {

// Shown by --help after CommandLine wraps any line longer than its help width at the line's last
// space.
const char description[] =
R"(Writes an example settings file and firmware package into FOLDER (made if
missing), laid out as the program reads them from its folder:

  FOLDER/settings/cTc0MTAuaW5p      the settings, Base64 of an INI text
  FOLDER/internal_upg/example/      the package ("Config/UpgPath" = example)
    Q7411_upg.ini                   versions per hardware version and role
    MASTER_HEADSET/HW1.0/MCU/       MCU application and DSP segment files
    MASTER_HEADSET/HW1.0/RTX/       RTX image and its two loaders
    SLAVE_HEADSET/HW1.0/...         the same for the slave headset

The package lists, for hardware version HW1.0 (headsetsim's default), MCU
V1.0.1 and RTX RTX1.1 for both roles, newer than what a simulated headset
reports by default. The firmware files are made-up bytes. Nothing is written
when FOLDER already holds a settings file or the example package. Nothing is
written through a link: FOLDER, settings/, the settings file, internal_upg/
or internal_upg/example/ being a link, or other than a folder (the settings
file: a file), is refused before anything is written.)";

// Serves as both the package's folder name and the settings' Config/UpgPath value, so the settings
// written here name the package written beside them.
const char kUpgPath[] = "example";

// Newer than headsetsim's default versions (MCU V1.0.0, RTX RTX1.0).
const PackageFixture::IndexEntry kEntry = {
    QStringLiteral("HW1.0"), QStringLiteral("V1.0.1"), QStringLiteral("RTX1.1"),
    QStringLiteral("V1.0.1"), QStringLiteral("RTX1.1")};

// Replaces the settings file that the package writes. Config/UpgPath is therefore repeated here,
// or the final settings would name no package.
const SettingsFixture::Values kSettings = {
    {QStringLiteral("Config/Language"), QStringLiteral("1")},
    {QStringLiteral("Config/Logo"), QStringLiteral("0")},
    {QStringLiteral("Config/MS_Func"), QStringLiteral("1")},
    {QStringLiteral("Config/UpgPath"), QString::fromLatin1(kUpgPath)},
    {QStringLiteral("Config/AccessCode"), QStringLiteral("KV926")},
    {QStringLiteral("Version/V"), QStringLiteral("V1.0 example")},
};

} // namespace

// Checks the argument and then every path it would write before making anything. It exits with 0
// after writing, 1 when the folder is already filled or a write fails, and 2 on a refused
// argument.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    CommandLine commandLine(QString::fromUtf8(description));
    commandLine.parser().addPositionalArgument(QStringLiteral("FOLDER"), QStringLiteral("The program's folder to fill."));
    // Takes exactly one operand, FOLDER. A status comes back only when the command ends here: 0
    // after the help, 2 after a refusal.
    if (const std::optional<int> status = commandLine.read(argc, argv, 1, 1))
        return *status;

    const QString given = commandLine.parser().positionalArguments().first();
    // Refuses a FOLDER that is a file, or that lies below one, while nothing has been made yet.
    const QString notFolder = CommandLine::noFolder(given);
    if (!notFolder.isEmpty())
        return CommandLine::refuse(QStringLiteral("FOLDER %1: %2").arg(given, notFolder));

    // Made absolute, so that the checks, the fixture and the messages all name the same place
    // whatever the working directory is.
    const QString folder = QDir(given).absolutePath();
    PackageFixture package(QString::fromLatin1(kUpgPath), folder);
    // Below the package's own folder, which must not be there yet, all is
    // made new.
    const QList<QPair<QString, CommandLine::Kind>> written = {
        {folder, CommandLine::Kind::Folder},
        {QDir(folder).filePath(QStringLiteral("settings")), CommandLine::Kind::Folder},
        {SettingsFixture::settingsFilePath(folder), CommandLine::Kind::File},
        {QDir(folder).filePath(QStringLiteral("internal_upg")), CommandLine::Kind::Folder},
        {package.root(), CommandLine::Kind::Folder},
    };
    // Every entry is checked for a link or an entry of the wrong kind before any is written, so a
    // refusal leaves the folder untouched.
    for (const auto &entry : written) {
        const QString why = CommandLine::inTheWay(entry.first, entry.second);
        if (!why.isEmpty())
            return CommandLine::refuse(QStringLiteral("FOLDER %1: %2").arg(given, why));
    }

    QTextStream err(stderr);
    // Existing settings or an existing package are never overwritten. This ends with 1, not the
    // usage status 2, since the argument itself was well formed.
    if (QFileInfo::exists(SettingsFixture::settingsFilePath(folder)) || QFileInfo::exists(package.root())) {
        err << "examplefolder: " << folder << " already holds settings or the example package; nothing written\n";
        return 1;
    }
    // The package first: it writes a settings file with its "Config/UpgPath"
    // alone, which the whole example settings then replace.
    if (!QDir().mkpath(folder) || !package.buildStandard(kEntry) || !SettingsFixture::writeSettings(kSettings, folder)) {
        // The three writes run in order and stop at the first failure. Whatever the earlier steps
        // wrote stays in place.
        err << "examplefolder: could not write into " << folder << '\n';
        return 1;
    }
    QTextStream(stdout) << "example settings and package written into " << folder << '\n';
    return 0;
}
