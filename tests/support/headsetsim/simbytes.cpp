/*
 * Reads and writes little- and big-endian integers at a byte offset, with no bounds checks, and
 * formats numbers for error texts.
 */
#include "simbytes.h"

quint16 readLe16(const QByteArray &b, int at)
{
    return quint16(quint8(b[at]) | quint8(b[at + 1]) << 8);
}

// Bytes 78 56 34 12 give 0x12345678.
quint32 readLe32(const QByteArray &b, int at)
{
    return quint32(quint8(b[at])) | quint32(quint8(b[at + 1])) << 8
            | quint32(quint8(b[at + 2])) << 16 | quint32(quint8(b[at + 3])) << 24;
}

quint32 readBe32(const QByteArray &b, int at)
{
    return quint32(quint8(b[at])) << 24 | quint32(quint8(b[at + 1])) << 16
            | quint32(quint8(b[at + 2])) << 8 | quint32(quint8(b[at + 3]));
}

void appendLe32(QByteArray *b, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        b->append(char((v >> (8 * i)) & 0xFF));
}

// 255 gives "0xFF".
QString hexText(quint32 v)
{
    return QStringLiteral("0x") + QString::number(v, 16).toUpper();
}
