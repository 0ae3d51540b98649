// The function thread: the argument reaches the function unchanged, a
// finished thread is deleted without force, a running one is ended by force.
#include "User/Module/communication/mythread.h"

#include <QAtomicInt>
#include <QAtomicPointer>
#include <QtTest>

#include <memory>

namespace {

// What the test functions report; each test uses its own.
struct Probe
{
    QAtomicInt calls;
    QAtomicInt loops;
    QAtomicInt stop;
    QAtomicPointer<void> argument;
};

// The functions take the argument under test, so they find their probe here.
Probe *g_probe = nullptr;

void recordAndReturn(void *argument)
{
    g_probe->argument.storeRelease(argument);
    g_probe->calls.fetchAndAddOrdered(1);
}

// Loops until told to stop, holding no lock, so a forced end is harmless.
// The sleep is a cancellation point, where a forced end takes effect on
// POSIX systems.
void loopUntilStopped(void *argument)
{
    Probe *probe = static_cast<Probe *>(argument);
    probe->calls.fetchAndAddOrdered(1);
    while (!probe->stop.loadAcquire()) {
        probe->loops.fetchAndAddOrdered(1);
        QThread::msleep(1);
    }
}

} // namespace

class TestMyThread : public QObject
{
    Q_OBJECT

private slots:
    void argumentUnchanged_data();
    void argumentUnchanged();
    void parentNotUsed();
    void finishedThread_data();
    void finishedThread();
    void runningThreadEndedByForce();
};

void TestMyThread::argumentUnchanged_data()
{
    QTest::addColumn<quintptr>("argument");

    static int object = 0;
    QTest::newRow("null") << quintptr(0);
    QTest::newRow("object") << quintptr(&object);
    QTest::newRow("odd address") << quintptr(0x1235);
}

void TestMyThread::argumentUnchanged()
{
    QFETCH(quintptr, argument);

    Probe probe;
    g_probe = &probe;
    probe.argument.storeRelease(reinterpret_cast<void *>(0xBAD));
    const std::unique_ptr<MyThread> thread(
        new MyThread(recordAndReturn, reinterpret_cast<void *>(argument)));
    QVERIFY(thread->wait(10000));
    QCOMPARE(probe.calls.loadAcquire(), 1);
    QCOMPARE(quintptr(probe.argument.loadAcquire()), argument);
}

// The owner deletes the thread; a parent's deletion must not.
void TestMyThread::parentNotUsed()
{
    Probe probe;
    g_probe = &probe;
    auto parent = std::make_unique<QObject>();
    const std::unique_ptr<MyThread> thread(new MyThread(recordAndReturn, nullptr, parent.get()));
    QCOMPARE(thread->parent(), nullptr);
    parent.reset();
    QVERIFY(thread->wait(10000));
    QCOMPARE(probe.calls.loadAcquire(), 1);
}

void TestMyThread::finishedThread_data()
{
    QTest::addColumn<bool>("returnsAtOnce");

    QTest::newRow("function returns at once") << true;
    QTest::newRow("owner ends the function") << false;
}

// Without waiting on the thread ourselves: it finishes on its own, and then
// deleting it runs nothing more.
void TestMyThread::finishedThread()
{
    QFETCH(bool, returnsAtOnce);

    Probe probe;
    g_probe = &probe;
    auto *thread = new MyThread(returnsAtOnce ? recordAndReturn : loopUntilStopped, &probe);
    if (!returnsAtOnce) {
        QTRY_VERIFY_WITH_TIMEOUT(probe.loops.loadAcquire() > 0, 10000);
        probe.stop.storeRelease(1);
    }
    QTRY_VERIFY_WITH_TIMEOUT(thread->isFinished(), 10000);
    QVERIFY(!thread->isRunning());

    delete thread;
    QCOMPARE(probe.calls.loadAcquire(), 1);
}

// Deleting a thread whose function still runs returns only once the thread
// has ended: the thread has reported its end and the loop no longer moves.
void TestMyThread::runningThreadEndedByForce()
{
    Probe probe;
    QAtomicInt finishedSignals;
    auto *thread = new MyThread(loopUntilStopped, &probe);
    connect(thread, &QThread::finished, this, [&finishedSignals] { finishedSignals.ref(); },
            Qt::DirectConnection);
    QTRY_VERIFY_WITH_TIMEOUT(probe.loops.loadAcquire() > 0, 10000);
    QVERIFY(thread->isRunning());

    delete thread;
    QCOMPARE(finishedSignals.loadAcquire(), 1);
    const int loops = probe.loops.loadAcquire();
    QThread::msleep(50);
    QCOMPARE(probe.loops.loadAcquire(), loops);
    QCOMPARE(probe.calls.loadAcquire(), 1);
    QCOMPARE(probe.stop.loadAcquire(), 0);
}

QTEST_GUILESS_MAIN(TestMyThread)
#include "tst_mythread.moc"
