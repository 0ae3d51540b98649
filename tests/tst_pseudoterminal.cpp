// The pseudo-terminal helper against QSerialPort, the way the program uses
// serial ports: bytes both ways, baud rates seen on the master, unplug.
#include "support/pseudoterminal.h"

#include <QSerialPort>
#include <QSignalSpy>
#include <QtTest>

class TestPseudoTerminal : public QObject
{
    Q_OBJECT

private slots:
    void bytesBothWays();
    void baudRateSeenOnMaster_data();
    void baudRateSeenOnMaster();
    void unplugReportsAnError();
};

void TestPseudoTerminal::bytesBothWays()
{
    PseudoTerminal pty;
    QVERIFY(pty.isOpen());
    QSerialPort port(pty.slaveName());
    QVERIFY(port.open(QIODevice::ReadWrite));

    const QByteArray out("\xBB\xDD\xB1\x00\x00\xD7", 6);
    QCOMPARE(port.write(out), qint64(out.size()));
    QVERIFY(port.waitForBytesWritten(1000));
    QCOMPARE(pty.read(out.size(), 2000), out);

    const QByteArray in("\xAA\xDD\x00\xFF\x0D\x0A", 6);
    QVERIFY(pty.write(in));
    QByteArray got;
    while (got.size() < in.size() && port.waitForReadyRead(2000))
        got += port.readAll();
    QCOMPARE(got, in);
}

void TestPseudoTerminal::baudRateSeenOnMaster_data()
{
    QTest::addColumn<int>("baud");
    QTest::newRow("19200") << 19200;
    QTest::newRow("115200") << 115200;
    QTest::newRow("230400") << 230400;
}

void TestPseudoTerminal::baudRateSeenOnMaster()
{
    QFETCH(int, baud);
    PseudoTerminal pty;
    QSerialPort port(pty.slaveName());
    QVERIFY(port.open(QIODevice::ReadWrite));
    QVERIFY(port.setBaudRate(baud));
    QCOMPARE(pty.baudRate(), baud);
}

// A real adapter that is pulled gives ResourceError. A pseudo-terminal whose
// master closed reads end-of-file instead, which QSerialPort reports as
// ReadError, again and again while the port stays open. Code under test must
// therefore treat any error as an unplug and close the port at the first.
void TestPseudoTerminal::unplugReportsAnError()
{
    PseudoTerminal pty;
    QSerialPort port(pty.slaveName());
    QVERIFY(port.open(QIODevice::ReadWrite));
    qRegisterMetaType<QSerialPort::SerialPortError>();
    QSignalSpy errors(&port, &QSerialPort::errorOccurred);

    pty.unplug();
    QTRY_VERIFY_WITH_TIMEOUT(!errors.isEmpty(), 3000);
    const auto error = errors.first().first().value<QSerialPort::SerialPortError>();
    QVERIFY(error == QSerialPort::ReadError || error == QSerialPort::ResourceError);
}

QTEST_GUILESS_MAIN(TestPseudoTerminal)
#include "tst_pseudoterminal.moc"
