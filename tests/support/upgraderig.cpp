/*
 * Fixtures for upgrade tests. UpgradeRig ties a simulated headset to an UpgradeDev worker on its
 * port and to a watch over that worker. The free functions predict the RTX progress values, and
 * UpgradeFiles builds the package files and the images a headset should receive. Call plugIn()
 * before start(), because start() uses the worker that plugIn() creates.
 */
#include "upgraderig.h"

#include "packagefixture.h"

#include <QtEndian>

HeadsetConfig fastHeadsetConfig(const QString &linkPath)
{
    HeadsetConfig config;
    config.bootPauses = false;
    config.restarts.rtxBootMs = 0;
    config.linkPath = linkPath;
    return config;
}

QList<int> rtxLineProgress(const QByteArray &image, int base, int span)
{
    QList<int> values;
    for (int pos = image.indexOf('\n'); pos >= 0; pos = image.indexOf('\n', pos + 1))
        values << int(base + span * (double(pos + 1) / double(image.size())));
    return values;
}

QList<int> rtxRunPlan(const QByteArray &image)
{
    return QList<int>{51, 55, 58, 60, 65} + rtxLineProgress(image, 65, 10) + QList<int>{75}
        + rtxLineProgress(image, 75, 20) + QList<int>{95, 100};
}

UpgradeRig::UpgradeRig(int kind, const QString &linkPath)
    : UpgradeRig(fastHeadsetConfig(linkPath), kind)
{
}

UpgradeRig::UpgradeRig(const HeadsetConfig &config, int kind)
    : sim(config)
{
    info.kind = kind;
    info.hd_ver = QStringLiteral("H1");
    info.cur_mcu = QStringLiteral("V1.0.0.1");
    info.new_mcu = QStringLiteral("V1.0.0.12");
    info.cur_rtx = QStringLiteral("V2.0.0.0");
    info.new_rtx = QStringLiteral("V2.0.0.0");
}

UpgradeRig::~UpgradeRig()
{
    // The watch was given a plain pointer to the worker, so it goes first.
    watch.reset();
    worker.reset(); // before the headset's terminal goes
}

void UpgradeRig::askForRtx(bool alone)
{
    info.cur_rtx = QStringLiteral("V2.0.0.0");
    info.new_rtx = QStringLiteral("V2.1.0.0");
    // Setting the current MCU version to the new one leaves only the RTX versions apart.
    if (alone)
        info.cur_mcu = info.new_mcu;
}

bool UpgradeRig::plugIn()
{
    // The first port opening builds some of the toolkit's shared state
    // under locks that ThreadSanitizer does not see in Debian's build; it
    // happens here, on the test's thread, before any worker starts, so
    // that the workers only read it.
    if (!sim.start() || !portIsFree(sim.portName()))
        return false;
    worker.reset(new UpgradeDev(sim.portName()));
    watch.reset(new UpgradeWatch(worker.get()));
    return true;
}

bool UpgradeFiles::add(const PackageFixture &package, int kind, bool withDsp)
{
    const QString hw = QStringLiteral("H1");
    bool ok = !package.addFile(kind, hw, QStringLiteral("MCU"), QStringLiteral("app.bin"), mcuImage(kind)).isEmpty();
    // The call stands before && ok, so every segment is still added after an earlier failure.
    for (int i = 0; withDsp && i < PackageFixture::standardSegments.size(); ++i) {
        ok = !package.addFile(kind, hw, QStringLiteral("MCU"), PackageFixture::standardSegments.at(i).name,
                              PackageFixture::standardSegment(kind, i))
                  .isEmpty()
            && ok;
    }
    return ok;
}

QByteArray UpgradeFiles::mcuImage(int kind)
{
    return PackageFixture::patternBytes(kMcuBytes, 40 + kind);
}

QByteArray UpgradeFiles::dspImage(int kind)
{
    QByteArray image;
    for (int i = 0; i < PackageFixture::standardSegments.size(); ++i) {
        const int size = PackageFixture::standardSegments.at(i).size;
        // Each segment is padded with zeros toward the next 1024 boundary; for example, 1500 bytes
        // get 548 zeros.
        image += PackageFixture::standardSegment(kind, i) + QByteArray(1024 - size % 1024, '\0');
    }
    return image;
}

QByteArray UpgradeFiles::dspTable()
{
    // Layout: the segment count at byte 0, then for segment i its size at 4 + 8i and its address
    // at 8 + 8i, all little-endian. Segment 1 therefore uses bytes 12 and 16.
    QByteArray table(124, '\0');
    const auto &segments = PackageFixture::standardSegments;
    qToLittleEndian<quint32>(quint32(segments.size()), table.data());
    for (int i = 0; i < segments.size(); ++i) {
        bool ok = false;
        // The address is the hexadecimal text in characters 2 to 9 of the segment's name.
        const quint32 address = segments.at(i).name.mid(2, 8).toUInt(&ok, 16);
        qToLittleEndian<quint32>(quint32(segments.at(i).size), table.data() + 4 + 8 * i);
        qToLittleEndian<quint32>(address, table.data() + 8 + 8 * i);
    }
    return table;
}
