#ifndef FILECODEBASE64_H
#define FILECODEBASE64_H

#include <QObject>
#include <QString>

#include <optional>

// Whole-file Base64 coding of the settings file. Both operations read the
// source in text mode (CR LF becomes LF) and write the destination in text
// mode in one piece. A missing or empty source leaves the destination
// alone, and so does a destination that holds the result already, as the
// settings store reads it. The destination is replaced only once the whole
// result has been written and flushed beside it, so a failed write (a full
// disk, a file size limit) leaves it as it was; where no copy can be made
// beside it (a folder without write permission) an existing destination is
// written in place (InPlaceWriter), which leaves it with its old bytes or
// all of the new ones. Nothing is written through a symbolic link.
class FileCodeBase64 : public QObject
{
    Q_OBJECT

public:
    FileCodeBase64();
    ~FileCodeBase64() override;

    // Writes the settings in the text file src (text_in) into the settings
    // file dst (write_settings). False when src has content that did not
    // reach dst (src unreadable or a symbolic link, dst not written whole);
    // true otherwise, also when src is missing or empty and nothing was
    // written.
    static bool file_encode(QString src, QString dst);
    // Writes the bytes that the Base64 text in src stands for into dst;
    // characters outside the Base64 alphabet are skipped. Results as
    // file_encode.
    static bool file_decode(QString src, QString dst);

    // What decode_settings found in a settings file.
    enum class Decoding {
        Decoded,          // the bytes it stands for
        NoContent,        // missing or empty
        SourceUnreadable, // it cannot be read
        NotBase64,        // it is not one Base64 text (is_base64_text)
    };
    // The bytes that the settings file at src stands for, when it holds one
    // Base64 text, as standard tools write it: in lines or in one, with or
    // without its "=" completion. bytes is empty unless Decoded.
    static Decoding decode_settings(QString src, QByteArray *bytes);
    // Whether text, leaving out ASCII white space, is one Base64 text of the
    // standard alphabet: characters of the alphabet, then the "=" completion
    // of the last group or none, and a length that some bytes encode to.
    static bool is_base64_text(const QByteArray &text);

    // Writes the Base64 text of ini, one line without a line end, as the
    // settings file dst, unless dst holds those settings already
    // (settings_in): then nothing is written. False when dst could not be
    // written whole; it then holds its old bytes.
    static bool write_settings(QString dst, QByteArray ini);
    // Writes bytes in text mode as the whole file dst, replaced only once
    // everything is written (see above). A dst that holds them already is
    // not written at all. False when that fails, and when dst is a
    // symbolic link.
    static bool file_write(QString dst, QByteArray bytes);

    // INI text as the store reads it from a file: CR LF as LF.
    static QByteArray text_as_read(QByteArray bytes);
    // The INI text that the regular file at path holds, as the store reads
    // it (text_as_read); none when nothing is there, when it is a symbolic
    // link or no regular file, or cannot be read.
    static std::optional<QByteArray> text_in(QString path);
    // The settings that the settings file at path holds, as the store reads
    // them: its Base64 text decoded, then taken as INI text (text_as_read).
    // None when it holds none (decode_settings).
    static std::optional<QByteArray> settings_in(QString path);
    // The whole content of the regular file at path as it lies on disk
    // (binary mode); none when it is missing, a symbolic link, not a
    // regular file, or cannot be read.
    static std::optional<QByteArray> file_bytes(QString path);
};

#endif // FILECODEBASE64_H
