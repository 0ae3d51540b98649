#ifndef UPGVERMANAGE_H
#define UPGVERMANAGE_H

#include "upgvertypes.h"

#include <QList>
#include <QObject>
#include <QString>

#include <mutex>

class QSettings;

// The process-wide firmware package object: reads the package index once
// per instance and answers the target versions of a device, finds the
// firmware files of a package and builds the DSP image.
//
// The lock guards the instance pointer only: destroy_instance must not run
// while another thread is inside a call on the instance. Lock order:
// UpgVerManage::_mutex before SettingManage::_mutex.
class UpgVerManage : public QObject
{
    Q_OBJECT

public:
    explicit UpgVerManage(QObject *parent);
    ~UpgVerManage() override;

    // The instance, created (reading the index) when there is none; never null.
    static UpgVerManage *get_instance();
    // Destroys the instance; does nothing when there is none.
    static void destroy_instance();

    // The path of the package index when that file exists, else empty.
    static QString get_internal_upg_config_path();
    // Fills list from the index; true when the index named at least one entry.
    bool get_internal_upg_version_list(QList<_dev_upg_info> &list);

    // Target versions for a device whose hardware version text is hd, for
    // type 0 (master), 1 (slave) or any other value (no role: "V0.0.0.0"
    // when an entry matches). The first entry whose name occurs in hd decides.
    QString get_mcu_ver(QString hd, int type);
    QString get_rtx_ver(QString hd, int type);

    // Full path of the first matching firmware file for the hardware
    // version text and device kind, or the empty text.
    QString get_internal_upg_mcu_file(QString hd, int type);
    QString get_internal_upg_rtx_file(QString hd, int type);
    QString get_internal_upg_rtx_preloader_file(QString hd, int type);
    QString get_internal_upg_rtx_flashloader_file(QString hd, int type);

    // Builds the DSP image into buffer (DSP_IMAGE_BUFFER_SIZE bytes), sets
    // *length and appends to *table; the caller zeroes all three first.
    // 0: the image was built, or length 0 when the package holds no DSP
    // firmware for the device; -1: its segment files make no usable image
    // (logged), length 0.
    int get_internal_upg_dsp_fw_file(QString hd, int type, unsigned char *buffer, int *length,
                                     _dev_dsp_fw_info_ *table);

private:
    using VersionField = char (_dev_upg_info::*)[16];
    QString version_for(const QString &hd, int type, VersionField slave, VersionField master) const;

    QSettings *upg_settings = nullptr;
    QString upg_config_path;
    QList<_dev_upg_info> upg_info_list;

    static UpgVerManage *_Self;
    static std::mutex _mutex; // guards _Self only
};

#endif // UPGVERMANAGE_H
