// The one poll loop of the program against real pseudo-terminals: what ends
// a wait (an accepted record, a time-out, a port error, its bound, a stop
// request), and that every record reaches the judge whole.
#include "support/deviceframe.h"
#include "support/pseudoterminal.h"
#include "support/testdir.h"

#include "User/Module/communication/communication.h"
#include "User/Module/communication/recordwait.h"

#include <QElapsedTimer>
#include <QtTest>

#include <atomic>
#include <cstring>
#include <memory>

// QTest::addColumn needs a registered metatype to hold WaitOutcome values.
Q_DECLARE_METATYPE(WaitOutcome)

namespace {

const char kQuery = char(0xA1);
// This is the reply time passed to the write. Bounds are set well above it, so a silent line ends
// in TimeOut before the bound.
const int kReplyMs = 300;

// A framed session on a fresh pseudo-terminal, closed before the terminal.
struct Line
{
    // pty is declared first, so it is destroyed last, after the destructor body has deleted the
    // session that has it open.
    PseudoTerminal pty;
    void *session = nullptr;

    Line()
    {
        // session stays null if add_session fails, which endsAsTheLineAnswers checks.
        session = Communication::get_instance()->add_session(pty.slaveName(), QStringLiteral("FiFoWaitTest"),
                                                               true);
    }
    ~Line() { Communication::get_instance()->del_session(session); }

    bool query(int replyMs)
    {
        char selector = 0x34;
        // This sends command kQuery with the one-byte payload 0x34. It is true only when write
        // reports a positive count.
        return Communication::get_instance()->write(kQuery, &selector, 1, session, replyMs) > 0;
    }
};

RecordWait::Verdict acceptCommand(const CommRecordView &record, char cmd)
{
    // Skip lets the wait keep polling. Only a matching command ends it.
    return record.cmd == cmd ? RecordWait::Verdict::Accept : RecordWait::Verdict::Skip;
}

} // namespace

class TestRecordWait : public QObject
{
    Q_OBJECT

private slots:
    void endsAsTheLineAnswers_data();
    void endsAsTheLineAnswers();
    void boundEndsAWaitThatOnlySeesOtherCommands();
    void pollCountEndsASilentWait();
    void requestLeavesBeforeTheFirstRead();
    void stopRequestEndsTheWait();
    void visitorSeesStatusRecordsWhenAsked();
    void largeRecordArrivesWhole();
    void refusalEndsTheWait();
    void parseKeepsWithinTheRecord();

private:
    // One TestDir serves every test of the object: it is built before the first test and removed
    // after the last.
    TestDir m_dir;
};

void TestRecordWait::endsAsTheLineAnswers_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("unplug");
    QTest::addColumn<WaitOutcome>("outcome");

    QTest::newRow("answer") << deviceFrame(0xA1, "\x01") << false << WaitOutcome::Accepted;
    // The 0xB1 frame is skipped and the next frame is accepted, so Skip does not end the wait.
    QTest::newRow("other command, then answer")
        << deviceFrame(0xB1, "x") + deviceFrame(0xA1, "\x01") << false << WaitOutcome::Accepted;
    // With no reply, the session's timer yields a time-out record that ends the wait at about 300
    // ms, within the 2300 ms bound.
    QTest::newRow("silence") << QByteArray() << false << WaitOutcome::TimeOut;
    // An unplugged pseudo-terminal makes the port report an error, which ends the wait as
    // PortError rather than a time-out.
    QTest::newRow("unplug") << QByteArray() << true << WaitOutcome::PortError;
}

void TestRecordWait::endsAsTheLineAnswers()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, unplug);
    QFETCH(WaitOutcome, outcome);

    Line line;
    QVERIFY(line.session);
    QVERIFY(line.query(kReplyMs));
    if (!answer.isEmpty())
        QVERIFY(line.pty.write(answer));
    if (unplug)
        line.pty.unplug();

    RecordWait::Plan plan;
    // 300 + 2000 gives 2300 ms.
    plan.boundMs = kReplyMs + 2000;
    // A null stop flag means only the record, the port or the bound can end the wait.
    const WaitOutcome got = RecordWait::wait(RecordWait::sessionReader(line.session), plan, nullptr,
                                             [](const CommRecordView &r) { return acceptCommand(r, kQuery); });
    QCOMPARE(got, outcome);
}

// A frame with another command stops the reply timer, so no time-out record
// comes; only the wait's own bound ends it.
void TestRecordWait::boundEndsAWaitThatOnlySeesOtherCommands()
{
    Line line;
    QVERIFY(line.query(kReplyMs));
    QVERIFY(line.pty.write(deviceFrame(0xB1, "x")));

    RecordWait::Plan plan;
    plan.boundMs = 600;
    QElapsedTimer clock;
    clock.start();
    const WaitOutcome got = RecordWait::wait(RecordWait::sessionReader(line.session), plan, nullptr,
                                             [](const CommRecordView &r) { return acceptCommand(r, kQuery); });
    // The wait runs at least the full 600 ms and then reports Exhausted, not TimeOut.
    QCOMPARE(got, WaitOutcome::Exhausted);
    QVERIFY2(clock.elapsed() >= 600, qPrintable(QString::number(clock.elapsed())));
}

void TestRecordWait::pollCountEndsASilentWait()
{
    Line line;
    int reads = 0;
    RecordWait::Plan plan;
    // No query is sent and the judge skips everything, so only the poll count can end the wait.
    // Exactly 40 reads means one read per poll.
    plan.maxPolls = 40;
    const RecordWait::Reader counting = [&](char *buf, int len) {
        ++reads;
        return RecordWait::sessionReader(line.session)(buf, len);
    };
    const WaitOutcome got = RecordWait::wait(counting, plan, nullptr,
                                             [](const CommRecordView &) { return RecordWait::Verdict::Skip; });
    QCOMPARE(got, WaitOutcome::Exhausted);
    QCOMPARE(reads, 40);
}

