// The upgrade worker's dialogue with the RTX module's flash loader: 'F'
// requests out, their confirmations reassembled from the raw chunks in.
#include "upgradedev.h"

#include "logutilities.h"
#include "User/Module/communication/communication.h"

#include <algorithm>
#include <limits>

#define UPG_LOG() LOG_RECORD("User/App/upgradedev")

namespace {

// Polling rounds of every confirmation wait; with the 1 ms sleep of an
// empty round a silent loader is given up after at least five seconds.
constexpr unsigned int kLoaderReplyRounds = 5000;
constexpr int kLoaderPollSleepMs = 1;

} // namespace

bool UpgradeDev::send_flash_loader_packet(st_rtx_send_packet *packet)
{
    if (!FlashLoaderFrame::appendCrc(packet))
        return false;
    return write_raw(QByteArray(reinterpret_cast<const char *>(packet), FlashLoaderFrame::frameBytes(*packet)));
}

bool UpgradeDev::wait_rtx_cfm(unsigned char cmd, unsigned int rounds, st_rtx_recv_packet &out)
{
    if (rounds == 0) {
        UPG_LOG() << "wait_rtx_cfm : TimeOut";
        return false;
    }
    RecordWait::Plan plan;
    plan.sleepMs = kLoaderPollSleepMs;
    plan.maxPolls = int(std::min<unsigned int>(rounds, std::numeric_limits<int>::max()));
    // A confirmation may come in several chunks: they are joined, and the
    // first complete frame decides.
    QByteArray joined;
    const auto judge = [&](const CommRecordView &record) {
        if (record.status != COMM_STATUS_MSG || record.cmd != 0)
            return RecordWait::Verdict::Skip;
        joined.append(record.payload);
        if (!flash_loader_msg_unpack(reinterpret_cast<const unsigned char *>(joined.constData()),
                                     unsigned(joined.size()), &out)) {
            return RecordWait::Verdict::Skip;
        }
        return FlashLoaderFrame::matches(out, cmd) ? RecordWait::Verdict::Accept : RecordWait::Verdict::Refuse;
    };
    switch (RecordWait::wait(RecordWait::sessionReader(session), plan, &stop_request, judge)) {
    case WaitOutcome::Accepted:
        return true;
    case WaitOutcome::Refused:
        UPG_LOG() << "wait_rtx_cfm unpack err";
        return false;
    case WaitOutcome::Exhausted:
        UPG_LOG() << "wait_rtx_cfm : TimeOut";
        return false;
    case WaitOutcome::TimeOut:
    case WaitOutcome::PortError:
    case WaitOutcome::Stopped:
        break;
    }
    return false;
}

bool UpgradeDev::loader_request(st_rtx_send_packet *packet, st_rtx_recv_packet *confirmation)
{
    return send_flash_loader_packet(packet)
        && wait_rtx_cfm(FlashLoaderFrame::confirmationOf(packet->cmd), kLoaderReplyRounds, *confirmation);
}

bool UpgradeDev::check_flash_loader()
{
    st_rtx_send_packet request; // one frame for the three requests
    st_rtx_recv_packet confirmation;
    for (int step = 0; step < FlashLoaderFrame::kLoaderCheckSteps; ++step) {
        FlashLoaderFrame::composeLoaderCheck(&request, step);
        if (!send_flash_loader_packet(&request))
            return false;
        if (!wait_rtx_cfm(FlashLoaderFrame::confirmationOf(request.cmd), kLoaderReplyRounds, confirmation)) {
            if (step == 0)
                UPG_LOG() << "wait_rtx_cfm err";
            return false;
        }
    }
    return true;
}

bool UpgradeDev::upgrade_rtx_erase_sectors()
{
    // A bad image is refused here, before the flash is touched.
    if (!program_firmware(RTX_RW_COLLECT))
        return false;
    st_rtx_send_packet request;
    st_rtx_recv_packet confirmation;
    for (quint32 i = 0; i < region_num(); ++i) {
        for (const quint32 address : RtxImagePlan::eraseAddresses(regions()[i])) {
            FlashLoaderFrame::composeErase(&request, address);
            if (!loader_request(&request, &confirmation)
                || !FlashLoaderFrame::statusDone(confirmation, FlashLoaderFrame::kEraseStatusAt)) {
                return false;
            }
        }
    }
    return true;
}

bool UpgradeDev::verify_firmware_flash()
{
    st_rtx_send_packet request;
    st_rtx_recv_packet confirmation;
    for (quint32 i = 0; i < region_num(); ++i) {
        const st_rtx_region &region = regions()[i];
        FlashLoaderFrame::composeVerify(&request, region.start, region.end - region.start);
        quint32 crc = 0;
        if (!loader_request(&request, &confirmation)
            || !FlashLoaderFrame::payloadLe32(confirmation, FlashLoaderFrame::kVerifyCrcAt, &crc)
            || crc != region.crc) {
            return false;
        }
    }
    return true;
}
