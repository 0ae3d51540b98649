// The settings editor: what it shows, what every way of closing it writes,
// Save, a settings store made while it is open, the missing files and
// folder, a Save and a close where writing fails, and screenshots in both
// languages. Paths follow the Windows rule (base "."), so each test's files
// live in its own temporary current directory.
#include "settingsfiledialog.h"

#include "User/Module/settingmanage/filecodebase64.h"
#include "User/Module/settingmanage/settingmanage.h"
#include "support/childprocess.h"
#include "support/filesizelimit.h"
#include "support/installedcatalogue.h"
#include "support/messagecapture.h"
#include "support/settingsfixture.h"
#include "support/testbytes.h"
#include "support/testdir.h"
#include "support/testfiles.h"
#include "support/windowprocess.h"

#include <QDir>
#include <QMap>
#include <QMessageBox>
#include <QProcess>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QtTest>

#include <unistd.h>

namespace {

const QString kTmp = QStringLiteral("./settings/tmp");
const QByteArray kAbsent = QByteArrayLiteral("<absent>");

const QByteArray kIni = QByteArrayLiteral("[Config]\nLanguage=1\nLogo=0\n\n[Version]\nV=V3.1 版\n");

// Destroys the store before the test's folder goes away.
struct StoreGuard
{
    ~StoreGuard() { SettingManage::destroy_instance(); }
};

// The editor as the main window opens it: no parent, modal, deleted on
// close, shown.
class Editor
{
public:
    Editor()
        : m_editor(new SettingsFileDialog)
    {
        m_editor->setWindowTitle(QStringLiteral("ini文件编辑"));
        m_editor->setModal(true);
        m_editor->setAttribute(Qt::WA_DeleteOnClose);
        m_editor->show();
    }
    ~Editor() { delete m_editor.data(); }
    Editor(const Editor &) = delete;
    Editor &operator=(const Editor &) = delete;

    SettingsFileDialog *operator->() const { return m_editor; }
    SettingsFileDialog *get() const { return m_editor; }
    QPlainTextEdit *text() const { return m_editor->findChild<QPlainTextEdit *>(QStringLiteral("txed_File")); }
    void click(const char *button) const
    {
        QPushButton *b = m_editor->findChild<QPushButton *>(QString::fromLatin1(button));
        QVERIFY2(b && b->isVisible(), button);
        QTest::mouseClick(b, Qt::LeftButton);
    }
    // Whether the editor is gone once the pending deletions have run.
    bool deleted() const
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return m_editor.isNull();
    }
    // The message shown over the editor, if there is one.
    QMessageBox *message() const
    {
        QMessageBox *box = m_editor->findChild<QMessageBox *>();
        return box && box->isVisible() ? box : nullptr;
    }

private:
    QPointer<SettingsFileDialog> m_editor;
};

enum class CloseBy { Cancel, Save, CloseButton, Escape };
// Where something that is no regular file lies, and what it is.
enum class InThePlaceOf { SettingsFile, SettingsFileWhileOpen, TmpWhileOpen };
enum class Lying { Folder, Link, DanglingLink };

void closeEditor(const Editor &editor, CloseBy way)
{
    switch (way) {
    case CloseBy::Cancel:
        editor.click("pb_Cancle");
        break;
    case CloseBy::Save:
        editor.click("pb_SaveFile");
        break;
    case CloseBy::CloseButton:
        // What the window system's close button does.
        editor->close();
        break;
    case CloseBy::Escape:
        QTest::keyClick(editor.get(), Qt::Key_Escape);
        break;
    }
}

// The messages of a Save that failed, by cause, in the program's default
// language.
const QString kNoRoomMessage = QStringLiteral(
    "设置未能保存：磁盘空间已满。请腾出空间后再按“保存”，或按“取消”保留原来的设置。编辑的内容仍在窗口中。");
const QString kFailedMessage = QStringLiteral("设置未能保存（debuglog.txt 中记录了未能写入的文件）。可再按“保存”重试，"
                                              "或按“取消”保留原来的设置。编辑的内容仍在窗口中。");
const QString kNotPermittedMessage = QStringLiteral(
    "设置未能保存：程序无权写入 %1。请将其设为可写后再按“保存”，或按“取消”保留原来的设置。编辑的内容仍在窗口中。");
const QString kNotReadableMessage = QStringLiteral(
    "设置未能保存：程序无权读取 %1。请将其设为可读后再按“保存”，或按“取消”保留原来的设置。编辑的内容仍在窗口中。");
const QString kNoFolderMessage = QStringLiteral(
    "设置未能保存：文件夹 %1 不存在。请创建该文件夹后再按“保存”，或按“取消”保留原来的设置。编辑的内容仍在窗口中。");
// The message, with the path below the current folder that it names.
QString namingPath(const QString &message, const QString &path)
{
    return message.arg(QDir::cleanPath(QDir::current().absoluteFilePath(path)));
}
QString notPermittedMessage(const QString &path)
{
    return namingPath(kNotPermittedMessage, path);
}
QString notReadableMessage(const QString &path)
{
    return namingPath(kNotReadableMessage, path);
}
QString noFolderMessage(const QString &path)
{
    return namingPath(kNoFolderMessage, path);
}

// After a Save that failed: the editor is still open with the text that
// was typed, under a message that says so and holds back the editor's
// input until it is acknowledged, which it then is.
void acknowledgeNotSaved(const Editor &editor, const QString &typed, const QString &expectedMessage)
{
    QMessageBox *message = editor.message();
    QVERIFY(message);
    QCOMPARE(message->text(), expectedMessage);
    QVERIFY(message->isModal());
    QVERIFY(!editor.deleted());
    QVERIFY(editor->isVisible());
    QCOMPARE(editor.text()->toPlainText(), typed);
    QTest::mouseClick(message->button(QMessageBox::Ok), Qt::LeftButton);
    QVERIFY(!editor.message());
    QVERIFY(editor->isVisible());
}

// Types a text whose Base64 text passes 1 KiB and presses Save under a
// file size limit of 1 KiB, which the text itself fits: the Save fails
// for a reason the editor cannot name, and the message is acknowledged.
void failSaveUnderSizeLimit(const Editor &editor)
{
    const QString typed = QStringLiteral("[Version]\nV=") + QString(900, QLatin1Char('v')) + QLatin1Char('\n');
    editor.text()->setPlainText(typed);
    FileSizeLimit limit(1024);
    QVERIFY(limit.isSet());
    closeEditor(editor, CloseBy::Save);
    acknowledgeNotSaved(editor, typed, kFailedMessage);
}

// The files of a settings folder by name; one kept aside under a name of
// its own ("tmp.unsaved-<time>") shows as "tmp.unsaved-*".
using Files = QMap<QString, QByteArray>;

Files withKeptNamesMasked(const Files &files)
{
    Files masked;
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        const int kept = it.key().indexOf(QLatin1String(".unsaved-"));
        masked.insert(kept < 0 ? it.key() : it.key().left(kept) + QStringLiteral(".unsaved-*"), it.value());
    }
    return masked;
}

// The regular files of a settings folder (no links) and their bytes.
Files settingsFolderFiles(const QString &base = QStringLiteral("."))
{
    Files files;
    const QDir settings(base + QStringLiteral("/settings"));
    for (const QString &name : settings.entryList(QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::Name))
        files.insert(name, fileState(settings.filePath(name)));
    return withKeptNamesMasked(files);
}

// What a run of the editor in a process of its own (settingseditorrun)
// left: its exit code, its log messages, what the editor showed (the
// fields "shown", "message" and "left") and the files of its settings
// folder by name.
struct EditorRun
{
    int exitCode = -1;
    QString output;
    QMap<QString, QString> fields;
    Files files;
};

EditorRun runEditorProcess(const QStringList &arguments)
{
    QProcess process;
    prepareWindowProcess(process);
    process.start(QStringLiteral(Q7411_EDITOR_RUN_PATH), arguments);
    EditorRun run;
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    run.output = QString::fromUtf8(process.readAll());
    for (const QString &line : run.output.split(QLatin1Char('\n'))) {
        const QStringList fields = line.split(QLatin1Char(' '));
        if (fields.size() == 3 && fields.at(0) == QLatin1String("file"))
            run.files.insert(fields.at(1), QByteArray::fromBase64(fields.at(2).toLatin1()));
        const QStringList named{QStringLiteral("shown"), QStringLiteral("message"), QStringLiteral("left")};
        if (fields.size() == 2 && named.contains(fields.at(0)))
            run.fields.insert(fields.at(0), QString::fromUtf8(QByteArray::fromBase64(fields.at(1).toLatin1())));
    }
    run.files = withKeptNamesMasked(run.files);
    return run;
}

// Adds to arguments what has another copy of the program save settings,
// or something else write the temporary file, once the editor is open
// (kAbsent: nothing). The bytes go to files in the current folder.
bool addMeanwhile(QStringList *arguments, const QByteArray &settings, const QByteArray &tmp)
{
    if (settings != kAbsent) {
        if (!writeFileBytes(QStringLiteral("meanwhile"), settings))
            return false;
        *arguments << QStringLiteral("--write-meanwhile") << QStringLiteral("meanwhile");
    }
    if (tmp != kAbsent) {
        if (!writeFileBytes(QStringLiteral("tmp-meanwhile"), tmp))
            return false;
        *arguments << QStringLiteral("--write-tmp-meanwhile") << QStringLiteral("tmp-meanwhile");
    }
    return true;
}

// Reads the output of process until it has said line, a line of its own;
// false where it ended first.
bool waitForLine(QProcess &process, const QByteArray &line)
{
    QByteArray output;
    while (!output.split('\n').contains(line)) {
        if (!process.waitForReadyRead(-1))
            return false;
        output += process.readAll();
    }
    return true;
}

// The unit of a tmpfs's room.
constexpr long kPageBytes = 4096;

// Stands in a table for the settings file's bytes as a test made them.
const QByteArray kSettingsBefore = QByteArrayLiteral("<settings file as it was>");
// What a user types, and what an earlier run left in the temporary file.
const QByteArray kTyped = QByteArrayLiteral("[Config]\nLogo=1\n");
const QByteArray kStale = QByteArrayLiteral("[Config]\nLanguage=2\nLogo=1\n");

