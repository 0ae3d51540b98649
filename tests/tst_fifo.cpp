// The record ring, reader positions, the pool of named queues and their
// lock operations, driven single-threaded (tst_fifoconcurrency has the
// multi-threaded cases).
#include "User/Module/buffmanage/fifo.h"
#include "User/Module/buffmanage/fpool.h"
#include "support/stdoutcapture.h"

#include <QElapsedTimer>
#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>

namespace {

// Lets each test hold rings, readers and pool handles in std::unique_ptr, so they are released on
// every exit path, including a failed QCOMPARE that returns early. unique_ptr skips the deleter
// for null, so a refused fifo_create needs no destroy call.
struct RingDeleter
{
    void operator()(fifo_ring *r) const { fifo_destroy(r); }
};
struct IterDeleter
{
    void operator()(fifo_iter *i) const { fifo_iter_destroy(i); }
};
struct HandleDeleter
{
    void operator()(fpool_handle *h) const { fpool_close(h); }
};
using Ring = std::unique_ptr<fifo_ring, RingDeleter>;
using Iter = std::unique_ptr<fifo_iter, IterDeleter>;
using Handle = std::unique_ptr<fpool_handle, HandleDeleter>;

// Distinct, recognisable bytes for record number `seed`.
QByteArray record(int len, int seed)
{
    QByteArray data(len, Qt::Uninitialized);
    for (int i = 0; i < len; ++i)
        data[i] = char(seed * 31 + i * 7 + 1);
    return data;
}

int write(fifo_ring *ring, const QByteArray &data, unsigned tag = 0)
{
    // The tag goes by pointer, and tests that don't care about it pass 0. The result is what the
    // asserts compare: the data length on success, -1 on refusal.
    return fifo_write(ring, data.constData(), data.size(), &tag);
}

Iter joinedReader(fifo_ring *ring, unsigned mode)
{
    Iter iter(fifo_iter_create());
    // The mode is set before joining because the join position depends on it. With ITER_NEWEST the
    // reader starts after the records already held; with 0 it starts at the oldest one (see
    // joinPosition).
    iter->mode = mode;
    fifo_iter_join(ring, iter.get());
    return iter;
}

// One read; `result` gets fifo_read's result, the return value the bytes.
QByteArray readOnce(fifo_ring *ring, fifo_iter *iter, int bufLen, int *result)
{
    QByteArray buf(bufLen, '\0');
    *result = fifo_read(ring, buf.data(), bufLen, iter);
    // Clamping at 0 makes a 0 or -1 result give an empty array, so only bytes actually passed on
    // are returned.
    return buf.left(qMax(*result, 0));
}

// Reads until 0, returning the records (or pieces) passed on; -1 results
// are kept as "<skip>".
QList<QByteArray> drain(fifo_ring *ring, fifo_iter *iter, int bufLen)
{
    QList<QByteArray> out;
    // The guard caps a drain at 1000 reads, so a reader that never reports 0 fails the compare
    // instead of hanging the test.
    for (int guard = 0; guard < 1000; ++guard) {
        int r = 0;
        const QByteArray got = readOnce(ring, iter, bufLen, &r);
        // 0 means nothing is left for this reader. A -1 is a skipped record, and the loop goes on
        // past it.
        if (r == 0)
            break;
        out << (r < 0 ? QByteArray("<skip>") : got);
    }
    return out;
}

int pending(fifo_ring *ring, fifo_iter *iter)
{
    // ITER_PENDING takes the ring through the void argument and returns a byte count that includes
    // the 8-byte record headers (see pendingCount).
    return iter_ctl(iter, ITER_PENDING, ring);
}

} // namespace

class TestFifo : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    // ring
    void createChecksArguments_data();
    void createChecksArguments();
    void smallestRing();
    void exactFillDropsEverything();
    void fullRingDropsOldestWhole_data();
    void fullRingDropsOldestWhole();
    void recordSplitAtEndOfDataArea_data();
    void recordSplitAtEndOfDataArea();
    void joinPosition_data();
    void joinPosition();
    void overrunReader_data();
    void overrunReader();
    void tooLongRecordIsSkipped();
    void piecesOfLongRecord_data();
    void piecesOfLongRecord();
    void overrunInsidePiecesResynchronises();
    void tags_data();
    void tags();
    void pendingCount();
    void sequenceNumbersWrap();
    void controlOperations();

    // pool
    void mkfifoTwiceKeepsFirstQueue();
    void mkfifoRefusals_data();
    void mkfifoRefusals();
    void openRefusals();
    void handleKinds();
    void handleControl();
    void timedWaitReturnsOnWrite();
    void timedWaitTimesOut();
    void untimedWaitReturnsOnWrite();
    void rwlockQueueNeverWaits();
    void closeFifoKeepsOtherQueues();
    void removedQueueRefusesOldHandles();
    void lockOperations();
    void timedWaitDeadline_data();
    void timedWaitDeadline();
    void timedWaitWokenByBroadcast();
};

void TestFifo::cleanup()
{
    // Runs after every test function and after each data row. Emptying the pool lets the next test
    // create "q", "w" and the rest again without taking the "already exists" path.
    fpool_destroy();
}

void TestFifo::createChecksArguments_data()
{
    QTest::addColumn<unsigned>("size");
    QTest::addColumn<unsigned>("flags");
    QTest::addColumn<bool>("made");

    // Size 8 is refused and 9 accepted: a ring must hold at least one 8-byte header plus one data
    // byte, as smallestRing shows.
    QTest::newRow("size 8") << 8u << 0u << false;
    QTest::newRow("size 9") << 9u << 0u << true;
    QTest::newRow("tagged") << 64u << 1u << true;
    // Nonzero flags are accepted only when bit 0 is among them; 2 is refused and 3 is accepted.
    QTest::newRow("flags without bit 0") << 64u << 2u << false;
    QTest::newRow("flags with bit 0 and more") << 64u << 3u << true;
    // The size is kept in a signed 32-bit field (compared as int32_t), so 0x80000000 is refused.
    QTest::newRow("size beyond the signed field") << 0x80000000u << 0u << false;
}

