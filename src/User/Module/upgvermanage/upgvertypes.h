#ifndef UPGVERTYPES_H
#define UPGVERTYPES_H

#include <QtEndian>

// One entry of the package index. Each field holds the first 16 bytes of
// the UTF-8 text, NUL-terminated when shorter; a text of 16 bytes or more
// fills the field without a terminator.
struct _dev_upg_info
{
    char dev_hd_ver[16];
    char pu_soft_app_ver[16];
    char pu_soft_rtx_ver[16];
    char bs_soft_app_ver[16];
    char bs_soft_rtx_ver[16];
};

// One record of the DSP segment table.
struct _dev_dsp_seg_info_
{
    quint32_le size; // bytes of the segment file, without the padding
    quint32_le addr; // load address, from the file name
};

// The DSP segment table: 124 bytes, every field a little-endian 32-bit
// integer, sent byte for byte in the DSP file-size command.
struct _dev_dsp_fw_info_
{
    static constexpr int max_segments = 15;

    quint32_le seg_count;
    _dev_dsp_seg_info_ seg[max_segments];
};

static_assert(sizeof(_dev_dsp_fw_info_) == 124, "the DSP segment table is 124 bytes on the wire");

// Storage that the caller provides for the DSP image.
constexpr int DSP_IMAGE_BUFFER_SIZE = 1048576;

#endif // UPGVERTYPES_H
