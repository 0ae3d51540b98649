#ifndef SIMJOURNAL_H
#define SIMJOURNAL_H

#include "simevent.h"
#include "simratechange.h"
#include "simreply.h"

#include <QMap>
#include <QStringList>
#include <QVector>

#include <chrono>

// What a headset saw (events, protocol errors and the host's rate changes)
// and the faults it is told to commit. Requests are recorded through
// take(), which also says which fault applies to this occurrence.
class SimJournal
{
public:
    // The line times of the chunk being received, for the events it ends
    // (see SimEvent).
    void setLineTimes(std::chrono::steady_clock::time_point arrivedAfter,
                      std::chrono::steady_clock::time_point takenAt);
    void setFault(const SimFault &fault);
    void clearFaults();
    FaultKind take(SimStep step, quint8 command, int payloadSize, int baud);
    // take() for a request that answers into replies: false when its fault
    // drops the request (Silent) or pulls the plug (then replies say so).
    bool admit(SimStep step, quint8 command, int payloadSize, int baud, FaultKind *fault,
               QVector<SimReply> *replies);
    void error(const QString &text) { m_errors << text; }
    void rateChanged(const SimRateChange &change) { m_rateChanges << change; }

    QVector<SimEvent> events() const { return m_events; }
    QStringList errors() const { return m_errors; }
    QVector<SimRateChange> rateChanges() const { return m_rateChanges; }
    int eventCount() const { return m_events.size(); }
    int errorCount() const { return m_errors.size(); }
    void clear();
    // Drops what was recorded after the given counts (bytes that turned out
    // to belong to a frame of another layer).
    void rollBack(int eventCount, int errorCount);

    // The answer as the fault of its request changes its delivery. Content
    // faults (check bytes, commands) are made by the answer's builder.
    static SimReply deliver(const QByteArray &bytes, FaultKind fault);

private:
    struct Plan
    {
        FaultKind kind = FaultKind::None;
        int occurrence = 1;
        int seen = 0;
    };
    QMap<SimStep, Plan> m_plans;
    std::chrono::steady_clock::time_point m_arrivedAfter;
    std::chrono::steady_clock::time_point m_takenAt;
    QVector<SimEvent> m_events;
    QStringList m_errors;
    QVector<SimRateChange> m_rateChanges;
};

#endif // SIMJOURNAL_H
