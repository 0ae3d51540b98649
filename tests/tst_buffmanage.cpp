// The queue registry: handles, stale values, queue reuse, list teardown and
// its two log records.
#include "User/Module/buffmanage/buffmanage.h"
#include "support/stdoutcapture.h"

#include <QRegularExpression>
#include <QtTest>

#include <limits>

namespace {

// Collects every message passed to captureHandler; init clears it, so each test sees only its own
// records.
QStringList messages;

void captureHandler(QtMsgType, const QMessageLogContext &, const QString &msg)
{
    messages << msg;
}

BuffManage *registry()
{
    return BuffManage::get_instance();
}

// Returns the registry's result unchanged: the byte count on success (5 for "reply"), -1 for an
// unknown handle or a record that can never fit.
int writeText(long handle, QByteArray text)
{
    return registry()->write(handle, text.data(), text.size());
}

// One read with ms 0: the bytes, or "<0>" / "<-1>" for those results.
QByteArray readText(long handle, int bufLen = 16)
{
    QByteArray buf(bufLen, '\0');
    // A wait of 0 ms makes the read return at once, so an empty queue gives 0 instead of blocking.
    const int r = registry()->read(handle, buf.data(), bufLen, 0);
    // For example, r = 5 gives the first five bytes, r = 0 gives "<0>" and r = -1 gives "<-1>".
    return r > 0 ? buf.left(r) : "<" + QByteArray::number(r) + ">";
}

// True when the pool has a queue of that name (checked without a message).
bool queueExists(const char *name)
{
    StdoutCapture quiet;
    fpool_handle *h = fpool_open(name, FPOOL_RD);
    fpool_close(h);
    // h is only compared with null here, never used after the close.
    return h != nullptr;
}

// Matches one headed record of this module with the given function and text.
bool isRecord(const QString &msg, const QString &function, const QString &text)
{
    // The function goes in unescaped, so it must hold no regular-expression characters; the text
    // is escaped and followed by $, so it must be the whole rest of the message.
    const QRegularExpression form(
        QStringLiteral("^\\[ User/Module/buffmanage : \\d+ : %1 "
                       "\"\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d:\\d{3}\" \\] \\n %2$")
            .arg(function, QRegularExpression::escape(text)));
    return form.match(msg).hasMatch();
}

} // namespace

class TestBuffManage : public QObject
{
    Q_OBJECT

private slots:
    // initTestCase runs once; init and cleanup run around every test function and every data row.
    void initTestCase();
    void init();
    void cleanup();

    void twoOpensOfOneName();
    void recordBeforeOpenIsNotRead();
    void unknownHandles_data();
    void unknownHandles();
    void handlesFitA32BitLong();
    void closedHandleNumberIsNotReused();
    void reopenAfterCloseReadsOnlyNewRecords();
    void destroyListWithoutHandlesKeepsQueues();
    void destroyListRemovesEveryQueue();
    void recordSizeLimit_data();
    void recordSizeLimit();
    void failedOpenIsLogged();
    void destroyInstanceIsLogged();
    void namesPassAsUtf8();
};

void TestBuffManage::initTestCase()
{
    qInstallMessageHandler(captureHandler);
}

void TestBuffManage::init()
{
    messages.clear();
}

void TestBuffManage::cleanup()
{
    // Destroying the instance first, then the pool, makes every test start with no registry and no
    // queues; the record destroy_instance logs here is cleared again by the next init.
    BuffManage::destroy_instance();
    fpool_destroy();
}

void TestBuffManage::twoOpensOfOneName()
{
    StdoutCapture out;
    const long first = registry()->open(QStringLiteral("COM3"), 0);
    QCOMPARE(out.text(), QByteArray());
    const long second = registry()->open(QStringLiteral("COM3"), 0);
    // The second open of a name reports the existing queue on standard output yet still hands out
    // a distinct handle to that same queue.
    QCOMPARE(out.text(), QByteArray("fifo already exists!\n"));
    QVERIFY(first != 0 && second != 0 && first != second);

    QCOMPARE(writeText(first, "reply"), 5);
    QCOMPARE(readText(first), QByteArray("reply"));
    // Each handle keeps its own read position, so both read the one record and then each finds the
    // queue empty.
    QCOMPARE(readText(second), QByteArray("reply"));
    QCOMPARE(readText(first), QByteArray("<0>"));
    QCOMPARE(readText(second), QByteArray("<0>"));
    QVERIFY(messages.isEmpty());
}

