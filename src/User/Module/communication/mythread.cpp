/*
 * Runs the stored function once on a thread started in the constructor; destruction terminates and
 * joins a still-running thread.
 */
#include "mythread.h"

MyThread::MyThread(Function function, void *argument, QObject *parent)
    : QThread(nullptr), m_function(function), m_argument(argument)
{
    Q_UNUSED(parent)
    start(QThread::InheritPriority);
}

MyThread::~MyThread()
{
    if (isRunning()) {
        terminate();
        wait();
    }
}

void MyThread::run()
{
    if (m_function != nullptr)
        m_function(m_argument);
}
