/*
 * Implements the SettingsFiles helpers. Each keeping function picks an unused time-stamped name
 * through keptName, then renames, copies or relinks to it. Every failure goes through failed,
 * which records the cause and returns an empty path. copyAside reads the whole source first, then
 * writes it through QSaveFile so the kept name appears only once the copy is complete.
 */
#include "settingsfiles.h"

#include "filefault.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace SettingsFiles {

namespace {

// The stamp goes down to milliseconds; two keepings within one millisecond fall back to freeName's
// suffix, so the second one ends in "-2".
QString keptName(const QString &path)
{
    return freeName(path + QStringLiteral(".unsaved-")
                    + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss-zzz")));
}

// Returns an empty path, so each caller can report a fault and return in one statement.
QString failed(FileFault *fault, const FileFault &cause)
{
    FileFault::set(fault, cause);
    return QString();
}

} // namespace

QString freeName(const QString &stem)
{
    // A link that leads nowhere does not exist for QFileInfo::exists.
    const auto taken = [](const QString &name) {
        const QFileInfo info(name);
        return info.exists() || info.isSymLink();
    };
    QString name = stem;
    // With stem and stem-2 both taken, the loop ends at stem-3.
    for (int n = 2; taken(name); ++n)
        name = stem + QLatin1Char('-') + QString::number(n);
    return name;
}

QString moveAside(const QString &path, FileFault *fault)
{
    const QString kept = keptName(path);
    if (QFile::rename(path, kept))
        return kept;
    return failed(fault, FileFault::notOpened(path, FileFault::Need::MakeInFolder));
}

QString copyAside(const QString &path, FileFault *fault)
{
    QFile source(path);
    if (!source.open(QIODevice::ReadOnly))
        return failed(fault, FileFault::notOpened(path, FileFault::Need::Read));
    const QByteArray bytes = source.readAll();
    if (source.error() != QFileDevice::NoError)
        return failed(fault, FileFault::unknown(path));

    // Written under a name of the toolkit's and renamed once it is whole,
    // so a full disk leaves no part of it under the kept name.
    const QString kept = keptName(path);
    QSaveFile copy(kept);
    // Without this, QSaveFile may write straight into the kept name when it cannot make its own
    // file in the folder.
    copy.setDirectWriteFallback(false);
    if (!copy.open(QIODevice::WriteOnly))
        return failed(fault, FileFault::notOpened(kept, FileFault::Need::MakeInFolder));
    if (copy.write(bytes) != bytes.size() || !copy.flush()) {
        const FileFault cause = FileFault::notWritten(copy, bytes.size());
        copy.cancelWriting();
        return failed(fault, cause);
    }
    if (!copy.commit())
        return failed(fault, FileFault::unknown(kept));
    QFile::setPermissions(kept, source.permissions());
    return kept;
}

QString linkAside(const QString &path, FileFault *fault)
{
    const QString kept = keptName(path);
    // symLinkTarget gives an absolute path, so the new link leads to the same place from its own
    // folder.
    if (QFile::link(QFileInfo(path).symLinkTarget(), kept))
        return kept;
    return failed(fault, FileFault::notOpened(kept, FileFault::Need::MakeInFolder));
}

bool holdsNothing(const QString &path)
{
    const QFileInfo info(path);
    // Checked first because exists and isFile follow the link.
    if (info.isSymLink())
        return false;
    return !info.exists() || (info.isFile() && info.size() == 0);
}

} // namespace SettingsFiles
