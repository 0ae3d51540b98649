#ifndef LINEGAP_H
#define LINEGAP_H

#include "headsetsim/simevent.h"
#include "headsetsim/simratechange.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <chrono>

// One prescribed pause of an upgrade as the headset saw it on its line,
// from the last byte before it to the first byte after it. Each boundary
// is dated so that the measured gap is never longer than the true one,
// whatever the load (see SimEvent and SimRateChange): a pause that the
// measured gap holds was kept.
struct LineGap
{
    QString name;
    int prescribedMs = 0;
    bool found = false; // both boundaries are in the record
    std::chrono::nanoseconds measured{0};

    bool holds() const { return found && measured >= std::chrono::milliseconds(prescribedMs); }
    // "after the RTX start: 4000.812 ms on the line, 4000 prescribed"
    QString text() const;
};

// The seven pauses of an upgrade of every part (MCU, DSP, then RTX) in a
// headset's record: after the first MCU start command, before the DSP
// step, between the DSP and RTX parts, after the RTX start command, after
// the host's 06 that follows the preloader, between the rate codes and the
// host's rate change, and between that change and the 03.
QVector<LineGap> upgradeLineGaps(const QVector<SimEvent> &events, const QVector<SimRateChange> &rateChanges);

// The texts of the gaps that do not hold, for a failure message.
QStringList gapsCutShort(const QVector<LineGap> &gaps);

#endif // LINEGAP_H
