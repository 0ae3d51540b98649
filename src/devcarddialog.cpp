/*
 * Drives one device card. The constructor builds the form and fonts, copies the configuration,
 * opens the page DevCardRules::firstPage picks, then creates and connects the card's UpgradeDev
 * worker for the port. Each button handler and worker signal asks DevCardRules::pageAfter for the
 * next page, and go hands any answer to page_switch, whose page functions set the top bar, the
 * visible widgets and finally the stacked widget's index. The flags ms_master and ms_slave record
 * a started role switch; the progress page, a retry and the success update read them. closeEvent
 * refuses user closes on the two pages without a top bar unless slot_close has set stop_requested.
 */
#include "devcarddialog.h"

#include "ui_devcarddialog.h"

#include "windowlook.h"

#include "User/App/upgradedev/upgradedev.h"
#include "User/Utilities/myfontloader/myfontloader.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPointer>
#include <QThread>

#include <vector>

namespace {

// How long the done page stays up before the card moves to the page that SuccessShown names.
constexpr int kSuccessShownMs = 3000;
// Pause before the failure page replaces the progress page.
constexpr int kFailureShownAfterMs = 500;
// Upper bound for each processEvents call in delay_ms, so the elapsed check runs again at least
// every slice.
constexpr int kEventSliceMs = 100;
constexpr int kWaitPauseMs = 1;

// Dark top bar for the pages that show their close and minimise buttons.
const QString kTopBarShown = QStringLiteral(
    "QLabel{background-color: rgb(9, 7, 35);border-bottom-right-radius:0px;border-bottom-left-radius:0px;}");
// White top bar for the progress and done pages, where those buttons and both logos are hidden.
const QString kTopBarHidden = QStringLiteral(
    "QLabel{background-color: rgb(255, 255, 255);border-bottom-right-radius:0px;border-bottom-left-radius:0px;}");

// A font of the loaded cut's first family, or of the application's default
// family when the cut did not load; logged as "<name> <family>".
QFont cardFont(int fontId, const char *logName)
{
    QFont font(loggedFontFamily(fontId, logName));
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

} // namespace

// The worker is created after ui_init because it takes the port from the member copy of cfg that
// ui_init stores. connect_worker must follow, since it connects to the worker just created.
DevCardDialog::DevCardDialog(const _st_DevCardDialog_Cfg &cfg, QWidget *parent)
    : QDialog(parent)
    , ui(new Ui_DevCardDialog)
{
    ui->setupUi(this);
    ui_init(cfg);
    upg_dev = new UpgradeDev(this->cfg.port);
    connect_worker();
}

DevCardDialog::~DevCardDialog()
{
    delete ui;
    // Ends a run that is still going on and waits for the worker's thread.
    delete upg_dev;
}

void DevCardDialog::ui_init(const _st_DevCardDialog_Cfg &cfg)
{
    setFramelessLook(this);
    ui_font_init();
    // Stored before page_switch, because every page function reads the member cfg rather than the
    // argument. The fonts need no cfg, so they can be set first.
    this->cfg = cfg;
    page_switch(DevCardRules::firstPage(this->cfg));
}

int DevCardDialog::load_font()
{
    // A cut that fails to load yields -1 here. The id is kept as it is, and cardFont then falls
    // back to the default family.
    MyFontLoader *loader = MyFontLoader::get_instance();
    medium_font_id = loader->load_font(EM_MYFONT_MEDIUM);
    bold_font_id = loader->load_font(EM_MYFONT_BOLD);
    regular_font_id = loader->load_font(EM_MYFONT_REGULAR);
    // Always 0, whether or not each cut loaded.
    return 0;
}

void DevCardDialog::ui_font_init()
{
    load_font();
    const QFont medium = cardFont(medium_font_id, "msyh_m = ");
    const QFont bold = cardFont(bold_font_id, "msyh_b = ");
    const QFont regular = cardFont(regular_font_id, "msyh_r = ");

    // Each entry gives one pixel size of one cut to a group of widgets. The font is held by
    // reference, so the entries rely on medium, bold and regular outliving the loop.
    struct Sized
    {
        const QFont &font;
        int pixels;
        std::vector<QWidget *> widgets;
    };
    const Sized sizes[] = {
        {medium, 36, {ui->lb_DevLogoName_CH}},
        {medium, 35, {ui->lb_DevLogoName_EN}},
        {bold, 21, {ui->pb_MasterDev, ui->pb_SlaveDev}},
        {regular, 22, {ui->lb_DevMcuVer, ui->lb_Upg_Notice_2, ui->lb_Unknown_dev, ui->lb_UnknownDev_Chose}},
        {regular, 14, {ui->lb_LatestMcuVer}},
        {regular, 10, {ui->lb_AppVer}},
        {regular, 15, {ui->lb_Upg_McuVer, ui->lb_Upg_NewMcuVer}},
        {regular, 24, {ui->lb_Upg_Notice, ui->lb_Upging_NewMcuVer}},
        {regular, 20, {ui->pb_Upg_Yes, ui->pb_Upg_No, ui->pb_Upg_No_2, ui->pb_Upg_Yes_2,
                       ui->pb_UnknownDev_Chose_No, ui->pb_UnknownDev_Chose_Yes, ui->lb_MS_Master,
                       ui->lb_MS_Slave, ui->lb_UnknownDev_M, ui->lb_UnknownDev_S}},
        {regular, 18, {ui->lb_Upging_PgValue}},
    };
    for (const Sized &size : sizes) {
        // A fresh copy for each entry, so setPixelSize never changes the shared cut. For example,
        // regular gets 22 px for four labels, and the next copy of regular gets 14 px for
        // lb_LatestMcuVer.
        QFont font = size.font;
        font.setPixelSize(size.pixels);
        for (QWidget *w : size.widgets)
            w->setFont(font);
    }
}

void DevCardDialog::connect_worker()
{
    // Uses the automatic connection type, which queues a signal emitted from another thread to
    // this card's thread.
    connect(upg_dev, &UpgradeDev::signal_upg_progress, this, &DevCardDialog::slot_set_upgrade_progressBar_value);
    connect(upg_dev, &UpgradeDev::signal_upg_finished, this, &DevCardDialog::slot_upg_finished);
}

void DevCardDialog::delay_ms(int ms)
{
    QElapsedTimer elapsed;
    elapsed.start();
    // A nested event loop: clicks, worker signals and close requests are all handled during the
    // wait. That is why slot_upg_finished checks afterwards whether the card still exists.
    while (elapsed.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, kEventSliceMs);
        // The 1 ms sleep keeps an empty event queue from spinning the CPU.
        QThread::msleep(kWaitPauseMs);
    }
}