void TestBuffManage::recordBeforeOpenIsNotRead()
{
    const long early = registry()->open(QStringLiteral("q"), 0);
    QCOMPARE(writeText(early, "old"), 3);
    StdoutCapture quiet;
    const long late = registry()->open(QStringLiteral("q"), 0);
    // A handle opened by the registry starts at the queue's current end: "old" stays unread for
    // late but is still there for early.
    QCOMPARE(readText(late), QByteArray("<0>"));
    QCOMPARE(writeText(early, "new"), 3);
    QCOMPARE(readText(late), QByteArray("new"));
    QCOMPARE(readText(early), QByteArray("old"));
}

void TestBuffManage::unknownHandles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("zero") << QStringLiteral("zero");
    QTest::newRow("made-up value") << QStringLiteral("made-up");
    QTest::newRow("closed handle") << QStringLiteral("closed");
}

void TestBuffManage::unknownHandles()
{
    QFETCH(QString, kind);
    const long open = registry()->open(QStringLiteral("q"), 0);
    long handle = 0;
    if (kind == QLatin1String("made-up")) {
        handle = open + 8; // inside the live handle's memory, yet not a handle
    } else if (kind == QLatin1String("closed")) {
        StdoutCapture quiet;
        // A second handle on the same queue, closed at once, gives a number that was valid and no
        // longer is.
        handle = registry()->open(QStringLiteral("q"), 0);
        QCOMPARE(registry()->close(handle), 0);
    }

    char buf[16] = "x";
    // Each operation on an unknown handle returns -1.
    QCOMPARE(registry()->write(handle, buf, 1), -1);
    QCOMPARE(registry()->read(handle, buf, 16, 0), -1);
    QCOMPARE(registry()->close(handle), -1);

    // Nothing changed for the open handle.
    QCOMPARE(readText(open), QByteArray("<0>"));
    QCOMPARE(writeText(open, "still"), 5);
    QCOMPARE(readText(open), QByteArray("still"));
}

// A long has 32 bits on 64-bit Windows: every handle must survive it.
void TestBuffManage::handlesFitA32BitLong()
{
    StdoutCapture quiet;
    QList<long> handles;
    for (int i = 0; i < 50; ++i) {
        // i % 3 cycles through q0, q1 and q2, so the 50 handles include many opens of names that
        // already exist.
        const long h = registry()->open(QStringLiteral("q%1").arg(i % 3), 0);
        QVERIFY2(h > 0 && h <= std::numeric_limits<qint32>::max(), qPrintable(QString::number(h)));
        QVERIFY(!handles.contains(h));
        handles << h;
    }
    for (const long h : qAsConst(handles)) {
        const long narrowed = long(qint32(h)); // what a 32-bit long keeps
        QCOMPARE(writeText(narrowed, "x"), 1);
        QCOMPARE(registry()->close(narrowed), 0);
    }
}

// A later open never hands out the number of a closed handle, so the
// stale number stays refused (whatever memory the registry reuses), also
// in a new instance.
void TestBuffManage::closedHandleNumberIsNotReused()
{
    StdoutCapture quiet;
    const long closed = registry()->open(QStringLiteral("q"), 0);
    QCOMPARE(registry()->close(closed), 0);
    const long next = registry()->open(QStringLiteral("q"), 0);
    QVERIFY(next != closed);
    QCOMPARE(registry()->close(closed), -1);
    QCOMPARE(writeText(closed, "x"), -1);

    // The old instance's handles are refused by the new one, and its first handle differs from
    // both earlier numbers.
    BuffManage::destroy_instance();
    const long fresh = registry()->open(QStringLiteral("q"), 0);
    QVERIFY(fresh != closed && fresh != next);
    QCOMPARE(writeText(next, "x"), -1);
}

void TestBuffManage::reopenAfterCloseReadsOnlyNewRecords()
{
    const long first = registry()->open(QStringLiteral("q"), 0);
    QCOMPARE(writeText(first, "before"), 6);
    QCOMPARE(registry()->close(first), 0);
    QVERIFY(queueExists("q")); // the queue outlives its handles

    StdoutCapture out;
    const long again = registry()->open(QStringLiteral("q"), 0);
    QCOMPARE(out.text(), QByteArray("fifo already exists!\n"));
    QVERIFY(again != 0);
    // The reopened handle starts after "before", which the queue still holds.
    QCOMPARE(readText(again), QByteArray("<0>"));
    QCOMPARE(writeText(again, "after"), 5);
    QCOMPARE(readText(again), QByteArray("after"));
}

void TestBuffManage::destroyListWithoutHandlesKeepsQueues()
{
    const long h = registry()->open(QStringLiteral("kept"), 0);
    QCOMPARE(registry()->close(h), 0);
    // A queue created in the pool directly, which the registry never opened.
    QCOMPARE(fpool_mkfifo("other", 64, FPOOL_MUTEX), 0);
    // With no handles listed, destroy_list removes neither the registry's closed queue nor the
    // directly created one.
    registry()->destroy_list();
    QVERIFY(queueExists("kept"));
    QVERIFY(queueExists("other"));
}

