/*
 * Tracks one settings file from the moment it is read to a later write, so that a write never
 * silently destroys content the user was not shown. see() records the bytes, a metadata stamp and
 * whether the path is a link. unchanged() and clearFor() later compare the path against that
 * record. When clearFor() cannot let a write go ahead directly, keepAside() moves, copies or links
 * the content aside and stores where it went in m_kept, and takeBack() undoes that after a failed
 * write. Role decides both how the file is read and how it is kept aside.
 */
#include "storedfile.h"

#include "filefault.h"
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
    // Nothing is read when holdsNothing() found the path empty. So m_seenBytes is none both for
    // nothing and for unreadable content, and m_sawNothing tells the two cases apart.
    m_seenBytes = m_sawNothing ? std::nullopt : read();
    // Kept for unchanged(), which falls back on this stamp only when no bytes could be read.
    m_seenStamp = stamp();
    m_seenLink = QFileInfo(m_path).isSymLink();
    // Exact only when nothing lay there, or bytes were read from something that is not a link. An
    // unreadable file or a link therefore gets kept aside before any write.
    m_seenExactly = m_sawNothing || (m_seenBytes && !m_seenLink);
}

void StoredFile::markShownInexactly()
{
    // The seen bytes stay in place, so unchanged() and holdsSeen() still compare with them; only
    // clearFor() stops letting a write go over them.
    m_seenExactly = false;
}

bool StoredFile::unchanged() const
{
    // The three cases follow what see() found: nothing, bytes, or something unreadable. Something
    // unreadable counts as unchanged while it stays unreadable and its stamp still matches.
    if (m_sawNothing)
        return SettingsFiles::holdsNothing(m_path);
    if (m_seenBytes)
        return holdsSeen(read());
    return !read() && stamp() == m_seenStamp;
}

// Whether now, as read() read it, is what see() read, in a file of the
// same kind.
bool StoredFile::holdsSeen(const std::optional<QByteArray> &now) const
{
    // The same bytes found through a link where a plain file was seen, or the reverse, do not
    // count as held.
    return now == m_seenBytes && QFileInfo(m_path).isSymLink() == m_seenLink;
}

FileCodeBase64::Decoding StoredFile::seenSettings(IniText *settings) const
{
    // Nothing there yields empty settings with NoContent rather than a decoding result.
    if (m_sawNothing) {
        *settings = IniText();
        return FileCodeBase64::Decoding::NoContent;
    }
    return FileCodeBase64::decode_content(m_seenBytes, settings);
}

// The settings file as the store reads it, through a link; the temporary
// file never through one.
std::optional<QByteArray> StoredFile::read() const
{
    return m_role == Role::Settings ? FileCodeBase64::source_bytes(m_path) : FileCodeBase64::file_bytes(m_path);
}

// What can be told of a file without reading it.
QString StoredFile::stamp() const
{
    const QFileInfo info(m_path);
    // The five parts are joined into one text so that a single comparison covers them all. A
    // change of link state, kind, size, modification time or link target makes an unreadable file
    // count as changed.
    return QStringLiteral("%1 %2 %3 %4 %5")
        .arg(info.isSymLink())
        .arg(info.isDir())
        .arg(info.size())
        .arg(info.lastModified().toMSecsSinceEpoch())
        .arg(info.symLinkTarget());
}

// The settings that bytes, as read(), stand for: the temporary file's INI
// text, the settings file's Base64 text decoded.
std::optional<IniText> StoredFile::settingsOf(const std::optional<QByteArray> &bytes) const
{
    // Unreadable bytes, or settings text that does not fully decode, give none, which never equals
    // ini in clearFor().
    if (!bytes)
        return std::nullopt;
    if (m_role == Role::Temporary)
        return IniText(*bytes);
    IniText settings;
    if (FileCodeBase64::decode_content(bytes, &settings) != FileCodeBase64::Decoding::Decoded)
        return std::nullopt;
    return settings;
}

StoredFile::Clearing StoredFile::clearFor(const IniText &ini, const char *what, const char *otherwise,
                                          FileFault *fault)
{
    // Cleared first so that takeBack() undoes only what this call kept aside.
    m_kept.clear();
    if (SettingsFiles::holdsNothing(m_path))
        return Clearing::Clear;
    const std::optional<QByteArray> now = read();
    // Checked before exactness, so a file that already holds ini is left alone even if it was
    // never seen.
    if (settingsOf(now) == ini)
        return Clearing::HoldsAlready;
    // Seen exactly and still the same bytes and kind, so the user saw what the write replaces.
    if (m_seenExactly && holdsSeen(now))
        return Clearing::Clear;
    return keepAside(what, otherwise, fault) ? Clearing::Clear : Clearing::Refused;
}

bool StoredFile::keepAside(const char *what, const char *otherwise, FileFault *fault)
{
    const QFileInfo info(m_path);
    const bool settings = m_role == Role::Settings;
    // Only the settings file is copied or linked, so that it stays at its path throughout. The
    // temporary file, and a settings path that is neither a link nor a regular file, are moved.
    m_keeping = settings && info.isSymLink() ? Keeping::Link
        : settings && info.isFile()          ? Keeping::Copy
                                             : Keeping::Move;
    const QByteArray held =
        m_keeping == Keeping::Link ? QByteArray("settings file is a symbolic link") : QByteArray(what);
    switch (m_keeping) {
    case Keeping::Move:
        m_kept = SettingsFiles::moveAside(m_path, fault);
        break;
    case Keeping::Copy:
        m_kept = SettingsFiles::copyAside(m_path, fault);
        break;
    case Keeping::Link:
        m_kept = SettingsFiles::linkAside(m_path, fault);
        break;
    }
    // A non-empty m_kept is the success mark that takeBack() relies on.
    if (!m_kept.isEmpty()) {
        SETTING_LOG() << (held + ", kept path = ").constData() << m_kept;
        return true;
    }
    const char *cannot = m_keeping == Keeping::Copy ? " and cannot be copied aside, "
        : m_keeping == Keeping::Link                ? " and cannot be kept aside, "
                                                    : " and cannot be moved aside, ";
    SETTING_LOG() << (held + cannot + otherwise + ", path = ").constData() << m_path;
    return false;
}

void StoredFile::takeBack()
{
    if (m_kept.isEmpty())
        return;
    const QByteArray file = name();
    // A moved file is renamed back onto the path. After a copy or a link the original never left,
    // so only the extra entry is removed.
    if (m_keeping == Keeping::Move) {
        if (QFile::rename(m_kept, m_path))
            SETTING_LOG() << (file + " moved back, path = ").constData() << m_path;
        else
            SETTING_LOG() << (file + " cannot be moved back, kept path = ").constData() << m_kept;
    } else {
        const QByteArray made =
            m_keeping == Keeping::Copy ? " left as it was, its copy " : " left as it was, the link kept aside ";
        if (QFile::remove(m_kept))
            SETTING_LOG() << (file + made + "removed, path = ").constData() << m_kept;
        else
            SETTING_LOG() << (file + made + "kept, path = ").constData() << m_kept;
    }
    // Cleared even when moving back or removing failed, so a second call does nothing; the log
    // keeps the kept path.
    m_kept.clear();
}

const char *StoredFile::name() const
{
    return m_role == Role::Settings ? "settings file" : "temporary settings file";
}
