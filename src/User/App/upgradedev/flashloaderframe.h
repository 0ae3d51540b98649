#ifndef FLASHLOADERFRAME_H
#define FLASHLOADERFRAME_H

#include <QtGlobal>

// The flash loader's 'F' frame (multi-byte fields little-endian):
//   0x46 | L (2) | command (1) | payload (L - 1) | CRC-16 (2)
// L counts the command and the payload; the CRC-16/XMODEM covers those L
// bytes. Requests carry L 1 to 2055, confirmations L 0 to 255.
//
// Both structs are the bytes on the wire, from head on.
#pragma pack(push, 1)

// One request under construction. The CRC goes directly behind the L - 1
// payload bytes, so the whole frame is contiguous from head on.
struct st_rtx_send_packet
{
    quint8 head;
    quint16 len;
    quint8 cmd;
    quint8 data[2054 + 2];
};

// One reassembled confirmation; data[k] is the k-th payload byte.
struct st_rtx_recv_packet
{
    quint8 head;
    quint16 len;
    quint8 cmd;
    quint8 data[256];
    quint16 crc;
};

#pragma pack(pop)

// Building requests and reassembling confirmations; no I/O.
class FlashLoaderFrame
{
public:
    static constexpr quint8 kStartMark = 0x46;
    static constexpr int kOverheadBytes = 5;          // mark, L, CRC
    static constexpr int kMaxRequestLen = 2055;       // L of a full program page
    static constexpr int kMaxPayloadBytes = kMaxRequestLen - 1;
    static constexpr int kMaxFrameBytes = kMaxRequestLen + kOverheadBytes;
    static constexpr int kMaxConfirmationLen = 255;

    // Commands of the requests; each confirmation carries command + 1.
    static constexpr quint8 kLoaderCheck1 = 0x0D;
    static constexpr quint8 kLoaderCheck2 = 0x0F;
    static constexpr quint8 kLoaderCheck3 = 0x1F;
    static constexpr quint8 kEraseSector = 0x15;
    static constexpr quint8 kProgramPage = 0x11;
    static constexpr quint8 kVerifyRegion = 0x13;
    static constexpr int kLoaderCheckSteps = 3;

    // Payload positions a step checks in a confirmation, and the status
    // that means done.
    static constexpr int kEraseStatusAt = 4;
    static constexpr int kProgramStatusAt = 6;
    static constexpr int kVerifyCrcAt = 8;
    static constexpr quint8 kStatusDone = 1;

    static constexpr quint32 kEraseSectorBytes = 4096;

    static constexpr quint8 confirmationOf(quint8 request) { return quint8(request + 1); }

    // Fills head, len (count + 1), cmd and the payload; false, packet
    // untouched, when count exceeds kMaxPayloadBytes or payload is null
    // with a count.
    static bool compose(st_rtx_send_packet *packet, quint8 cmd, const quint8 *payload,
                        unsigned int count);
    // The loader-check request of step 0, 1 or 2 (false for another step).
    static bool composeLoaderCheck(st_rtx_send_packet *packet, int step);
    // Erase of the 4096 bytes at address.
    static void composeErase(st_rtx_send_packet *packet, quint32 address);
    // CRC-32 of length bytes from start, as the device reads its flash.
    static void composeVerify(st_rtx_send_packet *packet, quint32 start, quint32 length);

    // Stores the CRC-16 of the L bytes from cmd on, little-endian, directly
    // behind them. False, nothing written, for a null packet or L 0 or
    // above kMaxRequestLen.
    static bool appendCrc(st_rtx_send_packet *packet);
    // Bytes of the frame on the wire, from head on: L + 5.
    static int frameBytes(const st_rtx_send_packet &packet) { return packet.len + kOverheadBytes; }

    // Reassembles the first frame in the size bytes of buf into out (cleared
    // first). Bytes before a 0x46 are skipped; a length of 256 or more drops
    // that start and the search goes on behind its length field. The first
    // frame whose CRC bytes are inside buf decides: true when its CRC-16 is
    // right. False for null arguments, size 0, or no complete frame.
    static bool flash_loader_msg_unpack(const unsigned char *buf, unsigned int size,
                                        st_rtx_recv_packet *out);

    // Whether a reassembled frame is the confirmation with command cmd. A
    // frame with L 0 carries no command byte and matches nothing.
    static bool matches(const st_rtx_recv_packet &frame, quint8 cmd);
    // data[k] of a confirmation, only when its L reaches that byte.
    static bool payloadByte(const st_rtx_recv_packet &frame, int k, quint8 *value);
    // data[k] to data[k + 3] as a 32-bit little-endian number, only when
    // its L reaches all four.
    static bool payloadLe32(const st_rtx_recv_packet &frame, int k, quint32 *value);
    // Whether data[at] is present and equals kStatusDone.
    static bool statusDone(const st_rtx_recv_packet &frame, int at);

    static void putLe16(quint8 *to, quint16 value);
    static void putLe32(quint8 *to, quint32 value);
};

static_assert(sizeof(st_rtx_send_packet) == FlashLoaderFrame::kMaxFrameBytes,
              "a request is its bytes on the wire");
static_assert(sizeof(st_rtx_recv_packet) == 262, "a confirmation is packed");

#endif // FLASHLOADERFRAME_H
