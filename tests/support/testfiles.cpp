/*
 * File helpers that write whole files and turn a file, a link or a folder into comparable text.
 * Folders are walked recursively, so a test assertion shows any change inside them.
 */
#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <limits.h>
#include <unistd.h>

bool writeFileBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // Truncate drops any older, longer content; a short write also returns false.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(bytes) == bytes.size();
}

QByteArray fileState(const QString &path)
{
    QFile file(path);
    if (!file.exists())
        return QByteArrayLiteral("<absent>");
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArrayLiteral("<unreadable>");
}

QByteArray linkTarget(const QString &path)
{
    char target[PATH_MAX];
    // readlink adds no terminating zero, so the returned size bounds the bytes.
    const ssize_t size = ::readlink(QFile::encodeName(path).constData(), target, sizeof target);
    return size < 0 ? QByteArray() : QByteArray(target, int(size));
}

QStringList folderState(const QString &path)
{
    QStringList state;
    const QDir dir(path);
    for (const QString &name : dir.entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                                              QDir::Name)) {
        const QString entry = dir.filePath(name);
        const QFileInfo info(entry);
        // Links are checked first, so a link to a folder is listed by its target and not entered.
        if (info.isSymLink()) {
            state << name + QStringLiteral(" link ") + QFile::decodeName(linkTarget(entry));
        } else if (info.isDir()) {
            state << name + QStringLiteral(" folder ") + folderState(entry).join(QLatin1Char(','));
        } else {
            QFile file(entry);
            // An unreadable file shows as the hex of "?", which is "3f"; a file a holding "hi"
            // shows as "a file 6869".
            state << name + QStringLiteral(" file ")
                            + QString::fromLatin1((file.open(QIODevice::ReadOnly) ? file.readAll() : "?").toHex());
        }
    }
    return state;
}
