#ifndef SIMCHECKSUMS_H
#define SIMCHECKSUMS_H

#include <QByteArray>
#include <QtGlobal>

// The check values the headset computes on its side. Written here from the
// algorithms' definitions so that the simulator checks the program instead
// of sharing its code.

// CRC-16/XMODEM: polynomial 0x1021, start 0, no reflection, no final XOR.
quint16 crc16Xmodem(const QByteArray &data);
// The XOR of every byte, start value 0 (the loader download check byte).
quint8 xorOfBytes(const QByteArray &data);

// Standard CRC-32 (IEEE 802.3, as zlib computes it), in steps: start with
// crc32Begin(), feed any number of pieces, finish with crc32End().
quint32 crc32Begin();
quint32 crc32Update(quint32 reg, const uchar *data, qsizetype size);
quint32 crc32UpdateRepeated(quint32 reg, uchar byte, qsizetype count);
quint32 crc32End(quint32 reg);

#endif // SIMCHECKSUMS_H
