/*
 * Models flash as sectors created only by erasing: erase() makes the sectors it touches, while
 * program(), read() and crc32() look sectors up without creating them and treat absent ones as
 * never erased. Every operation walks its range through forEachPiece(), so a range may start
 * mid-sector and span several.
 */
#include "simflash.h"

#include "simchecksums.h"

#include <algorithm>

// Calls visit(sectorIndex, offsetInSector, pieceLength, offsetInRange) for
// each sector-sized piece of the range, cut at the end of the address space.
template<typename Visit>
void SimFlash::forEachPiece(quint32 address, quint32 count, Visit visit) const
{
    // Cuts the range at 2^32; for example address 0xFFFFFFFE with count 5 yields only two bytes.
    const quint64 end = std::min<quint64>(quint64(address) + count, 0x100000000ull);
    quint64 at = address;
    while (at < end) {
        const quint32 index = quint32(at / SectorSize);
        const quint32 offset = quint32(at % SectorSize);
        // Address 0x0FFE and count 5 give 2 bytes in sector 0 at offset 4094, then 3 bytes in
        // sector 1 at offset 0 with offsetInRange 2.
        const quint32 piece = quint32(std::min<quint64>(SectorSize - offset, end - at));
        visit(index, offset, piece, quint32(at - address));
        at += piece;
    }
}

void SimFlash::erase(quint32 address, quint32 count)
{
    forEachPiece(address, count, [this](quint32 index, quint32 offset, quint32 piece, quint32) {
        Sector &sector = m_sectors[index];
        std::fill_n(sector.data.data() + offset, piece, char(0xFF));
        std::fill_n(sector.programmable.data() + offset, piece, char(1));
    });
}

bool SimFlash::program(quint32 address, const QByteArray &data)
{
    // A range that would be cut at the address space's end is refused rather than written in part.
    bool writable = quint64(address) + quint64(data.size()) <= 0x100000000ull;
    // The first pass only checks, so that a single missing sector or already programmed byte
    // leaves all flash untouched.
    forEachPiece(address, quint32(data.size()), [&](quint32 index, quint32 offset, quint32 piece, quint32) {
        const auto it = m_sectors.constFind(index);
        if (it == m_sectors.constEnd()) {
            writable = false;
            return;
        }
        const char *flags = it->programmable.constData() + offset;
        if (std::find(flags, flags + piece, char(0)) != flags + piece)
            writable = false;
    });
    if (!writable)
        return false;
    forEachPiece(address, quint32(data.size()), [&](quint32 index, quint32 offset, quint32 piece, quint32 from) {
        Sector &sector = m_sectors[index];
        std::copy_n(data.constData() + from, piece, sector.data.data() + offset);
        // Clearing the flag makes a second program() of these bytes fail until they are erased
        // again.
        std::fill_n(sector.programmable.data() + offset, piece, char(0));
    });
    return true;
}

QByteArray SimFlash::read(quint32 address, quint32 count) const
{
    QByteArray out;
    forEachPiece(address, count, [&](quint32 index, quint32 offset, quint32 piece, quint32) {
        const auto it = m_sectors.constFind(index);
        if (it == m_sectors.constEnd())
            out.append(QByteArray(int(piece), OldContent));
        else
            out.append(it->data.constData() + offset, int(piece));
    });
    return out;
}

quint32 SimFlash::crc32(quint32 address, quint32 count) const
{
    quint32 reg = crc32Begin();
    forEachPiece(address, count, [&](quint32 index, quint32 offset, quint32 piece, quint32) {
        const auto it = m_sectors.constFind(index);
        if (it == m_sectors.constEnd())
            reg = crc32UpdateRepeated(reg, uchar(OldContent), piece);
        else
            reg = crc32Update(reg, reinterpret_cast<const uchar *>(it->data.constData()) + offset, piece);
    });
    return crc32End(reg);
}
