#include "storedfile.h"

#include "filecodebase64.h"
#include "logutilities.h"
#include "settingsfiles.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#define SETTING_LOG() LOG_RECORD("User/Module/settingmanage")

StoredFile::StoredFile(const QString &path, Role role)
    : m_path(path)
    , m_role(role)
{
}

void StoredFile::see()
{
    m_sawNothing = SettingsFiles::holdsNothing(m_path);
    m_seenBytes = m_sawNothing ? std::nullopt : FileCodeBase64::file_bytes(m_path);
    m_seenStamp = stamp();
    m_seenExactly = m_sawNothing || m_seenBytes;
}

void StoredFile::forget()
{
    m_seenExactly = false;
}

bool StoredFile::unchanged() const
{
    if (m_sawNothing)
        return SettingsFiles::holdsNothing(m_path);
    if (m_seenBytes)
        return FileCodeBase64::file_bytes(m_path) == m_seenBytes;
    return !FileCodeBase64::file_bytes(m_path) && stamp() == m_seenStamp;
}

// What can be told of a file without reading it.
QString StoredFile::stamp() const
{
    const QFileInfo info(m_path);
    return QStringLiteral("%1 %2 %3 %4 %5")
        .arg(info.isSymLink())
        .arg(info.isDir())
        .arg(info.size())
        .arg(info.lastModified().toMSecsSinceEpoch())
        .arg(info.symLinkTarget());
}

bool StoredFile::holds(const QByteArray &ini) const
{
    const std::optional<QByteArray> held = m_role == Role::Settings ? FileCodeBase64::settings_in(m_path)
                                                                    : FileCodeBase64::text_in(m_path);
    return held == FileCodeBase64::text_as_read(ini);
}

bool StoredFile::clearFor(const QByteArray &ini, const char *what, const char *otherwise)
{
    m_kept.clear();
    return SettingsFiles::holdsNothing(m_path) || holds(ini) || (m_seenExactly && unchanged())
        || keepAside(what, otherwise);
}

bool StoredFile::keepAside(const char *what, const char *otherwise)
{
    const QFileInfo info(m_path);
    m_keptByCopy = m_role == Role::Settings && info.isFile() && !info.isSymLink();
    m_kept = m_keptByCopy ? SettingsFiles::copyAside(m_path) : SettingsFiles::keepAside(m_path);
    if (m_kept == m_path)
        m_kept.clear();
    if (!m_kept.isEmpty()) {
        SETTING_LOG() << (QByteArray(what) + ", kept path = ").constData() << m_kept;
        return true;
    }
    const QByteArray cannot = m_keptByCopy ? " and cannot be copied aside, " : " and cannot be moved aside, ";
    SETTING_LOG() << (QByteArray(what) + cannot + otherwise + ", path = ").constData() << m_path;
    return false;
}

void StoredFile::takeBack()
{
    if (m_kept.isEmpty())
        return;
    if (m_keptByCopy && QFile::remove(m_kept))
        SETTING_LOG() << (QByteArray(name()) + " left as it was, its copy removed, path = ").constData() << m_kept;
    else if (m_keptByCopy)
        SETTING_LOG() << (QByteArray(name()) + " left as it was, its copy kept, path = ").constData() << m_kept;
    else if (QFile::rename(m_kept, m_path))
        SETTING_LOG() << (QByteArray(name()) + " moved back, path = ").constData() << m_path;
    else
        SETTING_LOG() << (QByteArray(name()) + " cannot be moved back, kept path = ").constData() << m_kept;
    m_kept.clear();
}

const char *StoredFile::name() const
{
    return m_role == Role::Settings ? "settings file" : "temporary settings file";
}
