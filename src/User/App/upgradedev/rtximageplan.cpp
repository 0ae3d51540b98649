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
constexpr quint8 kFillByte = 0xFF;
constexpr quint32 kCrcPreset = 0xFFFFFFFFu;

constexpr int kCollectProgressBase = 65;
constexpr int kCollectProgressSpan = 10;
constexpr int kProgramProgressBase = 75;
constexpr int kProgramProgressSpan = 20;

QByteArray hexAddress(quint32 address)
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
    std::memset(&m_frame, 0, sizeof m_frame);
    m_frame.head = FlashLoaderFrame::kStartMark;
    m_frame.cmd = FlashLoaderFrame::kProgramPage;
    m_fill = 0;
    m_pageAddress = 0;
    m_words = 0;

    m_upper = 0;
    m_expected = 0;
    m_segmentStarted = false;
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
    st_hex_record record;
    if (!SpihexParser::spihex_data_parse(line, &record)) {
        PLAN_LOG() << "spihex_data_parse err";
        return fail();
    }
    return feed(record);
}

bool RtxImagePlan::feed(const st_hex_record &record)
{
    if (m_finished || m_failed)
        return false;
    // Records come from the parser; one it could not have made is refused.
    if (record.len > SpihexParser::kMaxDataBytes)
        return fail();
    bool ok = false;
    switch (record.type) {
    case SpihexParser::Data:
        ok = dataRecord(record);
        break;
    case SpihexParser::EndOfFile:
        ok = endOfFile();
        break;
    case SpihexParser::ExtendedLinearAddress:
        ok = extendedLinearAddress(record);
        break;
    case SpihexParser::ExtendedSegmentAddress:
    case SpihexParser::StartSegmentAddress:
    case SpihexParser::StartLinearAddress:
        ok = true;
        break;
    default:
        break;
    }
    return ok || fail();
}

bool RtxImagePlan::extendedLinearAddress(const st_hex_record &record)
{
    // Both address bytes must come from this record, never from an earlier one.
    if (record.len < 2) {
        PLAN_LOG() << "spihex extended address record too short, len :" << int(record.len);
        return false;
    }
    if (pageHoldsData()) {
        appendFill(kFullFill - m_fill);
        if (!completePage())
            return false;
    }
    m_upper = quint32(record.data[0]) << 24 | quint32(record.data[1]) << 16;
    m_newSegment = true;
    m_segmentStarted = false;
    return true;
}

bool RtxImagePlan::dataRecord(const st_hex_record &record)
{
    const quint16 a = record.addr;
    const int m = record.len;
    // A segment's first data record is never behind a gap.
    if (!m_segmentStarted)
        m_expected = a;
    if (m > 0)
        m_segmentStarted = true;

    if (a != m_expected && pageHoldsData()) {
        const int gap = quint16(a - m_expected);
        appendFill(std::min(gap, kFullFill - m_fill));
        if (m_fill == kFullFill) {
            if (!completePage())
                return false;
            m_gap = true;
        }
    }
    m_expected = quint16(a + m);

    // A record without data begins no page: the page would start at its
    // address and take the next record's bytes there.
    if (m_fill == 0 && m > 0 && !beginPage(m_upper + a))
        return false;
    if (m_fill + m > kFullFill)
        return false; // a record must fit the room left in its page
    std::memcpy(m_frame.data + m_fill, record.data, size_t(m));
    m_fill += m;
    return m_fill < kFullFill || completePage();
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

bool RtxImagePlan::beginPage(quint32 address)
{
    m_pageAddress = address;
    m_words = kPageWords;
    FlashLoaderFrame::putLe32(m_frame.data, address);
    FlashLoaderFrame::putLe16(m_frame.data + 4, m_words);
    m_fill = kPageHeadBytes;

    // Bytes between the previous page and this one are never sent, so they
    // must not lie inside a region: its verify reads them as erased.
    if (m_lastPageEnd != 0 && address != m_lastPageEnd)
        m_gap = true;
    bool opens = m_gap;
    if (m_newSegment) {
        if (address - m_segmentBase != kSegmentBytes)
            opens = true;
        m_segmentBase = address;
        m_newSegment = false;
    }
    if (opens && !openRegion())
        return false;
    if (m_regionIndex == 0) {
        PLAN_LOG() << "spihex data outside any region, page address :" << hexAddress(address).constData();
        return false;
    }
    return true;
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
    if (!m_sendPage)
        return true; // collect pass
    const RtxPage page{m_pageAddress, m_words, m_frame.data + kPageHeadBytes, &m_frame};
    if (!m_sendPage(page))
        return false;
    m_rtxCrc = RtxChecksums::crc32_(m_rtxCrc, m_frame.data + kPageHeadBytes, unsigned(bytes));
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
