#ifndef MYTHREAD_H
#define MYTHREAD_H

#include <QThread>

// Runs one plain function with one untyped argument on a thread of its own.
// The thread starts inside the constructor and runs no event loop.
class MyThread : public QThread
{
    Q_OBJECT

public:
    typedef void (*Function)(void *);

    // Whatever argument points to must be ready before construction: the
    // function may already run when the constructor returns. The parent is
    // not used; the owner deletes the object itself.
    MyThread(Function function, void *argument, QObject *parent = nullptr);

    // Ends a still-running thread by force (terminate, then wait). Owners
    // must end the function's work first and must not rely on this: a forced
    // end leaves the function's locks held and its objects undestroyed, and
    // on some platforms it only takes effect at a cancellation point.
    ~MyThread() override;

protected:
    void run() override;

private:
    Function m_function;
    void *m_argument;
};

#endif // MYTHREAD_H
