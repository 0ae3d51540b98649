/*
 * Stores variable-length records in one allocation holding the ring's fields and its data area,
 * each record an 8-byte header and its bytes, either of which may wrap past the end of the area. A
 * write first drops the oldest records whole, moving head, first_seq and freed, then stores its
 * record at tail and moves tail, next_seq and written. Readers are separate fifo_iter objects that
 * join at the oldest or newest record, then follow the ring by their own position and sequence
 * number without changing it.
 */
#include "fifo.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>

/* The data area follows the ring's fields in the same allocation. */
static char *ring_data(fifo_ring *ring)
{
    return (char *)(ring + 1);
}

/* Moves a position by n bytes, wrapping at the end of the data area. */
static int32_t advance(const fifo_ring *ring, int32_t pos, int32_t n)
{
    /* A move that ends exactly at the end wraps to 0: with size 100 and pos 90, n 10 gives 0 and n
       20 gives 10. */
    return ring->size - pos > n ? pos + n : pos + n - ring->size;
}

/* Copies in at most two runs: up to the end of the data area, then from 0. */
static void copy_in(fifo_ring *ring, int32_t pos, const char *src, int32_t n)
{
    const int32_t first = n < ring->size - pos ? n : ring->size - pos;
    memcpy(ring_data(ring) + pos, src, (size_t)first);
    memcpy(ring_data(ring), src + first, (size_t)(n - first));
}

static void copy_out(fifo_ring *ring, int32_t pos, char *dst, int32_t n)
{
    const int32_t first = n < ring->size - pos ? n : ring->size - pos;
    memcpy(dst, ring_data(ring) + pos, (size_t)first);
    memcpy(dst + first, ring_data(ring), (size_t)(n - first));
}

static void read_header(fifo_ring *ring, int32_t pos, uint32_t *tag, int32_t *len)
{
    char header[FIFO_HEADER_SIZE];
    copy_out(ring, pos, header, FIFO_HEADER_SIZE);
    memcpy(tag, header, 4);
    memcpy(len, header + 4, 4);
}

static void write_header(fifo_ring *ring, int32_t pos, uint32_t tag, int32_t len)
{
    char header[FIFO_HEADER_SIZE];
    memcpy(header, &tag, 4);
    memcpy(header + 4, &len, 4);
    copy_in(ring, pos, header, FIFO_HEADER_SIZE);
}

/*
 * A reader's sequence number is still valid when it lies between the oldest
 * record held and the next one to be written. Measured as distances from
 * first_seq, so the test stays right when the 32-bit counters wrap.
 */
static int seq_in_ring(const fifo_ring *ring, uint32_t seq)
{
    /* Example: first_seq 0xFFFFFFFE and next_seq 1 span 3, so a reader at seq 0 is at distance 2
       and still valid; a reader at next_seq is valid and simply has nothing new. */
    return (uint32_t)(seq - ring->first_seq) <= (uint32_t)(ring->next_seq - ring->first_seq);
}

static uint32_t free_room(const fifo_ring *ring)
{
    /* Bytes in use are written minus freed, which stays right after either total wraps: size 100,
       written 150 and freed 80 leave 30 bytes free. */
    return (uint32_t)ring->size - (ring->written - ring->freed);
}

fifo_ring *fifo_create(unsigned size, unsigned flags)
{
    /* The smallest accepted size is one header plus one data byte, the smallest record a write
       accepts. */
    if (size < 9 || size > INT32_MAX)
        return NULL;
    if (flags != 0 && !(flags & FIFO_TAGGED))
        return NULL;
    fifo_ring *ring = (fifo_ring *)malloc(sizeof(fifo_ring) + size);
    if (!ring)
        return NULL;
    memset(ring, 0, sizeof(fifo_ring));
    ring->flags = flags;
    ring->size = (int32_t)size;
    return ring;
}

/* Called through a volatile pointer: the compiler drops a plain memset
   right before free as a dead store. */
static void *(*const volatile clear_memory)(void *, int, size_t) = memset;

void fifo_destroy(fifo_ring *ring)
{
    if (!ring)
        return;
    clear_memory(ring, 0, sizeof(fifo_ring) + (size_t)ring->size);
    free(ring);
}

static void drop_oldest(fifo_ring *ring)
{
    uint32_t tag;
    int32_t len;
    read_header(ring, ring->head, &tag, &len);
    ring->head = advance(ring, ring->head, FIFO_HEADER_SIZE + len);
    ring->first_seq++;
    ring->freed += (uint32_t)(FIFO_HEADER_SIZE + len);
}

int fifo_write(fifo_ring *ring, const char *data, int len, const unsigned *tag)
{
    if (!ring || !data || len < 1)
        return -1;
    /* A record must fit in an empty ring, which also makes the loop below end: once emptied, the
       ring has all size bytes free. */
    if (len > ring->size - FIFO_HEADER_SIZE)
        return -1;
    const uint32_t need = (uint32_t)len + FIFO_HEADER_SIZE;
    while (need > free_room(ring))
        drop_oldest(ring);

    /* Untagged rings and writers that pass no tag store 0. */
    const uint32_t header_tag = (ring->flags & FIFO_TAGGED) && tag ? *tag : 0;
    write_header(ring, ring->tail, header_tag, len);
    ring->tail = advance(ring, ring->tail, FIFO_HEADER_SIZE);
    copy_in(ring, ring->tail, data, len);
    ring->tail = advance(ring, ring->tail, len);

    ring->written += need;
    ring->next_seq++;
    return len;
}

