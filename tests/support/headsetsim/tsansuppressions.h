#ifndef TSANSUPPRESSIONS_H
#define TSANSUPPRESSIONS_H

// Include once, in the test's own source file: ThreadSanitizer looks this
// function up in the executable.
//
// QtTest runs a watchdog thread beside the test functions. It synchronises
// through QMutex and QWaitCondition inside the uninstrumented Qt libraries,
// so its start and teardown are reported as races now and then. Only stacks
// inside QtTest and the wait condition's teardown are suppressed; the
// simulator's serving thread and the test thread are still checked.
extern "C" const char *__tsan_default_suppressions()
{
    return "race:libQt5Test.so\n"
           "race:QWaitCondition::~QWaitCondition\n";
}

#endif // TSANSUPPRESSIONS_H
