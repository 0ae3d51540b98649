/*
 * Holds the firmware package index in one process-wide instance. The constructor finds the index
 * file below the package base folder and reads its entry list once into upg_info_list, and later
 * version queries answer from that copy. File look-ups and the DSP image are handed to
 * FirmwareLookup and DspImage, with packageBaseFolder() called on each request. Index texts pass
 * through fixed 16-byte fields, so names and versions longer than 16 UTF-8 bytes come back cut.
 */
#include "upgvermanage.h"

#include "User/Module/settingmanage/basefolder.h"
#include "dspimage.h"
#include "firmwarelookup.h"
#include "logutilities.h"
#include "User/Module/settingmanage/settingmanage.h"

#include <QByteArray>
#include <QFile>
#include <QSettings>

#include <cstring>

#define UPG_LOG() LOG_RECORD("User/Module/upgvermanage")

UpgVerManage *UpgVerManage::_Self = nullptr;
std::mutex UpgVerManage::_mutex;

namespace {

void storeField(char (&field)[16], const QString &text)
{
    // Example: "V1.2.3" fills 6 bytes followed by 10 NULs. A text of 16 bytes or more is cut at
    // byte 16 with no terminator, possibly inside a multibyte character.
    const QByteArray bytes = text.toUtf8();
    // The whole field is zeroed first so that a short text always ends at a NUL.
    std::memset(field, 0, sizeof field);
    std::memcpy(field, bytes.constData(), size_t(qMin(bytes.size(), int(sizeof field))));
}

// Up to the first NUL or the end of the 16 bytes, as UTF-8 bytes.
QByteArray fieldBytes(const char (&field)[16])
{
    // qstrnlen stops at 16, so an unterminated field is read whole and no further.
    return QByteArray(field, int(qstrnlen(field, sizeof field)));
}

QString fieldText(const char (&field)[16])
{
    return QString::fromUtf8(fieldBytes(field));
}

} // namespace

UpgVerManage::UpgVerManage(QObject *parent)
    : QObject(parent)
{
    upg_config_path = get_internal_upg_config_path();
    // Without an index file, upg_settings stays null and the list stays empty, so every version
    // query returns the empty text.
    if (upg_config_path.isEmpty())
        return;

    upg_settings = new QSettings(upg_config_path, QSettings::IniFormat);
    upg_settings->setIniCodec("UTF-8");
    get_internal_upg_version_list(upg_info_list);

    for (const _dev_upg_info &info : qAsConst(upg_info_list)) {
        qDebug("dev_hd_ver:%s", fieldBytes(info.dev_hd_ver).constData());
        qDebug("pu_soft_app_ver:%s", fieldBytes(info.pu_soft_app_ver).constData());
        qDebug("pu_soft_rtx_ver:%s", fieldBytes(info.pu_soft_rtx_ver).constData());
        qDebug("bs_soft_app_ver:%s", fieldBytes(info.bs_soft_app_ver).constData());
        qDebug("bs_soft_rtx_ver:%s", fieldBytes(info.bs_soft_rtx_ver).constData());
    }
}

UpgVerManage::~UpgVerManage()
{
    delete upg_settings;
}

UpgVerManage *UpgVerManage::get_instance()
{
    const std::lock_guard<std::mutex> locker(_mutex);
    // The constructor, which reads settings and the index, runs while the lock is held.
    if (!_Self)
        _Self = new UpgVerManage(nullptr);
    return _Self;
}

void UpgVerManage::destroy_instance()
{
    const std::lock_guard<std::mutex> locker(_mutex);
    if (!_Self)
        return;
    UPG_LOG() << "delete";
    delete _Self;
    _Self = nullptr;
}

QString UpgVerManage::get_internal_upg_config_path()
{
    const QString upgPath =
        SettingManage::get_setting(QStringLiteral("Config/UpgPath")).toString();
    const QString path = packageBaseFolder() + QStringLiteral("/internal_upg/") + upgPath
        + QStringLiteral("/Q7411_upg.ini");
    if (QFile::exists(path)) {
        UPG_LOG() << "file exist, path = " << path;
        return path;
    }
    UPG_LOG() << "file not exist, path = " << path;
    return QString();
}

