#include "filecodebase64.h"

#include "inplacewriter.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>


namespace {

// The whole content of src, empty for a missing or empty file; false when
// src has content that cannot be read.
bool readSource(const QString &src, QByteArray *content)
{
    content->clear();
    const QFileInfo info(src);
    if (!info.exists() || info.size() == 0)
        return true;

    // Read as bytes, with only CR LF taken as LF: the toolkit's text mode
    // drops every CR, and an INI text whose lines end in CR alone would be
    // written back as one line, its settings lost.
    QFile in(src);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    *content = in.readAll();
    if (in.error() != QFileDevice::NoError)
        return false;
    in.close();
    *content = FileCodeBase64::as_read(*content);
    return true;
}

// The bytes as a file written in text mode holds them: on Windows every LF
// becomes CR LF. Both ways of writing below take them so and write in
// binary mode, so that they leave the same bytes and the in-place write
// can compare them with what the file holds.
QByteArray textModeBytes(QByteArray bytes)
{
#ifdef Q_OS_WIN
    bytes.replace('\n', "\r\n");
#endif
    return bytes;
}

} // namespace

FileCodeBase64::FileCodeBase64()
    : QObject(nullptr)
{
}

FileCodeBase64::~FileCodeBase64() = default;

bool FileCodeBase64::file_write(QString dst, QByteArray bytes)
{
    // The write would land wherever the link leads, outside the folder
    // the caller meant.
    if (QFileInfo(dst).isSymLink())
        return false;
    const QByteArray onDisk = textModeBytes(bytes);
    // A file that holds the bytes already is left alone: writing it again
    // would need room for a copy that a full disk may not have, and would
    // replace a file that is meant to be read-only.
    if (file_bytes(dst) == onDisk)
        return true;
    // Written aside and renamed over dst once complete, so a full disk
    // cannot leave dst cut short. Where no copy can be made beside dst (a
    // folder without write permission) the toolkit's own fallback would
    // truncate dst and then write it; the in-place writer never cuts it.
    QSaveFile out(dst);
    out.setDirectWriteFallback(false);
    if (!out.open(QIODevice::WriteOnly))
        return InPlaceWriter::write(dst, onDisk);
    // commit() flushes what is still buffered but does not report a failed
    // flush, and would rename a short copy over dst: every byte must have
    // been written and flushed before it.
    if (out.write(onDisk) != onDisk.size() || !out.flush()) {
        out.cancelWriting();
        return false;
    }
    return out.commit();
}

std::optional<QByteArray> FileCodeBase64::file_bytes(QString path)
{
    const QFileInfo info(path);
    QFile file(path);
    if (info.isSymLink() || !info.isFile() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

QByteArray FileCodeBase64::as_read(QByteArray text)
{
    return text.replace("\r\n", "\n");
}

bool FileCodeBase64::reads_as(QString path, QByteArray text)
{
    const std::optional<QByteArray> held = file_bytes(path);
    return held && as_read(*held) == as_read(text);
}

bool FileCodeBase64::holds_encoded(QString path, QByteArray text)
{
    QByteArray decoded;
    return decode_exact(path, &decoded) == Decoding::Decoded && as_read(decoded) == as_read(text);
}

bool FileCodeBase64::file_encode(QString src, QString dst)
{
    QByteArray content;
    if (!readSource(src, &content))
        return false;
    // Written again, the settings would read no differently: a close that
    // changed nothing leaves the file, its line end and its line ends
    // inside as they are, and needs no room on the disk.
    if (content.isEmpty() || holds_encoded(dst, content))
        return true;
    return file_write(dst, content.toBase64());
}

bool FileCodeBase64::file_decode(QString src, QString dst)
{
    QByteArray text;
    if (!readSource(src, &text))
        return false;
    return text.isEmpty() || file_write(dst, QByteArray::fromBase64(text));
}

bool FileCodeBase64::is_exact_base64(const QByteArray &text)
{
    QByteArray line = text;
    if (line.endsWith('\n'))
        line.chop(1);
    return QByteArray::fromBase64(line).toBase64() == line;
}

FileCodeBase64::Decoding FileCodeBase64::decode_exact(QString src, QByteArray *bytes)
{
    bytes->clear();
    QByteArray text;
    if (!readSource(src, &text))
        return Decoding::SourceUnreadable;
    if (text.isEmpty())
        return Decoding::NoContent;
    if (!is_exact_base64(text))
        return Decoding::NotExact;
    *bytes = QByteArray::fromBase64(text);
    return Decoding::Decoded;
}

FileCodeBase64::Decoding FileCodeBase64::file_decode_exact(QString src, QString dst)
{
    QByteArray bytes;
    const Decoding decoding = decode_exact(src, &bytes);
    if (decoding != Decoding::Decoded)
        return decoding;
    return file_write(dst, bytes) ? Decoding::Decoded : Decoding::NotWritten;
}
