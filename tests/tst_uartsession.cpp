// The serial session against real pseudo-terminals: framed and raw writes,
// the receive mode, unframing across chunks, the reply timer, port errors
// and the deferred self-deletion of a session closed from its own events.
#include "support/deviceframe.h"
#include "support/eventpump.h"
#include "support/messagecapture.h"
#include "support/pseudoterminal.h"
#include "support/testdir.h"

#include "User/Module/communication/uartsession.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QtTest>

#include <memory>

namespace {

const int kReplyMs = 300;

UartCfgStruct defaultCfg()
{
    return {115200, QSerialPort::Data8, QSerialPort::NoParity, QSerialPort::OneStop,
            QSerialPort::NoFlowControl, QSerialPort::AllDirections};
}

// One event of a session as text: "msg <cmd hex> <payload hex>", "timeout"
// or "err".
class EventRecorder
{
public:
    explicit EventRecorder(UartSession *session)
    {
        QObject::connect(session, &UartSession::uartsession_signal_on_msg, session,
                         [this, session](char cmd, char *payload, int len, void *s) {
                             check(session, s);
                             events << QStringLiteral("msg %1 %2")
                                           .arg(uchar(cmd), 2, 16, QLatin1Char('0'))
                                           .arg(QString::fromLatin1(QByteArray(payload, len).toHex()));
                         }, Qt::DirectConnection);
        QObject::connect(session, &UartSession::uartsession_signal_ask_timeout, session,
                         [this, session](void *s) { check(session, s); events << "timeout"; },
                         Qt::DirectConnection);
        QObject::connect(session, &UartSession::uartsession_signal_on_err, session,
                         [this, session](void *s) { check(session, s); events << "err"; },
                         Qt::DirectConnection);
    }

    QStringList events;
    bool wrongSender = false;

private:
    void check(UartSession *session, void *s) { wrongSender |= (s != session); }
};

// Notes whether an object was sent the toolkit's deferred deletion event.
class DeferredDeleteWatch : public QObject
{
public:
    bool seen = false;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        seen |= event->type() == QEvent::DeferredDelete;
        return QObject::eventFilter(watched, event);
    }
};

QString msg(quint8 cmd, const QByteArray &payload)
{
    return QStringLiteral("msg %1 %2").arg(cmd, 2, 16, QLatin1Char('0')).arg(QString::fromLatin1(payload.toHex()));
}

// A session open on a fresh pseudo-terminal, with its events recorded.
struct Rig
{
    Rig()
        : session(new UartSession(pty.slaveName(), true))
        , recorder(session)
    {
    }
    ~Rig() { delete session; }

    bool open()
    {
        UartCfgStruct cfg = defaultCfg();
        return session->init(cfg) == 0;
    }
    // Writes a chunk on the device side and lets events run until the
    // session's port has read it, in one piece.
    bool deliver(const QByteArray &chunk) { return pty.deliver(chunk); }
    // What the session sent, read on the device side while the session's
    // thread lets the port send it.
    QByteArray sent(int count)
    {
        QByteArray got;
        pumpEventsUntil([&] { return (got += pty.read(count - got.size(), 1)).size() >= count; }, 2000);
        return got;
    }
    bool framedQuery(quint8 cmd = 0xB1, int ms = kReplyMs)
    {
        return session->write(char(cmd), nullptr, 0, ms) == 6;
    }

    PseudoTerminal pty;
    UartSession *session;
    EventRecorder recorder;
};

} // namespace

class TestUartSession : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void initAndDeinitRules();
    void initFailsOnMissingPort();
    void framedWriteSendsOneFrame_data();
    void framedWriteSendsOneFrame();
    void framedWriteRefusesOversizedPayload();
    void framedReplies_data();
    void framedReplies();
    void cutFrameAbsorbsNextAnswer();
    void rawChunksAreMessages();
    void modeFollowsLastSuccessfulWrite();
    void failedRawWriteKeepsModeAndTimer();
    void replyTimeZeroKeepsRunningTimer();
    void newWriteRestartsTheReplyTimer_data();
    void newWriteRestartsTheReplyTimer();
    void portErrorThenTimeout();
    void baudRateSeenOnMaster_data();
    void baudRateSeenOnMaster();
    void closedInsideItsOwnEvent_data();
    void closedInsideItsOwnEvent();

