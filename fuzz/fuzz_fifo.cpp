// The record ring driven by an arbitrary sequence of writes, reads, reader
// joins and tag changes, checked against a record-level model: records come
// out whole and in order, the oldest are dropped first, pieces are exact
// slices of one record, and the pending count matches the bytes left.
// Any mismatch aborts.
//
// Input: size byte, flags byte (tagged, starting sequence number), one mode
// byte per reader, then operations of one opcode byte and one argument byte.
#include "User/Module/buffmanage/fifo.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

namespace {

// Aborting turns any mismatch into a crash that the fuzzer records together with its input.
void require(bool ok)
{
    if (!ok)
        std::abort();
}

char dataByte(uint64_t record, int i)
{
    // The byte depends only on the record's model number and its offset, so expected contents are
    // regenerated on demand rather than stored.
    return char((record * 0x9E3779B97F4A7C15ull + uint64_t(i) * 0xC2B2AE3D27D4EB4Full) >> 56);
}

// seq counts from 0 in the model, without the ring's starting base; tag is 0 when the ring is
// untagged.
struct ModelRecord
{
    uint64_t seq;
    uint32_t tag;
    int len;
};

class Input
{
public:
    Input(const uint8_t *data, size_t size) : m_data(data), m_size(size) {}
    bool atEnd() const { return m_pos >= m_size; }
    // Past the end, next() yields 0, so a truncated input still gives well-defined arguments.
    uint8_t next() { return m_pos < m_size ? m_data[m_pos++] : 0; }

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_pos = 0;
};

// Only the low three bits choose the mode; callers take bits 4 and 5 of the same byte as the
// reader's tag.
unsigned iterMode(uint8_t bits)
{
    unsigned mode = 0;
    if (bits & 1)
        mode |= ITER_PIECES;
    if (bits & 2)
        mode |= ITER_NEWEST;
    if (bits & 4)
        mode |= ITER_ANYTAG;
    return mode;
}

// seq is the next record the model expects this reader to get. longLen, longDone and longTag track
// a record delivered across several reads, with the reader's tag as it stood when the record
// began.
struct ModelReader
{
    fifo_iter *iter = nullptr;
    uint64_t seq = 0;
    uint32_t tag = 0;
    uint32_t lastTag = 0;
    bool inLong = false;
    int longLen = 0;
    int longDone = 0;
    uint32_t longTag = 0;
};

class Harness
{
public:
    Harness(unsigned size, bool tagged, uint32_t base)
        : m_ring(fifo_create(size, tagged ? FIFO_TAGGED : 0)), m_size(int(size)),
          m_tagged(tagged), m_base(base)
    {
        require(m_ring != nullptr);
        // Starting the sequence counters at base exercises their 32-bit wraparound: with base
        // 0xfffffffe, the counter wraps after two writes.
        m_ring->first_seq = m_ring->next_seq = base;
    }

    ~Harness()
    {
        for (ModelReader &r : m_readers)
            fifo_iter_destroy(r.iter);
        fifo_destroy(m_ring);
    }

    void join(size_t index, unsigned mode, uint32_t tag)
    {
        if (m_readers.size() <= index)
            m_readers.resize(index + 1);
        ModelReader &r = m_readers[index];
        fifo_iter_destroy(r.iter);
        r = ModelReader();
        r.iter = fifo_iter_create();
        require(r.iter && iter_ctl(r.iter, ITER_SET_MODE, &mode) == 0);
        require(iter_ctl(r.iter, ITER_SET_TAG, &tag) == 0);
        require(fifo_iter_join(m_ring, r.iter) == 0);
        r.tag = tag;
        // An ITER_NEWEST reader starts at the next record to be written; any other starts at the
        // oldest one held.
        r.seq = (mode & ITER_NEWEST) ? m_next : m_first;
    }

