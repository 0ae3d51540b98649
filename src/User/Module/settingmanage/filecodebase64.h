#ifndef FILECODEBASE64_H
#define FILECODEBASE64_H

#include <QObject>
#include <QString>

#include <optional>

// Whole-file Base64 coding of the settings file. Both operations read the
// source in text mode (CR LF becomes LF) and write the destination in text
// mode in one piece. A missing or empty source leaves the destination
// alone, and so does a destination that holds the result already (for
// file_encode: that reads as the same text). The
// destination is replaced only once the whole result has been written and
// flushed beside it, so a failed write (a full disk, a file size limit)
// leaves it as it was; where no copy can be made beside it (a folder
// without write permission) an existing destination is written in place
// (InPlaceWriter), which leaves it with its old bytes or all of the new
// ones. Nothing is written through a symbolic link.
class FileCodeBase64 : public QObject
{
    Q_OBJECT

public:
    FileCodeBase64();
    ~FileCodeBase64() override;

    // Writes the Base64 text of the file src, one line without a line end,
    // into dst, unless dst holds src's text already (holds_encoded). False
    // when src has content that did not reach dst (src unreadable, dst not
    // written whole); true otherwise, also when src is missing or empty and
    // nothing was written.
    static bool file_encode(QString src, QString dst);
    // Writes the bytes that the Base64 text in src stands for into dst;
    // characters outside the Base64 alphabet are skipped. Results as
    // file_encode.
    static bool file_decode(QString src, QString dst);

    // What file_decode_exact did.
    enum class Decoding {
        Decoded,          // dst holds the bytes that src stands for
        NoContent,        // src missing or empty: dst left alone
        SourceUnreadable, // dst left alone
        NotExact,         // src is not such text: dst left alone
        NotWritten,       // dst could not be written whole: left as it was
    };
    // file_decode for a src that holds exactly the text file_encode would
    // write for some bytes (is_exact_base64), and for nothing else: the
    // bytes of any other text could not be written back as that text.
    static Decoding file_decode_exact(QString src, QString dst);
    // What file_decode_exact would write, without writing it: Decoded with
    // the bytes in bytes, or why not (bytes empty then).
    static Decoding decode_exact(QString src, QByteArray *bytes);
    // Whether text, as read from a file (CR LF taken as LF), is the Base64
    // text of some bytes as file_encode writes it, one line end after it
    // allowed: decoding it and encoding the result gives the text back.
    static bool is_exact_base64(const QByteArray &text);
    // Writes bytes in text mode as the whole file dst, replaced only once
    // everything is written (see above). A dst that holds them already is
    // not written at all. False when that fails, and when dst is a
    // symbolic link.
    static bool file_write(QString dst, QByteArray bytes);
    // Text as the settings are read from a file: CR LF as LF.
    static QByteArray as_read(QByteArray text);
    // Whether path is a regular file that reads as text (as_read).
    static bool reads_as(QString path, QByteArray text);
    // Whether path holds text as the settings are read from it: exactly
    // its Base64 text (is_exact_base64), and text as_read.
    static bool holds_encoded(QString path, QByteArray text);
    // The whole content of the regular file at path as it lies on disk
    // (binary mode); none when it is missing, a symbolic link, not a
    // regular file, or cannot be read.
    static std::optional<QByteArray> file_bytes(QString path);
};

#endif // FILECODEBASE64_H
