#include "filecodebase64.h"

#include "filefault.h"
#include "inplacewriter.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>

#include <cstdio>

namespace {

// Whether a source that is a symbolic link is read through it. The
// settings file may be one (kept elsewhere by its owner); the temporary
// file never is read as the settings, since what it leads to is nobody's
// decoding of them.
enum class Links { ReadThrough, Refuse };

// The whole content of src as it lies on disk; empty for a missing or
// empty file. None when src has content that cannot be read.
std::optional<QByteArray> readSource(const QString &src, Links links)
{
    const QFileInfo info(src);
    if (links == Links::Refuse && info.isSymLink())
        return std::nullopt;
    if (!info.exists() || info.size() == 0)
        return QByteArray();

    // Read as bytes, and taken as text (IniText) where it is used as
    // text: the toolkit's text mode drops every CR, and an INI text whose
    // lines end in CR alone would be written back as one line, its
    // settings lost.
    QFile in(src);
    if (!in.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray content = in.readAll();
    if (in.error() != QFileDevice::NoError)
        return std::nullopt;
    return content;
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

// A symbolic link in dst's place is replaced by a new file, whole: the
// file is written under a name of its own and renamed over the link, so
// that the link is there until the new file is. QSaveFile would write
// through the link, to whatever it leads to.
bool replaceLink(const QString &dst, const QByteArray &bytes, FileFault *fault)
{
    QTemporaryFile out(dst + QStringLiteral(".XXXXXX"));
    if (!out.open()) {
        FileFault::set(fault, FileFault::notOpened(dst, FileFault::Need::MakeInFolder));
        return false;
    }
    // As the file it stands for, where there is one; else as a settings
    // file is usually made, to be read by everyone.
    const QFileInfo target(dst);
    out.setPermissions(target.exists() ? target.permissions()
                                       : QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    if (out.write(bytes) != bytes.size() || !out.flush()) {
        FileFault::set(fault, FileFault::notWritten(out, bytes.size()));
        return false;
    }
    out.close();
    // A rename replaces the name itself, whatever it names.
    if (std::rename(QFile::encodeName(out.fileName()).constData(), QFile::encodeName(dst).constData()) != 0) {
        FileFault::set(fault, FileFault::unknown(dst));
        return false;
    }
    out.setAutoRemove(false);
    return true;
}

} // namespace

FileCodeBase64::FileCodeBase64()
    : QObject(nullptr)
{
}

FileCodeBase64::~FileCodeBase64() = default;

bool FileCodeBase64::file_write(QString dst, QByteArray bytes, FileFault *fault)
{
    // A file that holds the bytes already is left alone: writing it again
    // would need room for a copy that a full disk may not have, and would
    // replace a file that is meant to be read-only.
    return file_bytes(dst) == textModeBytes(bytes) || replace_file(dst, bytes, fault);
}

bool FileCodeBase64::replace_file(QString dst, QByteArray bytes, FileFault *fault)
{
    const QByteArray onDisk = textModeBytes(bytes);
    const QFileInfo existing(dst);
    if (existing.isSymLink())
        return replaceLink(dst, onDisk, fault);
    // Written aside and renamed over dst once complete, so a full disk
    // cannot leave dst cut short. Where no copy can be made beside dst (a
    // folder without write permission) the toolkit's own fallback would
    // truncate dst and then write it; the in-place writer never cuts it.
    QSaveFile out(dst);
    out.setDirectWriteFallback(false);
    if (!out.open(QIODevice::WriteOnly)) {
        if (existing.isFile())
            return InPlaceWriter::write(dst, onDisk, fault);
        FileFault::set(fault, FileFault::notOpened(dst, FileFault::Need::MakeInFolder));
        return false;
    }
    // commit() flushes what is still buffered but does not report a failed
    // flush, and would rename a short copy over dst: every byte must have
    // been written and flushed before it.
    if (out.write(onDisk) != onDisk.size() || !out.flush()) {
        FileFault::set(fault, FileFault::notWritten(out, onDisk.size()));
        out.cancelWriting();
        return false;
    }
    if (out.commit())
        return true;
    FileFault::set(fault, FileFault::unknown(dst));
    return false;
}

std::optional<QByteArray> FileCodeBase64::file_bytes(QString path)
{
    const QFileInfo info(path);
    if (info.isSymLink() || !info.isFile())
        return std::nullopt;
    return readSource(path, Links::Refuse);
}

std::optional<QByteArray> FileCodeBase64::source_bytes(QString path)
{
    return readSource(path, Links::ReadThrough);
}

std::optional<IniText> FileCodeBase64::text_in(QString path)
{
    const std::optional<QByteArray> bytes = file_bytes(path);
    return bytes ? std::optional<IniText>(IniText(*bytes)) : std::nullopt;
}

std::optional<IniText> FileCodeBase64::settings_in(QString path)
{
    IniText settings;
    if (decode_settings(path, &settings) != Decoding::Decoded)
        return std::nullopt;
    return settings;
}

bool FileCodeBase64::write_settings(QString dst, const IniText &ini, FileFault *fault)
{
    // Written again, the settings would read no differently: a run that
    // changed nothing leaves the file, its line breaks and its line ends
    // inside as they are, and needs no room on the disk.
    if (settings_in(dst) == ini)
        return true;
    return file_write(dst, ini.encoded(), fault);
}

bool FileCodeBase64::file_encode(QString src, QString dst)
{
    const std::optional<QByteArray> content = readSource(src, Links::Refuse);
    if (!content)
        return false;
    return content->isEmpty() || write_settings(dst, IniText(*content));
}

bool FileCodeBase64::file_decode(QString src, QString dst)
{
    const std::optional<QByteArray> text = readSource(src, Links::ReadThrough);
    if (!text)
        return false;
    return text->isEmpty() || file_write(dst, QByteArray::fromBase64(*text));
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

FileCodeBase64::Decoding FileCodeBase64::decode_settings(QString src, IniText *settings)
{
    return decode_content(readSource(src, Links::ReadThrough), settings);
}

FileCodeBase64::Decoding FileCodeBase64::decode_content(const std::optional<QByteArray> &content, IniText *settings)
{
    *settings = IniText();
    if (!content)
        return Decoding::SourceUnreadable;
    if (content->isEmpty())
        return Decoding::NoContent;
    // Plain INI text, random bytes: decoding skips what it does not know,
    // and would make settings of the rest.
    if (!is_base64_text(*content))
        return Decoding::NotBase64;
    *settings = IniText(QByteArray::fromBase64(*content));
    return Decoding::Decoded;
}
