/*
 * Maps the simulator's steps and fault kinds to and from their command-line names, decides which
 * kind a step can take, and parses STEP:KIND or STEP:KIND:K into a SimFault. The two name tables
 * drive every lookup and both name lists, in their listed order. faultApplies() is the one rule
 * that both parseSimFault() and faultKindNamesAt() consult, so a text is accepted exactly where
 * the listed kinds say it may be.
 */
#include "simfault.h"

#include "commandline.h"

#include <limits>

namespace {

struct StepName { SimStep step; const char *name; };
const StepName stepNames[] = {
    {SimStep::Identity, "identity"},
    {SimStep::McuStart, "mcu-start"},
    {SimStep::DspStart, "dsp-start"},
    {SimStep::RtxStart, "rtx-start"},
    {SimStep::McuFileSize, "mcu-size"},
    {SimStep::DspFileSize, "dsp-size"},
    {SimStep::McuPacket, "mcu-packet"},
    {SimStep::DspPacket, "dsp-packet"},
    {SimStep::McuFinish, "mcu-finish"},
    {SimStep::DspFinish, "dsp-finish"},
    {SimStep::RtxFinish, "rtx-finish"},
    {SimStep::PreloaderHeader, "preloader-header"},
    {SimStep::PreloaderData, "preloader-data"},
    {SimStep::PreloaderConfirm, "preloader-confirm"},
    {SimStep::RateRequest, "rate-request"},
    {SimStep::RateCodes, "rate-codes"},
    {SimStep::RateDone, "rate-done"},
    {SimStep::FlashLoaderHeader, "loader-header"},
    {SimStep::FlashLoaderData, "loader-data"},
    {SimStep::LoaderCheck1, "check1"},
    {SimStep::LoaderCheck2, "check2"},
    {SimStep::LoaderCheck3, "check3"},
    {SimStep::Erase, "erase"},
    {SimStep::Program, "program"},
    {SimStep::Verify, "verify"},
    {SimStep::Unknown, "unknown"},
};

struct KindName { FaultKind kind; const char *name; };
const KindName kindNames[] = {
    {FaultKind::None, "none"},
    {FaultKind::Silent, "silent"},
    {FaultKind::WrongCheck, "wrong-check"},
    {FaultKind::OtherCommand, "other-command"},
    {FaultKind::BadStatus, "bad-status"},
    {FaultKind::WrongCrc32, "wrong-crc32"},
    {FaultKind::SplitBytes, "split"},
    {FaultKind::Noise, "noise"},
    {FaultKind::Unplug, "unplug"},
};

// Counts every step whose value is at or below RtxFinish as framed, so this depends on the order
// in which SimStep lists its steps; the range in isLoaderRequest() does too.
bool isFramed(SimStep step)
{
    return step <= SimStep::RtxFinish;
}

bool isLoaderRequest(SimStep step)
{
    return step >= SimStep::LoaderCheck1 && step <= SimStep::Verify;
}

// The module sends nothing back for the preloader's confirmation, the rate codes or the
// flash-loader header, and an Unknown request gets no answer either.
bool hasAnswer(SimStep step)
{
    return step != SimStep::PreloaderConfirm && step != SimStep::RateCodes
            && step != SimStep::FlashLoaderHeader && step != SimStep::Unknown;
}

} // namespace

QString simStepName(SimStep step)
{
    for (const StepName &n : stepNames) {
        if (n.step == step)
            return QString::fromLatin1(n.name);
    }
    return QString();
}

QString faultKindName(FaultKind kind)
{
    for (const KindName &n : kindNames) {
        if (n.kind == kind)
            return QString::fromLatin1(n.name);
    }
    return QString();
}

bool parseSimStep(const QString &name, SimStep *step)
{
    for (const StepName &n : stepNames) {
        if (name == QLatin1String(n.name)) {
            *step = n.step;
            return true;
        }
    }
    return false;
}

