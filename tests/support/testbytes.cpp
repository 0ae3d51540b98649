/*
 * Byte helpers for tests: hex text to bytes, and arrays filled at random.
 */
#include "testbytes.h"

QByteArray hexBytes(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', QByteArray()));
}

QByteArray randomBytes(int size, QRandomGenerator &gen)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // bounded(256) yields 0 to 255.
    for (char &c : bytes)
        c = char(gen.bounded(256));
    return bytes;
}
