// The session registry against real pseudo-terminals: every reply, time-out
// and port error becomes one queue record of the right layout, in the
// session's queue, only while the owning thread lets its events run.
#include "support/deviceframe.h"
#include "support/eventpump.h"
#include "support/messagecapture.h"
#include "support/pseudoterminal.h"
#include "support/testdir.h"

#include "User/Module/buffmanage/buffmanage.h"
#include "User/Module/communication/communication.h"
#include "User/Module/communication/recordwait.h"
#include "User/Module/communication/uartsession.h"

#include <QDir>
#include <QtEndian>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QSet>
#include <QtTest>

#include <atomic>
#include <memory>
#include <mutex>

namespace {

const int kReplyMs = 300;

struct Record
{
    int size = 0;
    QByteArray portField;
    int status = -1;
    int cmd = -1;
    QByteArray payload;

    QString port() const { return QString::fromUtf8(portField.constData()); }
};

// Read at the fixed byte offsets of the record (little-endian hosts), not
// through the struct, so that the layout itself is checked.
Record parse(const char *data, int size)
{
    Record r;
    r.size = size;
    if (size < 73)
        return r;
    r.portField = QByteArray(data, 64);
    r.status = qFromLittleEndian<qint32>(data + 64);
    r.cmd = uchar(data[68]);
    r.payload = QByteArray(data + 73, size - 73);
    if (qFromLittleEndian<qint32>(data + 69) != r.payload.size())
        r.status = -100; // length field disagrees with the record size
    return r;
}

// Polls with a zero wait while letting events run, as the callers do.
template<typename Handle>
Record nextRecord(Handle handle, int timeoutMs = 2000)
{
    QByteArray buf(70000, '\0');
    int n = 0;
    pumpEventsUntil([&] { return (n = Communication::get_instance()->read(buf.data(), buf.size(), 0, handle)) != 0; },
                    timeoutMs);
    return n > 0 ? parse(buf.constData(), n) : Record();
}

template<typename Handle>
bool queueIsEmpty(Handle handle)
{
    char buf[1024];
    return Communication::get_instance()->read(buf, int(sizeof buf), 0, handle) == 0;
}

QString recordText(const Record &r)
{
    return QStringLiteral("%1 %2 %3").arg(r.status).arg(r.cmd, 2, 16, QLatin1Char('0'))
        .arg(QString::fromLatin1(r.payload.toHex()));
}

// The device side sees the session's bytes only while events run.
QByteArray sentByProgram(PseudoTerminal &pty, int count)
{
    QByteArray got;
    pumpEventsUntil([&] { return (got += pty.read(count - got.size(), 1)).size() >= count; }, 2000);
    return got;
}

// A session with a queue of its own, named as the upgrade worker names it.
void *openOwnSession(Communication *comm, const PseudoTerminal &pty)
{
    return comm->add_session(pty.slaveName(), "FiFo" + pty.slaveName(), true);
}

const QByteArray kQuery = QByteArray::fromHex("bbddb10000d7");

} // namespace

class TestCommunication : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void framedExchangeGivesOneRecord();
    void noAnswerGivesTimeoutRecord();
    void unplugGivesErrorThenTimeout();
    void framedStream_data();
    void framedStream();
    void rawChunksGiveRecords();
    void failedRawWriteKeepsFramedMode();
    void replyTooLargeForTheQueueEndsInTimeOut();
    void baudRateSeenOnMaster_data();
    void baudRateSeenOnMaster();
    void debugSwitch();
    void twoSessionsShareOneQueue();
    void closedInsideReceiveLoop();
    void portNameInRecord_data();
    void portNameInRecord();
    void closeAndLookupRules();
    void addSessionFailsOnMissingPort();
    void payloadReadForm();
    void addSessionMultithread();
    void sessionsOwnedByWorkerThreads();
    void closedAfterItsThreadEnded();
    void closeByNameWhileAnotherThreadCloses();
    void instanceLifecycle();
    void setTimeoutAndDelSessions();

private:
    TestDir *m_dir = nullptr;
    MessageCapture *m_log = nullptr;
};

void TestCommunication::init()
{
    m_dir = new TestDir;
    m_log = new MessageCapture;
}