void TestFifo::createChecksArguments()
{
    QFETCH(unsigned, size);
    QFETCH(unsigned, flags);
    QFETCH(bool, made);

    Ring ring(fifo_create(size, flags));
    QCOMPARE(ring != nullptr, made);
    if (made) {
        QCOMPARE(ring->flags, flags);
        QCOMPARE(ring->size, int32_t(size));
        // A new ring is empty, with head and tail at 0 and both sequence counters starting at 0.
        QCOMPARE(ring->head, 0);
        QCOMPARE(ring->tail, 0);
        QCOMPARE(ring->first_seq, 0u);
        QCOMPARE(ring->next_seq, 0u);
    }
}

void TestFifo::smallestRing()
{
    Ring ring(fifo_create(9, 0));
    Iter reader = joinedReader(ring.get(), 0);
    // "ab" needs 8 + 2 = 10 bytes, more than the 9 available, so it is refused. next_seq staying
    // at 0 shows a refused write uses up no sequence number.
    QCOMPARE(write(ring.get(), "ab"), -1);
    QCOMPARE(ring->next_seq, 0u);
    QCOMPARE(write(ring.get(), "a"), 1);
    QCOMPARE(write(ring.get(), "b"), 1);
    // Writing "b" dropped "a" whole, so the reader sees only "b".
    QCOMPARE(drain(ring.get(), reader.get(), 16), QList<QByteArray>{"b"});
}

void TestFifo::exactFillDropsEverything()
{
    const int size = 64;
    Ring ring(fifo_create(size, 0));
    for (int i = 0; i < 3; ++i)
        QCOMPARE(write(ring.get(), record(5, i)), 5);

    // big takes exactly 64 bytes with its header. The refused size - 7 record would need 65.
    const QByteArray big = record(size - 8, 9);
    QCOMPARE(write(ring.get(), record(size - 7, 8)), -1);
    QCOMPARE(ring->next_seq, 3u); // the refused record dropped nothing
    QCOMPARE(write(ring.get(), big), size - 8);
    // Making room for big dropped all three 13-byte records, so first_seq moves past them to 3.
    QCOMPARE(ring->first_seq, 3u);
    QCOMPARE(ring->next_seq, 4u);
    // Here head equals tail while pending reports the full 64 bytes, so equal positions alone
    // don't mark the ring empty.
    QCOMPARE(ring->head, ring->tail);

    Iter reader = joinedReader(ring.get(), 0);
    QCOMPARE(pending(ring.get(), reader.get()), size);
    QCOMPARE(drain(ring.get(), reader.get(), size), QList<QByteArray>{big});
    QCOMPARE(pending(ring.get(), reader.get()), 0);
}

void TestFifo::fullRingDropsOldestWhole_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<QList<int>>("lengths");
    QTest::addColumn<QList<int>>("kept"); // indexes into lengths

    // Each record takes its length plus 8. Here 18 + 18 + 13 = 49 > 40, and dropping record 0
    // leaves 31.
    QTest::newRow("one dropped") << 40 << QList<int>{10, 10, 5} << QList<int>{1, 2};
    // 12 + 12 + 12 + 28 = 64. Dropping record 0 gives 52, still over 40, so record 1 goes too,
    // leaving exactly 40.
    QTest::newRow("two dropped for one") << 40 << QList<int>{4, 4, 4, 20} << QList<int>{2, 3};
    // 20 + 20 = 40 fits exactly, so a full ring with no room to spare still drops nothing.
    QTest::newRow("exact room, nothing dropped") << 40 << QList<int>{12, 12} << QList<int>{0, 1};
    // 20 + 21 = 41, one byte over, so record 0 is dropped.
    QTest::newRow("one byte short, one dropped") << 40 << QList<int>{12, 13} << QList<int>{1};
    // The last three records take 22 + 13 + 14 = 49 of 50 bytes. Keeping record 5 as well would
    // need 59.
    QTest::newRow("many rounds") << 50 << QList<int>{7, 3, 11, 1, 9, 2, 14, 5, 6}
                                 << QList<int>{6, 7, 8};
}

void TestFifo::fullRingDropsOldestWhole()
{
    QFETCH(int, size);
    QFETCH(QList<int>, lengths);
    QFETCH(QList<int>, kept);

    Ring ring(fifo_create(size, 0));
    for (int i = 0; i < lengths.size(); ++i)
        QCOMPARE(write(ring.get(), record(lengths[i], i)), lengths[i]);

    QList<QByteArray> expected;
    for (int i : kept)
        expected << record(lengths[i], i);
    // first_seq equals the index of the oldest kept record because sequence numbers start at 0 and
    // rise by one per write.
    QCOMPARE(ring->first_seq, uint32_t(kept.first()));
    Iter reader = joinedReader(ring.get(), 0);
    QCOMPARE(drain(ring.get(), reader.get(), size), expected);
}

void TestFifo::recordSplitAtEndOfDataArea_data()
{
    QTest::addColumn<int>("before"); // bytes left before the end of the data area
    QTest::addColumn<int>("len");

    for (int k = 1; k <= 7; ++k)
        QTest::addRow("header split %d/%d", k, 8 - k) << k << 10;
    QTest::newRow("header ends at the end") << 8 << 10;
    // 13 bytes leave room for the 8-byte header and 5 data bytes; the other 5 data bytes wrap.
    QTest::newRow("data split") << 13 << 10;
    // 8 + 10 = 18 reaches the end exactly, so the tail wraps to 0.
    QTest::newRow("data ends at the end") << 18 << 10;
    // 8 + 32 = 40 is the whole ring, so writing it drops record 0 and the tail comes back to 35.
    QTest::newRow("record fills the ring from the split") << 5 << 32;
}