void TestBuffManage::destroyListRemovesEveryQueue()
{
    const long closed = registry()->open(QStringLiteral("closed"), 0);
    QCOMPARE(registry()->close(closed), 0);
    QCOMPARE(fpool_mkfifo("other", 64, FPOOL_MUTEX), 0);
    const long a = registry()->open(QStringLiteral("a"), 0);
    const long b = registry()->open(QStringLiteral("b"), 0);

    // With handles listed, destroy_list removes every queue in the pool, including the closed one
    // and the directly created one, and invalidates the handles.
    registry()->destroy_list();
    for (const char *name : {"closed", "other", "a", "b"})
        QVERIFY2(!queueExists(name), name);
    QCOMPARE(writeText(a, "x"), -1);
    QCOMPARE(registry()->close(b), -1);

    // The registry goes on working afterwards.
    const long fresh = registry()->open(QStringLiteral("a"), 0);
    QCOMPARE(writeText(fresh, "x"), 1);
    QCOMPARE(readText(fresh), QByteArray("x"));
}

void TestBuffManage::recordSizeLimit_data()
{
    QTest::addColumn<int>("len");
    QTest::addColumn<int>("result");

    QTest::newRow("8184 fills the queue") << 8184 << 8184;
    QTest::newRow("8185 never fits") << 8185 << -1;
}

void TestBuffManage::recordSizeLimit()
{
    QFETCH(int, len);
    QFETCH(int, result);

    const long h = registry()->open(QStringLiteral("q"), 0);
    QCOMPARE(writeText(h, "small"), 5);
    QCOMPARE(readText(h), QByteArray("small"));
    // Unlike a registry handle, a raw pool handle starts at the oldest record still held, so it
    // still sees "small", which h has already read.
    fpool_handle *oldest = fpool_open("q", FPOOL_RD); // sees everything held

    const QByteArray big(len, 'b');
    // With 8184 bytes the write succeeds and "small" is no longer held, so oldest reads only the
    // big record; with 8185 the write gives -1 and oldest still reads "small".
    QCOMPARE(writeText(h, big), result);
    const QByteArray expected = result > 0 ? big : QByteArray("small");
    QCOMPARE(readText(h, 9000), result > 0 ? big : QByteArray("<0>"));
    QByteArray buf(9000, '\0');
    QCOMPARE(fpool_read(oldest, buf.data(), buf.size(), 0), expected.size());
    QCOMPARE(buf.left(expected.size()), expected);
    // The second read gives 0: the queue held exactly one record.
    QCOMPARE(fpool_read(oldest, buf.data(), buf.size(), 0), 0);
    fpool_close(oldest);
}

void TestBuffManage::failedOpenIsLogged()
{
    // An empty name makes open return 0 and log exactly one "open err!" record.
    QCOMPARE(registry()->open(QString(), 0), 0L);
    QCOMPARE(messages.size(), 1);
    QVERIFY2(isRecord(messages.first(), QStringLiteral("open"), QStringLiteral("open err!")),
             qPrintable(messages.first()));
}

void TestBuffManage::destroyInstanceIsLogged()
{
    const long h = registry()->open(QStringLiteral("q"), 0);
    BuffManage::destroy_instance();
    QCOMPARE(messages.size(), 1);
    QVERIFY2(isRecord(messages.first(), QStringLiteral("destroy_instance"), QStringLiteral("delete")),
             qPrintable(messages.first()));
    QVERIFY(!queueExists("q")); // the destructor emptied the list and the pool

    BuffManage::destroy_instance(); // no instance: nothing happens
    QCOMPARE(messages.size(), 1);

    // A new instance knows none of the old handles.
    QCOMPARE(writeText(h, "x"), -1);
}

void TestBuffManage::namesPassAsUtf8()
{
    const QString name = QStringLiteral("串口-ü");
    const long h = registry()->open(name, 0);
    QVERIFY(h != 0);
    // The pool sees the name as its UTF-8 bytes.
    QVERIFY(queueExists(name.toUtf8().constData()));
    registry()->close_fifo(name);
    QVERIFY(!queueExists(name.toUtf8().constData()));
    // close_fifo removes the queue by name but leaves the handle listed, so writes through it fail
    // while close still succeeds.
    QCOMPARE(writeText(h, "x"), -1); // the handle's queue is gone
    QCOMPARE(registry()->close(h), 0);
}

QTEST_GUILESS_MAIN(TestBuffManage)
#include "tst_buffmanage.moc"
