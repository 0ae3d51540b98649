#include "settingsedit.h"

#include "filecodebase64.h"
#include "inplacewriter.h"
#include "logutilities.h"
#include "settingmanage.h"
#include "settingsfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#define SETTING_LOG() LOG_RECORD("User/Module/settingmanage")

namespace {

const char kTmpUnseen[] = "temporary settings file not shown in the editor";
const char kFileUnseen[] = "settings file not shown in the editor";
const char kNotSaved[] = "edited settings not saved";

// Whether the disk that holds folder has room for a file of bytes, in the
// whole blocks a file takes there. True where that cannot be told.
bool roomFor(const QString &folder, qint64 bytes)
{
    const QStorageInfo disk(folder);
    const qint64 block = qMax<qint64>(disk.blockSize(), 1);
    return !disk.isValid() || disk.bytesAvailable() >= (bytes + block - 1) / block * block;
}

} // namespace

SettingsEdit::SettingsEdit(const QString &tmp, const QString &file)
    : m_tmp(tmp, StoredFile::Role::Temporary)
    , m_file(file, StoredFile::Role::Settings)
{
}

void SettingsEdit::open(const std::function<QByteArray(const QByteArray &)> &show)
{
    QByteArray settings;
    SettingManage::decode_settings_file(m_file.path(), m_tmp.path(), &settings);
    m_tmp.see();
    m_file.see();
    const std::optional<QByteArray> &tmpBytes = m_tmp.seenBytes();
    // The settings file's own settings are what the user sees, unless the
    // temporary file shown holds something else (settings an earlier run
    // left there and that could not be moved aside).
    const bool tmpHoldsThem = tmpBytes && !settings.isEmpty()
        && FileCodeBase64::text_as_read(*tmpBytes) == FileCodeBase64::text_as_read(settings);
    const bool fromFile = !settings.isEmpty() && (!tmpBytes || tmpHoldsThem);
    if (!fromFile)
        m_file.forget();
    m_leftoverShown = !SettingsFiles::holdsNothing(m_tmp.path()) && !tmpHoldsThem;

    const QByteArray shown = tmpBytes ? *tmpBytes : settings;
    if (show(shown) == FileCodeBase64::text_as_read(shown))
        return;
    SETTING_LOG() << "settings not shown exactly in the editor (not UTF-8 text, a zero byte or a line end it "
                     "changes), a Save of other text keeps them aside first, path = "
                  << (fromFile ? m_file.path() : m_tmp.path());
    (fromFile ? m_file : m_tmp).forget();
}

// The settings file is written; the close puts the temporary file in
// order once the Save has succeeded. Both files are cleared first, so that
// a refused Save writes nothing, and a Save that fails leaves both as they
// were but for what was kept aside.
SettingsEdit::SaveResult SettingsEdit::save(const QByteArray &ini)
{
    if (!m_tmp.clearFor(ini, kTmpUnseen, kNotSaved))
        return notSaved(m_tmp.path(), 0, true);
    if (!m_file.clearFor(ini, kFileUnseen, kNotSaved))
        return notSaved(m_file.path(), QFileInfo(m_file.path()).size(), true);
    const std::optional<QByteArray> tmpBefore = tmpStays() ? FileCodeBase64::file_bytes(m_tmp.path()) : std::nullopt;
    if (tmpBefore && !FileCodeBase64::file_write(m_tmp.path(), ini)) {
        SETTING_LOG() << "edited settings not saved, temporary file left as it was, path = " << m_tmp.path();
        m_file.takeBack();
        return notSaved(m_tmp.path(), ini.size(), false);
    }
    if (!FileCodeBase64::write_settings(m_file.path(), ini)) {
        SETTING_LOG() << "edited settings not saved, settings file left as it was, path = " << m_file.path();
        if (tmpBefore)
            restoreTmp(*tmpBefore);
        m_file.takeBack();
        return notSaved(m_file.path(), FileCodeBase64::text_as_read(ini).toBase64().size(),
                        !QFileInfo(m_file.path()).isFile());
    }
    m_file.see();
    m_leftoverShown = false;
    return {};
}

// Where the old bytes cannot be written back, what the temporary file holds
// is still the editor's own: the close puts the settings there.
void SettingsEdit::restoreTmp(const QByteArray &before)
{
    if (!InPlaceWriter::write(m_tmp.path(), before)) {
        SETTING_LOG() << "temporary settings file cannot be written back, path = " << m_tmp.path();
        m_leftoverShown = false;
    }
    m_tmp.see();
}

// In a folder that may not be written into, the temporary file cannot be
// removed at the close and must hold the settings then; written in place,
// it takes the edit before the settings file does and its old bytes again
// when that fails.
bool SettingsEdit::tmpStays() const
{
    const QFileInfo tmp(m_tmp.path());
    return tmp.isFile() && !tmp.isSymLink() && !QFileInfo(tmp.absolutePath()).isWritable();
}

void SettingsEdit::close()
{
    // What the next start finds there is what it would have found had the
    // editor never opened.
    if (m_leftoverShown && m_tmp.unchanged())
        return;
    const std::optional<QByteArray> settings = FileCodeBase64::settings_in(m_file.path());
    if (m_tmp.clearFor(settings.value_or(QByteArray()), kTmpUnseen, "left as it is"))
        settleTmp(settings);
}

// A store made while the editor was open (a card opened meanwhile) reads
// the temporary file and writes it back when it goes: it must hold the
// settings file's settings then. Without one it goes; where it cannot (a
// folder without write permission) it holds them too, for the next start.
void SettingsEdit::settleTmp(const std::optional<QByteArray> &settings) const
{
    const QString &tmp = m_tmp.path();
    if (!SettingManage::isInited() && (!QFile::exists(tmp) || QFile::remove(tmp)))
        return;
    if (settings && (m_tmp.holds(*settings) || FileCodeBase64::file_write(tmp, *settings)))
        return;
    if (!QFile::exists(tmp) || QFile::remove(tmp))
        return;
    SETTING_LOG() << "temporary settings file cannot be written or removed, path = " << tmp;
}

// The cause of a Save that failed, where it can be told: the folder, the
// permission to write the file or (where a file must be made beside it)
// the folder, the room on the disk.
SettingsEdit::SaveResult SettingsEdit::notSaved(const QString &path, qint64 bytesNeeded, bool folderNeeded)
{
    const QFileInfo file(path);
    const QFileInfo folder(file.absolutePath());
    const QString folderPath = QDir::cleanPath(folder.absoluteFilePath());
    if (!folder.isDir())
        return {SaveOutcome::NoFolder, folderPath};
    if (folderNeeded && !folder.isWritable())
        return {SaveOutcome::NotPermitted, folderPath};
    if (file.exists() && !file.isWritable())
        return {SaveOutcome::NotPermitted, QDir::cleanPath(file.absoluteFilePath())};
    if (!roomFor(folderPath, bytesNeeded))
        return {SaveOutcome::NoRoom, folderPath};
    return {SaveOutcome::Failed, QString()};
}