    void setTag(size_t index, uint32_t tag)
    {
        ModelReader &r = m_readers[index];
        require(iter_ctl(r.iter, ITER_SET_TAG, &tag) == 0);
        r.tag = tag;
    }

    void write(int len, uint32_t tag)
    {
        std::vector<char> data(static_cast<size_t>(len));
        for (int i = 0; i < len; ++i)
            data[size_t(i)] = dataByte(m_next, i);
        const int r = fifo_write(m_ring, data.data(), len, &tag);
        // Each record costs len + 8 bytes of ring. A record that cannot fit even in an empty ring
        // is refused with -1 and leaves the model unchanged; a 9-byte ring takes only 1-byte
        // records.
        if (len + 8 > m_size) {
            require(r == -1);
            return;
        }
        require(r == len);
        // The oldest records are dropped until the new one fits, which advances m_first.
        while (m_used + len + 8 > m_size) {
            m_used -= m_held.front().len + 8;
            m_held.pop_front();
            ++m_first;
        }
        m_held.push_back({m_next++, m_tagged ? tag : 0, len});
        m_used += len + 8;
    }

    void read(size_t index, int bufLen)
    {
        ModelReader &r = m_readers[index];
        // One guard byte past bufLen catches a read that writes beyond the buffer it was given.
        std::vector<char> buf(size_t(bufLen) + 1, '\x5a');
        const int got = fifo_read(m_ring, buf.data(), bufLen, r.iter);
        std::vector<char> expected;
        const int want = modelRead(r, bufLen, expected);
        require(got == want);
        require(buf[size_t(bufLen)] == '\x5a'); // nothing beyond the buffer
        if (got > 0)
            require(std::memcmp(buf.data(), expected.data(), size_t(got)) == 0);
        // The model's 64-bit position plus base, truncated to 32 bits, must equal the iterator's
        // wrapping counter.
        require(r.iter->seq == uint32_t(m_base + r.seq));
        require((r.iter->in_long != 0) == r.inLong);
        require(r.iter->last_tag == r.lastTag);
    }

    void checkRing()
    {
        require(m_ring->first_seq == uint32_t(m_base + m_first));
        require(m_ring->next_seq == uint32_t(m_base + m_next));
        require(m_ring->written - m_ring->freed == uint32_t(m_used));
        // Both sides are taken modulo size, so a full ring, where used equals size, reads as 0
        // like an empty one.
        require((m_ring->tail - m_ring->head + m_size) % m_size == m_used % m_size);
        for (ModelReader &r : m_readers) {
            // A reader already overtaken is skipped here; the model resynchronises it on its next
            // read.
            if (r.iter && r.seq >= m_first)
                require(iter_ctl(r.iter, ITER_PENDING, m_ring) == modelPending(r));
        }
    }

private:
    const ModelRecord &heldRecord(uint64_t seq) const { return m_held[size_t(seq - m_first)]; }

    void copyExpected(const ModelRecord &rec, int from, int n, std::vector<char> &out) const
    {
        for (int i = 0; i < n; ++i)
            out.push_back(dataByte(rec.seq, from + i));
    }

