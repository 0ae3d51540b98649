#ifndef UARTPROBE_H
#define UARTPROBE_H

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QtGlobal>

#include <atomic>
#include <mutex>

class MyThread;
struct CommRecordView;

// One device that answered the identity query: the port name as the queue
// record carried it and the four texts of the answer, each NUL-padded; a
// text fills its whole field when it has no NUL. Copied byte for byte.
#pragma pack(push, 1)
struct _st_dev_probe_info
{
    char port[64];
    char dev_type[16];
    char mcu_ver[16];
    char hd_ver[16];
    char rtx_ver[16];
    quint8 kind; // 0 master, 1 slave, 2 role not set
};
#pragma pack(pop)

static_assert(sizeof(_st_dev_probe_info) == 129, "a probe record is 129 bytes");

// A text field of a probe record up to its first NUL, never past its end.
template<size_t N>
QByteArray probeFieldText(const char (&field)[N])
{
    return QByteArray(field, int(qstrnlen(field, N)));
}

// The process-wide device prober. On a thread of its own it lists the
// serial ports in rounds, sends the identity query to every port that may
// still be queried and has no open card, collects the answers from the
// shared queue, keeps the devices that answered and signals whether there
// were any.
//
// A port takes part in at most four rounds while it stays listed; one that
// leaves the list is new when it returns. A round ends when every queried
// port has its record or at its time bound, and closes every query session
// it opened before the next round begins.
//
// Locks: _mutex guards the instance pointer only; start_mutex guards
// started, stopping and scan_thread; list_mutex guards dev_info_list. No
// prober lock is held while a signal is emitted or while Stop serves
// events.
class UartProbe : public QObject
{
    Q_OBJECT

public:
    struct st_ComNameRecord
    {
        QString ComName;
        qint32 count = 0; // counted rounds, 0 to 3; the first is not counted
    };

    // The device kind a type text names, or -1 for none of them.
    static int dev_kind(const QByteArray &devType);

    static UartProbe *get_instance();
    // Deletes the prober; the caller stops it first.
    static void destroy_instance();

    // Both on the main thread, both return 0. Stop ends the scan after its
    // current round, serving the calling thread's events meanwhile so that
    // a receiver of the blocking find signal on that thread can run.
    int Start();
    int Stop();

    // A copy of the devices of the latest round that listed ports.
    QList<_st_dev_probe_info> get_dev_info_list();

    // The scan loop, on the scan thread; the argument is ignored.
    void UartScanf(void *);

    // Round bookkeeping of the scan thread (whole, case-sensitive names).
    void refresh_ComNameRecordList(QStringList &list);
    bool is_detectable_ComNameRecordList(QString port);
    // port: a 64-byte port field; answer: the 64-byte identity answer.
    void list_add_dev_info(char *port, char *answer, int);
    void list_clear();
    bool list_is_empty();

signals:
    void signal_find_dev();
    void signal_not_find_dev();

private:
    // A port queried in the current round.
    struct Query
    {
        QByteArray recordName; // the port's name as its records carry it
        void *session = nullptr; // open until its record is read or the round ends
    };

    UartProbe();
    ~UartProbe() override;

    void scanRound(long handle);
    QVector<Query> sendQueries(const QStringList &ports);
    void collectAnswers(long handle, QVector<Query> &queries);
    void takeRecord(const CommRecordView &record);
    static void closeQueries(QVector<Query> &queries);
    static void dropLeftovers(long handle);
    void pauseWhileScanning(int ms) const;

    friend void UartScanfHandle(void *);

    std::mutex list_mutex;
    QList<_st_dev_probe_info> dev_info_list;
    bool started = false;
    // Stop is waiting for the scan thread; Start refuses meanwhile.
    bool stopping = false;
    std::mutex start_mutex;
    MyThread *scan_thread = nullptr;
    std::atomic<bool> scanning{false};
    // Set by the scan thread as the last thing it does.
    std::atomic<bool> scan_ended{true};
    QList<st_ComNameRecord> ComNameRecordList;

    static UartProbe *_Self;
    static std::mutex _mutex; // guards _Self only
};

// The scan thread's function: runs the prober's scan loop.
void UartScanfHandle(void *);

#endif // UARTPROBE_H
