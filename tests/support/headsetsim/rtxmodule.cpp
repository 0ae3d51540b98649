#include "rtxmodule.h"

#include "simbytes.h"
#include "simchecksums.h"

namespace {

constexpr quint8 Ack = 0x06;
constexpr quint8 Nak = 0x15;
constexpr quint8 RateRequest = 0x01;
constexpr quint8 RateAnswer = 0x02;
constexpr quint8 RateDone = 0x03;
constexpr quint8 RateConfirm = 0x04;
constexpr quint32 MaxVerifyLength = 64u << 20; // far above any module's flash
// Half of the host's pauses: after the preloader's confirmation (250 ms),
// after the rate codes (150 + 100 ms). The module's clock starts at the
// earliest time the byte that the host's pause follows can have reached
// the line; the other half leaves room for a host that is late to send it.
constexpr int PreloaderSettleMs = 125;
constexpr int RateSettleMs = 125;

int baudOfCode(quint8 code)
{
    static const int table[] = {9600, 19200, 57600, 115200, 230400, 460800, 921600, 1843200};
    return (code >= 5 && code <= 12) ? table[code - 5] : 0;
}

SimStep stepOfRequest(quint8 command)
{
    switch (command) {
    case 0x0D: return SimStep::LoaderCheck1;
    case 0x0F: return SimStep::LoaderCheck2;
    case 0x1F: return SimStep::LoaderCheck3;
    case 0x15: return SimStep::Erase;
    case 0x11: return SimStep::Program;
    case 0x13: return SimStep::Verify;
    default: return SimStep::Unknown;
    }
}

} // namespace

RtxModule::RtxModule(SimJournal *journal)
    : m_journal(journal)
{
}

void RtxModule::enterBoot()
{
    m_stage = Stage::AwaitPreloaderHeader;
    m_linkBaud = BootBaud;
    m_buffer.clear();
    m_expected = 0;
    m_verified = false;
    m_parser.reset();
    // A restart: unlike the pauses below, it begins before the host hears
    // the start command's answer, so the host's whole pause covers it.
    m_readyAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_bootRestartMs);
}

void RtxModule::leaveBoot()
{
    m_stage = Stage::Off;
    m_buffer.clear();
}

void RtxModule::take(quint8 byte, int baud, QVector<SimReply> *replies)
{
    if (!ready(byte))
        return;
    switch (m_stage) {
    case Stage::Off:
        break;
    case Stage::AwaitPreloaderHeader:
    case Stage::AwaitLoaderHeader:
        takeHeaderByte(byte, baud, replies);
        break;
    case Stage::PreloaderData:
    case Stage::LoaderData:
        takeDataByte(byte, baud, replies);
        break;
    case Stage::AwaitPreloaderConfirm:
    case Stage::AwaitRateRequest:
    case Stage::AwaitRateDone:
        takeSingle(byte, baud, replies);
        break;
    case Stage::AwaitRateCodes:
        takeRateCode(byte, baud, replies);
        break;
    case Stage::LoaderRunning:
        takeLoaderByte(byte, baud, replies);
        break;
    }
}

// Preloader header 01 lo hi (answered 06); flash-loader header hi lo.
void RtxModule::takeHeaderByte(quint8 byte, int baud, QVector<SimReply> *replies)
{
    const bool preloader = m_stage == Stage::AwaitPreloaderHeader;
    if (preloader && m_buffer.isEmpty() && byte != 0x01) {
        unexpected(byte);
        return;
    }
    m_buffer.append(char(byte));
    if (m_buffer.size() < (preloader ? 3 : 2))
        return;
    const QByteArray header = m_buffer;
    m_buffer.clear();
    FaultKind fault;
    if (preloader) {
        if (!m_journal->admit(SimStep::PreloaderHeader, 0x01, 3, baud, &fault, replies))
            return;
        answerRaw(Ack, fault, replies);
        m_stage = Stage::PreloaderData;
        beginData(quint8(header[1]) | quint8(header[2]) << 8, baud, replies);
    } else {
        if (!m_journal->admit(SimStep::FlashLoaderHeader, 0, 2, baud, &fault, replies))
            return;
        m_stage = Stage::LoaderData;
        beginData(quint8(header[0]) << 8 | quint8(header[1]), baud, replies);
    }
}

void RtxModule::beginData(int size, int baud, QVector<SimReply> *replies)
{
    m_expected = size;
    m_buffer.clear();
    if (size == 0)
        endData(baud, replies);
}