void TestFifo::recordSplitAtEndOfDataArea()
{
    QFETCH(int, before);
    QFETCH(int, len);
    const int size = 40;

    Ring ring(fifo_create(size, 0));
    // A first record of size - before - 8 data bytes puts the tail exactly `before` bytes short of
    // the end of the data area.
    QCOMPARE(write(ring.get(), record(size - before - 8, 1)), size - before - 8);
    QCOMPARE(ring->tail, size - before);

    // Both readers join after the first record, so each sees only the record under test.
    Iter whole = joinedReader(ring.get(), ITER_NEWEST);
    Iter pieces = joinedReader(ring.get(), ITER_NEWEST | ITER_PIECES);
    const QByteArray data = record(len, 2);
    QCOMPARE(write(ring.get(), data), len);
    // For example, with before = 3 the tail is (37 + 18) % 40 = 15.
    QCOMPARE(ring->tail, (size - before + 8 + len) % size);

    QCOMPARE(drain(ring.get(), whole.get(), size), QList<QByteArray>{data});
    // The pieces reader with a 3-byte buffer gets the record in chunks, which must join back to
    // the original across the wrap.
    QCOMPARE(drain(ring.get(), pieces.get(), 3).join(), data);

    // The split header is also read correctly when the record is dropped.
    QCOMPARE(write(ring.get(), record(size - 8, 3)), size - 8);
    // The size - 8 record needs all 40 bytes, so every earlier record is dropped. first_seq
    // reaching 2 needs record 1's length, read from its possibly split header.
    QCOMPARE(ring->first_seq, 2u);
}

void TestFifo::joinPosition_data()
{
    QTest::addColumn<unsigned>("mode");
    QTest::addColumn<QList<int>>("before"); // records read before the fourth is written

    // The empty list means a NEWEST reader joins after the three held records and reads nothing
    // until the fourth is written.
    QTest::newRow("newest") << ITER_NEWEST << QList<int>{};
    QTest::newRow("oldest") << 0u << QList<int>{0, 1, 2};
}

void TestFifo::joinPosition()
{
    QFETCH(unsigned, mode);
    QFETCH(QList<int>, before);

    Ring ring(fifo_create(100, 0));
    for (int i = 0; i < 3; ++i)
        write(ring.get(), record(6, i));
    Iter reader = joinedReader(ring.get(), mode);

    QList<QByteArray> expected;
    for (int i : before)
        expected << record(6, i);
    QCOMPARE(drain(ring.get(), reader.get(), 100), expected);
    write(ring.get(), record(6, 3));
    QCOMPARE(drain(ring.get(), reader.get(), 100), QList<QByteArray>{record(6, 3)});
}

void TestFifo::overrunReader_data()
{
    QTest::addColumn<unsigned>("mode");
    QTest::addColumn<QList<int>>("firstRead"); // what the reader gets after the overrun

    // 9 records of 10 bytes into 54 bytes: records 6, 7 and 8 are held.
    QTest::newRow("newest: 0 once, then only later records") << ITER_NEWEST << QList<int>{};
    QTest::newRow("oldest: the oldest record held, then on") << 0u << QList<int>{6, 7, 8};
}

void TestFifo::overrunReader()
{
    QFETCH(unsigned, mode);
    QFETCH(QList<int>, firstRead);

    Ring ring(fifo_create(54, 0));
    // The reader joins an empty ring, so both modes start at record 0.
    Iter reader = joinedReader(ring.get(), mode);
    write(ring.get(), record(10, 0));
    int r = 0;
    // The reader has taken record 0 and now waits for sequence number 1.
    QCOMPARE(readOnce(ring.get(), reader.get(), 100, &r), record(10, 0));
    for (int i = 1; i < 9; ++i)
        write(ring.get(), record(10, i));
    // Only three 18-byte records fit in 54 bytes, so sequence 1 is gone and the reader is overrun.
    QCOMPARE(ring->first_seq, 6u);

    QList<QByteArray> expected;
    for (int i : firstRead)
        expected << record(10, i);
    QCOMPARE(drain(ring.get(), reader.get(), 100), expected);
    write(ring.get(), record(10, 9));
    // After the overrun both modes read the next new record normally.
    QCOMPARE(drain(ring.get(), reader.get(), 100), QList<QByteArray>{record(10, 9)});
}

void TestFifo::tooLongRecordIsSkipped()
{
    Ring ring(fifo_create(400, 0));
    Iter reader = joinedReader(ring.get(), 0);
    write(ring.get(), record(100, 0));
    int r = 0;
    // A 100-byte record read into a 50-byte buffer without ITER_PIECES gives -1 and moves past the
    // record, so the following read finds nothing.
    readOnce(ring.get(), reader.get(), 50, &r);
    QCOMPARE(r, -1);
    readOnce(ring.get(), reader.get(), 50, &r);
    QCOMPARE(r, 0);
    write(ring.get(), record(100, 1));
    write(ring.get(), record(20, 2));
    // The same happens with more records queued: -1 for the long record, then the 20-byte one
    // whole.
    QCOMPARE(drain(ring.get(), reader.get(), 50),
             (QList<QByteArray>{"<skip>", record(20, 2)}));
}

void TestFifo::piecesOfLongRecord_data()
{
    QTest::addColumn<int>("len");
    QTest::addColumn<int>("bufLen");
    QTest::addColumn<QList<int>>("pieces");

    QTest::newRow("10 through 4: a short last piece") << 10 << 4 << QList<int>{4, 4, 2};
    QTest::newRow("8 through 4: the rest exactly fills the buffer") << 8 << 4 << QList<int>{4, 4};
    QTest::newRow("5 through 4: one byte left") << 5 << 4 << QList<int>{4, 1};
}

void TestFifo::piecesOfLongRecord()
{
    QFETCH(int, len);
    QFETCH(int, bufLen);
    QFETCH(QList<int>, pieces);

    Ring ring(fifo_create(100, 0));
    Iter reader = joinedReader(ring.get(), ITER_PIECES);
    const QByteArray whole = record(len, 0);
    write(ring.get(), whole);
    write(ring.get(), record(3, 1));

    QList<int> results;
    QByteArray joined;
    for (int i = 0; i < pieces.size(); ++i) {
        int r = 0;
        joined += readOnce(ring.get(), reader.get(), bufLen, &r);
        results << r;
        // in_long stays 1 between pieces and clears with the last piece, so the next read starts
        // at a header.
        QCOMPARE(reader->in_long, i + 1 < pieces.size() ? 1 : 0);
    }
    QCOMPARE(results, pieces);
    QCOMPARE(joined, whole);
    // seq has moved to 1 only once the whole of record 0 has been passed on.
    QCOMPARE(reader->seq, 1u);
    QCOMPARE(drain(ring.get(), reader.get(), bufLen), QList<QByteArray>{record(3, 1)});
}

