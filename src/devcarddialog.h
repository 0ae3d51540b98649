#ifndef DEVCARDDIALOG_H
#define DEVCARDDIALOG_H

#include "devcardrules.h"

#include <QDialog>
#include <QPoint>

class QCloseEvent;
class QMouseEvent;
class UpgradeDev;
class Ui_DevCardDialog;

// The card of one found device: a frameless 610 x 330 window with eight
// stacked pages that shows the device's versions, offers the upgrade, shows
// its progress and result, switches the headset's role and asks for the role
// of a headset that has none. Each card owns one upgrade worker for its port
// and destroys it with itself. Main thread only.
class DevCardDialog : public QDialog
{
    Q_OBJECT

public:
    using EM_WIDGET_PAGE_t = DevCardRules::EM_WIDGET_PAGE_t;

    explicit DevCardDialog(const _st_DevCardDialog_Cfg &cfg, QWidget *parent = nullptr);
    ~DevCardDialog() override;

    // Shows the page with its page function; other values change nothing.
    void page_switch(EM_WIDGET_PAGE_t page);
    // Loads the three font cuts into the card's font ids; returns 0.
    int load_font();
    // The card's worker, for observers of its runs.
    UpgradeDev *worker() const { return upg_dev; }
    // The card's configuration as it stands, for observers.
    const _st_DevCardDialog_Cfg &config() const { return cfg; }

    // Esc goes through the same close handling as every other close.
    void reject() override;

signals:
    void signal_Dialog_finished(void *pUi);

public slots:
    void slot_set_upgrade_progressBar_value(int value);
    void slot_upg_finished(bool flag);
    // The card manager's stop: closes the card on any page.
    void slot_close();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private slots:
    void on_pb_Minimize_clicked();
    void on_pb_Close_clicked();
    void on_pb_Upg_Yes_clicked();
    void on_pb_Upg_No_clicked();
    void on_pb_Upg_Yes_2_clicked();
    void on_pb_Upg_No_2_clicked();
    void on_pb_MS_Master_clicked();
    void on_pb_MS_Slave_clicked();
    void on_pb_UnknownDev_M_clicked();
    void on_pb_UnknownDev_S_clicked();
    void on_pb_UnknownDev_Chose_No_clicked();
    void on_pb_UnknownDev_Chose_Yes_clicked();
    void on_pb_MasterDev_clicked();
    void on_pb_SlaveDev_clicked();
    void on_pb_MS_M_clicked();
    void on_pb_MS_S_clicked();

private:
    void ui_init(const _st_DevCardDialog_Cfg &cfg);
    void ui_font_init();
    void connect_worker();
    // Waits ms milliseconds (monotonic clock) while the main thread's events
    // run. Touches no member, so the card may be closed and deleted meanwhile.
    static void delay_ms(int ms);

    void main_page_switch();
    void upg_notice_page_switch();
    void upg_ing_page_switch();
    void upg_fail_page_switch();
    void upg_ok_page_switch();
    void ms_switch_page_switch();
    void unknown_dev_page_switch();
    void unknown_dev_chose_page_switch();
    void top_hide(bool hide);

    EM_WIDGET_PAGE_t current_page() const;
    void go(std::optional<EM_WIDGET_PAGE_t> page);
    // Hands the worker the run's record; a started switch remembers its role.
    void start_run(DevCardRules::Run run);

    Ui_DevCardDialog *ui;
    _st_DevCardDialog_Cfg cfg;
    bool drag_pressed = false;
    QPoint drag_offset;
    int bold_font_id = -1;
    int regular_font_id = -1;
    int medium_font_id = -1;
    UpgradeDev *upg_dev = nullptr;
    bool ms_master = false;
    bool ms_slave = false;
    int unknown_choice = 0;
    bool stop_requested = false;
};

#endif // DEVCARDDIALOG_H
