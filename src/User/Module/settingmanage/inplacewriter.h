#ifndef INPLACEWRITER_H
#define INPLACEWRITER_H

#include <QByteArray>
#include <QFile>
#include <QString>

class FileFault;

// Writes an existing file in place, for a folder where no copy can be made
// beside it, so that a failed write (a full disk, a file size limit) or a
// kill at any point leaves a file that reads as its old bytes or as the
// new ones, to a reader that skips blanks: Base64 text, or INI text that
// ends in a line end. The file is never truncated first: a file that must
// grow is first grown by blanks (what a full disk or a size limit refuses,
// before any old byte is touched), then the whole new content is written
// over it in one write, followed by blanks up to the old length where it
// is shorter, and only then is the file cut to its new length. Where a
// write fails, the old bytes go back. The bytes reach the file as they are
// (binary mode).
class InPlaceWriter
{
public:
    // Makes the file at path hold bytes. True when it does, also when it
    // did already (then nothing is written, and the file need not be
    // writable). False when the file is missing, cannot be read or written,
    // or a write failed: it then holds its old bytes again, and fault, when
    // given, the cause.
    static bool write(const QString &path, const QByteArray &bytes, FileFault *fault = nullptr);

    InPlaceWriter(const InPlaceWriter &) = delete;
    InPlaceWriter &operator=(const InPlaceWriter &) = delete;

private:
    explicit InPlaceWriter(const QString &path);

    bool readOld();
    bool replaceWith(const QByteArray &bytes, FileFault *fault);
    bool growTo(int size, FileFault *fault);
    qint64 writeAt(qint64 at, const QByteArray &bytes);
    void restore(qint64 written);

    QFile m_file;
    QByteArray m_old;
};

#endif // INPLACEWRITER_H
