#ifndef FIFO_H
#define FIFO_H

/*
 * A ring buffer of variable-length records with independent readers.
 *
 * Every record is an 8-byte header (tag, length; host byte order) followed by
 * its data. A writer never waits for room: the oldest records are dropped
 * whole until the new one fits. Each reader keeps its own position and
 * notices through sequence numbers when records it had not read were dropped.
 *
 * Nothing here locks; the pool (fpool.h) wraps a ring with its lock.
 */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* fifo_ring.flags */
#define FIFO_TAGGED 1u

/* fifo_iter.mode */
#define ITER_PIECES 2u
#define ITER_NEWEST 4u
#define ITER_ANYTAG 8u

/* fifo_ctl operations */
#define FIFO_GET_FLAGS 0
#define FIFO_SET_FLAGS 1

/* iter_ctl operations */
#define ITER_GET_MODE 0
#define ITER_SET_MODE 1
#define ITER_GET_LAST_TAG 2
#define ITER_SET_TAG 3
#define ITER_PENDING 4

/* Size of a record's header in the data area. */
#define FIFO_HEADER_SIZE 8

/*
 * The ring's fields; the data area of `size` bytes follows them in the same
 * allocation. Byte counts and sequence numbers are running totals modulo 2^32.
 */
typedef struct fifo_ring {
    uint32_t flags;
    uint32_t first_seq; /* sequence number of the oldest record held */
    uint32_t next_seq;  /* sequence number of the next record written */
    uint32_t freed;     /* bytes released by dropped records */
    uint32_t written;   /* bytes stored */
    int32_t head;       /* position of the oldest record's header */
    int32_t tail;       /* position of the next record's header */
    int32_t size;       /* capacity of the data area */
} fifo_ring;

/* One reader's position in a ring. */
typedef struct fifo_iter {
    uint32_t mode;
    uint32_t tag;       /* tag accepted by this reader */
    uint32_t last_tag;  /* tag of the last header read */
    int32_t in_long;    /* 1 while partway through a record longer than the buffer */
    uint32_t long_tag;
    int32_t long_len;
    int32_t long_done;
    uint32_t seq;       /* sequence number of the next record expected */
    int32_t pos;        /* position of the next header or piece */
} fifo_iter;

fifo_ring *fifo_create(unsigned size, unsigned flags);
void fifo_destroy(fifo_ring *ring);
int fifo_write(fifo_ring *ring, const char *data, int len, const unsigned *tag);
int fifo_read(fifo_ring *ring, char *buf, int len, fifo_iter *iter);
int fifo_ctl(fifo_ring *ring, int op, unsigned *value);

fifo_iter *fifo_iter_create(void);
void fifo_iter_destroy(fifo_iter *iter);
int fifo_iter_join(fifo_ring *ring, fifo_iter *iter);
/* arg is an unsigned* for every op but ITER_PENDING, which takes the ring. */
int iter_ctl(fifo_iter *iter, int op, void *arg);

#ifdef __cplusplus
}
#endif

#endif /* FIFO_H */
