#include "settingsfiles.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

namespace SettingsFiles {

namespace {

QString keptStem(const QString &path)
{
    return path + QStringLiteral(".unsaved-")
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss-zzz"));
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
    for (int n = 2; taken(name); ++n)
        name = stem + QLatin1Char('-') + QString::number(n);
    return name;
}

QString keepAside(const QString &path)
{
    const QString kept = freeName(keptStem(path));
    return QFile::rename(path, kept) ? kept : path;
}

QString copyAside(const QString &path)
{
    const QString kept = freeName(keptStem(path));
    // The copy is made under a name of the toolkit's and renamed once it
    // is whole, so a full disk leaves no part of it under the kept name.
    return QFile::copy(path, kept) ? kept : QString();
}

bool holdsNothing(const QString &path)
{
    const QFileInfo info(path);
    if (info.isSymLink())
        return false;
    return !info.exists() || (info.isFile() && info.size() == 0);
}

} // namespace SettingsFiles
