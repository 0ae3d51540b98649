#ifndef SIMRATECHANGE_H
#define SIMRATECHANGE_H

#include <chrono>

// A change of the host's rate as the headset saw it: it reads the rate
// (tcgetattr on the master) whenever it looks at the line. The change came
// after lastOldLook, taken before the last look that still saw the old rate
// read it, and before firstNewLook, taken after the first look that saw the
// new one read it. A gap on the line that the change starts is measured
// from the former, one that it ends up to the latter, so that looks that
// come late only lengthen both.
struct SimRateChange
{
    int fromBaud = 0;
    int toBaud = 0;
    std::chrono::steady_clock::time_point lastOldLook;
    std::chrono::steady_clock::time_point firstNewLook;
};

#endif // SIMRATECHANGE_H
