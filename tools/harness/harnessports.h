#ifndef HARNESSPORTS_H
#define HARNESSPORTS_H

#include "User/Module/communication/uartportsource.h"

#include <QStringList>

#include <mutex>

// The port listing the harness installs: the ports of its command line,
// offered as free ports. The prober reads it on its scan thread, once a
// round.
class HarnessPorts
{
public:
    explicit HarnessPorts(const QStringList &names);
    ~HarnessPorts();
    HarnessPorts(const HarnessPorts &) = delete;
    HarnessPorts &operator=(const HarnessPorts &) = delete;

    // Makes this the port listing; the destructor restores the system's.
    void install();
    // The next listing is empty: a port whose card has closed is queried
    // again only after it has left the listing for a round.
    void hideForOneRound();
    QList<UartPortEntry> entries();

private:
    std::mutex m_mutex; // guards the members below
    const QStringList m_names;
    bool m_hidden = false;
    bool m_installed = false;
};

#endif // HARNESSPORTS_H
