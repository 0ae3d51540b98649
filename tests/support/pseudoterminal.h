#ifndef PSEUDOTERMINAL_H
#define PSEUDOTERMINAL_H

#include <QByteArray>
#include <QString>

// One pseudo-terminal pair for tests and tools. The program's side opens
// slaveName() with QSerialPort like any serial port; the test (or the
// simulated headset) owns the master end. Both ends are in raw mode.
// Closing the master unplugs the port: the slave side sees an error.
class PseudoTerminal
{
public:
    PseudoTerminal();
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal &) = delete;
    PseudoTerminal &operator=(const PseudoTerminal &) = delete;

    bool isOpen() const { return m_master >= 0; }
    int masterFd() const { return m_master; }
    QString slaveName() const { return m_slaveName; }

    // Writes all of data to the master end; false on an error.
    bool write(const QByteArray &data);
    // Reads what arrives on the master end until count bytes are there or
    // timeoutMs passes without them; returns what was read.
    QByteArray read(int count, int timeoutMs);
    // Everything that arrives within timeoutMs.
    QByteArray readAvailable(int timeoutMs);
    // Bytes written to the master end that the slave side has not read yet.
    int pendingForProgram() const;
    // Writes chunk (at most 4095 bytes, the slave side's input queue) and
    // lets the calling thread's events run until the program's port, which
    // lives on this thread, has read it. The chunk lies whole in the queue
    // before the events run, so the port reads it in one piece.
    bool deliver(const QByteArray &chunk, int timeoutMs = 2000);
    // The baud rate the slave side is set to (as the program set it), or -1.
    int baudRate() const;
    // Closes the master end: the port vanishes for the program.
    void unplug();

private:
    int m_master = -1;
    // Kept open so the pair survives until the program opens the port and
    // its number is not reused while the program may still hold the port's
    // lock file; closed by the destructor, not by unplug().
    int m_slaveKeeper = -1;
    QString m_slaveName;
};

// Maps a termios speed constant to its baud rate (e.g. B19200 -> 19200).
int baudFromSpeed(unsigned speed);

#endif // PSEUDOTERMINAL_H
