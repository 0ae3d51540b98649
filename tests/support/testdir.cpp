/*
 * Changes into a temporary folder on construction and back on destruction.
 */
#include "testdir.h"

TestDir::TestDir()
    : m_previous(QDir::currentPath())
{
    if (m_dir.isValid())
        QDir::setCurrent(m_dir.path());
}

TestDir::~TestDir()
{
    QDir::setCurrent(m_previous);
}