private:
    TestDir *m_dir = nullptr;
};

void TestUartSession::init()
{
    m_dir = new TestDir;
}

void TestUartSession::cleanup()
{
    delete m_dir;
    m_dir = nullptr;
}

void TestUartSession::initAndDeinitRules()
{
    MessageCapture log;
    {
        Rig rig;
        QVERIFY(rig.open());
        QVERIFY(!rig.open());
        QCOMPARE(log.count("Already Inited"), 1);
        rig.session->deinit();
        QCOMPARE(log.count("Not Inited"), 0);
        rig.session->deinit();
        QCOMPARE(log.count("Not Inited"), 1);
        QCOMPARE(rig.session->write(char(0xB1), nullptr, 0, 0), -1);
        QCOMPARE(log.count("write err"), 1);
    }
    // Deleting a closed session says so once more.
    QCOMPARE(log.count("Not Inited"), 2);
}

void TestUartSession::initFailsOnMissingPort()
{
    MessageCapture log;
    UartSession session(QStringLiteral("/dev/q7411-no-such-port"), true);
    UartCfgStruct cfg = defaultCfg();
    QCOMPARE(session.init(cfg), -1);
    const QStringList m = log.messages();
    QVERIFY(m.indexOf("Init err!") > m.indexOf("Uart Open failed! port:/dev/q7411-no-such-port"));
}

void TestUartSession::framedWriteSendsOneFrame_data()
{
    QTest::addColumn<int>("cmd");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QByteArray>("wire");
    QTest::newRow("empty payload") << 0xB1 << QByteArray() << QByteArray::fromHex("bbddb10000d7");
    QTest::newRow("two bytes") << 0xA1 << QByteArray::fromHex("1234")
                               << QByteArray::fromHex("bbdda102001234e3");
}

void TestUartSession::framedWriteSendsOneFrame()
{
    QFETCH(int, cmd);
    QFETCH(QByteArray, payload);
    QFETCH(QByteArray, wire);
    Rig rig;
    QVERIFY(rig.open());
    QCOMPARE(rig.session->write(char(cmd), payload.isEmpty() ? nullptr : payload.data(), payload.size(), 0),
             wire.size());
    QCOMPARE(rig.sent(wire.size()), wire);
}

void TestUartSession::framedWriteRefusesOversizedPayload()
{
    Rig rig;
    QVERIFY(rig.open());
    QByteArray big(70000, 'x');
    MessageCapture log;
    QCOMPARE(rig.session->write(char(0xA2), big.data(), 65535, kReplyMs), -1);
    QCOMPARE(rig.session->write(char(0xA2), big.data(), 65536 + 4, kReplyMs), -1);
    QCOMPARE(log.count("write err"), 2);
    pumpEvents(50);
    QCOMPARE(rig.pty.readAvailable(50), QByteArray());
}

void TestUartSession::framedReplies_data()
{
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<int>("badFrames");

    const QByteArray frame = deviceFrame(0xB1, QByteArray::fromHex("1234"));
    QCOMPARE(frame, QByteArray::fromHex("aaddb102001234e2"));
    const QByteArray other = deviceFrame(0xA1, QByteArray::fromHex("00"));
    QByteArray wrong = frame;
    wrong[wrong.size() - 1] = char(wrong.at(wrong.size() - 1) ^ 0x01);

    QTest::newRow("one frame") << QList<QByteArray>{frame} << QStringList{msg(0xB1, "\x12\x34")} << 0;
    QTest::newRow("split after the length") << QList<QByteArray>{frame.left(5), frame.mid(5)}
                                            << QStringList{msg(0xB1, "\x12\x34")} << 0;
    QTest::newRow("split inside the marks") << QList<QByteArray>{frame.left(1), frame.mid(1)}
                                            << QStringList{msg(0xB1, "\x12\x34")} << 0;
    QTest::newRow("two frames in one chunk") << QList<QByteArray>{frame + other}
                                             << QStringList{msg(0xB1, "\x12\x34"), msg(0xA1, QByteArray(1, 0))}
                                             << 0;
    QTest::newRow("noise before the frame") << QList<QByteArray>{QByteArray::fromHex("00ff12") + frame}
                                            << QStringList{msg(0xB1, "\x12\x34")} << 0;
    QTest::newRow("wrong check byte") << QList<QByteArray>{wrong} << QStringList{"timeout"} << 1;
    QTest::newRow("wrong then good") << QList<QByteArray>{wrong + frame} << QStringList{msg(0xB1, "\x12\x34")}
                                     << 1;
}

