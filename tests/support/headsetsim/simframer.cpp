/*
 * Feeds received bytes one at a time into the program's Hup codec and keeps the last complete
 * frame for command() and payload(); pack() builds outgoing frames with the same codec.
 */
#include "simframer.h"

#include "User/Module/communication/hup.h"

SimFramer::SimFramer()
    : m_hup(new Hup(false)), m_in(new databuf), m_out(new packegebuf)
{
}

SimFramer::~SimFramer() = default;

SimFramer::Result SimFramer::feed(char byte)
{
    char command = 0;
    unsigned short length = 0;
    switch (m_hup->hup_unpack(byte, &command, m_in.get(), &length)) {
    case Hup::FrameReady:
        m_command = quint8(command);
        m_payload = QByteArray(m_in->buf, length);
        return Frame;
    case Hup::FrameBroken:
        return BadCheck;
    default:
        return Pending;
    }
}

void SimFramer::reset()
{
    // A fresh codec drops any half-received frame.
    m_hup.reset(new Hup(false));
}

QByteArray SimFramer::pack(quint8 command, const QByteArray &payload, bool spoilCheck) const
{
    const int size = m_hup->hup_pack(char(command), payload.constData(),
                                     static_cast<unsigned short>(payload.size()), m_out.get());
    QByteArray frame(m_out->buf, size);
    // Inverts the final byte, which is the check byte, e.g. 0x5A becomes 0xA5.
    if (spoilCheck)
        frame[size - 1] = char(~quint8(frame[size - 1]));
    return frame;
}
