// The settings store, its Base64 file coder and the base folder rules.
// Paths follow the Windows rule (base "."), so each test's files live in
// its own temporary current directory.
#include "User/Module/settingmanage/basefolder.h"
#include "User/Module/settingmanage/filecodebase64.h"
#include "User/Module/settingmanage/inplacewriter.h"
#include "User/Module/settingmanage/settingmanage.h"
#include "User/Module/settingmanage/settingsfiles.h"
#include "support/childprocess.h"
#include "support/messagecapture.h"
#include "support/settingsfixture.h"
#include "support/testbytes.h"
#include "support/testdir.h"
#include "support/testfiles.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QtTest>

#include <cstdio>
#include <functional>
#include <sys/stat.h>

namespace {

const QString kSettings = QStringLiteral("./settings/cTc0MTAuaW5p");
const QString kTmp = QStringLiteral("./settings/tmp");

// Destroys the store before the test's folder goes away.
struct StoreGuard
{
    ~StoreGuard() { SettingManage::destroy_instance(); }
};

const QByteArray kAbsent = QByteArrayLiteral("<absent>");
const QByteArray kFolder = QByteArrayLiteral("<folder>"); // a folder in the file's place

// Makes what a table row describes at path: nothing, a folder or a file.
bool makeFileState(const QString &path, const QByteArray &state)
{
    if (state == kAbsent)
        return true;
    if (state == kFolder)
        return QDir().mkpath(path);
    return writeFileBytes(path, state);
}

// The files of the settings folder that kept edits a write-back lost.
QStringList unsavedFiles()
{
    return QDir(QStringLiteral("settings"))
        .entryList({QStringLiteral("tmp.unsaved-*")}, QDir::Files, QDir::Name);
}

// The record a store leaves when it does not read a settings file.
const QString kLeftAsItIs =
    QStringLiteral("settings file is not Base64 text, read as no settings and left as it is, path = ");
const QString kTmpNotWritten =
    QStringLiteral("temporary settings file cannot be written, settings neither read nor written back, path = ");

// Settings files that are not one Base64 text, white space left out.
void addNotBase64Rows()
{
    const QByteArray ini = "[Config]\nLanguage=1\nLogo=0\n";
    QRandomGenerator seeded(19);
    QTest::newRow("plain INI text") << ini;
    QTest::newRow("random bytes") << randomBytes(1 << 20, seeded);
    QTest::newRow("short text, not Base64") << QByteArray("hello, settings");
    QTest::newRow("two Base64 texts, one after the other") << QByteArray("YQ==\nYQ==\n");
    QTest::newRow("one letter too many") << ini.toBase64() + "Q\n";
    QTest::newRow("white space only") << QByteArray(" \n\t\r\n");
}

// In a child, optionally as a user that file permissions bind: a store is
// made, read and destroyed. 0 when it read no settings and its records
// pass the check, 1 when it read settings, 2 when the records fail it.
int storeRunInChild(bool dropRoot, const std::function<bool(const QStringList &)> &recordsAreRight)
{
    return runInChild([&] {
        if (dropRoot && !dropRootPrivileges())
            return kChildCannotSetUp;
        MessageCapture log;
        SettingManage::get_instance();
        const bool inited = SettingManage::isInited();
        const QVariant language = SettingManage::get_setting(QStringLiteral("Config/Language"));
        SettingManage::destroy_instance();
        if (inited || language.isValid())
            return 1;
        return recordsAreRight(log.messages()) ? 0 : 2;
    });
}

// In a child as a user that file permissions bind, under a file size limit
// when limitBytes is not 0: a store is made, body runs with it and the
// store is destroyed. 0 when body returned true and the records pass
// recordsAreRight (1: body failed; 2: the records did not pass, and are
// printed on standard error).
int storeAsUserInChild(qint64 limitBytes, const std::function<bool()> &body,
                       const std::function<bool(const QStringList &)> &recordsAreRight)
{
    return runInChild([&] {
        if (!dropRootPrivileges() || (limitBytes != 0 && !limitFileSize(limitBytes)))
            return kChildCannotSetUp;
        MessageCapture log;
        SettingManage::get_instance();
        const bool bodyPassed = body();
        SettingManage::destroy_instance();
        const QStringList records = log.messages();
        if (!bodyPassed)
            return 1;
        if (!recordsAreRight(records)) {
            std::fprintf(stderr, "records:\n%s\n", qPrintable(records.join(QLatin1Char('\n'))));
            return 2;
        }
        return 0;
    });
}

// The file's inode, 0 when it is missing: a file replaced by a copy gets
// another.
ino_t inodeOf(const QString &path)
{
    struct stat st = {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// The files of the settings folder below base, and their bytes, each on a
// line of its own.
QString settingsFolderState(const QString &base)
{
    QStringList lines;
    const QDir settings(base + QStringLiteral("/settings"));
    for (const QString &name : settings.entryList(QDir::Files | QDir::System | QDir::Hidden, QDir::Name))
        lines << name + QLatin1Char(' ') + QString::fromLatin1(fileState(settings.filePath(name)).toBase64());
    return lines.join(QLatin1Char('\n'));
}

// INI text of about `bytes` bytes.
QByteArray longIni(int bytes)
{
    QByteArray ini = "[Config]\nLanguage=1\n[Version]\nV=";
    ini += QByteArray(bytes - ini.size() - 1, 'v');
    return ini + '\n';
}

} // namespace

Q_DECLARE_METATYPE(Platform)

class TestSettingManage : public QObject
{
    Q_OBJECT

private slots:
    void baseFolderRules_data();
    void baseFolderRules();
    void currentPlatformIsWindowsRule();

    void fileCoding_data();
    void fileCoding();
    void settingsDecoding_data();
    void settingsDecoding();
    void failedWriteLeavesDestination_data();
    void failedWriteLeavesDestination();
    void inPlaceWrite_data();
    void inPlaceWrite();
    void inPlaceWriteToReadOnlyFile();

    void storeStates_data();
    void storeStates();
    void noSettingsFolder();
    void missingKeysReadAsZeroOrEmpty();
    void textsReadAsWritten_data();
    void textsReadAsWritten();
    void settingsAsReadKeepTheirBytes_data();
    void settingsAsReadKeepTheirBytes();
    void notBase64FileLeftAsItIs_data();
    void notBase64FileLeftAsItIs();
    void temporaryFileCannotBeWritten();
    void temporaryFileThatIsNoRegularFile_data();
    void temporaryFileThatIsNoRegularFile();
    void temporaryFileLinkNotReadAtTheEnd();
    void keptNameIsFree_data();
    void keptNameIsFree();
    void settingsFileLinkNotWrittenThrough();
    void writeBackKeepsSettingsSavedMeanwhile_data();
    void writeBackKeepsSettingsSavedMeanwhile();
    void crLfIniStoredWithLf();
    void changedSettingsWrittenInOneLine();
    void crOnlyIniSurvivesTheWriteBack();
    void writeBackAtDestruction();
    void failedWriteBackKeepsEditsAside();
    void readOnlyFolderUnderSizeLimit();
    void unchangedWriteWritesNothing_data();
    void unchangedWriteWritesNothing();
    void undecodableSettingsLeaveTemporaryFileAlone();
    void staleTemporaryFileThatCannotBeReplaced();
    void destructionLogsAndRunsOnce();
    void newInstanceRereadsTheFile();
    void permissionOfTheTemporaryFile();
};

void TestSettingManage::baseFolderRules_data()
{
    QTest::addColumn<Platform>("platform");
    QTest::addColumn<QString>("applicationDir");
    QTest::addColumn<QString>("settingsBase");
    QTest::addColumn<QString>("packageBase");

    QTest::newRow("windows") << Platform::Windows << QStringLiteral("/opt/q7411")
                             << QStringLiteral(".") << QStringLiteral("./");
    QTest::newRow("macos absolute")
        << Platform::MacOS << QStringLiteral("/Applications/Q7411.app/Contents/MacOS")
        << QStringLiteral("/Applications/Q7411.app/Contents/MacOS")
        << QStringLiteral("/Applications/Q7411.app/Contents/MacOS");
    QTest::newRow("macos made absolute and clean")
        << Platform::MacOS << QStringLiteral("/a/b/../c/")
        << QStringLiteral("/a/c") << QStringLiteral("/a/c");
    const QString relative = QDir::currentPath() + QStringLiteral("/bin");
    QTest::newRow("macos relative made absolute")
        << Platform::MacOS << QStringLiteral("bin") << relative << relative;
}

void TestSettingManage::baseFolderRules()
{
    QFETCH(Platform, platform);
    QFETCH(QString, applicationDir);
    QFETCH(QString, settingsBase);
    QFETCH(QString, packageBase);

    QCOMPARE(settingsBaseFolder(platform, applicationDir), settingsBase);
    QCOMPARE(packageBaseFolder(platform, applicationDir), packageBase);
}

void TestSettingManage::currentPlatformIsWindowsRule()
{
#ifdef Q_OS_MACOS
    QCOMPARE(currentPlatform(), Platform::MacOS);
#else
    QCOMPARE(currentPlatform(), Platform::Windows);
    QCOMPARE(settingsBaseFolder(), QStringLiteral("."));
    QCOMPARE(packageBaseFolder(), QStringLiteral("./"));
#endif
}

void TestSettingManage::fileCoding_data()
{
    QTest::addColumn<bool>("encode");
    QTest::addColumn<QByteArray>("source"); // kAbsent: no source file; kFolder: a folder
    QTest::addColumn<QByteArray>("destinationBefore"); // likewise
    QTest::addColumn<QByteArray>("destinationAfter");
    QTest::addColumn<bool>("ok");

    const QByteArray ini = "[Config]\nLanguage=1\n";
    QTest::newRow("encode: one line, no line end")
        << true << ini << kAbsent << ini.toBase64() << true;
    QTest::newRow("encode: CR LF read as LF")
        << true << QByteArray("[Config]\r\nLanguage=1\r\n") << kAbsent << ini.toBase64() << true;
    QTest::newRow("encode: lines ended by CR alone kept")
        << true << QByteArray("[Config]\rLanguage=1\r") << kAbsent
        << QByteArray("[Config]\rLanguage=1\r").toBase64() << true;
    QTest::newRow("encode: only CR LF taken as LF")
        << true << QByteArray("[Config]\r\nLanguage=1\rLogo=2\r\r\n") << kAbsent
        << QByteArray("[Config]\nLanguage=1\rLogo=2\r\n").toBase64() << true;
    QTest::newRow("encode: truncates a longer destination")
        << true << QByteArray("a") << QByteArray("0123456789") << QByteArray("YQ==") << true;
    QTest::newRow("encode: UTF-8 bytes kept")
        << true << QByteArray("[Version]\nV=版本 1\n") << kAbsent
        << QByteArray("[Version]\nV=版本 1\n").toBase64() << true;
    // The standard alphabet, not the URL one ("-" and "_").
    QTest::newRow("encode: '+' and '/'")
        << true << QByteArray("\xfb\xff\xbf\xfb\xef") << kAbsent << QByteArray("+/+/++8=") << true;
    QTest::newRow("decode") << false << ini.toBase64() << kAbsent << ini << true;
    QTest::newRow("decode: '+' and '/'")
        << false << QByteArray("+/+/++8=") << kAbsent << QByteArray("\xfb\xff\xbf\xfb\xef") << true;
    QTest::newRow("decode: line end after the text")
        << false << ini.toBase64() + "\n" << kAbsent << ini << true;
    QTest::newRow("decode: CR LF and blanks inside")
        << false << QByteArray("W0Nvbm \r\nZpZ10K\tTGFu Z3VhZ2U9MQo=\r\n") << kAbsent << ini << true;
    QTest::newRow("decode: characters outside the alphabet skipped")
        << false << QByteArray("W0Nv*bmZp!Z10KTGFu-Z3VhZ2U9MQo=") << kAbsent << ini << true;
    QTest::newRow("missing source: destination not created")
        << true << kAbsent << kAbsent << kAbsent << true;
    QTest::newRow("missing source: destination unchanged")
        << false << kAbsent << QByteArray("old") << QByteArray("old") << true;
    QTest::newRow("empty source: destination unchanged")
        << false << QByteArray() << QByteArray("old") << QByteArray("old") << true;
    QTest::newRow("empty source: encode leaves destination")
        << true << QByteArray() << QByteArray("old") << QByteArray("old") << true;
    QTest::newRow("unreadable source: failure, destination unchanged")
        << false << kFolder << QByteArray("old") << QByteArray("old") << false;
    QTest::newRow("destination cannot be written: failure")
        << true << ini << kFolder << kFolder << false;
}

void TestSettingManage::fileCoding()
{
    QFETCH(bool, encode);
    QFETCH(QByteArray, source);
    QFETCH(QByteArray, destinationBefore);
    QFETCH(QByteArray, destinationAfter);
    QFETCH(bool, ok);

    TestDir dir;
    QVERIFY(makeFileState(QStringLiteral("src"), source));
    QVERIFY(makeFileState(QStringLiteral("dst"), destinationBefore));

    const bool result = encode ? FileCodeBase64::file_encode(QStringLiteral("src"), QStringLiteral("dst"))
                               : FileCodeBase64::file_decode(QStringLiteral("src"), QStringLiteral("dst"));

    QCOMPARE(result, ok);
    if (destinationAfter == kFolder)
        QVERIFY(QFileInfo(QStringLiteral("dst")).isDir());
    else
        QCOMPARE(fileState(QStringLiteral("dst")), destinationAfter);
    if (source != kFolder)
        QCOMPARE(fileState(QStringLiteral("src")), source);
    // Nothing left beside them.
    QStringList entries;
    if (destinationAfter != kAbsent)
        entries << QStringLiteral("dst");
    if (source != kAbsent)
        entries << QStringLiteral("src");
    QCOMPARE(QDir().entryList(QDir::AllEntries | QDir::NoDotAndDotDot), entries);
}

void TestSettingManage::settingsDecoding_data()
{
    QTest::addColumn<QByteArray>("source"); // kAbsent: no source file; kFolder: a folder
    QTest::addColumn<int>("result");        // FileCodeBase64::Decoding
    QTest::addColumn<QByteArray>("bytes");

    using D = FileCodeBase64::Decoding;
    const QByteArray ini = "[Config]\nLanguage=1\nLogo=2\nMS_Func=1\nUpgPath=example\n\n[Version]\nV=V1.0 build 7\n";
    const QByteArray b64 = ini.toBase64();
    QVERIFY(b64.size() > 76 && b64.endsWith('='));
    QTest::newRow("one line") << b64 << int(D::Decoded) << ini;
    QTest::newRow("one line, then a line end") << b64 + "\n" << int(D::Decoded) << ini;
    QTest::newRow("one line, then CR LF") << b64 + "\r\n" << int(D::Decoded) << ini;
    QTest::newRow("two line ends") << b64 + "\n\n" << int(D::Decoded) << ini;
    QTest::newRow("a line end before the text") << "\n" + b64 << int(D::Decoded) << ini;
    // As base64 writes it, and tools that wrap at 64 columns with CR LF.
    QTest::newRow("lines of 76") << SettingsFixture::base64InLines(ini, 76) << int(D::Decoded) << ini;
    QTest::newRow("lines of 64, CR LF") << SettingsFixture::base64InLines(ini, 64, "\r\n") << int(D::Decoded) << ini;
    QTest::newRow("blanks and tabs inside") << b64.left(6) + " \t " + b64.mid(6) + "\t" << int(D::Decoded) << ini;
    QTest::newRow("no '=' completion") << QByteArray(b64).replace('=', "") + "\n" << int(D::Decoded) << ini;
    QTest::newRow("no '=' completion, one byte") << QByteArray("YQ") << int(D::Decoded) << QByteArray("a");
    QTest::newRow("no '=' completion, two bytes") << QByteArray("YWI") << int(D::Decoded) << QByteArray("ab");
    QTest::newRow("'=' completion, two bytes") << QByteArray("YWI=") << int(D::Decoded) << QByteArray("ab");
    QTest::newRow("'+' and '/'") << QByteArray("+/+/++8=") << int(D::Decoded) << QByteArray("\xfb\xff\xbf\xfb\xef");
    QTest::newRow("characters outside the alphabet") << QByteArray("W0Nv*bmZp!Z10KTGFu-Z3VhZ2U9MQo=")
                                                     << int(D::NotBase64) << QByteArray();
    QTest::newRow("URL alphabet") << QByteArray("-_-_--8=") << int(D::NotBase64) << QByteArray();
    QTest::newRow("a letter after the completion") << QByteArray("YQ==YQ==") << int(D::NotBase64) << QByteArray();
    QTest::newRow("a letter after '='") << QByteArray("YW=J") << int(D::NotBase64) << QByteArray();
    QTest::newRow("one letter too many") << QByteArray("YWJjZ") << int(D::NotBase64) << QByteArray();
    QTest::newRow("a completion too long") << QByteArray("YQ===") << int(D::NotBase64) << QByteArray();
    QTest::newRow("a completion too short") << QByteArray("YQ=") << int(D::NotBase64) << QByteArray();
    QTest::newRow("a completion where none is due") << QByteArray("YWJj=") << int(D::NotBase64) << QByteArray();
    QTest::newRow("a whole group of completion") << QByteArray("YWJj====") << int(D::NotBase64) << QByteArray();
    QTest::newRow("completion alone") << QByteArray("====") << int(D::NotBase64) << QByteArray();
    QTest::newRow("white space only") << QByteArray(" \r\n") << int(D::NotBase64) << QByteArray();
    QTest::newRow("plain INI") << ini << int(D::NotBase64) << QByteArray();
    QTest::newRow("missing source") << kAbsent << int(D::NoContent) << QByteArray();
    QTest::newRow("empty source") << QByteArray() << int(D::NoContent) << QByteArray();
    QTest::newRow("unreadable source") << kFolder << int(D::SourceUnreadable) << QByteArray();
}

// A settings file is read when, white space left out, it is one Base64
// text of the standard alphabet, as Base64 tools write it; anything else
// is not decoded at all.
void TestSettingManage::settingsDecoding()
{
    QFETCH(QByteArray, source);
    QFETCH(int, result);
    QFETCH(QByteArray, bytes);

    TestDir dir;
    QVERIFY(makeFileState(QStringLiteral("src"), source));
    IniText decoded(QByteArrayLiteral("left over"));
    QCOMPARE(int(FileCodeBase64::decode_settings(QStringLiteral("src"), &decoded)), result);
    QCOMPARE(decoded.bytes(), bytes);
    if (source != kFolder && source != kAbsent && !source.isEmpty())
        QCOMPARE(FileCodeBase64::is_base64_text(source), result == int(FileCodeBase64::Decoding::Decoded));
}

void TestSettingManage::failedWriteLeavesDestination_data()
{
    QTest::addColumn<bool>("encode");
    QTest::addColumn<int>("sourceBytes");

    // Below the file device's buffer the bytes reach the disk only when the
    // buffer is flushed; above it they are written at once.
    QTest::newRow("encode, buffered") << true << 3000;
    QTest::newRow("encode, written through") << true << 40000;
    QTest::newRow("decode, buffered") << false << 3000;
}

// A write that runs out of room (here a file size limit of 1 KiB, in a
// child process) fails and leaves the destination as it was, with no copy
// left beside it.
void TestSettingManage::failedWriteLeavesDestination()
{
    QFETCH(bool, encode);
    QFETCH(int, sourceBytes);

    TestDir dir;
    const QByteArray plain = longIni(sourceBytes);
    QVERIFY(writeFileBytes(QStringLiteral("src"), encode ? plain : plain.toBase64()));
    const QByteArray before = QByteArray("[Config]\nLogo=1\n").toBase64();
    QVERIFY(writeFileBytes(QStringLiteral("dst"), before));

    const int code = runInChild([encode] {
        if (!limitFileSize(1024))
            return kChildCannotSetUp;
        const QString src = QStringLiteral("src");
        const QString dst = QStringLiteral("dst");
        const bool ok = encode ? FileCodeBase64::file_encode(src, dst) : FileCodeBase64::file_decode(src, dst);
        return ok ? 0 : 1;
    });
    QVERIFY(code != kChildCannotSetUp);
    QCOMPARE(code, 1);
    QCOMPARE(fileState(QStringLiteral("dst")), before);
    QCOMPARE(QDir().entryList(QDir::Files), QStringList({QStringLiteral("dst"), QStringLiteral("src")}));
}

void TestSettingManage::inPlaceWrite_data()
{
    QTest::addColumn<QByteArray>("before"); // kAbsent: no file
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("limitBytes"); // file size limit, 0: none
    QTest::addColumn<bool>("ok");

    const QByteArray ini = "[Config]\nLanguage=1\nLogo=0\nUpgPath=package\n"; // 43 bytes
    QByteArray otherIni = ini; // the same size, different at 9 and at 35
    otherIni[9] = 'l';
    otherIni[35] = 'P';
    QTest::newRow("longer") << ini.left(20) << ini << 0 << true;
    QTest::newRow("longer, different inside the old size") << otherIni.left(20) << ini << 0 << true;
    QTest::newRow("shorter") << ini << otherIni.left(20) << 0 << true;
    QTest::newRow("same size") << ini << otherIni << 0 << true;
    QTest::newRow("same size, only the last byte differs") << ini << ini.left(ini.size() - 1) + ';' << 0 << true;
    QTest::newRow("empty") << ini << QByteArray() << 0 << true;
    QTest::newRow("from empty") << QByteArray() << ini << 0 << true;
    // Any byte written at 16 or beyond would fail: none is.
    QTest::newRow("identical: nothing written") << ini << ini << 16 << true;
    // Nothing is written beyond the old end: the new text, and blanks up
    // to the old length where it is shorter, go over the old bytes.
    QTest::newRow("same size, under a limit at the old size") << ini << otherIni << 43 << true;
    QTest::newRow("shorter, under a limit at the old size") << ini << otherIni.left(12) << 43 << true;
    QTest::newRow("missing: not made") << kAbsent << ini << 0 << false;
    // The new end fits below the limit in part; it is cut off again.
    QTest::newRow("failure beyond the old end") << otherIni.left(10) << ini << 16 << false;
    QTest::newRow("failure beyond the old end, nothing written") << otherIni << ini + ini << 16 << false;
    // Bytes 9 to 15 are written, then the write fails: they get their old values back.
    QTest::newRow("failure inside the old size") << otherIni << ini << 16 << false;
    QTest::newRow("failure inside the old size, shorter") << otherIni << ini.left(38) << 16 << false;
}

// The in-place writer (in a child, under a file size limit that stands
// for a full disk) leaves the file with its old bytes or all of the new.
void TestSettingManage::inPlaceWrite()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, bytes);
    QFETCH(int, limitBytes);
    QFETCH(bool, ok);

