#ifndef HEADSETSPEC_H
#define HEADSETSPEC_H

#include "support/headsetsim/headsetconfig.h"
#include "support/headsetsim/simfault.h"

#include <QList>
#include <QString>

// Headsets one process serves at most, over all --headset options: each
// serves its line on a thread of its own, which looks at the line every
// few milliseconds, and holds four open files, so that 64 of them stay far
// below the usual limit of 1024 open files and take about half a core.
constexpr int kMaxHeadsets = 64;

// One --headset option: what to simulate and how many of it.
struct HeadsetSpec
{
    HeadsetConfig config;
    QList<SimFault> faults;
    int count = 1;
};

// Reads "KIND[,key=value...]" (see the program's --help) over the defaults
// that *spec holds on entry; on failure returns false, leaves *spec alone
// and says why in *error.
bool parseHeadsetSpec(const QString &text, HeadsetSpec *spec, QString *error);
// Reads a pacing value: a baud rate, "host" or "off".
bool parsePacing(const QString &text, int *pacingBaud);

#endif // HEADSETSPEC_H
