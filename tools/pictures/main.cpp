// Draws the program's built-in pictures: the main window's background face
// and brand logos, the card's brand icons, the success mark, the headset
// role pictures and the close and minimise glyphs.
//
//   pictures OUTDIR          writes every picture as PNG into OUTDIR
//   pictures --compare DIR   exits 1 when a picture in DIR differs from
//                            what this program draws (or is missing),
//                            beyond what straight alpha's rounding explains
//
// Everything is drawn from paths (no fonts), so the output depends only on
// the toolkit's raster engine.
#include "commandline.h"
#include "picturecompare.h"

#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTextStream>
#include <QTransform>

#include <cmath>
#include <functional>
#include <vector>

namespace {

// The card's and the main window's own colours, so the pictures match the
// role badges, the top bar and the buttons.
const QColor kFaceTop(22, 19, 66);
const QColor kFaceBottom(9, 7, 35);
const QColor kMasterRed(202, 11, 11);
const QColor kSlaveBlue(11, 114, 202);
const QColor kNotSelectedGrey(168, 168, 172);
const QColor kHoverBlue(64, 158, 255);
const QColor kSuccessGreen(40, 167, 90);
const QColor kTealLight(64, 224, 200);
const QColor kBlueLight(78, 150, 255);
const QColor kIceWhite(236, 242, 255);
const QColor kIceBlue(150, 196, 255);

// Corner radius in pixels of the rounded background face, used for both its x and its y radius.
constexpr int kFaceRadiusPx = 15;

// One output picture: its file name, its pixel size and the routine that paints it. The routine
// receives the size as QSizeF so it can place shapes at fractions of a pixel.
struct Picture
{
    QString name;
    QSize size;
    std::function<void(QPainter &, const QSizeF &)> draw;
};

QImage render(const Picture &picture)
{
    // Filled transparent first, so every pixel the drawing does not cover stays at alpha 0 in the
    // PNG.
    QImage image(picture.size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    picture.draw(painter, QSizeF(picture.size));
    // The painter is ended before the image is returned, so all painting has reached the image.
    painter.end();
    return image;
}

// --- background face ---------------------------------------------------

void drawFace(QPainter &p, const QSizeF &s)
{
    QPainterPath face;
    face.addRoundedRect(QRectF(QPointF(0, 0), s), kFaceRadiusPx, kFaceRadiusPx);
    QLinearGradient base(0, 0, 0, s.height());
    base.setColorAt(0, kFaceTop);
    base.setColorAt(1, kFaceBottom);
    p.fillPath(face, base);

    // A soft light behind the logo and a faint horizon line, so the face is
    // not a flat slab.
    p.setClipPath(face);
    // The glow is centred at half the width and 42% of the height, with a radius of 45% of the
    // width; at 600x320 that is (300, 134.4) with radius 270, fading from alpha 46 to 0.
    QRadialGradient glow(QPointF(s.width() / 2, s.height() * 0.42), s.width() * 0.45);
    glow.setColorAt(0, QColor(58, 110, 255, 46));
    glow.setColorAt(1, QColor(58, 110, 255, 0));
    // Covers the whole rectangle, but the clip set above keeps it inside the rounded face, so the
    // corners stay transparent.
    p.fillRect(QRectF(QPointF(0, 0), s), glow);
    QLinearGradient line(0, 0, s.width(), 0);
    line.setColorAt(0, QColor(120, 160, 255, 0));
    line.setColorAt(0.5, QColor(120, 160, 255, 60));
    line.setColorAt(1, QColor(120, 160, 255, 0));
    // A 1-pixel strip at 80% of the height from 15% to 85% of the width, at 600x320 x 90 to 510 at
    // y 256, brightest (alpha 60) in its middle and invisible at both ends.
    p.fillRect(QRectF(s.width() * 0.15, s.height() * 0.80, s.width() * 0.7, 1), line);
}

// --- brand one: a bird in flight drawn as a curved V ---------------------

QPainterPath birdMark()
{
    // In a unit box; the wings meet at the bottom and sweep up and out.
    QPainterPath path;
    // Traced as one outline: from the bottom point out to the left wing tip, in to the notch at
    // (0.50, 0.58), out to the right tip and back down to the bottom.
    path.moveTo(0.50, 0.92);
    path.cubicTo(0.40, 0.66, 0.24, 0.40, 0.02, 0.16);
    path.cubicTo(0.26, 0.22, 0.42, 0.38, 0.50, 0.58);
    path.cubicTo(0.58, 0.38, 0.74, 0.22, 0.98, 0.16);
    path.cubicTo(0.76, 0.40, 0.60, 0.66, 0.50, 0.92);
    path.closeSubpath();
    // The head is added as a subpath of its own, so it fills along with the wings under one fill
    // call.
    path.addEllipse(QPointF(0.50, 0.36), 0.075, 0.075);
    return path;
}

// The scale is applied to points before the translate, so unit (u, v) lands at (x + u·w, y + v·h);
// in box (10, 20, 100, 50) the bottom point (0.50, 0.92) lands at (60, 66).
QPainterPath scaled(const QPainterPath &unit, const QRectF &box)
{
    QTransform t;
    t.translate(box.x(), box.y());
    t.scale(box.width(), box.height());
    return t.map(unit);
}

void drawBirdMark(QPainter &p, const QRectF &box, const QColor &from, const QColor &to)
{
    // The gradient runs diagonally over the box, from its top-left corner to its bottom-right
    // corner.
    QLinearGradient fill(box.topLeft(), box.bottomRight());
    fill.setColorAt(0, from);
    fill.setColorAt(1, to);
    p.fillPath(scaled(birdMark(), box), fill);
}

// Arcs that open away from the centre, like sound leaving a speaker.
void drawSoundArcs(QPainter &p, const QPointF &centre, double firstRadius, double step,
                   int count, double penWidth, const QColor &colour, bool leftSide)
{
    for (int i = 0; i < count; ++i) {
        const double r = firstRadius + i * step;
        QColor c = colour;
        // Each ring fades by a quarter, so three rings have alpha 1.0, 0.75 and 0.5.
        c.setAlphaF(1.0 - 0.25 * i);
        QPen pen(c, penWidth, Qt::SolidLine, Qt::RoundCap);
        p.setPen(pen);
        const QRectF rect(centre.x() - r, centre.y() - r, 2 * r, 2 * r);
        const int spanDeg = 70;
        const int startDeg = leftSide ? 180 - spanDeg / 2 : -spanDeg / 2;
        // drawArc takes 1/16 degrees. The left arcs run from 145° to 215°, centred on 180°; the
        // right ones run from −35° to 35°, centred on 0°.
        p.drawArc(rect, startDeg * 16, spanDeg * 16);
    }
    // The pen is cleared so that fills drawn later get no outline.
    p.setPen(Qt::NoPen);
}

void drawBirdLogo(QPainter &p, const QSizeF &s)
{
    const QPointF centre(s.width() / 2, s.height() / 2);
    // At 421x237 the mark is 184.86 by 144.19, and the rings have radii 133.1, 154.4 and 175.8
    // with an 8.3-pixel pen; the outermost still clears the left edge at x about 35.
    const double markW = s.height() * 0.78;
    const double markH = markW * 0.78;
    drawBirdMark(p, QRectF(centre.x() - markW / 2, centre.y() - markH / 2, markW, markH),
                 kTealLight, kBlueLight);
    const double ring = markW * 0.72;
    drawSoundArcs(p, centre, ring, s.height() * 0.09, 3, s.height() * 0.035, kTealLight, true);
    drawSoundArcs(p, centre, ring, s.height() * 0.09, 3, s.height() * 0.035, kBlueLight, false);
}

void drawBirdIcon(QPainter &p, const QSizeF &s)
{
    // The mark fills the picture less 2 pixels on every side: at 50x40 that is the box (2, 2, 46,
    // 36).
    const double inset = 2;
    drawBirdMark(p, QRectF(inset, inset, s.width() - 2 * inset, s.height() - 2 * inset),
                 kIceWhite, kIceBlue);
}

// --- brand two: a hexagon badge with level bars -------------------------

QPainterPath hexagon(const QPointF &centre, double radius)
{
    QPainterPath path;
    for (int i = 0; i < 6; ++i) {
        // Corners lie at −90°, −30°, …, 210°; with y pointing down, −90° is straight up, so the
        // hexagon has a point at its top.
        const double a = M_PI / 180.0 * (60.0 * i - 90.0);
        const QPointF corner(centre.x() + radius * std::cos(a), centre.y() + radius * std::sin(a));
        if (i == 0)
            path.moveTo(corner);
        else
            path.lineTo(corner);
    }
    path.closeSubpath();
    return path;
}

QPainterPath roundedBar(double x, double centreY, double width, double height)
{
    QPainterPath bar;
    // A corner radius of half the width gives fully rounded ends whenever the bar is at least as
    // tall as it is wide.
    bar.addRoundedRect(QRectF(x, centreY - height / 2, width, height), width / 2, width / 2);
    return bar;
}

void drawHexBadge(QPainter &p, const QPointF &centre, double radius)
{
    QLinearGradient fill(centre.x(), centre.y() - radius, centre.x(), centre.y() + radius);
    fill.setColorAt(0, kIceWhite);
    fill.setColorAt(1, kIceBlue);
    p.fillPath(hexagon(centre, radius), fill);

    // Three level bars cut out of the badge.
    const double barW = radius * 0.22;
    const double gap = radius * 0.14;
    const double heights[] = {0.62, 1.06, 0.80};
    QPainterPath bars;
    for (int i = 0; i < 3; ++i) {
        // The left edge starts at centre − 1.5·barW − gap, so the three bars and two gaps (3·barW
        // + 2·gap wide) sit symmetrically about the centre.
        const double x = centre.x() - 1.5 * barW - gap + i * (barW + gap);
        bars.addPath(roundedBar(x, centre.y(), barW, radius * heights[i]));
    }
    // DestinationOut erases what is already painted wherever the bars cover, whatever their
    // colour, leaving transparent slots. SourceOver is restored so that later drawing blends
    // normally.
    p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
    p.fillPath(bars, Qt::black);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void drawHexLogo(QPainter &p, const QSizeF &s)
{
    // At 460x132: radius 58.08, badge centre (68.64, 66). The wave spans x 155.76 to 449.44, a
    // pitch of 13.35 with bars 7.34 wide.
    const double radius = s.height() * 0.44;
    const QPointF badge(radius + s.height() * 0.08, s.height() / 2);
    drawHexBadge(p, badge, radius);

    // A waveform of bars to the right of the badge, the brand's signature.
    const int kBars = 22;
    const double left = badge.x() + radius + s.height() * 0.22;
    const double right = s.width() - s.height() * 0.08;
    const double pitch = (right - left) / kBars;
    const double barW = pitch * 0.55;
    QLinearGradient fill(left, 0, right, 0);
    fill.setColorAt(0, kIceWhite);
    fill.setColorAt(1, kBlueLight);
    QPainterPath wave;
    for (int i = 0; i < kBars; ++i) {
        const double t = (i + 0.5) / kBars;
        // t samples each bar's centre. sin² tapers the ends and the cosine adds ripples; since the
        // ripple factor lies in [0.2, 1], the envelope stays in [0.25, 1], giving heights from
        // 25.7 to 103 pixels at 132 high.
        const double envelope = 0.25 + 0.75 * std::pow(std::sin(M_PI * t), 2)
                                * (0.6 + 0.4 * std::cos(5 * M_PI * t));
        wave.addPath(roundedBar(left + i * pitch, s.height() / 2, barW,
                                std::max(barW, s.height() * 0.78 * envelope)));
    }
    p.fillPath(wave, fill);
}

void drawHexIcon(QPainter &p, const QSizeF &s)
{
    // A radius of 0.48 of the height fits the pointed hexagon: at 46x46 it is 44.16 tall and 38.2
    // wide.
    drawHexBadge(p, QPointF(s.width() / 2, s.height() / 2), s.height() * 0.48);
}

// --- success mark --------------------------------------------------------

void drawSuccess(QPainter &p, const QSizeF &s)
{
    // The disc is inset 2 pixels on each side, so at 90x90 it is 86 across.
    const QRectF disc(QPointF(2, 2), s - QSizeF(4, 4));
    p.setPen(Qt::NoPen);
    p.setBrush(kSuccessGreen);
    p.drawEllipse(disc);
    QPainterPath tick;
    // At 90x90 the tick runs (25.2, 46.8) → (39.6, 60.3) → (65.7, 33.3), drawn with a 7.65-pixel
    // pen.
    tick.moveTo(s.width() * 0.28, s.height() * 0.52);
    tick.lineTo(s.width() * 0.44, s.height() * 0.67);
    tick.lineTo(s.width() * 0.73, s.height() * 0.37);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Qt::white, s.width() * 0.085, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(tick);
}

// --- headset role pictures -----------------------------------------------

void drawHeadset(QPainter &p, const QSizeF &s, const QColor &colour, bool selected)
{
    // Coordinates lie on a 100-unit grid; the headset pictures are 100 wide, so u is 1.
    const double u = s.width() / 100.0;
    const QRectF ring(3 * u, 3 * u, 94 * u, 94 * u);
    // Only a selected headset gets its circle filled, with its colour at alpha 34, under the
    // outline.
    if (selected) {
        QColor tint = colour;
        tint.setAlpha(34);
        p.setPen(Qt::NoPen);
        p.setBrush(tint);
        p.drawEllipse(ring);
    }
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(colour, 3 * u));
    p.drawEllipse(ring);

    const QPen outline(colour, 5 * u, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(outline);
    // Headband over the top, down to the ear cups.
    QPainterPath band;
    band.moveTo(29 * u, 53 * u);
    band.lineTo(29 * u, 48 * u);
    // An arc around (50, 48) with radius 21: from its left point (29, 48), a −180° sweep over the
    // top to (71, 48).
    band.arcTo(QRectF(29 * u, 27 * u, 42 * u, 42 * u), 180, -180);
    band.lineTo(71 * u, 53 * u);
    p.drawPath(band);
    // Ear cups.
    p.drawRoundedRect(QRectF(21 * u, 53 * u, 14 * u, 21 * u), 5 * u, 5 * u);
    p.drawRoundedRect(QRectF(65 * u, 53 * u, 14 * u, 21 * u), 5 * u, 5 * u);
    // Microphone boom from the left cup, which tells a headset from headphones.
    QPainterPath boom;
    // The boom starts at the bottom of the left cup (which spans y 53 to 74) and curves to just
    // before the microphone dot at (46, 83).
    boom.moveTo(28 * u, 74 * u);
    boom.quadTo(30 * u, 83 * u, 43 * u, 83 * u);
    p.drawPath(boom);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(QPointF(46 * u, 83 * u), 3.6 * u, 3.6 * u);
}

// --- window glyphs -------------------------------------------------------

void drawCross(QPainter &p, const QSizeF &s, const QColor &colour)
{
    // Inset 20%: at 14 pixels the diagonals run from 2.8 to 11.2, with a fixed 2-pixel pen.
    const double inset = s.width() * 0.2;
    p.setPen(QPen(colour, 2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(inset, inset), QPointF(s.width() - inset, s.height() - inset));
    p.drawLine(QPointF(s.width() - inset, inset), QPointF(inset, s.height() - inset));
}

void drawMinus(QPainter &p, const QSizeF &s, const QColor &colour)
{
    const double inset = s.width() * 0.16;
    // Thick enough to stay visible when the 18 pixel picture is shown at 14.
    p.setPen(QPen(colour, 2.6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(inset, s.height() / 2), QPointF(s.width() - inset, s.height() / 2));
}

// Both writing and comparing walk this one list. Each std::bind fixes the colour (and the
// selection) and leaves the painter and size as placeholders.
std::vector<Picture> pictures()
{
    using namespace std::placeholders;
    return {
        {QStringLiteral("bg.png"), {600, 320}, drawFace},
        {QStringLiteral("logo-vireo-主界面.png"), {421, 237}, drawBirdLogo},
        {QStringLiteral("logo-corvane-主界面.png"), {460, 132}, drawHexLogo},
        {QStringLiteral("logo-图标-主界面.png"), {46, 46}, drawHexIcon},
        {QStringLiteral("logo-图标-VIREO.png"), {50, 40}, drawBirdIcon},
        {QStringLiteral("成功.png"), {90, 90}, drawSuccess},
        {QStringLiteral("耳机未选中.png"), {100, 100},
         std::bind(drawHeadset, _1, _2, kNotSelectedGrey, false)},
        {QStringLiteral("主耳机选中.png"), {100, 100},
         std::bind(drawHeadset, _1, _2, kMasterRed, true)},
        {QStringLiteral("从耳机选中.png"), {100, 100},
         std::bind(drawHeadset, _1, _2, kSlaveBlue, true)},
        {QStringLiteral("关闭-白色.png"), {14, 14}, std::bind(drawCross, _1, _2, QColor(Qt::white))},
        {QStringLiteral("关闭-蓝色.png"), {14, 14}, std::bind(drawCross, _1, _2, kHoverBlue)},
        {QStringLiteral("mini2.png"), {18, 18}, std::bind(drawMinus, _1, _2, QColor(Qt::white))},
        {QStringLiteral("mini.png"), {18, 18}, std::bind(drawMinus, _1, _2, kHoverBlue)},
    };
}

int writeAll(const QString &outDir)
{
    QTextStream err(stderr);
    // mkpath also creates missing parent folders and succeeds when the folder already exists.
    if (!QDir().mkpath(outDir)) {
        err << "pictures: cannot create " << outDir << "\n";
        return 1;
    }
    // Stops at the first picture that cannot be written; those written before it stay on disk.
    for (const Picture &picture : pictures()) {
        const QString path = QDir(outDir).filePath(picture.name);
        if (!render(picture).save(path, "PNG")) {
            err << "pictures: cannot write " << path << "\n";
            return 1;
        }
    }
    return 0;
}

int compareAll(const QString &dir)
{
    QTextStream err(stderr);
    int differing = 0;
    for (const Picture &picture : pictures()) {
        const QString path = QDir(dir).filePath(picture.name);
        // A missing file yields a null QImage, which is handed to pictureDifference as it is.
        const QString difference = pictureDifference(QImage(path), render(picture));
        if (!difference.isEmpty()) {
            err << path << ": " << difference << "\n";
            ++differing;
        }
    }
    // Every picture is checked, so one run lists every difference; the exit status only says
    // whether there was any.
    return differing == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    CommandLine commandLine(QStringLiteral("Draws the program's built-in pictures and writes them as PNG files into "
                                           "OUTDIR, or compares the pictures in DIR with the drawings."));
    QCommandLineParser &parser = commandLine.parser();
    const QCommandLineOption compareOption(QStringLiteral("compare"),
            QStringLiteral("Exit with 1 when a picture in DIR differs from its drawing or is missing."),
            QStringLiteral("DIR"));
    parser.addOption(compareOption);
    parser.addPositionalArgument(QStringLiteral("OUTDIR"), QStringLiteral("Where to write the pictures."));
    if (const std::optional<int> status = commandLine.read(argc, argv, 0, 1))
        return *status;
    const QStringList operands = parser.positionalArguments();
    // True when both or neither are given: no arguments gives false == false, and both give true
    // == true.
    if (parser.isSet(compareOption) == !operands.isEmpty())
        return CommandLine::refuse(QStringLiteral("give either OUTDIR or --compare DIR"));
    if (operands.isEmpty()) {
        const QString dir = parser.value(compareOption);
        if (!QFileInfo(dir).isDir())
            return CommandLine::refuse(QStringLiteral("--compare %1: no such folder").arg(dir));
        return compareAll(dir);
    }
    // A non-empty text is the reason OUTDIR cannot serve as a folder, and becomes the refusal
    // message.
    const QString notFolder = CommandLine::noFolder(operands.first());
    if (!notFolder.isEmpty())
        return CommandLine::refuse(QStringLiteral("OUTDIR %1: %2").arg(operands.first(), notFolder));
    return writeAll(operands.first());
}
