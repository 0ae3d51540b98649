#ifndef STDOUTCAPTURE_H
#define STDOUTCAPTURE_H

#include <QByteArray>

// Sends the process's standard output into a temporary file while the
// object lives, so tests can check what went to the console.
class StdoutCapture
{
public:
    StdoutCapture();
    ~StdoutCapture();
    StdoutCapture(const StdoutCapture &) = delete;
    StdoutCapture &operator=(const StdoutCapture &) = delete;

    // Everything written to standard output since construction.
    QByteArray text() const;

private:
    int m_savedFd = -1;
    int m_fileFd = -1;
};

#endif // STDOUTCAPTURE_H
