/*
 * Alternates event passes with 2 ms sleeps; pumpEvents's condition never holds, so it always uses
 * the full time.
 */
#include "eventpump.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

bool pumpEventsUntil(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() >= timeoutMs)
            return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QThread::msleep(2);
    }
    return true;
}

void pumpEvents(int ms)
{
    pumpEventsUntil([] { return false; }, ms);
}
