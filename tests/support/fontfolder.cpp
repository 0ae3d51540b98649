/*
 * Manages a Font folder beside the executable: the constructor empties and recreates it, and the
 * destructor removes it. The place functions copy installed DejaVu or Noto CJK font files under
 * the three names that filePath gives, one per cut.
 */
#include "fontfolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

FontFolder::FontFolder()
    : m_path(QCoreApplication::applicationDirPath() + QStringLiteral("/Font"))
{
    QDir(m_path).removeRecursively();
    m_valid = QDir().mkpath(m_path);
}

FontFolder::~FontFolder()
{
    QDir(m_path).removeRecursively();
}

QString FontFolder::filePath(Cut cut) const
{
    // This table is indexed by Cut, so its order must match the enum: Medium, Bold, Regular.
    static const char *const names[] = {"SourceHanSansCN-Medium.otf", "SourceHanSansCN-Bold.otf",
                                        "SourceHanSansCN-Regular.otf"};
    return m_path + QLatin1Char('/') + QLatin1String(names[cut]);
}

namespace {

bool copyFont(const QString &source, const QString &target)
{
    // QFile::copy does not overwrite an existing target, so any earlier file is removed first.
    QFile::remove(target);
    return QFile::copy(source, target);
}

} // namespace

bool FontFolder::place(Cut cut, const QString &dejaVuFile)
{
    return copyFont(QStringLiteral(Q7411_DEJAVU_DIR "/") + dejaVuFile, filePath(cut));
}

bool FontFolder::placeAll()
{
    return place(Medium, QStringLiteral("DejaVuSans.ttf")) && place(Bold, QStringLiteral("DejaVuSans-Bold.ttf"))
           && place(Regular, QStringLiteral("DejaVuSans.ttf"));
}

bool FontFolder::placeCjk()
{
    const QString regular = QStringLiteral(Q7411_NOTO_CJK_DIR "/NotoSansCJK-Regular.ttc");
    const QString bold = QStringLiteral(Q7411_NOTO_CJK_DIR "/NotoSansCJK-Bold.ttc");
    return copyFont(regular, filePath(Medium)) && copyFont(bold, filePath(Bold))
           && copyFont(regular, filePath(Regular));
}
