#include "uartprobe.h"

#include "logutilities.h"
#include "User/App/uimanage/uimanage.h"
#include "User/Module/communication/communication.h"
#include "User/Module/communication/mythread.h"
#include "User/Module/communication/recordwait.h"
#include "User/Module/communication/uart.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <cstring>
#include <vector>

#define PROBE_LOG() LOG_RECORD("User/App/uartprobe")

namespace {

const QString kSharedQueue = QStringLiteral("AllComFiFo");
constexpr char kIdentityCommand = char(0xB1);
constexpr int kReplyTimeoutMs = 500;
// The round gives up on records that never come (lost to a full queue or
// too long for the read buffer) a little after every reply timer has run.
constexpr int kRoundMarginMs = 200;
constexpr int kRoundBoundMs = kReplyTimeoutMs + kRoundMarginMs;
// A record longer than this is skipped by the read: an identity answer
// carries 64 payload bytes, far below it.
constexpr int kRecordBufferBytes = 1024;
constexpr int kPollSleepMs = 5;
constexpr int kIdleRoundSleepMs = 1000;
constexpr int kIdleSliceMs = 10;
constexpr int kStopPollMs = 5;
// A port is counted in the rounds after its first, up to this many.
constexpr int kCountedRounds = 3;
constexpr int kAnswerBytes = 64;
constexpr int kTextBytes = 16;

// Type texts and the kinds they name, tested in this order.
struct KindText
{
    const char *text;
    int kind;
};
constexpr KindText kKindTexts[] = {{"q7411-BS", 0}, {"q7411-PU", 1}, {"q7411-XX", 2}};

QByteArray textUpToNul(const QByteArray &bytes)
{
    return bytes.left(int(qstrnlen(bytes.constData(), size_t(bytes.size()))));
}

} // namespace

UartProbe *UartProbe::_Self = nullptr;
std::mutex UartProbe::_mutex;

UartProbe::UartProbe() = default;

UartProbe::~UartProbe() = default;

UartProbe *UartProbe::get_instance()
{
    std::lock_guard<std::mutex> locker(_mutex);
    if (!_Self)
        _Self = new UartProbe;
    return _Self;
}

void UartProbe::destroy_instance()
{
    std::lock_guard<std::mutex> locker(_mutex);
    if (!_Self)
        return;
    PROBE_LOG() << "delete";
    delete _Self;
    _Self = nullptr;
}

int UartProbe::dev_kind(const QByteArray &devType)
{
    for (const KindText &entry : kKindTexts) {
        if (devType.contains(entry.text))
            return entry.kind;
    }
    return -1;
}

int UartProbe::Start()
{
    std::lock_guard<std::mutex> locker(start_mutex);
    if (started) {
        PROBE_LOG() << "Already started!";
        return 0;
    }
    // Reached from an event that Stop's wait runs: the old scan thread is
    // still ending.
    if (stopping) {
        PROBE_LOG() << "Stop in progress!";
        return 0;
    }
    scanning = true;
    scan_ended = false;
    scan_thread = new MyThread(UartScanfHandle, nullptr);
    started = true;
    return 0;
}

