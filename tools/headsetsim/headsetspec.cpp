/*
 * Reads one --headset text of comma-separated items into a HeadsetSpec: an optional bare kind as
 * the first item, then key=value items that applyKey writes into the spec's config, its count or
 * its fault list. parseHeadsetSpec fills a copy and writes it back to *spec only after every item
 * and the link/count check have passed, so a failure leaves the caller's spec as it was.
 * parsePacing serves both the pace= key and the tool's --pace option.
 */
#include "headsetspec.h"

#include "commandline.h"

#include <QFileInfo>
#include <QStringList>

#include <limits>

namespace {

// Looks the bare word up in the table by exact, case-sensitive match; an unknown word returns
// false and leaves *deviceType unchanged.
bool parseKind(const QString &kind, QByteArray *deviceType)
{
    struct Kind { const char *name; const char *type; };
    static const Kind kinds[] = {{"bs", "q7411-BS"}, {"pu", "q7411-PU"}, {"xx", "q7411-XX"}};
    for (const Kind &k : kinds) {
        if (kind == QLatin1String(k.name)) {
            *deviceType = k.type;
            return true;
        }
    }
    return false;
}

bool applyKey(const QString &key, const QString &value, HeadsetSpec *spec, QString *error)
{
    HeadsetConfig &c = spec->config;
    if (key == QLatin1String("type")) {
        c.deviceType = value.toUtf8();
    } else if (key == QLatin1String("mcu")) {
        c.mcuVersion = value.toUtf8();
    } else if (key == QLatin1String("hw")) {
        c.hardwareVersion = value.toUtf8();
    } else if (key == QLatin1String("rtx")) {
        c.rtxVersion = value.toUtf8();
    } else if (key == QLatin1String("new-mcu")) {
        c.mcuVersionAfterUpgrade = value.toUtf8();
    } else if (key == QLatin1String("new-rtx")) {
        c.rtxVersionAfterUpgrade = value.toUtf8();
    } else if (key == QLatin1String("link")) {
        // The folder is checked here, with the rest of the spec; what lies
        // at the path, before the tool serves anything (SimLink).
        if (!QFileInfo(QFileInfo(value).absolutePath()).isDir()) {
            *error = QStringLiteral("link=\"%1\" is no path in an existing folder").arg(value);
            return false;
        }
        // Stored as given; only the folder that would hold it was checked. A relative value such
        // as "ports/h0" is checked against the current folder's "ports".
        c.linkPath = value;
    } else if (key == QLatin1String("pace")) {
        if (!parsePacing(value, &c.pacingBaud)) {
            *error = QStringLiteral("bad pace value \"%1\"").arg(value);
            return false;
        }
    } else if (key == QLatin1String("restart")) {
        // Zero is allowed and means no pause. The one number fills all three restart pauses, so
        // restart=500 gives {500, 500, 500}.
        const std::optional<int> ms = CommandLine::wholeNumber(value, 0, std::numeric_limits<int>::max());
        if (!ms) {
            *error = QStringLiteral("bad restart time \"%1\"").arg(value);
            return false;
        }
        c.restarts = HeadsetRestarts{*ms, *ms, *ms};
    } else if (key == QLatin1String("count")) {
        // Bounds one spec only; the caller checks the total over all --headset options against the
        // same limit.
        const std::optional<int> count = CommandLine::wholeNumber(value, 1, kMaxHeadsets);
        if (!count) {
            *error = QStringLiteral("bad count \"%1\" (1 to %2)").arg(value).arg(kMaxHeadsets);
            return false;
        }
        spec->count = *count;
    } else if (key == QLatin1String("fault")) {
        SimFault fault;
        QString why;
        if (!parseSimFault(value, &fault, &why)) {
            *error = QStringLiteral("bad fault \"%1\": %2").arg(value, why);
            return false;
        }
        // Appended, not replaced, which is why the duplicate check in parseHeadsetSpec lets fault=
        // repeat.
        spec->faults << fault;
    } else {
        *error = QStringLiteral("unknown key \"%1\"").arg(key);
        return false;
    }
    return true;
}

} // namespace

bool parseHeadsetSpec(const QString &text, HeadsetSpec *spec, QString *error)
{
    HeadsetSpec result = *spec;
    // A value can hold no comma. An empty item, as in "bs," or "bs,,mcu=V1", has no '=' and is
    // refused unless it is the first item, and even then parseKind rejects it.
    const QStringList items = text.split(QLatin1Char(','));
    QStringList keys;
    for (int i = 0; i < items.size(); ++i) {
        const QString &item = items[i];
        const int eq = item.indexOf(QLatin1Char('='));
        if (eq < 0) {
            // A bare word counts only as the first item, so "pu,bs" fails at "bs". A later type=
            // still overrides the kind, because applyKey runs after it.
            if (i != 0 || !parseKind(item, &result.config.deviceType)) {
                *error = QStringLiteral("\"%1\" is no headset kind (bs, pu, xx) nor key=value").arg(item);
                return false;
            }
            continue;
        }
        // Splits at the first '=', so "mcu=a=b" sets mcu to "a=b"; "=x" yields an empty key, which
        // applyKey reports as unknown.
        const QString key = item.left(eq);
        const QString value = item.mid(eq + 1);
        // A text that names nothing, or a second one that would silently
        // win over the first.
        if (value.isEmpty()) {
            *error = QStringLiteral("%1= takes a value, not an empty text").arg(key);
            return false;
        }
        if (keys.contains(key) && key != QLatin1String("fault")) {
            *error = QStringLiteral("%1= given twice").arg(key);
            return false;
        }
        keys << key;
        if (!applyKey(key, value, &result, error))
            return false;
    }
    // Checked after the loop, because count= and link= may come in either order.
    if (result.count > 1 && !result.config.linkPath.isEmpty()) {
        *error = QStringLiteral("link= names one headset; use --link-dir for several");
        return false;
    }
    *spec = result;
    return true;
}

// "host" and "off" are matched exactly; any other text must be a whole number from 1 up, so "0" is
// refused and "off" is the only way to turn pacing off. On failure *pacingBaud is left untouched.
bool parsePacing(const QString &text, int *pacingBaud)
{
    if (text == QLatin1String("host")) {
        *pacingBaud = HeadsetConfig::PaceAtHostRate;
        return true;
    }
    if (text == QLatin1String("off")) {
        *pacingBaud = 0;
        return true;
    }
    const std::optional<int> baud = CommandLine::wholeNumber(text, 1, std::numeric_limits<int>::max());
    if (!baud)
        return false;
    *pacingBaud = *baud;
    return true;
}
