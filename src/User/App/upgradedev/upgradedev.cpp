#include "upgradedev.h"

#include "versionrule.h"

#include "logutilities.h"
#include "User/Module/communication/communication.h"
#include "User/Module/communication/recordwait.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <vector>

// From the calling function, or on behalf of the named caller.
#define UPG_LOG_AS(function) LOG_RECORD_AS("User/App/upgradedev", function)
#define UPG_LOG() UPG_LOG_AS(__func__)

namespace {

constexpr int kPollSleepMs = 1;      // a framed wait's sleep after an empty read
constexpr int kDelayEventsMs = 100;  // delay_ms: longest time events run per pass
constexpr int kDelaySleepMs = 1;     // delay_ms: sleep between passes
constexpr int kPauseSliceMs = 10;    // a plain pause looks at the stop request this often
constexpr int kRtxPauseMs = 5000;    // between the DSP and the RTX parts of a run

// How long a framed wait may outlast its command's reply time. The reply
// timer that the write starts turns every answer later than the reply time
// into a time-out record, which ends the wait first; the timer is a coarse
// one (up to 5 % late, 250 ms at 5000 ms) and fires only while the wait
// serves events. So the bound is reached only when a reply with another
// command stopped the timer (or a record was lost), never while a
// legitimate answer can still come.
constexpr int kReplyBoundMarginMs = 500;

constexpr char kCmdStart = char(0xA1);
constexpr char kCmdFileSize = char(0xA2);
constexpr char kCmdPacket = char(0xA3);
constexpr char kCmdFinish = char(0xA4);

constexpr int kStartReplyMs = 5000;
constexpr int kMcuFileSizeReplyMs = 3000;
constexpr int kDspFileSizeReplyMs = 1000;
constexpr int kPacketReplyMs = 1000;
constexpr int kFinishReplyMs = 5000;

} // namespace

UpgradeDev::UpgradeDev(QString port, QObject *parent)
    : QThread(parent)
    , port(std::move(port))
{
}

UpgradeDev::~UpgradeDev()
{
    // The steps close their sessions on their way out.
    stop_request = true;
    wait();
}

int UpgradeDev::Start(_st_dev_ver_info &info)
{
    std::lock_guard<std::mutex> locker(run_mutex);
    if (running) {
        UPG_LOG() << "Already Started";
        return 0;
    }
    qint32 flags = 0;
    if (!VersionRule::isUpToDate(info.cur_mcu, info.new_mcu))
        flags |= kUpgMcuDsp;
    if (!VersionRule::isUpToDate(info.cur_rtx, info.new_rtx))
        flags |= kUpgRtx;
    if (flags == 0) {
        UPG_LOG() << "There is no need to Upg";
        return -1;
    }
    // A run that has just reported its end may not have left run() yet,
    // and start() does nothing while the thread still runs.
    wait();
    upg_flags = flags;
    ver_info = info;
    running = true;
    start(QThread::InheritPriority);
    return 0;
}

void UpgradeDev::run()
{
    progress_div = (upg_flags & kUpgRtx) ? 4 : 2;
    const bool succeeded = run_steps();
    {
        std::lock_guard<std::mutex> locker(run_mutex);
        running = false;
    }
    // The card that asked for the stop is going away: it gets no result.
    if (stopping()) {
        UPG_LOG() << "Upgrade stopped";
        return;
    }
    emit signal_upg_finished(succeeded);
}

bool UpgradeDev::run_steps()
{
    if (!check_package())
        return false;
    if (upg_flags & kUpgMcuDsp) {
        if (mcu_burn() != 0 || dsp_fw_burn() != 0)
            return false;
        if ((upg_flags & kUpgRtx) && !pause_ms(kRtxPauseMs))
            return false;
    }
    if (upg_flags & kUpgRtx)
        return DeviceUpgradeRtxFirmware(true) == 0;
    return true;
}

bool UpgradeDev::check_package()
{
    // A failed check is recorded as the step that reads the file records
    // it, then named.
    const auto refuse = [](const char *check) {
        UPG_LOG_AS("check_package") << (QByteArray("package check failed: ") + check + ", nothing sent to the headset").constData();
        return false;
    };
    if (upg_flags & kUpgMcuDsp) {
        QString mcu;
        if (!mcu_file(&mcu))
            return refuse("MCU application");
        std::vector<unsigned char> image(size_t(DSP_IMAGE_BUFFER_SIZE), 0);
        _dev_dsp_fw_info_ table{};
        int length = 0;
        if (!dsp_image(image.data(), &length, &table))
            return refuse("DSP firmware");
    }
    if (upg_flags & kUpgRtx) {
        QByteArray loader;
        if (!load_loader(Loader::Preloader, &loader)) {
            UPG_LOG_AS("DeviceUpgradeRtxFirmware") << kPreloaderFailed;
            return refuse("RTX preloader");
        }
        if (!load_loader(Loader::FlashLoader, &loader)) {
            UPG_LOG_AS("DeviceUpgradeRtxFirmware") << kFlashLoaderFailed;
            return refuse("RTX flash loader");
        }
        // The erase step's collect pass, without its progress.
        if (!walk_image(RTX_RW_COLLECT, false)) {
            UPG_LOG_AS("DeviceUpgradeRtxFirmware") << kEraseFailed;
            return refuse("RTX image");
        }
    }
    return true;
}

