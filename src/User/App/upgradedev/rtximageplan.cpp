#include "rtximageplan.h"

#include "logutilities.h"
#include "rtxchecksums.h"

#include <QByteArray>

#include <algorithm>
#include <cstring>

// The plan's records belong to the pass that runs it.
#define PLAN_LOG() LOG_RECORD_AS("User/App/upgradedev", "program_firmware")

namespace {

constexpr int kPageHeadBytes = 6;  // page address (4), word count (2)
constexpr int kFullFill = kPageHeadBytes + RtxImagePlan::kPageBytes;
constexpr quint32 kSegmentBytes = 0x10000;
constexpr quint64 kAddressSpace = quint64(1) << 32;
constexpr int kSegmentShift = 4;        // extended segment address: segment * 16
constexpr int kLinearUpperShift = 16;   // extended linear address: bits 31 to 16
constexpr quint8 kFillByte = 0xFF;
constexpr quint32 kCrcPreset = 0xFFFFFFFFu;

constexpr int kCollectProgressBase = 65;
constexpr int kCollectProgressSpan = 10;
constexpr int kProgramProgressBase = 75;
constexpr int kProgramProgressSpan = 20;

// 64 bits wide for a page end at the top of the address space.
QByteArray hexAddress(quint64 address)
{
    return QByteArray("0x") + QByteArray::number(address, 16).rightJustified(8, '0');
}

} // namespace

RtxImagePlan::RtxImagePlan()
{
    begin();
}

void RtxImagePlan::begin(PageSink sendPage)
{
    m_sendPage = std::move(sendPage);
    m_lines = 0;
    std::memset(&m_frame, 0, sizeof m_frame);
    m_frame.head = FlashLoaderFrame::kStartMark;
    m_frame.cmd = FlashLoaderFrame::kProgramPage;
    m_fill = 0;
    m_pageAddress = 0;
    m_words = 0;

    m_base = 0;
    m_expected = 0;
    m_newSegment = false;
    m_segmentBase = 0;
    m_gap = false;
    m_lastPageEnd = 0;
    m_regionIndex = 0;

    m_regionNum = 0;
    m_regions.fill(st_rtx_region{0, 0, 0});
    m_rtxCrc = kCrcPreset;
    m_finished = false;
    m_failed = false;
}

bool RtxImagePlan::feedLine(const char *line)
{
    if (m_finished || m_failed)
        return false;
    ++m_lines;
    st_hex_record record;
    if (!SpihexParser::spihex_data_parse(line, &record)) {
        PLAN_LOG() << "spihex_data_parse err";
        return fail();
    }
    return feedRecord(record, m_lines);
}

bool RtxImagePlan::feed(const st_hex_record &record)
{
    return feedRecord(record, kNoLine);
}

bool RtxImagePlan::feedRecord(const st_hex_record &record, int line)
{
    if (m_finished || m_failed)
        return false;
    // Records come from the parser; one it could not have made is refused.
    if (record.len > SpihexParser::kMaxDataBytes)
        return fail();
    bool ok = false;
    switch (record.type) {
    case SpihexParser::Data:
        ok = dataRecord(record, line);
        break;
    case SpihexParser::EndOfFile:
        ok = endOfFile();
        break;
    case SpihexParser::ExtendedLinearAddress:
    case SpihexParser::ExtendedSegmentAddress:
        ok = addressRecord(record);
        break;
    case SpihexParser::StartSegmentAddress:
    case SpihexParser::StartLinearAddress:
        ok = true;
        break;
    default:
        break;
    }
    return ok || fail();
}

bool RtxImagePlan::addressRecord(const st_hex_record &record)
{
    // Both address bytes must come from this record, never from an earlier one.
    if (record.len < 2) {
        PLAN_LOG() << "spihex extended address record too short, len :" << int(record.len);
        return false;
    }
    // An open page stays open: the next data record decides whether it
    // continues the page, fills a gap in it or completes it.
    const quint32 value = quint32(record.data[0]) << 8 | record.data[1];
    m_base = record.type == SpihexParser::ExtendedLinearAddress ? value << kLinearUpperShift
                                                                : value << kSegmentShift;
    m_newSegment = true;
    return true;
}

bool RtxImagePlan::dataRecord(const st_hex_record &record, int line)
{
    const int m = record.len;
    // A record without data places nothing: the next one decides about a gap.
    if (m == 0)
        return true;
    const quint64 address = quint64(m_base) + record.addr;
    const bool beginsSegment = m_newSegment;
    m_newSegment = false;

    if (address != m_expected && pageHoldsData()) {
        const int room = kFullFill - m_fill;
        if (address > m_expected && address - m_expected < quint64(room)) {
            appendFill(int(address - m_expected));
        } else {
            appendFill(room);
            if (!completePage())
                return false;
            // A gap within a segment ends the region; where an address
            // record came between, the segment rule decides.
            if (!beginsSegment)
                m_gap = true;
        }
    }
    m_expected = address + quint64(m);

    if (m_fill == 0 && !beginPage(quint32(address), beginsSegment))
        return false;
    if (beginsSegment)
        m_segmentBase = quint32(address);
    if (m_fill + m > kFullFill)
        return recordPastPage(address, m, line);
    std::memcpy(m_frame.data + m_fill, record.data, size_t(m));
    m_fill += m;
    return m_fill < kFullFill || completePage();
}

