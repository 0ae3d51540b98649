/*
 * Test helpers for the UART prober. PortList replaces the port listing that UartPortSource hands
 * out with names the test sets. ScanRun starts the UartProbe singleton for its lifetime and stops
 * it on destruction.
 */
#include "proberig.h"

#include "User/App/uartprobe/uartprobe.h"
#include "User/Module/communication/uartportsource.h"

void PortList::install()
{
    // The lambda keeps this, so the PortList has to stay alive until uninstall() clears the
    // source.
    UartPortSource::install([this] {
        std::lock_guard<std::mutex> lock(m_mutex);
        QList<UartPortEntry> entries;
        for (const QString &name : qAsConst(m_names))
            entries.append({name, false, QStringLiteral("test port")});
        return entries;
    });
}

void PortList::uninstall()
{
    UartPortSource::install({});
}

void PortList::set(const QStringList &names)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_names = names;
}

void PortList::add(const QString &name)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_names.append(name);
}

void PortList::remove(const QString &name)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_names.removeAll(name);
}

ScanRun::ScanRun()
{
    UartProbe::get_instance()->Start();
}

ScanRun::~ScanRun()
{
    UartProbe::get_instance()->Stop();
}
