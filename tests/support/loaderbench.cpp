/*
 * Drives an upgrade worker on the simulator's port through the RTX boot steps to a running flash
 * loader, then reports the headset's later steps.
 */
#include "loaderbench.h"

#include "upgraderig.h"

#include "User/Module/communication/communication.h"

namespace {

const int kWatchdogMs = 20000;
const QString kHw = QStringLiteral("H1");

} // namespace

bool LoaderWorker::open(const QString &port)
{
    worker.reset(new UpgradeSteps(port));
    worker->ver_info.hd_ver = kHw;
    stopAfter(worker.get(), kWatchdogMs);
    return worker->open_session("test");
}

bool LoaderWorker::addImage(const QByteArray &image)
{
    return package.addRtxFiles(0, kHw, image);
}

LoaderWorker::~LoaderWorker()
{
    if (worker)
        worker->close_session();
    worker.reset();
}

LoaderBench::LoaderBench()
    : sim(fastHeadsetConfig())
{
}

bool LoaderBench::bringUp()
{
    // Stops at the first failing step; the host drops to 19200 for the preloader and rises to
    // 230400 for the flash loader.
    return sim.start() && open(sim.portName()) && worker->send_rtx_upg_start_cmd(worker->session) == 0
        && Communication::get_instance()->set_baudrate(19200, worker->session) && worker->download_preloader()
        && worker->change_baudrate(230400) && worker->download_flashloader();
}

QVector<SimStep> LoaderBench::loaderSteps() const
{
    const QVector<SimStep> steps = sim.steps();
    // With no flash loader data seen, indexOf gives -1 and mid(0) returns every step.
    return steps.mid(steps.indexOf(SimStep::FlashLoaderData) + 1);
}
