#include "dspimage.h"

#include "firmwarelookup.h"
#include "logutilities.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cstring>

// Records of the image are those of the package look-up that builds it.
#define DSP_LOG() LOG_RECORD_AS("User/Module/upgvermanage", kDspFunction)

namespace {

const char kDspFunction[] = "get_internal_upg_dsp_fw_file";
constexpr qint64 kBlock = 1024;
constexpr int kAddressAt = 2; // the first two characters of a segment name are not read
constexpr int kAddressChars = 8; // at most eight hexadecimal digits: 32 bits

bool isHexDigit(QChar c)
{
    return QLatin1String("0123456789ABCDEFabcdef").contains(c);
}

QByteArray readWhole(const QString &path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.read(size);
}

// Appends one segment file to image and table; false, after logging why,
// when its name gives no load address, or it does not fit or cannot be
// read whole.
bool appendSegment(const QString &folder, const QString &name, QByteArray *image,
                   _dev_dsp_fw_info_ *table)
{
    const QString path = folder + name;
    quint32 address = 0;
    if (!DspImage::segmentAddress(name, &address)) {
        DSP_LOG() << "DSP segment file name holds no 32-bit hexadecimal load address, no DSP image, path = "
                  << path << "file_addr = " << DspImage::addressText(name);
        return false;
    }
    const qint64 size = QFileInfo(path).size();
    DSP_LOG() << "upg_file_dir path = " << path << "file_addr = "
              << DspImage::addressText(name) << "addr" << address << "file size = " << size;

    const quint32 index = table->seg_count;
    if (index >= quint32(_dev_dsp_fw_info_::max_segments)) {
        DSP_LOG() << "more DSP segment files than the table holds ("
                  << _dev_dsp_fw_info_::max_segments << "), no DSP image";
        return false;
    }
    const qint64 occupied = DspImage::occupiedLength(size);
    if (image->size() + occupied > DSP_IMAGE_BUFFER_SIZE) {
        DSP_LOG() << "DSP image longer than" << DSP_IMAGE_BUFFER_SIZE
                  << "bytes, no DSP image";
        return false;
    }
    const QByteArray data = readWhole(path, size);
    if (data.size() != size) {
        DSP_LOG() << "DSP segment file not read whole, no DSP image, path = " << path;
        return false;
    }

    table->seg[index].size = quint32(size);
    table->seg[index].addr = address;
    table->seg_count = index + 1;
    image->append(data);
    image->append(QByteArray(int(occupied - size), '\0'));
    DSP_LOG() << "2222upg_data_buf size =  " << image->size() << " append " << size % kBlock;
    return true;
}

} // namespace

bool DspImage::isSegmentName(const QString &name)
{
    return name.contains(QLatin1String(".dat"), Qt::CaseSensitive);
}

QString DspImage::addressText(const QString &name)
{
    const QString text = name.mid(kAddressAt, kAddressChars);
    const int dot = text.indexOf(QLatin1Char('.'));
    return dot < 0 ? text : text.left(dot);
}

bool DspImage::segmentAddress(const QString &name, quint32 *address)
{
    const QString text = addressText(name);
    // A digit right after the text: the name's number runs on past the
    // characters read, and the load address its makers meant is unknown.
    const int next = kAddressAt + text.size();
    if (next < name.size() && isHexDigit(name.at(next)))
        return false;
    // Digits only, to the very end (no line break after them either): no
    // blank, sign or other character is taken for part of the number, as a
    // plain number conversion would.
    static const QRegularExpression form(
        QRegularExpression::anchoredPattern(QStringLiteral("(?:0[xX])?([0-9A-Fa-f]+)")));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return false;
    *address = match.captured(1).toUInt(nullptr, 16);
    return true;
}

qint64 DspImage::occupiedLength(qint64 size)
{
    return (size / kBlock + 1) * kBlock;
}

bool DspImage::build(const QString &base, const QString &hw, int kind,
                     unsigned char *buffer, int *length, _dev_dsp_fw_info_ *table)
{
    QString folder;
    if (!FirmwareLookup::partFolder(base, hw, kind, QStringLiteral("/MCU/"), kDspFunction, &folder))
        return true;

    // Built aside and handed over only whole.
    QByteArray image;
    _dev_dsp_fw_info_ segments = *table;
    const QStringList names = FirmwareLookup::entries(folder, hw);
    for (const QString &name : names) {
        if (isSegmentName(name) && !appendSegment(folder, name, &image, &segments)) {
            *length = 0;
            return false;
        }
    }

    DSP_LOG() << "upg_data_buf size = " << image.size();
    if (!image.isEmpty())
        std::memcpy(buffer, image.constData(), size_t(image.size()));
    *length = image.size();
    *table = segments;
    return true;
}