void TestFifo::overrunInsidePiecesResynchronises()
{
    Ring ring(fifo_create(60, 0));
    Iter reader = joinedReader(ring.get(), ITER_PIECES);
    write(ring.get(), record(20, 0));
    int r = 0;
    readOnce(ring.get(), reader.get(), 4, &r);
    // One 4-byte piece leaves the reader part way through record 0.
    QCOMPARE(reader->in_long, 1);
    for (int i = 1; i <= 3; ++i)
        write(ring.get(), record(20, i)); // drops record 0 (and 1)
    // Each record takes 28 bytes, so two fit in 60. Writing record 2 drops 0, and writing record 3
    // drops 1.
    QCOMPARE(ring->first_seq, 2u);
    // The half-read record is abandoned and the reader restarts at the oldest held record, reading
    // whole records with its 100-byte buffer.
    QCOMPARE(drain(ring.get(), reader.get(), 100),
             (QList<QByteArray>{record(20, 2), record(20, 3)}));
}

void TestFifo::tags_data()
{
    QTest::addColumn<unsigned>("ringFlags");
    QTest::addColumn<unsigned>("mode");
    QTest::addColumn<int>("bufLen");
    QTest::addColumn<QList<QByteArray>>("expected");
    QTest::addColumn<unsigned>("lastTag");

    // Records written, in order: "seven" with tag 7, "five" with tag 5.
    // The reader's tag is 5.
    QTest::newRow("tagged, filter") << FIFO_TAGGED << 0u << 16
                                    << QList<QByteArray>{"<skip>", "five"} << 5u;
    // ITER_ANYTAG passes every record whatever its tag.
    QTest::newRow("tagged, any tag") << FIFO_TAGGED << ITER_ANYTAG << 16
                                     << QList<QByteArray>{"seven", "five"} << 5u;
    // With ITER_ANYTAG a 3-byte buffer yields pieces even though ITER_PIECES is not set.
    QTest::newRow("tagged, any tag passes long records in pieces")
        << FIFO_TAGGED << ITER_ANYTAG << 3 << QList<QByteArray>{"sev", "en", "fiv", "e"} << 5u;
    // In a ring without tags the filter has no effect and the last tag reads 0.
    QTest::newRow("untagged ring ignores tags") << 0u << 0u << 16
                                                << QList<QByteArray>{"seven", "five"} << 0u;
}

void TestFifo::tags()
{
    QFETCH(unsigned, ringFlags);
    QFETCH(unsigned, mode);
    QFETCH(int, bufLen);
    QFETCH(QList<QByteArray>, expected);
    QFETCH(unsigned, lastTag);

    Ring ring(fifo_create(100, ringFlags));
    Iter reader = joinedReader(ring.get(), mode);
    unsigned tag = 5;
    // ITER_SET_TAG sets the value the reader's filter compares record tags against.
    QCOMPARE(iter_ctl(reader.get(), ITER_SET_TAG, &tag), 0);
    // The helper's third argument is the record's tag.
    write(ring.get(), "seven", 7);

    // Last tag after the first record: 7 in a tagged ring.
    int r = 0;
    // This read happens before "five" exists, so it sees only "seven". Its result is kept so it
    // can be compared along with the drain.
    const QByteArray first = readOnce(ring.get(), reader.get(), bufLen, &r);
    // 99 is preset so the check shows ITER_GET_LAST_TAG really wrote the value.
    unsigned seen = 99;
    QCOMPARE(iter_ctl(reader.get(), ITER_GET_LAST_TAG, &seen), 0);
    // Even in the filter row, where this read returned -1, the last tag becomes 7: a filtered-out
    // record still sets it.
    QCOMPARE(seen, ringFlags ? 7u : 0u);

    write(ring.get(), "five", 5);
    // A -1 result is recorded as "<skip>", the same way drain records it.
    QList<QByteArray> got{r < 0 ? QByteArray("<skip>") : first};
    got += drain(ring.get(), reader.get(), bufLen);
    QCOMPARE(got, expected);
    QCOMPARE(iter_ctl(reader.get(), ITER_GET_LAST_TAG, &seen), 0);
    QCOMPARE(seen, lastTag);
}

void TestFifo::pendingCount()
{
    const int size = 60;
    Ring ring(fifo_create(size, 0));
    Iter reader = joinedReader(ring.get(), ITER_PIECES);
    QCOMPARE(pending(ring.get(), reader.get()), 0);
    write(ring.get(), record(10, 0));
    write(ring.get(), record(4, 1));
    // Each record counts its length plus an 8-byte header: 18 + 12.
    QCOMPARE(pending(ring.get(), reader.get()), 18 + 12);
    int r = 0;
    readOnce(ring.get(), reader.get(), 4, &r); // header and 4 bytes of the first
    // The first piece consumed 12 bytes: the 8-byte header plus 4 data bytes.
    QCOMPARE(pending(ring.get(), reader.get()), 18 + 12 - 12);
    drain(ring.get(), reader.get(), 4);
    QCOMPARE(pending(ring.get(), reader.get()), 0);

    // Across the end of the data area: tail is now below the reader's position.
    write(ring.get(), record(30, 2));
    // The reader sits at 30 after both records (18 + 12). The 38-byte record wraps, so the tail is
    // (30 + 38) % 60 = 8.
    QVERIFY(ring->tail < reader->pos);
    // The count is still right across the wrap: exactly the one 38-byte record.
    QCOMPARE(pending(ring.get(), reader.get()), 38);
}

