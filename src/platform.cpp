/*
 * Picks this build's rule set when it compiles, from Q_OS_MACOS alone.
 */
#include "platform.h"

#include <QtGlobal>

Platform currentPlatform()
{
#ifdef Q_OS_MACOS
    return Platform::MacOS;
#else
    return Platform::Windows;
#endif
}
