/*
 * Creates failures that a test can only cause in a separate process. runInChild forks and returns
 * the child's exit code; inside the child, the other calls lower the file size limit, become
 * nobody, or mount a small private tmpfs that fillFileSystem then fills.
 */
#include "childprocess.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const uid_t kNobody = kNobodyId;
const int kFillBlockBytes = 4096;

} // namespace

int runInChild(const std::function<int()> &body)
{
    // Flushing before the fork keeps buffered output from being written once by each process.
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        const int code = body();
        std::fflush(stdout);
        std::fflush(stderr);
        _exit(code);
    }
    int status = 0;
    // Retries when a signal interrupts the wait; any other failure gives -1.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool limitFileSize(qint64 bytes)
{
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{rlim_t(bytes), rlim_t(bytes)};
    return setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

bool dropRootPrivileges()
{
    if (geteuid() != 0)
        return true;
    // Groups are changed before the user, because after setuid the process may no longer change
    // them; the last test confirms the effective user really changed.
    return setgroups(0, nullptr) == 0 && setgid(kNobody) == 0 && setuid(kNobody) == 0
        && geteuid() == kNobody;
}

bool mountSmallFileSystem(const QString &dir, int kib)
{
    const QByteArray options = "size=" + QByteArray::number(kib) + 'k';
    // Private: the mount must not reach the namespace the test runs in.
    return unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0
        && mount("none", QFile::encodeName(dir).constData(), "tmpfs", 0, options.constData()) == 0;
}

bool fillFileSystem(const QString &file, qint64 leaveBytes)
{
    QFile filler(file);
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    const QByteArray block(kFillBlockBytes, 'f');
    while (filler.write(block) == block.size()) {
    }
    // If the file is smaller than leaveBytes, it is cut to empty.
    return filler.resize(qMax<qint64>(0, filler.size() - leaveBytes));
}
