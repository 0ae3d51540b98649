// The serial port wrapper against real pseudo-terminals: settings, open and
// close rules, writes with their traffic dumps, received chunks, unplug,
// and the port listing with its platform filters.
#include "support/messagecapture.h"
#include "support/pseudoterminal.h"
#include "support/testdir.h"

#include "User/Module/communication/uart.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

// The braced fields follow UartCfgStruct's order: baud rate, data bits, parity, stop bits, flow
// control and direction, giving 115200 baud, 8N1 and no flow control. baudRateSeenOnMaster relies
// on the 115200 here being what the master side reports after setUp.
UartCfgStruct defaultCfg()
{
    return {115200, QSerialPort::Data8, QSerialPort::NoParity, QSerialPort::OneStop,
            QSerialPort::NoFlowControl, QSerialPort::AllDirections};
}

// Applies the default settings and opens the port, as a session does.
bool setUp(Uart &uart)
{
    UartCfgStruct cfg = defaultCfg();
    // The && short-circuits, so open is tried only after init returned 0. The result is true only
    // when both calls return 0.
    return uart.uart_init(&cfg) == 0 && uart.uart_open(QIODevice::ReadWrite) == 0;
}

// Collects the chunks a Uart signals; the signal carries a reference to the
// sender's array, so the copy is taken inside the direct call.
struct ChunkSink
{
    QList<QByteArray> chunks;
    // Gives all received bytes in arrival order, so tests can check content however the port split
    // it into chunks.
    QByteArray all() const { return chunks.isEmpty() ? QByteArray() : chunks.join(); }
};

void connectSink(Uart &uart, ChunkSink &sink)
{
    // The sink is captured by reference, so it must outlive every emission. The uart is the
    // context object, so the connection ends when the uart is destroyed.
    QObject::connect(&uart, &Uart::uart_signal_ready_read, &uart,
                     [&sink](QByteArray &data) { sink.chunks.append(data); }, Qt::DirectConnection);
}

} // namespace

class TestUart : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void constructAndDestroyLogs();
    void initRules();
    void openRules();
    void openFailsOnMissingPort();
    void writeSendsAndDumps_data();
    void writeSendsAndDumps();
    void writeRefusesBadInput();
    void receivedChunksAreSignalled();
    void bytesWaitingBeforeOpenAreDropped();
    void baudRateSeenOnMaster_data();
    void baudRateSeenOnMaster();
    void unplugClosesAndSignalsOnce();
    void reopenAfterClose();
    void portFilter_data();
    void portFilter();
    void listingUsesInstalledSource();

private:
    // Recreated in init and deleted in cleanup, so each test function gets a fresh one.
    TestDir *m_dir = nullptr;
};

void TestUart::init()
{
    m_dir = new TestDir;
}

void TestUart::cleanup()
{
    // Installing an empty source returns the listing to its default. Without this, a source
    // installed by one test would reach the tests that follow; listingUsesInstalledSource relies
    // on the same behaviour.
    UartPortSource::install({});
    delete m_dir;
    m_dir = nullptr;
}

void TestUart::constructAndDestroyLogs()
{
    // The capture starts before construction, so the construct line is caught. The expected list
    // shows that destroying a port that was never opened logs "not open" between the construct and
    // destruct lines.
    MessageCapture log;
    {
        Uart uart(QStringLiteral("COM7"));
    }
    QCOMPARE(log.messages(), QStringList({"Uart Construct! port:COM7", "Uart not open! port:COM7",
                                          "Uart Disconstruct! port:COM7"}));
}

void TestUart::initRules()
{
    Uart uart(QStringLiteral("COM1"));
    // Started after construction, so the construct message stays out of the compared list.
    MessageCapture log;
    QCOMPARE(uart.uart_init(nullptr), -1);
    UartCfgStruct cfg = defaultCfg();
    QCOMPARE(uart.uart_init(&cfg), 0);
    // A second init with a valid config is refused, so a Uart takes its settings once only.
    QCOMPARE(uart.uart_init(&cfg), -1);
    // Takes no return value; the null argument shows only as the logged message.
    uart.uart_set_cfg_info(nullptr);
    QCOMPARE(log.messages(), QStringList({"uart init failed!  bad parm!!", "uart init failed!  already inited!!",
                                          "uart_set_cfg_info failed!  bad parm!!"}));
}

