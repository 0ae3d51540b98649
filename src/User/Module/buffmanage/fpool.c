/*
 * Keeps named queues in a singly linked list guarded by fpool_mutex, each queue a ring from fifo.c
 * with a lock block and a lock and unlock function pair chosen when it is made. fpool_mkfifo must
 * run before fpool_open can find a queue by name. The handle then records the queue's serial
 * number and looks it up again under fpool_mutex on every write, read or pending count, so once
 * its queue is removed those calls return -1. A write that stores a record broadcasts on the
 * queue's condition, waking readers that found nothing and chose to wait.
 */
#include "fpool.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/time.h>

struct fpool_handle {
    int mode;
    fifo_iter *iter;           /* readers only */
    unsigned *write_tag;       /* handles without FPOOL_RD only */
    unsigned long long serial; /* the serial number of the handle's queue */
};

static fpool_node *first_fpool = NULL;
static pthread_mutex_t fpool_mutex = PTHREAD_MUTEX_INITIALIZER;
static unsigned long long last_serial = 0; /* guarded by fpool_mutex */

/* ---- lock operations ---------------------------------------------------- */

int mutex_mod_lock(fpool_lock *block, int op)
{
    (void)op;
    /* op is ignored: readers and writers take the same mutex, so on these queues reads are
       exclusive too. */
    if (!block)
        return -1;
    return pthread_mutex_lock(&block->mutex) == 0 ? 0 : -1;
}

/* Waits on the condition until ms milliseconds from now (wall clock):
   0 when the wait timed out, 1 for a wake-up of any kind. */
static int timed_wait(fpool_lock *block, int ms)
{
    /* Example: now at 5.9 s with ms 250 gives nsec 1.15e9, which carries to a deadline of 6.15 s. */
    struct timeval now;
    gettimeofday(&now, NULL);
    struct timespec deadline;
    deadline.tv_sec = now.tv_sec + ms / 1000;
    long nsec = (long)now.tv_usec * 1000L + (long)(ms % 1000) * 1000000L;
    if (nsec >= 1000000000L) {
        nsec -= 1000000000L;
        deadline.tv_sec++;
    } else if (nsec < 0) {
        nsec += 1000000000L;
        deadline.tv_sec--;
    }
    deadline.tv_nsec = nsec;

    int rc;
    do {
        rc = pthread_cond_timedwait(&block->cond, &block->mutex, &deadline);
    } while (rc == EINTR);
    /* Any result but a time-out, errors included, counts as a wake-up. */
    return rc == ETIMEDOUT ? 0 : 1;
}

int mutex_mod_unlock(fpool_lock *block, int op, int ms)
{
    if (!block)
        return -1;
    int result = 0;
    switch (op) {
    case FIFO_UNLOCK_WR:
    case FIFO_UNLOCK_RD:
        break;
    case FIFO_UNLOCK_WAKE:
        result = pthread_cond_broadcast(&block->cond);
        break;
    case FIFO_UNLOCK_WAIT:
        /* pthread_cond_wait releases the mutex while waiting and holds it again on return, so the
           unlock below still applies. */
        result = pthread_cond_wait(&block->cond, &block->mutex);
        break;
    case FIFO_UNLOCK_TIMEDWAIT:
        result = timed_wait(block, ms);
        break;
    default:
        return -1;
    }
    /* Every op ends with the mutex released; the caller gets only the wake-up result, not a
       record, and must read again. */
    pthread_mutex_unlock(&block->mutex);
    return result;
}

int rw_mod_lock(fpool_lock *block, int op)
{
    if (!block)
        return -1;
    switch (op) {
    case FIFO_LOCK_WR:
        /* Returns the pthread result, 0 on success, which callers test against 0. */
        return pthread_rwlock_wrlock(&block->rwlock);
    case FIFO_LOCK_RD:
        return pthread_rwlock_rdlock(&block->rwlock);
    default:
        return -1;
    }
}

