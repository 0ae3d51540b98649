#ifndef UPGRADERIG_H
#define UPGRADERIG_H

#include "headsetsim/headsetsim.h"
#include "upgradewatch.h"

#include "User/App/upgradedev/upgradedev.h"

#include <QByteArray>
#include <QString>

#include <memory>

class PackageFixture;

// One simulated headset and the worker of its card, with a watch on the
// worker's signals. The version record asks for the MCU and DSP part only
// ("V1.0.0.1" to "V1.0.0.12") of hardware version "H1".
//
// With a link path the port is named by a symbolic link that an unplug
// removes: a pseudo-terminal's own name may be taken by another process's
// new terminal as soon as it is unplugged.
struct UpgradeRig
{
    // A headset without the RTX module's boot pauses.
    explicit UpgradeRig(int kind = 0, const QString &linkPath = QString());
    // A headset as configured (with the boot pauses, by default).
    UpgradeRig(const HeadsetConfig &config, int kind);
    ~UpgradeRig();

    // Starts the headset and makes the worker on its port.
    bool plugIn();
    int start() { return worker->Start(info); }
    // Asks for the RTX firmware as well ("V2.0.0.0" to "V2.1.0.0"), or for
    // it alone.
    void askForRtx(bool alone);

    HeadsetSim sim;
    std::unique_ptr<UpgradeDev> worker;
    std::unique_ptr<UpgradeWatch> watch;
    _st_dev_ver_info info;
};

// A headset without the RTX module's boot pauses, for tests about other
// things than the pauses.
HeadsetConfig fastHeadsetConfig(const QString &linkPath = QString());

// The progress an image pass reports, one value per line of image:
// base + span times the file position after the line over the file's
// size, truncated.
QList<int> rtxLineProgress(const QByteArray &image, int base, int span);
// The progress of a whole RTX run with image: the boot steps, the collect
// pass, the erase, the program pass, the programmed image, the verification.
QList<int> rtxRunPlan(const QByteArray &image);

// The MCU file and the DSP segments of one role in package (hardware
// version "H1"), and the contents that a headset receives from them.
struct UpgradeFiles
{
    static constexpr int kMcuBytes = 2048;

    static bool add(const PackageFixture &package, int kind, bool withDsp = true);
    static QByteArray mcuImage(int kind);
    static QByteArray dspImage(int kind);
    static QByteArray dspTable(); // the same for both roles
};

#endif // UPGRADERIG_H
