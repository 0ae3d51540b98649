/*
 * Simulates a headset's side of the update protocol, turning each received chunk into a list of
 * replies. receive() sends bytes either to the framer, for framed commands heard only at 115200
 * baud, or, while the RTX module is in boot mode, to that module while an 8-byte window watches
 * for the framed finish. A complete frame is classified by stepOf and admitted by the journal,
 * which may inject a fault. It is then handled by start, fileSize, packet or finish, which check
 * it against m_transfer and fill the MCU or DSP image; an error text means a journal error and no
 * reply. restartAfter sets m_reachableAt, and receive drops whole chunks until that time.
 */
#include "headsetdevice.h"

#include "simbytes.h"

#include <utility>

namespace {

constexpr quint8 Identify = 0xB1;
constexpr quint8 Start = 0xA1;
constexpr quint8 FileSize = 0xA2;
constexpr quint8 Packet = 0xA3;
constexpr quint8 Finish = 0xA4;
constexpr quint8 McuSelector = 0x34;
constexpr quint8 RtxSelector = 0x36;
constexpr quint8 DspSelector = 0x37;
constexpr int McuBaud = 115200;            // the microcontroller's line rate
constexpr int TextSize = 16;
constexpr int BlockSize = 1024;
constexpr quint32 MaxFileSize = 16u << 20; // far above any headset's memory
constexpr int FinishFrameSize = 8;         // BB DD A4 02 00 selector 00 check

// Maps a command and the selector in its first payload byte to a step; for example 0xA3 with a
// payload starting 0x37 gives DspPacket. Only Start accepts the RTX selector, so a file size,
// packet or finish for it gives Unknown.
SimStep stepOf(quint8 command, const QByteArray &payload)
{
    struct Entry { quint8 command; quint8 selector; SimStep step; };
    static const Entry table[] = {
        {Start, McuSelector, SimStep::McuStart},       {Start, DspSelector, SimStep::DspStart},
        {Start, RtxSelector, SimStep::RtxStart},       {FileSize, McuSelector, SimStep::McuFileSize},
        {FileSize, DspSelector, SimStep::DspFileSize}, {Packet, McuSelector, SimStep::McuPacket},
        {Packet, DspSelector, SimStep::DspPacket},     {Finish, McuSelector, SimStep::McuFinish},
        {Finish, DspSelector, SimStep::DspFinish},
    };
    if (command == Identify)
        return SimStep::Identity;
    // Every command but Identify needs a selector, so an empty payload is Unknown; the handlers
    // reached through onFrame can therefore read payload[0] without checking.
    if (payload.isEmpty())
        return SimStep::Unknown;
    for (const Entry &e : table) {
        if (e.command == command && e.selector == quint8(payload[0]))
            return e.step;
    }
    return SimStep::Unknown;
}

// Whether the headset has just pulled its plug: whatever else the chunk
// holds never reached it.
bool pullsPlug(const QVector<SimReply> &replies)
{
    return !replies.isEmpty() && replies.last().delivery == SimReply::Unplug;
}

QByteArray textField(const QByteArray &text)
{
    // Cuts or pads the text with NULs to exactly 16 bytes: "AB" becomes A, B and 14 zero bytes.
    // The four fields in identity() make its 64 bytes.
    QByteArray field = text.left(TextSize);
    field.append(QByteArray(TextSize - field.size(), '\0'));
    return field;
}

} // namespace

// m_rtx writes into the device's own journal, so events and errors from both sides share one
// order; the rollback in receiveInBoot relies on that.
HeadsetDevice::HeadsetDevice(const HeadsetConfig &config)
    : m_config(config),
      m_mcuVersion(config.mcuVersion),
      m_rtxVersion(config.rtxVersion),
      m_rtx(&m_journal)
{
    m_rtx.setPauses(config.bootPauses);
    m_rtx.setBootRestart(config.restarts.rtxBootMs);
}

QByteArray HeadsetDevice::identity() const
{
    return textField(m_config.deviceType) + textField(m_mcuVersion)
            + textField(m_config.hardwareVersion) + textField(m_rtxVersion);
}

void HeadsetDevice::restart()
{
    // Resetting the framer, the finish window and its marks keeps bytes from before the power loss
    // from joining bytes sent after it. A default time point lies in the past, so the headset is
    // reachable at once.
    m_rtx.leaveBoot();
    m_framer.reset();
    m_transfer = Transfer();
    m_window.clear();
    m_marks.clear();
    m_inLoader = false;
    m_reachableAt = Clock::time_point();
}