/* Next piece of a record longer than the reader's buffer. */
static int read_piece(fifo_ring *ring, char *buf, int len, fifo_iter *iter)
{
    /* Example: a 300-byte record read with a 100-byte buffer gives 100 bytes in read_record, 100
       here, then the last 100, which ends piece mode and moves seq on. */
    const int32_t remaining = iter->long_len - iter->long_done;
    const int32_t n = remaining < len ? remaining : len;
    if (remaining <= len) {
        iter->in_long = 0;
        iter->seq++;
    } else {
        iter->long_done += n;
    }
    /* long_tag is the reader's tag when the record was begun; if the reader's tag has changed
       since then, the piece is stepped over and -1 returned, unless ITER_ANYTAG is set. */
    if (iter->tag == iter->long_tag || (iter->mode & ITER_ANYTAG)) {
        copy_out(ring, iter->pos, buf, n);
        iter->pos = advance(ring, iter->pos, n);
        return n;
    }
    iter->pos = advance(ring, iter->pos, n);
    return -1;
}

/* The record at the reader's header position: passed on whole, begun, or skipped. */
static int read_record(fifo_ring *ring, char *buf, int len, fifo_iter *iter)
{
    uint32_t tag;
    int32_t rec_len;
    read_header(ring, iter->pos, &tag, &rec_len);
    iter->pos = advance(ring, iter->pos, FIFO_HEADER_SIZE);
    iter->last_tag = tag;

    const int tag_ok = !(ring->flags & FIFO_TAGGED) || tag == iter->tag;
    const int fits = rec_len <= len;
    /* ITER_ANYTAG passes every record on; otherwise a matching record passes when it fits or when
       the reader takes pieces. */
    const int passed_on = (iter->mode & ITER_ANYTAG)
                          || (tag_ok && (fits || (iter->mode & ITER_PIECES)));
    /* The record is stepped over and counted as read; -1 means nothing was copied, and the next
       call goes on to the following record. */
    if (!passed_on) {
        iter->pos = advance(ring, iter->pos, rec_len);
        iter->seq++;
        return -1;
    }
    if (fits) {
        copy_out(ring, iter->pos, buf, rec_len);
        iter->pos = advance(ring, iter->pos, rec_len);
        iter->seq++;
        return rec_len;
    }
    /* Too long for the buffer: seq stays on this record and read_piece hands out the rest on later
       calls. */
    iter->in_long = 1;
    iter->long_len = rec_len;
    iter->long_tag = iter->tag;
    iter->long_done = len;
    copy_out(ring, iter->pos, buf, len);
    iter->pos = advance(ring, iter->pos, len);
    return len;
}

int fifo_read(fifo_ring *ring, char *buf, int len, fifo_iter *iter)
{
    if (len < 1 || !ring || !buf || !iter)
        return -1;

    /* A seq outside the ring means a write dropped records this reader had not read, including any
       it was partway through. */
    if (!seq_in_ring(ring, iter->seq)) {
        /* Records this reader had not read were dropped. */
        iter->in_long = 0;
        if (iter->mode & ITER_NEWEST) {
            iter->pos = ring->tail;
            iter->seq = ring->next_seq;
            return 0;
        }
        iter->pos = ring->head;
        iter->seq = ring->first_seq;
    }
    /* Everything written has been read, so 0 is returned. */
    if (iter->seq == ring->next_seq) {
        iter->in_long = 0;
        return 0;
    }
    if (iter->in_long)
        return read_piece(ring, buf, len, iter);
    return read_record(ring, buf, len, iter);
}

int fifo_ctl(fifo_ring *ring, int op, unsigned *value)
{
    if (!ring || !value)
        return -1;
    switch (op) {
    case FIFO_GET_FLAGS:
        *value = ring->flags;
        return 0;
    case FIFO_SET_FLAGS:
        if (*value != 0 && !(*value & FIFO_TAGGED))
            return -1;
        ring->flags = *value;
        return 0;
    default:
        return -1;
    }
}

fifo_iter *fifo_iter_create(void)
{
    return (fifo_iter *)calloc(1, sizeof(fifo_iter));
}

void fifo_iter_destroy(fifo_iter *iter)
{
    free(iter);
}

int fifo_iter_join(fifo_ring *ring, fifo_iter *iter)
{
    if (!ring || !iter)
        return -1;
    /* A newest reader sees only records written after it joins. */
    if (iter->mode & ITER_NEWEST) {
        iter->pos = ring->tail;
        iter->seq = ring->next_seq;
    } else {
        iter->pos = ring->head;
        iter->seq = ring->first_seq;
    }
    return 0;
}

/* Bytes, headers included, between the reader and the ring's tail. */
static int pending(const fifo_iter *iter, const fifo_ring *ring)
{
    /* Example with size 100: tail 10 and pos 90 give diff -80, so 20 bytes are pending. */
    const int32_t diff = ring->tail - iter->pos;
    if (diff > 0)
        return diff;
    if (diff < 0)
        return diff + ring->size;
    /* Equal positions mean either nothing is pending or the ring is full of unread records; the
       sequence numbers tell which. */
    return ring->next_seq != iter->seq ? ring->size : 0;
}

int iter_ctl(fifo_iter *iter, int op, void *arg)
{
    /* The range test leaves ITER_PENDING as the only op that reaches the default case, where arg
       is taken as the ring. */
    if (!iter || !arg || op < 0 || op > ITER_PENDING)
        return -1;
    unsigned *value = (unsigned *)arg;
    switch (op) {
    case ITER_GET_MODE:
        *value = iter->mode;
        return 0;
    case ITER_SET_MODE:
        if (*value != 0 && !(*value & (ITER_PIECES | ITER_NEWEST | ITER_ANYTAG)))
            return -1;
        iter->mode = *value;
        return 0;
    case ITER_GET_LAST_TAG:
        *value = iter->last_tag;
        return 0;
    case ITER_SET_TAG:
        iter->tag = *value;
        return 0;
    default:
        return pending(iter, (const fifo_ring *)arg);
    }
}
