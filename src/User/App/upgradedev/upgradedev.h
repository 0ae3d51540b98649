#ifndef UPGRADEDEV_H
#define UPGRADEDEV_H

#include "flashloaderframe.h"
#include "rtxchecksums.h"
#include "rtximageplan.h"
#include "spihexparser.h"

#include "User/Module/communication/recordwait.h"
#include "User/Module/upgvermanage/upgvertypes.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QThread>

#include <atomic>
#include <functional>
#include <mutex>

// What a card hands to its worker: the device kind the firmware is for
// (0 master, 1 slave, 2 role not set), the device's current versions, its
// hardware version and the target versions.
struct _st_dev_ver_info
{
    qint32 kind = 0;
    QString cur_mcu;
    QString cur_rtx;
    QString hd_ver;
    QString new_mcu;
    QString new_rtx;
};

// The upgrade worker of one device card: decides which firmware parts are
// out of date and writes them, on a thread of its own, over a serial
// session of its own on the card's port. Progress (0 to 100) and the result
// reach the card as queued signals.
//
// The thread is ended only through a stop request that every wait, pause
// and poll loop of the steps tests; it is never terminated, so it never
// dies holding a lock of the serial stack or the queues. Sessions are
// opened and closed on the worker's thread.
class UpgradeDev : public QThread
{
    Q_OBJECT

public:
    UpgradeDev(QString port, QObject *parent = nullptr);
    // Ends a running run at its next wait or poll, without a finished
    // signal, waits for the thread and leaves no session open.
    ~UpgradeDev() override;

    // On the main thread. 0: a run was started, or one is going on;
    // -1: nothing is out of date. The record is copied.
    int Start(_st_dev_ver_info &info);

    // Waits ms milliseconds (monotonic clock) while the calling thread's
    // events run, counted once what was written before has gone out; ends
    // early when a stop was requested.
    void delay_ms(int ms);

signals:
    void signal_upg_finished(bool);
    void signal_upg_progress(int value);

protected:
    // The flash loader's frames and the image file's records, as the
    // arithmetic units define them.
    using st_rtx_send_packet = ::st_rtx_send_packet;
    using st_rtx_recv_packet = ::st_rtx_recv_packet;
    using st_hex_record = ::st_hex_record;

    // The passes over the RTX image: the collect pass builds the region
    // table and sends nothing; only RTX_RW_PROGRAM writes pages.
    enum EM_RTX_RW_EVENT_t { RTX_RW_COLLECT = 0, RTX_RW_PROGRAM = 1 };

    void run() override;

    // Bits of upg_flags: the parts that a run writes.
    static constexpr qint32 kUpgMcuDsp = 0x1; // MCU application, then DSP firmware
    static constexpr qint32 kUpgRtx = 0x2;    // RTX firmware

    // What ended one framed command exchange.
    enum class Reply {
        Answer,    // a reply with the command that was sent
        TimeOut,   // the session's reply timer expired
        PortError, // the port failed
        Bound,     // the wait's own bound passed (only replies with other commands came)
        Stopped,   // a stop was requested
        NotSent,   // the write failed
    };

    // The framed upgrade commands, each with its reply time and the text
    // logged when it is answered (the table in send_command).
    enum class Command { McuStart, McuFileSize, FilePacket, McuFinish, DspStart, DspFileSize, DspFinish, RtxStart };

    // Sends one framed command over session and waits for its reply.
    Reply exchange(char cmd, char *payload, int length, int replyMs, void *session);
    // exchange() for a command of the table: 0 when it was answered (its
    // text logged), -1 otherwise.
    int send_command(Command command, QByteArray payload, void *session);

    bool stopping() const;
    // Sleeps ms milliseconds without serving events; false when a stop
    // request cut the pause short.
    bool pause_ms(int ms);
    // Opens the step's session on port into session; logs "Can not open
    // Com:" from caller when it cannot.
    bool open_session(const char *caller);
    // Closes session, if any, and clears it.
    void close_session();

    // The parts of upg_flags in their order, after the package check; true
    // when every step succeeded.
    bool run_steps();
    // Checks, before anything goes to the headset, every file of the
    // package that the planned steps will need and can be checked without
    // the headset: the MCU application, the DSP image, the loaders and the
    // RTX image's collect pass. A package that a step would fail on fails
    // here, with the records that step would have written and one naming
    // the check, so that no headset is left half upgraded by a bad file.
    bool check_package();
    // The steps: 0 done, -1 failed or stopped. Each opens and closes its
    // own session.
    int mcu_burn();
    int dsp_fw_burn();
    int DeviceUpgradeRtxFirmware(bool);

    // The MCU application's path into path; false when the package has
    // none or an empty one (which the step could not send).
    bool mcu_file(QString *path);
    // Builds the DSP image from the package (length 0: it holds none);
    // false, logged as the DSP step, when its files make no usable image.
    bool dsp_image(unsigned char *image, int *length, _dev_dsp_fw_info_ *table);

    int send_mcu_upg_start_cmd(void *session);
    int send_mcu_upg_file_size(int size, void *session);
    int send_mcu_upg_file_pack(char *packet, int length, void *session);
    int send_mcu_upg_finish_cmd(void *session);
    int send_mcu_upg_file(QString path, void *session);
    int send_dsp_fw_upg_start_cmd(void *session);
    int send_dsp_fw_upg_file_size(int size, _dev_dsp_fw_info_ *table, void *session);
    int send_dsp_fw_upg_finish_cmd(void *session);
    int send_dsp_fw_upg_file(const unsigned char *image, int length, void *session);

