#ifndef UIMANAGE_H
#define UIMANAGE_H

#include "User/App/uartprobe/uartprobe.h"

#include <QList>
#include <QObject>
#include <QString>

#include <mutex>

// The process-wide manager of device cards: keeps the list of open cards
// and tells the prober's scan thread which ports have one, so that they are
// left alone. Created on the main thread before the prober starts; the scan
// thread only looks it up.
//
// The class lock guards the instance pointer only: destroy_instance must not
// run while another thread is inside a call on the instance. list_mutex
// guards ui_list.
class UiManage : public QObject
{
    Q_OBJECT

public:
    // One open card and the whole probe record of its device; only the
    // record's leading port name is read.
    struct _st_ui_manage
    {
        void *pUi = nullptr;
        char port[sizeof(_st_dev_probe_info)] = {};
    };

    // The instance, created (without a parent) when there is none; never null.
    static UiManage *get_instance();
    // Destroys the instance; does nothing when there is none.
    static void destroy_instance();

    // Whether a card is open for the port: its name, as a record carries it,
    // equals a card's port name exactly (case-sensitive). Safe from any thread.
    bool is_exists(QString port);

    // Whether the card node belongs to the port (the test is_exists makes).
    static bool is_node_of_port(const _st_ui_manage &node, const QString &port);

private:
    UiManage();
    ~UiManage() override;

    QList<_st_ui_manage> ui_list;
    std::mutex list_mutex;

    static UiManage *_Self;
    static std::mutex _mutex; // guards _Self only
};

#endif // UIMANAGE_H