int rw_mod_unlock(fpool_lock *block, int op, int ms)
{
    (void)op;
    (void)ms;
    if (!block)
        return -1;
    /* op and ms are ignored, so on rwlock queues a read that found nothing returns at once and
       never waits, and a write wakes nobody. */
    pthread_rwlock_unlock(&block->rwlock);
    return 0;
}

/* ---- queues --------------------------------------------------------------- */

static int lock_block_init(fpool_lock *block)
{
    if (pthread_mutex_init(&block->mutex, NULL) != 0)
        return -1;
    if (pthread_rwlock_init(&block->rwlock, NULL) != 0) {
        pthread_mutex_destroy(&block->mutex);
        return -1;
    }
    if (pthread_cond_init(&block->cond, NULL) != 0) {
        pthread_rwlock_destroy(&block->rwlock);
        pthread_mutex_destroy(&block->mutex);
        return -1;
    }
    return 0;
}

static void node_free(fpool_node *node)
{
    pthread_cond_destroy(&node->lock.cond);
    pthread_rwlock_destroy(&node->lock.rwlock);
    pthread_mutex_destroy(&node->lock.mutex);
    fifo_destroy(node->ring);
    free(node);
}

static fpool_node *node_create(const char *name, unsigned size, unsigned flags)
{
    /* calloc zero-fills name, so a name shorter than FPOOL_NAME_MAX stays terminated after the
       copy below. */
    fpool_node *node = (fpool_node *)calloc(1, sizeof(fpool_node));
    if (!node)
        return NULL;
    /* Only the FPOOL_TAGGED bit reaches the ring; it has the same value as FIFO_TAGGED. */
    node->ring = fifo_create(size, flags & FPOOL_TAGGED);
    if (!node->ring) {
        free(node);
        return NULL;
    }
    if (lock_block_init(&node->lock) != 0) {
        fifo_destroy(node->ring);
        free(node);
        return NULL;
    }
    /* The rwlock variant is used only when FPOOL_RWLOCK is given without FPOOL_MUTEX. */
    if ((flags & FPOOL_RWLOCK) && !(flags & FPOOL_MUTEX)) {
        node->lock_fn = rw_mod_lock;
        node->unlock_fn = rw_mod_unlock;
    } else {
        node->lock_fn = mutex_mod_lock;
        node->unlock_fn = mutex_mod_unlock;
    }
    memcpy(node->name, name, strnlen(name, FPOOL_NAME_MAX));
    return node;
}

/* Caller holds fpool_mutex. */
static fpool_node *find_by_name(const char *name)
{
    for (fpool_node *node = first_fpool; node; node = node->next) {
        /* Comparing at most FPOOL_NAME_MAX bytes also handles stored names that fill all 128 bytes
           unterminated; longer names match on their first 128 bytes. */
        if (strncmp(node->name, name, FPOOL_NAME_MAX) == 0)
            return node;
    }
    return NULL;
}

/* Caller holds fpool_mutex. A handle finds its queue by serial number,
   never by address: a queue made after the handle's queue was removed may
   be given the same memory. */
static fpool_node *find_by_serial(unsigned long long serial)
{
    for (fpool_node *node = first_fpool; node; node = node->next) {
        if (node->serial == serial)
            return node;
    }
    return NULL;
}

/* The handle's queue, or null once it has left the pool. */
static fpool_node *handle_queue(const fpool_handle *handle)
{
    pthread_mutex_lock(&fpool_mutex);
    fpool_node *node = find_by_serial(handle->serial);
    pthread_mutex_unlock(&fpool_mutex);
    return node;
}

