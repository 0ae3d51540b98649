/*
 * Wraps one QSerialPort for a named port. Settings are applied once through uart_init and later
 * through uart_set_cfg_info. uart_open opens the port and connects its data and error signals, and
 * each arrival is re-emitted as one raw chunk through uart_signal_ready_read. A port error closes
 * the port and is signalled once, and writes are handed over whole. Port listing filters the
 * toolkit's entries by platform, busy state and description.
 */
#include "uart.h"

#include <QDebug>

namespace {

// "%x " for every byte, as one text.
QByteArray hexDump(const char *data, int len)
{
    QByteArray text;
    // At most two hex digits and a space per byte.
    text.reserve(len * 3);
    for (int i = 0; i < len; ++i) {
        // The uchar cast keeps bytes above 0x7F positive, so 0xAA prints as aa.
        text.append(QByteArray::number(uint(uchar(data[i])), 16));
        text.append(' ');
    }
    return text;
}

} // namespace

Uart::Uart(const QString &port, QObject *parent)
    : QObject(parent)
    , port(port)
    , portUtf8(port.toUtf8())
{
    qDebug("Uart Construct! port:%s", portName());
}

Uart::~Uart()
{
    uart_close();
    qDebug("Uart Disconstruct! port:%s", portName());
}

const char *Uart::portName() const
{
    return portUtf8.constData();
}

void Uart::applySettings(const UartCfgStruct &cfg)
{
    serial.setPortName(port);
    // Config values are cast to the toolkit's enums as they stand, so cfg must hold valid
    // enumerator values.
    serial.setBaudRate(cfg.baud, QSerialPort::Directions(cfg.directions));
    serial.setDataBits(QSerialPort::DataBits(cfg.dataBits));
    serial.setParity(QSerialPort::Parity(cfg.parity));
    serial.setStopBits(QSerialPort::StopBits(cfg.stopBits));
    serial.setFlowControl(QSerialPort::FlowControl(cfg.flowControl));
}

int Uart::uart_init(UartCfgStruct *cfg)
{
    if (!cfg) {
        qDebug("uart init failed!  bad parm!!");
        return -1;
    }
    // Only the first init is accepted; later settings changes go through uart_set_cfg_info.
    if (inited) {
        qDebug("uart init failed!  already inited!!");
        return -1;
    }
    applySettings(*cfg);
    inited = true;
    return 0;
}

void Uart::uart_set_cfg_info(UartCfgStruct *cfg)
{
    if (!cfg) {
        qDebug("uart_set_cfg_info failed!  bad parm!!");
        return;
    }
    applySettings(*cfg);
}

int Uart::uart_open(int mode)
{
    if (!inited) {
        qDebug("Uart Not init! port:%s", portName());
        return -1;
    }
    if (serial.isOpen()) {
        qDebug("Uart already open! port:%s", portName());
        return -1;
    }
    if (!serial.open(QIODevice::OpenMode(mode))) {
        qDebug("Uart Open failed! port:%s", portName());
        return -1;
    }
    // Signals are connected only after a successful open, and uart_close disconnects them, so each
    // reopen connects them exactly once.
    connect(&serial, &QSerialPort::errorOccurred, this, &Uart::uart_slot_on_err);
    connect(&serial, &QSerialPort::readyRead, this, &Uart::uart_slot_ready_read);
    // Whatever was waiting before the open belongs to nobody. readAll()
    // only empties the toolkit's buffer; the driver's input queue is
    // discarded as well, or its bytes would be signalled as a reply.
    serial.clear(QSerialPort::Input);
    serial.readAll();
    return 0;
}

int Uart::uart_close()
{
    if (!serial.isOpen()) {
        qDebug("Uart not open! port:%s", portName());
        return -1;
    }
    // Disconnecting first keeps the readyRead and error slots from running during or after the
    // close.
    disconnect(&serial, nullptr, this, nullptr);
    serial.readAll();
    serial.close();
    return 0;
}

bool Uart::uart_isopen() const
{
    return serial.isOpen();
}

int Uart::uart_write(char *data, int len)
{
    if (!data || len < 1) {
        qDebug("uart_write Bad parm! port:%s", portName());
        return -1;
    }
    if (!serial.isOpen()) {
        qDebug("Uart not open! port:%s", portName());
        return -1;
    }
    // Handed to the port in one piece; the toolkit sends it while the
    // owning thread runs its events.
    const qint64 n = serial.write(QByteArray(data, len));
    if (n == -1) {
        qDebug("uart_write failed! port:%s", portName());
        return -1;
    }
    if (debug)
        logTraffic("Uart Write Success: size = %d", data, int(n));
    return int(n);
}

int Uart::uart_read(char *data, int len)
{
    Q_UNUSED(data);
    Q_UNUSED(len);
    return 0;
}

bool Uart::uart_set_baudrate(int baud)
{
    return serial.setBaudRate(baud, QSerialPort::AllDirections);
}

void Uart::uart_set_debug_msg(bool on)
{
    debug = on;
}

bool Uart::uart_is_debug_set() const
{
    return debug;
}

void Uart::logTraffic(const char *what, const char *data, int len) const
{
    // what is the format string and takes len as its one argument.
    qDebug(what, len);
    qDebug("%s", hexDump(data, len).constData());
    qDebug("End Printf");
}

void Uart::uart_slot_ready_read()
{
    if (!serial.isOpen()) {
        qDebug("Uart not open! port:%s", portName());
        return;
    }
    // The chunk is whatever has arrived, not a frame; framing is left to the receiver of the
    // signal.
    QByteArray data = serial.readAll();
    if (debug)
        logTraffic("Uart Ready Read: size = %d", data.constData(), data.size());
    emit uart_signal_ready_read(data);
}

void Uart::uart_slot_on_err(QSerialPort::SerialPortError error)
{
    // NoError reports carry no failure and are ignored.
    if (error == QSerialPort::NoError)
        return;
    qDebug("串口断开连接或其它错误:%s : %d", portName(), int(error));
    // Closing disconnects the port's signals, so an error that the toolkit
    // keeps reporting is handled, and signalled, only once.
    uart_close();
    emit uart_signal_on_err();
}

bool Uart::uart_port_usable(const UartPortEntry &entry, Platform platform)
{
    // On macOS only cu. entries qualify; on every platform, busy ports and ports without a
    // description are left out.
    if (platform == Platform::MacOS && !entry.name.contains(QLatin1String("cu.")))
        return false;
    return !entry.busy && !entry.description.isEmpty();
}

void Uart::uart_get_all_com(QStringList &list)
{
    // Cleared first, so an empty list means that no port is usable.
    list.clear();
    const Platform platform = currentPlatform();
    const QList<UartPortEntry> entries = UartPortSource::entries();
    for (const UartPortEntry &entry : entries) {
        if (uart_port_usable(entry, platform))
            list.append(entry.name);
    }
}