void TestFifo::sequenceNumbersWrap()
{
    Ring ring(fifo_create(64, 0));
    // Presetting both counters makes the four writes use 0xfffffffe, 0xffffffff, 0 and 1.
    ring->first_seq = ring->next_seq = 0xfffffffeu;
    Iter oldest = joinedReader(ring.get(), 0);
    Iter newest = joinedReader(ring.get(), ITER_NEWEST);
    // `behind` joins now but reads nothing until after the overrun.
    Iter behind = joinedReader(ring.get(), ITER_NEWEST);

    QList<QByteArray> written;
    for (int i = 0; i < 4; ++i) {
        written << record(3, i);
        write(ring.get(), written.last());
    }
    // next_seq has wrapped past zero to 2.
    QCOMPARE(ring->next_seq, 2u);
    QCOMPARE(drain(ring.get(), oldest.get(), 16), written);
    QCOMPARE(drain(ring.get(), newest.get(), 16), written);

    // An overrun across the wrap is still noticed.
    for (int i = 4; i < 12; ++i)
        write(ring.get(), record(3, i));
    // first_seq is numerically smaller than behind's position, 0xfffffffe, yet lies ahead of it.
    // The overrun is found only if the comparison allows for the wrap.
    QVERIFY(ring->first_seq > 0 && ring->first_seq < 0x80000000u);
    // As in overrunReader's NEWEST case, the overrun read gives 0, then only records written
    // afterwards are passed on.
    QCOMPARE(drain(ring.get(), behind.get(), 16), QList<QByteArray>{});
    write(ring.get(), record(3, 12));
    QCOMPARE(drain(ring.get(), behind.get(), 16), QList<QByteArray>{record(3, 12)});
}

void TestFifo::controlOperations()
{
    Ring ring(fifo_create(32, 0));
    Iter iter(fifo_iter_create());
    unsigned value = 0;

    QCOMPARE(fifo_ctl(ring.get(), FIFO_GET_FLAGS, &value), 0);
    QCOMPARE(value, 0u);
    value = 2;
    // 2 lacks bit 0 and is refused, matching the rule fifo_create applies.
    QCOMPARE(fifo_ctl(ring.get(), FIFO_SET_FLAGS, &value), -1);
    value = FIFO_TAGGED;
    QCOMPARE(fifo_ctl(ring.get(), FIFO_SET_FLAGS, &value), 0);
    QCOMPARE(ring->flags, FIFO_TAGGED);
    // 2 is not a known fifo_ctl command, so -1.
    QCOMPARE(fifo_ctl(ring.get(), 2, &value), -1);
    QCOMPARE(fifo_ctl(ring.get(), FIFO_GET_FLAGS, nullptr), -1);
    QCOMPARE(fifo_ctl(nullptr, FIFO_GET_FLAGS, &value), -1);

    value = 1; // none of 2, 4, 8
    QCOMPARE(iter_ctl(iter.get(), ITER_SET_MODE, &value), -1);
    // A refused ITER_SET_MODE leaves the mode unchanged.
    QCOMPARE(iter->mode, 0u);
    value = ITER_PIECES | ITER_ANYTAG;
    QCOMPARE(iter_ctl(iter.get(), ITER_SET_MODE, &value), 0);
    value = 0;
    QCOMPARE(iter_ctl(iter.get(), ITER_GET_MODE, &value), 0);
    QCOMPARE(value, ITER_PIECES | ITER_ANYTAG);
    QCOMPARE(iter_ctl(iter.get(), 5, &value), -1);
    QCOMPARE(iter_ctl(iter.get(), ITER_GET_MODE, nullptr), -1);
    QCOMPARE(iter_ctl(nullptr, ITER_GET_MODE, &value), -1);

    // A null ring, a null iterator, a zero length or a null buffer is each refused with -1. The
    // destroy functions accept null.
    QCOMPARE(fifo_iter_join(nullptr, iter.get()), -1);
    QCOMPARE(fifo_iter_join(ring.get(), nullptr), -1);
    char buf[4];
    QCOMPARE(fifo_read(ring.get(), buf, 0, iter.get()), -1);
    QCOMPARE(fifo_read(ring.get(), nullptr, 4, iter.get()), -1);
    QCOMPARE(fifo_write(ring.get(), buf, 0, nullptr), -1);
    QCOMPARE(fifo_write(ring.get(), nullptr, 4, nullptr), -1);
    fifo_destroy(nullptr);
    fifo_iter_destroy(nullptr);
}

// ---- pool ----------------------------------------------------------------

void TestFifo::mkfifoTwiceKeepsFirstQueue()
{
    StdoutCapture out;
    // The first mkfifo of a name prints nothing.
    QCOMPARE(fpool_mkfifo("q", 20, FPOOL_MUTEX), 0);
    QCOMPARE(out.text(), QByteArray());
    // A second mkfifo of the same name still returns 0 and only prints. The size of 200 is
    // ignored.
    QCOMPARE(fpool_mkfifo("q", 200, FPOOL_MUTEX), 0);
    QCOMPARE(out.text(), QByteArray("fifo already exists!\n"));

    Handle w(fpool_open("q", FPOOL_WR));
    QCOMPARE(fpool_write(w.get(), record(12, 0).constData(), 12), 12);
    // 12 + 8 = 20 fills the queue made first, so 13 bytes are refused; this shows the queue was
    // not replaced or resized.
    QCOMPARE(fpool_write(w.get(), record(13, 0).constData(), 13), -1);
}

void TestFifo::mkfifoRefusals_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<unsigned>("size");
    QTest::addColumn<unsigned>("flags");

    // Each row also uses flag values that are accepted elsewhere, so the listed field alone causes
    // the refusal.
    QTest::newRow("empty name") << QByteArray("") << 64u << 2u;
    QTest::newRow("flags without a known bit") << QByteArray("q") << 64u << 8u;
    // Size 8 is below the 9-byte minimum fifo_create enforces.
    QTest::newRow("ring too small") << QByteArray("q") << 8u << 2u;
}

void TestFifo::mkfifoRefusals()
{
    QFETCH(QByteArray, name);
    QFETCH(unsigned, size);
    QFETCH(unsigned, flags);

    StdoutCapture out;
    QCOMPARE(fpool_mkfifo(name.constData(), size, flags), -1);
    QCOMPARE(fpool_mkfifo(nullptr, 64, 2), -1);
    // Refusals by mkfifo print nothing.
    QCOMPARE(out.text(), QByteArray());
    // The refused queue does not exist afterwards.
    QCOMPARE(fpool_open(name.constData(), FPOOL_RD), nullptr);
}

