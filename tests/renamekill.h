#ifndef RENAMEKILL_H
#define RENAMEKILL_H

// In the settings editor's test runner only: from here on, the process
// ends by SIGKILL right after the count-th call that gives a file a name
// (rename, renameat, renameat2, link, linkat) and succeeds, as a kill or a
// power cut would at that point. The calls are the runner's own: it
// defines these functions, which the toolkit's file classes then reach
// before the C library's.
void killAfterRenames(int count);

#endif // RENAMEKILL_H
