#include "basefolder.h"

#include <QCoreApplication>
#include <QDir>

QString settingsBaseFolder(Platform platform, const QString &applicationDir)
{
    if (platform == Platform::MacOS)
        return QDir(applicationDir).absolutePath();
    return QStringLiteral(".");
}

QString packageBaseFolder(Platform platform, const QString &applicationDir)
{
    if (platform == Platform::MacOS)
        return QDir(applicationDir).absolutePath();
    return QStringLiteral("./");
}

namespace {

// Only the macOS rule needs the executable's folder; elsewhere the
// application object is not asked, so the rules work without one.
QString applicationDirFor(Platform platform)
{
    return platform == Platform::MacOS ? QCoreApplication::applicationDirPath() : QString();
}

} // namespace

QString settingsBaseFolder()
{
    const Platform platform = currentPlatform();
    return settingsBaseFolder(platform, applicationDirFor(platform));
}

QString packageBaseFolder()
{
    const Platform platform = currentPlatform();
    return packageBaseFolder(platform, applicationDirFor(platform));
}