void TestFifo::openRefusals()
{
    QCOMPARE(fpool_mkfifo("q", 64, 0), 0);
    StdoutCapture out;
    QCOMPARE(fpool_open("unknown", FPOOL_RD), nullptr);
    QCOMPARE(out.text(), QByteArray("fifo not exists!\n"));
    // Mode 4 and a null name are refused silently; the output still holds only the one earlier
    // message.
    QCOMPARE(fpool_open("q", 4), nullptr);
    QCOMPARE(fpool_open(nullptr, FPOOL_RD), nullptr);
    QCOMPARE(out.text(), QByteArray("fifo not exists!\n"));

    // Mode 0: a handle that can neither read nor write.
    Handle none(fpool_open("q", 0));
    QVERIFY(none);
    char buf[8] = {};
    QCOMPARE(fpool_write(none.get(), buf, 8), -1);
    QCOMPARE(fpool_read(none.get(), buf, 8, 0), -1);

    // Names are significant over 128 characters only.
    const QByteArray longName(130, 'n');
    // The name is longer than 128 characters.
    QCOMPARE(fpool_mkfifo(longName.constData(), 64, 0), 0);
    // The queue is found by the first 128 characters of its name.
    Handle shortened(fpool_open(longName.left(128).constData(), FPOOL_RD));
    QVERIFY(shortened);
}

void TestFifo::handleKinds()
{
    QCOMPARE(fpool_mkfifo("q", 64, FPOOL_MUTEX), 0);
    Handle writer(fpool_open("q", FPOOL_WR));
    Handle reader(fpool_open("q", FPOOL_RD));
    Handle both(fpool_open("q", FPOOL_RD | FPOOL_WR));
    char buf[16] = "abc";

    // A write-only handle can't read, and a read-only handle can't write.
    QCOMPARE(fpool_read(writer.get(), buf, 16, 0), -1);
    QCOMPARE(fpool_write(reader.get(), buf, 3), -1);
    // A handle with both modes reads back its own write.
    QCOMPARE(fpool_write(both.get(), buf, 3), 3);
    QCOMPARE(fpool_read(both.get(), buf, 16, 0), 3);
    // A negative timeout is refused.
    QCOMPARE(fpool_read(reader.get(), buf, 16, -1), -1);
    QCOMPARE(fpool_read(reader.get(), buf, 0, 0), -1);
    QCOMPARE(fpool_read(reader.get(), nullptr, 16, 0), -1);
    QCOMPARE(fpool_write(writer.get(), nullptr, 3), -1);
    QCOMPARE(fpool_write(writer.get(), buf, 0), -1);
    QCOMPARE(fpool_read(nullptr, buf, 16, 0), -1);
    QCOMPARE(fpool_write(nullptr, buf, 3), -1);
    // The separate reader has its own position and still gets "abc", then 0 once it has read
    // everything.
    QCOMPARE(fpool_read(reader.get(), buf, 16, 0), 3);
    QCOMPARE(fpool_read(reader.get(), buf, 16, 0), 0);
    fpool_close(nullptr);
}

void TestFifo::handleControl()
{
    QCOMPARE(fpool_mkfifo("t", 100, FPOOL_TAGGED | FPOOL_MUTEX), 0);
    Handle writer(fpool_open("t", FPOOL_WR));
    Handle reader(fpool_open("t", FPOOL_RD));
    // FPOOL_ANYTAG makes this reader ignore the filter.
    Handle any(fpool_open("t", FPOOL_RD | FPOOL_ANYTAG));
    unsigned tag = 7;
    char buf[16];

    // Only a writer takes FPOOL_SET_TAG, and a null value is refused.
    QCOMPARE(fpool_ctl(writer.get(), FPOOL_SET_TAG, &tag), 0);
    QCOMPARE(fpool_ctl(reader.get(), FPOOL_SET_TAG, &tag), -1);
    QCOMPARE(fpool_ctl(writer.get(), FPOOL_SET_TAG, nullptr), -1);
    // The record carries the tag set on the writer handle, 7; that tag stays until it is set
    // again.
    QCOMPARE(fpool_write(writer.get(), "seven", 5), 5);
    tag = 5;
    QCOMPARE(fpool_ctl(writer.get(), FPOOL_SET_TAG, &tag), 0);
    QCOMPARE(fpool_write(writer.get(), "five", 4), 4);

    // The pending count is 13 + 12: each record's data plus an 8-byte header. Only reader handles
    // can ask for it.
    QCOMPARE(fpool_ctl(reader.get(), FPOOL_PENDING, nullptr), 13 + 12);
    QCOMPARE(fpool_ctl(writer.get(), FPOOL_PENDING, nullptr), -1);
    // With the filter at 5, "seven" gives -1 and "five" comes next.
    QCOMPARE(fpool_ctl(reader.get(), FPOOL_SET_FILTER, &tag), 0);
    QCOMPARE(fpool_read(reader.get(), buf, 16, 0), -1);
    QCOMPARE(fpool_read(reader.get(), buf, 16, 0), 4);

    QCOMPARE(fpool_read(any.get(), buf, 16, 0), 5);
    unsigned last = 0;
    // The any-tag reader's last tag is 7 after it passes "seven".
    QCOMPARE(fpool_ctl(any.get(), FPOOL_LAST_TAG, &last), 0);
    QCOMPARE(last, 7u);
    QCOMPARE(fpool_read(any.get(), buf, 16, 0), 4);

    // FPOOL_EXISTS gives 1 for a live queue. Command 5 and a null handle are refused.
    QCOMPARE(fpool_ctl(reader.get(), FPOOL_EXISTS, nullptr), 1);
    QCOMPARE(fpool_ctl(reader.get(), 5, &tag), -1);
    QCOMPARE(fpool_ctl(nullptr, FPOOL_EXISTS, nullptr), -1);
}

