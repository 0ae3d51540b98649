/*
 * Gives a window the frameless, shadowed look the program's windows share, and picks the family of
 * a loaded application font and logs it.
 */
#include "windowlook.h"

#include <QColor>
#include <QDebug>
#include <QFontDatabase>
#include <QGraphicsDropShadowEffect>
#include <QGuiApplication>
#include <QWidget>

namespace {

constexpr int kWindowWidthPx = 610;
constexpr int kWindowHeightPx = 330;
// The blur spreads into the translucent margin left around the window's content.
constexpr int kShadowBlurPx = 10;
const char kShadowColour[] = "#444444";

} // namespace

void setFramelessLook(QWidget *window)
{
    window->setFixedSize(kWindowWidthPx, kWindowHeightPx);
    window->setAttribute(Qt::WA_TranslucentBackground);
    window->setWindowFlags(Qt::FramelessWindowHint);
    auto *shadow = new QGraphicsDropShadowEffect(window);
    // With no offset the shadow is spread evenly on all four sides.
    shadow->setOffset(0, 0);
    shadow->setColor(QColor(QLatin1String(kShadowColour)));
    shadow->setBlurRadius(kShadowBlurPx);
    window->setGraphicsEffect(shadow);
}

QString loggedFontFamily(int fontId, const char *logName)
{
    const QStringList families = QFontDatabase::applicationFontFamilies(fontId);
    // An id of -1 gives an empty family list, so the application's default family stands in and
    // the caller always gets a usable name.
    const QString family = families.isEmpty() ? QGuiApplication::font().family() : families.first();
    qDebug() << logName << family;
    return family;
}
