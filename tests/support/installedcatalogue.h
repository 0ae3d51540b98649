#ifndef INSTALLEDCATALOGUE_H
#define INSTALLEDCATALOGUE_H

#include <QString>
#include <QTranslator>

// One of the program's built-in translation catalogues, installed for the
// lifetime of the object, as the program entry installs it before the
// first window exists.
class InstalledCatalogue
{
public:
    static QString englishPath() { return QStringLiteral(":/tr/lingo_EN.qm"); }
    static QString chinesePath() { return QStringLiteral(":/tr/lingo_zh_CN.qm"); }

    explicit InstalledCatalogue(const QString &path);
    // The English catalogue when english, the Chinese one otherwise.
    explicit InstalledCatalogue(bool english);
    ~InstalledCatalogue();
    InstalledCatalogue(const InstalledCatalogue &) = delete;
    InstalledCatalogue &operator=(const InstalledCatalogue &) = delete;

    bool isInstalled() const { return m_installed; }

private:
    QTranslator m_translator;
    bool m_installed = false;
};

#endif // INSTALLEDCATALOGUE_H
