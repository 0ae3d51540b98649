#ifndef UARTPORTSOURCE_H
#define UARTPORTSOURCE_H

#include <QList>
#include <QString>

#include <functional>

// One serial port as the port listing sees it.
struct UartPortEntry
{
    QString name;
    bool busy = false;
    QString description;
};

// Where the port listing takes its entries from. By default the system's
// enumeration (QSerialPortInfo); tests and tools may install a source of
// their own, since pseudo-terminals are not enumerated by the system.
// Installing and listing may happen on different threads.
class UartPortSource
{
public:
    using Source = std::function<QList<UartPortEntry>()>;

    // Replaces the installed source; an empty function restores the default.
    static void install(Source source);
    // The entries of the installed source, or of the system.
    static QList<UartPortEntry> entries();
    // The system's serial ports, in the system's order.
    static QList<UartPortEntry> systemEntries();
};

#endif // UARTPORTSOURCE_H
