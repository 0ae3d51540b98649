/*
 * Takes queue records apart and drives the shared poll loop. wait reads through a Reader and
 * parses each record with CommRecordView::parse. It ends on status records when the plan says so
 * and otherwise lets the visitor decide. The two reader factories bind a session or a queue handle
 * to the registry's non-blocking read.
 */
#include "recordwait.h"

#include "communication.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <cstring>
#include <vector>

CommRecordView CommRecordView::parse(const char *record, int size)
{
    CommRecordView view;
    // A record too short for a head gives the default view: empty port and payload, and a message
    // status.
    if (!record || size < COMM_RECORD_HEAD_SIZE)
        return view;
    _st_comm_record head;
    std::memcpy(&head, record, sizeof head);
    view.port = QByteArray(head.port, int(qstrnlen(head.port, sizeof head.port)));
    view.status = head.status;
    view.cmd = head.cmd;
    // Copied out first: std::min takes references, and a packed field is
    // not aligned for one.
    const qint32 announced = head.len;
    // Clamps to the bytes actually read: a head announcing 100 bytes with only 40 after it gives
    // 40, and a negative length gives 0.
    const int len = std::max(0, std::min(announced, size - COMM_RECORD_HEAD_SIZE));
    view.payload = QByteArray(record + COMM_RECORD_HEAD_SIZE, len);
    return view;
}

const char *waitOutcomeName(WaitOutcome outcome)
{
    switch (outcome) {
    case WaitOutcome::Accepted:
        return "accepted";
    case WaitOutcome::Refused:
        return "refused";
    case WaitOutcome::TimeOut:
        return "time-out";
    case WaitOutcome::PortError:
        return "port error";
    case WaitOutcome::Exhausted:
        return "exhausted";
    case WaitOutcome::Stopped:
        return "stopped";
    }
    return "unknown";
}

WaitOutcome RecordWait::wait(const Reader &read, const Plan &plan, const std::atomic<bool> *stop,
                             const Visitor &visit)
{
    std::vector<char> buffer(kReadBufferBytes);
    QElapsedTimer clock;
    clock.start();
    // The port sends what was written to it only while its thread serves
    // its events: serving them before the first read, and not only after
    // the first sleep, puts a request on the line at once.
    QCoreApplication::processEvents();
    // Stop is checked before the limits, so a stopped wait reports Stopped even when also
    // exhausted. Limits are checked only between reads, so a slow read or visitor can overrun
    // boundMs.
    for (int polls = 0;;) {
        if (stop && stop->load())
            return WaitOutcome::Stopped;
        // Counts every read, empty or not: with maxPolls 3, three reads happen and the fourth pass
        // returns Exhausted.
        if (plan.maxPolls > 0 && polls >= plan.maxPolls)
            return WaitOutcome::Exhausted;
        if (plan.boundMs > 0 && clock.elapsed() >= plan.boundMs)
            return WaitOutcome::Exhausted;
        ++polls;
        const int size = read(buffer.data(), int(buffer.size()));
        if (size <= 0) {
            QThread::msleep(ulong(plan.sleepMs));
            QCoreApplication::processEvents();
            continue;
        }
        const CommRecordView record = CommRecordView::parse(buffer.data(), size);
        if (plan.endOnStatus && record.status == COMM_STATUS_ERR)
            return WaitOutcome::PortError;
        if (plan.endOnStatus && record.status == COMM_STATUS_TIMEOUT)
            return WaitOutcome::TimeOut;
        switch (visit(record)) {
        case Verdict::Accept:
            return WaitOutcome::Accepted;
        case Verdict::Refuse:
            return WaitOutcome::Refused;
        case Verdict::Skip:
            break;
        }
    }
}

RecordWait::Reader RecordWait::sessionReader(void *session)
{
    // A time-out of 0 keeps each read from blocking, so the loop's own sleep is its only pause.
    return [session](char *buf, int len) { return Communication::get_instance()->read(buf, len, 0, session); };
}

RecordWait::Reader RecordWait::queueReader(long handle)
{
    return [handle](char *buf, int len) { return Communication::get_instance()->read(buf, len, 0, handle); };
}