// The reply timer stops at the last byte of a good frame, so no time-out
// follows it; a broken frame leaves it running.
void TestUartSession::framedReplies()
{
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QStringList, expected);
    QFETCH(int, badFrames);
    Rig rig;
    QVERIFY(rig.open());
    MessageCapture log;
    QVERIFY(rig.framedQuery());
    for (int i = 0; i < chunks.size(); ++i) {
        QVERIFY(rig.deliver(chunks.at(i)));
        if (i + 1 < chunks.size())
            QCOMPARE(rig.recorder.events, QStringList());
    }
    pumpEventsUntil([&] { return rig.recorder.events.size() >= expected.size(); }, 2000);
    pumpEvents(kReplyMs + 150);
    QCOMPARE(rig.recorder.events, expected);
    QCOMPARE(log.count("错误的HUP包"), badFrames);
    QVERIFY(!rig.recorder.wrongSender);
}

// The unpacker's state outlives time-outs and writes: a frame cut after its
// length field takes the next answer as its payload and check byte, so that
// answer is lost too and its exchange ends in a time-out.
void TestUartSession::cutFrameAbsorbsNextAnswer()
{
    Rig rig;
    QVERIFY(rig.open());
    MessageCapture log;
    QVERIFY(rig.framedQuery());
    QVERIFY(rig.deliver(QByteArray::fromHex("aadd010400"))); // declares 4 bytes, sends none
    QVERIFY(pumpEventsUntil([&] { return rig.recorder.events.size() == 1; }, 3000));

    QVERIFY(rig.framedQuery());
    const QByteArray answer = deviceFrame(0xB1, QByteArray::fromHex("1234"));
    QVERIFY(rig.deliver(answer)); // aa dd b1 02 end the payload, 00 is the check byte
    QVERIFY(pumpEventsUntil([&] { return rig.recorder.events.size() == 2; }, 3000));
    QCOMPARE(rig.recorder.events, QStringList({"timeout", "timeout"}));
    QCOMPARE(log.count("错误的HUP包"), 1);

    // The codec looks for a start mark again: the next answer gets through.
    QVERIFY(rig.framedQuery());
    QVERIFY(rig.deliver(answer));
    QVERIFY(pumpEventsUntil([&] { return rig.recorder.events.size() == 3; }, 3000));
    QCOMPARE(rig.recorder.events.last(), msg(0xB1, QByteArray::fromHex("1234")));
}

void TestUartSession::rawChunksAreMessages()
{
    Rig rig;
    QVERIFY(rig.open());
    QByteArray probe("\x55\xAA", 2);
    QCOMPARE(rig.session->write(probe.data(), probe.size(), kReplyMs), 2);
    QCOMPARE(rig.sent(2), probe);
    MessageCapture log;
    const QList<QByteArray> chunks{QByteArray("\x01\x02", 2), deviceFrame(0xB1, {}), QByteArray(1, 0)};
    for (const QByteArray &chunk : chunks)
        QVERIFY(rig.deliver(chunk));
    pumpEvents(kReplyMs + 150);
    QStringList expected;
    for (const QByteArray &chunk : chunks)
        expected << msg(0, chunk);
    QCOMPARE(rig.recorder.events, expected);
}

