#ifndef DEVCARDRULES_H
#define DEVCARDRULES_H

#include "User/App/upgradedev/upgradedev.h"

#include <QRect>
#include <QString>

#include <optional>

// The configuration of one device card: filled by the card manager for a
// found device, copied and kept up to date by the card.
struct _st_DevCardDialog_Cfg
{
    qint32 ms_func = 0;  // "Config/MS_Func": 1 lets the role button open the role switch
    qint32 index = 0;    // cards open when this one was made; places the card
    qint32 logo = 0;     // "Config/Logo": 1 shows one brand in the top bar, others the other
    qint32 language = 0; // "Config/Language": not 0 shows the English product label
    qint32 kind = 0;     // 0 master headset, 1 slave headset, 2 role not set
    QString port;
    QString cur_mcu;
    QString cur_rtx;
    QString hd_ver;
    QString new_mcu; // the package's versions for the device's hardware and kind
    QString new_rtx;
    QString slave_new_mcu;
    QString slave_new_rtx;
    QString master_new_mcu;
    QString master_new_rtx;
    QString app_ver; // "Version/V"
};

// What a device card decides, apart from its widgets: which page it opens
// on and which follows each event, which version record each action hands
// the worker, and what a successful run changes. The card only applies
// these answers to its form.
class DevCardRules
{
public:
    // The card's pages, by index of its stacked widget.
    enum EM_WIDGET_PAGE_t {
        EM_PAGE_MAIN = 0,
        EM_PAGE_UPGRADE_NOTICE = 1,
        EM_PAGE_UPGRADING = 2,
        EM_PAGE_UPGRADE_FAIL = 3,
        EM_PAGE_UPGRADE_OK = 4,
        EM_PAGE_MS_SWITCH = 5,
        EM_PAGE_UNKNOWN_DEV = 6,
        EM_PAGE_UNKNOWN_DEV_CHOSE = 7,
    };

    // What happens on a card.
    enum Event {
        RunRequested,        // an upgrade, retry or role switch was handed to the worker
        UpgradeDeclined,     // "no" on the upgrade notice
        RetryDeclined,       // "no" on the failure page
        RoleButtonClicked,   // the role badge on the main page
        CurrentRoleClicked,  // the marker of the role the headset has
        UnknownRoleChosen,   // master or slave picked for a headset without a role
        UnknownRoleDeclined, // "no" on the confirmation of that choice
        RunSucceeded,
        SuccessShown,        // the done page has been shown long enough
        RunFailed,
    };

    // The firmware runs a card hands its worker.
    enum Run { Upgrade, SwitchToMaster, SwitchToSlave };

    // Which of the role-switch page's buttons show: the current role's
    // position shows its marker, the other position its choice button.
    struct SwitchButtons
    {
        bool masterMarker = false;
        bool slaveMarker = false;
        bool masterChoice = false;
        bool slaveChoice = false;
        bool operator==(const SwitchButtons &o) const;
    };

    // Both firmware parts of the device are what the package holds.
    static bool isUpToDate(const _st_DevCardDialog_Cfg &cfg);
    static EM_WIDGET_PAGE_t firstPage(const _st_DevCardDialog_Cfg &cfg);
    // The page after an event; none when the page stays. workerStarted
    // matters for RunRequested only: a worker that refused leaves the page.
    static std::optional<EM_WIDGET_PAGE_t> pageAfter(Event event, const _st_DevCardDialog_Cfg &cfg,
                                                     bool workerStarted = false);
    // The top bar, with the close and minimise buttons, is hidden while a
    // run is under way and while its success is shown.
    static bool showsTopBar(EM_WIDGET_PAGE_t page);
    // Closes that the user starts are refused on the pages without the
    // close button, so a firmware write is never cut off by a window close.
    static bool userMayClose(EM_WIDGET_PAGE_t page);

    static _st_dev_ver_info record(const _st_DevCardDialog_Cfg &cfg, Run run);
    // The MCU version a run writes, which the progress page names: the
    // package's version for the device's role in an upgrade, the target
    // role's in a role switch.
    static QString writtenMcuVersion(const _st_DevCardDialog_Cfg &cfg, Run run);
    // The run the role flags name: the one under way, and after a failure
    // the one a retry repeats.
    static Run retryRun(bool ms_master, bool ms_slave);
    // After a successful run the device has the run's targets, and after a
    // role switch the new role.
    static void applySuccess(_st_DevCardDialog_Cfg &cfg, bool ms_master, bool ms_slave);

    // The product label and the role badge: English label and wide badge
    // for any language other than 0.
    static bool showsEnglishLabel(const _st_DevCardDialog_Cfg &cfg);
    static bool showsSlaveBadge(const _st_DevCardDialog_Cfg &cfg);
    static QRect roleBadgeGeometry(const _st_DevCardDialog_Cfg &cfg);
    static bool showsLogoCorvane(const _st_DevCardDialog_Cfg &cfg);
    static SwitchButtons switchButtons(int kind);
};

#endif // DEVCARDRULES_H
