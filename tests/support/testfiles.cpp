#include "testfiles.h"

#include <QFile>

bool writeFileBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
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
