// The hooks of filehooks.h. No C library header that declares the hooked
// functions is included here (nor anything that brings one in): its
// declarations are marked as throwing nothing, and these definitions would
// have to repeat that. The few numbers they would give are written out
// below, as Linux has them.
#include "filehooks.h"

#include <atomic>
#include <csignal>
#include <cstdarg>
#include <cstddef>
#include <cstring>
#include <dlfcn.h>

namespace {

using SizeT = decltype(sizeof(0));
using SignedSize = long; // ssize_t and off_t on the 64-bit Linux the tests run on

constexpr int kAccessModeMask = 03; // O_ACCMODE
constexpr int kReadOnly = 0;        // O_RDONLY
constexpr int kWriteCreateTruncate = 01 | 0100 | 01000; // O_WRONLY | O_CREAT | O_TRUNC
// Only with these flags does open take a third, mode argument; with other flags none is read.
constexpr int kModeFlags = 0100 | 020000000;           // O_CREAT, O_TMPFILE: a mode follows
constexpr int kPathBytes = 4096;
// replaceBeforeOpening copies at most this many bytes; longer replacements are cut to 65536.
constexpr int kReplacementBytes = 1 << 16;

// Each counter counts down on matching calls; at zero or below its hook is off.
std::atomic<int> g_renamesLeft{0}; // 0: no kill set
std::atomic<int> g_writesLeft{0};
char g_writeFolder[kPathBytes];
char g_holdOnto[kPathBytes];
char g_holdUntil[kPathBytes];
std::atomic<bool> g_holding{false};
// Makes the "holding" line appear once, however many threads reach the hold.
std::atomic<bool> g_saidHolding{false};
char g_replacePath[kPathBytes];
std::atomic<int> g_opensLeft{0};
char g_replacement[kReplacementBytes];
int g_replacementSize = 0;

// RTLD_NEXT finds the next definition after this one in lookup order, the C library's, so a hook
// can pass the call on.
template <typename Function>
Function next(const char *name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// The C library's own, for the hooks' own file work, which must not count.
SignedSize realWrite(int fd, const void *bytes, SizeT size)
{
    // Resolved once, through the static local. Bypassing the hooked write keeps the hooks' own
    // output out of the write count.
    static const auto real = next<SignedSize (*)(int, const void *, SizeT)>("write");
    return real(fd, bytes, size);
}

int realOpen(const char *path, int flags, unsigned mode)
{
    // Mode is always passed on; the C library reads it only for the creating flags above.
    static const auto real = next<int (*)(const char *, int, ...)>("open64");
    return real(path, flags, mode);
}

int realRename(const char *from, const char *to)
{
    static const auto real = next<int (*)(const char *, const char *)>("rename");
    return real(from, to);
}

void copyText(char *to, const char *from)
{
    std::strncpy(to, from, kPathBytes - 1);
    to[kPathBytes - 1] = '\0';
}

bool endsWith(const char *text, const char *end)
{
    const SizeT textSize = std::strlen(text);
    const SizeT endSize = std::strlen(end);
    // An empty end never matches, so a hook whose path was never set matches nothing.
    return endSize > 0 && textSize >= endSize && std::strcmp(text + textSize - endSize, end) == 0;
}

bool exists(const char *path)
{
    static const auto access = next<int (*)(const char *, int)>("access");
    return access(path, 0) == 0;
}

void waitAMoment()
{
    static const auto nanosleep = next<int (*)(const void *, void *)>("nanosleep");
    // Laid out as a timespec on 64-bit Linux: 0 seconds and 1,000,000 nanoseconds, one
    // millisecond.
    const long oneMillisecond[2] = {0, 1000000};
    nanosleep(oneMillisecond, nullptr);
}

int named(int result)
{
    // Only successful calls count, and the kill fires once: with count 2, the second success
    // raises SIGKILL.
    if (result == 0 && g_renamesLeft.load() > 0 && --g_renamesLeft == 0)
        std::raise(SIGKILL);
    return result;
}

void holdIfOnto(const char *to)
{
    if (!g_holding.load() || !endsWith(to, g_holdOnto))
        return;
    // exchange lets only the first holder print, even when several threads arrive at once.
    if (!g_saidHolding.exchange(true)) {
        const char said[] = "holding\n";
        realWrite(1, said, sizeof said - 1);
    }
    // The naming call blocks here, polling each millisecond, so the file has not landed until the
    // test makes until.
    while (!exists(g_holdUntil))
        waitAMoment();
}

// The absolute path of what fd is open on.
bool pathOf(int fd, char *path)
{
    static const auto readlink = next<SignedSize (*)(const char *, char *, SizeT)>("readlink");
    char link[64];
    std::strcpy(link, "/proc/self/fd/");
    char digits[16];
    int count = 0;
    // Digits come lowest first and are then reversed; the count == 0 test makes fd 0 give "0". For
    // fd 17 the loop yields "71", and the copy below gives "/proc/self/fd/17".
    for (int n = fd; count == 0 || n > 0; n /= 10)
        digits[count++] = char('0' + n % 10);
    char *end = link + std::strlen(link);
    while (count > 0)
        *end++ = digits[--count];
    *end = '\0';
    // readlink writes no terminator, so one byte is kept free for it.
    const SignedSize size = readlink(link, path, kPathBytes - 1);
    if (size < 0)
        return false;
    path[size] = '\0';
    return true;
}

void wrote(int fd)
{
    if (g_writesLeft.load() <= 0)
        return;
    char path[kPathBytes];
    // A prefix comparison, so writes to files in subfolders of folder count too.
    if (pathOf(fd, path) && std::strncmp(path, g_writeFolder, std::strlen(g_writeFolder)) == 0
        && --g_writesLeft == 0)
        std::raise(SIGKILL);
}

void replaceIfDue(const char *path, int flags)
{
    // Only opens for reading count; opens for writing, like the replacement's own, never do.
    if (g_opensLeft.load() <= 0 || (flags & kAccessModeMask) != kReadOnly || !endsWith(path, g_replacePath))
        return;
    if (--g_opensLeft != 0)
        return;
    char aside[kPathBytes + 8];
    std::strcpy(aside, path);
    std::strcat(aside, ".other");
    static const auto close = next<int (*)(int)>("close");
    // The real calls keep the replacement from counting as a write or a naming, from holding, and
    // from calling this function again.
    const int fd = realOpen(aside, kWriteCreateTruncate, 0644);
    // Any failure here ends the process.
    if (fd < 0 || realWrite(fd, g_replacement, SizeT(g_replacementSize)) != g_replacementSize || close(fd) != 0
        || realRename(aside, path) != 0)
        std::raise(SIGKILL); // the schedule the test asked for cannot be made
    const char said[] = "saved by another copy\n";
    realWrite(1, said, sizeof said - 1);
}

unsigned modeOf(int flags, va_list arguments)
{
    // va_arg is taken only when a mode was passed; otherwise the mode is 0.
    return (flags & kModeFlags) != 0 ? va_arg(arguments, unsigned) : 0;
}

} // namespace

void killAfterRenames(int count)
{
    g_renamesLeft = count;
}

void killAfterWritesIn(const char *folder, int count)
{
    copyText(g_writeFolder, folder);
    g_writesLeft = count;
}

void holdNamingOnto(const char *onto, const char *until)
{
    copyText(g_holdOnto, onto);
    copyText(g_holdUntil, until);
    g_holding = true;
}

void replaceBeforeOpening(const char *path, int count, const char *bytes, int size)
{
    copyText(g_replacePath, path);
    g_replacementSize = size < kReplacementBytes ? size : kReplacementBytes;
    std::memcpy(g_replacement, bytes, SizeT(g_replacementSize));
    // The count is stored last, after the path and bytes are in place.
    g_opensLeft = count;
}

extern "C" {

int rename(const char *from, const char *to)
{
    // The hold comes before the real rename, so the target still holds its old file while the test
    // waits.
    holdIfOnto(to);
    return named(realRename(from, to));
}

int renameat(int fromDir, const char *from, int toDir, const char *to)
{
    static const auto real = next<int (*)(int, const char *, int, const char *)>("renameat");
    holdIfOnto(to);
    return named(real(fromDir, from, toDir, to));
}

int renameat2(int fromDir, const char *from, int toDir, const char *to, unsigned int flags)
{
    static const auto real = next<int (*)(int, const char *, int, const char *, unsigned int)>("renameat2");
    holdIfOnto(to);
    return named(real(fromDir, from, toDir, to, flags));
}

int link(const char *from, const char *to)
{
    static const auto real = next<int (*)(const char *, const char *)>("link");
    holdIfOnto(to);
    return named(real(from, to));
}

int linkat(int fromDir, const char *from, int toDir, const char *to, int flags)
{
    static const auto real = next<int (*)(int, const char *, int, const char *, int)>("linkat");
    holdIfOnto(to);
    return named(real(fromDir, from, toDir, to, flags));
}

// Counted toward the kill, but never held.
int symlink(const char *target, const char *to)
{
    static const auto real = next<int (*)(const char *, const char *)>("symlink");
    return named(real(target, to));
}

SignedSize write(int fd, const void *bytes, SizeT size)
{
    const SignedSize written = realWrite(fd, bytes, size);
    // Failed writes and writes of zero bytes do not count.
    if (written > 0)
        wrote(fd);
    return written;
}

int ftruncate(int fd, SignedSize length)
{
    static const auto real = next<int (*)(int, SignedSize)>("ftruncate");
    const int result = real(fd, length);
    if (result == 0)
        wrote(fd);
    return result;
}

int ftruncate64(int fd, SignedSize length)
{
    // Goes through the hooked ftruncate, so both entry points count alike.
    return ftruncate(fd, length);
}

int open64(const char *path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const unsigned mode = modeOf(flags, arguments);
    va_end(arguments);
    // The replacement lands before the real open, so this open reads the other copy's file.
    replaceIfDue(path, flags);
    return realOpen(path, flags, mode);
}

int open(const char *path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const unsigned mode = modeOf(flags, arguments);
    va_end(arguments);
    // Goes through the hooked open64, so both entry points replace alike.
    return open64(path, flags, mode);
}

} // extern "C"
