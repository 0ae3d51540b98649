#ifndef STDOUTCAPTURE_H
#define STDOUTCAPTURE_H

#include <QByteArray>

// Sends the process's standard output into a temporary file while the
// object lives, so tests can check what went to the console. QtTest writes
// its own lines to standard output too: when the running test fails while
// the capture lives, everything captured (the failure lines with it) is
// copied to standard error as the capture ends.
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
