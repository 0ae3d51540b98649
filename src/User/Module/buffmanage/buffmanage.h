#ifndef BUFFMANAGE_H
#define BUFFMANAGE_H

#include "fpool.h"

#include <QList>
#include <QString>

#include <mutex>

// The process-wide registry of queue handles. Each open makes (or reuses) a
// named record queue and opens one writer and one reader on it; callers get
// an opaque number that every later call checks against the registry's list,
// so an unknown or stale handle is refused instead of used.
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

    _st_FifoHandle *find(long handle) const;
    static long handleValue(const _st_FifoHandle *handle);
    static void closeHandles(_st_FifoHandle *handle);

    static BuffManage *_Self;
    static std::mutex _mutex; // guards _Self

    std::mutex m_mutex; // the registry lock: guards m_handles
    QList<_st_FifoHandle *> m_handles;
};

#endif // BUFFMANAGE_H
