// Several writer and reader threads on one record queue. Every record
// checks itself (writer id, counter, length, filler derived from those), so
// a torn or mixed record is caught; per-writer counters catch lost or
// reordered records. Every wait is bounded, so a deadlock fails the test
// instead of hanging it. Also run under ThreadSanitizer (label concurrency).
#include "User/Module/buffmanage/buffmanage.h"
#include "User/Module/buffmanage/fpool.h"
#include "support/checkedrecord.h"
#include "support/stdoutcapture.h"

#include <QtTest>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

const char kQueue[] = "concurrency";

struct Scenario
{
    unsigned queueFlags;
    unsigned queueSize;
    int readerMode;
    int bufLen; // read buffer; shorter than the longest record only with FPOOL_PIECES
    int writers;
    int perWriter;
    bool noDrops;
};

class Run
{
public:
    explicit Run(const Scenario &s) : m_s(s) {}

    void start(int readers)
    {
        // One more writer id than there are writers: the trickle of finish().
        m_logs.assign(size_t(readers), CheckedRecord::Log(m_s.writers + 1));
        // Readers join before any write, so without drops they see every record.
        std::vector<fpool_handle *> handles;
        for (int i = 0; i < readers; ++i)
            handles.push_back(fpool_open(kQueue, m_s.readerMode));
        for (int i = 0; i < readers; ++i)
            m_threads.emplace_back([this, i, h = handles[size_t(i)]] { readLoop(h, m_logs[size_t(i)]); });
        for (int w = 0; w < m_s.writers; ++w)
            m_writers.emplace_back([this, w] { writeLoop(uint32_t(w)); });
        m_threads.emplace_back([this] { churn(); });
    }

    void finish()
    {
        for (std::thread &t : m_writers)
            t.join();
        if (!m_s.noDrops)
            trickle();
        m_writersDone = true;
        for (std::thread &t : m_threads)
            t.join();
    }

    const std::vector<CheckedRecord::Log> &logs() const { return m_logs; }
    int churnFailures() const { return m_churnFailures; }
    int writeFailures() const { return m_writeFailures; }

private:
    void writeLoop(uint32_t writer)
    {
        fpool_handle *h = fpool_open(kQueue, FPOOL_WR);
        for (int c = 0; c < m_s.perWriter; ++c) {
            const QByteArray data = CheckedRecord::make(writer, uint32_t(c));
            if (fpool_write(h, data.constData(), data.size()) != data.size())
                ++m_writeFailures;
            if (c % 64 == 0)
                std::this_thread::yield();
        }
        fpool_close(h);
    }