    TestDir dir;
    const QString path = QStringLiteral("file");
    QVERIFY(makeFileState(path, before));
    const int code = runInChild([&] {
        if (limitBytes != 0 && !limitFileSize(limitBytes))
            return kChildCannotSetUp;
        return InPlaceWriter::write(path, bytes) ? 1 : 0;
    });
    QVERIFY(code != kChildCannotSetUp);
    QCOMPARE(code == 1, ok);
    QCOMPARE(fileState(path), ok ? bytes : before);
    QCOMPARE(QDir().entryList(QDir::Files), before == kAbsent ? QStringList() : QStringList{path});
}

// A file that already holds the bytes is not written, so it need not be
// writable; other bytes fail on it and leave it as it is.
void TestSettingManage::inPlaceWriteToReadOnlyFile()
{
    TestDir dir;
    const QString path = QStringLiteral("file");
    const QByteArray bytes = "[Config]\nLanguage=1\n";
    QVERIFY(writeFileBytes(path, bytes));
    QVERIFY(QFile::setPermissions(path, kReadable));
    QVERIFY(QFile::setPermissions(dir.path(), kReadable | kEnterable | QFile::WriteOwner));

    const int code = runInChild([&] {
        if (!dropRootPrivileges())
            return kChildCannotSetUp;
        return int(InPlaceWriter::write(path, bytes)) | int(!InPlaceWriter::write(path, bytes + 'x')) << 1;
    });
    if (code == kChildCannotSetUp)
        QSKIP("cannot become a user that file permissions bind");
    QCOMPARE(code, 3);
    QCOMPARE(fileState(path), bytes);
}