QVector<SimReply> HeadsetDevice::receive(const QByteArray &chunk, int baud, const ChunkOrigin &origin)
{
    m_rtx.setChunkArrival(origin.after);
    m_journal.setLineTimes(origin.after, origin.taken);
    m_chunkBaudThen = origin.baudThen;
    QVector<SimReply> replies;
    // While a restart from restartAfter is still under way, the whole chunk is lost with one error
    // and gets no reply.
    if (Clock::now() < m_reachableAt) {
        m_journal.error(QStringLiteral("%1 bytes dropped: the headset is restarting").arg(chunk.size()));
        return replies;
    }
    // Marks left from an earlier chunk count replies in that call's vector. Setting them to 0
    // means a rollback here can only trim replies made for this chunk.
    for (Mark &mark : m_marks)
        mark.replies = 0; // earlier answers have left already
    int at = 0;
    // A frame can switch modes in the middle of a chunk, so each receiver returns the index to
    // resume at. receiveFramed stops after an RTX start enters boot mode, and receiveInBoot stops
    // after the finish leaves it. Bytes after an Unplug reply are ignored.
    while (at < chunk.size() && !pullsPlug(replies)) {
        at = m_rtx.inBoot() ? receiveInBoot(chunk, at, baud, &replies)
                            : receiveFramed(chunk, at, baud, &replies);
    }
    return replies;
}

// The rate the chunk's bytes went at as the listener hears them: its own
// when the host had it when the bytes may have been sent, otherwise the
// host's rate now.
int HeadsetDevice::rateHeard(int listening, int baud) const
{
    // With the listener at 115200 and the host now at 9600, a chunk whose baudThen is 115200
    // counts as heard at 115200. If baudThen is 9600, the result is 9600 and the caller drops the
    // bytes.
    return baud == listening || m_chunkBaudThen == listening ? listening : baud;
}

int HeadsetDevice::receiveFramed(const QByteArray &chunk, int from, int hostBaud,
                                 QVector<SimReply> *replies)
{
    const int baud = rateHeard(McuBaud, hostBaud);
    // The rest of the chunk is dropped with one error and never reaches the framer, so a partial
    // frame already held is kept.
    if (baud != McuBaud) {
        reportDropped(chunk.size() - from, baud, McuBaud);
        return chunk.size();
    }
    for (int i = from; i < chunk.size(); ++i) {
        // The framer keeps a partial frame across calls, so a request may be split over several
        // chunks.
        switch (m_framer.feed(chunk[i])) {
        case SimFramer::Frame:
            onFrame(m_framer.command(), m_framer.payload(), baud, replies);
            if (m_rtx.inBoot() || pullsPlug(*replies))
                return i + 1; // the rest belongs to the RTX module, or to nobody
            break;
        case SimFramer::BadCheck:
            m_journal.error(QStringLiteral("framed request with a wrong check byte dropped"));
            break;
        case SimFramer::Pending:
            break;
        }
    }
    return chunk.size();
}

// In boot mode the bytes go to the RTX module, while the microcontroller
// listens for the framed finish command at any rate. The finish frame's
// bytes reach the module too before the frame is recognised; what they
// caused is taken back then.
int HeadsetDevice::receiveInBoot(const QByteArray &chunk, int from, int hostBaud,
                                 QVector<SimReply> *replies)
{
    const int baud = rateHeard(m_rtx.linkBaud(), hostBaud);
    // The finish window is filled whether or not the module hears the rate, because the
    // microcontroller spots the finish at any rate.
    const bool heard = baud == m_rtx.linkBaud();
    for (int i = from; i < chunk.size(); ++i) {
        m_window.append(chunk[i]);
        // Each mark holds the journal counts and reply count from before this byte had any effect.
        // The window and the marks always have the same length, at most 8.
        m_marks.append(Mark{m_journal.eventCount(), m_journal.errorCount(), replies->size()});
        if (m_window.size() > FinishFrameSize) {
            m_window.remove(0, 1);
            m_marks.removeFirst();
        }
        if (heard)
            m_rtx.take(quint8(chunk[i]), baud, replies);
        if (pullsPlug(*replies))
            return i + 1;
        if (finishInWindow()) {
            // The first mark is the state from before the frame's first byte, so the rollback
            // removes the journal entries and replies caused by all 8 finish bytes.
            const Mark first = m_marks.first();
            m_journal.rollBack(first.events, first.errors);
            replies->resize(qMin(replies->size(), first.replies));
            // Counts the bytes of this call that came before the frame: with from 0 and i 19, 20
            // bytes were taken and 12 precede it. If the frame began in an earlier chunk, the
            // value is 0 or less and nothing is reported.
            const int droppedBefore = i + 1 - from - FinishFrameSize;
            if (!heard && droppedBefore > 0)
                reportDropped(droppedBefore, baud, m_rtx.linkBaud());
            // In the frame layout shown with FinishFrameSize, bytes 5 and 6 are the payload: the
            // selector and 00.
            const QByteArray payload = m_window.mid(5, 2);
            m_window.clear();
            m_marks.clear();
            finishInBoot(payload, baud, replies);
            return i + 1;
        }
    }
    // Unheard bytes still went into the window, so a finish split across chunks is still found
    // later.
    if (!heard)
        reportDropped(chunk.size() - from, baud, m_rtx.linkBaud());
    return chunk.size();
}

