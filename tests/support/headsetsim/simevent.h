#ifndef SIMEVENT_H
#define SIMEVENT_H

#include "simfault.h"

#include <QtGlobal>

#include <chrono>

// One request the headset received, in the order received.
struct SimEvent
{
    SimStep step = SimStep::Unknown;
    // Framed and 'F' requests: their command byte. Raw boot steps: the
    // leading byte (01, 06, 03, the rate code), 0 for the loader header and
    // data.
    quint8 command = 0;
    // Framed: payload length; 'F': payload bytes after the command; raw:
    // the bytes of the step (3 for the preloader header, the file size for
    // the data and so on).
    int payloadSize = 0;
    int baud = -1;                   // the host's rate when it arrived
    FaultKind fault = FaultKind::None; // the fault applied to it
    // When its bytes reached the line: the last not before arrivedAfter,
    // the earliest time it can have, and all by takenAt, when the headset
    // took them, which is also before any answer to it left. A gap on the
    // line starts at the one and ends at the other, so that a simulator
    // thread late to its input only lengthens it.
    std::chrono::steady_clock::time_point arrivedAfter;
    std::chrono::steady_clock::time_point takenAt;
};

#endif // SIMEVENT_H