void TestSettingManage::storeStates_data()
{
    QTest::addColumn<QByteArray>("settingsFile"); // kAbsent: none
    QTest::addColumn<QByteArray>("tmpFile");      // kAbsent: none
    QTest::addColumn<bool>("inited");
    QTest::addColumn<QVariant>("language");
    QTest::addColumn<QByteArray>("tmpDuringRun");
    QTest::addColumn<QByteArray>("settingsAfterExit");
    QTest::addColumn<QByteArray>("keptAside"); // kAbsent: nothing kept aside

    const QByteArray one = "[Config]\nLanguage=1\n";
    const QByteArray stale = "[Config]\nLanguage=2\nLogo=1\n";

    QTest::newRow("no settings file")
        << kAbsent << kAbsent << false << QVariant() << kAbsent << kAbsent << kAbsent;
    QTest::newRow("empty settings file")
        << QByteArray() << kAbsent << false << QVariant() << kAbsent << QByteArray() << kAbsent;
    QTest::newRow("stale temporary file only: not read, encoded at exit")
        << kAbsent << stale << false << QVariant() << stale << stale.toBase64() << kAbsent;
    QTest::newRow("empty settings file and stale temporary file")
        << QByteArray() << stale << false << QVariant() << stale << stale.toBase64() << kAbsent;
    QTest::newRow("settings file")
        << one.toBase64() << kAbsent << true << QVariant(QStringLiteral("1")) << one
        << one.toBase64() << kAbsent;
    QTest::newRow("settings file and its decoded temporary file: overwritten")
        << one.toBase64() << one << true << QVariant(QStringLiteral("1")) << one
        << one.toBase64() << kAbsent;
    // It holds nothing to keep.
    QTest::newRow("settings file and an empty temporary file: overwritten")
        << one.toBase64() << QByteArray() << true << QVariant(QStringLiteral("1")) << one
        << one.toBase64() << kAbsent;
    // What it holds never reached the settings file: it is kept.
    QTest::newRow("settings file and stale temporary file: kept aside, overwritten")
        << one.toBase64() << stale << true << QVariant(QStringLiteral("1")) << one
        << one.toBase64() << stale;
}