    // A reader that jumps to the newest position after an overrun may find
    // nothing left to read when the writers outran it for their whole burst
    // (as happens on a loaded machine). Records written one at a time, far
    // apart, cannot overrun it again, so every reader gets at least one.
    void trickle()
    {
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        fpool_handle *h = fpool_open(kQueue, FPOOL_WR);
        const uint32_t writer = uint32_t(m_s.writers);
        for (uint32_t c = 0; m_readersServed < int(m_logs.size()) && Clock::now() < deadline; ++c) {
            const QByteArray data = CheckedRecord::make(writer, c);
            if (fpool_write(h, data.constData(), data.size()) != data.size())
                ++m_writeFailures;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        fpool_close(h);
    }

    void readLoop(fpool_handle *h, CheckedRecord::Log &log)
    {
        const int total = m_s.writers * m_s.perWriter;
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        QByteArray buf(m_s.bufLen, '\0');
        QByteArray assembled;
        while (!(m_s.noDrops && log.records == total)) {
            if (Clock::now() > deadline) {
                log.timedOut = true;
                break;
            }
            const bool writersDone = m_writersDone;
            const int r = fpool_read(h, buf.data(), buf.size(), 10);
            if (r > 0) {
                assembled += buf.left(r);
                if (!recordComplete(assembled))
                    continue;
                const bool first = log.records == 0;
                log.check(assembled.constData(), assembled.size(), m_s.noDrops);
                assembled.clear();
                if (first && log.records == 1)
                    ++m_readersServed;
            } else if (r == 0 && writersDone && !m_s.noDrops) {
                break;
            } else if (r == 0 && !(m_s.readerMode & FPOOL_TIMEDWAIT)) {
                std::this_thread::yield();
            } else if (r < 0) {
                ++log.torn; // nothing here is skipped: every record fits or comes in pieces
            }
        }
        fpool_close(h);
    }

    // A record read in pieces is complete when its length field is reached.
    bool recordComplete(const QByteArray &assembled) const
    {
        if (!(m_s.readerMode & FPOOL_PIECES))
            return true;
        const int len = CheckedRecord::announcedLength(assembled);
        return len > 0 && assembled.size() >= len;
    }

    // Makes, uses and removes other queues while the main one is busy, so
    // the pool's list changes under the handles' look-ups.
    void churn()
    {
        char buf[8];
        for (int i = 0; !m_writersDone; ++i) {
            const QByteArray name = "churn" + QByteArray::number(i % 4);
            fpool_mkfifo(name.constData(), 64, FPOOL_MUTEX);
            fpool_handle *h = fpool_open(name.constData(), FPOOL_RD | FPOOL_WR);
            if (!h || fpool_write(h, "x", 1) != 1 || fpool_read(h, buf, 8, 0) != 1
                || fpool_ctl(h, FPOOL_EXISTS, nullptr) != 1)
                ++m_churnFailures;
            fpool_close(h);
            fpool_close_fifo(name.constData());
        }
    }

    const Scenario m_s;
    std::vector<CheckedRecord::Log> m_logs;
    std::vector<std::thread> m_threads;
    std::vector<std::thread> m_writers;
    std::atomic<bool> m_writersDone{false};
    std::atomic<int> m_churnFailures{0};
    std::atomic<int> m_writeFailures{0};
    std::atomic<int> m_readersServed{0}; // readers that have read a record
};

// Called on every use, as the session registry does.
BuffManage *registry()
{
    return BuffManage::get_instance();
}

// The registry's "delete" record is not what these tests look at.
void quietHandler(QtMsgType, const QMessageLogContext &, const QString &) {}

} // namespace

Q_DECLARE_METATYPE(Scenario)

class TestFifoConcurrency : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void writersAndReaders_data();
    void writersAndReaders();
    void registryFromSeveralThreads();
};

void TestFifoConcurrency::initTestCase()
{
    qInstallMessageHandler(quietHandler);
}

void TestFifoConcurrency::cleanup()
{
    fpool_destroy();
}

void TestFifoConcurrency::writersAndReaders_data()
{
    QTest::addColumn<Scenario>("scenario");

    const int timedOldest = FPOOL_RD | FPOOL_TIMEDWAIT;
    // 4 writers x 1500 records of at most 81 bytes + 8 fit into 1 MiB.
    QTest::newRow("mutex, room for all, timed waits")
        << Scenario{FPOOL_MUTEX, 1u << 20, timedOldest, 128, 4, 1500, true};
    QTest::newRow("mutex, room for all, pieces")
        << Scenario{FPOOL_MUTEX, 1u << 20, timedOldest | FPOOL_PIECES, 16, 4, 1500, true};
    QTest::newRow("rwlock, room for all")
        << Scenario{FPOOL_RWLOCK, 1u << 20, FPOOL_RD, 128, 4, 1500, true};
    QTest::newRow("mutex, small queue drops, oldest readers")
        << Scenario{FPOOL_MUTEX, 512, timedOldest, 128, 4, 3000, false};
    QTest::newRow("mutex, small queue drops, newest readers")
        << Scenario{FPOOL_MUTEX, 512, timedOldest | FPOOL_NEWEST, 128, 4, 3000, false};
    QTest::newRow("rwlock, small queue drops")
        << Scenario{FPOOL_RWLOCK, 512, FPOOL_RD, 128, 4, 3000, false};
}