void TestUart::openRules()
{
    PseudoTerminal pty;
    const QString name = pty.slaveName();
    Uart uart(name);
    MessageCapture log;
    QCOMPARE(uart.uart_open(QIODevice::ReadWrite), -1);
    UartCfgStruct cfg = defaultCfg();
    QCOMPARE(uart.uart_init(&cfg), 0);
    QVERIFY(!uart.uart_isopen());
    QCOMPARE(uart.uart_open(QIODevice::ReadWrite), 0);
    QVERIFY(uart.uart_isopen());
    QCOMPARE(uart.uart_open(QIODevice::ReadWrite), -1);
    QCOMPARE(uart.uart_close(), 0);
    QCOMPARE(uart.uart_close(), -1);
    QCOMPARE(log.messages(), QStringList({"Uart Not init! port:" + name, "Uart already open! port:" + name,
                                          "Uart not open! port:" + name}));
}

void TestUart::openFailsOnMissingPort()
{
    // Init touches no device and succeeds; only open reports the missing path.
    const QString name = QStringLiteral("/dev/q7411-no-such-port");
    Uart uart(name);
    UartCfgStruct cfg = defaultCfg();
    QCOMPARE(uart.uart_init(&cfg), 0);
    MessageCapture log;
    QCOMPARE(uart.uart_open(QIODevice::ReadWrite), -1);
    QCOMPARE(log.messages(), QStringList({"Uart Open failed! port:" + name}));
}

void TestUart::writeSendsAndDumps_data()
{
    QTest::addColumn<bool>("debug");
    QTest::addColumn<QStringList>("expected");
    // The dump writes each byte in lower-case hex without padding, followed by a space. For
    // example 0xBB gives "bb " and 0x00 gives "0 ".
    QTest::newRow("debug on") << true
                              << QStringList({"Uart Write Success: size = 6", "bb dd b1 0 0 d7 ", "End Printf"});
    QTest::newRow("debug off") << false << QStringList();
}

void TestUart::writeSendsAndDumps()
{
    QFETCH(bool, debug);
    QFETCH(QStringList, expected);
    PseudoTerminal pty;
    Uart uart(pty.slaveName());
    QVERIFY(setUp(uart));
    // After setUp, debug output is already on.
    QVERIFY(uart.uart_is_debug_set());
    uart.uart_set_debug_msg(debug);
    QCOMPARE(uart.uart_is_debug_set(), debug);

    QByteArray frame("\xBB\xDD\xB1\x00\x00\xD7", 6);
    MessageCapture log;
    QCOMPARE(uart.uart_write(frame.data(), frame.size()), 6);
    QCOMPARE(log.messages(), expected);

    // The bytes leave while the owning thread runs its events.
    QByteArray got;
    // The TRY macro re-evaluates the expression and serves events between tries. Each try reads at
    // most the bytes still missing, waiting 5 ms, and appends them. For example, a first try may
    // get 0 bytes and a later one all 6.
    QTRY_VERIFY_WITH_TIMEOUT((got += pty.read(6 - got.size(), 5)).size() == 6, 2000);
    QCOMPARE(got, frame);
}

void TestUart::writeRefusesBadInput()
{
    PseudoTerminal pty;
    const QString name = pty.slaveName();
    Uart uart(name);
    UartCfgStruct cfg = defaultCfg();
    QCOMPARE(uart.uart_init(&cfg), 0);
    char byte = 0x55;
    MessageCapture log;
    // Before open, the not-open check wins, even though the arguments are valid.
    QCOMPARE(uart.uart_write(&byte, 1), -1); // not open yet
    QCOMPARE(uart.uart_open(QIODevice::ReadWrite), 0);
    QCOMPARE(uart.uart_write(nullptr, 1), -1);
    QCOMPARE(uart.uart_write(&byte, 0), -1);
    QCOMPARE(uart.uart_write(&byte, -3), -1);
    const QString bad = "uart_write Bad parm! port:" + name;
    QCOMPARE(log.messages(), QStringList({"Uart not open! port:" + name, bad, bad, bad}));
    // With nothing waiting, a read returns 0.
    QCOMPARE(uart.uart_read(&byte, 1), 0);
}