void TestSettingManage::storeStates()
{
    QFETCH(QByteArray, settingsFile);
    QFETCH(QByteArray, tmpFile);
    QFETCH(bool, inited);
    QFETCH(QVariant, language);
    QFETCH(QByteArray, tmpDuringRun);
    QFETCH(QByteArray, settingsAfterExit);
    QFETCH(QByteArray, keptAside);

    TestDir dir;
    QVERIFY(QDir().mkdir(QStringLiteral("settings")));
    MessageCapture log;
    if (settingsFile != kAbsent)
        QVERIFY(SettingsFixture::writeRawSettingsFile(settingsFile));
    if (tmpFile != kAbsent)
        QVERIFY(SettingsFixture::writeTmpFile(tmpFile));

    {
        StoreGuard guard;
        QVERIFY(!SettingManage::isInited());
        SettingManage *store = SettingManage::get_instance();
        QVERIFY(store);
        QCOMPARE(SettingManage::get_instance(), store);
        QCOMPARE(SettingManage::isInited(), inited);
        QCOMPARE(fileState(kTmp), tmpDuringRun);
        QCOMPARE(store->settings_get(QStringLiteral("Config/Language")), language);
        QCOMPARE(store->settings_get(QStringLiteral("Config/Language")).toInt(), language.toInt());
        QCOMPARE(store->settings_get(QStringLiteral("Config/UpgPath")).toString(), QString());
        QCOMPARE(fileState(kSettings), settingsFile);
    }

    QVERIFY(!SettingManage::isInited());
    QCOMPARE(fileState(kSettings), settingsAfterExit);
    QCOMPARE(fileState(kTmp), kAbsent);
    QStringList expected{QStringLiteral("cTc0MTAuaW5p")};
    if (settingsAfterExit == kAbsent)
        expected.clear();
    const QStringList kept = unsavedFiles();
    QCOMPARE(QDir(QStringLiteral("settings")).entryList(QDir::Files), expected + kept);
    QCOMPARE(kept.size(), keptAside == kAbsent ? 0 : 1);
    if (keptAside == kAbsent)
        return;
    QCOMPARE(fileState(QStringLiteral("settings/") + kept.first()), keptAside);
    QCOMPARE(log.messages()
                 .filter(QStringLiteral("\n temporary settings file differs from the settings file, kept path =  "
                                        "\"./settings/")
                         + kept.first() + '"')
                 .size(),
             1);
}

void TestSettingManage::noSettingsFolder()
{
    TestDir dir;
    {
        StoreGuard guard;
        QCOMPARE(SettingManage::get_instance()->settings_get(QStringLiteral("Version/V")), QVariant());
    }
    QCOMPARE(QDir().entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

void TestSettingManage::missingKeysReadAsZeroOrEmpty()
{
    TestDir dir;
    QVERIFY(SettingsFixture::writeSettings({{QStringLiteral("Config/Language"), QStringLiteral("1")},
                                            {QStringLiteral("Config/MS_Func"), QStringLiteral("yes")},
                                            {QStringLiteral("Version/V"), QStringLiteral("版本 V1.2")}}));
    StoreGuard guard;
    SettingManage *store = SettingManage::get_instance();
    QCOMPARE(store->settings_get(QStringLiteral("Config/Language")).toInt(), 1);
    QCOMPARE(store->settings_get(QStringLiteral("Config/MS_Func")).toInt(), 0);
    QCOMPARE(store->settings_get(QStringLiteral("Config/Logo")).toInt(), 0);
    QVERIFY(!store->settings_get(QStringLiteral("Config/Logo")).isValid());
    QCOMPARE(store->settings_get(QStringLiteral("Config/UpgPath")).toString(), QString());
    QCOMPARE(store->settings_get(QStringLiteral("Version/V")).toString(),
             QStringLiteral("版本 V1.2"));
    QCOMPARE(store->settings_get(QStringLiteral("Language")), QVariant());
}

void TestSettingManage::textsReadAsWritten_data()
{
    QTest::addColumn<QByteArray>("written"); // after "=" in the INI text
    QTest::addColumn<QString>("text");

    QTest::newRow("plain") << QByteArray("V1.0 build 7") << "V1.0 build 7";
    QTest::newRow("a comma") << QByteArray("a,b") << "a,b";
    QTest::newRow("two commas in a row") << QByteArray("a,,b") << "a,,b";
    QTest::newRow("a comma at the end") << QByteArray("V1.0,") << "V1.0,";
    QTest::newRow("a comma alone") << QByteArray(",") << ",";
    QTest::newRow("quoted") << QByteArray("\"a, b\"") << "a, b";
    // The reader drops blanks around unquoted commas, as around the value.
    QTest::newRow("blanks around a comma") << QByteArray(" V1.0 , beta ") << "V1.0,beta";
}

// Free texts keep their commas (the INI reader splits them into lists).
void TestSettingManage::textsReadAsWritten()
{
    QFETCH(QByteArray, written);
    QFETCH(QString, text);

    TestDir dir;
    QVERIFY(SettingsFixture::writeSettingsFile("[Config]\nAccessCode=" + written + "\nUpgPath=" + written
                                               + "\n[Version]\nV=" + written + '\n'));
    StoreGuard guard;
    for (const char *key : {"Config/AccessCode", "Config/UpgPath", "Version/V"}) {
        QCOMPARE(SettingManage::get_setting(QLatin1String(key)).toString(), text);
        QCOMPARE(SettingManage::get_instance()->settings_get(QLatin1String(key)).toString(), text);
    }
}

void TestSettingManage::settingsAsReadKeepTheirBytes_data()
{
    QTest::addColumn<QByteArray>("fileText");
    QTest::addColumn<int>("logo"); // as the store reads it

    const QByteArray ini = "[Config]\nLogo=2\nLanguage=1\nMS_Func=1\nUpgPath=example\n\n[Version]\nV=V1.0 build 7\n";
    const QByteArray crLfIni = QByteArray(ini).replace("\n", "\r\n");
    QTest::newRow("no line end") << ini.toBase64() << 2;
    QTest::newRow("line end") << ini.toBase64() + "\n" << 2;
    QTest::newRow("CR LF line end") << ini.toBase64() + "\r\n" << 2;
    QTest::newRow("INI lines ended by CR LF") << crLfIni.toBase64() << 2;
    QTest::newRow("INI lines ended by CR LF, and a line end") << crLfIni.toBase64() + "\n" << 2;
    // As Base64 tools write it.
    QTest::newRow("lines of 76, as base64 writes them") << SettingsFixture::base64InLines(ini, 76) << 2;
    QTest::newRow("lines of 64 ended by CR LF") << SettingsFixture::base64InLines(ini, 64, "\r\n") << 2;
    QTest::newRow("INI lines ended by CR LF, in lines of 76")
        << SettingsFixture::base64InLines(crLfIni, 76) << 2;
    QTest::newRow("no '=' completion") << QByteArray(ini.toBase64()).replace('=', "") << 2;
    QTest::newRow("blanks and tabs") << ini.toBase64().insert(8, " \t").insert(40, "\t") + " " << 2;
    // CR CR LF: the temporary file takes CR CR LF, and is read back as CR
    // LF; taken so once more, the settings would read as changed.
    QTest::newRow("INI with CR CR LF, and a line end") << QByteArray("W0NvbmZpZA0NCk1TX0Z1bmM9\n") << 0;
}

// A settings file that the store reads, with the one line end after its
// Base64 text that the reading allows or with CR LF inside its INI text,
// holds what a write-back would write as the store reads it: a start and a
// close leave its bytes as they are.
void TestSettingManage::settingsAsReadKeepTheirBytes()
{
    QFETCH(QByteArray, fileText);
    QFETCH(int, logo);
    TestDir dir;
    QVERIFY(SettingsFixture::writeRawSettingsFile(fileText));
    MessageCapture log;
    for (int start = 0; start < 2; ++start) {
        StoreGuard guard;
        QCOMPARE(SettingManage::get_instance()->settings_get(QStringLiteral("Config/Logo")).toInt(), logo);
        QVERIFY(SettingManage::isInited());
    }
    QCOMPARE(fileState(kSettings), fileText);
    QCOMPARE(QDir(QStringLiteral("settings")).entryList(QDir::Files | QDir::System | QDir::Hidden),
             QStringList{QStringLiteral("cTc0MTAuaW5p")});
    QCOMPARE(log.messages().filter(kLeftAsItIs).size(), 0);
}

void TestSettingManage::notBase64FileLeftAsItIs_data()
{
    QTest::addColumn<QByteArray>("fileText");
    addNotBase64Rows();
}

// A settings file that is not Base64 text is neither read nor written
// over, whatever else lies beside it: a start and a close leave every byte
// as it was, with one record that says so.
void TestSettingManage::notBase64FileLeftAsItIs()
{
    QFETCH(QByteArray, fileText);
    TestDir dir;
    QVERIFY(SettingsFixture::writeRawSettingsFile(fileText));
    const QByteArray stale = "[Config]\nLanguage=1\n";

    for (const bool withStaleTmp : {false, true}) {
        if (withStaleTmp)
            QVERIFY(SettingsFixture::writeTmpFile(stale));
        MessageCapture log;
        {
            StoreGuard guard;
            QCOMPARE(SettingManage::get_setting(QStringLiteral("Config/Language")), QVariant());
            QCOMPARE(SettingManage::get_setting(QStringLiteral("Config/Logo")), QVariant());
            QVERIFY(!SettingManage::isInited());
        }
        QVERIFY(SettingsFixture::settingsFileBytes() == fileText);
        QCOMPARE(fileState(kTmp), withStaleTmp ? stale : kAbsent);
        QCOMPARE(unsavedFiles(), QStringList());
        const QStringList records = log.messages();
        QCOMPARE(records.size(), 3);
        QVERIFY2(records.at(0).startsWith(QStringLiteral("[ User/Module/settingmanage : ")), qPrintable(records.at(0)));
        QVERIFY2(records.at(0).endsWith(QStringLiteral("\n ") + kLeftAsItIs + QStringLiteral(" \"./settings/cTc0MTAuaW5p\"")),
                 qPrintable(records.at(0)));
    }
}

// A read-only settings folder, where the temporary file cannot be made:
// the record says that, the settings read as missing and nothing is
// written.
void TestSettingManage::temporaryFileCannotBeWritten()
{
    TestDir dir;
    QVERIFY(SettingsFixture::writeSettingsFile("[Config]\nLanguage=1\n"));
    const QByteArray settingsBefore = SettingsFixture::settingsFileBytes();
    // Root writes into any folder: the child becomes a user that the
    // permissions bind, and must be able to reach the folder.
    QVERIFY(QFile::setPermissions(dir.path(), kReadable | kEnterable | QFile::WriteOwner));
    QVERIFY(QFile::setPermissions(QStringLiteral("settings"), kReadable | kEnterable));

    const int code = storeRunInChild(true, [](const QStringList &records) {
        return records.size() == 3
            && records.at(0).endsWith(QStringLiteral("\n ") + kTmpNotWritten + QStringLiteral(" \"./settings/tmp\""))
            && records.filter(QStringLiteral("not decoded")).isEmpty();
    });
    QFile::setPermissions(QStringLiteral("settings"), kReadable | kEnterable | QFile::WriteOwner);
    if (code == kChildCannotSetUp)
        QSKIP("cannot become a user that file permissions bind");
    QCOMPARE(code, 0);
    QCOMPARE(SettingsFixture::settingsFileBytes(), settingsBefore);
    QCOMPARE(fileState(kTmp), kAbsent);
}

void TestSettingManage::temporaryFileThatIsNoRegularFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("besideSettings"); // else beside no settings file
    for (const bool beside : {true, false}) {
        const char *where = beside ? "beside settings" : "beside no settings file";
        QTest::addRow("a link that leads nowhere, %s", where) << QStringLiteral("dangling link") << beside;
        QTest::addRow("a link to a file elsewhere, %s", where) << QStringLiteral("link") << beside;
        QTest::addRow("a folder, %s", where) << QStringLiteral("folder") << beside;
    }
}

// Whatever lies in the temporary file's place and is no regular file is
// moved aside at the start, also beside no settings file: nothing is
// written through a link, into the folder it leads to, and what it leads
// to is never read as the settings, nor written back as them at the end.
void TestSettingManage::temporaryFileThatIsNoRegularFile()
{
    QFETCH(QString, kind);
    QFETCH(bool, besideSettings);
    TestDir dir;
    const QByteArray ini = "[Config]\nLanguage=1\n";
    QVERIFY(QDir().mkdir(QStringLiteral("settings")));
    if (besideSettings)
        QVERIFY(SettingsFixture::writeSettingsFile(ini));
    const QByteArray settingsBefore = besideSettings ? SettingsFixture::settingsFileBytes() : kAbsent;
    QVERIFY(QDir().mkdir(QStringLiteral("elsewhere")));
    const QString target = dir.filePath(QStringLiteral("elsewhere/target"));
    const QByteArray elsewhere = "[Config]\nLanguage=1\nLogo=1\n";
    if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(kTmp));
        QVERIFY(writeFileBytes(kTmp + QStringLiteral("/inside"), elsewhere));
    } else {
        if (kind == QLatin1String("link"))
            QVERIFY(writeFileBytes(target, elsewhere));
        QVERIFY(QFile::link(target, kTmp));
    }
    MessageCapture log;
    {
        StoreGuard guard;
        QCOMPARE(SettingManage::get_setting(QStringLiteral("Config/Language")).toInt(), besideSettings ? 1 : 0);
        QCOMPARE(SettingManage::isInited(), besideSettings);
        QCOMPARE(fileState(kTmp), besideSettings ? ini : kAbsent);
        QVERIFY(!QFileInfo(kTmp).isSymLink());
    }

    QCOMPARE(fileState(kSettings), settingsBefore);
    QVERIFY(!QFileInfo(kTmp).exists() && !QFileInfo(kTmp).isSymLink());
    QCOMPARE(QDir(QStringLiteral("elsewhere")).entryList(QDir::Files | QDir::System | QDir::Hidden),
             kind == QLatin1String("link") ? QStringList{QStringLiteral("target")} : QStringList());
    QCOMPARE(fileState(target), kind == QLatin1String("link") ? elsewhere : kAbsent);
    const QStringList kept = QDir(QStringLiteral("settings"))
                                 .entryList({QStringLiteral("tmp.unsaved-*")},
                                            QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    QCOMPARE(kept.size(), 1);
    const QFileInfo keptInfo(QStringLiteral("settings/") + kept.first());
    if (kind == QLatin1String("folder")) {
        QVERIFY(keptInfo.isDir());
        QCOMPARE(fileState(keptInfo.filePath() + QStringLiteral("/inside")), elsewhere);
    } else {
        QVERIFY(keptInfo.isSymLink());
        QCOMPARE(keptInfo.symLinkTarget(), target);
    }
    const QString record = besideSettings ? QStringLiteral("temporary settings file differs from the settings file")
                                          : QStringLiteral("temporary settings file is no regular file");
    QCOMPARE(log.messages().filter(record + QStringLiteral(", kept path =  \"./settings/") + kept.first() + '"').size(),
             1);
}

