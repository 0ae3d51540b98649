#ifndef SIMBYTES_H
#define SIMBYTES_H

#include <QByteArray>
#include <QString>

// Fixed-width numbers inside the headset's payloads, and numbers as the
// simulator's error texts show them.
quint16 readLe16(const QByteArray &b, int at);
quint32 readLe32(const QByteArray &b, int at);
quint32 readBe32(const QByteArray &b, int at);
void appendLe32(QByteArray *b, quint32 v);
QString hexText(quint32 v);

#endif // SIMBYTES_H