// --- pages ---------------------------------------------------------------

void DevCardDialog::page_switch(EM_WIDGET_PAGE_t page)
{
    switch (page) {
    case DevCardRules::EM_PAGE_MAIN:
        main_page_switch();
        break;
    case DevCardRules::EM_PAGE_UPGRADE_NOTICE:
        upg_notice_page_switch();
        break;
    case DevCardRules::EM_PAGE_UPGRADING:
        upg_ing_page_switch();
        break;
    case DevCardRules::EM_PAGE_UPGRADE_FAIL:
        upg_fail_page_switch();
        break;
    case DevCardRules::EM_PAGE_UPGRADE_OK:
        upg_ok_page_switch();
        break;
    case DevCardRules::EM_PAGE_MS_SWITCH:
        ms_switch_page_switch();
        break;
    case DevCardRules::EM_PAGE_UNKNOWN_DEV:
        unknown_dev_page_switch();
        break;
    case DevCardRules::EM_PAGE_UNKNOWN_DEV_CHOSE:
        unknown_dev_chose_page_switch();
        break;
    }
}

void DevCardDialog::top_hide(bool hide)
{
    // The bar hides on the progress and done pages. Of the two logo labels, cfg.logo 1 shows
    // lb_Logo_Corvane and any other value shows lb_Logo_Vireo.
    ui->lb_Top->setStyleSheet(hide ? kTopBarHidden : kTopBarShown);
    const bool corvane = DevCardRules::showsLogoCorvane(cfg);
    ui->lb_Logo_Corvane->setVisible(!hide && corvane);
    ui->lb_Logo_Vireo->setVisible(!hide && !corvane);
    ui->pb_Close->setVisible(!hide);
    ui->pb_Minimize->setVisible(!hide);
}

