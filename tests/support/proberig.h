#ifndef PROBERIG_H
#define PROBERIG_H

#include <QString>
#include <QStringList>

#include <mutex>

// The port listing the prober sees, set by the test: every listed name is
// offered as a free port with a description, whether or not it exists.
//
//     PortList ports;
//     ports.install();
//     ports.set({sim.portName()});
//     ...
//     ports.uninstall();
class PortList
{
public:
    void install();
    void uninstall();
    void set(const QStringList &names);
    void add(const QString &name);
    void remove(const QString &name);

private:
    std::mutex m_mutex;
    QStringList m_names;
};

// Starts the prober and stops it when it goes: declared after the ports,
// so that every query session is closed before its port disappears.
struct ScanRun
{
    ScanRun();
    ~ScanRun();
};

#endif // PROBERIG_H