    int modelRead(ModelReader &r, int bufLen, std::vector<char> &out)
    {
        const bool newest = r.iter->mode & ITER_NEWEST;
        const bool anyTag = r.iter->mode & ITER_ANYTAG;
        const bool pieces = r.iter->mode & ITER_PIECES;
        // An overtaken reader is resynchronised: an ITER_NEWEST reader jumps to the end and gets 0
        // bytes, any other resumes at the oldest record.
        if (r.seq < m_first) {
            r.inLong = false;
            r.seq = newest ? m_next : m_first;
            if (newest)
                return 0;
        }
        // A reader that has caught up gets 0, and any partial record is ended.
        if (r.seq == m_next) {
            r.inLong = false;
            return 0;
        }
        const ModelRecord &rec = heldRecord(r.seq);
        if (r.inLong) {
            // Continues a long record. With len 200 and bufLen 128, the first read gives 128 bytes
            // and this one gives 72 and moves to the next record.
            const int remaining = r.longLen - r.longDone;
            const int n = remaining < bufLen ? remaining : bufLen;
            const int from = r.longDone;
            if (remaining <= bufLen) {
                r.inLong = false;
                ++r.seq;
            } else {
                r.longDone += n;
            }
            // If the reader's tag changed after the record began and ITER_ANYTAG is off, the slice
            // is refused, but the position has already advanced.
            if (r.tag != r.longTag && !anyTag)
                return -1;
            copyExpected(rec, from, n, out);
            return n;
        }
        r.lastTag = rec.tag;
        // An untagged ring matches a reader of any tag.
        const bool tagOk = !m_tagged || rec.tag == r.tag;
        const bool fits = rec.len <= bufLen;
        // A record is skipped with -1 on a tag mismatch or when it is too large without
        // ITER_PIECES. ITER_ANYTAG skips nothing; an oversized record under it is then delivered
        // in pieces.
        if (!(anyTag || (tagOk && (fits || pieces)))) {
            ++r.seq;
            return -1;
        }
        if (fits) {
            copyExpected(rec, 0, rec.len, out);
            ++r.seq;
            return rec.len;
        }
        r.inLong = true;
        r.longLen = rec.len;
        r.longTag = r.tag;
        r.longDone = bufLen;
        copyExpected(rec, 0, bufLen, out);
        return bufLen;
    }

    int modelPending(const ModelReader &r) const
    {
        int bytes = 0;
        for (uint64_t s = r.seq; s < m_next; ++s)
            bytes += heldRecord(s).len + 8;
        // A partial record has already used its 8-byte header and longDone bytes: len 200 with 128
        // done leaves 208 - 136 = 72.
        if (r.inLong)
            bytes -= 8 + r.longDone;
        return bytes;
    }

    fifo_ring *m_ring;
    const int m_size;
    const bool m_tagged;
    const uint32_t m_base;
    std::deque<ModelRecord> m_held;
    uint64_t m_first = 0;
    uint64_t m_next = 0;
    int m_used = 0;
    std::vector<ModelReader> m_readers;
};

const uint32_t kBases[4] = {0u, 0xfffffff0u, 0x7ffffffau, 0xfffffffeu};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Input in(data, size);
    // Ring sizes run from 9 to 264 bytes, so even the smallest ring holds a 1-byte record.
    const unsigned ringSize = 9 + in.next();
    const uint8_t flags = in.next();
    // Bit 0 of the flags makes the ring tagged; bits 1 and 2 pick the starting sequence number.
    Harness h(ringSize, flags & 1, kBases[(flags >> 1) & 3]);
    for (size_t i = 0; i < 2; ++i) {
        const uint8_t mode = in.next();
        // Both readers are joined before any operation, so the reader indexes 0 and 1 used below
        // always exist.
        h.join(i, iterMode(mode), (mode >> 4) & 3);
    }

    while (!in.atEnd()) {
        const uint8_t op = in.next();
        const uint8_t arg = in.next();
        // Bit 3 of the opcode picks which of the two readers a read, rejoin or tag change acts on.
        const size_t reader = (op >> 3) & 1;
        // Writes take 1 to 256 bytes and reads a buffer of 1 to 128, so records larger than the
        // buffer, and therefore pieces, occur often.
        switch (op % 6) {
        case 0:
        case 1:
            h.write(1 + arg, (op >> 4) & 3);
            break;
        case 2:
        case 3:
            h.read(reader, 1 + (arg % 128));
            break;
        case 4:
            h.join(reader, iterMode(arg), (arg >> 4) & 3);
            break;
        default:
            h.setTag(reader, (op >> 4) & 3);
            break;
        }
        // Ring-wide invariants are checked after every operation, not only after reads.
        h.checkRing();
    }
    return 0;
}