void HeadsetDevice::reportDropped(int count, int baud, int heardBaud)
{
    m_journal.error(QStringLiteral("%1 bytes at %2 baud dropped: the headset listens at %3 baud")
                            .arg(count).arg(baud).arg(heardBaud));
}

bool HeadsetDevice::finishInWindow() const
{
    // The window must be exactly full and start with the finish header. The last byte must equal
    // the XOR of the seven bytes before it.
    if (m_window.size() != FinishFrameSize || !m_window.startsWith(QByteArray("\xBB\xDD\xA4\x02\x00", 5)))
        return false;
    quint8 check = 0;
    for (int i = 0; i < FinishFrameSize - 1; ++i)
        check ^= quint8(m_window[i]);
    return check == quint8(m_window[FinishFrameSize - 1]);
}

void HeadsetDevice::finishInBoot(const QByteArray &payload, int baud, QVector<SimReply> *replies)
{
    FaultKind fault;
    // When admit refuses, nothing is answered and the module stays in boot mode.
    if (!m_journal.admit(SimStep::RtxFinish, Finish, payload.size(), baud, &fault, replies))
        return;
    // The RTX run is closed with the MCU selector; anything else leaves
    // the module in boot mode.
    if (payload != QByteArray(1, char(McuSelector)) + '\0') {
        m_journal.error(QStringLiteral("finish payload in boot mode ") + QString::fromLatin1(payload.toHex(' ')));
        return;
    }
    answer(Finish, payload.left(1), fault, replies);
    // The RTX version changes only if the module reports verified and a new version is configured.
    // Resetting the framer lets framed mode start with no stale bytes.
    if (m_rtx.verified() && !m_config.rtxVersionAfterUpgrade.isEmpty())
        m_rtxVersion = m_config.rtxVersionAfterUpgrade;
    m_rtx.leaveBoot();
    m_framer.reset();
}

void HeadsetDevice::onFrame(quint8 command, const QByteArray &payload, int baud,
                            QVector<SimReply> *replies)
{
    const SimStep step = stepOf(command, payload);
    if (step == SimStep::Unknown) {
        // An unknown command is still recorded as a step, so the event list shows it next to the
        // error.
        m_journal.take(step, command, payload.size(), baud);
        m_journal.error(QStringLiteral("framed command %1 with %2 payload bytes not understood")
                       .arg(hexText(command)).arg(payload.size()));
        return;
    }
    FaultKind fault;
    if (!m_journal.admit(step, command, payload.size(), baud, &fault, replies))
        return;
    // This must be worked out before the switch: finish() resets m_transfer, after which
    // transferComplete would return false.
    const bool wholeMcuFile = step == SimStep::McuFinish && transferComplete(McuSelector);
    QString why;
    QByteArray answerPayload;
    switch (command) {
    case Identify:
        answerPayload = identity();
        break;
    case Start:
        why = start(step, payload, &answerPayload);
        break;
    case FileSize:
        why = fileSize(payload, &answerPayload);
        break;
    case Packet:
        why = packet(payload, &answerPayload);
        break;
    case Finish:
        why = finish(payload, &answerPayload);
        break;
    }
    // A refused request gets no answer and triggers no restart or boot entry.
    if (!why.isEmpty()) {
        m_journal.error(why);
        return;
    }
    answer(command, answerPayload, fault, replies);
    // Boot mode begins only after the start's answer has been queued. Answers spoiled by a wrong
    // check or a changed command restart nothing.
    if (step == SimStep::RtxStart)
        m_rtx.enterBoot();
    else if (fault != FaultKind::WrongCheck && fault != FaultKind::OtherCommand)
        restartAfter(step, wholeMcuFile);
}

