#ifndef UIMANAGE_H
#define UIMANAGE_H

#include "User/App/uartprobe/uartprobe.h"

#include <QList>
#include <QObject>
#include <QString>

#include <mutex>

class DevCardDialog;
struct _st_DevCardDialog_Cfg;

// The process-wide manager of device cards. When the prober reports the
// devices of a round it opens one card for each device whose port has no
// card yet, keeps the list of open cards, tells the prober's scan thread
// which ports have one (they are left alone), reports when the last card
// has closed and closes every card when it is stopped.
//
// Created on the main thread before the prober starts: the blocking find
// signal from the scan thread must be delivered to another thread. All but
// is_exists and get_instance run on the main thread.
//
// Locks: _mutex guards the instance pointer only, so destroy_instance must
// not run while another thread is inside a call on the instance;
// start_mutex guards started and the find connection; list_mutex guards
// ui_list. start_mutex is taken before list_mutex, never after it, and no
// lock is held while a signal is emitted or a card is shown.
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
    // Destroys the instance; does nothing when there is none. Open cards
    // stay open (Stop closes them).
    static void destroy_instance();

    // Connects the prober's find signal to slot_find_dev, blocking the scan
    // thread until every card of the round exists. Returns 0.
    int Start();
    // Disconnects it and closes every open card. Returns 0.
    int Stop();

    // Whether a card is open for the port: its name, as a record carries it,
    // equals a card's port name exactly (case-sensitive). Safe from any thread.
    bool is_exists(QString port);

    // Whether the card node belongs to the port (the test is_exists makes).
    static bool is_node_of_port(const _st_ui_manage &node, const QString &port);

    // Opens a card for the device and shows it, 20 pixels to the right of
    // the toolkit's place for every card already open; -1 (nothing shown,
    // nothing logged) when the device's port already has a card, else 0.
    int list_add_node(_st_dev_probe_info &info);
    // Forgets the card and disconnects it from this manager; an unknown
    // card changes nothing.
    void list_remove_node(void *pUi);
    bool list_is_empty();
    // The open cards, in the order they were opened; for tools that drive
    // the program's cards. Main thread only.
    QList<DevCardDialog *> list_cards();

signals:
    // The last open card has closed.
    void signal_UiList_all_finished();
    // Connected to every open card's slot_close.
    void signal_stop();

public slots:
    // From the prober's find signal: a card for every device of the round.
    void slot_find_dev();
    // From each card's close report.
    void slot_Dialog_finished(void *pUi);
    // Empty; nothing connects it.
    void slot_not_find_dev();

private:
    UiManage();
    ~UiManage() override;

    // The configuration of the card of a device, from the device's record,
    // the settings and the package index.
    static _st_DevCardDialog_Cfg card_cfg(const _st_dev_probe_info &info);
    // Removes the card's node and disconnects the card; whether there was
    // a node, and whether the list is empty now, are decided under one lock.
    bool take_node(void *pUi, bool *nowEmpty);

    bool started = false;
    std::mutex start_mutex;
    QList<_st_ui_manage> ui_list;
    std::mutex list_mutex;

    static UiManage *_Self;
    static std::mutex _mutex; // guards _Self only
};

#endif // UIMANAGE_H
