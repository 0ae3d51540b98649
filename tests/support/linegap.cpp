#include "linegap.h"

namespace {

using Clock = std::chrono::steady_clock;

// The upgrade's prescribed pauses.
constexpr int kMcuReopenPauseMs = 4000;
constexpr int kDspStartPauseMs = 5000;
constexpr int kRtxPauseMs = 5000;
constexpr int kBootEntryPauseMs = 4000;
constexpr int kPreloaderStartPauseMs = 250;
constexpr int kRateCodePauseMs = 150;
constexpr int kRateSwitchPauseMs = 100;

// The index of the first event of step, -1 when there is none.
int indexOf(const QVector<SimEvent> &events, SimStep step)
{
    for (int i = 0; i < events.size(); ++i) {
        if (events.at(i).step == step)
            return i;
    }
    return -1;
}

LineGap gap(const QString &name, int prescribedMs, Clock::time_point from, Clock::time_point to)
{
    return LineGap{name, prescribedMs, true, to - from};
}

LineGap missing(const QString &name, int prescribedMs)
{
    return LineGap{name, prescribedMs, false, std::chrono::nanoseconds(0)};
}

// Where a pause after the first request of step starts, as the headset
// saw it: at the request's takenAt when the headset's answer opens the
// pause (the answer left after the request was taken, so that time is no
// later than its last byte), at its arrivedAfter when the host's own bytes
// do (the earliest time they can have reached the line).
using PauseStart = std::chrono::steady_clock::time_point SimEvent::*;

// The pause after the first request of step, up to when the next request
// was taken, which was only once its bytes were on the line.
LineGap pauseAfter(const QVector<SimEvent> &events, SimStep step, PauseStart start, const QString &name,
                   int prescribedMs)
{
    const int at = indexOf(events, step);
    if (at < 0 || at + 1 >= events.size())
        return missing(name, prescribedMs);
    return gap(name, prescribedMs, events.at(at).*start, events.at(at + 1).takenAt);
}

// The two pauses around the host's rate change: from the codes to the
// change, whose first new look is no earlier than it, and from the change,
// whose last old look is no later than it, to the 03.
QVector<LineGap> aroundRateChange(const QVector<SimEvent> &events, const QVector<SimRateChange> &rateChanges)
{
    const QString before = QStringLiteral("between the rate codes and the host's rate change");
    const QString after = QStringLiteral("between the host's rate change and the 03");
    const int codes = indexOf(events, SimStep::RateCodes);
    if (codes < 0 || codes + 1 >= events.size())
        return {missing(before, kRateCodePauseMs), missing(after, kRateSwitchPauseMs)};
    // The change that follows the codes: the first seen after they can have
    // reached the line (every earlier change was seen before that).
    const Clock::time_point codesArrived = events.at(codes).arrivedAfter;
    for (const SimRateChange &change : rateChanges) {
        if (change.firstNewLook >= codesArrived) {
            return {gap(before, kRateCodePauseMs, codesArrived, change.firstNewLook),
                    gap(after, kRateSwitchPauseMs, change.lastOldLook, events.at(codes + 1).takenAt)};
        }
    }
    return {missing(before, kRateCodePauseMs), missing(after, kRateSwitchPauseMs)};
}

} // namespace

QString LineGap::text() const
{
    if (!found)
        return QStringLiteral("%1: not on the line").arg(name);
    const double ms = std::chrono::duration<double, std::milli>(measured).count();
    return QStringLiteral("%1: %2 ms on the line, %3 prescribed").arg(name).arg(ms, 0, 'f', 3).arg(prescribedMs);
}

QVector<LineGap> upgradeLineGaps(const QVector<SimEvent> &events, const QVector<SimRateChange> &rateChanges)
{
    const PauseStart answer = &SimEvent::takenAt;
    const PauseStart hostBytes = &SimEvent::arrivedAfter;
    return QVector<LineGap>{
               pauseAfter(events, SimStep::McuStart, answer, QStringLiteral("after the first MCU start"),
                          kMcuReopenPauseMs),
               pauseAfter(events, SimStep::McuFinish, answer, QStringLiteral("before the DSP step"),
                          kDspStartPauseMs),
               pauseAfter(events, SimStep::DspFinish, answer, QStringLiteral("between the DSP and RTX parts"),
                          kRtxPauseMs),
               pauseAfter(events, SimStep::RtxStart, answer, QStringLiteral("after the RTX start"),
                          kBootEntryPauseMs),
               pauseAfter(events, SimStep::PreloaderConfirm, hostBytes, QStringLiteral("after the preloader"),
                          kPreloaderStartPauseMs)}
        + aroundRateChange(events, rateChanges);
}

QStringList gapsCutShort(const QVector<LineGap> &gaps)
{
    QStringList texts;
    for (const LineGap &gap : gaps) {
        if (!gap.holds())
            texts << gap.text();
    }
    return texts;
}
