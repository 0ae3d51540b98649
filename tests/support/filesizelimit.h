#ifndef FILESIZELIMIT_H
#define FILESIZELIMIT_H

#include <QtGlobal>

#include <csignal>
#include <sys/resource.h>

// Lowers this process's file size limit (the soft one) while it lives, and
// ignores SIGXFSZ meanwhile, so that a write past it fails with EFBIG as on
// a full disk; the limit and the signal's handler come back afterwards.
// For a test that makes a write fail in its own process and then lets the
// same objects write again.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(qint64 bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

    // Whether the limit was set.
    bool isSet() const { return m_set; }
    // Gives back the previous limit before the end of the object's life.
    void lift();

private:
    rlimit m_previous{};
    void (*m_handler)(int) = SIG_DFL;
    bool m_set = false;
};

#endif // FILESIZELIMIT_H
