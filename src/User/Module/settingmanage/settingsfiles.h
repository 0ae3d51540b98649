#ifndef SETTINGSFILES_H
#define SETTINGSFILES_H

#include <QString>

// What the settings store and the settings editor do before they write
// over one of the settings files: a file that holds something nobody can
// have seen is moved aside first, under a name of its own.
namespace SettingsFiles {

// Moves whatever lies at path (a file, a symbolic link, a folder) aside to
// "path.unsaved-<time>", out of reach of the next write to path. Where it
// is kept: path itself when it cannot be moved (a folder without write
// permission).
QString keepAside(const QString &path);

// keepAside, for a file at path that holds what; the record names where it
// is kept, and so does kept when given. Where it cannot be moved, the
// record says so and what follows, and the result is false.
bool movedAside(const QString &path, const char *what, const char *otherwise, QString *kept = nullptr);

// Whether a write over path can lose nothing: nothing lies there, or an
// empty regular file. A symbolic link, also one that leads nowhere, or a
// folder never qualifies: a write would go through it, or fail.
bool holdsNothing(const QString &path);

} // namespace SettingsFiles

#endif // SETTINGSFILES_H