bool parseFaultKind(const QString &name, FaultKind *kind)
{
    for (const KindName &n : kindNames) {
        if (name == QLatin1String(n.name)) {
            *kind = n.kind;
            return true;
        }
    }
    return false;
}

// Unknown is left out, so only steps that some fault applies to are offered.
QStringList simStepNames()
{
    QStringList names;
    for (const StepName &n : stepNames) {
        if (n.step != SimStep::Unknown)
            names << QString::fromLatin1(n.name);
    }
    return names;
}

// None is left out here and in faultKindNamesAt().
QStringList faultKindNames()
{
    QStringList names;
    for (const KindName &n : kindNames) {
        if (n.kind != FaultKind::None)
            names << QString::fromLatin1(n.name);
    }
    return names;
}

bool faultApplies(SimStep step, FaultKind kind)
{
    // No kind applies to Unknown, not even None, so parseSimFault() rejects every fault on it.
    if (step == SimStep::Unknown)
        return false;
    switch (kind) {
    case FaultKind::None:
    case FaultKind::Silent:
    case FaultKind::Unplug:
        return true;
    case FaultKind::SplitBytes:
    case FaultKind::Noise:
        return hasAnswer(step);
    // WrongCheck needs a check value in the answer: framed answers, 'F' confirmations (whose CRC
    // is inverted) and the two downloads (whose XOR byte is inverted).
    case FaultKind::WrongCheck:
        return isFramed(step) || isLoaderRequest(step) || step == SimStep::PreloaderData
                || step == SimStep::FlashLoaderData;
    // OtherCommand needs an answer whose command can change: framed and 'F' answers, or the raw
    // byte answering the preloader header, rate request and rate done, which becomes Nak.
    case FaultKind::OtherCommand:
        return isFramed(step) || isLoaderRequest(step) || step == SimStep::PreloaderHeader
                || step == SimStep::RateRequest || step == SimStep::RateDone;
    case FaultKind::BadStatus:
        return step == SimStep::Erase || step == SimStep::Program;
    case FaultKind::WrongCrc32:
        return step == SimStep::Verify;
    }
    return false;
}

QStringList faultKindNamesAt(SimStep step)
{
    QStringList names;
    for (const KindName &n : kindNames) {
        if (n.kind != FaultKind::None && faultApplies(step, n.kind))
            names << QString::fromLatin1(n.name);
    }
    return names;
}

// Example: "verify:bad-status" fails with "the step verify takes silent, wrong-check,
// other-command, wrong-crc32, split, noise, unplug".
bool parseSimFault(const QString &text, SimFault *fault, QString *why)
{
    QString reason;
    // A null why still gets its message, written into a local and dropped.
    QString *const said = why ? why : &reason;
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() < 2 || parts.size() > 3) {
        *said = QStringLiteral("it is not STEP:KIND or STEP:KIND:K");
        return false;
    }
    SimFault f;
    if (!parseSimStep(parts[0], &f.step)) {
        *said = QStringLiteral("there is no step \"%1\" (see --list-faults)").arg(parts[0]);
        return false;
    }
    if (!parseFaultKind(parts[1], &f.kind)) {
        *said = QStringLiteral("there is no fault kind \"%1\" (see --list-faults)").arg(parts[1]);
        return false;
    }
    // Without a third part the occurrence keeps SimFault's default; with one, 0 means every time.
    if (parts.size() == 3) {
        const std::optional<int> occurrence =
                CommandLine::wholeNumber(parts[2], 0, std::numeric_limits<int>::max());
        if (!occurrence) {
            *said = QStringLiteral("K is a count, 1 or more, or 0 for every time, not \"%1\"").arg(parts[2]);
            return false;
        }
        f.occurrence = *occurrence;
    }
    // Checked last, after every part parsed, so a bad name is reported as such; *fault is written
    // only when all checks pass.
    if (!faultApplies(f.step, f.kind)) {
        *said = QStringLiteral("the step %1 takes %2")
                    .arg(parts[0], faultKindNamesAt(f.step).join(QStringLiteral(", ")));
        return false;
    }
    *fault = f;
    return true;
}
