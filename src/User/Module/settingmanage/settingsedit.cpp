#include "settingsedit.h"

#include "filecodebase64.h"
#include "inplacewriter.h"
#include "logutilities.h"
#include "settingmanage.h"
#include "settingsfiles.h"

#include <QFile>
#include <QFileInfo>

#define SETTING_LOG() LOG_RECORD("User/Module/settingmanage")

namespace {

const char kTmpUnseen[] = "temporary settings file not shown in the editor";
const char kFileUnseen[] = "settings file not shown in the editor";
const char kNotSaved[] = "edited settings not saved";

} // namespace

SettingsEdit::SettingsEdit(const QString &tmp, const QString &file)
    : m_tmp(tmp, StoredFile::Role::Temporary)
    , m_file(file, StoredFile::Role::Settings)
{
}

void SettingsEdit::open(const std::function<QByteArray(const QByteArray &)> &show)
{
    // What is shown and what counts as seen come from one read of the
    // settings file: a Save another copy made in between would otherwise
    // count as seen.
    m_file.see();
    IniText settings;
    SettingManage::decode_settings_file(m_file, m_tmp.path(), &settings);
    m_tmp.see();
    const std::optional<QByteArray> &tmpBytes = m_tmp.seenBytes();
    // The settings file's own settings are what the user sees, unless the
    // temporary file shown holds something else (settings an earlier run
    // left there and that could not be moved aside).
    const bool tmpHoldsThem = tmpBytes && !settings.isEmpty() && IniText(*tmpBytes) == settings;
    const bool fromFile = !settings.isEmpty() && (!tmpBytes || tmpHoldsThem);
    if (!fromFile)
        m_file.markShownInexactly();
    m_leftoverShown = !m_tmp.sawNothing() && !tmpHoldsThem;

    const QByteArray shown = tmpBytes ? *tmpBytes : settings.bytes();
    if (IniText(show(shown)) == IniText(shown))
        return;
    SETTING_LOG() << "settings not shown exactly in the editor (not UTF-8 text, a zero byte or a line end it "
                     "changes), a Save of other text keeps them aside first, path = "
                  << (fromFile ? m_file.path() : m_tmp.path());
    (fromFile ? m_file : m_tmp).markShownInexactly();
}

// The settings file is written; the close puts the temporary file in
// order once the Save has succeeded. Both files are cleared first, so that
// a refused Save writes nothing, and a Save that fails leaves both as they
// were but for what was kept aside.
FileFault SettingsEdit::save(const IniText &ini)
{
    using Clearing = StoredFile::Clearing;
    FileFault fault;
    const Clearing tmp = m_tmp.clearFor(ini, kTmpUnseen, kNotSaved, &fault);
    if (tmp == Clearing::Refused)
        return fault;
    const Clearing file = m_file.clearFor(ini, kFileUnseen, kNotSaved, &fault);
    if (file == Clearing::Refused)
        return fault;
    const std::optional<QByteArray> tmpBefore =
        tmp == Clearing::Clear && tmpStays() ? FileCodeBase64::file_bytes(m_tmp.path()) : std::nullopt;
    if (tmpBefore && !FileCodeBase64::replace_file(m_tmp.path(), ini.bytes(), &fault)) {
        SETTING_LOG() << "edited settings not saved, temporary file left as it was, path = " << m_tmp.path();
        m_file.takeBack();
        return fault;
    }
    if (file == Clearing::Clear && !FileCodeBase64::replace_file(m_file.path(), ini.encoded(), &fault)) {
        SETTING_LOG() << "edited settings not saved, settings file left as it was, path = " << m_file.path();
        if (tmpBefore)
            restoreTmp(*tmpBefore);
        m_file.takeBack();
        return fault;
    }
    m_leftoverShown = false;
    return fault;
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
    const std::optional<IniText> settings = FileCodeBase64::settings_in(m_file.path());
    const StoredFile::Clearing clearing = m_tmp.clearFor(settings.value_or(IniText()), kTmpUnseen, "left as it is");
    if (clearing != StoredFile::Clearing::Refused)
        settleTmp(settings, clearing == StoredFile::Clearing::HoldsAlready);
}

// A store made while the editor was open (a card opened meanwhile) reads
// the temporary file and writes it back when it goes: it must hold the
// settings file's settings then. Without one it goes; where it cannot (a
// folder without write permission) it holds them too, for the next start.
void SettingsEdit::settleTmp(const std::optional<IniText> &settings, bool holdsThem) const
{
    const QString &tmp = m_tmp.path();
    if (!SettingManage::isInited() && (!QFile::exists(tmp) || QFile::remove(tmp)))
        return;
    if (settings && (holdsThem || FileCodeBase64::replace_file(tmp, settings->bytes())))
        return;
    if (!QFile::exists(tmp) || QFile::remove(tmp))
        return;
    SETTING_LOG() << "temporary settings file cannot be written or removed, path = " << tmp;
}