void TestCommunication::cleanup()
{
    Communication::destroy_instance();
    BuffManage::destroy_instance();
    pumpEvents(1); // sessions marked for deletion
    delete m_log;
    m_log = nullptr;
    delete m_dir;
    m_dir = nullptr;
}

void TestCommunication::framedExchangeGivesOneRecord()
{
    PseudoTerminal pty;
    Communication *comm = Communication::get_instance();
    void *session = openOwnSession(comm, pty);
    QVERIFY(session);
    QCOMPARE(comm->write(char(0xB1), nullptr, 0, session, kReplyMs), 6);
    QCOMPARE(sentByProgram(pty, 6), kQuery);
    QVERIFY(pty.write(deviceFrame(0xB1, QByteArray::fromHex("1234"))));

    const Record r = nextRecord(session);
    QCOMPARE(r.size, 75);
    QCOMPARE(r.port(), pty.slaveName());
    QCOMPARE(recordText(r), QStringLiteral("0 b1 1234"));
    pumpEvents(kReplyMs + 150);
    QVERIFY(queueIsEmpty(session));
    QCOMPARE(m_log->count("On Msg"), 1);
    QCOMPARE(m_log->count("On Timeout"), 0);
    comm->del_session(session);
}

void TestCommunication::noAnswerGivesTimeoutRecord()
{
    PseudoTerminal pty;
    Communication *comm = Communication::get_instance();
    void *session = openOwnSession(comm, pty);
    QVERIFY(session);
    QCOMPARE(comm->write(char(0xB1), nullptr, 0, session, 100), 6);

    // Without events the reply timer cannot expire, however long it takes.
    QThread::msleep(300);
    QVERIFY(queueIsEmpty(session));

    const Record r = nextRecord(session);
    QCOMPARE(r.size, 73);
    QCOMPARE(r.port(), pty.slaveName());
    QCOMPARE(recordText(r), QStringLiteral("2 00 "));
    QCOMPARE(m_log->count("串口超时"), 1);
    QCOMPARE(m_log->count("On Timeout"), 1);
    pumpEvents(250);
    QVERIFY(queueIsEmpty(session));
    comm->del_session(session);
}

// A pseudo-terminal reports ReadError where an adapter reports
// ResourceError; either way the port's error line comes once, with the
// toolkit's code, and the running reply timer still expires.
void TestCommunication::unplugGivesErrorThenTimeout()
{
    PseudoTerminal pty;
    const QString name = pty.slaveName();
    Communication *comm = Communication::get_instance();
    void *session = comm->add_session(name, "FiFo" + name, true);
    QVERIFY(session);
    QCOMPARE(comm->write(char(0xB1), nullptr, 0, session, kReplyMs), 6);
    pty.unplug();

    const Record err = nextRecord(session);
    QCOMPARE(recordText(err), QStringLiteral("1 00 "));
    QCOMPARE(err.size, 73);
    const Record timeout = nextRecord(session);
    QCOMPARE(recordText(timeout), QStringLiteral("2 00 "));
    pumpEvents(150);
    QVERIFY(queueIsEmpty(session));

    const QStringList lines = m_log->messages().filter("串口断开连接或其它错误:" + name + " : ");
    QCOMPARE(lines.size(), 1);
    bool numeric = false;
    QVERIFY(lines.first().section(" : ", 1).toInt(&numeric) != QSerialPort::NoError && numeric);
    QCOMPARE(m_log->count("UartSession On Err"), 1);
    QCOMPARE(m_log->count("On Err"), 1);

    QCOMPARE(comm->write(char(0xB1), nullptr, 0, session, kReplyMs), -1);
    comm->del_session(session);
}

void TestCommunication::framedStream_data()
{
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QStringList>("records");
    QTest::addColumn<int>("badFrames");

    const QByteArray a = deviceFrame(0xB1, QByteArray::fromHex("0102"));
    const QByteArray b = deviceFrame(0xA3, QByteArray());
    QByteArray wrong = a;
    wrong[wrong.size() - 1] = char(wrong.at(wrong.size() - 1) ^ 0x80);

    QTest::newRow("split over two chunks") << QList<QByteArray>{a.left(4), a.mid(4)} << QStringList{"0 b1 0102"}
                                           << 0;
    QTest::newRow("two frames in one chunk") << QList<QByteArray>{a + b} << QStringList{"0 b1 0102", "0 a3 "} << 0;
    QTest::newRow("noise before a frame") << QList<QByteArray>{QByteArray::fromHex("00ff12") + a}
                                          << QStringList{"0 b1 0102"} << 0;
    QTest::newRow("wrong check byte") << QList<QByteArray>{wrong} << QStringList{"2 00 "} << 1;
}

