#ifndef BASEFOLDER_H
#define BASEFOLDER_H

#include "platform.h"

#include <QString>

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
