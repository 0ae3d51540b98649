#ifndef FILEHOOKS_H
#define FILEHOOKS_H

// Hooks on the calls that name, open and write files, in the settings
// editor's test runner only: it defines these functions, which the
// toolkit's file classes and the program's own code then reach before the
// C library's. Each call does what the C library does; once a hook is set
// it also does what is said here. Paths are compared as the calls are
// given them.

// From here on, the process ends by SIGKILL right after the count-th call
// that gives a file a name (rename, renameat, renameat2, link, linkat,
// symlink) and succeeds, as a kill or a power cut would at that point.
void killAfterRenames(int count);

// From here on, the process ends by SIGKILL right after the count-th
// write or truncation that succeeds on a file whose absolute path begins
// with folder.
void killAfterWritesIn(const char *folder, int count);

// From here on, a call that gives a file a name that ends in onto (a
// rename onto it, or a link made there, as a new file is made whole)
// waits, before it lands, until a file named until exists. It says
// "holding" on standard output first, once.
void holdNamingOnto(const char *onto, const char *until);

// Right before the count-th opening for reading of a path that ends in
// path, the file there is replaced whole by one that holds size bytes of
// bytes (written aside and renamed over it, as another copy of the program
// saves it). It says "saved by another copy" on standard output then.
void replaceBeforeOpening(const char *path, int count, const char *bytes, int size);

#endif // FILEHOOKS_H
