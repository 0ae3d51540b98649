#ifndef SIMFAULT_H
#define SIMFAULT_H

#include <QString>
#include <QStringList>

// The steps of a headset's side of the protocol, as the simulator names them
// in its record and in fault plans.
enum class SimStep {
    Identity,          // framed 0xB1
    McuStart,          // framed 0xA1 with 0x34
    DspStart,          // framed 0xA1 with 0x37
    RtxStart,          // framed 0xA1 with 0x36: enters boot mode
    McuFileSize,       // framed 0xA2 with 0x34
    DspFileSize,       // framed 0xA2 with 0x37
    McuPacket,         // framed 0xA3 with 0x34
    DspPacket,         // framed 0xA3 with 0x37
    McuFinish,         // framed 0xA4 with 0x34 outside boot mode
    DspFinish,         // framed 0xA4 with 0x37
    RtxFinish,         // framed 0xA4 received in boot mode: leaves it
    PreloaderHeader,   // raw 01 lo hi, answered 06
    PreloaderData,     // the preloader, answered with its XOR byte
    PreloaderConfirm,  // raw 06 from the host, no answer
    RateRequest,       // raw 01, answered 02
    RateCodes,         // three rate codes, no answer
    RateDone,          // raw 03 at the new rate, answered 04
    FlashLoaderHeader, // size high, size low, no answer
    FlashLoaderData,   // the flash loader, answered with its XOR byte
    LoaderCheck1,      // 'F' 0x0D, confirmed 0x0E
    LoaderCheck2,      // 'F' 0x0F, confirmed 0x10
    LoaderCheck3,      // 'F' 0x1F, confirmed 0x20
    Erase,             // 'F' 0x15, confirmed 0x16
    Program,           // 'F' 0x11, confirmed 0x12
    Verify,            // 'F' 0x13, confirmed 0x14
    Unknown,           // a request the headset does not know (never answered)
};

// How the headset misbehaves at a step.
enum class FaultKind {
    None,
    Silent,       // the request is dropped: not carried out, not answered
    WrongCheck,   // framed: check byte inverted; 'F': CRC-16 inverted;
                  // loader download: XOR byte inverted
    OtherCommand, // framed and 'F': command byte + 0x10 (frame still valid);
                  // raw 06/02/04 answers: 0x15 instead
    BadStatus,    // erase/program: not carried out, status 0 instead of 1
    WrongCrc32,   // verify: the CRC-32 inverted
    SplitBytes,   // the answer goes out one byte per write, 2 ms apart
    Noise,        // 00 FF 12 55 (less the answer's first byte) before it
    Unplug,       // the master is closed instead of answering
};

struct SimFault
{
    SimStep step = SimStep::Unknown;
    FaultKind kind = FaultKind::None;
    int occurrence = 1; // k-th occurrence after the fault is set; 0 = every
};

QString simStepName(SimStep step);      // e.g. "mcu-packet"
QString faultKindName(FaultKind kind);  // e.g. "wrong-check"
bool parseSimStep(const QString &name, SimStep *step);
bool parseFaultKind(const QString &name, FaultKind *kind);
QStringList simStepNames();
QStringList faultKindNames();
// Whether the kind means something at the step (an answer to corrupt, a
// status to spoil); Silent and Unplug apply everywhere.
bool faultApplies(SimStep step, FaultKind kind);
// The names of the kinds that apply at the step.
QStringList faultKindNamesAt(SimStep step);
// "STEP:KIND[:K]", as the command-line program takes it; on failure says
// why in *why when given.
bool parseSimFault(const QString &text, SimFault *fault, QString *why = nullptr);

#endif // SIMFAULT_H