void RtxModule::takeDataByte(quint8 byte, int baud, QVector<SimReply> *replies)
{
    m_buffer.append(char(byte));
    if (m_buffer.size() == m_expected)
        endData(baud, replies);
}

void RtxModule::endData(int baud, QVector<SimReply> *replies)
{
    const bool preloader = m_stage == Stage::PreloaderData;
    const QByteArray data = m_buffer;
    m_buffer.clear();
    FaultKind fault;
    if (!m_journal->admit(preloader ? SimStep::PreloaderData : SimStep::FlashLoaderData, 0, data.size(), baud,
               &fault, replies)) {
        return; // the download is lost: the module waits for it again
    }
    if (preloader) {
        m_preloader = data;
        m_stage = Stage::AwaitPreloaderConfirm;
    } else {
        m_flashLoader = data;
        m_stage = Stage::LoaderRunning;
        m_parser.reset();
    }
    answerRaw(xorOfBytes(data), fault, replies);
}

// The one-byte steps: the host's 06 after the preloader, 01 (answered 02)
// and 03 at the new rate (answered 04).
void RtxModule::takeSingle(quint8 byte, int baud, QVector<SimReply> *replies)
{
    struct Single { Stage stage; quint8 expected; SimStep step; quint8 answer; Stage next; };
    static const Single singles[] = {
        {Stage::AwaitPreloaderConfirm, Ack, SimStep::PreloaderConfirm, 0, Stage::AwaitRateRequest},
        {Stage::AwaitRateRequest, RateRequest, SimStep::RateRequest, RateAnswer, Stage::AwaitRateCodes},
        {Stage::AwaitRateDone, RateDone, SimStep::RateDone, RateConfirm, Stage::AwaitLoaderHeader},
    };
    for (const Single &s : singles) {
        if (s.stage != m_stage)
            continue;
        if (byte != s.expected) {
            unexpected(byte);
            return;
        }
        FaultKind fault;
        if (!m_journal->admit(s.step, byte, 1, baud, &fault, replies))
            return;
        if (s.answer != 0)
            answerRaw(s.answer, fault, replies);
        if (s.step == SimStep::PreloaderConfirm)
            settle(PreloaderSettleMs);
        m_stage = s.next;
        return;
    }
}

void RtxModule::takeRateCode(quint8 byte, int baud, QVector<SimReply> *replies)
{
    m_buffer.append(char(byte));
    if (m_buffer.size() < 3)
        return;
    const QByteArray codes = m_buffer;
    m_buffer.clear();
    FaultKind fault;
    if (!m_journal->admit(SimStep::RateCodes, quint8(codes[0]), 3, baud, &fault, replies))
        return;
    const int newBaud = baudOfCode(quint8(codes[0]));
    if (codes[1] != codes[0] || codes[2] != codes[0] || newBaud == 0) {
        m_journal->error(QStringLiteral("bad rate codes ") + QString::fromLatin1(codes.toHex(' ')));
        m_stage = Stage::AwaitRateRequest;
        return;
    }
    // The preloader switches at once and waits for 03 at the new rate.
    m_linkBaud = newBaud;
    m_stage = Stage::AwaitRateDone;
    settle(RateSettleMs);
}

void RtxModule::takeLoaderByte(quint8 byte, int baud, QVector<SimReply> *replies)
{
    switch (m_parser.feed(byte)) {
    case LoaderFrameParser::Pending:
        break;
    case LoaderFrameParser::Frame:
        handleRequest(m_parser.command(), m_parser.payload(), baud, replies);
        break;
    case LoaderFrameParser::BadCrc:
        m_journal->error(QStringLiteral("'F' request with a wrong CRC-16 dropped"));
        break;
    case LoaderFrameParser::BadLength:
        m_journal->error(QStringLiteral("'F' request with a length of 0 or above 2055 dropped"));
        break;
    case LoaderFrameParser::Stray:
        m_journal->error(QStringLiteral("byte %1 outside an 'F' request skipped").arg(hexText(byte)));
        break;
    }
}

void RtxModule::handleRequest(quint8 command, const QByteArray &payload, int baud,
                              QVector<SimReply> *replies)
{
    const SimStep step = stepOfRequest(command);
    FaultKind fault;
    if (!m_journal->admit(step, command, payload.size(), baud, &fault, replies))
        return;
    QByteArray answer;
    if (!requestAnswer(step, payload, fault, &answer)) {
        m_journal->error(QStringLiteral("'F' request %1 with a payload of %2 bytes not understood")
                                 .arg(hexText(command)).arg(payload.size()));
        return;
    }
    const quint8 confirmation = quint8(command + 1 + (fault == FaultKind::OtherCommand ? 0x10 : 0));
    replies->append(SimJournal::deliver(
            LoaderFrameParser::pack(confirmation, answer, fault == FaultKind::WrongCheck), fault));
}

