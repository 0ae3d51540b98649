#include "communication.h"

#include "logutilities.h"
#include "uartsession.h"
#include "User/Module/buffmanage/buffmanage.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstring>
#include <vector>

#define COMM_LOG() LOG_RECORD("User/Module/communication")

namespace {

UartCfgStruct defaultLineSettings()
{
    return {115200, QSerialPort::Data8, QSerialPort::NoParity, QSerialPort::OneStop,
            QSerialPort::NoFlowControl, QSerialPort::AllDirections};
}

UartSession *asSession(void *Session)
{
    return static_cast<UartSession *>(Session);
}

} // namespace

Communication *Communication::_Self = nullptr;
std::mutex Communication::_mutex;

Communication::Communication()
{
    connect(this, &Communication::signal_add_session, this, &Communication::slot_add_session);
}

Communication::~Communication()
{
    _quit = true;
    wait();
    std::lock_guard<std::mutex> locker(_listMutex);
    // Sessions still listed are forgotten: their threads may be gone.
    _sessions.clear();
    _handles.clear();
    _portNames.clear();
    disconnect(this, &Communication::signal_add_session, this, &Communication::slot_add_session);
}

Communication *Communication::get_instance()
{
    std::lock_guard<std::mutex> locker(_mutex);
    if (!_Self)
        _Self = new Communication;
    return _Self;
}

void Communication::destroy_instance()
{
    std::lock_guard<std::mutex> locker(_mutex);
    if (!_Self)
        return;
    COMM_LOG() << "delete";
    delete _Self;
    _Self = nullptr;
}

void *Communication::add_session(QString DevCom, QString FifoName, bool SwitchProcTag)
{
    auto *session = new UartSession(DevCom, SwitchProcTag);
    UartCfgStruct cfg = defaultLineSettings();
    if (session->init(cfg) == -1) {
        COMM_LOG() << QStringLiteral("Communication Session Init failed");
        COMM_LOG() << "delete";
        delete session;
        return nullptr;
    }
    // Direct: each record is written on the session's thread, inside its
    // own event handling.
    connect(session, &UartSession::uartsession_signal_ask_timeout, this, &Communication::on_timeout,
            Qt::DirectConnection);
    connect(session, &UartSession::uartsession_signal_on_err, this, &Communication::on_err, Qt::DirectConnection);
    connect(session, &UartSession::uartsession_signal_on_msg, this, &Communication::on_msg, Qt::DirectConnection);

    const long handle = BuffManage::get_instance()->open(FifoName, 0);
    if (handle == 0) {
        session->deinit();
        delete session;
        return nullptr;
    }
    std::lock_guard<std::mutex> locker(_listMutex);
    _handles.insert(session, handle);
    _portNames.insert(session, DevCom);
    _sessions.append(session);
    return session;
}

// The slot runs at once for a caller on the registry's own thread. That
// thread runs no event loop, and a queued call could carry neither the
// reference arguments nor wake the caller, so a caller on any other thread
// runs the slot itself: the session then belongs to the calling thread, as
// with add_session, and nobody waits.
void *Communication::add_session_multithread(QString DevCom, QString FifoName, bool SwitchProcTag)
{
    bool OkFlag = false;
    void *pSession = nullptr;
    if (QThread::currentThread() == thread())
        emit signal_add_session(DevCom, FifoName, SwitchProcTag, OkFlag, pSession);
    else
        slot_add_session(DevCom, FifoName, SwitchProcTag, OkFlag, pSession);
    return OkFlag ? pSession : nullptr;
}

void Communication::slot_add_session(QString DevCom, QString FifoName, bool SwitchProcTag, bool &OkFlag,
                                     void *&pSession)
{
    OkFlag = false;
    pSession = add_session(DevCom, FifoName, SwitchProcTag);
    OkFlag = true;
}

UartSession *Communication::listed(void *Session)
{
    std::lock_guard<std::mutex> locker(_listMutex);
    return _sessions.contains(Session) ? asSession(Session) : nullptr;
}

