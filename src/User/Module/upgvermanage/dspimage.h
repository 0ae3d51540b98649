#ifndef DSPIMAGE_H
#define DSPIMAGE_H

#include "upgvertypes.h"

#include <QString>

// Joins the DSP segment files of one role and hardware version into one
// image and appends their records to the segment table. Each segment takes
// (size div 1024 + 1) * 1024 bytes of the image: its bytes, then zeros.
class DspImage
{
public:
    // Whether an entry of the part folder is a segment file (".dat", same case).
    static bool isSegmentName(const QString &name);
    // The name's load address as text: its eight characters from the third,
    // cut at a dot among them (D_0001F000_v2.dat: 0001F000; D_1F.dat: 1F).
    static QString addressText(const QString &name);
    // The load address that the name gives. False when the address text is
    // not a hexadecimal number (digits only, after an optional 0x or 0X), or
    // when a hexadecimal digit follows it: a segment placed at a guessed
    // address would be written where it does not belong.
    static bool segmentAddress(const QString &name, quint32 *address);
    // Bytes of the image that a segment of size bytes occupies.
    static qint64 occupiedLength(qint64 size);

    // Builds the image below base (see FirmwareLookup) into buffer, which
    // holds DSP_IMAGE_BUFFER_SIZE bytes, sets *length and appends to *table
    // from its seg_count on. Length 0 with true: the package holds no DSP
    // firmware for the device. False: it holds segment files that make no
    // usable image (a name without a usable load address, more segments
    // than the table holds, an image longer than the buffer, a segment file
    // that cannot be read whole); the
    // reason is logged, the length is 0 and the buffer and the table are
    // untouched, so that the DSP step fails rather than being skipped or
    // given a broken image.
    static bool build(const QString &base, const QString &hw, int kind,
                      unsigned char *buffer, int *length, _dev_dsp_fw_info_ *table);
};

#endif // DSPIMAGE_H