void UpgradeDev::delay_ms(int ms)
{
    // The port sends what was just written to it while this thread runs its
    // events: one pass first, so that the pause counts from when those
    // bytes left, as the headset sees it, however late the thread gets to
    // run on a busy machine.
    QCoreApplication::processEvents(QEventLoop::AllEvents, kDelayEventsMs);
    QElapsedTimer clock; // monotonic
    clock.start();
    while (!stopping() && clock.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, kDelayEventsMs);
        QThread::msleep(kDelaySleepMs);
    }
}

bool UpgradeDev::stopping() const
{
    return stop_request.load();
}

bool UpgradeDev::pause_ms(int ms)
{
    QElapsedTimer clock;
    clock.start();
    for (qint64 left = ms; left > 0 && !stopping(); left = ms - clock.elapsed())
        QThread::msleep(ulong(std::min<qint64>(left, kPauseSliceMs)));
    return !stopping();
}

bool UpgradeDev::open_session(const char *caller)
{
    session = Communication::get_instance()->add_session(port, QStringLiteral("FiFo") + port, true);
    if (!session)
        UPG_LOG_AS(caller) << QString(QStringLiteral("Can not open Com:") + port);
    return session != nullptr;
}

void UpgradeDev::close_session()
{
    if (!session)
        return;
    Communication::get_instance()->del_session(session);
    session = nullptr;
}

UpgradeDev::Reply UpgradeDev::exchange(char cmd, char *payload, int length, int replyMs, void *session)
{
    if (stopping())
        return Reply::Stopped;
    if (Communication::get_instance()->write(cmd, payload, length, session, replyMs) < 0)
        return Reply::NotSent;
    RecordWait::Plan plan;
    plan.sleepMs = kPollSleepMs;
    plan.boundMs = replyMs + kReplyBoundMarginMs;
    const auto isAnswer = [cmd](const CommRecordView &record) {
        return record.cmd == cmd ? RecordWait::Verdict::Accept : RecordWait::Verdict::Skip;
    };
    switch (RecordWait::wait(RecordWait::sessionReader(session), plan, &stop_request, isAnswer)) {
    case WaitOutcome::Accepted:
        return Reply::Answer;
    case WaitOutcome::TimeOut:
        return Reply::TimeOut;
    case WaitOutcome::PortError:
        return Reply::PortError;
    case WaitOutcome::Stopped:
        return Reply::Stopped;
    case WaitOutcome::Refused:
    case WaitOutcome::Exhausted:
        break;
    }
    return Reply::Bound;
}

int UpgradeDev::send_command(Command command, QByteArray payload, void *session)
{
    struct Entry
    {
        Command command;
        char cmd;
        int replyMs;
        const char *answered; // short record when the reply came, or none
    };
    static const Entry kCommands[] = {
        {Command::McuStart, kCmdStart, kStartReplyMs, "get cmd 0xA1"},
        {Command::McuFileSize, kCmdFileSize, kMcuFileSizeReplyMs, "get cmd 0xA2"},
        {Command::FilePacket, kCmdPacket, kPacketReplyMs, nullptr},
        {Command::McuFinish, kCmdFinish, kFinishReplyMs, "get cmd 0xA4"},
        {Command::DspStart, kCmdStart, kStartReplyMs, "get dsp fw upgrade start cmd 0xA1"},
        {Command::DspFileSize, kCmdFileSize, kDspFileSizeReplyMs, "get dsp fw upgrade file size cmd 0xA2"},
        {Command::DspFinish, kCmdFinish, kFinishReplyMs, "get dsp fw upgrade file finish cmd 0xA4"},
        {Command::RtxStart, kCmdStart, kStartReplyMs, "get cmd 0xA1"},
    };
    const Entry *entry = std::find_if(std::begin(kCommands), std::end(kCommands),
                                      [command](const Entry &e) { return e.command == command; });
    Q_ASSERT(entry != std::end(kCommands));

    // A time-out, a port error or a failed write has been logged by the
    // session already; a passed bound has not.
    switch (exchange(entry->cmd, payload.data(), payload.size(), entry->replyMs, session)) {
    case Reply::Answer:
        if (entry->answered)
            qDebug("%s", entry->answered);
        return 0;
    case Reply::Bound:
        UPG_LOG() << QStringLiteral("cmd 0x%1 not answered within %2 ms")
                         .arg(QString::number(uchar(entry->cmd), 16).toUpper())
                         .arg(entry->replyMs + kReplyBoundMarginMs);
        return -1;
    default:
        return -1;
    }
}
