#ifndef VERSIONRULE_H
#define VERSIONRULE_H

#include <QString>

// Whether a firmware part needs writing. A part is up to date when the
// package's target text contains the device's current text: that keeps
// annotated targets ("V1.0.3" in "V1.0.3-rc") up to date, makes "V0.0.0.0"
// force a write and lets a device that reported no version alone. A match
// that the target continues with a digit, or with "." and a digit, is a
// longer version number ("V1.0.0.1" in "V1.0.0.12", "V1.1" in "V1.10"),
// not the same one.
class VersionRule
{
public:
    static bool isUpToDate(const QString &current, const QString &target);
};

#endif // VERSIONRULE_H
