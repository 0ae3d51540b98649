/*
 * Records each request as a SimEvent stamped with the line times last set, and picks faults from
 * per-step plans that count how often their step has been seen.
 */
#include "simjournal.h"

void SimJournal::setLineTimes(std::chrono::steady_clock::time_point arrivedAfter,
                              std::chrono::steady_clock::time_point takenAt)
{
    m_arrivedAfter = arrivedAfter;
    m_takenAt = takenAt;
}

void SimJournal::setFault(const SimFault &fault)
{
    Plan plan;
    plan.kind = fault.kind;
    plan.occurrence = fault.occurrence;
    // Replacing the plan restarts its count, so occurrence counts from this call.
    m_plans[fault.step] = plan;
}

void SimJournal::clearFaults()
{
    m_plans.clear();
}

FaultKind SimJournal::take(SimStep step, quint8 command, int payloadSize, int baud)
{
    FaultKind fault = FaultKind::None;
    const auto it = m_plans.find(step);
    if (it != m_plans.end()) {
        ++it->seen;
        // With occurrence 2 only the second request at the step gets the fault, the first and
        // third get None; with 0 every one does.
        if (it->occurrence == 0 || it->seen == it->occurrence)
            fault = it->kind;
    }
    SimEvent event;
    event.step = step;
    event.command = command;
    event.payloadSize = payloadSize;
    event.baud = baud;
    event.fault = fault;
    event.arrivedAfter = m_arrivedAfter;
    event.takenAt = m_takenAt;
    // The event is recorded even when the fault drops the request.
    m_events << event;
    return fault;
}

bool SimJournal::admit(SimStep step, quint8 command, int payloadSize, int baud, FaultKind *fault,
                       QVector<SimReply> *replies)
{
    *fault = take(step, command, payloadSize, baud);
    if (*fault == FaultKind::Unplug)
        replies->append(deliver(QByteArray(), *fault));
    return *fault != FaultKind::Silent && *fault != FaultKind::Unplug;
}

void SimJournal::rollBack(int eventCount, int errorCount)
{
    m_events.resize(qMin(m_events.size(), eventCount));
    while (m_errors.size() > errorCount)
        m_errors.removeLast();
}

void SimJournal::clear()
{
    // Fault plans survive clear(); only clearFaults() removes them.
    m_events.clear();
    m_errors.clear();
    m_rateChanges.clear();
}

SimReply SimJournal::deliver(const QByteArray &bytes, FaultKind fault)
{
    SimReply reply;
    reply.bytes = bytes;
    if (fault == FaultKind::SplitBytes)
        reply.delivery = SimReply::SingleBytes;
    else if (fault == FaultKind::Noise)
        reply.delivery = SimReply::NoiseFirst;
    else if (fault == FaultKind::Unplug)
        reply.delivery = SimReply::Unplug;
    return reply;
}
