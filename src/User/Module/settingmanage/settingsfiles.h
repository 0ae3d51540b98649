#ifndef SETTINGSFILES_H
#define SETTINGSFILES_H

#include <QString>

// Where the settings store and the settings editor keep a settings file
// that holds something nobody can have seen before they write over it:
// beside it, under a name of its own, "<path>.unsaved-<time>".
namespace SettingsFiles {

// stem itself, or stem-2, stem-3 and so on: the first that names nothing,
// not even a symbolic link that leads nowhere.
QString freeName(const QString &stem);

// Moves whatever lies at path (a file, a symbolic link, a folder) aside,
// out of reach of the next write to path. Where it is kept: path itself
// when it cannot be moved (a folder without write permission).
QString keepAside(const QString &path);

// Copies the regular file at path aside, so that it stays in place until
// a write replaces it whole. Where the copy is kept; empty when none can
// be made (a folder without write permission, a full disk).
QString copyAside(const QString &path);

// Whether a write over path can lose nothing: nothing lies there, or an
// empty regular file. A symbolic link, also one that leads nowhere, or a
// folder never qualifies: a write would go through it, or fail.
bool holdsNothing(const QString &path);

} // namespace SettingsFiles

#endif // SETTINGSFILES_H
