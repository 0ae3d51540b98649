// The RTX firmware step of the upgrade worker.
#include "upgradedev.h"

#include "logutilities.h"

#define UPG_LOG() LOG_RECORD("User/App/upgradedev")

// Not written yet: a run that needs the RTX firmware fails here, after its
// MCU and DSP parts, rather than reporting an upgrade it did not make.
int UpgradeDev::DeviceUpgradeRtxFirmware(bool)
{
    UPG_LOG() << "RTX firmware upgrade not available, RTX firmware not written";
    return -1;
}