void TestCommunication::framedStream()
{
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QStringList, records);
    QFETCH(int, badFrames);
    PseudoTerminal pty;
    Communication *comm = Communication::get_instance();
    void *session = openOwnSession(comm, pty);
    QVERIFY(session);
    QCOMPARE(comm->write(char(0xB1), nullptr, 0, session, kReplyMs), 6);
    for (const QByteArray &chunk : chunks)
        QVERIFY(pty.deliver(chunk));
    QStringList got;
    for (int i = 0; i < records.size(); ++i)
        got << recordText(nextRecord(session));
    pumpEvents(kReplyMs + 150);
    QVERIFY(queueIsEmpty(session));
    QCOMPARE(got, records);
    QCOMPARE(m_log->count("错误的HUP包"), badFrames);
    comm->del_session(session);
}

void TestCommunication::rawChunksGiveRecords()
{
    PseudoTerminal pty;
    Communication *comm = Communication::get_instance();
    void *session = openOwnSession(comm, pty);
    QVERIFY(session);
    QByteArray hello("\x00\x01\x02", 3);
    QCOMPARE(comm->write(hello.data(), hello.size(), session, kReplyMs), 3);
    QCOMPARE(sentByProgram(pty, 3), hello);

    const QList<QByteArray> chunks{QByteArray("\x10\x11", 2), deviceFrame(0xB1, "x"), QByteArray(1, '\0')};
    QStringList expected;
    QStringList got;
    for (const QByteArray &chunk : chunks) {
        QVERIFY(pty.write(chunk));
        got << recordText(nextRecord(session)); // one record per chunk
        expected << "0 00 " + QString::fromLatin1(chunk.toHex());
    }
    pumpEvents(kReplyMs + 150); // the first chunk stopped the reply timer
    QVERIFY(queueIsEmpty(session));
    QCOMPARE(got, expected);
    comm->del_session(session);
}

void TestCommunication::failedRawWriteKeepsFramedMode()
{
    PseudoTerminal pty;
    Communication *comm = Communication::get_instance();
    void *session = openOwnSession(comm, pty);
    QVERIFY(session);
    QCOMPARE(comm->write(char(0xB1), nullptr, 0, session, kReplyMs), 6);
    QCOMPARE(comm->write(nullptr, 5, session, 0), -1);
    QCOMPARE(m_log->count("write err"), 1);
    QVERIFY(pty.write(deviceFrame(0xB1, "ok")));
    QCOMPARE(recordText(nextRecord(session)), QStringLiteral("0 b1 6f6b"));
    comm->del_session(session);
}

// A reply whose record the queue can never hold is not lost without a
// trace: the caller, waiting for the reply, a time-out or an error, gets a
// time-out record at once, long before the reply time has passed.
void TestCommunication::replyTooLargeForTheQueueEndsInTimeOut()
{
    const int replyMs = 5000;
    PseudoTerminal pty;
    Communication *comm = Communication::get_instance();
    void *session = openOwnSession(comm, pty);
    QVERIFY(session);
    QCOMPARE(comm->write(char(0xA2), nullptr, 0, session, replyMs), 6);
    QVERIFY(pty.write(deviceFrame(0xA2, QByteArray(9000, 'r'))));

    RecordWait::Plan plan;
    plan.boundMs = replyMs - 1000;
    const WaitOutcome outcome = RecordWait::wait(RecordWait::sessionReader(session), plan, nullptr,
                                                 [](const CommRecordView &) { return RecordWait::Verdict::Accept; });
    QCOMPARE(waitOutcomeName(outcome), waitOutcomeName(WaitOutcome::TimeOut));
    const QStringList refused =
        m_log->messages().filter("queue refused a record of 9073 bytes, time-out record written instead");
    QCOMPARE(refused.size(), 1);
    QVERIFY(refused.first().startsWith("[ User/Module/communication : "));

    // The queue goes on: the next exchange gets its reply.
    QCOMPARE(comm->write(char(0xA2), nullptr, 0, session, replyMs), 6);
    QVERIFY(pty.write(deviceFrame(0xA2, QByteArray(8111, 's'))));
    const Record r = nextRecord(session);
    QCOMPARE(r.status, int(COMM_STATUS_MSG));
    QCOMPARE(r.payload, QByteArray(8111, 's'));
    comm->del_session(session);
}

