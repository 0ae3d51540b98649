/*
 * Keeps a fixed table of picture file names with their drawn pixel sizes, looks up a size by exact
 * name, and extracts the picture names that a style sheet's url(:/pic/...) references use, so a
 * test can check each one against the table.
 */
#include "builtinpictures.h"

#include <QRegularExpression>
#include <QStringList>

QList<QPair<QString, QSize>> builtInPictures()
{
    return {
        {QStringLiteral("bg.png"), {600, 320}},
        {QStringLiteral("logo-vireo-主界面.png"), {421, 237}},
        {QStringLiteral("logo-corvane-主界面.png"), {460, 132}},
        {QStringLiteral("logo-图标-主界面.png"), {46, 46}},
        {QStringLiteral("logo-图标-VIREO.png"), {50, 40}},
        {QStringLiteral("成功.png"), {90, 90}},
        {QStringLiteral("耳机未选中.png"), {100, 100}},
        {QStringLiteral("主耳机选中.png"), {100, 100}},
        {QStringLiteral("从耳机选中.png"), {100, 100}},
        {QStringLiteral("关闭-白色.png"), {14, 14}},
        {QStringLiteral("关闭-蓝色.png"), {14, 14}},
        {QStringLiteral("mini2.png"), {18, 18}},
        {QStringLiteral("mini.png"), {18, 18}},
    };
}

QSize builtInPictureSize(const QString &name)
{
    // Searches the returned copy of the table in order; the first exact, case-sensitive match
    // wins.
    for (const auto &picture : builtInPictures()) {
        if (picture.first == name)
            return picture.second;
    }
    return QSize();
}

QStringList picturesNamedBy(const QString &styleSheet)
{
    // Captures up to the first closing parenthesis, so url(:/pic/bg.png) yields bg.png.
    static const QRegularExpression url(QStringLiteral("url\\(:/pic/([^)]+)\\)"));
    QStringList names;
    for (auto it = url.globalMatch(styleSheet); it.hasNext();)
        names << it.next().captured(1);
    return names;
}
