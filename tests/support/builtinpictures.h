#ifndef BUILTINPICTURES_H
#define BUILTINPICTURES_H

#include <QList>
#include <QPair>
#include <QSize>
#include <QString>

// The pictures the window forms use, by file name below ":/pic/", with the
// pixel size each is drawn at.
QList<QPair<QString, QSize>> builtInPictures();

// The size the named picture must have; an invalid size for a name that is
// not one of them.
QSize builtInPictureSize(const QString &name);

// The pictures that a style sheet names, in order of appearance.
QStringList picturesNamedBy(const QString &styleSheet);

#endif // BUILTINPICTURES_H
