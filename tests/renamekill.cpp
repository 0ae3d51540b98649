// Interposes the calls that name files, for settingseditorrun alone (see
// renamekill.h). No C library header that declares them is included here:
// its declarations are marked as throwing nothing, and these definitions
// would have to repeat that.
#include "renamekill.h"

#include <atomic>
#include <csignal>
#include <dlfcn.h>

namespace {

std::atomic<int> g_renamesLeft{0}; // 0: no kill set

template <typename Function>
Function next(const char *name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

int named(int result)
{
    if (result == 0 && g_renamesLeft.load() > 0 && --g_renamesLeft == 0)
        std::raise(SIGKILL);
    return result;
}

} // namespace

void killAfterRenames(int count)
{
    g_renamesLeft = count;
}

extern "C" {

int rename(const char *from, const char *to)
{
    static const auto real = next<int (*)(const char *, const char *)>("rename");
    return named(real(from, to));
}

int renameat(int fromDir, const char *from, int toDir, const char *to)
{
    static const auto real = next<int (*)(int, const char *, int, const char *)>("renameat");
    return named(real(fromDir, from, toDir, to));
}

int renameat2(int fromDir, const char *from, int toDir, const char *to, unsigned int flags)
{
    static const auto real = next<int (*)(int, const char *, int, const char *, unsigned int)>("renameat2");
    return named(real(fromDir, from, toDir, to, flags));
}

int link(const char *from, const char *to)
{
    static const auto real = next<int (*)(const char *, const char *)>("link");
    return named(real(from, to));
}

int linkat(int fromDir, const char *from, int toDir, const char *to, int flags)
{
    static const auto real = next<int (*)(int, const char *, int, const char *, int)>("linkat");
    return named(real(fromDir, from, toDir, to, flags));
}

} // extern "C"