void TestCommunication::baudRateSeenOnMaster_data()
{
    QTest::addColumn<int>("baud");
    QTest::newRow("19200") << 19200;
    QTest::newRow("230400") << 230400;
}

void TestCommunication::baudRateSeenOnMaster()
{
    QFETCH(int, baud);
    PseudoTerminal pty;
    Communication *comm = Communication::get_instance();
    void *session = openOwnSession(comm, pty);
    QVERIFY(session);
    QCOMPARE(pty.baudRate(), 115200);
    QVERIFY(comm->set_baudrate(baud, session));
    QCOMPARE(pty.baudRate(), baud);
    comm->del_session(session);
    QVERIFY(!comm->set_baudrate(baud, session)); // no longer listed
}

void TestCommunication::debugSwitch()
{
    PseudoTerminal pty;
    Communication *comm = Communication::get_instance();
    void *session = openOwnSession(comm, pty);
    QVERIFY(session);
    comm->set_debug_msg(false, session);
    m_log->clear();
    QCOMPARE(comm->write(char(0xB1), nullptr, 0, session, kReplyMs), 6);
    QVERIFY(pty.write(deviceFrame(0xB1, "q")));
    QCOMPARE(recordText(nextRecord(session)), QStringLiteral("0 b1 71"));
    QCOMPARE(m_log->messages(), QStringList());
    comm->del_session(session);
}

// The prober's way: one handle opened before the sessions reads the records
// of all of them, each naming its own port.
void TestCommunication::twoSessionsShareOneQueue()
{
    Communication *comm = Communication::get_instance();
    const long all = comm->open_fifo("AllComFiFo");
    QVERIFY(all != 0);
    PseudoTerminal pty1;
    PseudoTerminal pty2;
    void *s1 = comm->add_session(pty1.slaveName(), "AllComFiFo", true);
    void *s2 = comm->add_session(pty2.slaveName(), "AllComFiFo", true);
    QVERIFY(s1 && s2);
    QCOMPARE(comm->write(char(0xB1), nullptr, 0, s1, kReplyMs), 6);
    QCOMPARE(comm->write(char(0xB1), nullptr, 0, s2, kReplyMs), 6);
    QVERIFY(pty1.write(deviceFrame(0xB1, "one")));
    QVERIFY(pty2.write(deviceFrame(0xB1, "two")));

    QSet<QString> got;
    for (int i = 0; i < 2; ++i) {
        const Record r = nextRecord(all);
        got << r.port() + "=" + recordText(r);
        comm->del_session(r.port());
    }
    const QSet<QString> expected{pty1.slaveName() + "=0 b1 6f6e65", pty2.slaveName() + "=0 b1 74776f"};
    QCOMPARE(got, expected);
    pumpEvents(kReplyMs + 150);
    QVERIFY(queueIsEmpty(all)); // closed sessions write nothing more
    QCOMPARE(comm->close_fifo(all), 0);
    QCOMPARE(comm->close_fifo(all), -1);
}

// A receiver that closes the session from a slot reached by its own message
// gets "delete later"; the second frame of the same chunk gives no record,
// and the session goes away after the loop. Run under AddressSanitizer.
void TestCommunication::closedInsideReceiveLoop()
{
    PseudoTerminal pty;
    Communication *comm = Communication::get_instance();
    const long watch = comm->open_fifo("FiFoWatch");
    void *handle = comm->add_session(pty.slaveName(), "FiFoWatch", true);
    QVERIFY(handle);
    QPointer<UartSession> session = static_cast<UartSession *>(handle);
    connect(session, &UartSession::uartsession_signal_on_msg, session,
            [comm](char, char *, int, void *s) { comm->del_session(s); }, Qt::DirectConnection);
    QCOMPARE(comm->write(char(0xB1), nullptr, 0, handle, kReplyMs), 6);
    QVERIFY(pty.write(deviceFrame(0xB1, "1") + deviceFrame(0xB1, "2")));

    QVERIFY(pumpEventsUntil([&] { return session.isNull(); }, 2000));
    QCOMPARE(recordText(nextRecord(watch)), QStringLiteral("0 b1 31"));
    pumpEvents(kReplyMs + 150);
    QVERIFY(queueIsEmpty(watch));
    const QStringList m = m_log->messages();
    const int later = m.indexOf("delete later");
    QVERIFY(later > 0);
    QCOMPARE(m.at(later + 1), QString::asprintf("Session:%p deleted,%d", handle, 0));
    QVERIFY(m.indexOf("deleted this") > later);
    QCOMPARE(m_log->count("On Msg"), 1);
    char buf[128]; // unlisted now

    QCOMPARE(comm->read(buf, int(sizeof buf), 0, handle), -1);
}

