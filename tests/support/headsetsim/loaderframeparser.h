#ifndef LOADERFRAMEPARSER_H
#define LOADERFRAMEPARSER_H

#include <QByteArray>

// The flash loader's side of the 'F' frames: 46, L (16-bit little-endian),
// command and L - 1 payload bytes, CRC-16/XMODEM of those L bytes
// (little-endian). Requests are taken one byte at a time; a byte outside a
// frame is skipped and reported as Stray.
class LoaderFrameParser
{
public:
    static constexpr quint8 Mark = 0x46;
    static constexpr int MaxRequestLength = 2055;

    enum Result { Pending, Frame, BadCrc, BadLength, Stray };

    Result feed(quint8 byte);
    quint8 command() const { return quint8(m_body.at(0)); }
    QByteArray payload() const { return m_body.mid(1); }
    void reset();

    // A confirmation frame; spoilCrc inverts its CRC.
    static QByteArray pack(quint8 command, const QByteArray &payload, bool spoilCrc = false);

private:
    enum State { Seek, LengthLow, LengthHigh, Body, CrcLow, CrcHigh };
    State m_state = Seek;
    int m_length = 0;
    quint16 m_crc = 0;
    QByteArray m_body;
};

#endif // LOADERFRAMEPARSER_H
