#ifndef SIMFLASH_H
#define SIMFLASH_H

#include <QByteArray>
#include <QMap>
#include <QtGlobal>

// The RTX module's flash as a sparse map of 4096-byte sectors, so that
// images at high addresses cost only the sectors they touch. A byte can be
// programmed once after it was erased; bytes never erased hold the old
// firmware, which reads as 0x00 and cannot be programmed over. Erasing and
// programming are byte-exact (no alignment), addresses are 32-bit and a
// range never reaches past 0xFFFFFFFF (it is cut there).
class SimFlash
{
public:
    static constexpr quint32 SectorSize = 4096;
    static constexpr char OldContent = 0x00;

    // Sets count bytes from address to 0xFF and makes them programmable.
    void erase(quint32 address, quint32 count);
    // Writes data at address when every target byte is erased and not
    // programmed since; otherwise writes nothing and returns false.
    bool program(quint32 address, const QByteArray &data);
    QByteArray read(quint32 address, quint32 count) const;
    // Standard CRC-32 of count bytes from address.
    quint32 crc32(quint32 address, quint32 count) const;
    // Number of sectors that hold memory (for the sparse-map check).
    int sectorCount() const { return m_sectors.size(); }

private:
    struct Sector
    {
        QByteArray data = QByteArray(int(SectorSize), OldContent);
        QByteArray programmable = QByteArray(int(SectorSize), 0);
    };

    template<typename Visit>
    void forEachPiece(quint32 address, quint32 count, Visit visit) const;

    QMap<quint32, Sector> m_sectors; // keyed by sector index
};

#endif // SIMFLASH_H