void TestCommunication::portNameInRecord_data()
{
    QTest::addColumn<int>("length");
    QTest::newRow("63") << 63;
    QTest::newRow("64") << 64;
    QTest::newRow("90") << 90;
}

// Long names come from a link to the pseudo-terminal in the test folder.
void TestCommunication::portNameInRecord()
{
    QFETCH(int, length);
    PseudoTerminal pty;
    QString name = QDir::currentPath() + "/p";
    if (name.size() > 60)
        QSKIP("the temporary folder's path is too long for a 63-character port name");
    name += QString(length - name.size(), 'x');
    QCOMPARE(name.size(), length);
    QVERIFY(QFile::link(pty.slaveName(), name));

    Communication *comm = Communication::get_instance();
    void *session = comm->add_session(name, "FiFoLong", true);
    QVERIFY(session);
    QCOMPARE(comm->write(char(0xB1), nullptr, 0, session, 50), 6);
    const Record r = nextRecord(session);
    QCOMPARE(r.status, int(COMM_STATUS_TIMEOUT));
    QByteArray field = name.toUtf8().left(63);
    field.append(QByteArray(64 - field.size(), '\0'));
    QCOMPARE(r.portField, field);
    QCOMPARE(r.portField.at(63), '\0');
    comm->del_session(session);
}

void TestCommunication::closeAndLookupRules()
{
    Communication *comm = Communication::get_instance();
    comm->del_session(QStringLiteral("COM9"));
    comm->del_session(static_cast<void *>(nullptr));
    QCOMPARE(m_log->count("test deinit"), 0); // nothing listed: silent

    PseudoTerminal pty;
    void *session = comm->add_session(pty.slaveName(), "FiFoRules", true);
    QVERIFY(session);
    QCOMPARE(comm->get_com_name(session), pty.slaveName());
    comm->del_session(QStringLiteral("COM9"));
    comm->del_session(pty.slaveName().toUpper());
    QCOMPARE(m_log->count("test deinit"), 2);

    m_log->clear();
    comm->del_session(pty.slaveName());
    const QStringList m = m_log->messages();
    QVERIFY(m.filter("del_session").size() == 1 && m.filter("del_session").first().endsWith("\n delete"));
    QCOMPARE(m.last(), QString::asprintf("Session:%p deleted,%d", session, 0));
    QCOMPARE(comm->get_com_name(session), QString());
    char buf[128];
    QCOMPARE(comm->read(buf, int(sizeof buf), 0, session), -1);

    m_log->clear();
    QCOMPARE(comm->write(char(0xB1), nullptr, 0, nullptr, 100), -1);
    QCOMPARE(comm->write(buf, 1, nullptr, 100), -1);
    const QStringList bad = m_log->messages().filter("\"communication write bad param\"");
    QCOMPARE(bad.size(), 2);
    QVERIFY(bad.first().startsWith("[ User/Module/communication : "));
}

void TestCommunication::addSessionFailsOnMissingPort()
{
    Communication *comm = Communication::get_instance();
    QVERIFY(!comm->add_session("/dev/q7411-no-such-port", "FiFoNone", true));
    const QStringList m = m_log->messages();
    const int failed = m.indexOf(QRegularExpression(".*add_session.*\n \"Communication Session Init failed\""));
    QVERIFY(failed > m.indexOf("Init err!"));
    QVERIFY(m.at(failed + 1).endsWith("\n delete"));
    QCOMPARE(m.at(failed + 2), QStringLiteral("Not Inited"));
}

