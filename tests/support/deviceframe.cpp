/*
 * Builds frames by hand, with a little-endian length and an xor check; e.g. device cmd 0x01 with
 * an empty payload gives AA DD 01 00 00, then AA^DD^01 = 76.
 */
#include "deviceframe.h"

namespace {

QByteArray frame(char mark0, quint8 cmd, const QByteArray &payload)
{
    QByteArray frame;
    frame.append(mark0);
    frame.append(char(0xDD));
    frame.append(char(cmd));
    frame.append(char(payload.size() & 0xFF));
    frame.append(char((payload.size() >> 8) & 0xFF));
    frame.append(payload);
    char check = 0;
    for (char c : frame)
        check ^= c;
    frame.append(check);
    return frame;
}

} // namespace

QByteArray deviceFrame(quint8 cmd, const QByteArray &payload)
{
    return frame(char(0xAA), cmd, payload);
}

QByteArray programFrame(quint8 cmd, const QByteArray &payload)
{
    return frame(char(0xBB), cmd, payload);
}
