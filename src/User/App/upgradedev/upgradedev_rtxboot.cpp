// The RTX firmware step of the upgrade worker: the procedure, and the boot
// steps that bring the module's own loaders up before its flash is written.
#include "upgradedev.h"

#include "upgpayload.h"

#include "logutilities.h"
#include "User/Module/communication/communication.h"
#include "User/Module/upgvermanage/upgvermanage.h"

#include <QFile>

#include <functional>

// A shared helper writes its records in the name of the step it serves.
#define UPG_LOG_AS(function) LOG_RECORD_AS("User/App/upgradedev", function)
#define UPG_LOG() UPG_LOG_AS(__func__)

namespace {

constexpr int kBootBaud = 19200;             // the module's boot ROM
constexpr unsigned int kLoaderBaud = 230400; // what the preloader is asked for
constexpr int kBootEntryPauseMs = 4000;      // the module is deaf while it enters boot mode
constexpr int kPreloaderStartPauseMs = 250;  // after the preloader's confirmation
constexpr int kRateCodePauseMs = 150;        // between the rate codes and the host's switch
constexpr int kRateSwitchPauseMs = 100;      // after the host's switch
constexpr int kRawWaitPolls = 3000;
constexpr int kRawPollSleepMs = 1;
// The loader headers carry 16 bits of the file size.
constexpr qint64 kMaxLoaderBytes = 0xFFFF;
constexpr int kRateCodeRepeats = 3;

constexpr quint8 kPreloaderHeaderMark = 0x01;
constexpr quint8 kAck = 0x06;
constexpr quint8 kRateRequest = 0x01;
constexpr quint8 kRateAnswer = 0x02;
constexpr quint8 kRateDone = 0x03;
constexpr quint8 kRateConfirm = 0x04;

// The preloader's codes for the link rates it can switch to.
struct RateCode
{
    unsigned int baud;
    quint8 code;
};
constexpr RateCode kRateCodes[] = {
    {9600, 5}, {19200, 6}, {57600, 7}, {115200, 8}, {230400, 9}, {460800, 10}, {921600, 11}, {1843200, 12},
};

// The code for baud, or 0 when the preloader has none.
quint8 rateCode(unsigned int baud)
{
    for (const RateCode &entry : kRateCodes) {
        if (entry.baud == baud)
            return entry.code;
    }
    return 0;
}

quint8 xorOf(const QByteArray &bytes)
{
    return quint8(RtxChecksums::crc_xor(0, reinterpret_cast<const unsigned char *>(bytes.constData()),
                                        unsigned(bytes.size())));
}

QByteArray bytesOf(std::initializer_list<quint8> values)
{
    QByteArray bytes;
    for (quint8 value : values)
        bytes.append(char(value));
    return bytes;
}

} // namespace

int UpgradeDev::DeviceUpgradeRtxFirmware(bool)
{
    if (!open_session(__func__))
        return -1;

    // What a step leaves the session's traffic dumps at: the loader
    // downloads, the erase and the programming run without them.
    enum class Dumps { Off, On, Unchanged };
    struct Step
    {
        std::function<bool()> run;
        int progress;          // reported when the step succeeded
        Dumps after;           // then the dumps are set so
        const char *failure;   // recorded when it failed
        bool dumpsOnAtFailure; // a step that ran without dumps turns them on again
    };
    const Step steps[] = {
        {[this] { return enter_bootmode(); }, 51, Dumps::Off, "enter_bootmode failed", false},
        {[this] { return download_preloader(); }, 55, Dumps::On, kPreloaderFailed, true},
        {[this] { return change_baudrate(kLoaderBaud); }, 58, Dumps::Off, "change_baudrate failed", false},
        {[this] { return download_flashloader(); }, 60, Dumps::On, kFlashLoaderFailed, true},
        {[this] { return check_flash_loader(); }, 65, Dumps::Off, "check_flash_loader failed", false},
        {[this] { return upgrade_rtx_erase_sectors(); }, 75, Dumps::Unchanged, kEraseFailed, true},
        {[this] { return program_firmware(RTX_RW_PROGRAM); }, 95, Dumps::On, "program_firmware failed", true},
        {[this] { return verify_firmware_flash(); }, 100, Dumps::Unchanged, "verify_firmware_flash failed", false},
    };

    Communication *communication = Communication::get_instance();
    bool succeeded = true;
    for (const Step &step : steps) {
        if (!step.run()) {
            UPG_LOG() << step.failure;
            if (step.dumpsOnAtFailure)
                communication->set_debug_msg(true, session);
            succeeded = false;
            break;
        }
        emit signal_upg_progress(step.progress);
        if (step.after != Dumps::Unchanged)
            communication->set_debug_msg(step.after == Dumps::On, session);
    }
    // At whatever rate the link has reached: the microcontroller hears the
    // finish at any rate while the module is in boot mode.
    finish_upgrade();
    close_session();
    return succeeded ? 0 : -1;
}

int UpgradeDev::send_rtx_upg_start_cmd(void *session)
{
    return send_command(Command::RtxStart, UpgPayload::start(UpgPayload::kRtxSelector), session);
}

int UpgradeDev::finish_upgrade()
{
    // The RTX run is closed with the MCU selector.
    return send_mcu_upg_finish_cmd(session);
}

