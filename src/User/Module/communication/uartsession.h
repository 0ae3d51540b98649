#ifndef UARTSESSION_H
#define UARTSESSION_H

#include "uart.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

class Hup;
class QTimer;

// One open serial port as the session registry sees it: the port, the frame
// codec and a reply timer. Writes are framed or raw; the receive mode
// follows the last successful write. Replies, reply time-outs and port
// errors come out as signals that carry the session itself.
//
// A session belongs to the thread that made it: its slots run there, only
// while that thread lets its events run.
class UartSession : public QObject
{
    Q_OBJECT

public:
    UartSession(const QString &port, bool SwitchProcTag, QObject *parent = nullptr);
    ~UartSession() override;

    int init(UartCfgStruct &cfg);
    void deinit();

    // Framed: one frame of cmd and len payload bytes.
    int write(char cmd, char *payload, int len, int ms);
    // Raw: the bytes as they are.
    int write(char *data, int len, int ms);

    void timeout(int ms);
    bool isUnpacking() const;
    void delete_self_later();
    const QString &get_comname() const;
    bool set_baudrate(int baud);
    void set_debug_msg(bool on);
    bool is_debug_set() const;

signals:
    void uartsession_signal_ask_timeout(void *Session);
    void uartsession_signal_on_msg(char Cmd, char *pPayLoad, int Len, void *Session);
    void uartsession_signal_on_err(void *Session);
    void signal_start_timer(int ms);

public slots:
    void session_slot_ask_timeout();
    void session_slot_ready_read(QByteArray &data);
    void session_slot_on_err();
    void slot_start_timer(int ms);

private:
    bool writeToolsMissing() const;
    int finishWrite(int written, int ms, bool framed);
    void unpackChunk(const QByteArray &data);
    bool enterLoop();
    void leaveLoop(bool wasBusy);

    std::unique_ptr<Uart> _pCom;
    QString _comName;
    std::unique_ptr<QTimer> _timer;
    bool _inited = false;
    std::unique_ptr<Hup> _hup;
    bool _framed = true;
    bool _busy = false;
    bool _deleteLater = false;
};

#endif // UARTSESSION_H