void TestUart::receivedChunksAreSignalled()
{
    PseudoTerminal pty;
    Uart uart(pty.slaveName());
    QVERIFY(setUp(uart));
    ChunkSink sink;
    connectSink(uart, sink);

    const QByteArray first("\xAA\xDD\x01\x00", 4);
    const QByteArray second("\x00\x76", 2);
    MessageCapture log;
    QVERIFY(pty.write(first));
    // The test waits for the first bytes before writing the second, but the port may still split
    // either write into several chunks.
    QTRY_COMPARE_WITH_TIMEOUT(sink.all(), first, 2000);
    QVERIFY(pty.write(second));
    QTRY_COMPARE_WITH_TIMEOUT(sink.all(), first + second, 2000);

    // Each chunk is dumped with its size, bytes and the closing line.
    const QStringList messages = log.messages();
    // Each chunk logs three lines: a size header, the hex bytes and "End Printf". The total is
    // therefore three times the chunk count however the data was split.
    QCOMPARE(messages.size(), 3 * sink.chunks.size());
    QCOMPARE(messages.at(0), QStringLiteral("Uart Ready Read: size = %1").arg(sink.chunks.first().size()));
    QVERIFY(messages.at(1).startsWith(QLatin1String("aa dd ")));
    QCOMPARE(messages.at(2), QStringLiteral("End Printf"));
}

void TestUart::bytesWaitingBeforeOpenAreDropped()
{
    PseudoTerminal pty;
    Uart uart(pty.slaveName());
    UartCfgStruct cfg = defaultCfg();
    QCOMPARE(uart.uart_init(&cfg), 0);
    // These bytes wait on the line for 50 ms before open. The exact compare at 338 requires that
    // they never reach the sink.
    QVERIFY(pty.write(QByteArray("stale")));
    QTest::qWait(50);
    QCOMPARE(uart.uart_open(QIODevice::ReadWrite), 0);
    ChunkSink sink;
    // Connected after open, so any delivery of the stale bytes would have to come after this point
    // to be seen.
    connectSink(uart, sink);
    QVERIFY(pty.write(QByteArray("fresh")));
    QTRY_VERIFY_WITH_TIMEOUT(sink.all().endsWith("fresh"), 2000);
    QCOMPARE(sink.all(), QByteArray("fresh"));
}

void TestUart::baudRateSeenOnMaster_data()
{
    QTest::addColumn<int>("baud");
    QTest::newRow("19200") << 19200;
    QTest::newRow("230400") << 230400;
}

void TestUart::baudRateSeenOnMaster()
{
    QFETCH(int, baud);
    PseudoTerminal pty;
    Uart uart(pty.slaveName());
    QVERIFY(setUp(uart));
    // The master reports the rate set by setUp; 356 checks that a change made on the open port
    // reaches the terminal.
    QCOMPARE(pty.baudRate(), 115200);
    QVERIFY(uart.uart_set_baudrate(baud));
    QCOMPARE(pty.baudRate(), baud);
}

// A pseudo-terminal reports ReadError on unplug, a USB adapter
// ResourceError; the toolkit may repeat it. Whatever the code, it is logged
// once, the port closes and the signal comes once.
void TestUart::unplugClosesAndSignalsOnce()
{
    PseudoTerminal pty;
    const QString name = pty.slaveName();
    Uart uart(name);
    QVERIFY(setUp(uart));
    QSignalSpy errors(&uart, &Uart::uart_signal_on_err);
    MessageCapture log;

    pty.unplug();
    // The test waits for the first error signal, then leaves 200 ms for repeats before requiring
    // the count to still be 1.
    QTRY_COMPARE_WITH_TIMEOUT(errors.size(), 1, 3000);
    QTest::qWait(200); // room for repeated reports
    QCOMPARE(errors.size(), 1);
    QVERIFY(!uart.uart_isopen());
    const QString prefix = "串口断开连接或其它错误:" + name + " : ";
    QCOMPARE(log.countStartingWith(prefix), 1);
    const QString line = log.messages().filter(prefix).first();
    bool numeric = false;
    // The line's tail after the prefix must parse as an integer error code. Its exact value is
    // left open because it differs between pseudo-terminals and adapters.
    const int code = line.mid(prefix.size()).toInt(&numeric);
    QVERIFY(numeric);
    QVERIFY(code != QSerialPort::NoError);

    char byte = 0;
    // After unplug the port counts as closed: a write is refused with exactly one not-open line.
    QCOMPARE(uart.uart_write(&byte, 1), -1);
    QCOMPARE(log.count("Uart not open! port:" + name), 1);
}