// A run of the editor as a user that file permissions bind, and what it
// leaves: see saveWritesOverOnlyWhatTheEditorShowed.
struct EditorCase
{
    bool readOnlyFolder = false;
    QByteArray settingsFile = kSettingsBefore; // kAbsent: none; kSettingsBefore: the settings, encoded
    bool settingsFileWritable = true;
    bool settingsFileReadable = true;
    QByteArray tmpLeft = kAbsent; // what an earlier run left in the temporary file
    bool tmpReadable = true;      // for the user the editor runs as
    QByteArray meanwhile = kAbsent;    // written as the settings file once the editor is open
    QByteArray tmpMeanwhile = kAbsent; // written as the temporary file then
    bool storeMeanwhile = false;       // a setting read then, as a card that opens does
    bool save = true;                  // the text kTyped; else Quit
    bool writableBeforeQuit = false;   // the settings file, after a failed Save
    QString shown = QString::fromUtf8(kIni);
    QString refused;    // the file or folder that the message names as not writable, below the test's folder
    QString unreadable; // the file that the message names as not readable
    Files filesAfter; // kSettingsBefore: the settings file as it was
    QStringList records;
};

// The records of what a Save or a close could not write, and of a
// temporary file that was not the settings.
const QString kSaveFailed = QStringLiteral("edited settings not saved, settings file left as it was, path = ");
const QString kTmpSaveFailed = QStringLiteral("edited settings not saved, temporary file left as it was, path = ");
const QString kCopyRemoved = QStringLiteral("\n settings file left as it was, its copy removed, path = ");
const QString kTmpNotWritten =
    QStringLiteral("temporary settings file cannot be written, settings neither read nor written back");
const QString kTmpNotSettled = QStringLiteral("temporary settings file cannot be written or removed");
const QString kUnseenKept = QStringLiteral("temporary settings file not shown in the editor, kept path = ");
const QString kUnseenNotMoved =
    QStringLiteral("temporary settings file not shown in the editor and cannot be moved aside, edited settings not "
                   "saved, path =  \"./settings/tmp\"");
const QString kUnseenLeft =
    QStringLiteral("temporary settings file not shown in the editor and cannot be moved aside, left as it is, "
                   "path =  \"./settings/tmp\"");
const QString kDiffersKept = QStringLiteral("temporary settings file differs from the settings file, kept path = ");
const QString kDiffersNotMoved =
    QStringLiteral("temporary settings file differs from the settings file and cannot be moved aside");
// The same for the settings file. Counted with the line end before them:
// the temporary file's records hold them.
const QString kFileUnseenKept = QStringLiteral("\n settings file not shown in the editor, kept path = ");
const QString kFileUnseenNotCopied =
    QStringLiteral("\n settings file not shown in the editor and cannot be copied aside, edited settings not saved, "
                   "path =  \"./settings/cTc0MTAuaW5p\"");
const QString kFileMovedBack = QStringLiteral("\n settings file moved back, path =  \"./settings/cTc0MTAuaW5p\"");
const QString kLinkKept = QStringLiteral("\n settings file is a symbolic link, kept path = ");
const QString kLinkRemoved = QStringLiteral("\n settings file left as it was, the link kept aside removed, path = ");
const QString kInexact = QStringLiteral("\n settings not shown exactly in the editor");
const QStringList kFileRecords{kSaveFailed,  kTmpSaveFailed,  kCopyRemoved,    kTmpNotWritten,   kTmpNotSettled,
                               kUnseenKept,     kUnseenNotMoved, kUnseenLeft,      kDiffersKept,
                               kDiffersNotMoved, kFileUnseenKept, kFileUnseenNotCopied, kFileMovedBack,
                               kLinkKept,       kLinkRemoved,    kInexact};

// Each of the records above is in output once if it is in expected, and
// not at all otherwise.
bool hasFileRecords(const QString &output, const QStringList &expected)
{
    for (const QString &record : kFileRecords) {
        if (output.count(record) != (expected.contains(record) ? 1 : 0)) {
            qWarning("%d times: %s", output.count(record), qPrintable(record));
            return false;
        }
    }
    return true;
}

} // namespace

Q_DECLARE_METATYPE(EditorCase)
Q_DECLARE_METATYPE(CloseBy)
Q_DECLARE_METATYPE(InThePlaceOf)
Q_DECLARE_METATYPE(Lying)

class TestSettingsFileDialog : public QObject
{
    Q_OBJECT

private slots:
    void window();
    void opensAfterTheStoreWroteBack();
    void everyCloseLeavesUnchangedSettingsAlone_data();
    void everyCloseLeavesUnchangedSettingsAlone();
    void notBase64FileOnlySaveWrites_data();
    void notBase64FileOnlySaveWrites();
    void saveWritesTheEditedText();
    void storeMadeWhileOpenKeepsTheTemporaryFile_data();
    void storeMadeWhileOpenKeepsTheTemporaryFile();
    void missingFiles_data();
    void missingFiles();
    void saveKeepsATemporaryFileChangedMeanwhile();
    void twoEditorsKeepTheFirstSave_data();
    void twoEditorsKeepTheFirstSave();
    void saveKeepsWhatIsNoRegularFileAside_data();
    void saveKeepsWhatIsNoRegularFileAside();
    void saveWithoutEditsChangesNoByte_data();
    void saveWithoutEditsChangesNoByte();
    void saveThatCannotWriteBackKeepsTheEditorOpen_data();
    void saveThatCannotWriteBackKeepsTheEditorOpen();
    void saveOnAFullSmallFileSystem_data();
    void saveOnAFullSmallFileSystem();
    void saveWritesOverOnlyWhatTheEditorShowed_data();
    void saveWritesOverOnlyWhatTheEditorShowed();
    void opensWithTheFocusInTheText();
    void failureMessageInTheProgramsLanguage_data();
    void failureMessageInTheProgramsLanguage();
    void failedSaveTakesBackWhatItKeptAside_data();
    void failedSaveTakesBackWhatItKeptAside();
    void storeMadeWhileOpenKeepsTheSettingsAfterAFailedSave();
    void saveKilledAfterEveryRename_data();
    void saveKilledAfterEveryRename();
    void anotherCopysStoreKeepsASavedEdit_data();
    void anotherCopysStoreKeepsASavedEdit();
    void anotherCopysSaveBeforeEachReadIsKept();
    void saveInAReadOnlyFolderKilledAfterEveryWrite_data();
    void saveInAReadOnlyFolderKilledAfterEveryWrite();
    void screenshots_data();
    void screenshots();
};

void TestSettingsFileDialog::window()
{
    TestDir dir;
    StoreGuard store;
    Editor editor;
    // A dialog window with minimise, maximise and close buttons (the
    // toolkit adds the title and system menu hints such a window needs).
    const Qt::WindowFlags flags = editor->windowFlags();
    QCOMPARE(flags & Qt::WindowType_Mask, Qt::Dialog);
    QVERIFY(flags.testFlag(Qt::WindowMinMaxButtonsHint));
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!flags.testFlag(Qt::FramelessWindowHint));
    QVERIFY(editor->isModal());
    QCOMPARE(editor->windowTitle(), QStringLiteral("ini文件编辑"));
}

void TestSettingsFileDialog::opensAfterTheStoreWroteBack()
{
    TestDir dir;
    StoreGuard store;
    QVERIFY(SettingsFixture::writeSettingsFile(kIni));
    // A value the store holds only until it is destroyed and writes back.
    SettingManage::get_instance()->settings_set(QStringLiteral("Config/Logo"), 2);
    QVERIFY(SettingManage::isInited());

    Editor editor;
    QVERIFY(!SettingManage::isInited());
    const QString shown = editor.text()->toPlainText();
    QVERIFY2(shown.contains(QStringLiteral("Logo=2")), qPrintable(shown));
    QVERIFY2(shown.contains(QStringLiteral("V=V3.1 版")), qPrintable(shown));
    // The editor works on the temporary file itself.
    QCOMPARE(fileState(kTmp), SettingsFixture::decodedSettings());
}

void TestSettingsFileDialog::everyCloseLeavesUnchangedSettingsAlone_data()
{
    QTest::addColumn<CloseBy>("way");
    QTest::newRow("cancel") << CloseBy::Cancel;
    QTest::newRow("window close button") << CloseBy::CloseButton;
    QTest::newRow("escape") << CloseBy::Escape;
    QTest::newRow("save unchanged") << CloseBy::Save;
}

// A close that changed nothing (a Save included) leaves the settings file
// as it was, here with the line end after its Base64 text that the
// reading allows; the decoded copy is gone, and so is the editor.
void TestSettingsFileDialog::everyCloseLeavesUnchangedSettingsAlone()
{
    QFETCH(CloseBy, way);

    TestDir dir;
    StoreGuard store;
    QVERIFY(SettingsFixture::writeSettingsFileWithLineEnd(kIni));
    const QByteArray settingsBefore = SettingsFixture::settingsFileBytes();

    Editor editor;
    QCOMPARE(editor.text()->toPlainText(), QString::fromUtf8(kIni));
    QVERIFY(QFile::exists(kTmp));
    closeEditor(editor, way);

    QCOMPARE(settingsFolderFiles(), Files({{QStringLiteral("cTc0MTAuaW5p"), settingsBefore}}));
    QVERIFY(editor.deleted());
}

void TestSettingsFileDialog::notBase64FileOnlySaveWrites_data()
{
    QTest::addColumn<QByteArray>("fileText");
    QTest::addColumn<QByteArray>("leftTmp"); // kAbsent: none
    QTest::addColumn<CloseBy>("way");
    QTest::addColumn<bool>("edit"); // a text typed before

    QRandomGenerator seeded(19);
    const QByteArray stale = "[Config]\nLogo=1\n";
    QTest::newRow("plain INI, cancel") << kIni << kAbsent << CloseBy::Cancel << true;
    QTest::newRow("plain INI, escape") << kIni << kAbsent << CloseBy::Escape << true;
    QTest::newRow("random bytes, window close button")
        << randomBytes(1 << 16, seeded) << kAbsent << CloseBy::CloseButton << true;
    QTest::newRow("short text, not Base64, cancel")
        << QByteArray("hello, settings") << kAbsent << CloseBy::Cancel << true;
    QTest::newRow("two Base64 texts, escape") << QByteArray("YQ==\nYQ==\n") << kAbsent << CloseBy::Escape << true;
    QTest::newRow("plain INI and a left temporary file, cancel") << kIni << stale << CloseBy::Cancel << true;
    QTest::newRow("plain INI, save") << kIni << kAbsent << CloseBy::Save << true;
    QTest::newRow("plain INI and a left temporary file, save") << kIni << stale << CloseBy::Save << true;
    // Nothing typed: a Save writes nothing, as Quit.
    QTest::newRow("plain INI, save without edits") << kIni << kAbsent << CloseBy::Save << false;
    QTest::newRow("plain INI and a left temporary file, save without edits")
        << kIni << stale << CloseBy::Save << false;
}

