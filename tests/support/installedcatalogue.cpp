/*
 * Loads the catalogue at the path and installs it into the application; the destructor removes it
 * only when both steps succeeded.
 */
#include "installedcatalogue.h"

#include <QCoreApplication>

InstalledCatalogue::InstalledCatalogue(const QString &path)
{
    m_installed = m_translator.load(path) && QCoreApplication::installTranslator(&m_translator);
}

InstalledCatalogue::InstalledCatalogue(bool english)
    : InstalledCatalogue(english ? englishPath() : chinesePath())
{
}

InstalledCatalogue::~InstalledCatalogue()
{
    if (m_installed)
        QCoreApplication::removeTranslator(&m_translator);
}
