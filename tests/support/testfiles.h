#ifndef TESTFILES_H
#define TESTFILES_H

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

// Permissions for everyone, for files that a test's child process works on
// as another user.
constexpr QFile::Permissions kReadable = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
constexpr QFile::Permissions kWritable = QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
constexpr QFile::Permissions kEnterable = QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;

// Writes bytes as the whole content of a file; false when that fails.
bool writeFileBytes(const QString &path, const QByteArray &bytes);

// The file's bytes, or "<absent>" / "<unreadable>", so a comparison shows
// why a file is not what a test expected.
QByteArray fileState(const QString &path);

// Where a symbolic link leads, as it holds it; empty for anything else.
QByteArray linkTarget(const QString &path);
// What a folder holds, each entry by name and kind with its link target or
// its bytes, so that a change to any of them shows.
QStringList folderState(const QString &path);

#endif // TESTFILES_H
