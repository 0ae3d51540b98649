#ifndef SIMFRAMER_H
#define SIMFRAMER_H

#include <QByteArray>

#include <memory>

class Hup;
struct databuf;
struct packegebuf;

// The headset's side of the framed protocol, over the program's own frame
// codec with the device's start marks (it receives BB DD frames and sends
// AA DD frames). The only code the simulator shares with the program.
class SimFramer
{
public:
    enum Result { Pending, Frame, BadCheck };

    SimFramer();
    ~SimFramer();
    SimFramer(const SimFramer &) = delete;
    SimFramer &operator=(const SimFramer &) = delete;

    Result feed(char byte);
    quint8 command() const { return m_command; }
    QByteArray payload() const { return m_payload; }
    // Forgets a frame in progress.
    void reset();

    // An AA DD frame; spoilCheck inverts its check byte.
    QByteArray pack(quint8 command, const QByteArray &payload, bool spoilCheck = false) const;

private:
    std::unique_ptr<Hup> m_hup;
    std::unique_ptr<databuf> m_in;
    std::unique_ptr<packegebuf> m_out;
    quint8 m_command = 0;
    QByteArray m_payload;
};

#endif // SIMFRAMER_H
