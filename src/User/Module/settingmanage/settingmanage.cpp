#include "settingmanage.h"

#include "basefolder.h"
#include "filecodebase64.h"
#include "logutilities.h"
#include "settingsfiles.h"
#include "storedfile.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>

#define SETTING_LOG() LOG_RECORD("User/Module/settingmanage")

SettingManage *SettingManage::_Self = nullptr;
std::mutex SettingManage::_mutex;
std::atomic<bool> SettingManage::_IniFlag{false};

SettingManage::SettingManage()
    : tmp_path(settingsBaseFolder() + QStringLiteral("/settings/tmp"))
    , file_path(settingsBaseFolder() + QStringLiteral("/settings/cTc0MTAuaW5p"))
    , file_seen(file_path, StoredFile::Role::Settings)
{
    // One read of the settings file: what is decoded is what is seen.
    file_seen.see();
    // Always: a missing or empty settings file leaves the temporary file as it is.
    IniText decoded;
    tmp_is_ours = decode_settings_file(file_seen, tmp_path, &decoded);
    _IniFlag = tmp_is_ours && !decoded.isEmpty();
    if (_IniFlag)
        tmp_decoded = decoded;

    tmp_settings = new QSettings(tmp_path, QSettings::IniFormat);
    tmp_settings->setIniCodec("UTF-8");
}

SettingManage::~SettingManage()
{
    SETTING_LOG() << "delete";
    // Deleting the reader writes what settings_set changed into the temporary file.
    delete tmp_settings;
    tmp_settings = nullptr;
    _IniFlag = false;
    if (!tmp_is_ours)
        return;
    // Nothing changed the settings during this run: another copy of the
    // program may have saved new ones meanwhile, and these must not go
    // over them.
    if (tmp_decoded && FileCodeBase64::text_in(tmp_path) == tmp_decoded) {
        QFile::remove(tmp_path);
        return;
    }
    if (write_back_settings(tmp_path, file_seen))
        QFile::remove(tmp_path);
}

namespace {

// Writes the decoded settings into tmp, where nothing lies, where it holds
// them already, or where it held something else (settings an earlier run
// could not write back, say), could not be read or is no regular file (a
// link would lead the write elsewhere), once that has been moved aside.
// One that cannot be moved aside is left as it is, and so is the settings
// file: neither can be told to be the newer, so this run reads no settings
// and writes none back, and the record says where they lie.
bool decodedInto(const QString &tmp, const IniText &settings)
{
    StoredFile temporary(tmp, StoredFile::Role::Temporary);
    const StoredFile::Clearing clearing =
        temporary.clearFor(settings, "temporary settings file differs from the settings file",
                           "settings neither read nor written back, both files left as they are");
    if (clearing == StoredFile::Clearing::Refused)
        return false;
    if (clearing == StoredFile::Clearing::HoldsAlready || FileCodeBase64::replace_file(tmp, settings.bytes()))
        return true;
    SETTING_LOG() << "temporary settings file cannot be written, settings neither read nor written back, path = "
                  << tmp;
    return false;
}

// Beside no settings, a temporary file left from before is read as the
// settings at the end and written back (settings an earlier run could not
// write, say). One that is no regular file is nobody's settings: a link
// would make whatever it leads to the settings file, so it is moved aside.
bool leftFromBefore(const QString &tmp)
{
    const QFileInfo info(tmp);
    if (!info.isSymLink() && (!info.exists() || info.isFile()))
        return true;
    return StoredFile(tmp, StoredFile::Role::Temporary)
        .keepAside("temporary settings file is no regular file", "settings neither read nor written back");
}

} // namespace

