// The settings file as it lies on disk, arbitrary bytes: the store decodes
// it, every key is read, and the destruction writes it back. A file that is
// canonical Base64 (one line end after it allowed) is read as settings; any
// other file reads as no settings. Either way nothing changed the settings,
// so the file must be left as it was, byte for byte, and the temporary file
// must be gone.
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

// Whether line is Base64 as an encoder writes it: whole groups of four
// characters of the standard alphabet, "=" only to complete the last one,
// and no bits set after the last byte.
bool canonicalBase64(const QByteArray &line)
{
    static const QByteArray alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    if (line.size() % 4 != 0)
        return false;
    const int padding = line.endsWith("==") ? 2 : line.endsWith('=') ? 1 : 0;
    for (int i = 0; i < line.size() - padding; ++i) {
        if (!alphabet.contains(line[i]))
            return false;
    }
    if (padding == 0)
        return true;
    const int lastBits = alphabet.indexOf(line[line.size() - padding - 1]);
    return (lastBits & (padding == 2 ? 0x0F : 0x03)) == 0;
}

// Whether the store reads a settings file holding input (read with CR LF
// taken as LF).
bool readable(const QByteArray &input)
{
    QByteArray line = QByteArray(input).replace("\r\n", "\n");
    if (line.endsWith('\n'))
        line.chop(1);
    return !input.isEmpty() && canonicalBase64(line);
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
    require(SettingManage::isInited() == readable(input));
    for (const char *key : kKeys) {
        const QVariant value = SettingManage::get_setting(QString::fromLatin1(key));
        value.toInt();
        value.toString();
    }
    SettingManage::destroy_instance();

    require(!SettingManage::isInited());
    require(!QFile::exists(QStringLiteral("settings/tmp")));
    require(readFile(QStringLiteral("settings/cTc0MTAuaW5p")) == input);
    return 0;
}