// A settings file that the store would not read (not Base64 text) shows
// as no settings, and only a Save of an edit writes over it, once it has
// kept it aside: the user never saw it. A temporary file left beside it may hold the only
// copy of its bytes: the editor shows it, so that a Save writes over
// nothing the user has not seen, and any other close leaves it.
void TestSettingsFileDialog::notBase64FileOnlySaveWrites()
{
    QFETCH(QByteArray, fileText);
    QFETCH(QByteArray, leftTmp);
    QFETCH(CloseBy, way);
    QFETCH(bool, edit);

    TestDir dir;
    StoreGuard store;
    QVERIFY(SettingsFixture::writeRawSettingsFile(fileText));
    if (leftTmp != kAbsent)
        QVERIFY(SettingsFixture::writeTmpFile(leftTmp));

    Editor editor;
    QCOMPARE(editor.text()->toPlainText(), leftTmp == kAbsent ? QString() : QString::fromUtf8(leftTmp));
    QCOMPARE(fileState(kTmp), leftTmp);
    const QByteArray typed = "[Config]\nLanguage=1\n";
    if (edit)
        editor.text()->setPlainText(QString::fromUtf8(typed));
    closeEditor(editor, way);
    QVERIFY(editor.deleted());

    if (way == CloseBy::Save && edit) {
        QCOMPARE(settingsFolderFiles(), Files({{QStringLiteral("cTc0MTAuaW5p"), typed.toBase64()},
                                               {QStringLiteral("cTc0MTAuaW5p.unsaved-*"), fileText}}));
    } else {
        // Neither file is the editor's to write.
        QVERIFY(SettingsFixture::settingsFileBytes() == fileText);
        QCOMPARE(fileState(kTmp), leftTmp);
    }
}

void TestSettingsFileDialog::saveWritesTheEditedText()
{
    TestDir dir;
    StoreGuard store;
    QVERIFY(SettingsFixture::writeSettingsFile(kIni));

    Editor editor;
    const QString edited = QStringLiteral("[Config]\nLanguage=0\nLogo=1\n\n[Version]\nV=V4.0 新版\n");
    editor.text()->setPlainText(edited);
    closeEditor(editor, CloseBy::Save);

    QCOMPARE(SettingsFixture::settingsFileBytes(), edited.toUtf8().toBase64());
    QCOMPARE(fileState(kTmp), kAbsent);
    QVERIFY(editor.deleted());
    // The next reader makes the store again from the edited file.
    QCOMPARE(SettingManage::get_setting(QStringLiteral("Config/Logo")).toInt(), 1);
    QCOMPARE(SettingManage::get_setting(QStringLiteral("Version/V")).toString(), QStringLiteral("V4.0 新版"));
}

void TestSettingsFileDialog::storeMadeWhileOpenKeepsTheTemporaryFile_data()
{
    QTest::addColumn<QByteArray>("ini"); // kAbsent: no settings file
    QTest::addColumn<CloseBy>("way");
    QTest::newRow("settings, save") << kIni << CloseBy::Save;
    QTest::newRow("settings, cancel") << kIni << CloseBy::Cancel;
    // Read as CR and a line end; taken as a line end twice, it would
    // become LF.
    QTest::newRow("settings with CR CR LF, cancel") << QByteArray("[Confid\r\r\nMS_Func=") << CloseBy::Cancel;
    // A store over a missing settings file found no settings and does not
    // write the temporary file back: the editor removes it.
    QTest::newRow("no settings file, save") << kAbsent << CloseBy::Save;
}

void TestSettingsFileDialog::storeMadeWhileOpenKeepsTheTemporaryFile()
{
    QFETCH(QByteArray, ini);
    QFETCH(CloseBy, way);
    const bool withSettings = ini != kAbsent;

    TestDir dir;
    StoreGuard store;
    QVERIFY(QDir().mkpath(QStringLiteral("settings")));
    if (withSettings)
        QVERIFY(SettingsFixture::writeSettingsFileWithLineEnd(ini));
    const QByteArray settingsBefore = SettingsFixture::settingsFileBytes();

    Editor editor;
    const QByteArray edited = "[Config]\nLanguage=0\nLogo=1\n";
    editor.text()->setPlainText(QString::fromUtf8(edited));
    // As the card manager does when a device is found meanwhile.
    QCOMPARE(SettingManage::get_setting(QStringLiteral("Config/Language")).toInt(), ini == kIni ? 1 : 0);
    QCOMPARE(SettingManage::isInited(), withSettings);
    closeEditor(editor, way);
    QVERIFY(editor.deleted());

    if (!withSettings) {
        QCOMPARE(fileState(kTmp), kAbsent);
        QCOMPARE(SettingsFixture::decodedSettings(), edited);
        return;
    }
    const QByteArray expected = way == CloseBy::Save ? edited : ini;
    const QByteArray settingsAfter = way == CloseBy::Save ? edited.toBase64() : settingsBefore;
    QCOMPARE(SettingsFixture::settingsFileBytes(), settingsAfter);
    // The store that works on the temporary file keeps it until it goes,
    // then leaves the settings file as it is.
    QCOMPARE(fileState(kTmp), expected);
    QCOMPARE(SettingManage::get_setting(QStringLiteral("Config/Language")).toInt(), ini == kIni ? 1 : 0);
    SettingManage::destroy_instance();
    QCOMPARE(fileState(kTmp), kAbsent);
    QCOMPARE(SettingsFixture::settingsFileBytes(), settingsAfter);
}

void TestSettingsFileDialog::missingFiles_data()
{
    QTest::addColumn<bool>("settingsFolder");
    QTest::addColumn<QByteArray>("leftTmp");      // kAbsent: none
    QTest::addColumn<QByteArray>("settingsFile"); // kAbsent: none
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QByteArray>("settingsAfterSave"); // kAbsent: none

    const QByteArray typed = "[Config]\nLogo=1\n";
    QTest::newRow("nothing, folder") << true << kAbsent << kAbsent << QString() << typed.toBase64();
    QTest::newRow("empty settings file") << true << kAbsent << QByteArray() << QString() << typed.toBase64();
    QTest::newRow("left temporary file") << true << QByteArray("[Config]\nLanguage=1\n") << kAbsent
                                         << QStringLiteral("[Config]\nLanguage=1\n") << typed.toBase64();
    // No folder is made: nothing can be written, the Save says so, and the
    // editor closes at Cancel.
    QTest::newRow("no settings folder") << false << kAbsent << kAbsent << QString() << kAbsent;
}

void TestSettingsFileDialog::missingFiles()
{
    QFETCH(bool, settingsFolder);
    QFETCH(QByteArray, leftTmp);
    QFETCH(QByteArray, settingsFile);
    QFETCH(QString, shown);
    QFETCH(QByteArray, settingsAfterSave);

    TestDir dir;
    StoreGuard store;
    if (settingsFolder)
        QVERIFY(QDir().mkpath(QStringLiteral("settings")));
    if (leftTmp != kAbsent)
        QVERIFY(SettingsFixture::writeTmpFile(leftTmp));
    if (settingsFile != kAbsent)
        QVERIFY(SettingsFixture::writeRawSettingsFile(settingsFile));

    Editor editor;
    QCOMPARE(editor.text()->toPlainText(), shown);
    const QString typed = QStringLiteral("[Config]\nLogo=1\n");
    editor.text()->setPlainText(typed);
    closeEditor(editor, CloseBy::Save);
    if (!settingsFolder) {
        acknowledgeNotSaved(editor, typed, noFolderMessage(QStringLiteral("settings")));
        if (QTest::currentTestFailed())
            return;
        closeEditor(editor, CloseBy::Cancel);
    }

    QVERIFY(editor.deleted());
    QCOMPARE(fileState(SettingsFixture::settingsFilePath()), settingsAfterSave);
    QCOMPARE(fileState(kTmp), kAbsent);
    QCOMPARE(QDir(QStringLiteral("settings")).exists(), settingsFolder);
}

// A temporary file that changed while the editor was open (not what it
// showed) is kept aside before the Save writes over it.
void TestSettingsFileDialog::saveKeepsATemporaryFileChangedMeanwhile()
{
    TestDir dir;
    StoreGuard store;
    QVERIFY(SettingsFixture::writeSettingsFile(kIni));
    MessageCapture log;

    Editor editor;
    QCOMPARE(editor.text()->toPlainText(), QString::fromUtf8(kIni));
    const QByteArray meanwhile = "[Config]\nLanguage=2\n";
    QVERIFY(writeFileBytes(kTmp, meanwhile));
    const QByteArray typed = "[Config]\nLogo=1\n";
    editor.text()->setPlainText(QString::fromUtf8(typed));
    closeEditor(editor, CloseBy::Save);

    QVERIFY(editor.deleted());
    QCOMPARE(settingsFolderFiles(),
             Files({{QStringLiteral("cTc0MTAuaW5p"), typed.toBase64()}, {QStringLiteral("tmp.unsaved-*"), meanwhile}}));
    QVERIFY(hasFileRecords(log.messages().join(QLatin1Char('\n')), {kUnseenKept}));
}

void TestSettingsFileDialog::twoEditorsKeepTheFirstSave_data()
{
    QTest::addColumn<bool>("secondSaves"); // else the second quits
    QTest::newRow("the second saves") << true;
    QTest::newRow("the second quits") << false;
}

