// The settings file as it lies on disk, arbitrary bytes: the store decodes
// it, every key is read, and the destruction writes it back. The written
// file must hold what the input stood for: the Base64 text of the decoded
// bytes, less the CR bytes that the text-mode read drops, or the input,
// untouched, when it decoded to nothing. The temporary file must be gone.
#include "User/Module/settingmanage/settingmanage.h"
#include "scratchround.h"

#include <QByteArray>
#include <QFile>

#include <cstddef>
#include <cstdint>

namespace {

const char *const kKeys[] = {"Config/Language", "Config/Logo", "Config/MS_Func", "Config/UpgPath",
                             "Version/V"};

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What the store writes back for a settings file holding input.
QByteArray expectedWriteBack(const QByteArray &input)
{
    const QByteArray decoded = QByteArray::fromBase64(input);
    if (decoded.isEmpty())
        return input;
    return QByteArray(decoded).replace("\r\n", "\n").toBase64();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ScratchRound round;
    const QByteArray input(reinterpret_cast<const char *>(data), int(size));
    require(QDir().mkdir(QStringLiteral("settings")));
    {
        QFile file(QStringLiteral("settings/cTc0MTAuaW5p"));
        require(file.open(QIODevice::WriteOnly));
        file.write(input);
    }

    SettingManage::get_instance();
    require(SettingManage::isInited() == !input.isEmpty());
    for (const char *key : kKeys) {
        const QVariant value = SettingManage::get_setting(QString::fromLatin1(key));
        value.toInt();
        value.toString();
    }
    SettingManage::destroy_instance();

    require(!SettingManage::isInited());
    require(!QFile::exists(QStringLiteral("settings/tmp")));
    require(readFile(QStringLiteral("settings/cTc0MTAuaW5p")) == expectedWriteBack(input));
    return 0;
}