bool RtxImagePlan::recordPastPage(quint64 address, int bytes, int line) const
{
    // Pages start where their first record lies, not on a grid the author
    // can see, so the record names the page's span and the line to look at.
    QDebug log = PLAN_LOG();
    log << "spihex record past the end of its page,";
    if (line != kNoLine)
        log << "line :" << line;
    log << "address :" << hexAddress(address).constData() << "len :" << bytes
        << "page :" << hexAddress(m_pageAddress).constData() << ".."
        << hexAddress(quint64(m_pageAddress) + kPageBytes).constData();
    return false;
}

bool RtxImagePlan::endOfFile()
{
    if (m_regionIndex == 0) {
        PLAN_LOG() << "spihex image has no data";
        return false;
    }
    quint32 end = m_lastPageEnd;
    if (pageHoldsData()) {
        if ((m_fill - kPageHeadBytes) % 2 != 0)
            appendFill(1);
        const int bytes = m_fill - kPageHeadBytes;
        m_words = quint16(bytes / 2);
        FlashLoaderFrame::putLe16(m_frame.data + 4, m_words);
        if (!sendPage())
            return false;
        end = m_pageAddress + quint32(bytes);
    }
    st_rtx_region &region = m_regions[m_regionIndex - 1];
    region.end = end;
    region.crc = ~m_rtxCrc;
    m_finished = true;
    return true;
}

bool RtxImagePlan::beginPage(quint32 address, bool beginsSegment)
{
    m_pageAddress = address;
    m_words = kPageWords;
    FlashLoaderFrame::putLe32(m_frame.data, address);
    FlashLoaderFrame::putLe16(m_frame.data + 4, m_words);
    m_fill = kPageHeadBytes;

    // The image's first page opens the first region and, address record
    // or not, begins the first segment.
    if (m_regionIndex == 0) {
        m_segmentBase = address;
        return openRegion();
    }
    // Bytes between the previous page and this one are never sent, so they
    // must not lie inside a region: its verify reads them as erased.
    bool opens = m_gap || address != m_lastPageEnd;
    // A segment continues the region only where it follows a whole one.
    if (beginsSegment && address - m_segmentBase != kSegmentBytes)
        opens = true;
    return !opens || openRegion();
}

bool RtxImagePlan::openRegion()
{
    if (m_regionIndex >= quint32(kMaxRegions)) {
        PLAN_LOG() << "spihex image needs more than" << kMaxRegions << "regions";
        return false;
    }
    m_regions[m_regionIndex].start = m_pageAddress;
    if (m_lastPageEnd != 0 && m_regionIndex > 0) {
        st_rtx_region &previous = m_regions[m_regionIndex - 1];
        previous.end = m_lastPageEnd;
        previous.crc = ~m_rtxCrc;
        m_rtxCrc = kCrcPreset;
    }
    ++m_regionNum;
    ++m_regionIndex;
    m_gap = false;
    return true;
}

void RtxImagePlan::appendFill(int count)
{
    std::memset(m_frame.data + m_fill, kFillByte, size_t(count));
    m_fill += count;
}

bool RtxImagePlan::completePage()
{
    if (!sendPage())
        return false;
    m_lastPageEnd = m_pageAddress + kPageBytes;
    return true;
}

bool RtxImagePlan::sendPage()
{
    const int bytes = m_fill - kPageHeadBytes;
    m_frame.len = quint16(m_fill + 1);
    m_fill = 0;
    if (!pageFits(m_pageAddress, bytes))
        return false;
    if (!m_sendPage)
        return true; // collect pass
    const RtxPage page{m_pageAddress, m_words, m_frame.data + kPageHeadBytes, &m_frame};
    if (!m_sendPage(page))
        return false;
    m_rtxCrc = RtxChecksums::crc32_(m_rtxCrc, m_frame.data + kPageHeadBytes, unsigned(bytes));
    return true;
}

bool RtxImagePlan::pageFits(quint32 address, int bytes) const
{
    const quint64 end = quint64(address) + quint64(bytes);
    // The region table keeps 32-bit ends.
    if (end >= kAddressSpace) {
        PLAN_LOG() << "spihex data beyond the 32-bit address space, page address :"
                   << hexAddress(address).constData();
        return false;
    }
    // The pages of the open region follow each other; those of a closed
    // one must not be written twice.
    for (quint32 i = 0; i + 1 < m_regionIndex; ++i) {
        const st_rtx_region &region = m_regions[i];
        if (address < region.end && end > region.start) {
            PLAN_LOG() << "spihex pages overlap, page address :" << hexAddress(address).constData();
            return false;
        }
    }
    return true;
}

bool RtxImagePlan::pageHoldsData() const
{
    return m_fill > kPageHeadBytes;
}

bool RtxImagePlan::fail()
{
    m_failed = true;
    return false;
}

int RtxImagePlan::progressPercent(bool programPass, qint64 pos, qint64 size)
{
    const int base = programPass ? kProgramProgressBase : kCollectProgressBase;
    const int span = programPass ? kProgramProgressSpan : kCollectProgressSpan;
    if (size <= 0)
        return base;
    return int(base + span * (double(pos) / double(size)));
}

QVector<quint32> RtxImagePlan::eraseAddresses(const st_rtx_region &region)
{
    QVector<quint32> addresses;
    quint32 address = region.start;
    for (qint32 n = qint32(region.end - region.start); n > 0;
         n -= qint32(FlashLoaderFrame::kEraseSectorBytes)) {
        addresses.append(address);
        address += FlashLoaderFrame::kEraseSectorBytes;
    }
    return addresses;
}