// A temporary file that is a link, laid while a store runs beside no
// settings file (where one left from before is written back at the end),
// is not read through: the store keeps it aside and creates no settings
// file from what it leads to.
void TestSettingManage::temporaryFileLinkNotReadAtTheEnd()
{
    TestDir dir;
    QVERIFY(QDir().mkdir(QStringLiteral("settings")));
    QVERIFY(QDir().mkdir(QStringLiteral("elsewhere")));
    const QString target = dir.filePath(QStringLiteral("elsewhere/target"));
    const QByteArray elsewhere = "[Config]\nLanguage=1\n";
    QVERIFY(writeFileBytes(target, elsewhere));
    MessageCapture log;
    {
        StoreGuard guard;
        QVERIFY(!SettingManage::get_setting(QStringLiteral("Config/Language")).isValid());
        QVERIFY(QFile::link(target, kTmp));
    }
    QCOMPARE(fileState(kSettings), kAbsent);
    QCOMPARE(fileState(target), elsewhere);
    const QStringList kept = QDir(QStringLiteral("settings")).entryList(QDir::System | QDir::AllEntries | QDir::NoDotAndDotDot);
    QCOMPARE(kept.size(), 1);
    QVERIFY(kept.first().startsWith(QStringLiteral("tmp.unsaved-")));
    QCOMPARE(QFileInfo(QStringLiteral("settings/") + kept.first()).symLinkTarget(), target);
    QCOMPARE(log.messages().filter(QStringLiteral("settings not written back, kept path = ")).size(), 1);
}

// The name a file is kept aside under names nothing yet: not a file, a
// folder, nor a link that leads nowhere.
void TestSettingManage::keptNameIsFree_data()
{
    QTest::addColumn<QStringList>("taken"); // "file NAME", "folder NAME", "dangling NAME"
    QTest::addColumn<QString>("free");

    QTest::newRow("nothing taken") << QStringList() << "kept";
    QTest::newRow("a file") << QStringList{QStringLiteral("file kept")} << "kept-2";
    QTest::newRow("a folder") << QStringList{QStringLiteral("folder kept")} << "kept-2";
    QTest::newRow("a link that leads nowhere") << QStringList{QStringLiteral("dangling kept")} << "kept-2";
    QTest::newRow("a file, then a link that leads nowhere")
        << QStringList{QStringLiteral("file kept"), QStringLiteral("dangling kept-2")} << "kept-3";
    QTest::newRow("a later name only") << QStringList{QStringLiteral("file kept-2")} << "kept";
}

void TestSettingManage::keptNameIsFree()
{
    QFETCH(QStringList, taken);
    QFETCH(QString, free);
    TestDir dir;
    for (const QString &entry : taken) {
        const QString kind = entry.section(QLatin1Char(' '), 0, 0);
        const QString name = entry.section(QLatin1Char(' '), 1);
        if (kind == QLatin1String("file"))
            QVERIFY(writeFileBytes(name, "x"));
        else if (kind == QLatin1String("folder"))
            QVERIFY(QDir().mkdir(name));
        else
            QVERIFY(QFile::link(QStringLiteral("nowhere"), name));
    }
    QCOMPARE(SettingsFiles::freeName(QStringLiteral("kept")), free);
}