void TestCommunication::payloadReadForm()
{
    PseudoTerminal pty;
    Communication *comm = Communication::get_instance();
    void *session = comm->add_session(pty.slaveName(), "FiFoPayload", true);
    QVERIFY(session);
    QCOMPARE(comm->write(char(0xB1), nullptr, 0, session, 100), 6);
    QVERIFY(pty.write(deviceFrame(0xB1, "abcdef")));
    char buf[4];
    char cmd = 0;
    int n = 0;
    pumpEventsUntil([&] { return (n = comm->read(buf, 4, cmd, 0, session)) != 0; }, 2000);
    QCOMPARE(n, 4);
    QCOMPARE(uchar(cmd), uchar(0xB1));
    QCOMPARE(QByteArray(buf, 4), QByteArray("abcd"));
    QCOMPARE(comm->write(char(0xB1), nullptr, 0, session, 50), 6);
    pumpEventsUntil([&] { return (n = comm->read(buf, 4, cmd, 0, session)) != 0; }, 2000);
    QCOMPARE(n, -1); // a time-out record
    comm->del_session(session);
}

// On the registry's thread the slot runs through the signal; on another
// thread the caller runs it itself and owns the new session.
void TestCommunication::addSessionMultithread()
{
    PseudoTerminal pty1;
    PseudoTerminal pty2;
    Communication *comm = Communication::get_instance();
    void *here = comm->add_session_multithread(pty1.slaveName(), "FiFoMt", true);
    QVERIFY(here);
    QCOMPARE(static_cast<UartSession *>(here)->thread(), QThread::currentThread());

    // Atomics: QThread::wait() synchronises inside the toolkit, where
    // ThreadSanitizer does not see it.
    std::atomic<void *> there{nullptr};
    std::atomic<bool> ownedThere{false};
    QScopedPointer<QThread> worker(QThread::create([&] {
        void *session = comm->add_session_multithread(pty2.slaveName(), "FiFoMt", true);
        ownedThere = session && static_cast<UartSession *>(session)->thread() == QThread::currentThread();
        comm->del_session(session);
        there = session;
    }));
    worker->start();
    QVERIFY(worker->wait(5000));
    QVERIFY(there);
    QVERIFY(ownedThere);
    comm->del_session(here);
}

// The prober's and the workers' way: each thread opens its own session,
// lets its own events run while it polls, and gets its records; the
// registry and the queues are shared. Also run under ThreadSanitizer.
void TestCommunication::sessionsOwnedByWorkerThreads()
{
    Communication *comm = Communication::get_instance();
    const int threads = 3;
    QVector<QString> results(threads);
    // Handed over under a lock of our own: QThread::wait() synchronises
    // inside the toolkit, where ThreadSanitizer does not see it.
    std::mutex resultsMutex;
    QList<QThread *> workers;
    for (int t = 0; t < threads; ++t) {
        workers << QThread::create([comm, t, &results, &resultsMutex] {
            PseudoTerminal pty;
            void *session = openOwnSession(comm, pty);
            QString result;
            for (int round = 0; session && round < 5; ++round) {
                const QByteArray payload = QByteArray::number(t * 100 + round);
                if (comm->write(char(0xA1), nullptr, 0, session, 2000) != 6
                    || sentByProgram(pty, 6) != QByteArray::fromHex("bbdda10000c7")
                    || !pty.write(deviceFrame(0xA1, payload)))
                    break;
                const Record r = nextRecord(session);
                if (r.port() != pty.slaveName())
                    break;
                result += recordText(r) + ";";
            }
            comm->del_session(session);
            std::lock_guard<std::mutex> locker(resultsMutex);
            results[t] = result;
        });
    }
    for (QThread *worker : workers)
        worker->start();
    for (QThread *worker : workers) {
        QVERIFY(worker->wait(10000));
        delete worker;
    }
    std::lock_guard<std::mutex> locker(resultsMutex);
    for (int t = 0; t < threads; ++t) {
        QString expected;
        for (int round = 0; round < 5; ++round)
            expected += "0 a1 " + QString::fromLatin1(QByteArray::number(t * 100 + round).toHex()) + ";";
        QCOMPARE(results.at(t), expected);
    }
}

