#ifndef RTXIMAGEPLAN_H
#define RTXIMAGEPLAN_H

#include "flashloaderframe.h"
#include "spihexparser.h"

#include <QVector>
#include <QtGlobal>

#include <array>
#include <functional>

// One flash region of the image: erased from start in 4096-byte steps and
// verified over start to end. crc is the standard CRC-32 of the page bytes
// sent for the region (0 until a program pass has sent them).
struct st_rtx_region
{
    quint32 start;
    quint32 end;
    quint32 crc;
};

// A finished page, as it goes to the flash loader.
struct RtxPage
{
    quint32 address;
    quint16 words;              // 16-bit words of data
    const quint8 *bytes;        // the 2 * words data bytes
    st_rtx_send_packet *frame;  // the program request, L set; the sender appends the CRC
};

// Lays the records of an RTX image out in 2048-byte flash pages and keeps
// the table of the regions they form. No I/O: the caller reads the file a
// line at a time and feeds each line (or parsed record) in file order until
// finished(). Finished pages go to the page sink of a program pass; a
// collect pass (no sink) sends nothing and computes no CRC, so it refuses a
// bad image before the flash is touched.
//
// Addresses are linear: the base of the latest address record (extended
// linear: upper 16 bits; extended segment: segment * 16) plus the record's
// offset, the bytes of a record following each other. Pages follow the data
// records; each starts at the address of the record that opens it. A gap
// inside a page is filled with 0xFF, also across an address record, and data
// that an address record continues without a gap continues the page. A gap
// that does not fit the page completes it with 0xFF. A page opens a new
// region when it is the image's first, when it does not start where the
// previous page ended (so that no region spans bytes that were not sent),
// when a gap within one segment completed the previous page, and when it
// begins a segment that does not lie exactly 0x10000 above the previous
// segment's first data. The last page is padded to an even byte count.
//
// Refused, with a log record: an image without data, more regions than the
// table holds, a page that overlaps an earlier one, a page that reaches past
// the 32-bit address space, an address record with fewer than two data
// bytes, a record that does not end within its page (named by its line, its
// address and length and the page's span), and every line the parser
// refuses.
class RtxImagePlan
{
public:
    static constexpr int kMaxRegions = 10;
    static constexpr int kPageBytes = 2048;
    static constexpr int kPageWords = kPageBytes / 2;
    // The line buffer of the caller's readLine: at most 99 characters a call.
    static constexpr int kLineBufferBytes = 100;

    // Sends one page and waits for its confirmation; false stops the pass.
    using PageSink = std::function<bool(const RtxPage &page)>;

    RtxImagePlan();

    // Starts a pass from a cleared table and working state; rtx_crc is
    // 0xFFFFFFFF. With a sink this is a program pass.
    void begin(PageSink sendPage = PageSink());

    // Acts on one record. False when the pass fails here (it stays failed)
    // or is already over. finished() tells when the end-of-file record
    // closed the image.
    bool feed(const st_hex_record &record);
    // Parses one line (NUL-terminated, line end included) and feeds it.
    // The pass counts these lines from 1 so that its records can name the
    // line; a record fed directly is named without one.
    bool feedLine(const char *line);
    bool finished() const { return m_finished; }

    quint32 region_num() const { return m_regionNum; }
    const std::array<st_rtx_region, kMaxRegions> &regions() const { return m_regions; }
    quint32 rtx_crc() const { return m_rtxCrc; }

    // Progress after a line: the collect pass reports 65 to 75, the program
    // pass 75 to 95, by the file position after the line.
    static int progressPercent(bool programPass, qint64 pos, qint64 size);
    // The addresses of the erase requests for a region: from start in
    // 4096-byte steps while start + steps stays below end.
    static QVector<quint32> eraseAddresses(const st_rtx_region &region);

private:
    static constexpr int kNoLine = 0;

    bool feedRecord(const st_hex_record &record, int line);
    bool addressRecord(const st_hex_record &record);
    bool dataRecord(const st_hex_record &record, int line);
    bool recordPastPage(quint64 address, int bytes, int line) const;
    bool endOfFile();
    bool beginPage(quint32 address, bool beginsSegment);
    bool openRegion();
    void appendFill(int count);
    bool completePage();
    bool sendPage();
    // Whether a page of bytes at address keeps to the address space and
    // off every closed region; logs why not.
    bool pageFits(quint32 address, int bytes) const;
    bool pageHoldsData() const;
    bool fail();

    PageSink m_sendPage;
    int m_lines = 0;  // fed through feedLine in this pass
    st_rtx_send_packet m_frame;
    int m_fill = 0;  // payload bytes placed: address, word count, data
    quint32 m_pageAddress = 0;
    quint16 m_words = 0;

    quint32 m_base = 0;      // of the latest address record
    quint64 m_expected = 0;  // where the open page's data continues
    bool m_newSegment = false; // an address record came, no data since
    quint32 m_segmentBase = 0; // the previous segment's first data
    bool m_gap = false;
    quint32 m_lastPageEnd = 0;
    quint32 m_regionIndex = 0;

    quint32 m_regionNum = 0;
    std::array<st_rtx_region, kMaxRegions> m_regions;
    quint32 m_rtxCrc = 0xFFFFFFFFu;
    bool m_finished = false;
    bool m_failed = false;
};

#endif // RTXIMAGEPLAN_H