    // Gathers the next count bytes of file into block, by reads that each
    // ask for the bytes still missing; false when the twelfth read is made,
    // whatever it brought.
    static bool read_block(QIODevice &file, int count, QByteArray *block);
    // Reads the next count bytes of a transfer into block; false when it
    // cannot.
    using BlockSource = std::function<bool(int count, QByteArray *block)>;
    // Sends total bytes from next in data packets with the selector, one
    // after the other, each answered before the next; progress from base
    // by the plan.
    int send_blocks(char selector, qint64 total, int base, const BlockSource &next, void *session);

    // base + trunc((1 - remaining / total) * span): the value after a packet
    // of a transfer of total bytes that leaves remaining bytes to send.
    static int transfer_progress(int base, int span, qint64 remaining, qint64 total);

    // What the RTX procedure records when a step fails whose files the
    // package check reads as well.
    static constexpr const char *kPreloaderFailed = "download_preloader failed";
    static constexpr const char *kFlashLoaderFailed = "download_flashloader failed";
    static constexpr const char *kEraseFailed = "upgrade_rtx_erase_sectors failed";

    // The RTX procedure's steps over session (upgradedev_rtxboot.cpp).
    int send_rtx_upg_start_cmd(void *session);
    // The framed finish that ends the RTX procedure on every path once its
    // session is open; its outcome changes nothing.
    int finish_upgrade();
    bool enter_bootmode();
    bool download_preloader();
    bool change_baudrate(unsigned int rate);
    bool download_flashloader();

    // The module's raw boot dialogue. A raw write hands over all of bytes,
    // resuming after a partial write; false when the port refuses it.
    bool write_raw(QByteArray bytes);
    // Waits for expected within one received chunk, at most 3000 polls.
    WaitOutcome wait_raw_byte(quint8 expected);
    // The RTX module's two boot loaders, as the package holds them.
    enum class Loader { Preloader, FlashLoader };
    // Finds a loader file and reads it whole into content, with the records
    // of its download step; false when the package has none, or one that
    // is empty or too large.
    bool load_loader(Loader loader, QByteArray *content);
    // Reads a loader file whole into content, after its size record; false,
    // with a record saying why, when it cannot be opened, is empty or does
    // not fit the 16-bit size of the loader headers.
    bool read_loader_file(const QString &path, const char *name, const char *caller, QByteArray *content);

    // The flash loader's dialogue (upgradedev_flashloader.cpp).
    bool send_flash_loader_packet(st_rtx_send_packet *packet);
    bool wait_rtx_cfm(unsigned char cmd, unsigned int rounds, st_rtx_recv_packet &out);
    // send_flash_loader_packet, then wait_rtx_cfm for its confirmation.
    bool loader_request(st_rtx_send_packet *packet, st_rtx_recv_packet *confirmation);
    bool check_flash_loader();
    bool upgrade_rtx_erase_sectors();
    bool verify_firmware_flash();

    // The image passes (upgradedev_image.cpp).
    bool program_firmware(EM_RTX_RW_EVENT_t pass);
    // program_firmware, reporting each line's progress only when asked.
    bool walk_image(EM_RTX_RW_EVENT_t pass, bool reportProgress);
    // One page of the program pass, sent and confirmed done.
    bool program_page(const RtxPage &page);

    // The checksums, the confirmation reassembly and the image line parser
    // under the worker's names; the arithmetic units do the work.
    static unsigned short crc16_1(const unsigned char *buf, unsigned short len)
    {
        return RtxChecksums::crc16_1(buf, len);
    }
    static char crc_xor(char init, const unsigned char *buf, unsigned int len)
    {
        return RtxChecksums::crc_xor(init, buf, len);
    }
    static unsigned int crc32_(unsigned int crc, const unsigned char *buf, unsigned int len)
    {
        return RtxChecksums::crc32_(crc, buf, len);
    }
    static unsigned char check_sum(const unsigned char *buf, unsigned char count)
    {
        return RtxChecksums::check_sum(buf, count);
    }
    static bool flash_loader_msg_unpack(const unsigned char *buf, unsigned int size, st_rtx_recv_packet *out)
    {
        return FlashLoaderFrame::flash_loader_msg_unpack(buf, size, out);
    }
    static bool spihex_data_parse(const char *line, st_hex_record *rec)
    {
        return SpihexParser::spihex_data_parse(line, rec);
    }

    // The region table that the latest image pass left: the erase and the
    // verification read it.
    quint32 rtx_crc() const { return rtx_plan.rtx_crc(); }
    quint32 region_num() const { return rtx_plan.region_num(); }
    const std::array<st_rtx_region, RtxImagePlan::kMaxRegions> &regions() const { return rtx_plan.regions(); }

    // The RTX image's pages and region table (rtx_crc, region_num, regions).
    RtxImagePlan rtx_plan;
    QString port;
    qint32 upg_flags = 0;
    qint32 progress_div = 2;
    bool running = false;
    // Guards running and the start decision. A std::mutex rather than a
    // QMutex, so that ThreadSanitizer sees it (see the README).
    std::mutex run_mutex;
    void *session = nullptr;
    _st_dev_ver_info ver_info;
    // Set by the destructor; every wait, pause and poll loop tests it.
    std::atomic<bool> stop_request{false};
};

#endif // UPGRADEDEV_H
