// Opens the settings editor in a program folder as the main window does,
// optionally lets another copy of the program write the settings file, or
// something else the temporary file, meanwhile, types a text and presses
// Save (or presses Quit), then lets the settings store go as the program's
// end does. A message that the Save failed is acknowledged, and Quit
// closes the editor then (once the settings file is made writable, with
// --writable-before-quit). It is a process of its own so that
// the editor's real Save and close run where the test has made writing
// fail: a file size limit, a small full file system, a user that file
// permissions bind. All of that is set up here before the application
// object (and any thread) exists.
//
//   settingseditorrun --folder DIR [--tmpfs-kib N --seed SEED [--leave-free-kib N]]
//                     [--file-size-limit BYTES] [--as-nobody] [--write-meanwhile FILE]
//                     [--write-tmp-meanwhile FILE] [--save TEXTFILE]
//                     [--kill-after-renames N] [--writable-before-quit]
//
// --tmpfs-kib mounts a tmpfs of N KiB on DIR (in a mount namespace of this
// process only), copies SEED's tree into it and fills it up but for
// --leave-free-kib. --write-meanwhile writes FILE's bytes as the settings
// file once the editor is open, --write-tmp-meanwhile as the temporary
// file. --kill-after-renames ends the process by SIGKILL right after the
// N-th file the Save and the close give a name (renamekill.h). Standard output gets every log message, each followed
// by a line end; "shown BASE64", the text the editor showed when it opened;
// after a failed Save "message BASE64", the message's text, and "left
// BASE64", the text the editor then held; then one line per file of
// DIR/settings: "file NAME BASE64".
// Exit code: 0 when the editor closed, 1 when it did not, 77 when the
// conditions could not be set up.
#include "settingsfiledialog.h"

#include "User/Module/settingmanage/settingmanage.h"
#include "renamekill.h"
#include "support/childprocess.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStringList>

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
    int killAfterRenames = 0;
    bool writableBeforeQuit = false;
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
    for (int i = 0; i < args.size(); ++i) {
        const QString &name = args.at(i);
        if (name == QLatin1String("--as-nobody")) {
            options->asNobody = true;
            continue;
        }
        if (name == QLatin1String("--writable-before-quit")) {
            options->writableBeforeQuit = true;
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

// The editor as the main window opens it; true when a button closed it.
bool runEditor(const Options &options)
{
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
    killAfterRenames(options.killAfterRenames);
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
    const bool closed = runEditor(options);
    // As at the program's end: a store made meanwhile writes back.
    SettingManage::destroy_instance();
    printSettingsFiles();
    return closed ? 0 : 1;
}
