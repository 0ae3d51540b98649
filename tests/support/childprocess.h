#ifndef CHILDPROCESS_H
#define CHILDPROCESS_H

#include <QString>
#include <QtGlobal>

#include <functional>

// Runs body in a forked child of the test process and returns the child's
// exit code (body's result), or -1 when no child could be made or it did
// not exit normally. For failures a test cannot cause in its own process:
// a file size limit, a user that file permissions bind. The child has only
// the calling thread and ends with _exit, so nothing of the test's own
// state runs twice; body reports through its result alone.
int runInChild(const std::function<int()> &body);

// In a child: lowers the file size limit to bytes and ignores SIGXFSZ, so
// that a write past the limit fails with EFBIG instead of ending the child.
bool limitFileSize(qint64 bytes);

// The user and group "nobody".
constexpr unsigned kNobodyId = 65534;

// In a child: when it runs as root, becomes the user and group "nobody"
// (kNobodyId), for whom file permissions hold. False when that fails.
bool dropRootPrivileges();

// In a process of its own, as root: mounts an empty tmpfs of the given size
// on the folder dir, in a mount namespace that only this process (and what
// it starts) sees, as a small disk that a test can fill. False when that
// is not allowed (not root, no namespaces).
bool mountSmallFileSystem(const QString &dir, int kib);

// Fills the file system that holds file by writing file until the file
// system refuses, then gives back leaveBytes (a multiple of its 4 KiB
// pages) by cutting file shorter. False when file cannot be written.
bool fillFileSystem(const QString &file, qint64 leaveBytes);

// Exit code of a child that could not set itself up (a test then skips).
constexpr int kChildCannotSetUp = 77;

#endif // CHILDPROCESS_H
