#ifndef RECORDWAIT_H
#define RECORDWAIT_H

#include "commrecord.h"

#include <QByteArray>

#include <atomic>
#include <functional>

// One queue record taken apart. The port name is read up to its first NUL
// and never past its field; the payload never past the bytes read.
struct CommRecordView
{
    QByteArray port;
    qint32 status = COMM_STATUS_MSG;
    char cmd = 0;
    QByteArray payload;

    static CommRecordView parse(const char *record, int size);
};

// What ended a wait.
enum class WaitOutcome {
    Accepted,  // the visitor took a record as the answer
    Refused,   // the visitor found an answer it cannot use
    TimeOut,   // a reply time-out record (when the plan ends on status records)
    PortError, // a port-error record (likewise)
    Exhausted, // the plan's poll count or time bound passed
    Stopped,   // the owner asked the wait to stop
};

const char *waitOutcomeName(WaitOutcome outcome);

// The one poll loop of the program: reads the next record without waiting;
// when there is none, sleeps a little and lets the calling thread's events
// run, which is what services the sessions that belong to this thread. The
// events run once before the first read too, so that what was written just
// before the wait leaves at once.
// Every framed, raw and loader wait and the prober's round use it, each
// with its own plan and its own judgement of a record.
class RecordWait
{
public:
    enum class Verdict { Skip, Accept, Refuse };

    // Reads one record into buf (len bytes); the size read, or 0 or less for none.
    using Reader = std::function<int(char *buf, int len)>;
    using Visitor = std::function<Verdict(const CommRecordView &record)>;

    struct Plan
    {
        int sleepMs = 1;      // pause after an empty read, before the events run
        int maxPolls = 0;     // reads, empty or not, before Exhausted; 0: no count
        int boundMs = 0;      // elapsed time before Exhausted; 0: no bound
        bool endOnStatus = true; // error and time-out records end the wait
                                 // themselves; otherwise the visitor sees them
    };

    // Large enough for any record a queue can hold, so that no reply is
    // dropped for want of room.
    static constexpr int kReadBufferBytes = 8192;

    static WaitOutcome wait(const Reader &read, const Plan &plan, const std::atomic<bool> *stop,
                            const Visitor &visit);

    // Readers over the session registry: a session's own queue, or a queue
    // handle opened with open_fifo.
    static Reader sessionReader(void *session);
    static Reader queueReader(long handle);
};

#endif // RECORDWAIT_H