// Takes the first listed session that matches out of the list and the maps;
// the caller holds the lock. Only the registry's own records are looked at:
// a session of another thread may be going away meanwhile.
UartSession *Communication::unlistFirst(const SessionMatch &matches, long &handle, int &remaining)
{
    const auto found = std::find_if(_sessions.cbegin(), _sessions.cend(),
                                    [&](void *s) { return matches(s, _portNames.value(s)); });
    if (found == _sessions.cend())
        return nullptr;
    void *session = *found;
    _sessions.removeOne(session);
    _portNames.remove(session);
    handle = _handles.take(session);
    remaining = _sessions.size();
    return asSession(session);
}

// Steps of closing a session up to its "delete" record, which del_session
// writes itself: unlists it, cuts it off from the registry and closes its
// queue handle. Null when nothing was closed.
UartSession *Communication::takeSession(const SessionMatch &matches, int &remaining)
{
    long handle = 0;
    UartSession *session = nullptr;
    {
        std::lock_guard<std::mutex> locker(_listMutex);
        if (_sessions.isEmpty())
            return nullptr;
        session = unlistFirst(matches, handle, remaining);
    }
    if (!session) {
        qDebug("test deinit");
        return nullptr;
    }
    disconnect(session, &UartSession::uartsession_signal_ask_timeout, this, &Communication::on_timeout);
    disconnect(session, &UartSession::uartsession_signal_on_err, this, &Communication::on_err);
    disconnect(session, &UartSession::uartsession_signal_on_msg, this, &Communication::on_msg);
    BuffManage::get_instance()->close(handle);
    return session;
}

void Communication::releaseSession(UartSession *session, int remaining)
{
    // Inside its own event the session still runs code of the port or the
    // timer; it goes away once that has returned.
    if (session->isUnpacking()) {
        session->delete_self_later();
        qDebug("delete later");
    } else {
        delete session;
    }
    qDebug("Session:%p deleted,%d", static_cast<void *>(session), remaining);
}

void Communication::del_session(void *Session)
{
    int remaining = 0;
    if (UartSession *session = takeSession([Session](void *s, const QString &) { return s == Session; },
                                           remaining)) {
        COMM_LOG() << "delete";
        releaseSession(session, remaining);
    }
}

void Communication::del_session(QString DevCom)
{
    int remaining = 0;
    if (UartSession *session = takeSession([&DevCom](void *, const QString &name) { return name == DevCom; },
                                           remaining)) {
        COMM_LOG() << "delete";
        releaseSession(session, remaining);
    }
}

void Communication::del_sessions(QList<void *> Sessions)
{
    for (void *session : Sessions)
        del_session(session);
}

int Communication::write(char cmd, char *payload, int len, void *Session, int ms)
{
    if (!Session) {
        COMM_LOG() << QStringLiteral("communication write bad param");
        return -1;
    }
    return asSession(Session)->write(cmd, payload, len, ms);
}

int Communication::write(char *data, int len, void *Session, int ms)
{
    if (!Session) {
        COMM_LOG() << QStringLiteral("communication write bad param");
        return -1;
    }
    return asSession(Session)->write(data, len, ms);
}

int Communication::read(char *buf, int len, int ms, void *Session)
{
    long handle = 0;
    {
        std::lock_guard<std::mutex> locker(_listMutex);
        if (!_sessions.contains(Session))
            return -1;
        handle = _handles.value(Session);
    }
    return BuffManage::get_instance()->read(handle, buf, len, ms);
}

int Communication::read(char *buf, int len, int ms, long handle)
{
    return BuffManage::get_instance()->read(handle, buf, len, ms);
}

int Communication::read(char *buf, int len, char &cmd, int ms, void *Session)
{
    char record[1024];
    const int size = read(record, int(sizeof record), ms, Session);
    if (size <= 0)
        return size;
    _st_comm_record head;
    std::memcpy(&head, record, sizeof head);
    if (head.status != COMM_STATUS_MSG)
        return -1;
    cmd = head.cmd;
    const int count = std::max(0, std::min({head.len, len, size - COMM_RECORD_HEAD_SIZE}));
    std::memcpy(buf, record + COMM_RECORD_HEAD_SIZE, size_t(count));
    return count;
}

