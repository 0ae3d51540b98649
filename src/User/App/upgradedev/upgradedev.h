#ifndef UPGRADEDEV_H
#define UPGRADEDEV_H

#include <QMutex>
#include <QString>
#include <QThread>

#include <atomic>

// What a card hands to its worker: the device kind the firmware is for
// (0 master, 1 slave, 2 role not set), the device's current versions, its
// hardware version and the target versions.
struct _st_dev_ver_info
{
    qint32 kind = 0;
    QString cur_mcu;
    QString cur_rtx;
    QString hd_ver;
    QString new_mcu;
    QString new_rtx;
};

// The upgrade worker of one device card: decides which firmware parts are
// out of date and writes them, on a thread of its own, over a serial
// session of its own on the card's port. Progress (0 to 100) and the result
// reach the card as queued signals.
//
// The thread is ended only through a stop request that every wait, pause
// and poll loop of the steps tests; it is never terminated, so it never
// dies holding a lock of the serial stack or the queues. Sessions are
// opened and closed on the worker's thread.
class UpgradeDev : public QThread
{
    Q_OBJECT

public:
    UpgradeDev(QString port, QObject *parent = nullptr);
    // Ends a running run at its next wait or poll, without a finished
    // signal, waits for the thread and leaves no session open.
    ~UpgradeDev() override;

    // On the main thread. 0: a run was started, or one is going on;
    // -1: nothing is out of date. The record is copied.
    int Start(_st_dev_ver_info &info);

    // Waits ms milliseconds (monotonic clock) while the calling thread's
    // events run; ends early when a stop was requested.
    void delay_ms(int ms);

signals:
    void signal_upg_finished(bool);
    void signal_upg_progress(int value);

protected:
    void run() override;
};

#endif // UPGRADEDEV_H