void TestFifoConcurrency::writersAndReaders()
{
    QFETCH(Scenario, scenario);
    QCOMPARE(fpool_mkfifo(kQueue, scenario.queueSize, scenario.queueFlags), 0);

    Run run(scenario);
    run.start(3);
    run.finish();

    QCOMPARE(run.writeFailures(), 0);
    QCOMPARE(run.churnFailures(), 0);
    for (const CheckedRecord::Log &log : run.logs()) {
        QVERIFY(!log.timedOut);
        QCOMPARE(log.torn, 0);
        QCOMPARE(log.outOfOrder, 0);
        if (scenario.noDrops)
            QCOMPARE(log.records, scenario.writers * scenario.perWriter);
        else
            QVERIFY(log.records > 0);
    }
}

// Threads that open, write, read and close registry handles on shared names
// while one writer and one reader stream records through a long-lived pair.
void TestFifoConcurrency::registryFromSeveralThreads()
{
    const uint32_t sessions = 3;
    const int rounds = 200;
    const int streamed = 3000;
    std::atomic<int> failures{0};
    std::vector<CheckedRecord::Log> sessionLogs(sessions, CheckedRecord::Log(sessions));
    CheckedRecord::Log streamLog(sessions + 1);

    // Every reopen of a name prints "fifo already exists!".
    auto quiet = std::make_unique<StdoutCapture>();
    const long streamIn = registry()->open(QStringLiteral("stream"), 0);
    const long streamOut = registry()->open(QStringLiteral("stream"), 0);

    std::vector<std::thread> threads;
    for (uint32_t id = 0; id < sessions; ++id) {
        threads.emplace_back([&, id] {
            char buf[128];
            for (int round = 0; round < rounds; ++round) {
                const long h = registry()->open(QStringLiteral("port%1").arg(round % 2), 0);
                QByteArray data = CheckedRecord::make(id, uint32_t(round));
                if (h == 0 || registry()->write(h, data.data(), data.size()) != data.size())
                    ++failures;
                int r;
                while ((r = registry()->read(h, buf, sizeof buf, 0)) > 0) {
                    // Several writers share the name: check the records only.
                    CheckedRecord::Log &log = sessionLogs[id];
                    log.lastCounter.assign(sessions, -1);
                    log.check(buf, r, false);
                }
                if (r < 0 || registry()->close(h) != 0)
                    ++failures;
            }
        });
    }
    // The stream goes in bursts that fit the queue, so nothing is dropped
    // and the reader must see every record in order.
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    std::atomic<int> consumed{0};
    threads.emplace_back([&] {
        for (int c = 0; c < streamed; ++c) {
            QByteArray data = CheckedRecord::make(sessions, uint32_t(c));
            if (registry()->write(streamIn, data.data(), data.size()) != data.size())
                ++failures;
            while (c % 50 == 49 && consumed < c + 1 && Clock::now() < deadline)
                std::this_thread::yield();
        }
    });
    threads.emplace_back([&] {
        char buf[128];
        while (streamLog.records < streamed && Clock::now() < deadline) {
            const int r = registry()->read(streamOut, buf, sizeof buf, 0);
            if (r > 0) {
                streamLog.check(buf, r, true);
                ++consumed;
            } else if (r < 0) {
                ++failures;
            }
        }
    });
    for (std::thread &t : threads)
        t.join();
    quiet.reset();

    QCOMPARE(failures.load(), 0);
    for (const CheckedRecord::Log &log : sessionLogs) {
        QCOMPARE(log.torn, 0);
        QVERIFY(log.records > 0);
    }
    QCOMPARE(streamLog.torn, 0);
    QCOMPARE(streamLog.outOfOrder, 0);
    QCOMPARE(streamLog.records, streamed);
    BuffManage::destroy_instance();
}

QTEST_GUILESS_MAIN(TestFifoConcurrency)
#include "tst_fifoconcurrency.moc"
