#ifndef SIMLINE_H
#define SIMLINE_H

#include <QByteArray>

#include <atomic>
#include <chrono>
#include <deque>

// What is known of when and at what rate the bytes of a chunk were sent.
// None had reached the master before `after`, when an earlier look found it
// drained while the host's rate was `baudThen`; all had by `taken`, when the
// read took them. A thread that gets round to the bytes late must not date
// them by that, nor take them for bytes sent at a rate the host has switched
// to since: they went at `baudThen` or at the rate of the read.
struct ChunkOrigin
{
    std::chrono::steady_clock::time_point after;
    int baudThen = 0;
    std::chrono::steady_clock::time_point taken;
};

// The headset's end of the line: reads and writes on the pseudo-terminal's
// master, optionally no faster than a baud rate allows (10 bits a byte).
//
// Under pacing each direction keeps a clock of its own: a received byte is
// the headset's once the line has carried the bytes before it and then the
// byte itself, from when it arrived on the master; an answer goes onto the
// line once its request has been carried. The clocks run from those times,
// not from when this thread got round to the bytes, so that its wake-up
// delays do not add up over a long transfer.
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
    // Of the chunk that read() returned last.
    ChunkOrigin lastChunkOrigin() const { return m_chunkOrigin; }
    // A look that began at `since` found nothing waiting on the master
    // while the host's rate was hostBaud: whatever comes next was sent
    // later.
    void noteIdle(std::chrono::steady_clock::time_point since, int hostBaud);
    // The host's rate at the latest look that found the master drained.
    int idleBaud() const { return m_drained.baudThen; }
    // Writes all bytes, paced: the answer to what read() returned last.
    // False when the master fails or stays full.
    bool write(const QByteArray &bytes, int hostBaud);

    // What the line has carried both ways since it was made, and the time
    // a line at the pacing rate (without pacing: at the host's rate) takes
    // for it. Safe from any thread. Settled whenever the host has the last
    // byte of an answer: a request is counted as it is read, before it is
    // answered, and an answer before the host can read it.
    qint64 carriedBytes() const { return m_carriedBytes; }
    std::chrono::nanoseconds carriedLineTime() const { return std::chrono::nanoseconds(m_carriedNs); }

private:
    using Clock = std::chrono::steady_clock;

    // Bytes that a look at the master saw waiting, and when.
    struct Arrival
    {
        int bytes;
        Clock::time_point seen;
    };

    int lineBaud(int hostBaud) const;
    std::chrono::nanoseconds lineTime(int bytes, int hostBaud) const;
    void carry(int bytes, int hostBaud);
    int chunkBytes(int hostBaud) const;
    Clock::time_point arrivalOf(int count);
    int waitingBytes() const;
    void noteWaiting(int waiting);
    bool writeAll(const char *data, int size);

    int m_fd = -1;
    int m_pacingBaud = 0;
    // When the line has carried everything taken or sent so far.
    Clock::time_point m_readFree;
    Clock::time_point m_writeFree;
    // When a read last took everything waiting on the master (it began
    // then) and the host's rate then, and the same as they stood before the
    // last chunk was taken.
    ChunkOrigin m_drained;
    ChunkOrigin m_chunkOrigin;
    // The bytes waiting on the master, oldest first, by when they were
    // first seen there.
    std::deque<Arrival> m_arrivals;
    std::atomic<qint64> m_carriedBytes{0};
    std::atomic<qint64> m_carriedNs{0};
};

#endif // SIMLINE_H
