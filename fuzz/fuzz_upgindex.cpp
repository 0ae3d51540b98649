// The package index from arbitrary INI text. The first line of the input is
// the device's hardware version text, the rest the index file. Every version
// answer must be a stored field (at most 16 bytes of UTF-8), "V0.0.0.0" or
// empty, and the same for a repeated question.
#include "User/Module/settingmanage/settingmanage.h"
#include "User/Module/upgvermanage/upgvermanage.h"
#include "scratchround.h"

#include <QByteArray>
#include <QFile>

#include <cstddef>
#include <cstdint>

namespace {

void checkAnswer(const QString &answer, int type)
{
    if (type != 0 && type != 1 && !answer.isEmpty()) {
        require(answer == QLatin1String("V0.0.0.0"));
        return;
    }
    // A cut inside a UTF-8 sequence decodes to one replacement character
    // (three bytes) per broken byte at most.
    require(answer.toUtf8().size() <= 16 * 3);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ScratchRound round;
    const QByteArray input(reinterpret_cast<const char *>(data), int(size));
    const int lineEnd = input.indexOf('\n');
    const QString hd = QString::fromUtf8(lineEnd < 0 ? input : input.left(lineEnd));
    const QByteArray index = lineEnd < 0 ? QByteArray() : input.mid(lineEnd + 1);

    require(QDir().mkdir(QStringLiteral("internal_upg")));
    {
        QFile file(QStringLiteral("internal_upg/Q7411_upg.ini"));
        require(file.open(QIODevice::WriteOnly));
        file.write(index);
    }

    UpgVerManage *upg = UpgVerManage::get_instance();
    for (const int type : {0, 1, 2}) {
        const QString mcu = upg->get_mcu_ver(hd, type);
        const QString rtx = upg->get_rtx_ver(hd, type);
        checkAnswer(mcu, type);
        checkAnswer(rtx, type);
        require(upg->get_mcu_ver(hd, type) == mcu && upg->get_rtx_ver(hd, type) == rtx);
    }
    QList<_dev_upg_info> list;
    const bool named = upg->get_internal_upg_version_list(list);
    require(named == !list.isEmpty());

    UpgVerManage::destroy_instance();
    SettingManage::destroy_instance();
    return 0;
}
