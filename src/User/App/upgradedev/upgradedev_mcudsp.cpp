// The MCU application and DSP firmware steps of the upgrade worker.
#include "upgradedev.h"

#include "upgpayload.h"

#include "logutilities.h"
#include "User/Module/communication/communication.h"
#include "User/Module/upgvermanage/upgvermanage.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <algorithm>
#include <vector>

// A shared helper writes its records in the name of the step it serves.
#define UPG_LOG_AS(function) LOG_RECORD_AS("User/App/upgradedev", function)
#define UPG_LOG() UPG_LOG_AS(__func__)

namespace {

constexpr int kMcuReopenPauseMs = 4000; // after the first MCU start command, port closed
constexpr int kDspStartPauseMs = 5000;  // before the DSP step opens its port
constexpr int kMaxReadsPerBlock = 12;   // file reads that may gather one MCU block

// Progress points of the plan, in percent before the division by the
// run's divisor (2 without an RTX part, 4 with one).
constexpr int kStartedOnce = 10;
constexpr int kReopened = 20;
constexpr int kStartedTwice = 30;
constexpr int kSized = 40;
constexpr int kPacketSpan = 58;
constexpr int kTransferred = 98;
constexpr int kFinished = 100;
constexpr int kDspStarted = 10; // the DSP step's values follow the MCU step's 100

} // namespace

// A block that takes this many reads comes from a file that shrinks or
// fails under the transfer; the transfer gives up at the last of them,
// whatever it brought.
bool UpgradeDev::read_block(QIODevice &file, int count, QByteArray *block)
{
    block->clear();
    for (int reads = 1; block->size() < count; ++reads) {
        block->append(file.read(count - block->size()));
        if (reads >= kMaxReadsPerBlock)
            return false;
    }
    return true;
}

int UpgradeDev::mcu_burn()
{
    if (!open_session(__func__))
        return -1;
    const auto closeOnExit = qScopeGuard([this] { close_session(); });
    const int n = progress_div;

    QString path;
    if (!mcu_file(&path))
        return -1;
    if (send_mcu_upg_start_cmd(session) != 0)
        return -1;
    emit signal_upg_progress(kStartedOnce / n);

    // The headset wants the port let go for this pause after the first
    // start command; everything after it goes over a port opened anew.
    close_session();
    if (!pause_ms(kMcuReopenPauseMs) || !open_session(__func__))
        return -1;
    emit signal_upg_progress(kReopened / n);
    if (send_mcu_upg_start_cmd(session) != 0)
        return -1;
    emit signal_upg_progress(kStartedTwice / n);

    if (send_mcu_upg_file_size(int(quint32(QFileInfo(path).size())), session) != 0)
        return -1;
    emit signal_upg_progress(kSized / n);

    Communication::get_instance()->set_debug_msg(false, session);
    const int sent = send_mcu_upg_file(path, session);
    Communication::get_instance()->set_debug_msg(true, session);
    if (sent != 0)
        return -1;
    emit signal_upg_progress(kTransferred / n);

    if (send_mcu_upg_finish_cmd(session) != 0)
        return -1;
    emit signal_upg_progress(kFinished / n);
    return 0;
}

int UpgradeDev::dsp_fw_burn()
{
    if (!pause_ms(kDspStartPauseMs))
        return -1;
    std::vector<unsigned char> image(size_t(DSP_IMAGE_BUFFER_SIZE), 0);
    _dev_dsp_fw_info_ table{};
    int length = 0;
    if (!open_session(__func__))
        return -1;
    const auto closeOnExit = qScopeGuard([this] { close_session(); });
    const int n = progress_div;

    if (!dsp_image(image.data(), &length, &table))
        return -1;
    if (length == 0) {
        UPG_LOG() << "upg_dsp_fw_file no exist";
        return 0;
    }
    if (send_dsp_fw_upg_start_cmd(session) != 0)
        return -1;
    emit signal_upg_progress(kFinished / n + kDspStarted / n);
    if (send_dsp_fw_upg_file_size(length, &table, session) != 0)
        return -1;
    emit signal_upg_progress(kFinished / n + kSized / n);

    Communication::get_instance()->set_debug_msg(false, session);
    const int sent = send_dsp_fw_upg_file(image.data(), length, session);
    Communication::get_instance()->set_debug_msg(true, session);
    if (sent != 0)
        return -1;
    emit signal_upg_progress(kFinished / n + kTransferred / n);

    if (send_dsp_fw_upg_finish_cmd(session) != 0)
        return -1;
    emit signal_upg_progress(2 * (kFinished / n));
    return 0;
}