int fpool_mkfifo(const char *name, unsigned size, unsigned flags)
{
    if (!name || name[0] == '\0')
        return -1;
    if (flags != 0 && !(flags & (FPOOL_TAGGED | FPOOL_MUTEX | FPOOL_RWLOCK)))
        return -1;
    /* The node is built before the pool lock is taken, so allocation and lock setup happen outside
       it. */
    fpool_node *node = node_create(name, size, flags);
    if (!node)
        return -1;

    pthread_mutex_lock(&fpool_mutex);
    const int exists = find_by_name(name) != NULL;
    if (!exists) {
        node->serial = ++last_serial;
        node->next = first_fpool;
        first_fpool = node;
    }
    pthread_mutex_unlock(&fpool_mutex);

    /* A queue of that name is kept as it was, whatever size and flags this call asked for, and 0
       is still returned. */
    if (exists) {
        node_free(node);
        printf("fifo already exists!\n");
        fflush(stdout);
    }
    return 0;
}

static void handle_free(fpool_handle *handle)
{
    fifo_iter_destroy(handle->iter);
    free(handle->write_tag);
    free(handle);
}

static fpool_handle *handle_create(int mode)
{
    fpool_handle *handle = (fpool_handle *)calloc(1, sizeof(fpool_handle));
    if (!handle)
        return NULL;
    handle->mode = mode;
    /* A reader gets an iterator whose mode mirrors its open bits; any other handle gets a write
       tag starting at 0. A handle opened with both FPOOL_RD and FPOOL_WR gets only the iterator,
       so its writes carry tag 0. */
    if (mode & FPOOL_RD) {
        handle->iter = fifo_iter_create();
        if (handle->iter) {
            unsigned iter_mode = 0;
            if (mode & FPOOL_NEWEST)
                iter_mode |= ITER_NEWEST;
            if (mode & FPOOL_PIECES)
                iter_mode |= ITER_PIECES;
            if (mode & FPOOL_ANYTAG)
                iter_mode |= ITER_ANYTAG;
            handle->iter->mode = iter_mode;
        }
    } else {
        handle->write_tag = (unsigned *)calloc(1, sizeof(unsigned));
    }
    /* Null when the allocation for the handle's kind failed. */
    if (!handle->iter && !handle->write_tag) {
        handle_free(handle);
        return NULL;
    }
    return handle;
}

fpool_handle *fpool_open(const char *name, int mode)
{
    const int known_bits = FPOOL_RD | FPOOL_WR | FPOOL_NEWEST | FPOOL_PIECES | FPOOL_WAIT
                           | FPOOL_TIMEDWAIT | FPOOL_ANYTAG;
    if (!name || (mode != 0 && !(mode & known_bits)))
        return NULL;
    fpool_handle *handle = handle_create(mode);
    if (!handle)
        return NULL;

    pthread_mutex_lock(&fpool_mutex);
    fpool_node *node = find_by_name(name);
    if (node) {
        /* The iterator is placed under the queue lock while fpool_mutex is held, in the pool's
           lock order, so the queue cannot leave the list meanwhile. */
        if (handle->iter) {
            node->lock_fn(&node->lock, FIFO_LOCK_RD);
            fifo_iter_join(node->ring, handle->iter);
            node->unlock_fn(&node->lock, FIFO_UNLOCK_RD, 0);
        }
        handle->serial = node->serial;
    }
    pthread_mutex_unlock(&fpool_mutex);

    if (!node) {
        handle_free(handle);
        printf("fifo not exists!\n");
        fflush(stdout);
        return NULL;
    }
    return handle;
}

int fpool_write(fpool_handle *handle, const char *data, int len)
{
    if (!handle || !data || len < 1 || !(handle->mode & FPOOL_WR))
        return -1;
    /* Returns -1 once the queue has been removed, even if a new queue now has the same name. */
    fpool_node *node = handle_queue(handle);
    if (!node)
        return -1;
    if (node->lock_fn(&node->lock, FIFO_LOCK_WR) != 0)
        return -1;
    const int r = fifo_write(node->ring, data, len, handle->write_tag);
    /* Only a stored record wakes waiting readers. */
    node->unlock_fn(&node->lock, r != -1 ? FIFO_UNLOCK_WAKE : FIFO_UNLOCK_WR, 0);
    return r;
}

