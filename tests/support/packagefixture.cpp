/*
 * Writes a firmware package tree on disk below base + "/internal_upg/" + upgPath, with paths made
 * from the role folder, the hardware version and the part. buildStandard writes the index, the
 * setting when a path is named, and every standard file for both roles. It keeps trying after a
 * failure and reports whether all writes succeeded. File contents are repeatable xorshift bytes,
 * and the RTX image is wrapped as Intel HEX.
 */
#include "packagefixture.h"

#include "settingsfixture.h"
#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <algorithm>

// In field order: name H1, the slave MCU and RTX versions, then the master MCU and RTX versions.
const PackageFixture::IndexEntry PackageFixture::standardEntry = {
    QStringLiteral("H1"), QStringLiteral("V1.1.0.0"), QStringLiteral("V2.1.0.0"),
    QStringLiteral("V1.0.0.0"), QStringLiteral("V2.0.0.0")};
const char PackageFixture::standardMcuName[] = "Q7411_MCU_APP.bin";
const char PackageFixture::standardRtxName[] = "Q7411_RTX.spihex";
const char PackageFixture::preloaderName[] = "pre_loader.bin";
const char PackageFixture::flashloaderName[] = "flash_loader.bin";
// Two DSP segment files with their sizes in bytes, written under the MCU part of each role.
const QList<PackageFixture::Segment> PackageFixture::standardSegments = {
    {QStringLiteral("D_0001F000.dat"), 1000},
    {QStringLiteral("D_00020000.dat"), 2048},
};

PackageFixture::PackageFixture(const QString &upgPath, const QString &base)
    : m_base(base)
    , m_upgPath(upgPath)
{
}

QString PackageFixture::roleFolder(int kind)
{
    // Any kind other than Master, not only Slave, maps to the slave folder.
    return kind == Master ? QStringLiteral("/MASTER_HEADSET/") : QStringLiteral("/SLAVE_HEADSET/");
}

QString PackageFixture::root() const
{
    return m_base + QStringLiteral("/internal_upg/") + m_upgPath;
}

QString PackageFixture::indexPath() const
{
    return root() + QStringLiteral("/Q7411_upg.ini");
}

QString PackageFixture::partFolder(int kind, const QString &hw, const QString &part) const
{
    return root() + roleFolder(kind) + hw + QLatin1Char('/') + part + QLatin1Char('/');
}

QString PackageFixture::programPath(int kind, const QString &hw, const QString &part,
                                    const QString &name) const
{
    // Built without m_base, so it names the same file as partFolder only when base is ".".
    return QStringLiteral(".//internal_upg/") + m_upgPath + roleFolder(kind) + hw
        + QLatin1Char('/') + part + QLatin1Char('/') + name;
}

bool PackageFixture::writeIndex(const QByteArray &iniText)
{
    return QDir().mkpath(root()) && writeFileBytes(indexPath(), iniText);
}

bool PackageFixture::writeIndex(const QList<IndexEntry> &entries)
{
    // With entries H1 and H2 the text starts "[upgrade]\nlist=H1%H2", followed by one section per
    // entry with its four versions, each ended by a blank line.
    QStringList names;
    QByteArray sections;
    for (const IndexEntry &entry : entries) {
        names.append(entry.name);
        sections += '[' + entry.name.toUtf8() + "]\n"
            + "PU_MCU_APP=" + entry.puMcu.toUtf8() + '\n'
            + "PU_RTX_APP=" + entry.puRtx.toUtf8() + '\n'
            + "BS_MCU_APP=" + entry.bsMcu.toUtf8() + '\n'
            + "BS_RTX_APP=" + entry.bsRtx.toUtf8() + "\n\n";
    }
    return writeIndex("[upgrade]\nlist=" + names.join(QLatin1Char('%')).toUtf8() + "\n\n" + sections);
}

bool PackageFixture::writeUpgPathSetting() const
{
    return SettingsFixture::writeSettings({{QStringLiteral("Config/UpgPath"), m_upgPath}}, m_base);
}

QString PackageFixture::addFile(int kind, const QString &hw, const QString &part,
                                const QString &name, const QByteArray &content) const
{
    const QString folder = partFolder(kind, hw, part);
    // On a failed mkpath or write the empty string is returned, which callers test with isEmpty.
    if (!QDir().mkpath(folder) || !writeFileBytes(folder + name, content))
        return QString();
    return folder + name;
}

bool PackageFixture::addFolder(int kind, const QString &hw, const QString &part,
                               const QString &name) const
{
    return QDir().mkpath(partFolder(kind, hw, part) + name);
}