// Two editors open on one settings file, as two copies of the program in
// one folder: the first Save lands in the settings file, which the second
// did not show. Its Save keeps it aside before it writes, its Quit leaves
// it as it is.
void TestSettingsFileDialog::twoEditorsKeepTheFirstSave()
{
    QFETCH(bool, secondSaves);

    TestDir dir;
    StoreGuard store;
    QVERIFY(SettingsFixture::writeSettingsFile(kIni));
    MessageCapture log;

    Editor first;
    Editor second;
    QCOMPARE(first.text()->toPlainText(), QString::fromUtf8(kIni));
    QCOMPARE(second.text()->toPlainText(), QString::fromUtf8(kIni));
    first.text()->setPlainText(QString::fromUtf8(kTyped));
    closeEditor(first, CloseBy::Save);
    QVERIFY(first.deleted());
    QCOMPARE(settingsFolderFiles(), Files({{QStringLiteral("cTc0MTAuaW5p"), kTyped.toBase64()}}));

    const QByteArray secondText = "[Config]\nLanguage=0\n";
    second.text()->setPlainText(QString::fromUtf8(secondText));
    closeEditor(second, secondSaves ? CloseBy::Save : CloseBy::Cancel);
    QVERIFY(second.deleted());
    if (secondSaves) {
        QCOMPARE(settingsFolderFiles(), Files({{QStringLiteral("cTc0MTAuaW5p"), secondText.toBase64()},
                                               {QStringLiteral("cTc0MTAuaW5p.unsaved-*"), kTyped.toBase64()}}));
        QVERIFY(hasFileRecords(log.messages().join(QLatin1Char('\n')), {kFileUnseenKept}));
    } else {
        QCOMPARE(settingsFolderFiles(), Files({{QStringLiteral("cTc0MTAuaW5p"), kTyped.toBase64()}}));
        QVERIFY(hasFileRecords(log.messages().join(QLatin1Char('\n')), {}));
    }
}

void TestSettingsFileDialog::saveKeepsWhatIsNoRegularFileAside_data()
{
    QTest::addColumn<InThePlaceOf>("place");
    QTest::addColumn<Lying>("lying");
    QTest::newRow("a folder as the settings file") << InThePlaceOf::SettingsFile << Lying::Folder;
    QTest::newRow("a link to the settings elsewhere") << InThePlaceOf::SettingsFile << Lying::Link;
    // The same settings through a link: what was shown, but no longer the
    // file that was.
    QTest::newRow("a link to the same settings elsewhere as the settings file, laid while open")
        << InThePlaceOf::SettingsFileWhileOpen << Lying::Link;
    QTest::newRow("a link that leads nowhere as the temporary file, laid while open")
        << InThePlaceOf::TmpWhileOpen << Lying::DanglingLink;
    QTest::newRow("a link to a file elsewhere as the temporary file, laid while open")
        << InThePlaceOf::TmpWhileOpen << Lying::Link;
}

