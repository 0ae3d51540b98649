// The upgrade worker's passes over the RTX image file: the layout and the
// region table are the plan's; this reads the file and sends the pages.
#include "upgradedev.h"

#include "logutilities.h"
#include "User/Module/upgvermanage/upgvermanage.h"

#include <QFile>

// Both passes write their records as program_firmware.
#define UPG_LOG() LOG_RECORD_AS("User/App/upgradedev", "program_firmware")

bool UpgradeDev::program_firmware(EM_RTX_RW_EVENT_t pass)
{
    return walk_image(pass, true);
}

bool UpgradeDev::walk_image(EM_RTX_RW_EVENT_t pass, bool reportProgress)
{
    const bool programming = pass == RTX_RW_PROGRAM;
    const QString path = UpgVerManage::get_instance()->get_internal_upg_rtx_file(ver_info.hd_ver, ver_info.kind);
    if (!QFile::exists(path)) {
        UPG_LOG() << "spihex file not exists!";
        return false;
    }
    QFile file(path);
    // A file that cannot be read fails at its first line.
    file.open(QIODevice::ReadOnly);

    rtx_plan.begin(programming ? RtxImagePlan::PageSink([this](const RtxPage &page) { return program_page(page); })
                               : RtxImagePlan::PageSink());
    char line[RtxImagePlan::kLineBufferBytes];
    while (!rtx_plan.finished()) {
        if (file.readLine(line, sizeof line) <= 0) {
            UPG_LOG() << "SpihexFile.readLine err";
            return false;
        }
        if (reportProgress)
            emit signal_upg_progress(RtxImagePlan::progressPercent(programming, file.pos(), file.size()));
        if (!rtx_plan.feedLine(line))
            return false;
    }
    return true;
}

bool UpgradeDev::program_page(const RtxPage &page)
{
    st_rtx_recv_packet confirmation;
    return loader_request(page.frame, &confirmation)
        && FlashLoaderFrame::statusDone(confirmation, FlashLoaderFrame::kProgramStatusAt);
}
