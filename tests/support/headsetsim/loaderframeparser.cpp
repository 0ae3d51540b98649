/*
 * Turns the host's 'F' requests into frames one byte at a time, and builds the frames the flash
 * loader sends back. feed() walks the mark, two length bytes, the body and two CRC bytes;
 * command() and payload() read the body of the latest frame until the next one starts.
 */
#include "loaderframeparser.h"

#include "simchecksums.h"

LoaderFrameParser::Result LoaderFrameParser::feed(quint8 byte)
{
    switch (m_state) {
    case Seek:
        if (byte != Mark)
            return Stray;
        m_state = LengthLow;
        return Pending;
    case LengthLow:
        m_length = byte;
        m_state = LengthHigh;
        return Pending;
    case LengthHigh:
        m_length |= int(byte) << 8;
        // A length of 0 has no command byte, so it is refused before any body is gathered, and the
        // parser seeks the next mark.
        if (m_length == 0 || m_length > MaxRequestLength) {
            reset();
            return BadLength;
        }
        m_body.clear();
        m_state = Body;
        return Pending;
    case Body:
        m_body.append(char(byte));
        if (m_body.size() == m_length)
            m_state = CrcLow;
        return Pending;
    case CrcLow:
        m_crc = byte;
        m_state = CrcHigh;
        return Pending;
    case CrcHigh:
        m_crc |= quint16(byte) << 8;
        m_state = Seek;
        return m_crc == crc16Xmodem(m_body) ? Frame : BadCrc;
    }
    return Pending;
}

void LoaderFrameParser::reset()
{
    m_state = Seek;
    m_length = 0;
    m_body.clear();
}

QByteArray LoaderFrameParser::pack(quint8 command, const QByteArray &payload, bool spoilCrc)
{
    // Example: command 0x0D with no payload gives 46 01 00 0D and two CRC bytes, six bytes in all.
    const QByteArray body = char(command) + payload;
    quint16 crc = crc16Xmodem(body);
    if (spoilCrc)
        crc = quint16(~crc);
    QByteArray frame;
    frame.append(char(Mark));
    frame.append(char(body.size() & 0xFF));
    frame.append(char(body.size() >> 8));
    frame.append(body);
    frame.append(char(crc & 0xFF));
    frame.append(char(crc >> 8));
    return frame;
}
