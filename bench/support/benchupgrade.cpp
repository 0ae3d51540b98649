/*
 * Builds the firmware package a benchmark upgrades with, checks what a simulated headset received
 * against it, and times a worker's run from its signals. BenchFirmware generates patterned MCU,
 * DSP and RTX bytes and writes them through PackageFixture; after a run it compares them with what
 * the HeadsetSim captured. RunClock records Marks, each pairing the wall time with what the
 * headset's line had carried. It takes them in slots that run directly on the worker's thread,
 * under a mutex, so the main thread can poll finished() and read the marks meanwhile.
 */
#include "benchupgrade.h"

#include "benchtable.h"
#include "logutilities.h"
#include "support/headsetsim/headsetsim.h"
#include "support/packagefixture.h"

namespace {

// Kind 0 and hardware "H1" are the master headset and version that the package and the everyPart()
// record both name.
constexpr int kMaster = 0;
const QString kHw = QStringLiteral("H1");
constexpr int kBlockBytes = 1024;
constexpr int kDspSegments = 2;
// Load addresses of the DSP segments, as their file names give them.
const char *const kDspSegmentNames[kDspSegments] = {"D_00100000.dat", "D_00200000.dat"};

} // namespace

bool logLikeTheProgram()
{
    // Standard output is taken over before the handler is installed, so every message the handler
    // writes there lands on the null device.
    if (!keepStdoutForFigures())
        return false;
    qInstallMessageHandler(myMessageHandler);
    return true;
}

BenchFirmware::BenchFirmware(int mcuBytes, int dspBytes, int rtxBytes)
    : mcu(PackageFixture::patternBytes(mcuBytes, 1))
    , rtxData(PackageFixture::patternBytes(rtxBytes, 2))
    , rtxImage(PackageFixture::intelHex(0, rtxData))
{
    // A segment of k * 1024 - 1 bytes occupies k blocks of the image, the
    // last one padded with a zero.
    const int occupied = dspBytes / kDspSegments;
    for (int i = 0; i < kDspSegments; ++i) {
        // Each segment is one byte short of its blocks and gets its own pattern seed. With
        // dspBytes 131072, occupied is 65536, each segment is 65535 bytes plus one zero, and
        // dspImage is 131072 bytes.
        const QByteArray segment = PackageFixture::patternBytes(occupied - 1, 3 + i);
        m_segments << segment;
        dspImage += segment + QByteArray(occupied - segment.size(), '\0');
    }
    // Checks the constructor's precondition after the fact: 131072 / 2 = 65536 is 64 whole blocks.
    Q_ASSERT(occupied % kBlockBytes == 0);
}

bool BenchFirmware::write() const
{
    PackageFixture package;
    // An empty result from addFile means the file was not added; the && chain stops adding files
    // after the first failure.
    bool ok = !package.addFile(kMaster, kHw, QStringLiteral("MCU"), QLatin1String(PackageFixture::standardMcuName), mcu)
                   .isEmpty();
    for (int i = 0; i < kDspSegments; ++i) {
        ok = ok
            && !package.addFile(kMaster, kHw, QStringLiteral("MCU"), QLatin1String(kDspSegmentNames[i]),
                                m_segments.at(i))
                    .isEmpty();
    }
    return ok && package.addRtxFiles(kMaster, kHw, rtxImage);
}

_st_dev_ver_info BenchFirmware::everyPart()
{
    _st_dev_ver_info info;
    info.kind = kMaster;
    info.hd_ver = kHw;
    info.cur_mcu = QStringLiteral("V1.0.0.1");
    info.new_mcu = QStringLiteral("V1.0.0.2");
    info.cur_rtx = QStringLiteral("V2.0.0.1");
    info.new_rtx = QStringLiteral("V2.0.0.2");
    return info;
}

bool BenchFirmware::arrivedWhole(const HeadsetSim &sim) const
{
    // Besides the three images, the headset must have received the fixture's standard preloader
    // and flash loader, and the simulator must report no errors. The RTX bytes are compared in
    // flash from address 0 over rtxData's length.
    return sim.receivedMcuImage() == mcu && sim.receivedDspImage() == dspImage
        && sim.receivedPreloader() == PackageFixture::standardPreloader()
        && sim.receivedFlashLoader() == PackageFixture::standardFlashloader()
        && sim.flashAt(0, quint32(rtxData.size())) == rtxData && sim.errors().isEmpty();
}

RunClock::RunClock(UpgradeDev *worker, const HeadsetSim *sim)
    : m_sim(sim)
{
    // Direct: the moment is taken on the worker's thread as it emits, not
    // when a queue hands it over.
    connect(
        worker, &UpgradeDev::signal_upg_progress, this,
        [this](int value) {
            // The mark is taken before locking, so waiting for the mutex does not delay the
            // recorded moment.
            const Mark mark = now();
            std::lock_guard<std::mutex> locker(m_mutex);
            // emplace leaves an existing key alone, so a progress value keeps the first moment it
            // was seen.
            m_progress.emplace(value, mark);
        },
        Qt::DirectConnection);
    connect(
        worker, &UpgradeDev::signal_upg_finished, this,
        [this](bool ok) {
            const Mark mark = now();
            std::lock_guard<std::mutex> locker(m_mutex);
            m_finished = true;
            m_succeeded = ok;
            m_finish = mark;
        },
        Qt::DirectConnection);
}

RunClock::Mark RunClock::now() const
{
    Mark mark;
    mark.time = Clock::now();
    // Reads the simulator without this object's mutex; the mark pairs the time with the line's
    // counters at about the same moment.
    mark.bytes = m_sim->carriedBytes();
    mark.lineTime = m_sim->carriedLineTime();
    return mark;
}

void RunClock::start()
{
    const Mark mark = now();
    std::lock_guard<std::mutex> locker(m_mutex);
    m_start = mark;
    // m_succeeded and m_finish are not reset here; they are meaningful only once finished() is
    // true again.
    m_progress.clear();
    m_finished = false;
}

bool RunClock::finished() const
{
    std::lock_guard<std::mutex> locker(m_mutex);
    return m_finished;
}

bool RunClock::succeeded() const
{
    std::lock_guard<std::mutex> locker(m_mutex);
    return m_succeeded;
}

RunClock::Mark RunClock::startMark() const
{
    std::lock_guard<std::mutex> locker(m_mutex);
    return m_start;
}

bool RunClock::reached(int value, Mark *mark) const
{
    std::lock_guard<std::mutex> locker(m_mutex);
    // Only an exact progress value is found; a value the worker skipped is reported as never
    // reached.
    const auto it = m_progress.find(value);
    if (it == m_progress.end())
        return false;
    *mark = it->second;
    return true;
}

RunClock::Mark RunClock::finishMark() const
{
    std::lock_guard<std::mutex> locker(m_mutex);
    return m_finish;
}

double secondsBetween(const RunClock::Mark &a, const RunClock::Mark &b)
{
    // b minus a, so the result is negative when b is the earlier mark.
    return std::chrono::duration<double>(b.time - a.time).count();
}

double lineSecondsBetween(const RunClock::Mark &a, const RunClock::Mark &b)
{
    return std::chrono::duration<double>(b.lineTime - a.lineTime).count();
}
