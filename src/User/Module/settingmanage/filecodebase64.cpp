#include "filecodebase64.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <functional>

namespace {

// False only when src has content and dst could not be written whole.
bool transformFile(const QString &src, const QString &dst,
                   const std::function<QByteArray(const QByteArray &)> &transform)
{
    const QFileInfo info(src);
    if (!info.exists() || info.size() == 0)
        return true;

    QFile in(src);
    if (!in.open(QIODevice::ReadOnly | QIODevice::Text))
        return true;
    const QByteArray content = in.readAll();
    in.close();

    const QByteArray result = transform(content);

    // Written aside and renamed over dst once complete, so a full disk
    // cannot leave dst cut short. Where no copy can be made beside dst
    // (a folder without write permission) dst is written in place.
    QSaveFile out(dst);
    out.setDirectWriteFallback(true);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return false;
    out.write(result);
    // Fails, discarding the copy, when any write failed.
    return out.commit();
}

} // namespace

FileCodeBase64::FileCodeBase64()
    : QObject(nullptr)
{
}

FileCodeBase64::~FileCodeBase64() = default;

void FileCodeBase64::file_encode(QString src, QString dst)
{
    file_encode_whole(src, dst);
}

bool FileCodeBase64::file_encode_whole(QString src, QString dst)
{
    return transformFile(src, dst, [](const QByteArray &bytes) { return bytes.toBase64(); });
}

void FileCodeBase64::file_decode(QString src, QString dst)
{
    transformFile(src, dst, [](const QByteArray &text) { return QByteArray::fromBase64(text); });
}
