/*
 * Serves the harness's port listing. install hands UartPortSource a callback to entries, and the
 * destructor installs an empty one again. hideForOneRound makes the next call of entries return
 * nothing, once. The mutex covers calls from the scan thread.
 */
#include "harnessports.h"

HarnessPorts::HarnessPorts(const QStringList &names)
    : m_names(names)
{
}

HarnessPorts::~HarnessPorts()
{
    if (m_installed)
        UartPortSource::install({});
}

void HarnessPorts::install()
{
    m_installed = true;
    UartPortSource::install([this] { return entries(); });
}

void HarnessPorts::hideForOneRound()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_hidden = true;
}

QList<UartPortEntry> HarnessPorts::entries()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QList<UartPortEntry> entries;
    if (m_hidden) {
        m_hidden = false;
        return entries;
    }
    // The platform filter takes only ports with a description.
    for (const QString &name : m_names)
        entries.append({name, false, QStringLiteral("harness port")});
    return entries;
}