void TestUartSession::modeFollowsLastSuccessfulWrite()
{
    Rig rig;
    QVERIFY(rig.open());
    MessageCapture log;
    const QByteArray frame = deviceFrame(0xB1, QByteArray::fromHex("01"));
    QByteArray raw("x");

    // A raw write after a framed one: the framed command's answer comes raw.
    QVERIFY(rig.framedQuery(0xB1, 0));
    QCOMPARE(rig.session->write(raw.data(), 1, 0), 1);
    QVERIFY(rig.deliver(frame));
    QVERIFY(rig.framedQuery(0xB1, 0));
    QVERIFY(rig.deliver(frame));
    pumpEventsUntil([&] { return rig.recorder.events.size() >= 2; }, 1000);
    QCOMPARE(rig.recorder.events, QStringList({msg(0, frame), msg(0xB1, "\x01")}));
}

void TestUartSession::failedRawWriteKeepsModeAndTimer()
{
    Rig rig;
    QVERIFY(rig.open());
    MessageCapture log;
    QVERIFY(rig.framedQuery(0xB1, 0)); // framed, no timer
    QCOMPARE(rig.session->write(nullptr, 4, kReplyMs), -1);
    QByteArray raw("x");
    QCOMPARE(rig.session->write(raw.data(), 0, kReplyMs), -1);
    QCOMPARE(log.count("write err"), 2);
    pumpEvents(kReplyMs + 150);
    QCOMPARE(rig.recorder.events, QStringList()); // no timer was started
    QVERIFY(rig.deliver(deviceFrame(0xB1, "A")));
    pumpEventsUntil([&] { return !rig.recorder.events.isEmpty(); }, 1000);
    QCOMPARE(rig.recorder.events, QStringList({msg(0xB1, "A")})); // still framed
}

void TestUartSession::replyTimeZeroKeepsRunningTimer()
{
    Rig rig;
    QVERIFY(rig.open());
    MessageCapture log;
    QVERIFY(rig.framedQuery(0xB1, kReplyMs));
    QVERIFY(rig.framedQuery(0xB2, 0));
    QVERIFY(pumpEventsUntil([&] { return !rig.recorder.events.isEmpty(); }, 3000));
    pumpEvents(kReplyMs + 150);
    QCOMPARE(rig.recorder.events, QStringList({"timeout"}));
    QCOMPARE(log.count("串口超时"), 1);
}

void TestUartSession::newWriteRestartsTheReplyTimer_data()
{
    QTest::addColumn<int>("firstMs");
    QTest::addColumn<int>("secondMs");
    QTest::addColumn<int>("earliestMs"); // the time-out, counted from the second write
    QTest::addColumn<int>("latestMs");

    // The latest times lie far below the first write's time, so that a
    // loaded machine's late timers cannot reach them.
    QTest::newRow("20000 ms, then 100 ms") << 20000 << 100 << 90 << 10000;
    QTest::newRow("100 ms, then 600 ms") << 100 << 600 << 540 << 10000;
}

// A write with a reply time restarts a running reply timer with its own
// interval: the time-out follows the second write's time, not the first's.
void TestUartSession::newWriteRestartsTheReplyTimer()
{
    QFETCH(int, firstMs);
    QFETCH(int, secondMs);
    QFETCH(int, earliestMs);
    QFETCH(int, latestMs);
    Rig rig;
    QVERIFY(rig.open());
    MessageCapture log;
    QVERIFY(rig.framedQuery(0xB1, firstMs));
    QElapsedTimer clock;
    clock.start();
    QVERIFY(rig.framedQuery(0xB2, secondMs));
    QVERIFY(pumpEventsUntil([&] { return !rig.recorder.events.isEmpty(); }, firstMs + secondMs + 1000));
    const qint64 elapsed = clock.elapsed();
    QVERIFY2(elapsed >= earliestMs && elapsed <= latestMs, qPrintable(QString::number(elapsed)));
    QCOMPARE(rig.recorder.events, QStringList({"timeout"}));
}