void TestFifo::timedWaitReturnsOnWrite()
{
    QCOMPARE(fpool_mkfifo("w", 64, FPOOL_MUTEX), 0);
    Handle writer(fpool_open("w", FPOOL_WR));
    Handle reader(fpool_open("w", FPOOL_RD | FPOOL_NEWEST | FPOOL_TIMEDWAIT));
    char buf[16];

    QElapsedTimer timer;
    timer.start();
    // On an empty queue, a read with timeout 0 returns 0 at once.
    QCOMPARE(fpool_read(reader.get(), buf, 16, 0), 0);
    std::thread late([&] {
        // The 50 ms sleep makes it likely the reader is already waiting when the write comes.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        fpool_write(writer.get(), "late", 4);
    });
    timer.restart();
    const int r = fpool_read(reader.get(), buf, 16, 5000);
    const qint64 waited = timer.elapsed();
    late.join();
    // Finishing well under the 5000 ms timeout shows the write cut the wait short.
    QVERIFY2(waited < 4500, qPrintable(QString::number(waited)));
    // A read that waited gives 0 and the record comes with the next read
    // (unless the machine was so slow that the write came first).
    QVERIFY(r == 0 || r == 4);
    if (r == 0)
        QCOMPARE(fpool_read(reader.get(), buf, 16, 0), 4);
    QCOMPARE(QByteArray(buf, 4), QByteArray("late"));
}

void TestFifo::timedWaitTimesOut()
{
    QCOMPARE(fpool_mkfifo("w", 64, FPOOL_MUTEX), 0);
    Handle reader(fpool_open("w", FPOOL_RD | FPOOL_TIMEDWAIT | FPOOL_WAIT));
    char buf[16];
    QElapsedTimer timer;
    timer.start();
    // Nothing is written, so the 200 ms wait ends with 0.
    QCOMPARE(fpool_read(reader.get(), buf, 16, 200), 0);
    // The lower bound is 150 rather than 200 to allow for timer granularity.
    QVERIFY2(timer.elapsed() >= 150, qPrintable(QString::number(timer.elapsed())));
}

