#include "versionrule.h"

namespace {

// Whether the target goes on, right behind a match, as a longer number.
bool continuesNumber(const QString &target, int end)
{
    if (end >= target.size())
        return false;
    if (target.at(end).isDigit())
        return true;
    return target.at(end) == QLatin1Char('.') && end + 1 < target.size() && target.at(end + 1).isDigit();
}

} // namespace

bool VersionRule::isUpToDate(const QString &current, const QString &target)
{
    if (current.isEmpty())
        return true;
    for (int at = target.indexOf(current); at >= 0; at = target.indexOf(current, at + 1)) {
        if (!continuesNumber(target, at + current.size()))
            return true;
    }
    return false;
}
