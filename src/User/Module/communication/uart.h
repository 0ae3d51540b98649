#ifndef UART_H
#define UART_H

#include "platform.h"
#include "uartportsource.h"

#include <QByteArray>
#include <QObject>
#include <QSerialPort>
#include <QString>
#include <QStringList>

// Line settings; each field holds the value the QSerialPort setter takes.
struct UartCfgStruct
{
    qint32 baud;
    qint32 dataBits;
    qint32 parity;
    qint32 stopBits;
    qint32 flowControl;
    qint32 directions;
};

// One serial port of a session. Received bytes are passed on chunk by
// chunk; any port error closes the port and is signalled once. Lives in,
// and is used only from, the thread that made it.
class Uart : public QObject
{
    Q_OBJECT

public:
    explicit Uart(const QString &port, QObject *parent = nullptr);
    ~Uart() override;

    int uart_init(UartCfgStruct *cfg);
    int uart_open(int mode);
    int uart_close();
    int uart_write(char *data, int len);
    int uart_read(char *data, int len);
    bool uart_isopen() const;
    bool uart_set_baudrate(int baud);
    void uart_set_cfg_info(UartCfgStruct *cfg);
    void uart_set_debug_msg(bool on);
    bool uart_is_debug_set() const;

    // The names of the ports the prober may query, from the port source
    // (see UartPortSource) filtered by the host platform's rules.
    static void uart_get_all_com(QStringList &list);
    // The platform rule for one entry: usable ports are not busy and have a
    // description; on macOS only call-out devices ("cu.") qualify.
    static bool uart_port_usable(const UartPortEntry &entry, Platform platform);

signals:
    void uart_signal_ready_read(QByteArray &data);
    void uart_signal_on_err();

public slots:
    void uart_slot_ready_read();
    void uart_slot_on_err(QSerialPort::SerialPortError error);

private:
    void applySettings(const UartCfgStruct &cfg);
    void logTraffic(const char *what, const char *data, int len) const;
    const char *portName() const;

    QString port;
    QSerialPort serial;
    bool inited = false;
    bool debug = true;
    QByteArray portUtf8;
};

#endif // UART_H
