#ifndef HEADSETDEVICE_H
#define HEADSETDEVICE_H

#include "headsetconfig.h"
#include "rtxmodule.h"
#include "simframer.h"
#include "simjournal.h"
#include "simline.h"

#include <QByteArray>
#include <QVector>

#include <chrono>

// One headset's behaviour, without any input or output: received bytes in,
// answers out. The microcontroller answers the identity query and runs the
// MCU and DSP upgrades; the RTX start command hands the line to the RTX
// module until a framed finish command comes. Requests that break the
// protocol are recorded as errors and not answered.
//
// Answers (AA DD frames, same command byte): 0xB1 the 64-byte identity;
// 0xA1, 0xA2, 0xA4 the selector; 0xA3 the selector and packet number. A
// finish after the whole MCU file sets the MCU version to the configured
// new one; a finish without a transfer under way is answered and changes
// nothing. Framed commands are heard at 115200 baud only; in boot mode the
// finish with 34 00 (the MCU selector) ends the RTX run at any host rate.
//
// The microcontroller restarts (see HeadsetRestarts) once it has answered
// the first MCU start command of an upgrade, into its loader, which takes
// the next start command, and once it has answered the finish of a whole
// MCU file, into the new application; the RTX module is deaf for a while
// when it enters boot mode. An answer that a fault spoils or withholds
// restarts nothing.
class HeadsetDevice
{
public:
    explicit HeadsetDevice(const HeadsetConfig &config);

    // Power lost and back (unplug and replug): boot mode, loaders and any
    // transfer under way are gone, and the headset is reachable at once;
    // flash, versions and the record stay.
    void restart();

    // One chunk from the line, received while the host's rate was baud.
    QVector<SimReply> receive(const QByteArray &chunk, int baud, const ChunkOrigin &origin);

    SimJournal &journal() { return m_journal; }
    const SimJournal &journal() const { return m_journal; }
    const RtxModule &rtx() const { return m_rtx; }
    QByteArray mcuVersion() const { return m_mcuVersion; }
    QByteArray rtxVersion() const { return m_rtxVersion; }
    // The MCU file and DSP image of the latest transfers, as far as they
    // came, trimmed to the announced sizes.
    QByteArray mcuImage() const { return m_mcuImage; }
    QByteArray dspImage() const { return m_dspImage; }
    // The 124-byte segment table of the latest DSP file-size command.
    QByteArray dspTable() const { return m_dspTable; }
    // The 64-byte identity answer as it is now.
    QByteArray identity() const;

private:
    struct Transfer
    {
        quint8 selector = 0; // 0: none under way
        bool sized = false;
        quint32 size = 0;
        int nextNumber = 1;
    };
    // Where each byte in the finish window began in the journal and replies.
    struct Mark
    {
        int events = 0;
        int errors = 0;
        int replies = 0;
    };

    using Clock = std::chrono::steady_clock;

    int rateHeard(int listening, int baud) const;
    int receiveFramed(const QByteArray &chunk, int from, int baud, QVector<SimReply> *replies);
    int receiveInBoot(const QByteArray &chunk, int from, int baud, QVector<SimReply> *replies);
    bool finishInWindow() const;
    void reportDropped(int count, int baud, int heardBaud);
    void onFrame(quint8 command, const QByteArray &payload, int baud, QVector<SimReply> *replies);
    // The framed commands: an error text, or empty and the answer's payload.
    QString start(SimStep step, const QByteArray &payload, QByteArray *answerPayload);
    QString fileSize(const QByteArray &payload, QByteArray *answerPayload);
    QString packet(const QByteArray &payload, QByteArray *answerPayload);
    QString finish(const QByteArray &payload, QByteArray *answerPayload);
    void finishInBoot(const QByteArray &payload, int baud, QVector<SimReply> *replies);
    QString checkFileSize(const QByteArray &payload) const;
    QString checkPacket(const QByteArray &payload) const;
    bool transferComplete(quint8 selector) const;
    void restartAfter(SimStep step, bool wholeMcuFile);
    QByteArray &imageOf(quint8 selector);
    const QByteArray &imageOf(quint8 selector) const;
    void answer(quint8 command, const QByteArray &payload, FaultKind fault,
                QVector<SimReply> *replies) const;

    HeadsetConfig m_config;
    QByteArray m_mcuVersion;
    QByteArray m_rtxVersion;
    SimJournal m_journal;
    SimFramer m_framer;
    RtxModule m_rtx;
    Transfer m_transfer;
    QByteArray m_mcuImage;
    QByteArray m_dspImage;
    QByteArray m_dspTable;
    int m_chunkBaudThen = 0; // the chunk being received may have gone at this rate
    QByteArray m_window; // last bytes heard in boot mode
    QVector<Mark> m_marks;
    bool m_inLoader = false;   // the next MCU start command begins a transfer
    Clock::time_point m_reachableAt; // restarting until then
};

#endif // HEADSETDEVICE_H
