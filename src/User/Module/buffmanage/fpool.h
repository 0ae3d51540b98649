#ifndef FPOOL_H
#define FPOOL_H

/*
 * The process-wide pool of named record queues (rings from fifo.h with a
 * lock each) and the handles through which threads write and read them.
 *
 * Lock order: the pool lock before a queue's lock. Callers must not remove a
 * queue (fpool_close_fifo, fpool_destroy) while another thread may be using a
 * handle on it, and must not use one handle from two threads at once.
 */

#include "fifo.h"

#include <pthread.h>

#ifdef __cplusplus
extern "C" {
#endif

#define FPOOL_NAME_MAX 128

/* Queue flags of fpool_mkfifo */
#define FPOOL_TAGGED 1u
#define FPOOL_MUTEX 2u
#define FPOOL_RWLOCK 4u

/* Open mode bits of fpool_open */
#define FPOOL_RD 1
#define FPOOL_WR 2
#define FPOOL_NEWEST 8
#define FPOOL_PIECES 16
#define FPOOL_WAIT 32
#define FPOOL_TIMEDWAIT 64
#define FPOOL_ANYTAG 128

/* fpool_ctl operations */
#define FPOOL_SET_TAG 0
#define FPOOL_SET_FILTER 1
#define FPOOL_PENDING 2
#define FPOOL_LAST_TAG 3
#define FPOOL_EXISTS 4

/* Lock operation codes for a queue's lock_fn and unlock_fn */
#define FIFO_LOCK_WR 1
#define FIFO_LOCK_RD 2
#define FIFO_UNLOCK_WR 3
#define FIFO_UNLOCK_RD 4
#define FIFO_UNLOCK_WAKE 5
#define FIFO_UNLOCK_WAIT 6
#define FIFO_UNLOCK_TIMEDWAIT 7

/* A queue's lock block; both lock variants use the same block. */
typedef struct fpool_lock {
    pthread_mutex_t mutex;
    pthread_rwlock_t rwlock;
    pthread_cond_t cond;
} fpool_lock;

typedef int (*fpool_lock_fn)(fpool_lock *block, int op);
typedef int (*fpool_unlock_fn)(fpool_lock *block, int op, int ms);

typedef struct fpool_node {
    char name[FPOOL_NAME_MAX]; /* not terminated when all 128 are used */
    fifo_ring *ring;
    fpool_lock lock;
    fpool_lock_fn lock_fn;
    fpool_unlock_fn unlock_fn;
    struct fpool_node *next;
    /* Unique per queue ever made (from 1): how handles find their queue, so
       that a handle on a removed queue is never taken for one on a new
       queue that happens to get the same address. */
    unsigned long long serial;
} fpool_node;

/* Opaque to callers; null means failure. */
typedef struct fpool_handle fpool_handle;

int fpool_mkfifo(const char *name, unsigned size, unsigned flags);
fpool_handle *fpool_open(const char *name, int mode);
int fpool_write(fpool_handle *handle, const char *data, int len);
int fpool_read(fpool_handle *handle, char *buf, int len, int ms);
/* arg: unsigned* for FPOOL_SET_TAG, FPOOL_SET_FILTER and FPOOL_LAST_TAG. */
int fpool_ctl(fpool_handle *handle, int op, void *arg);
void fpool_close(fpool_handle *handle);
void fpool_close_fifo(const char *name);
void fpool_destroy(void);

int mutex_mod_lock(fpool_lock *block, int op);
int mutex_mod_unlock(fpool_lock *block, int op, int ms);
int rw_mod_lock(fpool_lock *block, int op);
int rw_mod_unlock(fpool_lock *block, int op, int ms);

#ifdef __cplusplus
}
#endif

#endif /* FPOOL_H */