void TestUartSession::portErrorThenTimeout()
{
    Rig rig;
    QVERIFY(rig.open());
    MessageCapture log;
    QVERIFY(rig.framedQuery(0xB1, kReplyMs));
    rig.pty.unplug();
    QVERIFY(pumpEventsUntil([&] { return rig.recorder.events.size() >= 2; }, 3000));
    pumpEvents(150);
    QCOMPARE(rig.recorder.events, QStringList({"err", "timeout"}));
    QCOMPARE(log.count("UartSession On Err"), 1);
    QCOMPARE(log.countStartingWith("串口断开连接或其它错误:" + rig.session->get_comname() + " : "), 1);

    QVERIFY(!rig.framedQuery(0xB1, kReplyMs));
    QCOMPARE(log.count("write err"), 1);
}

void TestUartSession::baudRateSeenOnMaster_data()
{
    QTest::addColumn<int>("baud");
    QTest::newRow("19200") << 19200;
    QTest::newRow("230400") << 230400;
}

void TestUartSession::baudRateSeenOnMaster()
{
    QFETCH(int, baud);
    Rig rig;
    QVERIFY(rig.open());
    QCOMPARE(rig.pty.baudRate(), 115200);
    QVERIFY(rig.session->set_baudrate(baud));
    QCOMPARE(rig.pty.baudRate(), baud);
}

// A receiver that closes the session from inside one of its events, as the
// registry does, only marks it; the session deletes itself once the port's
// or the timer's notification has returned. Run under AddressSanitizer.
void TestUartSession::closedInsideItsOwnEvent_data()
{
    QTest::addColumn<QString>("event");
    QTest::newRow("framed message") << "framed";
    QTest::newRow("raw message") << "raw";
    QTest::newRow("time-out") << "timeout";
    QTest::newRow("port error") << "err";
}

void TestUartSession::closedInsideItsOwnEvent()
{
    QFETCH(QString, event);
    PseudoTerminal pty;
    QPointer<UartSession> session = new UartSession(pty.slaveName(), true);
    UartCfgStruct cfg = defaultCfg();
    QCOMPARE(session->init(cfg), 0);
    int events = 0;
    bool busyInside = false;
    auto closeFromInside = [&] {
        ++events;
        busyInside = session->isUnpacking();
        session->delete_self_later();
    };
    connect(session, &UartSession::uartsession_signal_on_msg, session, closeFromInside, Qt::DirectConnection);
    connect(session, &UartSession::uartsession_signal_ask_timeout, session, closeFromInside, Qt::DirectConnection);
    connect(session, &UartSession::uartsession_signal_on_err, session, closeFromInside, Qt::DirectConnection);
    // Deleted through the event loop, never at once inside the toolkit's
    // notification (a bad write there is beyond the sanitizers' reach).
    DeferredDeleteWatch watch;
    session->installEventFilter(&watch);
    bool deferred = false;
    connect(session, &QObject::destroyed, [&] { deferred = watch.seen; });
    MessageCapture log;

    const QByteArray frame = deviceFrame(0xB1, "ok");
    QByteArray raw("r");
    if (event == "framed") {
        QCOMPARE(session->write(char(0xB1), nullptr, 0, 0), 6);
        QVERIFY(pty.write(frame + frame)); // the loop goes on after the close
    } else if (event == "raw") {
        QCOMPARE(session->write(raw.data(), 1, 0), 1);
        QVERIFY(pty.write(frame));
    } else if (event == "timeout") {
        QCOMPARE(session->write(char(0xB1), nullptr, 0, 50), 6);
    } else {
        pty.unplug();
    }
    QVERIFY(pumpEventsUntil([&] { return session.isNull(); }, 3000));
    QVERIFY(deferred);
    QVERIFY(busyInside);
    QVERIFY(events >= 1);
    QCOMPARE(log.count("deleted this"), 1);
    QCOMPARE(log.count("Not Inited"), 0); // the deletion closed an open session
}

QTEST_GUILESS_MAIN(TestUartSession)
#include "tst_uartsession.moc"