bool UpgradeDev::mcu_file(QString *path)
{
    // The look-up logs what it found or tried.
    *path = UpgVerManage::get_instance()->get_internal_upg_mcu_file(ver_info.hd_ver, ver_info.kind);
    if (path->isEmpty())
        return false;
    // Nothing could be sent for it, and the headset would be left waiting
    // in its upgrade mode after the start commands.
    if (QFileInfo(*path).size() == 0) {
        UPG_LOG_AS("mcu_burn") << "MCU file is empty, path = " << *path;
        return false;
    }
    return true;
}

bool UpgradeDev::dsp_image(unsigned char *image, int *length, _dev_dsp_fw_info_ *table)
{
    if (UpgVerManage::get_instance()->get_internal_upg_dsp_fw_file(ver_info.hd_ver, ver_info.kind, image, length,
                                                                   table)
        != 0) {
        // Skipping would report success with the old DSP firmware left in place.
        UPG_LOG_AS("dsp_fw_burn") << "DSP firmware files unusable, DSP firmware not written";
        return false;
    }
    return true;
}

int UpgradeDev::send_mcu_upg_start_cmd(void *session)
{
    return send_command(Command::McuStart, UpgPayload::start(UpgPayload::kMcuSelector), session);
}

int UpgradeDev::send_mcu_upg_file_size(int size, void *session)
{
    if (size < 1)
        return -1;
    return send_command(Command::McuFileSize, UpgPayload::mcuFileSize(quint32(size)), session);
}

int UpgradeDev::send_mcu_upg_file_pack(char *packet, int length, void *session)
{
    return send_command(Command::FilePacket, QByteArray(packet, length), session);
}

int UpgradeDev::send_mcu_upg_finish_cmd(void *session)
{
    return send_command(Command::McuFinish, UpgPayload::finish(UpgPayload::kMcuSelector), session);
}

int UpgradeDev::send_dsp_fw_upg_start_cmd(void *session)
{
    return send_command(Command::DspStart, UpgPayload::start(UpgPayload::kDspSelector), session);
}

int UpgradeDev::send_dsp_fw_upg_file_size(int size, _dev_dsp_fw_info_ *table, void *session)
{
    if (size < 1 || !table)
        return -1;
    return send_command(Command::DspFileSize, UpgPayload::dspFileSize(quint32(size), *table), session);
}

int UpgradeDev::send_dsp_fw_upg_finish_cmd(void *session)
{
    return send_command(Command::DspFinish, UpgPayload::finish(UpgPayload::kDspSelector), session);
}

int UpgradeDev::send_mcu_upg_file(QString path, void *session)
{
    QFile file(path);
    // Unbuffered: every block read reaches the file, so a file that loses
    // its end under the transfer is noticed at the next block.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return -1;
    const qint64 size = quint32(file.size());
    if (size == 0)
        return -1;
    const int n = progress_div;
    return send_blocks(UpgPayload::kMcuSelector, size, kSized / n,
                       [&file](int count, QByteArray *block) { return read_block(file, count, block); }, session);
}

int UpgradeDev::send_dsp_fw_upg_file(const unsigned char *image, int length, void *session)
{
    if (length < 1 || !image)
        return -1;
    const int n = progress_div;
    int offset = 0;
    return send_blocks(UpgPayload::kDspSelector, length, kFinished / n + kSized / n,
                       [image, &offset](int count, QByteArray *block) {
                           *block = QByteArray::fromRawData(reinterpret_cast<const char *>(image) + offset, count);
                           offset += count;
                           return true;
                       },
                       session);
}

int UpgradeDev::send_blocks(char selector, qint64 total, int base, const BlockSource &next, void *session)
{
    const int span = kPacketSpan / progress_div;
    QByteArray packet; // one buffer for every packet
    QByteArray block;
    qint64 remaining = total;
    for (int sequence = 1; remaining > 0; ++sequence) {
        const int count = int(std::min<qint64>(remaining, UpgPayload::kBlockBytes));
        if (!next(count, &block))
            return -1;
        UpgPayload::fillPacket(&packet, selector, sequence, block.constData(), count);
        if (send_mcu_upg_file_pack(packet.data(), packet.size(), session) != 0)
            return -1;
        remaining -= count;
        emit signal_upg_progress(transfer_progress(base, span, remaining, total));
    }
    return 0;
}

int UpgradeDev::transfer_progress(int base, int span, qint64 remaining, qint64 total)
{
    return base + int((1.0 - double(remaining) / double(total)) * span);
}
