// The comparison of a committed picture with the generator's drawing: it
// holds across processors, whose conversions to straight alpha round
// differently, and still sees a drawing that changed.
#include "picturecompare.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QRadialGradient>
#include <QtTest>

#include <cmath>
#include <functional>

namespace {

using Edit = std::function<QImage(const QImage &)>;

// A small drawing with what the real ones have: opaque, half transparent,
// anti-aliased and fully transparent pixels.
QImage drawing()
{
    QImage image(24, 24, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(QRect(0, 0, 24, 6), QColor(22, 19, 66));
    QRadialGradient glow(QPointF(12, 14), 9);
    glow.setColorAt(0, QColor(58, 110, 255, 230));
    glow.setColorAt(1, QColor(202, 11, 11, 40));
    painter.setBrush(glow);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPointF(12, 14), 9.3, 8.7);
    return image;
}

// The drawing as a PNG file holds it, read back.
QImage committedAsSaved(const QImage &image)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QImage::fromData(png, "PNG").convertToFormat(QImage::Format_ARGB32);
}

// Straight alpha as another processor's conversion might give it: every
// colour channel rounded down or up instead of to the nearest.
QImage straightRounded(const QImage &premultiplied, double (*round)(double))
{
    QImage straight(premultiplied.size(), QImage::Format_ARGB32);
    for (int y = 0; y < premultiplied.height(); ++y) {
        for (int x = 0; x < premultiplied.width(); ++x) {
            const QRgb p = premultiplied.pixel(x, y);
            const int a = qAlpha(p);
            auto channel = [&](int c) { return a == 0 ? 0 : qMin(255, int(round(c * 255.0 / a))); };
            straight.setPixel(x, y, qRgba(channel(qRed(p)), channel(qGreen(p)), channel(qBlue(p)), a));
        }
    }
    return straight;
}

// The committed picture with one pixel (straight alpha) replaced.
Edit pixelSetTo(QPoint at, QRgb straight)
{
    return [=](const QImage &image) {
        QImage edited = committedAsSaved(image);
        edited.setPixel(at, straight);
        return edited;
    };
}

// A pixel of the drawing whose alpha lies strictly between 0 and 255.
QPoint halfTransparentPixel(const QImage &image, int minAlpha)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) >= minAlpha && qAlpha(image.pixel(x, y)) < 255)
                return QPoint(x, y);
    return QPoint(-1, -1);
}

// The straight colour of a drawing's pixel with its green channel moved.
QRgb greenMoved(const QImage &image, QPoint at, int by)
{
    const QRgb straight = committedAsSaved(image).pixel(at);
    return qRgba(qRed(straight), qBound(0, qGreen(straight) + by, 255), qBlue(straight), qAlpha(straight));
}

} // namespace

Q_DECLARE_METATYPE(Edit)

class TestPictureCompare : public QObject
{
    Q_OBJECT

private slots:
    void comparison_data();
    void comparison();
    void fixtureHasHalfTransparentPixels();
};

void TestPictureCompare::comparison_data()
{
    QTest::addColumn<Edit>("edit");
    QTest::addColumn<bool>("matches");

    const QImage image = drawing();
    const QPoint half = halfTransparentPixel(image, 128);
    const QPoint faint = halfTransparentPixel(image, 16);
    const QPoint opaque(3, 3);
    const QPoint clear(0, 23);

    QTest::newRow("as saved") << Edit(committedAsSaved) << true;
    // What other processors' vector units give when they convert the same
    // drawing to straight alpha.
    QTest::newRow("straight alpha rounded down")
        << Edit([](const QImage &i) { return straightRounded(i, std::floor); }) << true;
    QTest::newRow("straight alpha rounded up")
        << Edit([](const QImage &i) { return straightRounded(i, std::ceil); }) << true;
    QTest::newRow("half transparent, straight green one more")
        << pixelSetTo(half, greenMoved(image, half, 1)) << true;
    QTest::newRow("opaque, green one more") << pixelSetTo(opaque, greenMoved(image, opaque, 1)) << true;
    QTest::newRow("fully transparent, any colour") << pixelSetTo(clear, qRgba(200, 100, 50, 0)) << true;

    // A change to the drawing, however small, moves a pixel further.
    QTest::newRow("opaque, green two more") << pixelSetTo(opaque, greenMoved(image, opaque, 2)) << false;
    QTest::newRow("opaque, green two less") << pixelSetTo(opaque, greenMoved(image, opaque, -2)) << false;
    QTest::newRow("half transparent, straight green four more")
        << pixelSetTo(half, greenMoved(image, half, 4)) << false;
    QTest::newRow("faint pixel made clear") << pixelSetTo(faint, qRgba(0, 0, 0, 0)) << false;
    QTest::newRow("clear pixel made faint") << pixelSetTo(clear, qRgba(255, 255, 255, 2)) << false;
    QTest::newRow("opaque pixel half transparent")
        << pixelSetTo(opaque, (greenMoved(image, opaque, 0) & 0x00FFFFFFu) | 0xFD000000u) << false;
    QTest::newRow("another size")
        << Edit([](const QImage &i) { return committedAsSaved(i).copy(0, 0, 24, 23); }) << false;
    QTest::newRow("missing") << Edit([](const QImage &) { return QImage(); }) << false;
}

void TestPictureCompare::comparison()
{
    QFETCH(Edit, edit);
    QFETCH(bool, matches);
    const QImage image = drawing();
    const QString difference = pictureDifference(edit(image), image);
    QVERIFY2(difference.isEmpty() == matches, qPrintable(difference.isEmpty() ? QStringLiteral("matched") : difference));
}

// The rows above need pixels of every kind in the fixture.
void TestPictureCompare::fixtureHasHalfTransparentPixels()
{
    const QImage image = drawing();
    QVERIFY(halfTransparentPixel(image, 128).x() >= 0);
    QVERIFY(halfTransparentPixel(image, 16).x() >= 0);
    QCOMPARE(qAlpha(image.pixel(3, 3)), 255);
    QCOMPARE(qAlpha(image.pixel(0, 23)), 0);
}

QTEST_GUILESS_MAIN(TestPictureCompare)
#include "tst_picturecompare.moc"
