#include "filecodebase64.h"

#include "inplacewriter.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>


namespace {

// Whether a source that is a symbolic link is read through it. The
// settings file may be one (kept elsewhere by its owner); the temporary
// file never is read as the settings, since what it leads to is nobody's
// decoding of them.
enum class Links { ReadThrough, Refuse };

// The whole content of src as it lies on disk; empty for a missing or
// empty file. False when src has content that cannot be read.
bool readSource(const QString &src, Links links, QByteArray *content)
{
    content->clear();
    const QFileInfo info(src);
    if (links == Links::Refuse && info.isSymLink())
        return false;
    if (!info.exists() || info.size() == 0)
        return true;

    // Read as bytes, and taken as text (text_as_read) where it is used
    // as text: the toolkit's text mode drops every CR, and an INI text
    // whose lines end in CR alone would be written back as one line, its
    // settings lost.
    QFile in(src);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    *content = in.readAll();
    return in.error() == QFileDevice::NoError;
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

bool isAsciiSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isBase64Letter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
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

QByteArray FileCodeBase64::text_as_read(QByteArray bytes)
{
    return bytes.replace("\r\n", "\n");
}

std::optional<QByteArray> FileCodeBase64::text_in(QString path)
{
    const std::optional<QByteArray> bytes = file_bytes(path);
    return bytes ? std::optional<QByteArray>(text_as_read(*bytes)) : std::nullopt;
}

std::optional<QByteArray> FileCodeBase64::settings_in(QString path)
{
    QByteArray bytes;
    if (decode_settings(path, &bytes) != Decoding::Decoded)
        return std::nullopt;
    return text_as_read(bytes);
}

bool FileCodeBase64::write_settings(QString dst, QByteArray ini)
{
    // Taken as text here and only here: CR LF taken as LF twice would
    // make CR CR LF a line end of its own.
    const QByteArray text = text_as_read(ini);
    // Written again, the settings would read no differently: a run that
    // changed nothing leaves the file, its line breaks and its line ends
    // inside as they are, and needs no room on the disk.
    if (settings_in(dst) == text)
        return true;
    return file_write(dst, text.toBase64());
}

bool FileCodeBase64::file_encode(QString src, QString dst)
{
    QByteArray content;
    if (!readSource(src, Links::Refuse, &content))
        return false;
    return content.isEmpty() || write_settings(dst, content);
}

bool FileCodeBase64::file_decode(QString src, QString dst)
{
    QByteArray text;
    if (!readSource(src, Links::ReadThrough, &text))
        return false;
    return text.isEmpty() || file_write(dst, QByteArray::fromBase64(text));
}

bool FileCodeBase64::is_base64_text(const QByteArray &text)
{
    QByteArray letters;
    int completion = 0;
    for (const char c : text) {
        if (isAsciiSpace(c))
            continue;
        if (c == '=')
            ++completion;
        else if (completion > 0 || !isBase64Letter(c))
            return false; // a letter after "=", or outside the alphabet
        else
            letters += c;
    }
    // Four letters carry three bytes; a last group of two or three carries
    // one or two, and its completion, where written, makes it four.
    const int lastGroup = letters.size() % 4;
    if (letters.isEmpty() || lastGroup == 1)
        return false;
    return completion == 0 || (lastGroup != 0 && completion == 4 - lastGroup);
}

FileCodeBase64::Decoding FileCodeBase64::decode_settings(QString src, QByteArray *bytes)
{
    bytes->clear();
    QByteArray text;
    if (!readSource(src, Links::ReadThrough, &text))
        return Decoding::SourceUnreadable;
    if (text.isEmpty())
        return Decoding::NoContent;
    // Plain INI text, random bytes: decoding skips what it does not know,
    // and would make settings of the rest.
    if (!is_base64_text(text))
        return Decoding::NotBase64;
    *bytes = QByteArray::fromBase64(text);
    return Decoding::Decoded;
}