bool PackageFixture::addRtxFiles(int kind, const QString &hw, const QByteArray &image) const
{
    const QString rtx = QStringLiteral("RTX");
    // Stops at the first file that cannot be written; the loaders are the standard ones whatever
    // image is given.
    return !addFile(kind, hw, rtx, QLatin1String(standardRtxName), image).isEmpty()
        && !addFile(kind, hw, rtx, QLatin1String(preloaderName), standardPreloader()).isEmpty()
        && !addFile(kind, hw, rtx, QLatin1String(flashloaderName), standardFlashloader()).isEmpty();
}

bool PackageFixture::buildStandard(const QString &hw)
{
    IndexEntry entry = standardEntry;
    entry.name = hw;
    return buildStandard(entry);
}

bool PackageFixture::buildStandard(const IndexEntry &entry)
{
    const QString &hw = entry.name;
    bool ok = writeIndex(QList<IndexEntry>{entry});
    // ok is combined after the call, so a failed index write does not skip the setting.
    if (!m_upgPath.isEmpty())
        ok = writeUpgPathSetting() && ok;
    for (const int kind : {Master, Slave}) {
        const auto add = [&](const QString &part, const QString &name, const QByteArray &content) {
            // ok comes after the call, so every file is still attempted after a failure.
            ok = !addFile(kind, hw, part, name, content).isEmpty() && ok;
        };
        add(QStringLiteral("MCU"), QLatin1String(standardMcuName), standardMcuImage(kind));
        for (int i = 0; i < standardSegments.size(); ++i)
            add(QStringLiteral("MCU"), standardSegments.at(i).name, standardSegment(kind, i));
        add(QStringLiteral("RTX"), QLatin1String(standardRtxName), standardRtxImage());
        add(QStringLiteral("RTX"), QLatin1String(preloaderName), standardPreloader());
        add(QStringLiteral("RTX"), QLatin1String(flashloaderName), standardFlashloader());
    }
    return ok;
}

QByteArray PackageFixture::patternBytes(int size, int seed)
{
    QByteArray bytes(size, '\0');
    // The start state depends only on the seed, so the same size and seed always yield the same
    // bytes.
    quint32 state = 2463534242u + quint32(seed) * 7919u;
    for (int i = 0; i < size; ++i) {
        // xorshift32: cheap, repeatable, no long runs of equal bytes
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        bytes[i] = char(state & 0xff);
    }
    return bytes;
}

QByteArray PackageFixture::standardMcuImage(int kind)
{
    return patternBytes(5000, 100 + kind);
}

QByteArray PackageFixture::standardSegment(int kind, int index)
{
    // Seed 200 + 10*kind + index gives master segments 200 and 201 and slave ones 210 and 211,
    // apart from the MCU images' 100 and 101.
    return patternBytes(standardSegments.at(index).size, 200 + 10 * kind + index);
}

QByteArray PackageFixture::standardRtxImage()
{
    return intelHex(0, standardRtxData());
}

QByteArray PackageFixture::standardRtxData()
{
    return patternBytes(0x1234, 302);
}

QByteArray PackageFixture::hexRecord(quint8 type, quint16 offset, const QByteArray &data)
{
    QByteArray record;
    record += char(data.size());
    record += char(offset >> 8);
    record += char(offset & 0xFF);
    record += char(type);
    record += data;
    quint8 sum = 0;
    for (const char c : record)
        sum = quint8(sum + quint8(c));
    // Two's complement of the byte sum, so all bytes including the checksum add to 0 mod 256; a
    // sum of 0x34 gives 0xCC.
    record += char(quint8(0x100 - sum));
    return ':' + record.toHex().toUpper() + '\n';
}

QByteArray PackageFixture::intelHex(quint32 address, const QByteArray &bytes, int perRecord)
{
    const quint8 kData = 0, kEnd = 1, kExtendedLinear = 4;
    QByteArray text;
    int done = 0;
    for (bool first = true; done < bytes.size(); first = false) {
        const quint32 at = address + quint32(done);
        // An extended linear address record carrying the upper 16 address bits opens the image and
        // each new 64 KiB page.
        if (first || (at & 0xFFFF) == 0)
            text += hexRecord(kExtendedLinear, 0, QByteArray(1, char(at >> 24)) + char((at >> 16) & 0xFF));
        // For address 0 and 0x1234 bytes at 32 a record, no boundary is reached: 145 full records
        // and one of 20 bytes follow a single address record.
        const int toBoundary = int(0x10000 - (at & 0xFFFF));
        const int count = std::min({perRecord, bytes.size() - done, toBoundary});
        text += hexRecord(kData, quint16(at & 0xFFFF), bytes.mid(done, count));
        done += count;
    }
    // For empty bytes the loop never runs, so only the end record is written.
    return text + hexRecord(kEnd, 0, QByteArray());
}

QByteArray PackageFixture::standardPreloader()
{
    // Seeds 300, 301 and 302 keep the preloader, the flash loader and the RTX data distinct.
    return patternBytes(512, 300);
}

QByteArray PackageFixture::standardFlashloader()
{
    return patternBytes(2048, 301);
}