/* How a read that found nothing new releases the queue lock. */
static int idle_unlock_op(int mode)
{
    /* FPOOL_TIMEDWAIT wins when both wait bits are set. */
    if (mode & FPOOL_TIMEDWAIT)
        return FIFO_UNLOCK_TIMEDWAIT;
    if (mode & FPOOL_WAIT)
        return FIFO_UNLOCK_WAIT;
    return FIFO_UNLOCK_RD;
}

int fpool_read(fpool_handle *handle, char *buf, int len, int ms)
{
    if (!handle || !buf || len < 1 || ms < 0 || !(handle->mode & FPOOL_RD))
        return -1;
    fpool_node *node = handle_queue(handle);
    if (!node)
        return -1;
    if (node->lock_fn(&node->lock, FIFO_LOCK_RD) != 0)
        return -1;
    const int r = fifo_read(node->ring, buf, len, handle->iter);
    /* Only 0, meaning nothing new, leads to a wait; a skipped record (-1) or data releases the
       lock at once. After a wait the call still returns 0, and the caller reads again. */
    node->unlock_fn(&node->lock, r != 0 ? FIFO_UNLOCK_RD : idle_unlock_op(handle->mode), ms);
    return r;
}

static int pending_bytes(fpool_handle *handle)
{
    fpool_node *node = handle_queue(handle);
    /* Only readers have a position to measure from. */
    if (!node || !handle->iter)
        return -1;
    if (node->lock_fn(&node->lock, FIFO_LOCK_RD) != 0)
        return -1;
    const int r = iter_ctl(handle->iter, ITER_PENDING, node->ring);
    node->unlock_fn(&node->lock, FIFO_UNLOCK_RD, 0);
    return r;
}

static int queue_exists(fpool_handle *handle)
{
    const int listed = handle_queue(handle) != NULL;
    if (!listed) {
        printf("fifo not exists!\n");
        fflush(stdout);
    }
    return listed;
}

int fpool_ctl(fpool_handle *handle, int op, void *arg)
{
    if (!handle)
        return -1;
    switch (op) {
    case FPOOL_SET_TAG:
        /* Only handles without FPOOL_RD have a write tag. */
        if (!arg || !handle->write_tag)
            return -1;
        *handle->write_tag = *(const unsigned *)arg;
        return 0;
    case FPOOL_SET_FILTER:
        /* The filter and the last tag need the reader's iterator; a write-only handle passes null
           and gets -1. */
        return iter_ctl(handle->iter, ITER_SET_TAG, arg);
    case FPOOL_PENDING:
        return pending_bytes(handle);
    case FPOOL_LAST_TAG:
        return iter_ctl(handle->iter, ITER_GET_LAST_TAG, arg);
    case FPOOL_EXISTS:
        /* Returns 1 while the handle's queue is still listed, else 0. */
        return queue_exists(handle);
    default:
        return -1;
    }
}

void fpool_close(fpool_handle *handle)
{
    /* Only the handle is freed; its queue and other handles on it stay. */
    if (handle)
        handle_free(handle);
}

void fpool_close_fifo(const char *name)
{
    if (!name)
        return;
    pthread_mutex_lock(&fpool_mutex);
    fpool_node **link = &first_fpool;
    /* Walks the links themselves, so the first node and later ones are unlinked the same way. */
    while (*link && strncmp((*link)->name, name, FPOOL_NAME_MAX) != 0)
        link = &(*link)->next;
    fpool_node *node = *link;
    if (node)
        *link = node->next;
    pthread_mutex_unlock(&fpool_mutex);

    /* Freed after the pool lock is released, once no lookup can find it. */
    if (node)
        node_free(node);
}

void fpool_destroy(void)
{
    /* last_serial is not reset, so queues made afterwards get serials that no old handle holds,
       and those handles get -1. */
    pthread_mutex_lock(&fpool_mutex);
    while (first_fpool) {
        fpool_node *node = first_fpool;
        first_fpool = node->next;
        node_free(node);
    }
    pthread_mutex_unlock(&fpool_mutex);
}
