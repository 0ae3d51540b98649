#ifndef HEADSETCONFIG_H
#define HEADSETCONFIG_H

#include <QByteArray>
#include <QString>

// How long a headset is unreachable while it restarts where the upgrade
// procedures expect it to: in that time it drops what it is sent and
// answers nothing. Each default lies a little below the pause that the
// program makes there, which is what the pause is for; 0: no restart.
struct HeadsetRestarts
{
    // After the first MCU start command of an upgrade, into its loader
    // (the program lets the port go for 4000 ms).
    int mcuLoaderMs = 3800;
    // After the finish of a whole MCU file, into the new application (the
    // program waits 5000 ms before the DSP step).
    int mcuApplicationMs = 4800;
    // When the RTX module enters boot mode (the program waits 4000 ms at
    // the boot rate before the preloader).
    int rtxBootMs = 3800;

    // A headset that restarts at once, for tests of single steps.
    static HeadsetRestarts none() { return {0, 0, 0}; }
};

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
    HeadsetRestarts restarts;
    // The RTX module hears nothing for a while after the preloader's
    // confirmation and after the rate codes, as long as the host waits at
    // least half of its pauses there. Tests of other things turn this off
    // to run fast.
    bool bootPauses = true;
    // When set, a symbolic link of this name points at the pseudo-terminal
    // and is re-pointed on replug, so the port keeps its name (SimLink:
    // made only at a free name or over a link that leads nowhere).
    QString linkPath;
};

#endif // HEADSETCONFIG_H