int UartProbe::Stop()
{
    MyThread *thread = nullptr;
    {
        std::lock_guard<std::mutex> locker(start_mutex);
        if (!started) {
            PROBE_LOG() << "Not Start!";
            return 0;
        }
        started = false;
        scanning = false;
        stopping = true;
        thread = scan_thread;
    }
    // Without the lock: the events run here may reach Start or Stop, and a
    // receiver of the blocking find signal on this thread must run for the
    // scan thread to leave its emission.
    while (!scan_ended || thread->isRunning()) {
        QThread::msleep(kStopPollMs);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    delete thread;
    std::lock_guard<std::mutex> locker(start_mutex);
    scan_thread = nullptr;
    stopping = false;
    return 0;
}

QList<_st_dev_probe_info> UartProbe::get_dev_info_list()
{
    std::lock_guard<std::mutex> locker(list_mutex);
    return dev_info_list;
}

void UartScanfHandle(void *argument)
{
    UartProbe *probe = UartProbe::get_instance();
    probe->UartScanf(argument);
    probe->scan_ended = true;
}

void UartProbe::UartScanf(void *)
{
    ComNameRecordList.clear();
    Communication *comm = Communication::get_instance();
    const long handle = comm->open_fifo(kSharedQueue);
    if (handle == 0)
        return;
    while (scanning)
        scanRound(handle);
    comm->close_fifo(handle);
}

void UartProbe::scanRound(long handle)
{
    QStringList ports;
    Uart::uart_get_all_com(ports);
    if (ports.isEmpty()) {
        pauseWhileScanning(kIdleRoundSleepMs);
        refresh_ComNameRecordList(ports);
        return;
    }
    QVector<Query> queries = sendQueries(ports);
    if (queries.isEmpty())
        pauseWhileScanning(kIdleRoundSleepMs);
    refresh_ComNameRecordList(ports);
    list_clear();
    if (!queries.isEmpty())
        collectAnswers(handle, queries);
    closeQueries(queries);
    dropLeftovers(handle);
    if (list_is_empty())
        emit signal_not_find_dev();
    else
        emit signal_find_dev();
}

QVector<UartProbe::Query> UartProbe::sendQueries(const QStringList &ports)
{
    Communication *comm = Communication::get_instance();
    QVector<Query> queries;
    for (const QString &port : ports) {
        if (!is_detectable_ComNameRecordList(port))
            continue;
        qDebug("Find Com:%s", qUtf8Printable(port));
        if (UiManage::get_instance()->is_exists(port)) {
            qDebug("Ui Already exists!");
            continue;
        }
        void *session = comm->add_session(port, kSharedQueue, true);
        if (!session)
            continue;
        if (comm->write(kIdentityCommand, nullptr, 0, session, kReplyTimeoutMs) == -1) {
            comm->del_session(session);
            continue;
        }
        queries.append({commRecordPortName(port), session});
    }
    return queries;
}

// Each port's first record is its answer and closes its session; further
// records of a port that has its answer are dropped. Records are matched by
// the name they carry, which is the port name cut as records cut it, and
// sessions are closed by handle, so ports with long names fare the same.
void UartProbe::collectAnswers(long handle, QVector<Query> &queries)
{
    const RecordWait::Reader queue = RecordWait::queueReader(handle);
    const RecordWait::Reader read = [&queue](char *buf, int len) {
        return queue(buf, std::min(len, kRecordBufferBytes));
    };
    RecordWait::Plan plan;
    plan.sleepMs = kPollSleepMs;
    plan.boundMs = kRoundBoundMs;
    plan.endOnStatus = false;
    int outstanding = queries.size();
    RecordWait::wait(read, plan, nullptr, [&](const CommRecordView &record) {
        const auto query = std::find_if(queries.begin(), queries.end(), [&record](const Query &q) {
            return q.session && q.recordName == record.port;
        });
        if (query == queries.end())
            return RecordWait::Verdict::Skip;
        takeRecord(record);
        Communication::get_instance()->del_session(query->session);
        query->session = nullptr;
        return --outstanding == 0 ? RecordWait::Verdict::Accept : RecordWait::Verdict::Skip;
    });
}

void UartProbe::takeRecord(const CommRecordView &record)
{
    const char *port = record.port.constData();
    switch (record.status) {
    case COMM_STATUS_MSG: {
        qDebug("%s MSG: %s", port, textUpToNul(record.payload).constData());
        // A short answer reads as if padded with zero bytes.
        char portField[sizeof(_st_dev_probe_info::port)] = {};
        std::memcpy(portField, port, size_t(std::min(record.port.size(), COMM_RECORD_PORT_MAX)));
        char answer[kAnswerBytes] = {};
        std::memcpy(answer, record.payload.constData(), size_t(std::min(record.payload.size(), kAnswerBytes)));
        list_add_dev_info(portField, answer, record.payload.size());
        break;
    }
    case COMM_STATUS_ERR:
        qDebug("%s ERR", port);
        break;
    case COMM_STATUS_TIMEOUT:
        qDebug("%s TimeOut", port);
        break;
    default:
        break;
    }
}

// Sessions whose record did not come by the round's bound.
void UartProbe::closeQueries(QVector<Query> &queries)
{
    for (Query &query : queries) {
        if (!query.session)
            continue;
        qDebug("%s No record", query.recordName.constData());
        Communication::get_instance()->del_session(query.session);
        query.session = nullptr;
    }
}

// Once every session of the round is closed no record can join the queue;
// what is left there (a second answer, a time-out after an error) belongs
// to this round and must not count as an answer in the next.
void UartProbe::dropLeftovers(long handle)
{
    // Holds any record a queue can hold, so that only an empty queue ends this.
    std::vector<char> buffer(RecordWait::kReadBufferBytes);
    Communication *comm = Communication::get_instance();
    while (comm->read(buffer.data(), int(buffer.size()), 0, handle) > 0) {
    }
}

// A pause that a stop request cuts short.
void UartProbe::pauseWhileScanning(int ms) const
{
    QElapsedTimer clock;
    clock.start();
    while (scanning && clock.elapsed() < ms)
        QThread::msleep(kIdleSliceMs);
}

bool UartProbe::is_detectable_ComNameRecordList(QString port)
{
    const auto record = std::find_if(ComNameRecordList.begin(), ComNameRecordList.end(),
                                     [&port](const st_ComNameRecord &r) { return r.ComName == port; });
    if (record == ComNameRecordList.end())
        return true;
    if (record->count >= kCountedRounds)
        return false;
    ++record->count;
    return true;
}

void UartProbe::refresh_ComNameRecordList(QStringList &list)
{
    QList<st_ComNameRecord> fresh;
    for (const QString &port : list) {
        st_ComNameRecord record;
        record.ComName = port;
        const auto old = std::find_if(ComNameRecordList.cbegin(), ComNameRecordList.cend(),
                                      [&port](const st_ComNameRecord &r) { return r.ComName == port; });
        if (old != ComNameRecordList.cend())
            record.count = old->count;
        fresh.append(record);
    }
    ComNameRecordList = fresh;
}

void UartProbe::list_add_dev_info(char *port, char *answer, int)
{
    _st_dev_probe_info info;
    std::memset(&info, 0, sizeof info);
    std::memcpy(info.port, port, sizeof info.port);
    std::memcpy(info.dev_type, answer, kTextBytes);
    std::memcpy(info.mcu_ver, answer + kTextBytes, kTextBytes);
    std::memcpy(info.hd_ver, answer + 2 * kTextBytes, kTextBytes);
    std::memcpy(info.rtx_ver, answer + 3 * kTextBytes, kTextBytes);
    qDebug("Dev:%s,MCU:%s,HD:%s,RTX:%s", probeFieldText(info.dev_type).constData(),
           probeFieldText(info.mcu_ver).constData(), probeFieldText(info.hd_ver).constData(),
           probeFieldText(info.rtx_ver).constData());
    const int kind = dev_kind(probeFieldText(info.dev_type));
    if (kind < 0) {
        qDebug("Unknown Dev Type");
        return;
    }
    info.kind = quint8(kind);
    std::lock_guard<std::mutex> locker(list_mutex);
    dev_info_list.append(info);
}

void UartProbe::list_clear()
{
    std::lock_guard<std::mutex> locker(list_mutex);
    dev_info_list.clear();
}

bool UartProbe::list_is_empty()
{
    std::lock_guard<std::mutex> locker(list_mutex);
    return dev_info_list.isEmpty();
}
