#include "uimanage.h"

#include "logutilities.h"
#include "User/Module/communication/commrecord.h"

#include <QByteArray>

#include <algorithm>

#define UIMANAGE_LOG() LOG_RECORD("User/App/uimanage")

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

bool UiManage::is_node_of_port(const _st_ui_manage &node, const QString &port)
{
    // A node holds the port name a queue record carried, cut as records cut
    // it; the name asked about is cut the same way so that whole names meet.
    const int nameBytes = int(qstrnlen(node.port, sizeof(_st_dev_probe_info::port)));
    return QByteArray(node.port, nameBytes) == commRecordPortName(port);
}

bool UiManage::is_exists(QString port)
{
    std::lock_guard<std::mutex> locker(list_mutex);
    return std::any_of(ui_list.cbegin(), ui_list.cend(),
                       [&port](const _st_ui_manage &node) { return is_node_of_port(node, port); });
}