// What lies in a settings file's place and is no regular file (a folder, a
// symbolic link) is kept aside before a Save writes there (a settings file
// that is a link by a new link to the same file, the rest by moving it):
// nothing is written through a link, and a regular file takes its place.
void TestSettingsFileDialog::saveKeepsWhatIsNoRegularFileAside()
{
    QFETCH(InThePlaceOf, place);
    QFETCH(Lying, lying);

    TestDir dir;
    StoreGuard store;
    QVERIFY(QDir().mkpath(QStringLiteral("settings")));
    QVERIFY(QDir().mkpath(QStringLiteral("elsewhere")));
    const QString target = dir.filePath(QStringLiteral("elsewhere/target"));
    const QByteArray elsewhere = kIni.toBase64();
    if (lying == Lying::Link)
        QVERIFY(writeFileBytes(target, elsewhere));
    const QString path = place == InThePlaceOf::TmpWhileOpen ? kTmp : SettingsFixture::settingsFilePath();
    const auto lay = [&] {
        return lying == Lying::Folder ? QDir().mkpath(path + QStringLiteral("/inside")) : QFile::link(target, path);
    };
    if (place == InThePlaceOf::SettingsFile)
        QVERIFY(lay());
    else
        QVERIFY(SettingsFixture::writeSettingsFile(kIni));
    MessageCapture log;

    Editor editor;
    if (place != InThePlaceOf::SettingsFile) {
        QCOMPARE(editor.text()->toPlainText(), QString::fromUtf8(kIni));
        QVERIFY(QFile::remove(path));
        QVERIFY(lay());
    }
    editor.text()->setPlainText(QString::fromUtf8(kTyped));
    closeEditor(editor, CloseBy::Save);
    QVERIFY(editor.deleted());

    QCOMPARE(settingsFolderFiles(), Files({{QStringLiteral("cTc0MTAuaW5p"), kTyped.toBase64()}}));
    QVERIFY(!QFileInfo(SettingsFixture::settingsFilePath()).isSymLink());
    QCOMPARE(QDir(QStringLiteral("elsewhere")).entryList(QDir::Files | QDir::System),
             lying == Lying::Link ? QStringList{QStringLiteral("target")} : QStringList());
    QCOMPARE(fileState(target), lying == Lying::Link ? elsewhere : kAbsent);
    const QString keptPattern = QFileInfo(path).fileName() + QStringLiteral(".unsaved-*");
    const QStringList kept = QDir(QStringLiteral("settings"))
                                 .entryList({keptPattern}, QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    QCOMPARE(kept.size(), 1);
    const QFileInfo keptInfo(QStringLiteral("settings/") + kept.first());
    if (lying == Lying::Folder)
        QVERIFY(QFileInfo::exists(keptInfo.filePath() + QStringLiteral("/inside")));
    else
        QCOMPARE(keptInfo.symLinkTarget(), target);
    QVERIFY(hasFileRecords(log.messages().join(QLatin1Char('\n')),
                           {place == InThePlaceOf::TmpWhileOpen ? kUnseenKept
                                : lying == Lying::Folder        ? kFileUnseenKept
                                                                : kLinkKept}));
}

void TestSettingsFileDialog::saveWithoutEditsChangesNoByte_data()
{
    QTest::addColumn<QByteArray>("ini");      // the settings, decoded
    QTest::addColumn<bool>("shownExactly");   // else the editor logs it, and a Save of other text keeps them aside
    QTest::addColumn<QByteArray>("afterEdit"); // the settings saved once "Logo=3" is added at the end

    // The widget holds these characters as they are.
    QTest::newRow("a no-break space") << QByteArray("[Version]\nV=V1\xc2\xa0" "beta\n") << true
                                      << QByteArray("[Version]\nV=V1\xc2\xa0" "beta\nLogo=3\n");
    QTest::newRow("a line separator in a value") << QByteArray("[Version]\nV=a\xe2\x80\xa8" "b\n") << true
                                                 << QByteArray("[Version]\nV=a\xe2\x80\xa8" "b\nLogo=3\n");
    // The store reads CR LF as LF.
    QTest::newRow("CR LF line ends") << QByteArray("[Config]\r\nLanguage=1\r\n") << true
                                     << QByteArray("[Config]\nLanguage=1\nLogo=3\n");
    // The widget shows these otherwise than they are.
    QTest::newRow("CR line ends") << QByteArray("[Config]\rLanguage=1\r") << false
                                  << QByteArray("[Config]\nLanguage=1\nLogo=3\n");
    QTest::newRow("a paragraph separator in a value") << QByteArray("[Version]\nV=a\xe2\x80\xa9" "b\n") << false
                                                      << QByteArray("[Version]\nV=a\nb\nLogo=3\n");
    QTest::newRow("not UTF-8") << QByteArray("[Version]\nV=\xff\xfe\n") << false
                               << QByteArray("[Version]\nV=\xef\xbf\xbd\xef\xbf\xbd\nLogo=3\n");
    QTest::newRow("a zero byte") << QByteArray("[Config]\nLanguage=1\n") + '\0' + "[Version]\nV=after\n" << false
                                 << QByteArray("[Config]\nLanguage=1\nLogo=3\n");
}

// A Save without edits writes nothing, as Quit: no byte of any file
// changes, also where the widget could not show them exactly. A Save of
// an edit takes the text as the user sees it, every character as it is;
// where what was shown was not exactly what the file holds, that file is
// kept aside first. The bytes lie in the settings file, or in a temporary
// file left beside none.
void TestSettingsFileDialog::saveWithoutEditsChangesNoByte()
{
    QFETCH(QByteArray, ini);
    QFETCH(bool, shownExactly);
    QFETCH(QByteArray, afterEdit);

    const QString settings = QStringLiteral("cTc0MTAuaW5p");
    for (const bool leftOver : {false, true}) {
        TestDir dir;
        StoreGuard store;
        if (leftOver)
            QVERIFY(SettingsFixture::writeTmpFile(ini));
        else
            QVERIFY(SettingsFixture::writeSettingsFile(ini));
        const Files before = settingsFolderFiles();
        const QStringList inexact = shownExactly ? QStringList() : QStringList{kInexact};
        {
            MessageCapture log;
            Editor editor;
            closeEditor(editor, CloseBy::Save);
            QVERIFY(editor.deleted());
            QCOMPARE(settingsFolderFiles(), before);
            QVERIFY(hasFileRecords(log.messages().join(QLatin1Char('\n')), inexact));
        }

        MessageCapture log;
        Editor editor;
        editor.text()->moveCursor(QTextCursor::End);
        editor.text()->insertPlainText(QStringLiteral("Logo=3\n"));
        closeEditor(editor, CloseBy::Save);
        QVERIFY(editor.deleted());
        Files expected{{settings, afterEdit.toBase64()}};
        if (!shownExactly)
            expected.insert(leftOver ? QStringLiteral("tmp.unsaved-*") : settings + QStringLiteral(".unsaved-*"),
                            before.first());
        QCOMPARE(settingsFolderFiles(), expected);
        const QString kept = leftOver ? kUnseenKept : kFileUnseenKept;
        QVERIFY(hasFileRecords(log.messages().join(QLatin1Char('\n')),
                               shownExactly ? QStringList() : QStringList{kInexact, kept}));
    }
}

void TestSettingsFileDialog::saveThatCannotWriteBackKeepsTheEditorOpen_data()
{
    QTest::addColumn<bool>("saveAgain");
    QTest::newRow("then quit, the room there again") << false;
    QTest::newRow("then save again, the room there again") << true;
}

// A Save that cannot write the settings file (under a file size limit that
// the edit fits and its Base64 text does not) keeps the editor open under
// a message, and leaves both files as they were. A Quit then stores
// nothing, also once the settings file could be written, nor does the
// program's end after it; a Save then stores the text.
void TestSettingsFileDialog::saveThatCannotWriteBackKeepsTheEditorOpen()
{
    QFETCH(bool, saveAgain);

    TestDir dir;
    StoreGuard store;
    QVERIFY(SettingsFixture::writeSettingsFile(kIni));
    const QByteArray settingsBefore = SettingsFixture::settingsFileBytes();
    MessageCapture log;

    Editor editor;
    QCOMPARE(editor.text()->toPlainText(), QString::fromUtf8(kIni));
    const Files shown = settingsFolderFiles();
    failSaveUnderSizeLimit(editor);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(settingsFolderFiles(), shown);
    QVERIFY(hasFileRecords(log.messages().join(QLatin1Char('\n')), {kSaveFailed}));

    const QString typed = editor.text()->toPlainText();
    closeEditor(editor, saveAgain ? CloseBy::Save : CloseBy::Cancel);
    QVERIFY(editor.deleted());
    const Files after{{QStringLiteral("cTc0MTAuaW5p"), saveAgain ? typed.toUtf8().toBase64() : settingsBefore}};
    QCOMPARE(settingsFolderFiles(), after);
    // The next reader of a setting, and the program's end.
    QCOMPARE(SettingManage::get_setting(QStringLiteral("Config/Language")).toInt(), saveAgain ? 0 : 1);
    SettingManage::destroy_instance();
    QCOMPARE(settingsFolderFiles(), after);
    QVERIFY(hasFileRecords(log.messages().join(QLatin1Char('\n')), {kSaveFailed}));
}

void TestSettingsFileDialog::saveOnAFullSmallFileSystem_data()
{
    QTest::addColumn<bool>("readOnlyFolder");
    QTest::addColumn<QByteArray>("settingsFile"); // its bytes; plain INI text is not read
    QTest::addColumn<int>("leaveFreeKib");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("message"); // empty: the Save closed the editor
    QTest::addColumn<Files>("filesAfter"); // kSettingsBefore: the settings file as it was
    QTest::addColumn<QStringList>("records");
    QTest::addColumn<QByteArray>("meanwhile"); // kAbsent: none; saved by another copy while the editor is open

    // The decoded settings take one page of 4 KiB, the big text two, and
    // its Base64 text two. In a read-only folder both files are written in
    // place (the temporary file first, since it stays) and a decoded copy
    // lies there already; in a writable one the settings file is replaced
    // by a whole new copy, and the decoded copy removed at the close.
    const QByteArray big = "[Version]\nV=" + QByteArray(6000, 'v') + '\n';
    const QByteArray small = "[Version]\nV=" + QByteArray(120, 's') + '\n';
    const QString settings = QStringLiteral("cTc0MTAuaW5p");
    const QString tmp = QStringLiteral("tmp");
    const QString full = kNoRoomMessage;
    const QByteArray encoded = kIni.toBase64();
    QTest::newRow("read-only folder, full")
        << true << encoded << 0 << big << full << Files{{settings, kSettingsBefore}, {tmp, kIni}}
        << QStringList{kTmpSaveFailed} << kAbsent;
    QTest::newRow("read-only folder, room for the edit in the temporary file only")
        << true << encoded << 4 << big << full << Files{{settings, kSettingsBefore}, {tmp, kIni}}
        << QStringList{kSaveFailed} << kAbsent;
    QTest::newRow("read-only folder, room for the edit in both")
        << true << encoded << 8 << big << QString() << Files{{settings, big.toBase64()}, {tmp, big}}
        << QStringList() << kAbsent;
    // The settings are shown from memory.
    QTest::newRow("writable folder, full, settings not decoded")
        << false << encoded << 0 << big << full << Files{{settings, kSettingsBefore}}
        << QStringList{kTmpNotWritten, kSaveFailed} << kAbsent;
    QTest::newRow("writable folder, full once decoded")
        << false << encoded << 4 << big << full << Files{{settings, kSettingsBefore}}
        << QStringList{kSaveFailed} << kAbsent;
    QTest::newRow("writable folder, full once decoded, a short text")
        << false << encoded << 4 << small << full << Files{{settings, kSettingsBefore}}
        << QStringList{kSaveFailed} << kAbsent;
    QTest::newRow("writable folder, room for half the settings file")
        << false << encoded << 8 << big << full << Files{{settings, kSettingsBefore}}
        << QStringList{kSaveFailed} << kAbsent;
    QTest::newRow("writable folder, room for the settings file")
        << false << encoded << 12 << big << QString() << Files{{settings, big.toBase64()}} << QStringList() << kAbsent;
    // A settings file the program does not read is copied aside before the
    // Save writes; a Save that then fails removes the copy.
    const QString settingsKept = QStringLiteral("cTc0MTAuaW5p.unsaved-*");
    QTest::newRow("writable folder, plain INI, full")
        << false << kIni << 0 << big << full << Files{{settings, kSettingsBefore}}
        << QStringList{kFileUnseenNotCopied} << kAbsent;
    QTest::newRow("writable folder, plain INI, room for its copy only")
        << false << kIni << 4 << big << full << Files{{settings, kSettingsBefore}}
        << QStringList{kFileUnseenKept, kSaveFailed, kCopyRemoved} << kAbsent;
    QTest::newRow("writable folder, plain INI, room for its copy and the edit")
        << false << kIni << 12 << big << QString() << Files{{settings, big.toBase64()}, {settingsKept, kSettingsBefore}}
        << QStringList{kFileUnseenKept} << kAbsent;
    // Nothing to write: a Save of the text as shown, and Base64 in lines
    // of 76 as base64 writes it, are stored as they are on a full disk.
    const QByteArray wrapped = SettingsFixture::base64InLines(kIni, 76);
    QTest::newRow("read-only folder, full, a Save without edits")
        << true << encoded << 0 << kIni << QString() << Files{{settings, kSettingsBefore}, {tmp, kIni}}
        << QStringList() << kAbsent;
    QTest::newRow("writable folder, full once decoded, a Save without edits")
        << false << encoded << 4 << kIni << QString() << Files{{settings, kSettingsBefore}} << QStringList() << kAbsent;
    QTest::newRow("writable folder, plain INI, full, a Save without edits")
        << false << kIni << 0 << QByteArray() << QString() << Files{{settings, kSettingsBefore}}
        << QStringList() << kAbsent;
    QTest::newRow("writable folder, Base64 in lines, full once decoded, a Save without edits")
        << false << wrapped << 4 << kIni << QString() << Files{{settings, kSettingsBefore}} << QStringList() << kAbsent;
    QTest::newRow("writable folder, Base64 in lines, full once decoded")
        << false << wrapped << 4 << big << full << Files{{settings, kSettingsBefore}}
        << QStringList{kSaveFailed} << kAbsent;
    // Another copy saved a long text meanwhile: the Save copies it aside
    // first, and there is room for the new settings file but not for that
    // copy. The message says so, from the copy that failed.
    const QByteArray savedMeanwhile = big.toBase64();
    QTest::newRow("writable folder, saved meanwhile, room for the settings file but not for its copy")
        << false << encoded << 12 << small << full << Files{{settings, savedMeanwhile}}
        << QStringList{kFileUnseenNotCopied} << savedMeanwhile;
}

// The editor, as a user that file permissions bind, on a 64 KiB file
// system with little or no room left: a Save that cannot write leaves the
// editor open with the text under a message that says the disk is full,
// every file holds its old bytes, the Quit after it stores nothing, and the
// log says which write failed.
void TestSettingsFileDialog::saveOnAFullSmallFileSystem()
{
    QFETCH(bool, readOnlyFolder);
    QFETCH(QByteArray, settingsFile);
    QFETCH(int, leaveFreeKib);
    QFETCH(QByteArray, text);
    QFETCH(QString, message);
    QFETCH(Files, filesAfter);
    QFETCH(QStringList, records);
    QFETCH(QByteArray, meanwhile);
    if (sysconf(_SC_PAGESIZE) != kPageBytes)
        QSKIP("the rows count in pages of 4 KiB, the unit a tmpfs fills by");

    TestDir dir;
    const QString seed = QStringLiteral("seed");
    QVERIFY(SettingsFixture::writeRawSettingsFile(settingsFile, seed));
    QVERIFY(QFile::setPermissions(SettingsFixture::settingsFilePath(seed), kReadable | kWritable));
    if (readOnlyFolder) {
        // The decoded copy that a run in a read-only folder leaves behind.
        QVERIFY(SettingsFixture::writeTmpFile(kIni, seed));
        QVERIFY(QFile::setPermissions(SettingsFixture::tmpFilePath(seed), kReadable | kWritable));
    }
    QVERIFY(QFile::setPermissions(seed + QStringLiteral("/settings"),
                                  kReadable | kEnterable | (readOnlyFolder ? QFile::Permissions() : kWritable)));
    QVERIFY(QFile::setPermissions(dir.path(), kReadable | kEnterable | QFile::WriteOwner));
    QVERIFY(QDir().mkdir(QStringLiteral("program")));
    QVERIFY(writeFileBytes(QStringLiteral("text"), text));
    for (QByteArray &bytes : filesAfter) {
        if (bytes == kSettingsBefore)
            bytes = SettingsFixture::settingsFileBytes(seed);
    }

    QStringList arguments{QStringLiteral("--folder"),    QStringLiteral("program"), QStringLiteral("--tmpfs-kib"),
                          QStringLiteral("64"),          QStringLiteral("--seed"),  seed,
                          QStringLiteral("--leave-free-kib"), QString::number(leaveFreeKib),
                          QStringLiteral("--as-nobody"), QStringLiteral("--save"),  QStringLiteral("text")};
    QVERIFY(addMeanwhile(&arguments, meanwhile, kAbsent));
    const EditorRun run = runEditorProcess(arguments);
    if (run.exitCode == kChildCannotSetUp)
        QSKIP("cannot mount a small file system here (needs root and mount namespaces)");
    QVERIFY2(run.exitCode == 0, qPrintable(run.output));

    const bool read = FileCodeBase64::is_base64_text(settingsFile);
    QCOMPARE(run.fields.value(QStringLiteral("shown")), read ? QString::fromUtf8(kIni) : QString());
    QCOMPARE(run.fields.value(QStringLiteral("message")), message);
    if (!message.isEmpty())
        QCOMPARE(run.fields.value(QStringLiteral("left")), QString::fromUtf8(text));
    QCOMPARE(run.files, filesAfter);
    QVERIFY2(hasFileRecords(run.output, records), qPrintable(run.output));
}

void TestSettingsFileDialog::saveWritesOverOnlyWhatTheEditorShowed_data()
{
    QTest::addColumn<EditorCase>("row");

    const QString settings = QStringLiteral("cTc0MTAuaW5p");
    const QString tmp = QStringLiteral("tmp");
    const QString kept = QStringLiteral("tmp.unsaved-*");
    const QString settingsKept = QStringLiteral("cTc0MTAuaW5p.unsaved-*");
    const QString ini = QString::fromUtf8(kIni);
    const QString stale = QString::fromUtf8(kStale);
    const QString folderRefused = QStringLiteral("program/settings");
    const QString fileRefused = QStringLiteral("program/settings/cTc0MTAuaW5p");
    EditorCase row;

    // Settings that an earlier run could not write back lie in place and
    // are shown; the settings file's own settings are not, and a Save
    // cannot keep them aside.
    row = EditorCase();
    row.readOnlyFolder = true;
    row.tmpLeft = kStale;
    row.shown = stale;
    row.refused = folderRefused;
    row.filesAfter = {{settings, kSettingsBefore}, {tmp, kStale}};
    row.records = QStringList{kDiffersNotMoved, kFileUnseenNotCopied};
    QTest::newRow("read-only folder, a temporary file that differs, save") << row;
    row.save = false;
    row.refused.clear();
    row.records = QStringList{kDiffersNotMoved};
    QTest::newRow("read-only folder, a temporary file that differs, quit") << row;

    // A temporary file that the user cannot read cannot be shown.
    row = EditorCase();
    row.settingsFile = kAbsent;
    row.tmpLeft = kStale;
    row.tmpReadable = false;
    row.shown.clear();
    row.filesAfter = {{settings, kTyped.toBase64()}, {kept, kStale}};
    row.records = QStringList{kUnseenKept};
    QTest::newRow("writable folder, an unreadable temporary file, no settings file, save") << row;
    row = EditorCase();
    row.readOnlyFolder = true;
    row.tmpLeft = kStale;
    row.tmpReadable = false;
    row.shown = ini;
    row.refused = folderRefused;
    row.filesAfter = {{settings, kSettingsBefore}, {tmp, kStale}};
    row.records = QStringList{kDiffersNotMoved, kUnseenNotMoved};
    QTest::newRow("read-only folder, an unreadable temporary file, save") << row;
    row = EditorCase();
    row.tmpLeft = kStale;
    row.tmpReadable = false;
    row.save = false;
    row.shown = ini;
    row.filesAfter = {{settings, kSettingsBefore}, {kept, kStale}};
    row.records = QStringList{kDiffersKept};
    QTest::newRow("writable folder, an unreadable temporary file, quit") << row;

    // A settings file that the program does not read is never shown.
    row = EditorCase();
    row.settingsFile = kIni;
    row.tmpLeft = kStale;
    row.shown = stale;
    row.filesAfter = {{settings, kTyped.toBase64()}, {settingsKept, kIni}};
    row.records = QStringList{kFileUnseenKept};
    QTest::newRow("writable folder, plain INI as the settings file, save") << row;
    row.readOnlyFolder = true;
    row.refused = folderRefused;
    row.filesAfter = {{settings, kIni}, {tmp, kStale}};
    row.records = QStringList{kFileUnseenNotCopied};
    QTest::newRow("read-only folder, plain INI as the settings file, save") << row;

    // Another copy of the program saved while this editor was open.
    const QByteArray other = QByteArray("[Config]\nLanguage=0\n").toBase64();
    row = EditorCase();
    row.meanwhile = other;
    row.filesAfter = {{settings, kTyped.toBase64()}, {settingsKept, other}};
    row.records = QStringList{kFileUnseenKept};
    QTest::newRow("writable folder, settings saved meanwhile, save") << row;
    row.save = false;
    row.filesAfter = {{settings, other}};
    row.records = QStringList{};
    QTest::newRow("writable folder, settings saved meanwhile, quit") << row;

    // Something else wrote the temporary file while the editor was open:
    // the close keeps it aside, and never encodes it.
    const QByteArray outside = "[Config]\nLanguage=2\n";
    row = EditorCase();
    row.tmpMeanwhile = outside;
    row.save = false;
    row.filesAfter = {{settings, kSettingsBefore}, {kept, outside}};
    row.records = QStringList{kUnseenKept};
    QTest::newRow("writable folder, the temporary file written meanwhile, quit") << row;
    // Where it cannot be kept aside, it is left as it is.
    row.readOnlyFolder = true;
    row.tmpLeft = kIni;
    row.filesAfter = {{settings, kSettingsBefore}, {tmp, outside}};
    row.records = QStringList{kUnseenLeft};
    QTest::newRow("read-only folder, the temporary file written meanwhile, quit") << row;

    // A read-only settings file: the Save says so, and the Quit after it
    // stores nothing, also once the file has been made writable. In a
    // read-only folder the decoded copy stays, as the settings.
    row = EditorCase();
    row.settingsFileWritable = false;
    row.refused = fileRefused;
    row.filesAfter = {{settings, kSettingsBefore}};
    row.records = QStringList{kSaveFailed};
    QTest::newRow("writable folder, a read-only settings file, save, quit") << row;
    row.writableBeforeQuit = true;
    QTest::newRow("writable folder, a read-only settings file, save, made writable, quit") << row;
    row.readOnlyFolder = true;
    row.tmpLeft = kIni;
    row.filesAfter = {{settings, kSettingsBefore}, {tmp, kIni}};
    QTest::newRow("read-only folder, a read-only settings file, save, made writable, quit") << row;
    row.writableBeforeQuit = false;
    QTest::newRow("read-only folder, a read-only settings file, save, quit") << row;

    // A settings file that the user may not read: the Save says so, as it
    // is what the Save could not do (keep it aside), and Quit stores
    // nothing.
    row = EditorCase();
    row.settingsFileReadable = false;
    row.shown.clear();
    row.unreadable = fileRefused;
    row.filesAfter = {{settings, kSettingsBefore}};
    row.records = QStringList{kFileUnseenNotCopied};
    QTest::newRow("writable folder, an unreadable settings file, save, quit") << row;

    // Settings whose INI text has CR CR LF in it, which the store reads as
    // CR and a line end, and a store made while the editor is open (a card
    // that opens): neither the close nor the store's end changes a byte,
    // and in a read-only folder the temporary file still holds what the
    // settings file decodes to.
    const QByteArray crCrLf = "[Confid\r\r\nMS_Func=";
    row = EditorCase();
    row.settingsFile = crCrLf.toBase64() + '\n';
    row.storeMeanwhile = true;
    row.save = false;
    row.shown = QStringLiteral("[Confid\n\nMS_Func=");
    row.filesAfter = {{settings, row.settingsFile}};
    row.records = QStringList{kInexact};
    QTest::newRow("writable folder, CR CR LF in the settings, a store made meanwhile, quit") << row;
    row.readOnlyFolder = true;
    row.tmpLeft = crCrLf;
    row.filesAfter = {{settings, row.settingsFile}, {tmp, crCrLf}};
    QTest::newRow("read-only folder, CR CR LF in the settings, a store made meanwhile, quit") << row;
}

// The editor, as a user that file permissions bind, beside a settings file
// or a temporary file that holds something else than the settings it
// shows, or that it may not write: it shows that temporary file, or keeps
// what it did not show aside before a Save writes, or refuses the Save
// where it can do neither and says why. Whatever closes it then stores
// nothing.
void TestSettingsFileDialog::saveWritesOverOnlyWhatTheEditorShowed()
{
    QFETCH(EditorCase, row);
    if (getuid() != 0)
        QSKIP("needs root to become a user that file permissions bind");

    TestDir dir;
    const QString folder = QStringLiteral("program");
    QVERIFY(QDir().mkpath(folder + QStringLiteral("/settings")));
    const QString settingsFile = SettingsFixture::settingsFilePath(folder);
    if (row.settingsFile == kSettingsBefore)
        QVERIFY(SettingsFixture::writeSettingsFile(kIni, folder));
    else if (row.settingsFile != kAbsent)
        QVERIFY(SettingsFixture::writeRawSettingsFile(row.settingsFile, folder));
    if (row.tmpLeft != kAbsent)
        QVERIFY(SettingsFixture::writeTmpFile(row.tmpLeft, folder));
    for (QByteArray &bytes : row.filesAfter) {
        if (bytes == kSettingsBefore)
            bytes = SettingsFixture::settingsFileBytes(folder);
    }
    const QFile::Permissions none;
    if (row.settingsFile != kAbsent)
        QVERIFY(QFile::setPermissions(settingsFile, (row.settingsFileReadable ? kReadable : none)
                                                        | (row.settingsFileWritable ? kWritable : none)));
    // Its owner may make it writable.
    if (row.writableBeforeQuit)
        QVERIFY(::chown(QFile::encodeName(settingsFile).constData(), kNobodyId, kNobodyId) == 0);
    if (row.tmpLeft != kAbsent)
        QVERIFY(QFile::setPermissions(SettingsFixture::tmpFilePath(folder),
                                      row.tmpReadable ? kReadable | kWritable : QFile::ReadOwner | QFile::WriteOwner));
    QVERIFY(QFile::setPermissions(folder + QStringLiteral("/settings"),
                                  kReadable | kEnterable | (row.readOnlyFolder ? QFile::Permissions() : kWritable)));
    QVERIFY(QFile::setPermissions(dir.path(), kReadable | kEnterable | QFile::WriteOwner));
    QVERIFY(writeFileBytes(QStringLiteral("text"), kTyped));

    QStringList arguments{QStringLiteral("--folder"), folder, QStringLiteral("--as-nobody")};
    QVERIFY(addMeanwhile(&arguments, row.meanwhile, row.tmpMeanwhile));
    if (row.storeMeanwhile)
        arguments << QStringLiteral("--store-meanwhile");
    if (row.save)
        arguments << QStringLiteral("--save") << QStringLiteral("text");
    if (row.writableBeforeQuit)
        arguments << QStringLiteral("--writable-before-quit");
    const EditorRun run = runEditorProcess(arguments);
    QVERIFY2(run.exitCode == 0, qPrintable(run.output));

    QCOMPARE(run.fields.value(QStringLiteral("shown")), row.shown);
    const QString message = !row.refused.isEmpty()  ? notPermittedMessage(row.refused)
                          : !row.unreadable.isEmpty() ? notReadableMessage(row.unreadable)
                                                      : QString();
    QCOMPARE(run.fields.value(QStringLiteral("message")), message);
    if (!message.isEmpty())
        QCOMPARE(run.fields.value(QStringLiteral("left")), QString::fromUtf8(kTyped));
    QCOMPARE(settingsFolderFiles(folder), row.filesAfter);
    QVERIFY2(hasFileRecords(run.output, row.records), qPrintable(run.output));
}

// The keyboard focus is in the text when the editor opens: what the user
// types goes there, and Return is a line break, not a press of Save.
void TestSettingsFileDialog::opensWithTheFocusInTheText()
{
    TestDir dir;
    StoreGuard store;
    QVERIFY(SettingsFixture::writeSettingsFile(kIni));
    const QByteArray settingsBefore = SettingsFixture::settingsFileBytes();
    Editor editor;
    QVERIFY(QTest::qWaitForWindowExposed(editor.get()));
    QCOMPARE(editor->focusWidget(), static_cast<QWidget *>(editor.text()));

    // As the window system hands the keys over: to the window.
    for (const char key : QByteArray("Logo=3 "))
        QTest::keyClick(editor->windowHandle(), key);
    QTest::keyClick(editor->windowHandle(), Qt::Key_Return);
    QVERIFY(!editor.deleted());
    QCOMPARE(editor.text()->toPlainText(), QStringLiteral("Logo=3 \n") + QString::fromUtf8(kIni));
    QCOMPARE(SettingsFixture::settingsFileBytes(), settingsBefore);
    closeEditor(editor, CloseBy::Cancel);
    QVERIFY(editor.deleted());
}

void TestSettingsFileDialog::failureMessageInTheProgramsLanguage_data()
{
    QTest::addColumn<bool>("english");
    QTest::addColumn<QString>("message"); // %1: the settings folder
    QTest::newRow("zh") << false << kNoFolderMessage;
    QTest::newRow("en") << true
                        << "The settings could not be saved: there is no folder %1. Create it and press Save again, "
                           "or press Quit to keep the settings as they were. Your text is still in the editor.";
}

// The message of a Save that failed names the cause and the remedy in the
// language of the program's windows.
void TestSettingsFileDialog::failureMessageInTheProgramsLanguage()
{
    QFETCH(bool, english);
    QFETCH(QString, message);

    TestDir dir;
    StoreGuard store;
    InstalledCatalogue catalogue(english);
    QVERIFY(catalogue.isInstalled());
    Editor editor;
    editor.text()->setPlainText(QString::fromUtf8(kTyped));
    closeEditor(editor, CloseBy::Save);
    acknowledgeNotSaved(editor, QString::fromUtf8(kTyped), namingPath(message, QStringLiteral("settings")));
    if (QTest::currentTestFailed())
        return;
    closeEditor(editor, CloseBy::Cancel);
    QVERIFY(editor.deleted());
    QCOMPARE(QDir().entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

void TestSettingsFileDialog::failedSaveTakesBackWhatItKeptAside_data()
{
    QTest::addColumn<Lying>("lying");
    QTest::newRow("a link to the settings elsewhere: the link made aside is removed") << Lying::Link;
    QTest::newRow("a folder: moved back") << Lying::Folder;
}

// What a Save kept aside of what lies in the settings file's place is
// taken back when the write then fails (a file size limit that the Base64
// text passes): the folder is as it was.
void TestSettingsFileDialog::failedSaveTakesBackWhatItKeptAside()
{
    QFETCH(Lying, lying);

    TestDir dir;
    StoreGuard store;
    QVERIFY(QDir().mkpath(QStringLiteral("settings")));
    const QString target = dir.filePath(QStringLiteral("elsewhere"));
    QVERIFY(writeFileBytes(target, kIni.toBase64()));
    const QString settingsFile = SettingsFixture::settingsFilePath();
    QVERIFY(lying == Lying::Link ? QFile::link(target, settingsFile)
                                 : QDir().mkpath(settingsFile + QStringLiteral("/inside")));
    MessageCapture log;

    Editor editor;
    QCOMPARE(editor.text()->toPlainText(), lying == Lying::Link ? QString::fromUtf8(kIni) : QString());
    failSaveUnderSizeLimit(editor);
    if (QTest::currentTestFailed())
        return;
    if (lying == Lying::Link)
        QCOMPARE(QFileInfo(settingsFile).symLinkTarget(), target);
    else
        QVERIFY(QFileInfo::exists(settingsFile + QStringLiteral("/inside")));
    QCOMPARE(QDir(QStringLiteral("settings")).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot),
             lying == Lying::Link ? QStringList({QStringLiteral("cTc0MTAuaW5p"), QStringLiteral("tmp")})
                                  : QStringList({QStringLiteral("cTc0MTAuaW5p")}));
    QCOMPARE(fileState(target), kIni.toBase64());
    QVERIFY(hasFileRecords(log.messages().join(QLatin1Char('\n')),
                           lying == Lying::Link ? QStringList{kLinkKept, kSaveFailed, kLinkRemoved}
                                                : QStringList{kFileUnseenKept, kSaveFailed, kFileMovedBack}));
    closeEditor(editor, CloseBy::Cancel);
    QVERIFY(editor.deleted());
}

// A store made while the editor was open (a card opened meanwhile) reads
// the temporary file and writes it back at the program's end: after a
// Save that failed and Quit, it holds the settings as they were, so that
// nothing new is stored then.
void TestSettingsFileDialog::storeMadeWhileOpenKeepsTheSettingsAfterAFailedSave()
{
    TestDir dir;
    StoreGuard store;
    QVERIFY(SettingsFixture::writeSettingsFile(kIni));
    const QByteArray settingsBefore = SettingsFixture::settingsFileBytes();

    Editor editor;
    QCOMPARE(SettingManage::get_setting(QStringLiteral("Config/Language")).toInt(), 1);
    failSaveUnderSizeLimit(editor);
    if (QTest::currentTestFailed())
        return;
    closeEditor(editor, CloseBy::Cancel);
    QVERIFY(editor.deleted());
    QCOMPARE(fileState(kTmp), kIni);
    SettingManage::destroy_instance();
    QCOMPARE(settingsFolderFiles(), Files({{QStringLiteral("cTc0MTAuaW5p"), settingsBefore}}));
}

void TestSettingsFileDialog::saveKilledAfterEveryRename_data()
{
    QTest::addColumn<QByteArray>("settingsFile"); // as it lies there when the editor opens
    QTest::addColumn<QByteArray>("meanwhile");    // kAbsent: none; written as the settings file while open
    QTest::addColumn<QByteArray>("tmpMeanwhile"); // kAbsent: none; written as the temporary file while open
    QTest::addColumn<bool>("asLink"); // the settings file is a link to a file elsewhere that holds them

    const QByteArray other = QByteArray("[Config]\nLanguage=0\n").toBase64();
    QTest::newRow("settings saved meanwhile by another copy") << kIni.toBase64() << other << kAbsent << false;
    QTest::newRow("settings the editor cannot show exactly")
        << QByteArray("[Config]\rLanguage=1\r").toBase64() << kAbsent << kAbsent << false;
    QTest::newRow("plain INI as the settings file") << kIni << kAbsent << kAbsent << false;
    QTest::newRow("the temporary file written meanwhile")
        << kIni.toBase64() << kAbsent << QByteArray("[Config]\nLanguage=2\n") << false;
    QTest::newRow("a link to the settings elsewhere") << kIni.toBase64() << kAbsent << kAbsent << true;
}

// A Save that keeps the settings file aside, killed right after each file
// it gives a name (the copy or the link kept aside, the new settings file,
// the temporary file moved aside): a settings file lies there after every
// kill, with its old bytes or the new settings (a link still leads to the
// file it led to, unchanged), and the next start and close read it and
// leave it as it is.
void TestSettingsFileDialog::saveKilledAfterEveryRename()
{
    QFETCH(QByteArray, settingsFile);
    QFETCH(QByteArray, meanwhile);
    QFETCH(QByteArray, tmpMeanwhile);
    QFETCH(bool, asLink);
    const QByteArray before = meanwhile != kAbsent ? meanwhile : settingsFile;
    const QByteArray saved = kTyped.toBase64();

    constexpr int kMostRenames = 20;
    for (int kill = 1;; ++kill) {
        QVERIFY2(kill <= kMostRenames, "the Save did not end");
        TestDir dir;
        const QString folder = QStringLiteral("program");
        const QString target = dir.filePath(QStringLiteral("elsewhere"));
        if (asLink) {
            QVERIFY(QDir().mkpath(folder + QStringLiteral("/settings")));
            QVERIFY(writeFileBytes(target, settingsFile));
            QVERIFY(QFile::link(target, SettingsFixture::settingsFilePath(folder)));
        } else {
            QVERIFY(SettingsFixture::writeRawSettingsFile(settingsFile, folder));
        }
        QVERIFY(writeFileBytes(QStringLiteral("text"), kTyped));
        QStringList arguments{QStringLiteral("--folder"), folder, QStringLiteral("--save"), QStringLiteral("text"),
                              QStringLiteral("--kill-after-renames"), QString::number(kill)};
        QVERIFY(addMeanwhile(&arguments, meanwhile, tmpMeanwhile));
        const EditorRun run = runEditorProcess(arguments);
        const bool killed = run.exitCode == -1;
        QVERIFY2(killed || run.exitCode == 0, qPrintable(run.output));

        const QByteArray afterKill = fileState(SettingsFixture::settingsFilePath(folder));
        QVERIFY2(afterKill == before || afterKill == saved, qPrintable(QStringLiteral("kill %1").arg(kill)));
        if (asLink)
            QCOMPARE(fileState(target), settingsFile);
        // The next start and close.
        {
            QVERIFY(QDir::setCurrent(folder));
            StoreGuard store;
            SettingManage::get_instance();
            QCOMPARE(SettingManage::isInited(), FileCodeBase64::is_base64_text(afterKill));
        }
        QVERIFY(QDir::setCurrent(dir.path()));
        QCOMPARE(fileState(SettingsFixture::settingsFilePath(folder)), afterKill);
        if (!killed) {
            QCOMPARE(afterKill, saved);
            QVERIFY2(kill > 1, "nothing was given a name");
            break;
        }
    }
}

void TestSettingsFileDialog::anotherCopysStoreKeepsASavedEdit_data()
{
    QTest::addColumn<bool>("killSave"); // else the other copy's decoding lands after the Save
    QTest::newRow("its decoding lands in settings/tmp after the Save") << false;
    QTest::newRow("it runs while the Save is killed after each name it gives") << true;
}

// Another copy of the program in the same folder, whose store read the
// settings before this copy's editor saved an edit and ends after it:
// it changed nothing, and writes nothing back at its end, so the saved
// edit stays the settings (where the Save was killed before it landed,
// the old ones stay).
void TestSettingsFileDialog::anotherCopysStoreKeepsASavedEdit()
{
    QFETCH(bool, killSave);
    const QByteArray before = kIni.toBase64();
    const QByteArray saved = kTyped.toBase64();

    constexpr int kMostRenames = 20;
    for (int kill = 1;; ++kill) {
        QVERIFY2(kill <= kMostRenames, "the Save did not end");
        TestDir dir;
        const QString folder = QStringLiteral("program");
        QVERIFY(SettingsFixture::writeSettingsFile(kIni, folder));
        QVERIFY(writeFileBytes(QStringLiteral("text"), kTyped));
        const QString go = dir.filePath(QStringLiteral("go"));

        QProcess other;
        prepareWindowProcess(other);
        other.start(QStringLiteral(Q7411_EDITOR_RUN_PATH),
                    {QStringLiteral("--folder"), folder, QStringLiteral("--store"),
                     killSave ? QStringLiteral("--end-when") : QStringLiteral("--hold-tmp-until"), go});
        QVERIFY(waitForLine(other, killSave ? "store made" : "holding"));
        QStringList arguments{QStringLiteral("--folder"), folder, QStringLiteral("--save"), QStringLiteral("text")};
        if (killSave)
            arguments << QStringLiteral("--kill-after-renames") << QString::number(kill);
        const EditorRun run = runEditorProcess(arguments);
        const bool killed = run.exitCode == -1;
        QVERIFY2(killed || run.exitCode == 0, qPrintable(run.output));
        QVERIFY(writeFileBytes(go, QByteArray()));
        QVERIFY(other.waitForFinished(-1));
        QCOMPARE(other.exitCode(), 0);

        const QByteArray after = fileState(SettingsFixture::settingsFilePath(folder));
        QVERIFY2(after == saved || (killed && after == before), qPrintable(QStringLiteral("kill %1").arg(kill)));
        // Nothing to keep aside, and the decoded copy gone with the store
        // (a kill may leave a scrap of a write under a name of its own).
        const QStringList names = settingsFolderFiles(folder).keys();
        QVERIFY2(!names.contains(QStringLiteral("tmp")) && names.filter(QStringLiteral(".unsaved-")).isEmpty(),
                 qPrintable(names.join(QLatin1Char(' '))));
        if (!killed)
            break;
    }
}

// Another copy of the program saves the settings right before this copy's
// editor reads the settings file, once for each of its reads, from the
// editor's opening on: what the editor shows and what it counts as seen
// come from one read, so a Save never writes over the other copy's
// settings unseen. They were shown, or stay the settings file, or are kept
// aside (or the other copy's Save came after this one's, and is the
// settings file).
void TestSettingsFileDialog::anotherCopysSaveBeforeEachReadIsKept()
{
    const QByteArray other = QByteArray("[Config]\nLanguage=0\n").toBase64();
    const QString settings = QStringLiteral("cTc0MTAuaW5p");
    constexpr int kMostReads = 30;
    for (int read = 1;; ++read) {
        QVERIFY2(read <= kMostReads, "the editor's reads did not end");
        TestDir dir;
        const QString folder = QStringLiteral("program");
        QVERIFY(SettingsFixture::writeSettingsFile(kIni, folder));
        QVERIFY(writeFileBytes(QStringLiteral("text"), kTyped));
        QVERIFY(writeFileBytes(QStringLiteral("other"), other));

        const EditorRun run = runEditorProcess({QStringLiteral("--folder"), folder, QStringLiteral("--save"),
                                                QStringLiteral("text"), QStringLiteral("--saved-before-open"),
                                                QString::number(read), QStringLiteral("other")});
        QVERIFY2(run.exitCode == 0, qPrintable(run.output));
        const Files files = settingsFolderFiles(folder);
        if (!run.output.split(QLatin1Char('\n')).contains(QStringLiteral("saved by another copy"))) {
            QCOMPARE(files, Files({{settings, kTyped.toBase64()}}));
            QVERIFY2(read > 1, "the editor did not read the settings file");
            break;
        }
        const QString where = QStringLiteral("before read %1: ").arg(read) + QStringList(files.keys()).join(' ');
        const bool shown = run.fields.value(QStringLiteral("shown")).toUtf8().toBase64() == other;
        QVERIFY2(shown || files.values().contains(other), qPrintable(where));
        QVERIFY2(files.value(settings) == kTyped.toBase64() || files.value(settings) == other, qPrintable(where));
    }
}

void TestSettingsFileDialog::saveInAReadOnlyFolderKilledAfterEveryWrite_data()
{
    QTest::addColumn<QByteArray>("text");    // saved over kIni
    QTest::addColumn<bool>("tmpLeft");       // the decoded copy a run there leaves, written first

    const QByteArray longer = kIni + "[More]\nA=" + QByteArray(200, 'a') + '\n';
    QTest::newRow("a longer text, settings/tmp there") << longer << true;
    QTest::newRow("a longer text, no settings/tmp") << longer << false;
    QTest::newRow("a shorter text, settings/tmp there") << kTyped << true;
    QTest::newRow("a shorter text, no settings/tmp") << kTyped << false;
    // Base64 text of the same length, which differs in one place only.
    QTest::newRow("a text of the same length, no settings/tmp") << QByteArray(kIni).replace("Logo=0", "Logo=1")
                                                                << false;
}

// In a settings folder that may not be written into, a Save writes the
// files in place; killed right after each of its writes, it leaves a
// settings file that decodes to the old settings or to the new ones,
// exactly.
void TestSettingsFileDialog::saveInAReadOnlyFolderKilledAfterEveryWrite()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, tmpLeft);
    if (getuid() != 0)
        QSKIP("needs root to become a user that file permissions bind");

    constexpr int kMostWrites = 20;
    for (int kill = 1;; ++kill) {
        QVERIFY2(kill <= kMostWrites, "the Save did not end");
        TestDir dir;
        const QString folder = QStringLiteral("program");
        QVERIFY(SettingsFixture::writeSettingsFile(kIni, folder));
        QVERIFY(QFile::setPermissions(SettingsFixture::settingsFilePath(folder), kReadable | kWritable));
        if (tmpLeft) {
            QVERIFY(SettingsFixture::writeTmpFile(kIni, folder));
            QVERIFY(QFile::setPermissions(SettingsFixture::tmpFilePath(folder), kReadable | kWritable));
        }
        QVERIFY(QFile::setPermissions(folder + QStringLiteral("/settings"), kReadable | kEnterable));
        QVERIFY(QFile::setPermissions(dir.path(), kReadable | kEnterable | QFile::WriteOwner));
        QVERIFY(writeFileBytes(QStringLiteral("text"), text));

        const EditorRun run = runEditorProcess({QStringLiteral("--folder"), folder, QStringLiteral("--as-nobody"),
                                                QStringLiteral("--save"), QStringLiteral("text"),
                                                QStringLiteral("--kill-after-writes"), QString::number(kill)});
        QVERIFY(run.exitCode != kChildCannotSetUp);
        const bool killed = run.exitCode == -1;
        QVERIFY2(killed || run.exitCode == 0, qPrintable(run.output));

        IniText settings;
        const auto decoding = FileCodeBase64::decode_settings(SettingsFixture::settingsFilePath(folder), &settings);
        const QString where = QStringLiteral("kill %1: ").arg(kill) + QString::fromLatin1(fileState(
                                  SettingsFixture::settingsFilePath(folder)));
        QVERIFY2(decoding == FileCodeBase64::Decoding::Decoded, qPrintable(where));
        QVERIFY2(settings.bytes() == kIni || settings.bytes() == text, qPrintable(where));
        if (!killed) {
            QCOMPARE(settings.bytes(), text);
            QVERIFY2(kill > 1, "nothing was written");
            break;
        }
    }
}

