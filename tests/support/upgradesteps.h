#ifndef UPGRADESTEPS_H
#define UPGRADESTEPS_H

#include "User/App/upgradedev/upgradedev.h"

#include <QTimer>

// The upgrade worker with its steps, exchange and members open to tests,
// which call the steps one by one on the test's thread (over a session the
// test opened, or one the step opens itself).
class UpgradeSteps : public UpgradeDev
{
public:
    using UpgradeDev::UpgradeDev;

    using UpgradeDev::Reply;
    using UpgradeDev::exchange;
    using UpgradeDev::check_package;
    using UpgradeDev::open_session;
    using UpgradeDev::close_session;
    using UpgradeDev::mcu_burn;
    using UpgradeDev::dsp_fw_burn;
    using UpgradeDev::send_mcu_upg_start_cmd;
    using UpgradeDev::send_mcu_upg_file_size;
    using UpgradeDev::send_mcu_upg_file_pack;
    using UpgradeDev::send_mcu_upg_finish_cmd;
    using UpgradeDev::send_mcu_upg_file;
    using UpgradeDev::read_block;
    using UpgradeDev::send_dsp_fw_upg_start_cmd;
    using UpgradeDev::send_dsp_fw_upg_file_size;
    using UpgradeDev::send_dsp_fw_upg_finish_cmd;
    using UpgradeDev::send_dsp_fw_upg_file;

    using UpgradeDev::st_rtx_send_packet;
    using UpgradeDev::st_rtx_recv_packet;
    using UpgradeDev::EM_RTX_RW_EVENT_t;
    using UpgradeDev::RTX_RW_COLLECT;
    using UpgradeDev::RTX_RW_PROGRAM;
    using UpgradeDev::DeviceUpgradeRtxFirmware;
    using UpgradeDev::send_rtx_upg_start_cmd;
    using UpgradeDev::finish_upgrade;
    using UpgradeDev::enter_bootmode;
    using UpgradeDev::download_preloader;
    using UpgradeDev::change_baudrate;
    using UpgradeDev::download_flashloader;
    using UpgradeDev::write_raw;
    using UpgradeDev::wait_raw_byte;
    using UpgradeDev::send_flash_loader_packet;
    using UpgradeDev::wait_rtx_cfm;
    using UpgradeDev::check_flash_loader;
    using UpgradeDev::upgrade_rtx_erase_sectors;
    using UpgradeDev::verify_firmware_flash;
    using UpgradeDev::program_firmware;
    using UpgradeDev::region_num;
    using UpgradeDev::regions;
    using UpgradeDev::rtx_crc;

    using UpgradeDev::kUpgMcuDsp;
    using UpgradeDev::kUpgRtx;
    using UpgradeDev::upg_flags;
    using UpgradeDev::progress_div;
    using UpgradeDev::session;
    using UpgradeDev::ver_info;
    using UpgradeDev::stop_request;
};

// Ends the worker's wait by a stop request after ms when nothing else has
// ended it (the test then fails instead of hanging); disarmed when the
// worker goes.
inline void stopAfter(UpgradeSteps *worker, int ms)
{
    QTimer::singleShot(ms, worker, [worker] { worker->stop_request = true; });
}

#endif // UPGRADESTEPS_H
