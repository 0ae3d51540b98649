#ifndef BASEFOLDER_H
#define BASEFOLDER_H

#include <QString>

// The two rule sets of the program. The macOS rules apply under Q_OS_MACOS,
// the Windows rules everywhere else (the Linux build included).
enum class Platform { Windows, MacOS };

// The platform this build runs the rules of.
Platform currentPlatform();

// The folder that the settings paths start from: on macOS the absolute
// folder of the executable (applicationDir), elsewhere ".".
QString settingsBaseFolder(Platform platform, const QString &applicationDir);

// The folder that the firmware package paths start from: on macOS the
// absolute folder of the executable, elsewhere "./". Paths are joined by
// plain concatenation, so ".//internal_upg/" keeps its doubled slash.
QString packageBaseFolder(Platform platform, const QString &applicationDir);

// The two rules for the running platform. On macOS they ask the
// application object, which must exist by then.
QString settingsBaseFolder();
QString packageBaseFolder();

#endif // BASEFOLDER_H
