#include "uartsession.h"

#include "hup.h"

#include <QDebug>
#include <QTimer>

UartSession::UartSession(const QString &port, bool SwitchProcTag, QObject *parent)
    : QObject(parent)
    , _pCom(new Uart(port))
    , _comName(port)
    , _timer(new QTimer)
    , _hup(new Hup(SwitchProcTag))
{
    // Repeating, but stopped by its own expiry: one time-out per start.
    _timer->setSingleShot(false);
}

UartSession::~UartSession()
{
    deinit();
    _pCom.reset();
    _timer.reset();
    _hup.reset();
}

int UartSession::init(UartCfgStruct &cfg)
{
    if (_inited) {
        qDebug("Already Inited");
        return -1;
    }
    if (!_pCom) {
        qDebug("_pCom is NULL!");
        return -1;
    }
    if (_pCom->uart_init(&cfg) == -1 || _pCom->uart_open(QIODevice::ReadWrite) == -1) {
        qDebug("Init err!");
        return -1;
    }
    connect(_timer.get(), &QTimer::timeout, this, &UartSession::session_slot_ask_timeout);
    connect(_pCom.get(), &Uart::uart_signal_ready_read, this, &UartSession::session_slot_ready_read);
    connect(_pCom.get(), &Uart::uart_signal_on_err, this, &UartSession::session_slot_on_err);
    connect(this, &UartSession::signal_start_timer, this, &UartSession::slot_start_timer);
    _inited = true;
    return 0;
}

void UartSession::deinit()
{
    if (!_inited) {
        qDebug("Not Inited");
        return;
    }
    if (!_pCom) {
        qDebug("_pCom is NULL!");
        return;
    }
    disconnect(_timer.get(), &QTimer::timeout, this, &UartSession::session_slot_ask_timeout);
    disconnect(_pCom.get(), &Uart::uart_signal_ready_read, this, &UartSession::session_slot_ready_read);
    disconnect(_pCom.get(), &Uart::uart_signal_on_err, this, &UartSession::session_slot_on_err);
    disconnect(this, &UartSession::signal_start_timer, this, &UartSession::slot_start_timer);
    _timer->stop();
    _pCom->uart_close();
    _inited = false;
}

bool UartSession::writeToolsMissing() const
{
    if (_hup && _pCom && _timer)
        return false;
    qDebug("bad param");
    return true;
}

int UartSession::write(char cmd, char *payload, int len, int ms)
{
    if (writeToolsMissing())
        return -1;
    // Lengths the frame cannot carry are refused like any frame the codec
    // refuses, instead of being cut to 16 bits and sent short.
    packegebuf frame;
    const int size = (len < 0 || len > 0xFFFF)
                         ? -1
                         : _hup->hup_pack(cmd, payload, static_cast<unsigned short>(len), &frame);
    return finishWrite(_pCom->uart_write(frame.buf, size), ms, true);
}

int UartSession::write(char *data, int len, int ms)
{
    if (writeToolsMissing())
        return -1;
    return finishWrite(_pCom->uart_write(data, len), ms, false);
}

// A failed write leaves the reply timer and the receive mode as they were.
int UartSession::finishWrite(int written, int ms, bool framed)
{
    if (written == -1) {
        qDebug("write err");
        return -1;
    }
    // Through a signal, so the timer is started on the session's own
    // thread even when the writer is another thread.
    if (ms != 0)
        emit signal_start_timer(ms);
    _framed = framed;
    return written;
}

void UartSession::timeout(int ms)
{
    _timer->start(ms);
}

bool UartSession::isUnpacking() const
{
    return _busy;
}

void UartSession::delete_self_later()
{
    _deleteLater = true;
}

const QString &UartSession::get_comname() const
{
    return _comName;
}

bool UartSession::set_baudrate(int baud)
{
    return _pCom->uart_set_baudrate(baud);
}

void UartSession::set_debug_msg(bool on)
{
    _pCom->uart_set_debug_msg(on);
}

bool UartSession::is_debug_set() const
{
    return _pCom->uart_is_debug_set();
}

// Every event is emitted between enterLoop() and leaveLoop(): a receiver
// that closes the session meanwhile only marks it, and the session goes
// away once the port's or the timer's notification has returned to the
// toolkit, which may still touch them.
bool UartSession::enterLoop()
{
    const bool wasBusy = _busy;
    _busy = true;
    return wasBusy;
}

void UartSession::leaveLoop(bool wasBusy)
{
    _busy = wasBusy;
    if (_busy || !_deleteLater)
        return;
    // Cleared so that events before the deferred deletion runs do not
    // schedule it again.
    _deleteLater = false;
    qDebug("deleted this");
    deleteLater();
}

void UartSession::session_slot_ready_read(QByteArray &data)
{
    const bool wasBusy = enterLoop();
    if (_framed) {
        unpackChunk(data);
    } else {
        _timer->stop();
        emit uartsession_signal_on_msg(0, data.data(), data.size(), this);
    }
    leaveLoop(wasBusy);
}

void UartSession::unpackChunk(const QByteArray &data)
{
    databuf payload;
    char cmd = 0;
    unsigned short len = 0;
    for (int i = 0; i < data.size(); ++i) {
        switch (_hup->hup_unpack(data.at(i), &cmd, &payload, &len)) {
        case Hup::FrameBroken:
            qDebug("错误的HUP包");
            break;
        case Hup::FrameReady:
            _timer->stop();
            emit uartsession_signal_on_msg(cmd, payload.buf, len, this);
            break;
        default:
            break;
        }
    }
}

void UartSession::session_slot_ask_timeout()
{
    qDebug("串口超时");
    _timer->stop();
    const bool wasBusy = enterLoop();
    emit uartsession_signal_ask_timeout(this);
    leaveLoop(wasBusy);
}

// The port has logged the error and closed itself. The reply timer keeps
// running, so a time-out may follow.
void UartSession::session_slot_on_err()
{
    qDebug("UartSession On Err");
    const bool wasBusy = enterLoop();
    emit uartsession_signal_on_err(this);
    leaveLoop(wasBusy);
}

void UartSession::slot_start_timer(int ms)
{
    _timer->start(ms);
}
