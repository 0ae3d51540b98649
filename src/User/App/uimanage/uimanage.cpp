#include "uimanage.h"

#include "devcarddialog.h"
#include "logutilities.h"
#include "User/Module/communication/commrecord.h"
#include "User/Module/settingmanage/settingmanage.h"
#include "User/Module/upgvermanage/upgvermanage.h"

#include <QByteArray>
#include <QPoint>

#include <algorithm>
#include <cstring>

#define UIMANAGE_LOG() LOG_RECORD("User/App/uimanage")

namespace {

// Each card opens this far to the right of the one opened before it.
constexpr int kCascadeStepPx = 20;

// Device kinds in the package index's terms.
constexpr int kMasterKind = 0;
constexpr int kSlaveKind = 1;

// The port name a node holds, as its probe record carried it.
QByteArray nodePortName(const UiManage::_st_ui_manage &node)
{
    return QByteArray(node.port, int(qstrnlen(node.port, sizeof(_st_dev_probe_info::port))));
}

template<size_t N>
QString probeText(const char (&field)[N])
{
    return QString::fromUtf8(probeFieldText(field));
}

} // namespace

UiManage *UiManage::_Self = nullptr;
std::mutex UiManage::_mutex;

UiManage::UiManage() = default;

UiManage::~UiManage() = default;

UiManage *UiManage::get_instance()
{
    std::lock_guard<std::mutex> locker(_mutex);
    if (!_Self)
        _Self = new UiManage;
    return _Self;
}

void UiManage::destroy_instance()
{
    std::lock_guard<std::mutex> locker(_mutex);
    if (!_Self)
        return;
    UIMANAGE_LOG() << "delete";
    delete _Self;
    _Self = nullptr;
}

int UiManage::Start()
{
    std::lock_guard<std::mutex> locker(start_mutex);
    if (started) {
        qDebug("Already started");
        return 0;
    }
    // Blocking: the scan thread's next round must find the ports of this
    // round's cards in the list.
    connect(UartProbe::get_instance(), &UartProbe::signal_find_dev, this, &UiManage::slot_find_dev,
            Qt::BlockingQueuedConnection);
    started = true;
    return 0;
}

int UiManage::Stop()
{
    {
        std::lock_guard<std::mutex> locker(start_mutex);
        if (!started) {
            qDebug("Not Start");
            return 0;
        }
        disconnect(UartProbe::get_instance(), &UartProbe::signal_find_dev, this, &UiManage::slot_find_dev);
        started = false;
    }
    // Without the lock: the cards' close reports, and for the last card
    // signal_UiList_all_finished, run inside this emission, and their
    // receivers may start or stop this manager again.
    emit signal_stop();
    return 0;
}

bool UiManage::is_node_of_port(const _st_ui_manage &node, const QString &port)
{
    // A node holds the port name a queue record carried, cut as records cut
    // it; the name asked about is cut the same way so that whole names meet.
    return nodePortName(node) == commRecordPortName(port);
}

bool UiManage::is_exists(QString port)
{
    std::lock_guard<std::mutex> locker(list_mutex);
    return std::any_of(ui_list.cbegin(), ui_list.cend(),
                       [&port](const _st_ui_manage &node) { return is_node_of_port(node, port); });
}

void UiManage::slot_find_dev()
{
    QList<_st_dev_probe_info> devices = UartProbe::get_instance()->get_dev_info_list();
    for (_st_dev_probe_info &info : devices)
        list_add_node(info);
}

