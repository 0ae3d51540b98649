#ifndef FILECODEBASE64_H
#define FILECODEBASE64_H

#include <QObject>
#include <QString>

// Whole-file Base64 coding of the settings file. Both operations read the
// source in text mode (CR LF becomes LF), write the destination in text mode
// in one piece, and leave the destination alone when the source is missing,
// empty or unreadable. Nothing is reported.
class FileCodeBase64 : public QObject
{
    Q_OBJECT

public:
    FileCodeBase64();
    ~FileCodeBase64() override;

    // Writes the Base64 text of the file src, one line without a line end, into dst.
    static void file_encode(QString src, QString dst);
    // file_encode that tells whether it lost anything: false when src has
    // content but dst could not be written whole (dst then keeps what it held).
    static bool file_encode_whole(QString src, QString dst);
    // Writes the bytes that the Base64 text in src stands for into dst;
    // characters outside the Base64 alphabet are skipped.
    static void file_decode(QString src, QString dst);
};

#endif // FILECODEBASE64_H
