#ifndef BUFFMANAGE_H
#define BUFFMANAGE_H

#include "fpool.h"

#include <QMap>
#include <QString>

#include <mutex>

// The process-wide registry of queue handles. Each open makes (or reuses) a
// named record queue and opens one writer and one reader on it; callers get
// a handle number that every later call looks up in the registry, so an
// unknown or stale handle is refused instead of used. Numbers come from a
// counter, not from addresses: they fit a 32-bit long (as on 64-bit
// Windows), 0 is never one, and a closed handle's number is not handed out
// again until the counter wraps.
//
// Lock order: _mutex, then the registry lock, then a queue's lock.
// destroy_instance() must not run while another thread uses the registry.
class BuffManage
{
public:
    struct _st_FifoHandle
    {
        QString name;
        fpool_handle *writer; // opened with FPOOL_WR
        fpool_handle *reader; // FPOOL_RD | FPOOL_NEWEST | FPOOL_TIMEDWAIT
    };

    // The kind of open; not looked at, callers pass 0.
    typedef int EM_OPEN_TYPE_t;

    static BuffManage *get_instance();
    static void destroy_instance();

    long open(QString name, EM_OPEN_TYPE_t type);
    int write(long handle, char *data, int len);
    int read(long handle, char *buf, int len, int ms);
    int close(long handle);
    void close_fifo(QString name);
    void destroy_list();

private:
    BuffManage() = default;
    ~BuffManage();
    BuffManage(const BuffManage &) = delete;
    BuffManage &operator=(const BuffManage &) = delete;

    long nextHandle() const;
    static void closeHandles(_st_FifoHandle *handle);

    static BuffManage *_Self;
    static std::mutex _mutex; // guards _Self
    // The last handle number given out, by any instance, so that a new
    // instance does not take a number of an old one for its own. Changed
    // under the registry lock; only one instance exists at a time.
    static long _lastHandle;

    std::mutex m_mutex; // the registry lock: guards m_handles
    QMap<long, _st_FifoHandle *> m_handles; // by handle number
};

#endif // BUFFMANAGE_H
