#ifndef COMMUNICATION_H
#define COMMUNICATION_H

#include "commrecord.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QThread>

#include <atomic>
#include <functional>
#include <mutex>

class UartSession;

// The process-wide facade of the serial stack. A caller opens a session on
// a port by name and names a record queue; everything the port brings back
// (a frame or raw chunk, a reply time-out, a port error) becomes one
// _st_comm_record in that queue, written on the session's own thread while
// that thread lets its events run. Callers poll the queue.
//
// Session handles are opaque pointers; queue handles are BuffManage
// handles. The registry's lock guards the session list and the handle map
// only, and is never held while calling into a session or a queue.
class Communication : public QThread
{
    Q_OBJECT

public:
    static Communication *get_instance();
    static void destroy_instance();

    void *add_session(QString DevCom, QString FifoName, bool SwitchProcTag);
    void *add_session_multithread(QString DevCom, QString FifoName, bool SwitchProcTag);
    void del_session(void *Session);
    void del_session(QString DevCom);
    void del_sessions(QList<void *> Sessions);

    int write(char cmd, char *payload, int len, void *Session, int ms);
    int write(char *data, int len, void *Session, int ms);

    int read(char *buf, int len, int ms, void *Session);
    int read(char *buf, int len, int ms, long handle);
    int read(char *buf, int len, char &cmd, int ms, void *Session);

    long open_fifo(QString FifoName);
    int close_fifo(long handle);

    bool set_baudrate(int baud, void *Session);
    void set_debug_msg(bool on, void *Session);
    void set_timeout(int ms, void *Session);
    QString get_com_name(void *Session);
    void screen_print(QString text);

signals:
    void signal_add_session(QString DevCom, QString FifoName, bool SwitchProcTag, bool &OkFlag, void *&pSession);
    void signal_on_screen_print(QString text);

public slots:
    void on_msg(char Cmd, char *pPayLoad, int Len, void *Session);
    void on_timeout(void *Session);
    void on_err(void *Session);
    void slot_add_session(QString DevCom, QString FifoName, bool SwitchProcTag, bool &OkFlag, void *&pSession);

protected:
    void run() override;

private:
    Communication();
    ~Communication() override;

    // Tells whether a listed session, given with its port name, is the one
    // to close.
    using SessionMatch = std::function<bool(void *Session, const QString &DevCom)>;

    UartSession *listed(void *Session);
    UartSession *unlistFirst(const SessionMatch &matches, long &handle, int &remaining);
    UartSession *takeSession(const SessionMatch &matches, int &remaining);
    void releaseSession(UartSession *session, int remaining);
    void writeRecord(UartSession *session, qint32 status, char cmd, const char *payload, int len);

    std::atomic<bool> _quit{false};
    QList<void *> _sessions;
    QMap<void *, long> _handles;
    // Port names as given to add_session, so that the port-name form of
    // del_session matches under the lock without touching a session that
    // another thread may be deleting.
    QMap<void *, QString> _portNames;
    std::mutex _listMutex; // guards the session list and the maps

    static Communication *_Self;
    static std::mutex _mutex; // guards _Self only
};

#endif // COMMUNICATION_H