long Communication::open_fifo(QString FifoName)
{
    return BuffManage::get_instance()->open(FifoName, 0);
}

int Communication::close_fifo(long handle)
{
    return BuffManage::get_instance()->close(handle);
}

bool Communication::set_baudrate(int baud, void *Session)
{
    UartSession *session = listed(Session);
    return session ? session->set_baudrate(baud) : false;
}

void Communication::set_debug_msg(bool on, void *Session)
{
    if (UartSession *session = listed(Session))
        session->set_debug_msg(on);
}

void Communication::set_timeout(int ms, void *Session)
{
    if (UartSession *session = listed(Session))
        session->timeout(ms);
}

QString Communication::get_com_name(void *Session)
{
    std::lock_guard<std::mutex> locker(_listMutex);
    return _portNames.value(Session);
}

void Communication::screen_print(QString text)
{
    emit signal_on_screen_print(text);
}

void Communication::on_msg(char Cmd, char *pPayLoad, int Len, void *Session)
{
    UartSession *session = asSession(Session);
    if (session->is_debug_set())
        qDebug("On Msg");
    writeRecord(session, COMM_STATUS_MSG, Cmd, pPayLoad, Len);
}

void Communication::on_timeout(void *Session)
{
    qDebug("On Timeout");
    writeRecord(asSession(Session), COMM_STATUS_TIMEOUT, 0, nullptr, 0);
}

void Communication::on_err(void *Session)
{
    qDebug("On Err");
    writeRecord(asSession(Session), COMM_STATUS_ERR, 0, nullptr, 0);
}

namespace {

std::vector<char> recordBytes(const QByteArray &port, qint32 status, char cmd, const char *payload, int len)
{
    std::vector<char> record(size_t(COMM_RECORD_HEAD_SIZE + len), 0);
    _st_comm_record head;
    std::memset(&head, 0, sizeof head);
    std::memcpy(head.port, port.constData(), size_t(port.size()));
    head.status = status;
    head.cmd = cmd;
    head.len = len;
    std::memcpy(record.data(), &head, sizeof head);
    if (len > 0)
        std::memcpy(record.data() + COMM_RECORD_HEAD_SIZE, payload, size_t(len));
    return record;
}

} // namespace

void Communication::writeRecord(UartSession *session, qint32 status, char cmd, const char *payload, int len)
{
    long handle = 0;
    {
        std::lock_guard<std::mutex> locker(_listMutex);
        const auto found = _handles.constFind(session);
        if (found == _handles.constEnd())
            return;
        handle = *found;
    }
    const QByteArray port = commRecordPortName(session->get_comname());
    std::vector<char> record = recordBytes(port, status, cmd, payload, std::max(len, 0));
    // Never waits: a full queue drops its oldest records.
    if (BuffManage::get_instance()->write(handle, record.data(), int(record.size())) != -1
        || status != COMM_STATUS_MSG)
        return;
    // Refused: a record longer than the queue can ever hold (a payload of
    // more than 8111 bytes). The reply stopped the reply timer, so a caller
    // waiting for the reply, a time-out or an error would wait for ever; its
    // exchange ends in a time-out, as when no usable reply arrives.
    COMM_LOG() << "queue refused a record of" << record.size() << "bytes, time-out record written instead";
    std::vector<char> timeout = recordBytes(port, COMM_STATUS_TIMEOUT, 0, nullptr, 0);
    BuffManage::get_instance()->write(handle, timeout.data(), int(timeout.size()));
}

void Communication::run()
{
    while (!_quit) {
        QCoreApplication::processEvents();
        QThread::msleep(50);
    }
    COMM_LOG() << "thread quit";
    QList<void *> sessions;
    {
        std::lock_guard<std::mutex> locker(_listMutex);
        sessions = _sessions;
    }
    for (void *session : sessions) {
        COMM_LOG() << "delete";
        delete asSession(session);
    }
}
