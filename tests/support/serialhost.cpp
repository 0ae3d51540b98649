/*
 * A blocking program-side serial endpoint for tests. The constructor opens the port and sets
 * 115200 8N1, send waits until the bytes have left, and receive gathers bytes in a buffer kept
 * between calls.
 */
#include "serialhost.h"

#include <QElapsedTimer>

SerialHost::SerialHost(const QString &portName)
    : m_port(portName)
{
    // Settings are applied only after a successful open; on failure isOpen() stays false.
    if (m_port.open(QIODevice::ReadWrite)) {
        m_port.setBaudRate(115200);
        m_port.setDataBits(QSerialPort::Data8);
        m_port.setParity(QSerialPort::NoParity);
        m_port.setStopBits(QSerialPort::OneStop);
        m_port.setFlowControl(QSerialPort::NoFlowControl);
    }
}

bool SerialHost::send(const QByteArray &bytes)
{
    if (m_port.write(bytes) != bytes.size())
        return false;
    while (m_port.bytesToWrite() > 0) {
        if (!m_port.waitForBytesWritten(2000))
            return false;
    }
    return true;
}

QByteArray SerialHost::receive(int count, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (m_pending.size() < count) {
        m_pending += m_port.readAll();
        const qint64 left = timeoutMs - timer.elapsed();
        if (m_pending.size() >= count || left <= 0)
            break;
        m_port.waitForReadyRead(int(left));
    }
    // Bytes beyond count stay in m_pending for the next call: with count 4 and 6 bytes read, 4 are
    // returned and 2 remain.
    const QByteArray out = m_pending.left(count);
    m_pending.remove(0, out.size());
    return out;
}

QByteArray SerialHost::receiveFor(int ms)
{
    return receive(1 << 30, ms);
}
