#ifndef HEADSETCONFIG_H
#define HEADSETCONFIG_H

#include <QByteArray>
#include <QString>

// What one simulated headset is. The texts go into the 16-byte fields of
// the identity answer as they are (cut at 16 bytes, NUL-padded).
struct HeadsetConfig
{
    // pacingBaud value: pace at whatever rate the host has set.
    static constexpr int PaceAtHostRate = -1;

    QByteArray deviceType = "q7411-BS"; // "q7411-PU", "q7411-XX" or anything
    QByteArray mcuVersion = "V1.0.0";
    QByteArray hardwareVersion = "HW1.0";
    QByteArray rtxVersion = "RTX1.0";
    // Versions reported after a completed MCU upgrade (finish after the
    // whole file) and after an RTX run whose flash was verified; empty
    // keeps the old one.
    QByteArray mcuVersionAfterUpgrade;
    QByteArray rtxVersionAfterUpgrade;
    // 0: no pacing (tests); > 0: at most that many bits per second both
    // ways, 10 bits a byte; PaceAtHostRate: at the host's current rate.
    int pacingBaud = 0;
    // The RTX module hears nothing for a while after entering boot mode,
    // after the preloader's confirmation and after the rate codes, as long
    // as the host waits at least half of its pauses there. Tests of other
    // things turn this off to run fast.
    bool bootPauses = true;
    // When set, a symbolic link of this name points at the pseudo-terminal
    // and is re-pointed on replug, so the port keeps its name.
    QString linkPath;
};

#endif // HEADSETCONFIG_H
