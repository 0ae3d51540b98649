#ifndef SETTINGSFILES_H
#define SETTINGSFILES_H

#include <QString>

class FileFault;

// Where the settings store and the settings editor keep a settings file
// that holds something nobody can have seen before they write over it:
// beside it, under a name of its own, "<path>.unsaved-<time>". Each way of
// keeping returns where it kept it, or an empty path where it could not
// (fault, when given, then says why).
namespace SettingsFiles {

// stem itself, or stem-2, stem-3 and so on: the first that names nothing,
// not even a symbolic link that leads nowhere.
QString freeName(const QString &stem);

// Moves whatever lies at path (a file, a symbolic link, a folder) aside,
// out of reach of the next write to path.
QString moveAside(const QString &path, FileFault *fault = nullptr);

// Copies the regular file at path aside, so that it stays in place until
// a write replaces it whole (a full disk, a folder without write
// permission, a file the program may not read prevent it).
QString copyAside(const QString &path, FileFault *fault = nullptr);

// Makes a new symbolic link aside that leads where the link at path leads,
// so that the link stays in place until a write replaces it whole.
QString linkAside(const QString &path, FileFault *fault = nullptr);

// Whether a write over path can lose nothing: nothing lies there, or an
// empty regular file. A symbolic link, also one that leads nowhere, or a
// folder never qualifies: a write would go through it, or fail.
bool holdsNothing(const QString &path);

} // namespace SettingsFiles

#endif // SETTINGSFILES_H