bool UpgVerManage::get_internal_upg_version_list(QList<_dev_upg_info> &list)
{
    if (!upg_settings)
        return false;
    list.clear();

    const QString names = upg_settings->value(QStringLiteral("upgrade/list")).toString();
    if (names.isEmpty())
        return false;

    // KeepEmptyParts makes a doubled or trailing '%' produce an entry with an empty name.
    const QStringList parts = names.split(QLatin1Char('%'), Qt::KeepEmptyParts, Qt::CaseSensitive);
    for (const QString &name : parts) {
        // Each entry's versions come from the group named after it; for example, entry H2 reads
        // key H2/PU_MCU_APP.
        const auto value = [this, &name](const char *key) {
            return upg_settings->value(name + QLatin1Char('/') + QLatin1String(key)).toString();
        };
        _dev_upg_info info;
        storeField(info.dev_hd_ver, name);
        storeField(info.pu_soft_app_ver, value("PU_MCU_APP"));
        storeField(info.pu_soft_rtx_ver, value("PU_RTX_APP"));
        storeField(info.bs_soft_app_ver, value("BS_MCU_APP"));
        storeField(info.bs_soft_rtx_ver, value("BS_RTX_APP"));
        list.append(info);
    }
    return true;
}

QString UpgVerManage::version_for(const QString &hd, int type, VersionField slave,
                                  VersionField master) const
{
    // Entries are tried in index order, and the first whose name occurs in hd wins. Example: with
    // entries H2 then H21 and hd H21-B, H2 decides. An entry with an empty name occurs in every
    // hd.
    for (const _dev_upg_info &info : upg_info_list) {
        if (!hd.contains(fieldText(info.dev_hd_ver), Qt::CaseSensitive))
            continue;
        switch (type) {
        case 1:
            // The member pointers choose which field of the matching entry is read, so one loop
            // serves both MCU and RTX.
            return fieldText(info.*slave);
        case 0:
            return fieldText(info.*master);
        default:
            return QStringLiteral("V0.0.0.0");
        }
    }
    return QString();
}

QString UpgVerManage::get_mcu_ver(QString hd, int type)
{
    // PU fields answer type 1 (slave) and BS fields answer type 0 (master).
    return version_for(hd, type, &_dev_upg_info::pu_soft_app_ver, &_dev_upg_info::bs_soft_app_ver);
}

QString UpgVerManage::get_rtx_ver(QString hd, int type)
{
    return version_for(hd, type, &_dev_upg_info::pu_soft_rtx_ver, &_dev_upg_info::bs_soft_rtx_ver);
}

QString UpgVerManage::get_internal_upg_mcu_file(QString hd, int type)
{
    // __func__ makes the look-up's log records carry this method's name.
    return FirmwareLookup::find(packageBaseFolder(), hd, type, QStringLiteral("/MCU/"),
                                QStringLiteral(".bin"), __func__);
}

QString UpgVerManage::get_internal_upg_rtx_file(QString hd, int type)
{
    return FirmwareLookup::find(packageBaseFolder(), hd, type, QStringLiteral("/RTX/"),
                                QStringLiteral(".spihex"), __func__);
}

QString UpgVerManage::get_internal_upg_rtx_preloader_file(QString hd, int type)
{
    return FirmwareLookup::find(packageBaseFolder(), hd, type, QStringLiteral("/RTX/"),
                                QStringLiteral("pre_loader.bin"), __func__);
}

QString UpgVerManage::get_internal_upg_rtx_flashloader_file(QString hd, int type)
{
    return FirmwareLookup::find(packageBaseFolder(), hd, type, QStringLiteral("/RTX/"),
                                QStringLiteral("flash_loader.bin"), __func__);
}

int UpgVerManage::get_internal_upg_dsp_fw_file(QString hd, int type, unsigned char *buffer,
                                               int *length, _dev_dsp_fw_info_ *table)
{
    // DspImage's false becomes -1. A package without DSP firmware still gives 0, with length 0.
    return DspImage::build(packageBaseFolder(), hd, type, buffer, length, table) ? 0 : -1;
}
