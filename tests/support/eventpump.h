#ifndef EVENTPUMP_H
#define EVENTPUMP_H

#include <functional>

// Lets the calling thread's events run, the way the program's poll loops do
// (QCoreApplication::processEvents and short sleeps, no nested event loop),
// until done() is true or timeoutMs has passed. Returns done().
bool pumpEventsUntil(const std::function<bool()> &done, int timeoutMs);

// Lets the calling thread's events run for ms milliseconds.
void pumpEvents(int ms);

#endif // EVENTPUMP_H
