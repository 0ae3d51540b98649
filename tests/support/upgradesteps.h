#ifndef UPGRADESTEPS_H
#define UPGRADESTEPS_H

#include "User/App/upgradedev/upgradedev.h"

// The upgrade worker with its steps, exchange and members open to tests,
// which call the steps one by one on the test's thread (over a session the
// test opened, or one the step opens itself).
class UpgradeSteps : public UpgradeDev
{
public:
    using UpgradeDev::UpgradeDev;

    using UpgradeDev::Reply;
    using UpgradeDev::exchange;
    using UpgradeDev::open_session;
    using UpgradeDev::close_session;
    using UpgradeDev::mcu_burn;
    using UpgradeDev::dsp_fw_burn;
    using UpgradeDev::send_mcu_upg_start_cmd;
    using UpgradeDev::send_mcu_upg_file_size;
    using UpgradeDev::send_mcu_upg_file_pack;
    using UpgradeDev::send_mcu_upg_finish_cmd;
    using UpgradeDev::send_mcu_upg_file;
    using UpgradeDev::send_dsp_fw_upg_start_cmd;
    using UpgradeDev::send_dsp_fw_upg_file_size;
    using UpgradeDev::send_dsp_fw_upg_finish_cmd;
    using UpgradeDev::send_dsp_fw_upg_file;

    using UpgradeDev::kUpgMcuDsp;
    using UpgradeDev::kUpgRtx;
    using UpgradeDev::upg_flags;
    using UpgradeDev::progress_div;
    using UpgradeDev::session;
    using UpgradeDev::ver_info;
    using UpgradeDev::stop_request;
};

#endif // UPGRADESTEPS_H
