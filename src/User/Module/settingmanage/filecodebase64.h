#ifndef FILECODEBASE64_H
#define FILECODEBASE64_H

#include <QObject>
#include <QString>

// Whole-file Base64 coding of the settings file. Both operations read the
// source in text mode (CR LF becomes LF) and write the destination in text
// mode in one piece. A missing or empty source leaves the destination
// alone. The destination is replaced only once the whole result has been
// written and flushed beside it, so a failed write (a full disk, a file
// size limit) leaves it as it was; only in a folder where nothing can be
// made beside it is it written in place.
class FileCodeBase64 : public QObject
{
    Q_OBJECT

public:
    FileCodeBase64();
    ~FileCodeBase64() override;

    // Writes the Base64 text of the file src, one line without a line end,
    // into dst. False when src has content that did not reach dst (src
    // unreadable, dst not written whole); true otherwise, also when src is
    // missing or empty and nothing was written.
    static bool file_encode(QString src, QString dst);
    // Writes the bytes that the Base64 text in src stands for into dst;
    // characters outside the Base64 alphabet are skipped. Results as
    // file_encode.
    static bool file_decode(QString src, QString dst);
    // Writes bytes in text mode as the whole file dst, replaced only once
    // everything is written (see above). False when that fails.
    static bool file_write(QString dst, QByteArray bytes);
};

#endif // FILECODEBASE64_H
