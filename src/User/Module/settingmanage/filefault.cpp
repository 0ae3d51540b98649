/*
 * Turns a failed open, write or rename into a FileFault by looking at the file system afterwards.
 * notOpened checks the folder first, then the permission the need called for. notWritten tells a
 * full disk from other write errors. Whatever cannot be told becomes Unknown, with the file's
 * clean absolute path. set fills in the fault only for a caller that passed one.
 */
#include "filefault.h"

#include <QDir>
#include <QFileDevice>
#include <QFileInfo>
#include <QStorageInfo>

namespace {

QString cleanAbsolute(const QFileInfo &info)
{
    return QDir::cleanPath(info.absoluteFilePath());
}

// Whether the disk that holds folder has room for bytes more, in the whole
// blocks a file takes there. True where that cannot be told.
bool roomFor(const QString &folder, qint64 bytes)
{
    const QStorageInfo disk(folder);
    const qint64 block = qMax<qint64>(disk.blockSize(), 1);
    // Rounds the write up to whole blocks, with the block size at least 1 so it never divides by
    // zero: 5000 bytes on 4096-byte blocks needs 8192 free.
    return !disk.isValid() || disk.bytesAvailable() >= (bytes + block - 1) / block * block;
}

} // namespace

FileFault::FileFault(Cause cause, const QString &path)
    : m_cause(cause)
    , m_path(path)
{
}

FileFault FileFault::notOpened(const QString &path, Need need)
{
    const QFileInfo file(path);
    const QFileInfo folder(file.absolutePath());
    if (!folder.isDir())
        return {Cause::NoFolder, cleanAbsolute(folder)};
    switch (need) {
    case Need::Read:
        if (!file.isReadable())
            return {Cause::CannotRead, cleanAbsolute(file)};
        break;
    case Need::Write:
        if (!file.isWritable())
            return {Cause::CannotWrite, cleanAbsolute(file)};
        break;
    case Need::MakeInFolder:
        if (!folder.isWritable())
            return {Cause::CannotWrite, cleanAbsolute(folder)};
        break;
    }
    return unknown(path);
}

FileFault FileFault::notWritten(const QFileDevice &device, qint64 bytes)
{
    const QFileInfo file(device.fileName());
    const QString folder = QDir::cleanPath(file.absolutePath());
    if (device.error() == QFileDevice::ResourceError || !roomFor(folder, bytes))
        return {Cause::NoRoom, folder};
    return unknown(device.fileName());
}

FileFault FileFault::unknown(const QString &path)
{
    return {Cause::Unknown, cleanAbsolute(QFileInfo(path))};
}

void FileFault::set(FileFault *fault, const FileFault &cause)
{
    if (fault)
        *fault = cause;
}