void TestSettingsFileDialog::screenshots_data()
{
    QTest::addColumn<bool>("english");
    QTest::addColumn<QString>("save");
    QTest::addColumn<QString>("cancel");
    QTest::newRow("zh") << false << "保存" << "取消";
    QTest::newRow("en") << true << "Save" << "Quit";
}

// The editor as the main window opens it, over settings like the example
// folder's.
void TestSettingsFileDialog::screenshots()
{
    QFETCH(bool, english);
    QFETCH(QString, save);
    QFETCH(QString, cancel);

    TestDir dir;
    StoreGuard store;
    InstalledCatalogue catalogue(english);
    const QByteArray ini = QByteArrayLiteral("[Config]\nLanguage=") + (english ? "1" : "0")
                           + "\nLogo=0\nMS_Func=1\nUpgPath=example\nAccessCode=KV926\n\n[Version]\nV=V1.0 example\n";
    QVERIFY(SettingsFixture::writeSettingsFile(ini));
    Editor editor;
    QVERIFY(QTest::qWaitForWindowExposed(editor.get()));
    QCOMPARE(editor->findChild<QPushButton *>(QStringLiteral("pb_SaveFile"))->text(), save);
    QCOMPARE(editor->findChild<QPushButton *>(QStringLiteral("pb_Cancle"))->text(), cancel);
    QCOMPARE(editor.text()->toPlainText().toUtf8(), ini);

    const QImage shot = editor->grab().toImage();
    QCOMPARE(shot.size(), QSize(818, 722));
    QVERIFY(QDir().mkpath(QStringLiteral(Q7411_SCREENSHOT_DIR)));
    const QString name = QStringLiteral("settings_editor_%1.png").arg(english ? "en" : "zh");
    QVERIFY(shot.save(QStringLiteral(Q7411_SCREENSHOT_DIR "/") + name));
    editor.click("pb_Cancle");
}

QTEST_MAIN(TestSettingsFileDialog)
#include "tst_settingsfiledialog.moc"
