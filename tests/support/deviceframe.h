#ifndef DEVICEFRAME_H
#define DEVICEFRAME_H

#include <QByteArray>

// Frames built by hand for tests, independently of the codec:
// mark0 DD cmd len_lo len_hi payload xor (xor of every byte before it).

// As the headset sends it: AA DD ...
QByteArray deviceFrame(quint8 cmd, const QByteArray &payload);
// As the program sends it: BB DD ...
QByteArray programFrame(quint8 cmd, const QByteArray &payload);

#endif // DEVICEFRAME_H
