#ifndef SIMLINE_H
#define SIMLINE_H

#include <QByteArray>

#include <chrono>

// The headset's end of the line: reads and writes on the pseudo-terminal's
// master, optionally no faster than a baud rate allows (10 bits a byte).
class SimLine
{
public:
    // pacingBaud: 0 off, > 0 that rate, HeadsetConfig::PaceAtHostRate the
    // host's rate of the moment.
    explicit SimLine(int pacingBaud = 0);

    void setFd(int fd);
    // Takes what has arrived, under pacing a slice of it, returned once the
    // line would have carried it.
    QByteArray read(int hostBaud);
    // Writes all bytes, paced; false when the master fails or stays full.
    bool write(const QByteArray &bytes, int hostBaud);

private:
    using Clock = std::chrono::steady_clock;

    std::chrono::microseconds byteTime(int hostBaud) const;
    int chunkBytes(int hostBaud) const;
    bool writeAll(const char *data, int size);

    int m_fd = -1;
    int m_pacingBaud = 0;
    Clock::time_point m_readFree;
    Clock::time_point m_writeFree;
};

#endif // SIMLINE_H
