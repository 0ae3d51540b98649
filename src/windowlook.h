#ifndef WINDOWLOOK_H
#define WINDOWLOOK_H

#include <QString>

class QWidget;

// What the main window and the device cards share of their look.

// A frameless 610 x 330 window with a translucent margin of 5 pixels that a
// drop shadow fills.
void setFramelessLook(QWidget *window);

// The first family of an application font, or the application's default
// family when the font did not load (id -1); logged as logName followed by
// the family, as in "msyh_r =  \"Source Han Sans CN\"".
QString loggedFontFamily(int fontId, const char *logName);

#endif // WINDOWLOOK_H