bool UpgradeDev::enter_bootmode()
{
    if (send_rtx_upg_start_cmd(session) != 0)
        return false;
    if (!Communication::get_instance()->set_baudrate(kBootBaud, session)) {
        UPG_LOG() << "com_uart_setBaudrate failed";
        return false;
    }
    delay_ms(kBootEntryPauseMs);
    return !stopping();
}

bool UpgradeDev::download_preloader()
{
    QByteArray file;
    if (!load_loader(Loader::Preloader, &file))
        return false;
    const quint16 size = quint16(file.size());
    if (!write_raw(bytesOf({kPreloaderHeaderMark, quint8(size & 0xFF), quint8(size >> 8)}))
        || wait_raw_byte(kAck) != WaitOutcome::Accepted) {
        return false;
    }
    UPG_LOG() << "PreloaderFile data size =" << file.size();
    if (!write_raw(file) || wait_raw_byte(xorOf(file)) != WaitOutcome::Accepted || !write_raw(bytesOf({kAck})))
        return false;
    delay_ms(kPreloaderStartPauseMs);
    return !stopping();
}

bool UpgradeDev::change_baudrate(unsigned int rate)
{
    if (!write_raw(bytesOf({kRateRequest})) || wait_raw_byte(kRateAnswer) != WaitOutcome::Accepted)
        return false;
    const quint8 code = rateCode(rate);
    if (code == 0 || !write_raw(QByteArray(kRateCodeRepeats, char(code))))
        return false;
    // The preloader switches once it has the codes; the host follows.
    delay_ms(kRateCodePauseMs);
    if (!Communication::get_instance()->set_baudrate(int(rate), session))
        return false;
    delay_ms(kRateSwitchPauseMs);
    return write_raw(bytesOf({kRateDone})) && wait_raw_byte(kRateConfirm) == WaitOutcome::Accepted;
}

bool UpgradeDev::download_flashloader()
{
    QByteArray file;
    if (!load_loader(Loader::FlashLoader, &file))
        return false;
    // Big-endian, unlike the preloader's; the module answers only the data.
    const quint16 size = quint16(file.size());
    if (!write_raw(bytesOf({quint8(size >> 8), quint8(size & 0xFF)})))
        return false;
    UPG_LOG() << "FlashloaderFile data size =" << file.size();
    return write_raw(file) && wait_raw_byte(xorOf(file)) == WaitOutcome::Accepted;
}

bool UpgradeDev::load_loader(Loader loader, QByteArray *content)
{
    UpgVerManage *package = UpgVerManage::get_instance();
    if (loader == Loader::Preloader) {
        const QString path = package->get_internal_upg_rtx_preloader_file(ver_info.hd_ver, ver_info.kind);
        // The look-up has said why; the step's failure record follows.
        return QFile::exists(path) && read_loader_file(path, "PreloaderFile", "download_preloader", content);
    }
    const QString path = package->get_internal_upg_rtx_flashloader_file(ver_info.hd_ver, ver_info.kind);
    if (!QFile::exists(path)) {
        UPG_LOG_AS("download_flashloader") << "flash loader file not exists!";
        return false;
    }
    return read_loader_file(path, "FlashloaderFile", "download_flashloader", content);
}

bool UpgradeDev::read_loader_file(const QString &path, const char *name, const char *caller, QByteArray *content)
{
    QFile file(path);
    UPG_LOG_AS(caller) << (QByteArray(name) + " size =").constData() << file.size();
    if (!file.open(QIODevice::ReadOnly)) {
        UPG_LOG_AS(caller) << (QByteArray(name) + " read err").constData();
        return false;
    }
    // Refused before anything is sent: the header would announce the size
    // cut to 16 bits, and the module would take the rest for a command.
    *content = file.read(kMaxLoaderBytes + 1);
    // The module would wait for a loader that never comes.
    if (content->isEmpty()) {
        UPG_LOG_AS(caller) << (QByteArray(name) + " is empty").constData();
        return false;
    }
    if (content->size() > kMaxLoaderBytes) {
        UPG_LOG_AS(caller) << (QByteArray(name) + " too large for its 16-bit size header, at most").constData()
                            << kMaxLoaderBytes << "bytes";
        return false;
    }
    return true;
}

bool UpgradeDev::write_raw(QByteArray bytes)
{
    for (int done = 0; done < bytes.size();) {
        const int written
            = Communication::get_instance()->write(bytes.data() + done, bytes.size() - done, session, 0);
        // Nothing taken counts as refused too, or this would never end.
        if (written <= 0)
            return false;
        done += written;
    }
    return true;
}

WaitOutcome UpgradeDev::wait_raw_byte(quint8 expected)
{
    RecordWait::Plan plan;
    plan.sleepMs = kRawPollSleepMs;
    plan.maxPolls = kRawWaitPolls;
    // Each chunk is judged alone: a byte that came in an earlier chunk does
    // not count. Framed answers are skipped.
    const auto judge = [expected](const CommRecordView &record) {
        const bool found
            = record.status == COMM_STATUS_MSG && record.cmd == 0 && record.payload.contains(char(expected));
        return found ? RecordWait::Verdict::Accept : RecordWait::Verdict::Skip;
    };
    return RecordWait::wait(RecordWait::sessionReader(session), plan, &stop_request, judge);
}
