#ifndef DEVICEFRAME_H
#define DEVICEFRAME_H

#include <QByteArray>

// A frame as the headset sends it, built by hand for tests:
// AA DD cmd len_lo len_hi payload xor (xor of every byte before it).
QByteArray deviceFrame(quint8 cmd, const QByteArray &payload);

#endif // DEVICEFRAME_H
