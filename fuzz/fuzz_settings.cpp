// The settings file as it lies on disk, arbitrary bytes: the store decodes
// it, every key is read, and the destruction writes it back. A file that,
// leaving out ASCII white space, is one Base64 text (its "=" completion
// written or not) is read as settings; any other file reads as no
// settings. Either way nothing changed the settings, so the file must be
// left as it was, byte for byte, and the temporary file must be gone.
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

// Whether input, white space left out, is letters of the standard
// alphabet, then "=" only to complete the last group of four or none,
// and a length that some bytes encode to.
bool readable(const QByteArray &input)
{
    static const QByteArray alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    static const QByteArray whiteSpace = " \t\n\v\f\r";
    QByteArray text;
    for (const char c : input) {
        if (!whiteSpace.contains(c))
            text += c;
    }
    int letters = text.size();
    while (letters > 0 && text[letters - 1] == '=')
        --letters;
    for (int i = 0; i < letters; ++i) {
        if (!alphabet.contains(text[i]))
            return false;
    }
    const int completion = text.size() - letters;
    if (letters == 0 || letters % 4 == 1)
        return false;
    return completion == 0 || ((letters + completion) % 4 == 0 && completion < 3);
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
