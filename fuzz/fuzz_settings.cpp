// The settings file as it lies on disk, arbitrary bytes: the store decodes
// it, every key is read, and the destruction writes it back. The written
// file must be Base64 text (or the input, untouched, when it decoded to
// nothing) and the temporary file must be gone.
#include "User/Module/settingmanage/settingmanage.h"
#include "scratchround.h"

#include <QByteArray>
#include <QFile>

#include <cstddef>
#include <cstdint>

namespace {

const char *const kKeys[] = {"Config/Language", "Config/Logo", "Config/MS_Func", "Config/UpgPath",
                             "Version/V"};

bool isBase64Text(const QByteArray &text)
{
    for (const char c : text) {
        const bool alphabet = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')
            || c == '+' || c == '/' || c == '=';
        if (!alphabet)
            return false;
    }
    return true;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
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

    SettingManage *store = SettingManage::get_instance();
    require(SettingManage::isInited() == !input.isEmpty());
    for (const char *key : kKeys) {
        const QVariant value = store->settings_get(QString::fromLatin1(key));
        value.toInt();
        value.toString();
    }
    SettingManage::destroy_instance();

    require(!SettingManage::isInited());
    require(!QFile::exists(QStringLiteral("settings/tmp")));
    const QByteArray written = readFile(QStringLiteral("settings/cTc0MTAuaW5p"));
    require(written == input || isBase64Text(written));
    return 0;
}