void DevCardDialog::main_page_switch()
{
    top_hide(false);
    const bool english = DevCardRules::showsEnglishLabel(cfg);
    ui->lb_DevLogoName_EN->setVisible(english);
    ui->lb_DevLogoName_CH->setVisible(!english);
    const bool slave = DevCardRules::showsSlaveBadge(cfg);
    ui->pb_SlaveDev->setVisible(slave);
    ui->pb_MasterDev->setVisible(!slave);
    (slave ? ui->pb_SlaveDev : ui->pb_MasterDev)->setGeometry(DevCardRules::roleBadgeGeometry(cfg));
    ui->lb_DevMcuVer->setText(tr("固件版本：") + cfg.cur_mcu);
    // isUpToDate checks both the MCU and the RTX part, but only the new MCU version is named when
    // an update exists.
    ui->lb_LatestMcuVer->setText(DevCardRules::isUpToDate(cfg) ? tr("当前为最新版本") : tr("有更新：") + cfg.new_mcu);
    ui->lb_AppVer->setText(cfg.app_ver);
    ui->stackedWidget->setCurrentIndex(DevCardRules::EM_PAGE_MAIN);
}

void DevCardDialog::upg_notice_page_switch()
{
    top_hide(false);
    ui->lb_Upg_McuVer->setText(tr("当前固件版本为") + cfg.cur_mcu);
    ui->lb_Upg_NewMcuVer->setText(tr("最新固件版本为") + cfg.new_mcu);
    ui->stackedWidget->setCurrentIndex(DevCardRules::EM_PAGE_UPGRADE_NOTICE);
}

void DevCardDialog::upg_ing_page_switch()
{
    top_hide(true);
    // Reset on each entry, so the previous run's progress is not shown while the new run starts.
    ui->prgBar_Upg->setValue(0);
    ui->lb_Upging_PgValue->setText(QStringLiteral("0%"));
    // start_run sets the role flags before it switches here, so a started switch names its target
    // role's MCU version. For example, ms_slave true gives SwitchToSlave, and the page shows
    // cfg.slave_new_mcu.
    const DevCardRules::Run run = DevCardRules::retryRun(ms_master, ms_slave);
    ui->lb_Upging_NewMcuVer->setText(tr("升级固件版本为") + DevCardRules::writtenMcuVersion(cfg, run));
    ui->stackedWidget->setCurrentIndex(DevCardRules::EM_PAGE_UPGRADING);
}

void DevCardDialog::upg_fail_page_switch()
{
    top_hide(false);
    ui->stackedWidget->setCurrentIndex(DevCardRules::EM_PAGE_UPGRADE_FAIL);
}

void DevCardDialog::upg_ok_page_switch()
{
    top_hide(true);
    ui->stackedWidget->setCurrentIndex(DevCardRules::EM_PAGE_UPGRADE_OK);
}

void DevCardDialog::ms_switch_page_switch()
{
    top_hide(false);
    // kind 2 sets neither marker, so both choice buttons show.
    const DevCardRules::SwitchButtons shown = DevCardRules::switchButtons(cfg.kind);
    ui->pb_MS_M->setVisible(shown.masterMarker);
    ui->pb_MS_S->setVisible(shown.slaveMarker);
    ui->pb_MS_Master->setVisible(shown.masterChoice);
    ui->pb_MS_Slave->setVisible(shown.slaveChoice);
    ui->stackedWidget->setCurrentIndex(DevCardRules::EM_PAGE_MS_SWITCH);
}

