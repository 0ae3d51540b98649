// DSP segment names and the image built from them. Each input line is one
// entry of the MCU folder: its first byte gives the size (byte * 4500, so
// that a few entries pass the 1 MiB limit; 255 makes a folder), the rest is
// the name. The image must stay in the caller's 1 MiB buffer, the table in
// its 15 records, and a non-empty image must be exactly the segments of the
// table, each rounded up to the next whole 1024-byte block.
#include "User/Module/settingmanage/settingmanage.h"
#include "User/Module/upgvermanage/dspimage.h"
#include "User/Module/upgvermanage/upgvermanage.h"
#include "scratchround.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

const QString kFolder = QStringLiteral("internal_upg/MASTER_HEADSET/H1/MCU/");

QString entryName(const QByteArray &bytes)
{
    QString name = QString::fromUtf8(bytes.left(60));
    name.replace(QLatin1Char('/'), QLatin1Char('_')).replace(QLatin1Char('\\'), QLatin1Char('_'));
    name.replace(QChar(0), QLatin1Char('_'));
    return name;
}

void addEntry(const QByteArray &line)
{
    if (line.isEmpty())
        return;
    const QString name = entryName(line.mid(1));
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return;
    const quint8 sizeByte = quint8(line.at(0));
    if (sizeByte == 255) {
        QDir().mkpath(kFolder + name);
        return;
    }
    QFile file(kFolder + name);
    if (file.open(QIODevice::WriteOnly))
        file.resize(qint64(sizeByte) * 4500); // sparse: zeros, cheap to make
}

bool isHex(QChar c)
{
    return c.unicode() < 128 && std::isxdigit(c.unicode());
}

// The address text is the name's eight characters from index 2, up to a dot
// among them. The name is read for an address exactly when that text is a
// hexadecimal number of 32 bits and no hexadecimal digit follows all eight,
// and then for that number.
void checkName(const QString &name)
{
    const QString text = DspImage::addressText(name);
    const QString eight = name.mid(2, 8);
    require(text == eight.section(QLatin1Char('.'), 0, 0));
    quint32 address = 0;
    const bool usable = DspImage::segmentAddress(name, &address);
    QString digits = text;
    if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        digits.remove(0, 2);
    bool hex = !digits.isEmpty();
    for (const QChar c : digits)
        hex = hex && isHex(c);
    const bool runsOn = text.size() == 8 && name.size() > 10 && isHex(name.at(10));
    bool ok = false;
    const qulonglong value = digits.toULongLong(&ok, 16);
    require(usable == (hex && !runsOn && ok && value <= 0xFFFFFFFFull));
    require(!usable || address == value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ScratchRound round;
    const QByteArray input(reinterpret_cast<const char *>(data), int(size));
    checkName(QString::fromUtf8(input));

    require(QDir().mkpath(kFolder));
    const QList<QByteArray> lines = input.split('\n');
    for (int i = 0; i < lines.size() && i < 20; ++i)
        addEntry(lines.at(i));

    // Exactly the size the upgrade step provides, so any overrun is seen.
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[DSP_IMAGE_BUFFER_SIZE]());
    int length = 0;
    _dev_dsp_fw_info_ table;
    std::memset(&table, 0, sizeof table);
    const int result = UpgVerManage::get_instance()->get_internal_upg_dsp_fw_file(
        QStringLiteral("H1"), 0, buffer.get(), &length, &table);
    // A package that makes no usable image is refused whole.
    require(result == 0 || (result == -1 && length == 0 && table.seg_count == 0u));

    require(length >= 0 && length <= DSP_IMAGE_BUFFER_SIZE && length % 1024 == 0);
    const quint32 count = table.seg_count;
    require(count <= 15);
    qint64 occupied = 0;
    for (quint32 i = 0; i < 15; ++i) {
        if (i < count)
            occupied += DspImage::occupiedLength(table.seg[i].size);
        else
            require(table.seg[i].size == 0u && table.seg[i].addr == 0u);
    }
    require(occupied == length);

    UpgVerManage::destroy_instance();
    SettingManage::destroy_instance();
    return 0;
}