// The worker's destructor closes the session on the main thread after the
// worker's thread has ended, possibly with the reply timer still running.
void TestCommunication::closedAfterItsThreadEnded()
{
    PseudoTerminal pty;
    Communication *comm = Communication::get_instance();
    std::atomic<void *> opened{nullptr}; // see addSessionMultithread
    QScopedPointer<QThread> worker(QThread::create([&] {
        void *own = openOwnSession(comm, pty);
        comm->write(char(0xB1), nullptr, 0, own, 5000);
        sentByProgram(pty, 6);
        opened = own;
    }));
    worker->start();
    QVERIFY(worker->wait(5000));
    void *const session = opened;
    QVERIFY(session);

    comm->del_session(session);
    QCOMPARE(m_log->count(QString::asprintf("Session:%p deleted,%d", session, 0)), 1);
    // The port is free again: its lock and descriptor are gone.
    QSerialPort again(pty.slaveName());
    QVERIFY(again.open(QIODevice::ReadWrite));
}

// The prober closes by port name while a worker closes its own session by
// pointer: the name look-up must never touch a session that the other
// thread is deleting. Run under AddressSanitizer.
void TestCommunication::closeByNameWhileAnotherThreadCloses()
{
    Communication *comm = Communication::get_instance();
    PseudoTerminal pty;
    std::atomic<bool> done{false};
    std::atomic<int> opened{0};
    QScopedPointer<QThread> worker(QThread::create([&] {
        for (int round = 0; round < 40; ++round) {
            void *session = comm->add_session(pty.slaveName(), "FiFoRace", true);
            opened += session ? 1 : 0;
            comm->del_session(session);
        }
        done = true;
    }));
    worker->start();
    int closes = 0;
    QElapsedTimer clock;
    clock.start();
    while (!done && clock.elapsed() < 10000) {
        comm->del_session(QStringLiteral("COM-not-listed"));
        ++closes;
    }
    QVERIFY(worker->wait(10000));
    QCOMPARE(opened.load(), 40);
    QCOMPARE(m_log->countStartingWith("Session:"), 40);
    QVERIFY(m_log->count("test deinit") <= closes);
}

void TestCommunication::instanceLifecycle()
{
    Communication *comm = Communication::get_instance();
    QCOMPARE(Communication::get_instance(), comm);
    PseudoTerminal pty;
    std::unique_ptr<UartSession> forgotten(
        static_cast<UartSession *>(comm->add_session(pty.slaveName(), "FiFoLife", true)));
    QVERIFY(forgotten);

    m_log->clear();
    Communication::destroy_instance();
    const QStringList m = m_log->messages();
    QCOMPARE(m.size(), 1); // listed sessions are forgotten, not closed
    QVERIFY(m.first().startsWith("[ User/Module/communication : "));
    QVERIFY(m.first().contains(" : destroy_instance \""));
    QVERIFY(m.first().endsWith("] \n delete"));
    Communication::destroy_instance();
    QCOMPARE(m_log->messages().size(), 1);

    // A new, empty registry: nothing listed, so closing is silent.
    Communication::get_instance()->del_session(pty.slaveName());
    QCOMPARE(m_log->messages().size(), 1);
}

// set_timeout restarts the reply timer of a listed session without a write;
// del_sessions closes each session in turn.
void TestCommunication::setTimeoutAndDelSessions()
{
    PseudoTerminal pty1;
    PseudoTerminal pty2;
    Communication *comm = Communication::get_instance();
    void *s1 = comm->add_session(pty1.slaveName(), "FiFoTimer", true);
    void *s2 = comm->add_session(pty2.slaveName(), "FiFoTimer", true);
    QVERIFY(s1 && s2);
    comm->set_timeout(50, s1);
    QCOMPARE(recordText(nextRecord(s1)), QStringLiteral("2 00 "));

    m_log->clear();
    comm->del_sessions({s2, s1});
    QCOMPARE(m_log->messages().filter(QRegularExpression("^Session:")),
             QStringList({QString::asprintf("Session:%p deleted,%d", s2, 1),
                          QString::asprintf("Session:%p deleted,%d", s1, 0)}));
    comm->set_timeout(50, s1); // no longer listed: nothing happens
    QCOMPARE(comm->get_com_name(s1), QString());
}

QTEST_GUILESS_MAIN(TestCommunication)
#include "tst_communication.moc"
