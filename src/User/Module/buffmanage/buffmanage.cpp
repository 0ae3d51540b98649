#include "buffmanage.h"

#include "logutilities.h"

#include <QByteArray>

#include <limits>

#define BUFF_LOG() LOG_RECORD("User/Module/buffmanage")

namespace {

const unsigned kQueueSize = 8192;
const unsigned kQueueFlags = FPOOL_MUTEX;
const int kWriterMode = FPOOL_WR;
// Each reader sees only records written after its open; reads may wait.
const int kReaderMode = FPOOL_RD | FPOOL_NEWEST | FPOOL_TIMEDWAIT;

} // namespace

BuffManage *BuffManage::_Self = nullptr;
std::mutex BuffManage::_mutex;
long BuffManage::_lastHandle = 0;

BuffManage *BuffManage::get_instance()
{
    std::lock_guard<std::mutex> locker(_mutex);
    if (!_Self)
        _Self = new BuffManage;
    return _Self;
}

void BuffManage::destroy_instance()
{
    std::lock_guard<std::mutex> locker(_mutex);
    if (!_Self)
        return;
    BUFF_LOG() << "delete";
    delete _Self;
    _Self = nullptr;
}

BuffManage::~BuffManage()
{
    destroy_list();
}

long BuffManage::open(QString name, EM_OPEN_TYPE_t type)
{
    Q_UNUSED(type);
    const QByteArray queue = name.toUtf8();

    // The queue and its two handles are made without the registry lock;
    // only the list change below needs it.
    if (fpool_mkfifo(queue.constData(), kQueueSize, kQueueFlags) != 0) {
        BUFF_LOG() << "open err!";
        return 0;
    }
    fpool_handle *writer = fpool_open(queue.constData(), kWriterMode);
    if (!writer) {
        BUFF_LOG() << "open err!";
        fpool_close_fifo(queue.constData());
        return 0;
    }
    fpool_handle *reader = fpool_open(queue.constData(), kReaderMode);
    if (!reader) {
        BUFF_LOG() << "open err!";
        fpool_close(writer);
        fpool_close_fifo(queue.constData());
        return 0;
    }

    std::lock_guard<std::mutex> locker(m_mutex);
    const long handle = nextHandle();
    m_handles.insert(handle, new _st_FifoHandle{name, writer, reader});
    _lastHandle = handle;
    return handle;
}

int BuffManage::write(long handle, char *data, int len)
{
    std::lock_guard<std::mutex> locker(m_mutex);
    const _st_FifoHandle *h = m_handles.value(handle);
    return h ? fpool_write(h->writer, data, len) : -1;
}

int BuffManage::read(long handle, char *buf, int len, int ms)
{
    // The registry lock stays held while the read waits.
    std::lock_guard<std::mutex> locker(m_mutex);
    const _st_FifoHandle *h = m_handles.value(handle);
    return h ? fpool_read(h->reader, buf, len, ms) : -1;
}

int BuffManage::close(long handle)
{
    std::lock_guard<std::mutex> locker(m_mutex);
    _st_FifoHandle *h = m_handles.take(handle);
    if (!h)
        return -1;
    closeHandles(h);
    delete h;
    return 0;
}

void BuffManage::close_fifo(QString name)
{
    fpool_close_fifo(name.toUtf8().constData());
}

void BuffManage::destroy_list()
{
    {
        std::lock_guard<std::mutex> locker(m_mutex);
        if (m_handles.isEmpty())
            return;
        for (_st_FifoHandle *h : qAsConst(m_handles)) {
            closeHandles(h);
            delete h;
        }
        m_handles.clear();
    }
    fpool_destroy();
}

// Caller holds m_mutex. The number after the last one given out, past 0
// and past numbers still open when the counter has wrapped.
long BuffManage::nextHandle() const
{
    long handle = _lastHandle;
    do {
        handle = handle == std::numeric_limits<long>::max() ? 1 : handle + 1;
    } while (m_handles.contains(handle));
    return handle;
}

void BuffManage::closeHandles(_st_FifoHandle *handle)
{
    fpool_close(handle->reader);
    fpool_close(handle->writer);
}