// The port hands written bytes to the line only while its thread serves
// its events; the wait serves them before it first reads and sleeps, so a
// request is on the line without waiting for a poll's sleep.
void TestRecordWait::requestLeavesBeforeTheFirstRead()
{
    Line line;
    QVERIFY(line.query(kReplyMs));
    int pendingAtFirstRead = -1;
    RecordWait::Plan plan;
    // One poll means exactly one call of the reader.
    plan.maxPolls = 1;
    const RecordWait::Reader firstRead = [&](char *buf, int len) {
        // The terminal passes the bytes on a moment later; no events run
        // meanwhile.
        pendingAtFirstRead = line.pty.read(7, 500).size();
        return RecordWait::sessionReader(line.session)(buf, len);
    };
    RecordWait::wait(firstRead, plan, nullptr, [](const CommRecordView &) { return RecordWait::Verdict::Skip; });
    QCOMPARE(pendingAtFirstRead, 7); // BB DD A1 01 00 34 check
}

void TestRecordWait::stopRequestEndsTheWait()
{
    Line line;
    std::atomic<bool> stop{false};
    int reads = 0;
    const RecordWait::Reader stopping = [&](char *buf, int len) {
        // The flag is set during the fifth read. Stopped with exactly five reads shows that the
        // flag is checked after each read, before the next.
        if (++reads == 5)
            stop = true;
        return RecordWait::sessionReader(line.session)(buf, len);
    };
    const WaitOutcome got = RecordWait::wait(stopping, RecordWait::Plan(), &stop,
                                             [](const CommRecordView &) { return RecordWait::Verdict::Skip; });
    QCOMPARE(got, WaitOutcome::Stopped);
    QCOMPARE(reads, 5);
}

void TestRecordWait::visitorSeesStatusRecordsWhenAsked()
{
    Line line;
    // The short reply time of 100 ms makes the time-out record arrive well within the 2000 ms
    // bound.
    QVERIFY(line.query(100));
    QList<qint32> statuses;
    QByteArray port;
    RecordWait::Plan plan;
    // With this off, status records reach the visitor instead of ending the wait. The visitor
    // accepts the first one, which is the single time-out record.
    plan.endOnStatus = false;
    plan.boundMs = 2000;
    const WaitOutcome got = RecordWait::wait(RecordWait::sessionReader(line.session), plan, nullptr,
                                             [&](const CommRecordView &r) {
                                                 statuses << r.status;
                                                 port = r.port;
                                                 return RecordWait::Verdict::Accept;
                                             });
    QCOMPARE(got, WaitOutcome::Accepted);
    QCOMPARE(statuses, QList<qint32>{COMM_STATUS_TIMEOUT});
    // The record's port field carries the session's port name.
    QCOMPARE(QString::fromUtf8(port), line.pty.slaveName());
}

// Replies longer than the small buffers that callers used to read into
// still reach the judge.
void TestRecordWait::largeRecordArrivesWhole()
{
    Line line;
    QVERIFY(line.query(kReplyMs));
    // A 4000-byte payload must reach the judge as one record, byte for byte.
    const QByteArray payload(4000, 'p');
    QVERIFY(line.pty.write(deviceFrame(0xA1, payload)));
    QByteArray seen;
    RecordWait::Plan plan;
    plan.boundMs = 3000;
    const WaitOutcome got = RecordWait::wait(RecordWait::sessionReader(line.session), plan, nullptr,
                                             [&](const CommRecordView &r) {
                                                 seen = r.payload;
                                                 return acceptCommand(r, kQuery);
                                             });
    QCOMPARE(got, WaitOutcome::Accepted);
    QCOMPARE(seen, payload);
}

void TestRecordWait::refusalEndsTheWait()
{
    Line line;
    QVERIFY(line.query(kReplyMs));
    QVERIFY(line.pty.write(deviceFrame(0xB1, "x")));
    RecordWait::Plan plan;
    plan.boundMs = 2000;
    const WaitOutcome got = RecordWait::wait(RecordWait::sessionReader(line.session), plan, nullptr,
                                             [](const CommRecordView &) { return RecordWait::Verdict::Refuse; });
    // Refuse ends the wait at the first record, even though the bound still has time left.
    QCOMPARE(got, WaitOutcome::Refused);
}

void TestRecordWait::parseKeepsWithinTheRecord()
{
    _st_comm_record head;
    // Only the first sizeof head.port bytes are filled. The test expects those to be the 64-byte
    // port field, left with no terminating NUL.
    std::memset(&head, 'n', sizeof head.port); // a port field without a NUL
    head.status = COMM_STATUS_MSG;
    head.cmd = 0x12;
    // The header claims 1000 bytes of payload, but only "abc" follows, so parse must clip to the 3
    // bytes present.
    head.len = 1000; // more than the record holds
    const QByteArray record = QByteArray(reinterpret_cast<const char *>(&head), sizeof head) + "abc";

    const CommRecordView view = CommRecordView::parse(record.constData(), record.size());
    // Without a NUL, the port is read only up to the field's 64-byte size.
    QCOMPARE(view.port, QByteArray(64, 'n'));
    QCOMPARE(view.cmd, char(0x12));
    QCOMPARE(view.payload, QByteArray("abc"));
    // Input shorter than the header yields an empty payload instead of reading past the buffer.
    QCOMPARE(CommRecordView::parse(record.constData(), COMM_RECORD_HEAD_SIZE - 1).payload, QByteArray());
}

QTEST_GUILESS_MAIN(TestRecordWait)
#include "tst_recordwait.moc"