void TestFifo::untimedWaitReturnsOnWrite()
{
    QCOMPARE(fpool_mkfifo("w", 64, 0), 0);
    Handle writer(fpool_open("w", FPOOL_WR));
    Handle reader(fpool_open("w", FPOOL_RD | FPOOL_WAIT));
    // Keep writing until the reader has seen a record: a write made before
    // the reader starts waiting would otherwise leave it waiting for ever.
    std::atomic<bool> done{false};
    std::thread writes([&] {
        while (!done) {
            fpool_write(writer.get(), "x", 1);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    char buf[4];
    int r = 0;
    // Up to three reads are made because a wait may end with 0 before a record is there to read.
    for (int i = 0; i < 3 && r <= 0; ++i)
        r = fpool_read(reader.get(), buf, 4, 0);
    // done is set before join so the writing thread leaves its loop.
    done = true;
    writes.join();
    QCOMPARE(r, 1);
}

void TestFifo::rwlockQueueNeverWaits()
{
    QCOMPARE(fpool_mkfifo("rw", 64, FPOOL_RWLOCK), 0);
    Handle writer(fpool_open("rw", FPOOL_WR));
    Handle waiting(fpool_open("rw", FPOOL_RD | FPOOL_WAIT));
    Handle other(fpool_open("rw", FPOOL_RD));
    char buf[16];
    // A waiting reader on an FPOOL_RWLOCK queue returns 0 at once when the queue is empty. If it
    // blocked, this single-threaded test would hang.
    QCOMPARE(fpool_read(waiting.get(), buf, 16, 0), 0);
    QCOMPARE(fpool_write(writer.get(), "abc", 3), 3);
    QCOMPARE(fpool_read(waiting.get(), buf, 16, 0), 3);
    // The other reader has its own position and also gets the record.
    QCOMPARE(fpool_read(other.get(), buf, 16, 0), 3);
}

void TestFifo::closeFifoKeepsOtherQueues()
{
    const QList<QByteArray> names{"a", "b", "c"};
    for (const QByteArray &name : names)
        QCOMPARE(fpool_mkfifo(name.constData(), 64, FPOOL_MUTEX), 0);
    std::vector<Handle> handles;
    for (const QByteArray &name : names)
        handles.emplace_back(fpool_open(name.constData(), FPOOL_RD | FPOOL_WR));

    fpool_close_fifo("c"); // the first of the pool: made last
    // Unknown and null names are ignored.
    fpool_close_fifo("unknown");
    fpool_close_fifo(nullptr);
    char buf[8];
    // The handle to the closed queue is refused, while the other two queues still work.
    QCOMPARE(fpool_write(handles[2].get(), "x", 1), -1);
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(fpool_write(handles[i].get(), "x", 1), 1);
        QCOMPARE(fpool_read(handles[i].get(), buf, 8, 0), 1);
    }
    StdoutCapture out;
    QCOMPARE(fpool_open("c", FPOOL_RD), nullptr);
    QCOMPARE(out.text(), QByteArray("fifo not exists!\n"));
}

void TestFifo::removedQueueRefusesOldHandles()
{
    QCOMPARE(fpool_mkfifo("q", 64, FPOOL_MUTEX), 0);
    Handle writer(fpool_open("q", FPOOL_WR));
    Handle reader(fpool_open("q", FPOOL_RD));
    // The pool is destroyed while handles are still open. They are closed only when the test ends.
    fpool_destroy();

    char buf[8];
    QCOMPARE(fpool_write(writer.get(), "x", 1), -1);
    QCOMPARE(fpool_read(reader.get(), buf, 8, 0), -1);
    QCOMPARE(fpool_ctl(reader.get(), FPOOL_PENDING, nullptr), -1);
    {
        StdoutCapture out;
        // A stale handle's FPOOL_EXISTS gives 0 and prints the not-exists message.
        QCOMPARE(fpool_ctl(reader.get(), FPOOL_EXISTS, nullptr), 0);
        QCOMPARE(out.text(), QByteArray("fifo not exists!\n"));
    }

    // A new queue of the same name, wherever its memory lies, is not the
    // old handles' queue: it is neither written nor read through them.
    QCOMPARE(fpool_mkfifo("q", 64, FPOOL_MUTEX), 0);
    Handle fresh(fpool_open("q", FPOOL_RD | FPOOL_WR));
    QCOMPARE(fpool_write(fresh.get(), "new", 3), 3);
    // The recreated name does not revive the old handles: they stay refused.
    QCOMPARE(fpool_write(writer.get(), "x", 1), -1);
    QCOMPARE(fpool_read(reader.get(), buf, 8, 0), -1);
    QCOMPARE(fpool_ctl(reader.get(), FPOOL_PENDING, nullptr), -1);
    {
        StdoutCapture out;
        QCOMPARE(fpool_ctl(reader.get(), FPOOL_EXISTS, nullptr), 0);
        QCOMPARE(fpool_ctl(fresh.get(), FPOOL_EXISTS, nullptr), 1);
        // Only the stale handle printed; the fresh handle's check was silent.
        QCOMPARE(out.text(), QByteArray("fifo not exists!\n"));
    }
    QCOMPARE(fpool_read(fresh.get(), buf, 8, 0), 3);
    QCOMPARE(QByteArray(buf, 3), QByteArray("new"));
}

void TestFifo::lockOperations()
{
    // The lock block is built by hand. Only the mutex, rwlock and cond members are set up here.
    fpool_lock block;
    pthread_mutex_init(&block.mutex, nullptr);
    pthread_rwlock_init(&block.rwlock, nullptr);
    pthread_cond_init(&block.cond, nullptr);

    // Each lock and unlock function refuses a null block.
    QCOMPARE(mutex_mod_lock(nullptr, FIFO_LOCK_WR), -1);
    QCOMPARE(mutex_mod_unlock(nullptr, FIFO_UNLOCK_WR, 0), -1);
    QCOMPARE(rw_mod_lock(nullptr, FIFO_LOCK_WR), -1);
    QCOMPARE(rw_mod_unlock(nullptr, FIFO_UNLOCK_WR, 0), -1);

    QCOMPARE(mutex_mod_lock(&block, FIFO_LOCK_WR), 0);
    QCOMPARE(mutex_mod_unlock(&block, FIFO_LOCK_WR, 0), -1); // refused: still locked
    QCOMPARE(pthread_mutex_trylock(&block.mutex), EBUSY);
    QCOMPARE(mutex_mod_unlock(&block, FIFO_UNLOCK_TIMEDWAIT, 0), 0); // timed out at once
    QCOMPARE(pthread_mutex_trylock(&block.mutex), 0);
    // FIFO_UNLOCK_WAKE releases the mutex the trylock just took and returns 0.
    QCOMPARE(mutex_mod_unlock(&block, FIFO_UNLOCK_WAKE, 0), 0);

    // Lock mode 3 is refused by the rwlock variant.
    QCOMPARE(rw_mod_lock(&block, 3), -1);
    QCOMPARE(rw_mod_lock(&block, FIFO_LOCK_RD), 0);
    // Two read holds coexist.
    QCOMPARE(rw_mod_lock(&block, FIFO_LOCK_RD), 0);
    QCOMPARE(rw_mod_unlock(&block, FIFO_UNLOCK_TIMEDWAIT, 1000), 0);
    QCOMPARE(rw_mod_unlock(&block, 99, 0), 0);
    // This write lock can succeed only if both read holds were released, one by each of the two
    // unlock calls before it.
    QCOMPARE(rw_mod_lock(&block, FIFO_LOCK_WR), 0);
    QCOMPARE(rw_mod_unlock(&block, FIFO_UNLOCK_WAKE, 0), 0);

    pthread_cond_destroy(&block.cond);
    pthread_rwlock_destroy(&block.rwlock);
    pthread_mutex_destroy(&block.mutex);
}

void TestFifo::timedWaitDeadline_data()
{
    QTest::addColumn<int>("ms");

    // 999 ms nearly always carries the nanoseconds into the seconds; without
    // the carry the deadline is invalid and the wait fails at once (result 1).
    QTest::newRow("0 ms") << 0;
    QTest::newRow("carry into the seconds") << 999;
    QTest::newRow("negative: a deadline in the past") << -1500;
}

void TestFifo::timedWaitDeadline()
{
    QFETCH(int, ms);
    // Only the mutex and cond are used by the mutex variant, so only they are set up here.
    fpool_lock block;
    pthread_mutex_init(&block.mutex, nullptr);
    pthread_cond_init(&block.cond, nullptr);

    QCOMPARE(mutex_mod_lock(&block, FIFO_LOCK_RD), 0);
    QCOMPARE(mutex_mod_unlock(&block, FIFO_UNLOCK_TIMEDWAIT, ms), 0); // timed out
    QCOMPARE(pthread_mutex_trylock(&block.mutex), 0); // and unlocked
    // The hold taken by trylock is released before the mutex is destroyed.
    pthread_mutex_unlock(&block.mutex);

    pthread_cond_destroy(&block.cond);
    pthread_mutex_destroy(&block.mutex);
}

void TestFifo::timedWaitWokenByBroadcast()
{
    fpool_lock block;
    pthread_mutex_init(&block.mutex, nullptr);
    pthread_cond_init(&block.cond, nullptr);

    // The waker can take the mutex only once the wait has released it, so
    // its broadcast always reaches the waiting thread: no timing involved.
    QCOMPARE(mutex_mod_lock(&block, FIFO_LOCK_RD), 0);
    // -1 starts as a value the wake call never returns on success, so the check shows the wake
    // really ran.
    int wakeResult = -1;
    std::thread waker([&] {
        mutex_mod_lock(&block, FIFO_LOCK_WR);
        wakeResult = mutex_mod_unlock(&block, FIFO_UNLOCK_WAKE, 0);
    });
    // 60000 ms is only an upper bound. A wait ended by the broadcast returns 1, where a timed-out
    // wait returns 0.
    const int waitResult = mutex_mod_unlock(&block, FIFO_UNLOCK_TIMEDWAIT, 60000);
    waker.join();
    QCOMPARE(waitResult, 1);
    QCOMPARE(wakeResult, 0);

    pthread_cond_destroy(&block.cond);
    pthread_mutex_destroy(&block.mutex);
}

// QTEST_GUILESS_MAIN runs the slots without a GUI application object. The .moc include is needed
// because the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestFifo)
#include "tst_fifo.moc"