void TestUart::reopenAfterClose()
{
    PseudoTerminal pty;
    Uart uart(pty.slaveName());
    QVERIFY(setUp(uart));
    QCOMPARE(uart.uart_close(), 0);
    // The same object reopens after close without a second init.
    QCOMPARE(uart.uart_open(QIODevice::ReadWrite), 0);
    ChunkSink sink;
    connectSink(uart, sink);
    QVERIFY(pty.write(QByteArray("again")));
    QTRY_COMPARE_WITH_TIMEOUT(sink.all(), QByteArray("again"), 2000);
}

void TestUart::portFilter_data()
{
    QTest::addColumn<int>("platform");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("busy");
    QTest::addColumn<QString>("description");
    QTest::addColumn<bool>("usable");

    // Platform travels through the data table as an int and is cast back in portFilter.
    const int win = int(Platform::Windows);
    const int mac = int(Platform::MacOS);
    // The Windows rows show that a port is usable when it is not busy and has a description,
    // whatever its name. The macOS rows add that the name must start with lower-case "cu.".
    QTest::newRow("win free described") << win << "COM3" << false << "USB Serial Port" << true;
    QTest::newRow("win busy") << win << "COM3" << true << "USB Serial Port" << false;
    QTest::newRow("win no description") << win << "COM1" << false << "" << false;
    QTest::newRow("win any name") << win << "/dev/pts/4" << false << "pty" << true;
    QTest::newRow("win tty name") << win << "tty.usbserial-1" << false << "USB Serial" << true;
    QTest::newRow("mac call-out") << mac << "cu.usbserial-1420" << false << "USB Serial" << true;
    QTest::newRow("mac call-in") << mac << "tty.usbserial-1420" << false << "USB Serial" << false;
    QTest::newRow("mac call-out busy") << mac << "cu.usbserial-1420" << true << "USB Serial" << false;
    QTest::newRow("mac call-out no description") << mac << "cu.Bluetooth-Incoming-Port" << false << "" << false;
    QTest::newRow("mac upper case") << mac << "CU.usbserial" << false << "USB Serial" << false;
    QTest::newRow("mac windows name") << mac << "COM3" << false << "USB Serial Port" << false;
}

void TestUart::portFilter()
{
    QFETCH(int, platform);
    QFETCH(QString, name);
    QFETCH(bool, busy);
    QFETCH(QString, description);
    QFETCH(bool, usable);
    // The braced entry follows UartPortEntry's order: name, busy, description.
    QCOMPARE(Uart::uart_port_usable({name, busy, description}, Platform(platform)), usable);
}

void TestUart::listingUsesInstalledSource()
{
    const QList<UartPortEntry> entries = {
        {"/dev/pts/7", false, "headset A"},
        {"/dev/pts/3", true, "busy one"},
        {"/dev/pts/9", false, ""},
        {"/dev/pts/1", false, "headset B"},
    };
    // The lambda holds its own copy of the entries, so the source stays valid after this test's
    // locals go.
    UartPortSource::install([entries] { return entries; });
    // The "left over" entry is absent from the result, so the call replaces the list rather than
    // appending. The busy /dev/pts/3 and undescribed /dev/pts/9 are filtered out.
    QStringList list{"left over"};
    Uart::uart_get_all_com(list);
    // Linux builds apply the Windows rules; the source's order stays.
    QCOMPARE(list, QStringList({"/dev/pts/7", "/dev/pts/1"}));

    UartPortSource::install({});
    // With the empty source the listing no longer comes from the entries above.
    Uart::uart_get_all_com(list);
    QVERIFY(!list.contains("/dev/pts/7"));
}

// Runs the tests under a QCoreApplication, giving the event loop that the TRY macros and
// serial-port signals need.
QTEST_GUILESS_MAIN(TestUart)
#include "tst_uart.moc"
