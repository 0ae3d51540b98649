// Arbitrary files through the RTX image passes, read line by line as the
// upgrade step reads them. Checked for every line the parser accepts: the
// record written back as text is the line, up to its line end. Checked for
// every image: the collect pass and the program pass agree on the outcome
// and the regions; a finished image has 1 to 10 regions and the collect
// pass computes no CRC; every page of the program pass is a whole request
// of at most 2048 data bytes and lies inside the region that was open when
// it was sent, and no two pages overlap.
#include "User/App/upgradedev/rtximageplan.h"
#include "User/App/upgradedev/spihexparser.h"

#include <QBuffer>
#include <QByteArray>
#include <QtGlobal>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

void silent(QtMsgType, const QMessageLogContext &, const QString &) {}

struct PageSeen
{
    quint32 address;
    quint32 bytes;
    quint32 region;
};

void checkParsed(const char *line)
{
    st_hex_record rec;
    if (!SpihexParser::spihex_data_parse(line, &rec))
        return;
    require(rec.mark == ':' && rec.len <= 32 && rec.type <= 5);
    QByteArray fields;
    fields += char(rec.len);
    fields += char(rec.addr >> 8);
    fields += char(rec.addr & 0xFF);
    fields += char(rec.type);
    fields += QByteArray(reinterpret_cast<const char *>(rec.data), rec.len);
    fields += char(rec.checksum);
    // The fields, then at most the one character of the line end.
    const QByteArray text = ':' + fields.toHex();
    const QByteArray read(line);
    require(read.left(text.size()).toLower() == text);
    require(read.size() == text.size() || read.size() == text.size() + 1);
}

// 0 refused, 1 finished, 2 the file ended first.
int runPass(const QByteArray &file, RtxImagePlan &plan, RtxImagePlan::PageSink sink)
{
    plan.begin(std::move(sink));
    QBuffer device;
    device.setData(file);
    device.open(QIODevice::ReadOnly);
    char line[RtxImagePlan::kLineBufferBytes];
    while (!plan.finished()) {
        if (device.readLine(line, sizeof line) <= 0)
            return 2;
        checkParsed(line);
        if (!plan.feedLine(line))
            return 0;
    }
    return 1;
}

std::vector<st_rtx_region> table(const RtxImagePlan &plan)
{
    require(plan.region_num() <= quint32(RtxImagePlan::kMaxRegions));
    return std::vector<st_rtx_region>(plan.regions().begin(),
                                      plan.regions().begin() + plan.region_num());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QtMessageHandler previous = qInstallMessageHandler(silent);
    Q_UNUSED(previous);
    const QByteArray file(reinterpret_cast<const char *>(data), int(size));

    RtxImagePlan plan;
    const int collected = runPass(file, plan, RtxImagePlan::PageSink());
    const std::vector<st_rtx_region> regions = table(plan);
    if (collected == 1) {
        require(!regions.empty());
        for (const st_rtx_region &r : regions)
            require(r.crc == 0);
    }

    std::vector<PageSeen> pages;
    const int programmed = runPass(file, plan, [&](const RtxPage &page) {
        require(plan.region_num() >= 1);
        require(page.words >= 1 && page.words <= RtxImagePlan::kPageWords);
        require(page.frame->len == page.words * 2 + 7);
        require(page.bytes == page.frame->data + 6);
        pages.push_back({page.address, quint32(page.words) * 2, plan.region_num() - 1});
        return true;
    });
    require(programmed == collected);
    const std::vector<st_rtx_region> programRegions = table(plan);
    require(programRegions.size() == regions.size());
    for (size_t i = 0; i < regions.size(); ++i)
        require(programRegions[i].start == regions[i].start && programRegions[i].end == regions[i].end);

    if (programmed == 1) {
        for (const PageSeen &p : pages) {
            const st_rtx_region &r = programRegions[p.region];
            require(p.address - r.start + p.bytes <= r.end - r.start);
        }
        // No byte of the flash is written twice.
        std::sort(pages.begin(), pages.end(),
                  [](const PageSeen &x, const PageSeen &y) { return x.address < y.address; });
        for (size_t i = 1; i < pages.size(); ++i)
            require(quint64(pages[i - 1].address) + pages[i - 1].bytes <= pages[i].address);
    }
    return 0;
}