// Begins when the answer is made, before it leaves: the host's pause, which
// begins when the answer has arrived, always ends later.
void HeadsetDevice::restartAfter(SimStep step, bool wholeMcuFile)
{
    int restartMs = 0;
    // Only the first MCU start of an upgrade moves into the loader; a second start there restarts
    // nothing. A restart time of 0 or less still changes m_inLoader but keeps the headset
    // reachable.
    if (step == SimStep::McuStart && !m_inLoader) {
        m_inLoader = true;
        restartMs = m_config.restarts.mcuLoaderMs;
    } else if (wholeMcuFile) {
        m_inLoader = false;
        restartMs = m_config.restarts.mcuApplicationMs;
    }
    if (restartMs <= 0)
        return;
    m_reachableAt = Clock::now() + std::chrono::milliseconds(restartMs);
    // Bytes from a frame cut off by the restart must not join bytes sent after it.
    m_framer.reset();
}

QString HeadsetDevice::start(SimStep step, const QByteArray &payload, QByteArray *answerPayload)
{
    if (payload.size() != 1)
        return QStringLiteral("start command with %1 payload bytes").arg(payload.size());
    // Any start drops a transfer under way. An RTX start leaves the selector at 0, so no later
    // file size or packet matches until an MCU or DSP start.
    m_transfer = Transfer();
    if (step != SimStep::RtxStart)
        m_transfer.selector = quint8(payload[0]);
    *answerPayload = payload;
    return QString();
}

QString HeadsetDevice::fileSize(const QByteArray &payload, QByteArray *answerPayload)
{
    const QString why = checkFileSize(payload);
    if (!why.isEmpty())
        return why;
    const quint8 selector = quint8(payload[0]);
    m_transfer.sized = true;
    // The size is big-endian at offset 8, after the selector at 0 and the 7-byte name at 1 to 7.
    m_transfer.size = readBe32(payload, 8);
    m_transfer.nextNumber = 1;
    // The image is cleared only here, so it keeps its bytes after a finish and after restart().
    imageOf(selector).clear();
    if (selector == DspSelector)
        m_dspTable = payload.mid(12);
    *answerPayload = payload.left(1);
    return QString();
}

QString HeadsetDevice::checkFileSize(const QByteArray &payload) const
{
    const quint8 selector = quint8(payload[0]);
    // 12 bytes are the selector, the name and the size. A DSP payload adds a 4-byte count at 12
    // and fifteen 8-byte records at 16 to 135, which makes 136.
    const int expected = selector == DspSelector ? 136 : 12;
    if (m_transfer.selector != selector)
        return QStringLiteral("file size for %1 without its start command").arg(hexText(selector));
    if (payload.size() != expected)
        return QStringLiteral("file size payload of %1 bytes, %2 expected").arg(payload.size()).arg(expected);
    if (payload.mid(1, 7) != QByteArray("pp.bin\0", 7))
        return QStringLiteral("file size payload without \"pp.bin\": ") + QString::fromLatin1(payload.mid(1, 7).toHex(' '));
    const quint32 size = readBe32(payload, 8);
    if (size == 0 || size > MaxFileSize)
        return QStringLiteral("file size %1 refused").arg(size);
    if (selector == DspSelector) {
        const quint32 count = readLe32(payload, 12);
        if (count > 15)
            return QStringLiteral("segment table with %1 segments").arg(count);
        // With a count of 2, bytes 32 to 135 must all be zero.
        const QByteArray unused = payload.mid(16 + 8 * int(count));
        if (unused.count('\0') != unused.size())
            return QStringLiteral("segment table records beyond its count are not zero");
        // Each segment fills whole 1024-byte blocks and at least one more
        // byte, so it occupies (size div 1024 + 1) blocks of the image.
        quint64 occupied = 0;
        for (quint32 i = 0; i < count; ++i)
            occupied += (quint64(readLe32(payload, 16 + 8 * int(i))) / BlockSize + 1) * BlockSize;
        if (occupied != size)
            return QStringLiteral("image of %1 bytes for segments that occupy %2").arg(size).arg(occupied);
    }
    return QString();
}

