#ifndef INPLACEWRITER_H
#define INPLACEWRITER_H

#include <QByteArray>
#include <QFile>
#include <QString>

// Writes an existing file in place, for a folder where no copy can be made
// beside it, so that a failed write (a full disk, a file size limit) leaves
// the file with its old bytes or with all of the new ones. The file is
// never truncated first: what goes beyond its old end is written first and
// cut off again when that fails, only the span that differs is written
// over, and the old bytes go back over it when that fails. The bytes reach
// the file as they are (binary mode).
class InPlaceWriter
{
public:
    // Makes the file at path hold bytes. True when it does, also when it
    // did already (then nothing is written, and the file need not be
    // writable). False when the file is missing, cannot be read or written,
    // or a write failed: it then holds its old bytes again.
    static bool write(const QString &path, const QByteArray &bytes);

    InPlaceWriter(const InPlaceWriter &) = delete;
    InPlaceWriter &operator=(const InPlaceWriter &) = delete;

private:
    explicit InPlaceWriter(const QString &path);

    bool readOld();
    bool replaceWith(const QByteArray &bytes);
    bool appendBeyondOldEnd(const QByteArray &bytes);
    bool overwriteDifference(const QByteArray &bytes);
    qint64 writeAt(qint64 at, const QByteArray &bytes);
    void restore(qint64 at, qint64 length);

    QFile m_file;
    QByteArray m_old;
};

#endif // INPLACEWRITER_H
