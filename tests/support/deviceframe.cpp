#include "deviceframe.h"

QByteArray deviceFrame(quint8 cmd, const QByteArray &payload)
{
    QByteArray frame;
    frame.append(char(0xAA));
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
