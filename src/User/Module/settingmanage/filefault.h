#ifndef FILEFAULT_H
#define FILEFAULT_H

#include <QString>

class QFileDevice;

// Why a settings file could not be read or written, told by the call that
// failed: which file it needed, what for, and the error it reported. Empty
// (Cause::None) where nothing failed.
class FileFault
{
public:
    enum class Cause {
        None,
        NoRoom,      // on the disk that holds path, a folder
        CannotRead,  // the program may not read path
        CannotWrite, // the program may not write path: a file, or the folder a file is made in
        NoFolder,    // there is no folder path
        Unknown,     // another cause (a file size limit, say); path names the file
    };
    // What a call that could not open or name a file needed.
    enum class Need {
        Read,      // the file's bytes
        Write,     // to write the file itself, in place
        MakeInFolder, // to make or rename a file in its folder
    };

    FileFault() = default;

    // A file at path that a call could not open, make or rename for need:
    // where its folder is missing, or the program may not do what it
    // needed there, that is the cause.
    static FileFault notOpened(const QString &path, Need need);
    // A write of bytes more to device that failed: no room where the
    // device says so, or where the disk has less room left than the write
    // needed (some systems report a full disk as any write error).
    static FileFault notWritten(const QFileDevice &device, qint64 bytes);
    static FileFault unknown(const QString &path);
    // Gives cause to a caller that asked for it (fault not null).
    static void set(FileFault *fault, const FileFault &cause);

    Cause cause() const { return m_cause; }
    // Absolute and clean.
    const QString &path() const { return m_path; }
    bool isNone() const { return m_cause == Cause::None; }

private:
    FileFault(Cause cause, const QString &path);

    Cause m_cause = Cause::None;
    QString m_path;
};

#endif // FILEFAULT_H
