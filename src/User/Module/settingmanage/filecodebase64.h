#ifndef FILECODEBASE64_H
#define FILECODEBASE64_H

#include "initext.h"

#include <QObject>
#include <QString>

#include <optional>

class FileFault;

// Whole-file Base64 coding of the settings file. Both operations read the
// source as it lies on disk and write the destination in text mode in one
// piece. A missing or empty source leaves the destination alone, and so
// does a destination that holds the result already, as the settings store
// reads it. The destination is replaced only once the whole result has
// been written and flushed beside it, so a failed write (a full disk, a
// file size limit) leaves it as it was; where no copy can be made beside
// it (a folder without write permission) an existing destination is
// written in place (InPlaceWriter), which leaves it reading as its old
// bytes or all of the new ones. Nothing is written through a symbolic
// link: a link in the destination's place is replaced whole, as a file
// is (whoever writes there keeps it aside first).
//
// Where a write fails and a FileFault is given, it gets the cause, as the
// call that failed told it.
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
    // The settings that the settings file at src stands for, when it holds
    // one Base64 text, as standard tools write it: in lines or in one, with
    // or without its "=" completion. settings is empty unless Decoded.
    static Decoding decode_settings(QString src, IniText *settings);
    // The same for the content of a settings file as source_bytes read it.
    static Decoding decode_content(const std::optional<QByteArray> &content, IniText *settings);
    // Whether text, leaving out ASCII white space, is one Base64 text of the
    // standard alphabet: characters of the alphabet, then the "=" completion
    // of the last group or none, and a length that some bytes encode to.
    static bool is_base64_text(const QByteArray &text);

    // Writes ini as the settings file dst (IniText::encoded), unless dst
    // holds those settings already (settings_in): then nothing is written.
    // False when dst could not be written whole; it then holds its old
    // bytes.
    static bool write_settings(QString dst, const IniText &ini, FileFault *fault = nullptr);
    // Writes bytes in text mode as the whole file dst, replaced only once
    // everything is written (see above). A dst that holds them already is
    // not written at all. False when that fails.
    static bool file_write(QString dst, QByteArray bytes, FileFault *fault = nullptr);
    // The same without looking at what dst holds first, for a writer that
    // has decided from its own one read of it (StoredFile::clearFor).
    static bool replace_file(QString dst, QByteArray bytes, FileFault *fault = nullptr);

    // The settings that the regular file at path holds as INI text; none
    // when nothing is there, when it is a symbolic link or no regular
    // file, or cannot be read.
    static std::optional<IniText> text_in(QString path);
    // The settings that the settings file at path holds: its Base64 text
    // decoded. None when it holds none (decode_settings).
    static std::optional<IniText> settings_in(QString path);
    // The whole content of the regular file at path as it lies on disk
    // (binary mode); none when it is missing, a symbolic link, not a
    // regular file, or cannot be read.
    static std::optional<QByteArray> file_bytes(QString path);
    // The content of the file at path as it lies on disk, read through a
    // symbolic link: empty when nothing is there or it is empty, none when
    // it cannot be read.
    static std::optional<QByteArray> source_bytes(QString path);
};

#endif // FILECODEBASE64_H
