/*
 * Answers a card's decisions as static functions over its configuration and role flags, with no
 * state beyond constants. firstPage and pageAfter form the page flow. record builds the version
 * record a run hands the worker, and writtenMcuVersion reads the MCU target from that same record.
 * retryRun turns the role flags into the run to repeat, and applySuccess into the configuration
 * after success. The remaining functions choose the label, badge rectangle, logo and role-switch
 * buttons a page shows.
 */
#include "devcardrules.h"

#include "User/App/upgradedev/versionrule.h"

namespace {

// The current version that makes the worker write a part whatever the
// device has.
const QString kAnyVersion = QStringLiteral("V0.0.0.0");

// The badge rectangles on the main page: the narrow one for the Chinese label, the wide one for
// the English label.
const QRect kNarrowBadge(323, 56, 100, 30);
const QRect kWideBadge(366, 64, 180, 30);

// The kind value of a headset whose role is not set.
constexpr int kRoleNotSet = 2;

} // namespace

bool DevCardRules::SwitchButtons::operator==(const SwitchButtons &o) const
{
    return masterMarker == o.masterMarker && slaveMarker == o.slaveMarker && masterChoice == o.masterChoice
           && slaveChoice == o.slaveChoice;
}

bool DevCardRules::isUpToDate(const _st_DevCardDialog_Cfg &cfg)
{
    // Both parts must pass. A device whose MCU is current but whose RTX is behind still opens on
    // the upgrade notice.
    return VersionRule::isUpToDate(cfg.cur_mcu, cfg.new_mcu) && VersionRule::isUpToDate(cfg.cur_rtx, cfg.new_rtx);
}

DevCardRules::EM_WIDGET_PAGE_t DevCardRules::firstPage(const _st_DevCardDialog_Cfg &cfg)
{
    // A headset without a role opens on the role question, before any version check.
    if (cfg.kind == kRoleNotSet)
        return EM_PAGE_UNKNOWN_DEV;
    return isUpToDate(cfg) ? EM_PAGE_MAIN : EM_PAGE_UPGRADE_NOTICE;
}

std::optional<DevCardRules::EM_WIDGET_PAGE_t> DevCardRules::pageAfter(Event event, const _st_DevCardDialog_Cfg &cfg,
                                                                     bool workerStarted)
{
    switch (event) {
    case RunRequested:
        if (!workerStarted)
            return std::nullopt;
        return EM_PAGE_UPGRADING;
    case UpgradeDeclined:
    case CurrentRoleClicked:
    case SuccessShown:
        return EM_PAGE_MAIN;
    case RetryDeclined:
        // kind 2 or above still means no role after a failed switch, so declining the retry goes
        // back to the role question instead of the main page.
        return cfg.kind >= kRoleNotSet ? EM_PAGE_UNKNOWN_DEV : EM_PAGE_MAIN;
    case RoleButtonClicked:
        if (cfg.ms_func != 1)
            return std::nullopt;
        return EM_PAGE_MS_SWITCH;
    case UnknownRoleChosen:
        return EM_PAGE_UNKNOWN_DEV_CHOSE;
    case UnknownRoleDeclined:
        return EM_PAGE_UNKNOWN_DEV;
    case RunSucceeded:
        return EM_PAGE_UPGRADE_OK;
    case RunFailed:
        return EM_PAGE_UPGRADE_FAIL;
    }
    // Reached only for a value outside Event.
    return std::nullopt;
}

bool DevCardRules::showsTopBar(EM_WIDGET_PAGE_t page)
{
    return page != EM_PAGE_UPGRADING && page != EM_PAGE_UPGRADE_OK;
}

bool DevCardRules::userMayClose(EM_WIDGET_PAGE_t page)
{
    return showsTopBar(page);
}

_st_dev_ver_info DevCardRules::record(const _st_DevCardDialog_Cfg &cfg, Run run)
{
    _st_dev_ver_info info;
    info.hd_ver = cfg.hd_ver;
    switch (run) {
    case Upgrade:
        info.kind = cfg.kind;
        info.cur_mcu = cfg.cur_mcu;
        info.cur_rtx = cfg.cur_rtx;
        info.new_mcu = cfg.new_mcu;
        info.new_rtx = cfg.new_rtx;
        break;
    case SwitchToMaster:
        // The record's kind is the target role, not cfg.kind, so the worker writes the package for
        // the new role.
        info.kind = 0;
        info.cur_mcu = kAnyVersion;
        info.cur_rtx = kAnyVersion;
        info.new_mcu = cfg.master_new_mcu;
        info.new_rtx = cfg.master_new_rtx;
        break;
    case SwitchToSlave:
        info.kind = 1;
        info.cur_mcu = kAnyVersion;
        info.cur_rtx = kAnyVersion;
        info.new_mcu = cfg.slave_new_mcu;
        info.new_rtx = cfg.slave_new_rtx;
        break;
    }
    return info;
}

QString DevCardRules::writtenMcuVersion(const _st_DevCardDialog_Cfg &cfg, Run run)
{
    // Built from the same record the run hands the worker, so the progress page names exactly what
    // is written.
    return record(cfg, run).new_mcu;
}

DevCardRules::Run DevCardRules::retryRun(bool ms_master, bool ms_slave)
{
    // Master wins when both flags are set.
    if (ms_master)
        return SwitchToMaster;
    return ms_slave ? SwitchToSlave : Upgrade;
}

void DevCardRules::applySuccess(_st_DevCardDialog_Cfg &cfg, bool ms_master, bool ms_slave)
{
    // A plain upgrade keeps kind and the new versions. Only a switch first takes the target role's
    // kind and versions.
    if (ms_master) {
        cfg.kind = 0;
        cfg.new_mcu = cfg.master_new_mcu;
        cfg.new_rtx = cfg.master_new_rtx;
    } else if (ms_slave) {
        cfg.kind = 1;
        cfg.new_mcu = cfg.slave_new_mcu;
        cfg.new_rtx = cfg.slave_new_rtx;
    }
    // In every case the current versions become the run's targets. For example, after
    // SwitchToMaster, cur_mcu equals master_new_mcu.
    cfg.cur_mcu = cfg.new_mcu;
    cfg.cur_rtx = cfg.new_rtx;
}

bool DevCardRules::showsEnglishLabel(const _st_DevCardDialog_Cfg &cfg)
{
    return cfg.language != 0;
}

bool DevCardRules::showsSlaveBadge(const _st_DevCardDialog_Cfg &cfg)
{
    return cfg.kind != 0;
}

QRect DevCardRules::roleBadgeGeometry(const _st_DevCardDialog_Cfg &cfg)
{
    return showsEnglishLabel(cfg) ? kWideBadge : kNarrowBadge;
}

bool DevCardRules::showsLogoCorvane(const _st_DevCardDialog_Cfg &cfg)
{
    return cfg.logo == 1;
}

DevCardRules::SwitchButtons DevCardRules::switchButtons(int kind)
{
    SwitchButtons shown;
    shown.masterMarker = kind == 0;
    shown.slaveMarker = kind == 1;
    // The choices are the complements of the markers: kind 0 shows the master marker and the slave
    // choice, and kind 2 shows both choices.
    shown.masterChoice = !shown.masterMarker;
    shown.slaveChoice = !shown.slaveMarker;
    return shown;
}