QString HeadsetDevice::packet(const QByteArray &payload, QByteArray *answerPayload)
{
    const QString why = checkPacket(payload);
    if (!why.isEmpty())
        return why;
    QByteArray &image = imageOf(quint8(payload[0]));
    // The last packet adds only what is left. With a size of 2500 and 2048 bytes received, 452 are
    // appended; checkPacket has already checked the rest as fill.
    const int count = int(qMin<quint32>(BlockSize, m_transfer.size - quint32(image.size())));
    image.append(payload.mid(2, count));
    ++m_transfer.nextNumber;
    *answerPayload = payload.left(2);
    return QString();
}

QString HeadsetDevice::checkPacket(const QByteArray &payload) const
{
    const quint8 selector = quint8(payload[0]);
    if (payload.size() != 2 + BlockSize)
        return QStringLiteral("packet of %1 payload bytes").arg(payload.size());
    if (m_transfer.selector != selector || !m_transfer.sized)
        return QStringLiteral("packet for %1 without its start and file size").arg(hexText(selector));
    // The number starts at 1 after a file size and wraps: the 256th packet must carry 0.
    const quint8 expected = quint8(m_transfer.nextNumber & 0xFF);
    if (quint8(payload[1]) != expected)
        return QStringLiteral("packet number %1, %2 expected").arg(quint8(payload[1])).arg(expected);
    const int received = selector == DspSelector ? m_dspImage.size() : m_mcuImage.size();
    const quint32 left = m_transfer.size - quint32(received);
    if (left == 0)
        return QStringLiteral("packet after the whole file");
    // With 452 bytes left, payload bytes from 454 onward must all be 0xFF.
    if (left < BlockSize) {
        const QByteArray fill = payload.mid(2 + int(left));
        if (fill.count('\xFF') != fill.size())
            return QStringLiteral("last packet not filled with 0xFF");
    }
    return QString();
}

QString HeadsetDevice::finish(const QByteArray &payload, QByteArray *answerPayload)
{
    if (payload.size() != 2 || payload[1] != '\0')
        return QStringLiteral("finish payload ") + QString::fromLatin1(payload.toHex(' '));
    const quint8 selector = quint8(payload[0]);
    // A finish for another selector leaves the transfer alone. A finish before the file is
    // complete is refused and keeps the transfer, so further packets can still complete it.
    if (m_transfer.selector == selector) {
        if (!transferComplete(selector)) {
            return QStringLiteral("finish after %1 of %2 bytes").arg(imageOf(selector).size()).arg(m_transfer.size);
        }
        // Only an MCU finish changes a version; a DSP finish just closes the transfer.
        if (selector == McuSelector && !m_config.mcuVersionAfterUpgrade.isEmpty())
            m_mcuVersion = m_config.mcuVersionAfterUpgrade;
        m_transfer = Transfer();
    }
    // A finish without a transfer under way (after a failed start, say) is
    // answered and changes nothing.
    *answerPayload = payload.left(1);
    return QString();
}

bool HeadsetDevice::transferComplete(quint8 selector) const
{
    return m_transfer.selector == selector && m_transfer.sized && quint32(imageOf(selector).size()) == m_transfer.size;
}

QByteArray &HeadsetDevice::imageOf(quint8 selector)
{
    // Forwards to the const overload. Any selector other than the DSP one maps to the MCU image.
    return const_cast<QByteArray &>(std::as_const(*this).imageOf(selector));
}

const QByteArray &HeadsetDevice::imageOf(quint8 selector) const
{
    return selector == DspSelector ? m_dspImage : m_mcuImage;
}

void HeadsetDevice::answer(quint8 command, const QByteArray &payload, FaultKind fault,
                           QVector<SimReply> *replies) const
{
    // The OtherCommand fault answers with the command plus 0x10, and WrongCheck asks the framer to
    // pack a wrong check byte.
    const quint8 sent = quint8(command + (fault == FaultKind::OtherCommand ? 0x10 : 0));
    replies->append(SimJournal::deliver(m_framer.pack(sent, payload, fault == FaultKind::WrongCheck), fault));
}
