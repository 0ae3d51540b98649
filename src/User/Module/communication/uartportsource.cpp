#include "uartportsource.h"

#include <QSerialPortInfo>

#include <mutex>

namespace {

std::mutex sourceMutex; // guards the installed source

UartPortSource::Source &installedSource()
{
    static UartPortSource::Source source;
    return source;
}

} // namespace

void UartPortSource::install(Source source)
{
    std::lock_guard<std::mutex> locker(sourceMutex);
    installedSource() = std::move(source);
}

QList<UartPortEntry> UartPortSource::entries()
{
    Source source;
    {
        std::lock_guard<std::mutex> locker(sourceMutex);
        source = installedSource();
    }
    // Called without the lock, so a source may itself list the system ports
    // or install another source.
    return source ? source() : systemEntries();
}

QList<UartPortEntry> UartPortSource::systemEntries()
{
    QList<UartPortEntry> list;
    const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : ports)
        list.append({info.portName(), info.isBusy(), info.description()});
    return list;
}