_st_DevCardDialog_Cfg UiManage::card_cfg(const _st_dev_probe_info &info)
{
    _st_DevCardDialog_Cfg cfg;
    cfg.port = probeText(info.port);
    cfg.kind = qint8(info.kind);
    cfg.ms_func = SettingManage::get_setting(QStringLiteral("Config/MS_Func")).toInt();
    cfg.language = SettingManage::get_setting(QStringLiteral("Config/Language")).toInt();
    cfg.logo = SettingManage::get_setting(QStringLiteral("Config/Logo")).toInt();
    cfg.cur_mcu = probeText(info.mcu_ver);
    cfg.cur_rtx = probeText(info.rtx_ver);
    cfg.hd_ver = probeText(info.hd_ver);
    UpgVerManage *package = UpgVerManage::get_instance();
    cfg.new_mcu = package->get_mcu_ver(cfg.hd_ver, cfg.kind);
    cfg.new_rtx = package->get_rtx_ver(cfg.hd_ver, cfg.kind);
    cfg.slave_new_mcu = package->get_mcu_ver(cfg.hd_ver, kSlaveKind);
    cfg.slave_new_rtx = package->get_rtx_ver(cfg.hd_ver, kSlaveKind);
    cfg.master_new_mcu = package->get_mcu_ver(cfg.hd_ver, kMasterKind);
    cfg.master_new_rtx = package->get_rtx_ver(cfg.hd_ver, kMasterKind);
    cfg.app_ver = SettingManage::get_setting(QStringLiteral("Version/V")).toString();
    return cfg;
}

int UiManage::list_add_node(_st_dev_probe_info &info)
{
    _st_DevCardDialog_Cfg cfg = card_cfg(info);
    _st_ui_manage node;
    std::memcpy(node.port, &info, sizeof node.port);

    DevCardDialog *card = nullptr;
    {
        // Held from the duplicate test to the append, so that a port never
        // gets two cards and the scan thread sees each port with its card.
        // Building a card runs no events, so no card's close report (which
        // takes this lock too) can come in meanwhile.
        std::lock_guard<std::mutex> locker(list_mutex);
        const QByteArray port = nodePortName(node);
        if (std::any_of(ui_list.cbegin(), ui_list.cend(),
                        [&port](const _st_ui_manage &open) { return nodePortName(open) == port; }))
            return -1;
        cfg.index = ui_list.size();
        card = new DevCardDialog(cfg);
        card->setModal(false);
        card->setAttribute(Qt::WA_DeleteOnClose);
        connect(card, &DevCardDialog::signal_Dialog_finished, this, &UiManage::slot_Dialog_finished);
        connect(this, &UiManage::signal_stop, card, &DevCardDialog::slot_close);
        node.pUi = card;
        ui_list.append(node);
        qDebug("Add a DevCardDialog:%p", static_cast<void *>(card));
    }
    card->show();
    card->move(card->pos() + QPoint(cfg.index * kCascadeStepPx, 0));
    return 0;
}

bool UiManage::take_node(void *pUi, bool *nowEmpty)
{
    {
        std::lock_guard<std::mutex> locker(list_mutex);
        const auto node = std::find_if(ui_list.begin(), ui_list.end(),
                                       [pUi](const _st_ui_manage &open) { return open.pUi == pUi; });
        *nowEmpty = ui_list.isEmpty();
        if (node == ui_list.end())
            return false;
        ui_list.erase(node);
        *nowEmpty = ui_list.isEmpty();
    }
    // A card that reports its close again, or is closed again, no longer
    // reaches this manager.
    auto *card = static_cast<DevCardDialog *>(pUi);
    disconnect(card, &DevCardDialog::signal_Dialog_finished, this, &UiManage::slot_Dialog_finished);
    disconnect(this, &UiManage::signal_stop, card, &DevCardDialog::slot_close);
    return true;
}

void UiManage::list_remove_node(void *pUi)
{
    bool nowEmpty = false;
    take_node(pUi, &nowEmpty);
}

void UiManage::slot_Dialog_finished(void *pUi)
{
    qDebug("DevCardDialog finished:%p", pUi);
    bool nowEmpty = false;
    // Only the close that empties the list reports it: a second report of a
    // card already gone must not show the main window again.
    if (take_node(pUi, &nowEmpty) && nowEmpty)
        emit signal_UiList_all_finished();
}

void UiManage::slot_not_find_dev()
{
}

bool UiManage::list_is_empty()
{
    std::lock_guard<std::mutex> locker(list_mutex);
    return ui_list.isEmpty();
}

QList<DevCardDialog *> UiManage::list_cards()
{
    std::lock_guard<std::mutex> locker(list_mutex);
    QList<DevCardDialog *> cards;
    for (const _st_ui_manage &node : qAsConst(ui_list))
        cards.append(static_cast<DevCardDialog *>(node.pUi));
    return cards;
}
