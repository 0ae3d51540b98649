#include "simlink.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Looks at the path again when it changes between two looks of point(),
// this many times at most.
constexpr int kPointTries = 3;
// Names tried for the temporary link beside the path.
constexpr int kTempNameTries = 100;

QString errorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Whether path is a symbolic link whose target does not exist.
bool leadsNowhere(const char *path)
{
    struct stat st;
    if (::lstat(path, &st) != 0 || !S_ISLNK(st.st_mode))
        return false;
    return ::stat(path, &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

// Whether path leads to target itself, by any spelling: the port just
// opened for this link. The system hands a freed terminal number to the
// next terminal opened, so a link that a killed simulator left, leading
// nowhere, can lead to our own new port by the time it is replaced.
bool leadsTo(const char *path, const QByteArray &target)
{
    struct stat at, to;
    return !target.isEmpty() && ::stat(path, &at) == 0 && ::stat(target.constData(), &to) == 0
            && at.st_dev == to.st_dev && at.st_ino == to.st_ino;
}

// What lies at an existing path that a link may not replace.
QString whatLies(const char *path)
{
    struct stat st;
    if (::lstat(path, &st) != 0)
        return errorText(errno);
    if (S_ISDIR(st.st_mode))
        return QStringLiteral("a folder is there");
    if (S_ISLNK(st.st_mode))
        return QStringLiteral("a link that leads somewhere is there");
    return QStringLiteral("a file is there");
}

// The name that holds a link path while its SimLink lives: an abstract
// Unix socket, which is no file and which the kernel frees when the
// process ends, also when it is killed. It is made of the folder's
// identity and the link's name, so that every spelling of a path holds
// the same name.
QByteArray holdName(const QByteArray &folder, const QByteArray &name)
{
    struct stat st;
    const QByteArray identity = ::stat(folder.constData(), &st) == 0
            ? QByteArray::number(quint64(st.st_dev)) + ':' + QByteArray::number(quint64(st.st_ino))
            : folder;
    return "q7411-headsetsim-link:"
            + QCryptographicHash::hash(identity + '/' + name, QCryptographicHash::Sha1).toHex();
}

// The socket bound to name; -1, with the reason in *error, when another
// holds it (EADDRINUSE) or none could be made.
int hold(const QByteArray &name, int *error)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *error = errno;
        return -1;
    }
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // After a zero byte: the abstract namespace.
    std::memcpy(address.sun_path + 1, name.constData(), size_t(name.size()));
    const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + size_t(name.size()));
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), length) != 0) {
        *error = errno;
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

SimLink::SimLink(const QString &path)
    : m_name(path)
    , m_path(QFile::encodeName(path))
    , m_folder(QFile::encodeName(QFileInfo(path).absolutePath()))
{
    m_hold = hold(holdName(m_folder, QFile::encodeName(QFileInfo(path).fileName())), &m_holdError);
}

SimLink::~SimLink()
{
    remove();
    if (m_hold >= 0)
        ::close(m_hold);
}

QString SimLink::obstacle() const
{
    if (m_hold < 0) {
        return m_holdError == EADDRINUSE ? QStringLiteral("another simulated headset has it")
                                         : QStringLiteral("its name cannot be held: %1").arg(errorText(m_holdError));
    }
    struct stat st;
    if (::lstat(m_path.constData(), &st) == 0)
        return replaceable(m_path) ? QString() : whatLies(m_path.constData());
    if (errno != ENOENT)
        return errorText(errno);
    if (::access(m_folder.constData(), W_OK | X_OK) != 0)
        return QStringLiteral("its folder takes no link: %1").arg(errorText(errno));
    return QString();
}

bool SimLink::point(const QString &target, QString *why)
{
    if (m_hold < 0) {
        *why = obstacle();
        return false;
    }
    const QByteArray to = QFile::encodeName(target);
    for (int tries = 0; tries < kPointTries; ++tries) {
        // At a free name the link is made at once; symlink() never
        // replaces what lies there.
        if (::symlink(to.constData(), m_path.constData()) == 0) {
            m_target = to;
            return true;
        }
        if (errno != EEXIST) {
            *why = errorText(errno);
            return false;
        }
        switch (swapIn(to, why)) {
        case Swap::Swapped:
            m_target = to;
            return true;
        case Swap::Refused:
            return false;
        case Swap::Gone:
            break;
        }
    }
    *why = QStringLiteral("it keeps changing");
    return false;
}

SimLink::Swap SimLink::swapIn(const QByteArray &target, QString *why)
{
    const QByteArray temp = tempLink(target, why);
    if (temp.isEmpty())
        return Swap::Refused;
    // The path takes the new link and the temporary name what lay there,
    // in one step, so that what is judged below is exactly what was
    // replaced and nobody can change it meanwhile.
    if (::renameat2(AT_FDCWD, temp.constData(), AT_FDCWD, m_path.constData(), RENAME_EXCHANGE) != 0) {
        const int error = errno;
        ::unlink(temp.constData());
        if (error == ENOENT)
            return Swap::Gone;
        *why = errorText(error);
        return Swap::Refused;
    }
    if (replaceable(temp, target)) {
        ::unlink(temp.constData());
        return Swap::Swapped;
    }
    // Not this link's to replace: back where it was.
    *why = whatLies(temp.constData());
    ::renameat2(AT_FDCWD, temp.constData(), AT_FDCWD, m_path.constData(), RENAME_EXCHANGE);
    ::unlink(temp.constData());
    return Swap::Refused;
}

bool SimLink::replaceable(const QByteArray &path, const QByteArray &target) const
{
    char held[PATH_MAX];
    const ssize_t size = ::readlink(path.constData(), held, sizeof held);
    if (size < 0)
        return false;
    const bool made = !m_target.isEmpty() && size == m_target.size()
            && std::memcmp(held, m_target.constData(), size_t(size)) == 0;
    return made || leadsNowhere(path.constData()) || leadsTo(path.constData(), target);
}

QByteArray SimLink::tempLink(const QByteArray &target, QString *why) const
{
    // Unique in the process too: several headsets may move their links at
    // once.
    static std::atomic<unsigned> serial{0};
    for (int tries = 0; tries < kTempNameTries; ++tries) {
        const QByteArray temp = m_folder + "/.headsetsim-" + QByteArray::number(qint64(::getpid())) + '-'
                + QByteArray::number(serial++);
        if (::symlink(target.constData(), temp.constData()) == 0)
            return temp;
        if (errno != EEXIST) {
            *why = errorText(errno);
            return QByteArray();
        }
    }
    *why = QStringLiteral("no free temporary name beside it");
    return QByteArray();
}

void SimLink::remove()
{
    removeNow();
    m_target.clear();
}

void SimLink::removeNow() const
{
    if (m_target.isEmpty())
        return;
    char held[PATH_MAX];
    const ssize_t size = ::readlink(m_path.constData(), held, sizeof held);
    if (size == m_target.size() && std::memcmp(held, m_target.constData(), size_t(size)) == 0)
        ::unlink(m_path.constData());
}