bool SettingManage::decode_settings_file(const StoredFile &file, const QString &tmp, IniText *decoded)
{
    IniText settings;
    const FileCodeBase64::Decoding decoding = file.seenSettings(&settings);
    if (decoded)
        *decoded = settings;
    switch (decoding) {
    case FileCodeBase64::Decoding::Decoded:
        return decodedInto(tmp, settings);
    case FileCodeBase64::Decoding::NoContent:
        return leftFromBefore(tmp);
    case FileCodeBase64::Decoding::SourceUnreadable:
        // A temporary file left from before would be taken for the
        // settings, and written over them at the end.
        SETTING_LOG() << "settings not decoded, temporary file neither read nor written back, path = " << tmp;
        return false;
    case FileCodeBase64::Decoding::NotBase64:
        // Written back, what decoding made of plain INI text or random
        // bytes would replace them.
        SETTING_LOG() << "settings file is not Base64 text, read as no settings and left as it is, path = "
                      << file.path();
        return false;
    }
    return false;
}

// A temporary file that could not be written back is the only copy of what
// it holds (the settings editor may have changed it), so it is kept.
bool SettingManage::write_back_settings(const QString &tmp, StoredFile &file)
{
    if (SettingsFiles::holdsNothing(tmp))
        return true;
    const std::optional<IniText> settings = FileCodeBase64::text_in(tmp);
    const StoredFile::Clearing clearing =
        settings ? file.clearFor(*settings, "settings file changed since it was read", "settings not written back")
                 : StoredFile::Clearing::Refused;
    if (clearing == StoredFile::Clearing::HoldsAlready)
        return true;
    if (clearing == StoredFile::Clearing::Clear) {
        if (FileCodeBase64::replace_file(file.path(), settings->encoded()))
            return true;
        file.takeBack();
    }
    const QString kept = SettingsFiles::moveAside(tmp);
    SETTING_LOG() << "settings not written back, kept path = " << (kept.isEmpty() ? tmp : kept);
    return false;
}

SettingManage *SettingManage::instanceLocked()
{
    if (!_Self)
        _Self = new SettingManage;
    return _Self;
}

SettingManage *SettingManage::get_instance()
{
    const std::lock_guard<std::mutex> locker(_mutex);
    return instanceLocked();
}

void SettingManage::destroy_instance()
{
    const std::lock_guard<std::mutex> locker(_mutex);
    if (!_Self)
        return;
    SETTING_LOG() << "delete";
    delete _Self;
    _Self = nullptr;
}

bool SettingManage::isInited()
{
    return _IniFlag;
}

QVariant SettingManage::get_setting(QString key)
{
    const std::lock_guard<std::mutex> locker(_mutex);
    return instanceLocked()->valueLocked(key);
}

namespace {

// The value as written in the settings, in storage of its own.
//
// The INI reader splits a value at every comma outside quotes, so that
// "AccessCode=a,b" reads as a list, whose text is empty. No setting is a
// list: the pieces are joined again, and the text reads as written, less
// the blanks around those commas, which the reader drops as it drops those
// around the whole value.
//
// A value shares its text with the INI reader's cache, which the toolkit
// frees under its own lock when the store is made again; ThreadSanitizer
// sees neither that lock nor the toolkit's reference counting, and would
// report the reader thread's copy as racing with that free. Joining makes
// a text of its own.
QVariant unshared(const QVariant &value)
{
    if (value.userType() == QMetaType::QStringList)
        return value.toStringList().join(QLatin1Char(','));
    if (value.userType() != QMetaType::QString)
        return value;
    const QString text = value.toString();
    return QString(text.constData(), text.size());
}

} // namespace

QVariant SettingManage::valueLocked(const QString &key) const
{
    if (tmp_settings && _IniFlag)
        return unshared(tmp_settings->value(key, QVariant()));
    return QVariant();
}

QVariant SettingManage::settings_get(QString key)
{
    const std::lock_guard<std::mutex> locker(_mutex);
    return _Self ? valueLocked(key) : QVariant();
}

void SettingManage::settings_set(QString key, QVariant value)
{
    const std::lock_guard<std::mutex> locker(_mutex);
    if (_Self && tmp_settings && _IniFlag)
        tmp_settings->setValue(key, value);
}

void SettingManage::set_settings_file_permission(int permissions)
{
    if (!tmp_path.isEmpty())
        QFile::setPermissions(tmp_path, QFile::Permissions(permissions));
}