void DevCardDialog::unknown_dev_page_switch()
{
    top_hide(false);
    ui->stackedWidget->setCurrentIndex(DevCardRules::EM_PAGE_UNKNOWN_DEV);
}

void DevCardDialog::unknown_dev_chose_page_switch()
{
    top_hide(false);
    ui->stackedWidget->setCurrentIndex(DevCardRules::EM_PAGE_UNKNOWN_DEV_CHOSE);
}

DevCardDialog::EM_WIDGET_PAGE_t DevCardDialog::current_page() const
{
    // Valid only because the page enum's values equal the stacked widget's indices.
    return EM_WIDGET_PAGE_t(ui->stackedWidget->currentIndex());
}

void DevCardDialog::go(std::optional<EM_WIDGET_PAGE_t> page)
{
    // An empty answer from pageAfter leaves the card on its current page.
    if (page)
        page_switch(*page);
}

// --- runs ----------------------------------------------------------------

void DevCardDialog::start_run(DevCardRules::Run run)
{
    _st_dev_ver_info info = DevCardRules::record(cfg, run);
    // Start returning -1 means the worker refused the run. The flags then stay unset, and
    // pageAfter gives no page, so the card stays where it was.
    const bool started = upg_dev->Start(info) != -1;
    // Set only after a started switch, so that retryRun, the progress page and applySuccess all
    // see the role being written.
    if (started && run == DevCardRules::SwitchToMaster)
        ms_master = true;
    if (started && run == DevCardRules::SwitchToSlave)
        ms_slave = true;
    go(DevCardRules::pageAfter(DevCardRules::RunRequested, cfg, started));
}

void DevCardDialog::slot_set_upgrade_progressBar_value(int value)
{
    ui->prgBar_Upg->setValue(value);
    ui->lb_Upging_PgValue->setText(QString::number(value) + QLatin1Char('%'));
}

void DevCardDialog::slot_upg_finished(bool flag)
{
    // The card manager's stop may close and delete the card during a wait.
    const QPointer<DevCardDialog> alive(this);
    if (flag) {
        // cfg is updated before the done page, so the main page shown afterwards reads the new
        // versions and role. For example, after SwitchToSlave, kind becomes 1 and cur_mcu becomes
        // slave_new_mcu.
        DevCardRules::applySuccess(cfg, ms_master, ms_slave);
        go(DevCardRules::pageAfter(DevCardRules::RunSucceeded, cfg));
        delay_ms(kSuccessShownMs);
        // The card may have been closed and deleted during the wait. In that case alive is null,
        // and the method returns without touching any member.
        if (!alive)
            return;
        go(DevCardRules::pageAfter(DevCardRules::SuccessShown, cfg));
        // Cleared only after the main page returns, so a later upgrade started from there runs as
        // a plain Upgrade.
        ms_master = false;
        ms_slave = false;
    } else {
        // On failure the flags are kept, so the retry button repeats the same run.
        delay_ms(kFailureShownAfterMs);
        if (!alive)
            return;
        go(DevCardRules::pageAfter(DevCardRules::RunFailed, cfg));
    }
}

// --- handlers ------------------------------------------------------------

void DevCardDialog::on_pb_Upg_Yes_clicked()
{
    start_run(DevCardRules::Upgrade);
}

void DevCardDialog::on_pb_Upg_No_clicked()
{
    go(DevCardRules::pageAfter(DevCardRules::UpgradeDeclined, cfg));
}

void DevCardDialog::on_pb_Upg_Yes_2_clicked()
{
    // Repeats the failed run. For example, a failed switch to master is retried as SwitchToMaster,
    // not as an upgrade.
    start_run(DevCardRules::retryRun(ms_master, ms_slave));
}

void DevCardDialog::on_pb_Upg_No_2_clicked()
{
    go(DevCardRules::pageAfter(DevCardRules::RetryDeclined, cfg));
    // Declining the retry forgets the failed switch, so a later run from the main page is a plain
    // upgrade.
    ms_master = false;
    ms_slave = false;
}

