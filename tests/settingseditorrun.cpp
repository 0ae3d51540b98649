// Opens the settings editor in a program folder as the main window does,
// optionally lets another copy of the program write the settings file, or
// something else the temporary file, meanwhile, types a text and presses
// Save (or presses Quit), then lets the settings store go as the program's
// end does. A message that the Save failed is acknowledged, and Quit
// closes the editor then (once the settings file is made writable, with
// --writable-before-quit). With --store it runs no editor: it makes a
// settings store as the program's start does and lets it go as its end
// does, as another copy of the program in the same folder. It is a process
// of its own so that the editor's real Save and close, and the store, run
// where the test has made writing fail: a file size limit, a small full
// file system, a user that file permissions bind. All of that is set up
// here before the application object (and any thread) exists.
//
//   settingseditorrun --folder DIR [--tmpfs-kib N --seed SEED [--leave-free-kib N]]
//                     [--file-size-limit BYTES] [--as-nobody] [--write-meanwhile FILE]
//                     [--write-tmp-meanwhile FILE] [--store-meanwhile] [--save TEXTFILE]
//                     [--saved-before-open N FILE] [--kill-after-renames N]
//                     [--kill-after-writes N] [--writable-before-quit]
//   settingseditorrun --folder DIR --store [--hold-tmp-until FILE] [--end-when FILE]
//
// --tmpfs-kib mounts a tmpfs of N KiB on DIR (in a mount namespace of this
// process only), copies SEED's tree into it and fills it up but for
// --leave-free-kib. --write-meanwhile writes FILE's bytes as the settings
// file once the editor is open, --write-tmp-meanwhile as the temporary
// file; --store-meanwhile reads a setting then, as a card that opens
// does, which makes a store. --saved-before-open lets another copy save
// FILE's bytes as the settings file right before the N-th time this
// process opens it for reading, from the editor's opening on.
// --kill-after-renames ends the process by SIGKILL right after the N-th
// file the Save and the close give a name, --kill-after-writes right after
// their N-th write into a file of the settings folder (filehooks.h).
// --hold-tmp-until holds the store's naming of the temporary file until
// FILE exists, and says "holding" meanwhile; --end-when lets the store go
// once FILE exists, and says "store made" before it waits. Standard output
// gets every log message, each followed
// by a line end; "shown BASE64", the text the editor showed when it opened;
// after a failed Save "message BASE64", the message's text, and "left
// BASE64", the text the editor then held; then one line per file of
// DIR/settings: "file NAME BASE64".
// Exit code: 0 when the editor closed (or the store went), 1 when it did
// not, 77 when the conditions could not be set up.
#include "settingsfiledialog.h"

#include "User/Module/settingmanage/settingmanage.h"
#include "filehooks.h"
#include "support/childprocess.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QThread>

#include <cstdio>
#include <optional>

