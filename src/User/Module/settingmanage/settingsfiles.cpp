#include "settingsfiles.h"

#include "logutilities.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#define SETTING_LOG() LOG_RECORD("User/Module/settingmanage")

namespace SettingsFiles {

QString keepAside(const QString &path)
{
    const QString stem = path + QStringLiteral(".unsaved-")
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss-zzz"));
    QString kept = stem;
    // A link that leads nowhere does not exist for QFileInfo::exists.
    const auto taken = [](const QString &name) {
        const QFileInfo info(name);
        return info.exists() || info.isSymLink();
    };
    for (int n = 2; taken(kept); ++n)
        kept = stem + QLatin1Char('-') + QString::number(n);
    return QFile::rename(path, kept) ? kept : path;
}

bool movedAside(const QString &path, const char *what, const char *otherwise, QString *kept)
{
    const QString keptPath = keepAside(path);
    if (keptPath != path) {
        SETTING_LOG() << (QByteArray(what) + ", kept path = ").constData() << keptPath;
        if (kept)
            *kept = keptPath;
        return true;
    }
    SETTING_LOG() << (QByteArray(what) + " and cannot be moved aside, " + otherwise + ", path = ").constData()
                  << path;
    return false;
}

bool holdsNothing(const QString &path)
{
    const QFileInfo info(path);
    if (info.isSymLink())
        return false;
    return !info.exists() || (info.isFile() && info.size() == 0);
}

} // namespace SettingsFiles
