/*
 * Compares a committed picture with a fresh drawing and reports the result as text. Both are
 * converted to one premultiplied 32-bit format, each pixel pair is checked channel by channel, and
 * mismatches are counted, the first in row order being quoted.
 */
#include "picturecompare.h"

#include <QImage>

#include <cstdlib>

namespace {

// What a round trip through straight alpha may change in one channel.
constexpr int kChannelTolerance = 1;

// True only when all four channels are within one step, so (10, 20, 30, 255) against (11, 20, 29,
// 255) passes.
bool channelsClose(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) <= kChannelTolerance
        && std::abs(qGreen(a) - qGreen(b)) <= kChannelTolerance
        && std::abs(qBlue(a) - qBlue(b)) <= kChannelTolerance
        && std::abs(qAlpha(a) - qAlpha(b)) <= kChannelTolerance;
}

QString rgbaText(QRgb pixel)
{
    return QStringLiteral("(%1, %2, %3, %4)")
        .arg(qRed(pixel)).arg(qGreen(pixel)).arg(qBlue(pixel)).arg(qAlpha(pixel));
}

} // namespace

QString pictureDifference(const QImage &committed, const QImage &drawing)
{
    // A null committed image is reported here, ahead of the size check, which it would otherwise
    // fail with a size message.
    if (committed.isNull())
        return QStringLiteral("missing or unreadable");
    if (committed.size() != drawing.size()) {
        return QStringLiteral("is %1x%2 pixels, the drawing %3x%4")
            .arg(committed.width()).arg(committed.height())
            .arg(drawing.width()).arg(drawing.height());
    }
    // Both images share one 32-bit format after this, so each scanline can be read as QRgb values.
    const QImage ours = committed.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage theirs = drawing.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    int differing = 0;
    QString first;
    for (int y = 0; y < ours.height(); ++y) {
        const QRgb *committedRow = reinterpret_cast<const QRgb *>(ours.constScanLine(y));
        const QRgb *drawingRow = reinterpret_cast<const QRgb *>(theirs.constScanLine(y));
        for (int x = 0; x < ours.width(); ++x) {
            if (channelsClose(committedRow[x], drawingRow[x]))
                continue;
            // The post-increment counts every mismatch, while only the first builds the
            // description.
            if (differing++ == 0) {
                first = QStringLiteral("at (%1, %2) drawn %3, committed %4 (premultiplied)")
                            .arg(x).arg(y)
                            .arg(rgbaText(drawingRow[x]), rgbaText(committedRow[x]));
            }
        }
    }
    if (differing == 0)
        return QString();
    return QStringLiteral("%1 pixels differ from the drawing, the first %2").arg(differing).arg(first);
}
