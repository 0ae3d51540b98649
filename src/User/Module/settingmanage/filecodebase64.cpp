#include "filecodebase64.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <functional>

namespace {

void transformFile(const QString &src, const QString &dst,
                   const std::function<QByteArray(const QByteArray &)> &transform)
{
    const QFileInfo info(src);
    if (!info.exists() || info.size() == 0)
        return;

    QFile in(src);
    if (!in.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    const QByteArray content = in.readAll();
    in.close();

    const QByteArray result = transform(content);

    QFile out(dst);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return;
    out.write(result);
    out.close();
}

} // namespace

FileCodeBase64::FileCodeBase64()
    : QObject(nullptr)
{
}

FileCodeBase64::~FileCodeBase64() = default;

void FileCodeBase64::file_encode(QString src, QString dst)
{
    transformFile(src, dst, [](const QByteArray &bytes) { return bytes.toBase64(); });
}

void FileCodeBase64::file_decode(QString src, QString dst)
{
    transformFile(src, dst, [](const QByteArray &text) { return QByteArray::fromBase64(text); });
}
