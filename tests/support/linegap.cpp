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

// A pause that the headset's answer to the first request of step starts.
// The request was taken before its answer left, so that time is no later
// than the answer's last byte; the next request was taken only once its
// bytes were on the line.
LineGap afterAnswer(const QVector<SimEvent> &events, SimStep step, const QString &name, int prescribedMs)
{
    const int at = indexOf(events, step);
    if (at < 0 || at + 1 >= events.size())
        return missing(name, prescribedMs);
    return gap(name, prescribedMs, events.at(at).takenAt, events.at(at + 1).takenAt);
}

// A pause that the host's own bytes of the first request of step start:
// from the earliest time they can have reached the line.
LineGap afterHostBytes(const QVector<SimEvent> &events, SimStep step, const QString &name, int prescribedMs)
{
    const int at = indexOf(events, step);
    if (at < 0 || at + 1 >= events.size())
        return missing(name, prescribedMs);
    return gap(name, prescribedMs, events.at(at).arrivedAfter, events.at(at + 1).takenAt);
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
    return QVector<LineGap>{
               afterAnswer(events, SimStep::McuStart, QStringLiteral("after the first MCU start"), kMcuReopenPauseMs),
               afterAnswer(events, SimStep::McuFinish, QStringLiteral("before the DSP step"), kDspStartPauseMs),
               afterAnswer(events, SimStep::DspFinish, QStringLiteral("between the DSP and RTX parts"), kRtxPauseMs),
               afterAnswer(events, SimStep::RtxStart, QStringLiteral("after the RTX start"), kBootEntryPauseMs),
               afterHostBytes(events, SimStep::PreloaderConfirm, QStringLiteral("after the preloader"),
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