bool RtxModule::requestAnswer(SimStep step, const QByteArray &payload, FaultKind fault,
                              QByteArray *answer)
{
    switch (step) {
    case SimStep::LoaderCheck1:
        return payload.isEmpty();
    case SimStep::LoaderCheck2:
        return payload == QByteArray(11, '\0') + QByteArray("\x60\x03", 2);
    case SimStep::LoaderCheck3:
        return payload == QByteArray(1, '\0');
    case SimStep::Erase:
        *answer = erase(payload, fault);
        return !answer->isEmpty();
    case SimStep::Program:
        *answer = program(payload, fault);
        return !answer->isEmpty();
    case SimStep::Verify:
        *answer = verify(payload, fault);
        return !answer->isEmpty();
    default:
        return false;
    }
}

// 0x15: address, 30 00. Answer: address, status.
QByteArray RtxModule::erase(const QByteArray &payload, FaultKind fault)
{
    if (payload.size() != 6 || payload[4] != 0x30 || payload[5] != 0x00)
        return QByteArray();
    const quint32 address = readLe32(payload, 0);
    if (fault != FaultKind::BadStatus)
        m_flash.erase(address, 4096);
    QByteArray answer = payload.left(4);
    answer.append(char(fault == FaultKind::BadStatus ? 0 : 1));
    return answer;
}

// 0x11: address, word count, 2 x count data bytes. Answer: address, word
// count, status (0 when the bytes were not all erased).
QByteArray RtxModule::program(const QByteArray &payload, FaultKind fault)
{
    if (payload.size() < 6)
        return QByteArray();
    const quint32 address = readLe32(payload, 0);
    const int words = readLe16(payload, 4);
    if (words > 1024 || payload.size() != 6 + 2 * words)
        return QByteArray();
    bool written = false;
    if (fault != FaultKind::BadStatus) {
        written = m_flash.program(address, payload.mid(6));
        if (!written)
            m_journal->error(QStringLiteral("program at %1 refused: flash not erased").arg(hexText(address)));
    }
    QByteArray answer = payload.left(6);
    answer.append(char(written ? 1 : 0));
    return answer;
}

// 0x13: start, length. Answer: start, length, CRC-32.
QByteArray RtxModule::verify(const QByteArray &payload, FaultKind fault)
{
    if (payload.size() != 8)
        return QByteArray();
    const quint32 start = readLe32(payload, 0);
    const quint32 length = readLe32(payload, 4);
    if (length > MaxVerifyLength || quint64(start) + length > 0x100000000ull)
        return QByteArray();
    quint32 crc = m_flash.crc32(start, length);
    if (fault == FaultKind::WrongCrc32)
        crc = ~crc;
    else
        m_verified = true;
    QByteArray answer = payload;
    appendLe32(&answer, crc);
    return answer;
}

void RtxModule::answerRaw(quint8 byte, FaultKind fault, QVector<SimReply> *replies)
{
    if (fault == FaultKind::OtherCommand)
        byte = Nak;
    else if (fault == FaultKind::WrongCheck)
        byte = quint8(~byte);
    replies->append(SimJournal::deliver(QByteArray(1, char(byte)), fault));
}

// Counted from the earliest time the byte that makes the module busy can
// have arrived, and a later byte judged by when it is taken, the latest time
// it can have arrived: a simulator thread that is late to its input on a
// loaded machine never blames the host for a pause the host kept.
void RtxModule::settle(int ms)
{
    m_readyAt = m_chunkArrivedAfter + std::chrono::milliseconds(m_pauses ? ms : 0);
}

// A byte that comes before the module is ready is lost.
bool RtxModule::ready(quint8 byte)
{
    if (std::chrono::steady_clock::now() >= m_readyAt)
        return true;
    m_journal->error(QStringLiteral("byte %1 in boot mode before the host's pause was over").arg(hexText(byte)));
    return false;
}

void RtxModule::unexpected(quint8 byte)
{
    m_journal->error(QStringLiteral("unexpected byte %1 in boot mode").arg(hexText(byte)));
}
