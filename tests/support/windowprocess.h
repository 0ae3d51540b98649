#ifndef WINDOWPROCESS_H
#define WINDOWPROCESS_H

class QProcess;

// Prepares a process that shows the program's windows (the program, the
// harness) to run under a test: the offscreen platform, standard output
// and error merged, and under ThreadSanitizer no reports from the child.
void prepareWindowProcess(QProcess &process);

#endif // WINDOWPROCESS_H
