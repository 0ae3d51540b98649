#ifndef SERIALHOST_H
#define SERIALHOST_H

#include <QByteArray>
#include <QSerialPort>
#include <QString>

// The program's end of a serial line in tests, without an event loop: a
// QSerialPort opened at 115200 baud, 8N1, with blocking helpers.
class SerialHost
{
public:
    explicit SerialHost(const QString &portName);

    bool isOpen() const { return m_port.isOpen(); }
    bool send(const QByteArray &bytes);
    // Reads until count bytes are there or timeoutMs passes without them.
    QByteArray receive(int count, int timeoutMs = 2000);
    // Everything that arrives within ms (to check that nothing comes).
    QByteArray receiveFor(int ms);
    bool setBaudRate(int baud) { return m_port.setBaudRate(baud); }
    QSerialPort &port() { return m_port; }

private:
    QSerialPort m_port;
    QByteArray m_pending;
};

#endif // SERIALHOST_H
