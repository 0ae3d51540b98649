#include "settingsedit.h"

#include "filecodebase64.h"
#include "logutilities.h"
#include "settingmanage.h"
#include "settingsfiles.h"

#include <QFile>

#define SETTING_LOG() LOG_RECORD("User/Module/settingmanage")

SettingsEdit::SettingsEdit(const QString &tmp, const QString &file)
    : m_tmp(tmp)
    , m_file(file)
{
}

QByteArray SettingsEdit::open()
{
    const std::optional<QByteArray> fileBytes = FileCodeBase64::file_bytes(m_file);
    QByteArray settings;
    m_writeBack = SettingManage::decode_settings_file(m_file, m_tmp, &settings);
    m_tmpSeen = FileCodeBase64::file_bytes(m_tmp);
    m_shown = m_tmpSeen ? *m_tmpSeen : settings;
    // The settings file's own settings are what the user sees, unless the
    // temporary file shown holds something else (settings an earlier run
    // left there and that could not be moved aside).
    const bool fromFile = !settings.isEmpty()
        && (!m_tmpSeen || FileCodeBase64::as_read(*m_tmpSeen) == FileCodeBase64::as_read(settings));
    m_fileSeen = fromFile ? fileBytes : std::nullopt;
    m_tmpDecoded = fromFile && m_tmpSeen;
    return m_shown;
}

QByteArray SettingsEdit::shownText() const
{
    return FileCodeBase64::as_read(m_shown);
}

void SettingsEdit::shownInexactly()
{
    SETTING_LOG() << "settings not shown exactly in the editor (not UTF-8 text, a zero byte or a line end it "
                     "changes), a Save of other text keeps them aside first, path = "
                  << (m_fileSeen ? m_file : m_tmp);
    // Kept once: in the settings file where they are its settings.
    if (m_fileSeen)
        m_fileSeen.reset();
    else
        m_tmpSeen.reset();
}

// The settings file is moved aside before anything is written and moved
// back when the Save fails, so that a refused Save writes nothing and a
// failed one leaves the settings file where the next start reads it.
bool SettingsEdit::save(const QByteArray &ini)
{
    QString kept;
    if (!tmpCleared(ini) || !fileCleared(ini, &kept))
        return false;
    if (written(ini))
        return true;
    if (!kept.isEmpty())
        bringBack(kept);
    return false;
}

bool SettingsEdit::tmpCleared(const QByteArray &ini) const
{
    return SettingsFiles::holdsNothing(m_tmp) || FileCodeBase64::reads_as(m_tmp, ini)
        || (m_tmpSeen && FileCodeBase64::file_bytes(m_tmp) == m_tmpSeen)
        || SettingsFiles::movedAside(m_tmp, "temporary settings file not shown in the editor",
                                     "edited settings not saved");
}

bool SettingsEdit::fileCleared(const QByteArray &ini, QString *kept) const
{
    return fileAsSeen() || FileCodeBase64::holds_encoded(m_file, ini)
        || SettingsFiles::movedAside(m_file, "settings file not shown in the editor", "edited settings not saved",
                                     kept);
}

bool SettingsEdit::written(const QByteArray &ini)
{
    m_tmpDecoded = false;
    const bool saved = FileCodeBase64::reads_as(m_tmp, ini) || save_tmp(m_tmp, ini);
    // Its old bytes or the text: either way what the user has seen now.
    m_tmpSeen = FileCodeBase64::file_bytes(m_tmp);
    if (!saved)
        return false;
    // The temporary file holds the edit from here on: every close writes
    // it back, or keeps it when that fails.
    m_writeBack = true;
    if (FileCodeBase64::file_encode(m_tmp, m_file))
        return true;
    SETTING_LOG() << "edited settings not written back, settings file left as it was, kept path = " << m_tmp;
    return false;
}

void SettingsEdit::bringBack(const QString &kept) const
{
    if (QFile::rename(kept, m_file))
        SETTING_LOG() << "settings file moved back, edited settings not saved, path = " << m_file;
    else
        SETTING_LOG() << "settings file cannot be moved back, kept path = " << kept;
}

bool SettingsEdit::save_tmp(const QString &tmp, const QByteArray &ini)
{
    if (FileCodeBase64::file_write(tmp, ini))
        return true;
    SETTING_LOG() << "edited settings not saved, temporary file left as it was, path = " << tmp;
    return false;
}

void SettingsEdit::close()
{
    // The settings file was not decoded and nothing was saved: it is not
    // written over, and the temporary file is not the editor's.
    if (!m_writeBack)
        return;
    // Written since the editor showed it (another copy of the program
    // saved), or never shown (a failed Save moved it back): those settings
    // stay. So does what the temporary file holds, unless it is only the
    // copy the editor decoded from what the settings file held before.
    if (!fileAsSeen() && !tmpReadsAsFile()) {
        if (m_tmpDecoded && FileCodeBase64::file_bytes(m_tmp) == m_tmpSeen) {
            SETTING_LOG() << "settings file not shown in the editor, not written back, path = " << m_file;
            removeUnlessUsed();
        } else {
            SETTING_LOG() << "settings file not shown in the editor, temporary file not written back, kept path = "
                          << SettingsFiles::keepAside(m_tmp);
        }
        return;
    }
    // Written again after a Cancel too, from the temporary file as the
    // editor found or left it. When that fails the temporary file is the
    // only copy of the edit, kept aside or in place: it is not removed.
    if (SettingManage::write_back_settings(m_tmp, m_file))
        removeUnlessUsed();
}

// A store made while the editor was open (a card opened meanwhile) works
// on the temporary file and writes it back when it goes.
void SettingsEdit::removeUnlessUsed() const
{
    if (!SettingManage::isInited())
        QFile::remove(m_tmp);
}

bool SettingsEdit::fileAsSeen() const
{
    return SettingsFiles::holdsNothing(m_file) || (m_fileSeen && FileCodeBase64::file_bytes(m_file) == m_fileSeen);
}

bool SettingsEdit::tmpReadsAsFile() const
{
    const std::optional<QByteArray> held = FileCodeBase64::file_bytes(m_tmp);
    return SettingsFiles::holdsNothing(m_tmp) || (held && FileCodeBase64::holds_encoded(m_file, *held));
}
