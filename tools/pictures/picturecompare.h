#ifndef PICTURECOMPARE_H
#define PICTURECOMPARE_H

#include <QString>

class QImage;

// Whether a committed picture is the generator's drawing of it.
//
// The generator draws premultiplied and a PNG file holds straight alpha.
// Converting between the two rounds differently with different processors'
// vector units, by one step of a channel at most, so a committed picture
// drawn on one machine would not equal the same drawing made on another.
// The pictures are therefore compared premultiplied, where a fully
// transparent pixel has no colour, and each channel may be off by one.
// Any real change to a drawing moves some pixel further than that.
//
// Returns an empty text when the pictures match, otherwise what differs.
QString pictureDifference(const QImage &committed, const QImage &drawing);

#endif // PICTURECOMPARE_H