// A settings file that is a link to a file elsewhere is read through it,
// but settings changed meanwhile are not written through it: the link is
// kept beside it, as a link that leads to the same file, and the settings
// replace it as a file of their own.
void TestSettingManage::settingsFileLinkNotWrittenThrough()
{
    TestDir dir;
    QVERIFY(QDir().mkpath(QStringLiteral("settings")));
    QVERIFY(QDir().mkpath(QStringLiteral("elsewhere")));
    const QString target = dir.filePath(QStringLiteral("elsewhere/settings"));
    const QByteArray encoded = QByteArray("[Config]\nLanguage=1\n").toBase64();
    QVERIFY(writeFileBytes(target, encoded));
    QVERIFY(QFile::link(target, kSettings));
    const QByteArray edited = "[Config]\nLanguage=2\n";
    MessageCapture log;
    {
        StoreGuard guard;
        QCOMPARE(SettingManage::get_setting(QStringLiteral("Config/Language")).toInt(), 1);
        QVERIFY(writeFileBytes(kTmp, edited));
    }
    QCOMPARE(fileState(target), encoded);
    QVERIFY(!QFileInfo(kSettings).isSymLink());
    QCOMPARE(fileState(kSettings), edited.toBase64());
    QCOMPARE(fileState(kTmp), kAbsent);
    const QStringList kept = QDir(QStringLiteral("settings"))
                                 .entryList({QStringLiteral("cTc0MTAuaW5p.unsaved-*")},
                                            QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    QCOMPARE(kept.size(), 1);
    QCOMPARE(QFileInfo(QStringLiteral("settings/") + kept.first()).symLinkTarget(), target);
    QCOMPARE(log.messages().filter(QStringLiteral("settings file is a symbolic link, kept path = ")).size(), 1);
}

void TestSettingManage::writeBackKeepsSettingsSavedMeanwhile_data()
{
    QTest::addColumn<bool>("tmpChanged");       // during the store's run
    QTest::addColumn<bool>("savedMeanwhile");   // by another copy, during the store's run
    QTest::addColumn<QByteArray>("settingsAfter"); // decoded; kAbsent: as before
    QTest::addColumn<bool>("keptAside");

    const QByteArray edited = "[Config]\nLanguage=2\n";
    const QByteArray other = "[Config]\nLanguage=0\n";
    QTest::newRow("nothing changed") << false << false << kAbsent << false;
    QTest::newRow("saved meanwhile, the temporary file unchanged: nothing written") << false << true << other << false;
    QTest::newRow("the temporary file changed: written back") << true << false << edited << false;
    QTest::newRow("both: written back, what was saved kept aside") << true << true << edited << true;
}

// A store's end writes back only what changed in the temporary file
// during its run, and keeps a settings file that another copy of the
// program saved meanwhile aside before it writes over it.
void TestSettingManage::writeBackKeepsSettingsSavedMeanwhile()
{
    QFETCH(bool, tmpChanged);
    QFETCH(bool, savedMeanwhile);
    QFETCH(QByteArray, settingsAfter);
    QFETCH(bool, keptAside);

    TestDir dir;
    const QByteArray ini = "[Config]\nLanguage=1\n";
    QVERIFY(SettingsFixture::writeSettingsFileWithLineEnd(ini));
    const QByteArray settingsBefore = SettingsFixture::settingsFileBytes();
    const QByteArray other = "[Config]\nLanguage=0\n";
    MessageCapture log;
    {
        StoreGuard guard;
        QCOMPARE(SettingManage::get_setting(QStringLiteral("Config/Language")).toInt(), 1);
        if (savedMeanwhile)
            QVERIFY(writeFileBytes(kSettings, other.toBase64()));
        if (tmpChanged)
            QVERIFY(writeFileBytes(kTmp, "[Config]\nLanguage=2\n"));
    }
    if (settingsAfter == kAbsent)
        QCOMPARE(SettingsFixture::settingsFileBytes(), settingsBefore);
    else
        QCOMPARE(SettingsFixture::decodedSettings(), settingsAfter);
    QCOMPARE(fileState(kTmp), kAbsent);
    const QStringList kept =
        QDir(QStringLiteral("settings")).entryList({QStringLiteral("cTc0MTAuaW5p.unsaved-*")}, QDir::Files);
    QCOMPARE(kept.size(), keptAside ? 1 : 0);
    if (keptAside)
        QCOMPARE(fileState(QStringLiteral("settings/") + kept.first()), other.toBase64());
    QCOMPARE(log.messages().filter(QStringLiteral("settings file changed since it was read, kept path = ")).size(),
             keptAside ? 1 : 0);
}

void TestSettingManage::crLfIniStoredWithLf()
{
    // The settings editor, saving on Windows, leaves CR LF in the temporary file.
    TestDir dir;
    const QByteArray crlf = "[Config]\r\nLanguage=1\r\nUpgPath=pkg\r\n";
    QVERIFY(SettingsFixture::writeSettingsFile("[Config]\nLanguage=0\n"));
    {
        StoreGuard guard;
        SettingManage::get_instance();
        QVERIFY(SettingManage::isInited());
        QVERIFY(writeFileBytes(kTmp, crlf));
    }
    QCOMPARE(SettingsFixture::decodedSettings(), QByteArray("[Config]\nLanguage=1\nUpgPath=pkg\n"));

    StoreGuard guard;
    SettingManage *store = SettingManage::get_instance();
    QCOMPARE(store->settings_get(QStringLiteral("Config/UpgPath")).toString(), QStringLiteral("pkg"));
    // Decoded on this platform's rule: LF.
    QCOMPARE(fileState(kTmp), QByteArray("[Config]\nLanguage=1\nUpgPath=pkg\n"));
}

// Settings read from Base64 in lines, once changed, are written as one line.
void TestSettingManage::changedSettingsWrittenInOneLine()
{
    TestDir dir;
    const QByteArray ini = "[Config]\nLanguage=1\nLogo=2\nMS_Func=1\nUpgPath=example\n\n[Version]\nV=V1.0\n";
    QVERIFY(SettingsFixture::writeRawSettingsFile(SettingsFixture::base64InLines(ini, 76, "\r\n")));
    const QByteArray edited = QByteArray(ini).replace("Logo=2", "Logo=1");
    {
        StoreGuard guard;
        QCOMPARE(SettingManage::get_setting(QStringLiteral("Config/Logo")).toInt(), 2);
        QVERIFY(writeFileBytes(kTmp, edited));
    }
    QCOMPARE(fileState(kSettings), edited.toBase64());
}

void TestSettingManage::crOnlyIniSurvivesTheWriteBack()
{
    // Lines ended by CR alone, as some editors save them.
    TestDir dir;
    const QByteArray crOnly = "[Config]\rLanguage=1\rLogo=2\r";
    QVERIFY(SettingsFixture::writeSettingsFile(crOnly));
    for (int start = 0; start < 2; ++start) {
        StoreGuard guard;
        SettingManage *store = SettingManage::get_instance();
        QCOMPARE(store->settings_get(QStringLiteral("Config/Language")).toInt(), 1);
        QCOMPARE(store->settings_get(QStringLiteral("Config/Logo")).toInt(), 2);
    }
    QCOMPARE(SettingsFixture::decodedSettings(), crOnly);
}

void TestSettingManage::writeBackAtDestruction()
{
    TestDir dir;
    QVERIFY(SettingsFixture::writeSettings({{QStringLiteral("Config/Language"), QStringLiteral("0")}}));
    {
        StoreGuard guard;
        SettingManage *store = SettingManage::get_instance();
        store->settings_set(QStringLiteral("Config/Logo"), 1);
        QCOMPARE(store->settings_get(QStringLiteral("Config/Logo")).toInt(), 1);
        // Not before the destruction.
        QCOMPARE(SettingsFixture::decodedSettings(), QByteArray("[Config]\nLanguage=0\n\n"));
    }
    const QByteArray stored = SettingsFixture::decodedSettings();
    QVERIFY2(stored.contains("Logo=1") && stored.contains("Language=0"), stored.constData());
    QVERIFY(!stored.contains('\r'));
    QCOMPARE(fileState(kTmp), kAbsent);

    // Without settings, a value set is dropped and nothing is written.
    TestDir empty;
    {
        StoreGuard guard;
        SettingManage::get_instance()->settings_set(QStringLiteral("Config/Logo"), 1);
    }
    QVERIFY(!QDir(QStringLiteral("settings")).exists());
}

// Edits that cannot reach the settings file are moved aside, out of reach
// of the next store, which decodes the settings file into the temporary
// file.
void TestSettingManage::failedWriteBackKeepsEditsAside()
{
    TestDir dir;
    const QByteArray old = "[Config]\nLanguage=0\n";
    QVERIFY(SettingsFixture::writeSettingsFile(old));
    const QByteArray settingsBefore = SettingsFixture::settingsFileBytes();
    const QByteArray edited = longIni(900); // its Base64 text passes 1 KiB

    // In a child, under a file size limit of 1 KiB: the store is made, the
    // settings editor saves its edits, the store is destroyed.
    const int code = runInChild([&] {
        if (!limitFileSize(1024))
            return kChildCannotSetUp;
        MessageCapture log;
        SettingManage::get_instance();
        if (!writeFileBytes(kTmp, edited))
            return 2;
        SettingManage::destroy_instance();
        const QStringList kept = log.messages().filter(QStringLiteral("settings not written back, kept path = "));
        if (kept.size() != 1 || unsavedFiles().size() != 1
            || !kept.first().endsWith(QStringLiteral("\"./settings/") + unsavedFiles().first() + '"'))
            return 3;
        return 0;
    });
    QVERIFY(code != kChildCannotSetUp);
    QCOMPARE(code, 0);
    QCOMPARE(SettingsFixture::settingsFileBytes(), settingsBefore);
    QCOMPARE(fileState(kTmp), kAbsent);
    QCOMPARE(unsavedFiles().size(), 1);
    const QString kept = QStringLiteral("settings/") + unsavedFiles().first();
    QCOMPARE(fileState(kept), edited);

    // The next run reads the settings file again and leaves the edits be.
    SettingManage::get_instance();
    QCOMPARE(SettingManage::get_setting(QStringLiteral("Config/Language")).toInt(), 0);
    SettingManage::destroy_instance();
    QCOMPARE(SettingsFixture::decodedSettings(), old);
    QCOMPARE(fileState(kept), edited);
}

// A full disk, played by a file size limit of 1 KiB, in a settings folder
// that the user cannot write into, with a settings file of 1200 bytes and
// the decoded copy an earlier run left there. A start and close leave the
// file as it was; settings that cannot be written back stay in the
// temporary file, which the next start leaves alone, until the folder may
// be written and they are moved aside.
void TestSettingManage::readOnlyFolderUnderSizeLimit()
{
    TestDir dir;
    const QByteArray old = longIni(900);
    QVERIFY(SettingsFixture::writeSettingsFile(old));
    QVERIFY(SettingsFixture::writeTmpFile(old));
    const QByteArray settingsBefore = SettingsFixture::settingsFileBytes();
    QCOMPARE(settingsBefore.size(), 1200);
    // Its Base64 text is longer than the settings file, the text itself fits the limit.
    const QByteArray edited = "[Config]\nLanguage=2\n[Version]\nV=" + QByteArray(960, 'e') + '\n';
    QVERIFY(edited.size() < 1024);

    QVERIFY(QFile::setPermissions(kSettings, kReadable | kWritable));
    QVERIFY(QFile::setPermissions(kTmp, kReadable | kWritable));
    QVERIFY(QFile::setPermissions(dir.path(), kReadable | kEnterable | QFile::WriteOwner));
    QVERIFY(QFile::setPermissions(QStringLiteral("settings"), kReadable | kEnterable));
    const auto language = [](int value) {
        return [value] { return SettingManage::get_setting(QStringLiteral("Config/Language")).toInt() == value; };
    };
    const auto count = [](const QStringList &records, const QString &text) { return records.filter(text).size(); };
    const QString keptInPlace = QStringLiteral("settings not written back, kept path =  \"./settings/tmp\"");
    const QString leftAsTheyAre = QStringLiteral(
        "temporary settings file differs from the settings file and cannot be moved aside, settings neither read "
        "nor written back, both files left as they are, path =  \"./settings/tmp\"");

    // A plain start and close.
    int code = storeAsUserInChild(1024, language(1), [&](const QStringList &records) {
        return count(records, QStringLiteral("kept path")) == 0 && count(records, leftAsTheyAre) == 0;
    });
    if (code == kChildCannotSetUp) {
        QFile::setPermissions(QStringLiteral("settings"), kReadable | kEnterable | QFile::WriteOwner);
        QSKIP("cannot become a user that file permissions bind");
    }
    QCOMPARE(code, 0);
    QCOMPARE(SettingsFixture::settingsFileBytes(), settingsBefore);
    QCOMPARE(fileState(kTmp), old);

    // The settings editor saves while a store runs; the write-back fails.
    code = storeAsUserInChild(
        1024, [&] { return writeFileBytes(kTmp, edited); },
        [&](const QStringList &records) { return count(records, keptInPlace) == 1; });
    QCOMPARE(code, 0);
    QCOMPARE(SettingsFixture::settingsFileBytes(), settingsBefore);
    QCOMPARE(fileState(kTmp), edited);

    // The next start does not decode over them, and cannot tell them for
    // newer than the settings file: it reads no settings and leaves both.
    code = storeAsUserInChild(0, language(0), [&](const QStringList &records) {
        return count(records, leftAsTheyAre) == 1 && count(records, QStringLiteral("kept path")) == 0;
    });
    QCOMPARE(code, 0);
    QCOMPARE(SettingsFixture::settingsFileBytes(), settingsBefore);
    QCOMPARE(fileState(kTmp), edited);

    // Once the folder may be written, a start moves them aside and reads
    // the settings file again.
    QVERIFY(QFile::setPermissions(QStringLiteral("settings"), kReadable | kEnterable | QFile::WriteOwner));
    MessageCapture log;
    {
        StoreGuard guard;
        QCOMPARE(SettingManage::get_setting(QStringLiteral("Config/Language")).toInt(), 1);
    }
    QCOMPARE(log.messages().filter(QStringLiteral("temporary settings file differs from the settings file, kept "
                                                  "path = ")).size(),
             1);
    QCOMPARE(SettingsFixture::settingsFileBytes(), settingsBefore);
    QCOMPARE(unsavedFiles().size(), 1);
    QCOMPARE(fileState(QStringLiteral("settings/") + unsavedFiles().first()), edited);
}

// What a row of unchangedWriteWritesNothing leaves in the temporary
// file's place before the first start.
enum class TmpLeft { None, DecodedReadOnly, Empty };

void TestSettingManage::unchangedWriteWritesNothing_data()
{
    QTest::addColumn<int>("leaveFreeKib"); // on a 64 KiB file system; -1: none of its own
    QTest::addColumn<int>("fileSizeLimit"); // 0: none
    QTest::addColumn<bool>("asNobody"); // else as the test's user; in a folder everyone may write into
    QTest::addColumn<QByteArray>("lineEnd"); // after the INI text's lines
    QTest::addColumn<QByteArray>("afterBase64"); // after the settings file's Base64 text
    QTest::addColumn<bool>("readOnlySettingsFile");
    QTest::addColumn<int>("tmpLeft"); // TmpLeft
    QTest::addColumn<int>("starts");

    const int none = int(TmpLeft::None);
    const int decoded = int(TmpLeft::DecodedReadOnly); // the decoded copy an earlier run left
    const int empty = int(TmpLeft::Empty);
    const QByteArray lf = "\n";
    const QByteArray crLf = "\r\n";
    // The settings take two pages of 4 KiB, and so does their decoded
    // copy: with two pages free, no copy of the settings file fits beside
    // it once it is decoded.
    QTest::newRow("a full disk once decoded") << 8 << 0 << false << lf << QByteArray() << false << none << 3;
    QTest::newRow("a full disk once decoded, a line end after the Base64 text")
        << 8 << 0 << false << lf << lf << false << none << 3;
    QTest::newRow("a full disk once decoded, INI lines ended by CR LF")
        << 8 << 0 << false << crLf << QByteArray() << false << none << 3;
    // An empty one holds nothing to keep aside.
    QTest::newRow("a full disk once decoded, an empty temporary file left")
        << 8 << 0 << false << lf << QByteArray() << false << empty << 3;
    // Neither file could be written again whole.
    QTest::newRow("a decoded copy beyond the file size limit")
        << -1 << 4096 << false << lf << QByteArray() << false << decoded << 1;
    // Where the folder may be written, a read-only file can be replaced by
    // a copy: by root, to whom it is writable, or in place (where the
    // permissions bind) when the copy cannot be made.
    QTest::newRow("a read-only settings file, as root") << -1 << 0 << false << lf << QByteArray() << true << none << 3;
    QTest::newRow("a read-only settings file, as another user")
        << -1 << 0 << true << lf << QByteArray() << true << none << 3;
    QTest::newRow("a read-only settings file with a line end, as another user")
        << -1 << 0 << true << lf << lf << true << none << 3;
    QTest::newRow("a read-only settings file with a CR LF line end, as another user")
        << -1 << 0 << true << lf << crLf << true << none << 3;
    QTest::newRow("a read-only settings file, INI lines ended by CR LF, as another user")
        << -1 << 0 << true << crLf << QByteArray() << true << none << 3;
    QTest::newRow("a read-only decoded copy, as root") << -1 << 0 << false << lf << QByteArray() << false << decoded << 1;
    QTest::newRow("a read-only decoded copy, as another user")
        << -1 << 0 << true << lf << QByteArray() << false << decoded << 1;
}

// Starts and closes that change no setting write nothing: where the
// settings file reads as what a write would leave (whatever its line end
// and the line ends of its INI text), or the decoded copy holds it
// already, neither is written again nor replaced by a copy, so a full
// disk, a file size limit or a read-only file makes no difference, and an
// empty temporary file is written over, not kept. In a child: every start
// reads the settings, and afterwards the settings folder holds the
// settings file alone, its bytes and its inode as they were.
void TestSettingManage::unchangedWriteWritesNothing()
{
    QFETCH(int, leaveFreeKib);
    QFETCH(int, fileSizeLimit);
    QFETCH(bool, asNobody);
    QFETCH(QByteArray, lineEnd);
    QFETCH(QByteArray, afterBase64);
    QFETCH(bool, readOnlySettingsFile);
    QFETCH(int, tmpLeft);
    QFETCH(int, starts);

    TestDir dir;
    const QString folder = QStringLiteral("program");
    QVERIFY(QDir().mkdir(folder));
    QVERIFY(QFile::setPermissions(dir.path(), kReadable | kEnterable | QFile::WriteOwner));
    const QByteArray ini = longIni(6000).replace("\n", lineEnd);

    const int code = runInChild([&] {
        if (leaveFreeKib >= 0 && !mountSmallFileSystem(folder, 64))
            return kChildCannotSetUp;
        const QString settingsFile = SettingsFixture::settingsFilePath(folder);
        const QString tmp = SettingsFixture::tmpFilePath(folder);
        const QFile::Permissions readOnly = kReadable;
        const bool decodedLeft = tmpLeft == int(TmpLeft::DecodedReadOnly);
        if (!QDir().mkpath(folder + QStringLiteral("/settings"))
            || !SettingsFixture::writeRawSettingsFile(ini.toBase64() + afterBase64, folder)
            || !QFile::setPermissions(folder + QStringLiteral("/settings"), kReadable | kWritable | kEnterable)
            || (readOnlySettingsFile && !QFile::setPermissions(settingsFile, readOnly))
            || (decodedLeft && (!SettingsFixture::writeTmpFile(ini, folder) || !QFile::setPermissions(tmp, readOnly)))
            || (tmpLeft == int(TmpLeft::Empty)
                && (!SettingsFixture::writeTmpFile(QByteArray(), folder)
                    || !QFile::setPermissions(tmp, kReadable | kWritable)))
            || (leaveFreeKib >= 0 && !fillFileSystem(folder + QStringLiteral("/filler"), leaveFreeKib * 1024))
            || (fileSizeLimit != 0 && !limitFileSize(fileSizeLimit)) || (asNobody && !dropRootPrivileges())
            || !QDir::setCurrent(folder))
            return kChildCannotSetUp;

        const QString before = settingsFolderState(QStringLiteral("."));
        const ino_t settingsInode = inodeOf(kSettings);
        const ino_t tmpInode = decodedLeft ? inodeOf(kTmp) : 0;
        for (int start = 0; start < starts; ++start) {
            SettingManage::get_instance();
            const int language = SettingManage::get_setting(QStringLiteral("Config/Language")).toInt();
            const bool tmpKept = tmpInode == 0 || inodeOf(kTmp) == tmpInode;
            SettingManage::destroy_instance();
            if (language != 1)
                return 1;
            if (!tmpKept)
                return 2;
        }
        const QString after = settingsFolderState(QStringLiteral("."));
        const QString expected = before.section(QLatin1Char('\n'), 0, 0);
        if (after != expected || inodeOf(kSettings) != settingsInode) {
            std::fprintf(stderr, "before:\n%s\nafter:\n%s\n", qPrintable(before), qPrintable(after));
            return 3;
        }
        return 0;
    });
    if (code == kChildCannotSetUp)
        QSKIP("cannot set up the child here (needs root and mount namespaces)");
    QCOMPARE(code, 0);
}

// A settings file that cannot be decoded (a folder in its place): the
// temporary file that lies there is not these settings, so the store
// neither reads it nor writes it back, and says why.
void TestSettingManage::undecodableSettingsLeaveTemporaryFileAlone()
{
    TestDir dir;
    const QByteArray stale = "[Config]\nLanguage=1\n";
    QVERIFY(QDir().mkpath(kSettings + QStringLiteral("/in-the-way")));
    QVERIFY(SettingsFixture::writeTmpFile(stale));
    MessageCapture log;
    {
        StoreGuard guard;
        QCOMPARE(SettingManage::get_setting(QStringLiteral("Config/Language")), QVariant());
        QVERIFY(!SettingManage::isInited());
    }
    QVERIFY(QFileInfo(kSettings).isDir());
    QCOMPARE(fileState(kTmp), stale);
    QCOMPARE(unsavedFiles(), QStringList());
    QCOMPARE(log.messages().size(), 3);
    QVERIFY2(log.messages().at(0).endsWith(QStringLiteral(
                 "\n settings not decoded, temporary file neither read nor written back, path =  "
                 "\"./settings/tmp\"")),
             qPrintable(log.messages().at(0)));
}

// A temporary file left from before that the store cannot overwrite (a
// user without write permission on it and its folder) is neither read as
// the settings nor written over the settings file.
void TestSettingManage::staleTemporaryFileThatCannotBeReplaced()
{
    TestDir dir;
    const QByteArray settings = "[Config]\nLanguage=1\n";
    QVERIFY(SettingsFixture::writeSettingsFile(settings));
    const QByteArray settingsBefore = SettingsFixture::settingsFileBytes();
    const QByteArray stale = "[Config]\nLanguage=2\n";
    QVERIFY(SettingsFixture::writeTmpFile(stale));

    const auto all = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
        | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    QVERIFY(QFile::setPermissions(dir.path(), kReadable | kEnterable | QFile::WriteOwner));
    QVERIFY(QFile::setPermissions(kSettings, all & ~(QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther)));
    QVERIFY(QFile::setPermissions(kTmp, kReadable));
    QVERIFY(QFile::setPermissions(QStringLiteral("settings"), kReadable | kEnterable));

    const int code = storeRunInChild(true, [](const QStringList &records) {
        return records.filter(QRegularExpression(QStringLiteral("^\\[ User/Module/settingmanage"))).size() == 3;
    });
    QFile::setPermissions(QStringLiteral("settings"), kReadable | kEnterable | QFile::WriteOwner);
    if (code == kChildCannotSetUp)
        QSKIP("cannot become a user that file permissions bind");
    QCOMPARE(code, 0);
    QCOMPARE(SettingsFixture::settingsFileBytes(), settingsBefore);
    QCOMPARE(fileState(kTmp), stale);
}

void TestSettingManage::destructionLogsAndRunsOnce()
{
    TestDir dir;
    QVERIFY(SettingsFixture::writeSettingsFile("[Config]\nLanguage=1\n"));
    MessageCapture log;
    SettingManage::destroy_instance();
    QCOMPARE(log.messages(), QStringList());

    SettingManage::get_instance();
    QCOMPARE(log.messages(), QStringList());
    SettingManage::destroy_instance();
    const QStringList records = log.messages();
    QCOMPARE(records.size(), 2);
    const QString time = QStringLiteral("\"\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d:\\d{3}\"");
    QVERIFY2(QRegularExpression(QStringLiteral("^\\[ User/Module/settingmanage : \\d+ : destroy_instance ")
                                + time + QStringLiteral(" \\] \\n delete$"))
                 .match(records.at(0)).hasMatch(),
             qPrintable(records.at(0)));
    QVERIFY2(QRegularExpression(QStringLiteral("^\\[ User/Module/settingmanage : \\d+ : ~SettingManage ")
                                + time + QStringLiteral(" \\] \\n delete$"))
                 .match(records.at(1)).hasMatch(),
             qPrintable(records.at(1)));

    // A second destruction: nothing logged, no file touched.
    QVERIFY(QFile::remove(kSettings));
    SettingManage::destroy_instance();
    QCOMPARE(log.messages().size(), 2);
    QCOMPARE(fileState(kSettings), kAbsent);
}

void TestSettingManage::newInstanceRereadsTheFile()
{
    TestDir dir;
    StoreGuard guard;
    QVERIFY(SettingsFixture::writeSettings({{QStringLiteral("Config/UpgPath"), QStringLiteral("a")}}));
    SettingManage *first = SettingManage::get_instance();
    QCOMPARE(first->settings_get(QStringLiteral("Config/UpgPath")).toString(), QStringLiteral("a"));
    SettingManage::destroy_instance();
    QVERIFY(!SettingManage::isInited());

    // What the settings editor does while no store exists.
    QVERIFY(SettingsFixture::writeSettings({{QStringLiteral("Config/UpgPath"), QStringLiteral("second")},
                                            {QStringLiteral("Config/Language"), QStringLiteral("1")}}));
    QVERIFY(!SettingManage::isInited());
    SettingManage *second = SettingManage::get_instance();
    QVERIFY(SettingManage::isInited());
    QCOMPARE(second->settings_get(QStringLiteral("Config/UpgPath")).toString(), QStringLiteral("second"));
    QCOMPARE(second->settings_get(QStringLiteral("Config/Language")).toInt(), 1);
}

void TestSettingManage::permissionOfTheTemporaryFile()
{
    TestDir dir;
    QVERIFY(SettingsFixture::writeSettingsFile("[Config]\nLanguage=1\n"));
    StoreGuard guard;
    SettingManage::get_instance()->set_settings_file_permission(
        int(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser));
    QCOMPARE(QFile::permissions(kTmp) & (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup),
             QFile::Permissions());
}

QTEST_GUILESS_MAIN(TestSettingManage)
#include "tst_settingmanage.moc"