void DevCardDialog::on_pb_MasterDev_clicked()
{
    // Opens the role switch only when cfg.ms_func is 1; otherwise the click does nothing.
    go(DevCardRules::pageAfter(DevCardRules::RoleButtonClicked, cfg));
}

void DevCardDialog::on_pb_SlaveDev_clicked()
{
    go(DevCardRules::pageAfter(DevCardRules::RoleButtonClicked, cfg));
}

void DevCardDialog::on_pb_MS_Master_clicked()
{
    start_run(DevCardRules::SwitchToMaster);
}

void DevCardDialog::on_pb_MS_Slave_clicked()
{
    start_run(DevCardRules::SwitchToSlave);
}

void DevCardDialog::on_pb_MS_M_clicked()
{
    go(DevCardRules::pageAfter(DevCardRules::CurrentRoleClicked, cfg));
}

void DevCardDialog::on_pb_MS_S_clicked()
{
    go(DevCardRules::pageAfter(DevCardRules::CurrentRoleClicked, cfg));
}

void DevCardDialog::on_pb_UnknownDev_M_clicked()
{
    // 0 stands for master here. The confirm handler treats any other value as slave.
    unknown_choice = 0;
    ui->lb_UnknownDev_Chose->setText(tr("将耳机设置为主耳机？"));
    go(DevCardRules::pageAfter(DevCardRules::UnknownRoleChosen, cfg));
}

void DevCardDialog::on_pb_UnknownDev_S_clicked()
{
    unknown_choice = 1;
    ui->lb_UnknownDev_Chose->setText(tr("将耳机设置为从耳机？"));
    go(DevCardRules::pageAfter(DevCardRules::UnknownRoleChosen, cfg));
}

void DevCardDialog::on_pb_UnknownDev_Chose_Yes_clicked()
{
    // Reuses the role-switch handlers, so a headset without a role gets a SwitchToMaster or
    // SwitchToSlave run with its record and flags.
    if (unknown_choice == 0)
        on_pb_MS_Master_clicked();
    else
        on_pb_MS_Slave_clicked();
}

void DevCardDialog::on_pb_UnknownDev_Chose_No_clicked()
{
    go(DevCardRules::pageAfter(DevCardRules::UnknownRoleDeclined, cfg));
}

void DevCardDialog::on_pb_Close_clicked()
{
    // close() goes through closeEvent, like every other close.
    close();
}

void DevCardDialog::on_pb_Minimize_clicked()
{
    showMinimized();
}

// --- closing -------------------------------------------------------------

void DevCardDialog::slot_close()
{
    // Set before close(), so that closeEvent accepts even on the progress and done pages. Nothing
    // in this file clears it again.
    stop_requested = true;
    close();
}

void DevCardDialog::reject()
{
    close();
}

void DevCardDialog::closeEvent(QCloseEvent *event)
{
    // A close the user starts during a run, or while its success is shown,
    // would cut off a firmware write or the result; only the stop closes then.
    if (!stop_requested && !DevCardRules::userMayClose(current_page())) {
        event->ignore();
        return;
    }
    // Reported inside the close, so that the main window is shown again
    // before the last card is gone.
    emit signal_Dialog_finished(this);
    event->accept();
}

// --- dragging ------------------------------------------------------------

void DevCardDialog::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        drag_pressed = true;
        // The offset of the press from the window's top-left corner, in global coordinates. Each
        // move keeps it, so the window follows the cursor without jumping.
        drag_offset = event->globalPos() - pos();
        event->accept();
    }
}

void DevCardDialog::mouseMoveEvent(QMouseEvent *event)
{
    // Only after a left press that reached the dialog itself; presses that child buttons accept
    // never set drag_pressed.
    if (drag_pressed) {
        move(event->globalPos() - drag_offset);
        event->accept();
    }
}

void DevCardDialog::mouseReleaseEvent(QMouseEvent *event)
{
    Q_UNUSED(event);
    // A release of any button ends the drag.
    drag_pressed = false;
}
