/*
 * Redirects standard output into an unlinked temporary file from construction to destruction. The
 * captured text is read back with pread, and the saved descriptor is restored at the end.
 */
#include "stdoutcapture.h"

#include <QtTest>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

StdoutCapture::StdoutCapture()
{
    // Flushing first keeps output buffered earlier out of the file.
    std::fflush(stdout);
    char name[] = "/tmp/q7411-stdout-XXXXXX";
    m_fileFd = mkstemp(name);
    if (m_fileFd < 0)
        return;
    // Once unlinked, the file vanishes when its last descriptor closes.
    unlink(name);
    m_savedFd = dup(STDOUT_FILENO);
    dup2(m_fileFd, STDOUT_FILENO);
}

StdoutCapture::~StdoutCapture()
{
    std::fflush(stdout);
    if (m_savedFd >= 0) {
        dup2(m_savedFd, STDOUT_FILENO);
        close(m_savedFd);
    }
    if (QTest::currentTestFailed()) {
        const QByteArray captured = text();
        std::fwrite(captured.constData(), 1, size_t(captured.size()), stderr);
        std::fflush(stderr);
    }
    if (m_fileFd >= 0)
        close(m_fileFd);
}

QByteArray StdoutCapture::text() const
{
    std::fflush(stdout);
    QByteArray out;
    if (m_fileFd < 0)
        return out;
    char buf[4096];
    off_t offset = 0;
    for (;;) {
        // pread leaves untouched the file offset that standard output writes through, since both
        // descriptors share it after dup2.
        const ssize_t n = pread(m_fileFd, buf, sizeof buf, offset);
        if (n <= 0)
            break;
        out.append(buf, int(n));
        offset += n;
    }
    return out;
}