namespace {

constexpr int kKiB = 1024;

struct Options
{
    QString folder;
    int tmpfsKib = 0;
    QString seed;
    int leaveFreeKib = 0;
    qint64 fileSizeLimit = 0;
    bool asNobody = false;
    bool save = false;
    QByteArray text;
    std::optional<QByteArray> meanwhile;
    std::optional<QByteArray> tmpMeanwhile;
    bool storeMeanwhile = false;
    int savedBeforeOpen = 0;
    QByteArray savedBytes;
    int killAfterRenames = 0;
    int killAfterWrites = 0;
    bool writableBeforeQuit = false;
    bool store = false;
    QString holdTmpUntil;
    QString endWhen;
};

std::optional<QByteArray> readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

bool parse(int argc, char **argv, Options *options)
{
    const QStringList args = [&] {
        QStringList list;
        for (int i = 1; i < argc; ++i)
            list << QString::fromLocal8Bit(argv[i]);
        return list;
    }();
    const QHash<QString, bool Options::*> flags = {
        {QStringLiteral("--as-nobody"), &Options::asNobody},
        {QStringLiteral("--writable-before-quit"), &Options::writableBeforeQuit},
        {QStringLiteral("--store-meanwhile"), &Options::storeMeanwhile},
        {QStringLiteral("--store"), &Options::store},
    };
    for (int i = 0; i < args.size(); ++i) {
        const QString &name = args.at(i);
        if (flags.contains(name)) {
            options->*flags.value(name) = true;
            continue;
        }
        if (name == QLatin1String("--saved-before-open") && i + 2 < args.size()) {
            options->savedBeforeOpen = args.at(++i).toInt();
            const std::optional<QByteArray> bytes = readFile(args.at(++i));
            if (!bytes)
                return false;
            options->savedBytes = *bytes;
            continue;
        }
        if (i + 1 == args.size())
            return false;
        const QString value = args.at(++i);
        if (name == QLatin1String("--folder")) {
            options->folder = value;
        } else if (name == QLatin1String("--tmpfs-kib")) {
            options->tmpfsKib = value.toInt();
        } else if (name == QLatin1String("--seed")) {
            options->seed = value;
        } else if (name == QLatin1String("--leave-free-kib")) {
            options->leaveFreeKib = value.toInt();
        } else if (name == QLatin1String("--file-size-limit")) {
            options->fileSizeLimit = value.toLongLong();
        } else if (name == QLatin1String("--save")) {
            const std::optional<QByteArray> text = readFile(value);
            if (!text)
                return false;
            options->save = true;
            options->text = *text;
        } else if (name == QLatin1String("--write-meanwhile")) {
            options->meanwhile = readFile(value);
            if (!options->meanwhile)
                return false;
        } else if (name == QLatin1String("--write-tmp-meanwhile")) {
            options->tmpMeanwhile = readFile(value);
            if (!options->tmpMeanwhile)
                return false;
        } else if (name == QLatin1String("--kill-after-renames")) {
            options->killAfterRenames = value.toInt();
        } else if (name == QLatin1String("--kill-after-writes")) {
            options->killAfterWrites = value.toInt();
        } else if (name == QLatin1String("--hold-tmp-until")) {
            options->holdTmpUntil = value;
        } else if (name == QLatin1String("--end-when")) {
            options->endWhen = value;
        } else {
            return false;
        }
    }
    return !options->folder.isEmpty();
}

// Copies the tree below from into to, modes included (root writes into a
// folder of any mode).
bool copyTree(const QString &from, const QString &to)
{
    const QDir source(from);
    for (const QFileInfo &entry : source.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        const QString target = to + QLatin1Char('/') + entry.fileName();
        const bool copied = entry.isDir()
            ? QDir().mkdir(target) && copyTree(entry.filePath(), target)
                && QFile::setPermissions(target, entry.permissions())
            : QFile::copy(entry.filePath(), target);
        if (!copied)
            return false;
    }
    return true;
}

bool setUp(const Options &options)
{
    if (options.tmpfsKib > 0
        && (!mountSmallFileSystem(options.folder, options.tmpfsKib) || !copyTree(options.seed, options.folder)
            || !fillFileSystem(options.folder + QStringLiteral("/filler"), qint64(options.leaveFreeKib) * kKiB)))
        return false;
    if (!QDir::setCurrent(options.folder))
        return false;
    if (options.fileSizeLimit > 0 && !limitFileSize(options.fileSizeLimit))
        return false;
    return !options.asNobody || dropRootPrivileges();
}

void printMessage(QtMsgType, const QMessageLogContext &, const QString &message)
{
    std::fprintf(stdout, "%s\n", message.toUtf8().constData());
    std::fflush(stdout);
}

void printField(const char *name, const QString &text)
{
    std::fprintf(stdout, "%s %s\n", name, text.toUtf8().toBase64().constData());
    std::fflush(stdout);
}

void printSettingsFiles()
{
    const QDir settings(QStringLiteral("settings"));
    for (const QString &name : settings.entryList(QDir::Files, QDir::Name)) {
        QFile file(settings.filePath(name));
        const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
        std::fprintf(stdout, "file %s %s\n", name.toUtf8().constData(), bytes.toBase64().constData());
    }
    std::fflush(stdout);
}

void click(QWidget *window, const char *button)
{
    window->findChild<QPushButton *>(QLatin1String(button))->click();
}

// As another program would write it: in place, where the folder may not
// be written into.
bool writeInPlace(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

void say(const char *line)
{
    std::fprintf(stdout, "%s\n", line);
    std::fflush(stdout);
}

// A store as the program's start makes it and its end lets it go.
void runStore(const Options &options)
{
    if (!options.holdTmpUntil.isEmpty())
        holdNamingOnto("settings/tmp", QFile::encodeName(options.holdTmpUntil).constData());
    SettingManage::get_instance();
    say("store made");
    // Another process decides when; it ends its part by making the file.
    while (!options.endWhen.isEmpty() && !QFile::exists(options.endWhen))
        QThread::msleep(1);
    SettingManage::destroy_instance();
}

// The Save and the close end by a kill where the options ask for one.
void setKills(const Options &options)
{
    killAfterRenames(options.killAfterRenames);
    const QByteArray settingsFolder = QFile::encodeName(QDir(QStringLiteral("settings")).absolutePath());
    killAfterWritesIn((settingsFolder + '/').constData(), options.killAfterWrites);
}

// The editor as the main window opens it; true when a button closed it.
bool runEditor(const Options &options)
{
    if (options.savedBeforeOpen > 0)
        replaceBeforeOpening("settings/cTc0MTAuaW5p", options.savedBeforeOpen, options.savedBytes.constData(),
                             options.savedBytes.size());
    QPointer<SettingsFileDialog> editor = new SettingsFileDialog;
    editor->setModal(true);
    editor->setAttribute(Qt::WA_DeleteOnClose);
    editor->show();
    QPlainTextEdit *text = editor->findChild<QPlainTextEdit *>(QStringLiteral("txed_File"));
    printField("shown", text->toPlainText());
    const QString settingsFile = QStringLiteral("settings/cTc0MTAuaW5p");
    if (options.meanwhile && !writeInPlace(settingsFile, *options.meanwhile))
        return false;
    if (options.tmpMeanwhile && !writeInPlace(QStringLiteral("settings/tmp"), *options.tmpMeanwhile))
        return false;
    // As a card that opens meanwhile does.
    if (options.storeMeanwhile)
        SettingManage::get_setting(QStringLiteral("Config/Language"));
    setKills(options);
    if (!options.save) {
        click(editor, "pb_Cancle");
    } else {
        text->setPlainText(QString::fromUtf8(options.text));
        click(editor, "pb_SaveFile");
        QMessageBox *message = editor->findChild<QMessageBox *>();
        if (message && message->isVisible()) {
            printField("message", message->text());
            printField("left", text->toPlainText());
            message->button(QMessageBox::Ok)->click();
            if (options.writableBeforeQuit
                && !QFile::setPermissions(settingsFile, QFile::permissions(settingsFile) | QFile::WriteOwner))
                return false;
            click(editor, "pb_Cancle");
        }
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return editor.isNull();
}

} // namespace

int main(int argc, char **argv)
{
    Options options;
    if (!parse(argc, argv, &options) || !setUp(options))
        return kChildCannotSetUp;

    qInstallMessageHandler(printMessage);
    QApplication app(argc, argv);
    if (options.store) {
        runStore(options);
        printSettingsFiles();
        return 0;
    }
    const bool closed = runEditor(options);
    // As at the program's end: a store made meanwhile writes back.
    SettingManage::destroy_instance();
    printSettingsFiles();
    return closed ? 0 : 1;
}
