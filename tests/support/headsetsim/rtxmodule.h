#ifndef RTXMODULE_H
#define RTXMODULE_H

#include "loaderframeparser.h"
#include "simflash.h"
#include "simjournal.h"

#include <QByteArray>
#include <QVector>

#include <chrono>

// The headset's RTX module once the microcontroller has put it into boot
// mode: its boot ROM (preloader download at 19200 baud), the preloader
// (rate change, flash-loader download) and the flash loader ('F' requests
// on the flash).
//
// Confirmations ('F' frames, command + 1): 0x0E, 0x10, 0x20 without payload;
// 0x16 address, status; 0x12 address, word count, status; 0x14 start,
// length, CRC-32. Status 1 is success; a program request into bytes not
// erased since they were last programmed gets status 0. The rate codes take
// effect at once: 03 must come at the new rate.
class RtxModule
{
public:
    static constexpr int BootBaud = 19200;

    explicit RtxModule(SimJournal *journal);

    // Whether the module needs the host's pauses after the preloader's
    // confirmation and the rate codes (see HeadsetConfig).
    void setPauses(bool on) { m_pauses = on; }
    // How long the module hears nothing once it enters boot mode.
    void setBootRestart(int ms) { m_bootRestartMs = ms; }

    void enterBoot();
    void leaveBoot();
    bool inBoot() const { return m_stage != Stage::Off; }
    bool runningFlashLoader() const { return m_stage == Stage::LoaderRunning; }
    // A verify request was answered with the flash's true CRC-32 since the
    // module last entered boot mode.
    bool verified() const { return m_verified; }
    int linkBaud() const { return m_linkBaud; }

    // The bytes taken next all reached the line after this time.
    void setChunkArrival(std::chrono::steady_clock::time_point arrivedAfter) { m_chunkArrivedAfter = arrivedAfter; }
    // One byte received in boot mode at the module's rate (the caller drops
    // bytes that the host sent at another rate).
    void take(quint8 byte, int baud, QVector<SimReply> *replies);

    const SimFlash &flash() const { return m_flash; }
    QByteArray preloader() const { return m_preloader; }
    QByteArray flashLoader() const { return m_flashLoader; }

private:
    enum class Stage {
        Off,
        AwaitPreloaderHeader,
        PreloaderData,
        AwaitPreloaderConfirm,
        AwaitRateRequest,
        AwaitRateCodes,
        AwaitRateDone,
        AwaitLoaderHeader,
        LoaderData,
        LoaderRunning,
    };

    void takeHeaderByte(quint8 byte, int baud, QVector<SimReply> *replies);
    void takeDataByte(quint8 byte, int baud, QVector<SimReply> *replies);
    void takeSingle(quint8 byte, int baud, QVector<SimReply> *replies);
    void takeRateCode(quint8 byte, int baud, QVector<SimReply> *replies);
    void takeLoaderByte(quint8 byte, int baud, QVector<SimReply> *replies);
    void beginData(int size, int baud, QVector<SimReply> *replies);
    void endData(int baud, QVector<SimReply> *replies);
    void handleRequest(quint8 command, const QByteArray &payload, int baud,
                       QVector<SimReply> *replies);
    bool requestAnswer(SimStep step, const QByteArray &payload, FaultKind fault,
                       QByteArray *answer);
    QByteArray erase(const QByteArray &payload, FaultKind fault);
    QByteArray program(const QByteArray &payload, FaultKind fault);
    QByteArray verify(const QByteArray &payload, FaultKind fault);
    void answerRaw(quint8 byte, FaultKind fault, QVector<SimReply> *replies);
    void unexpected(quint8 byte);
    void settle(int ms);
    bool ready(quint8 byte);

    SimJournal *m_journal;
    Stage m_stage = Stage::Off;
    int m_linkBaud = BootBaud;
    QByteArray m_buffer;   // header or data bytes of the current step
    int m_expected = 0;    // data bytes the current download announced
    bool m_verified = false;
    bool m_pauses = true;
    int m_bootRestartMs = 0;
    std::chrono::steady_clock::time_point m_readyAt; // hears nothing before
    std::chrono::steady_clock::time_point m_chunkArrivedAfter;
    LoaderFrameParser m_parser;
    SimFlash m_flash;
    QByteArray m_preloader;
    QByteArray m_flashLoader;
};

#endif // RTXMODULE_H
