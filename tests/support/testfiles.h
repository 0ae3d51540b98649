#ifndef TESTFILES_H
#define TESTFILES_H

#include <QByteArray>
#include <QString>

// Writes bytes as the whole content of a file; false when that fails.
bool writeFileBytes(const QString &path, const QByteArray &bytes);

// The file's bytes, or "<absent>" / "<unreadable>", so a comparison shows
// why a file is not what a test expected.
QByteArray fileState(const QString &path);

#endif // TESTFILES_H
