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
    static const char *const names[] = {"SourceHanSansCN-Medium.otf", "SourceHanSansCN-Bold.otf",
                                        "SourceHanSansCN-Regular.otf"};
    return m_path + QLatin1Char('/') + QLatin1String(names[cut]);
}

bool FontFolder::place(Cut cut, const QString &dejaVuFile)
{
    const QString source = QStringLiteral(Q7411_DEJAVU_DIR "/") + dejaVuFile;
    QFile::remove(filePath(cut));
    return QFile::copy(source, filePath(cut));
}

bool FontFolder::placeAll()
{
    return place(Medium, QStringLiteral("DejaVuSans.ttf")) && place(Bold, QStringLiteral("DejaVuSans-Bold.ttf"))
           && place(Regular, QStringLiteral("DejaVuSans.ttf"));
}
