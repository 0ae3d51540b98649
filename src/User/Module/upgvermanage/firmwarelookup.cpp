/*
 * Resolves firmware package folders and files. partFolder() joins the base, the UpgPath setting, a
 * role folder chosen by device kind, the hardware version and a part. entries() lists that folder,
 * and firstMatch() picks the first name that holds a pattern. find() chains the three and logs
 * each outcome under the caller's function name.
 */
#include "firmwarelookup.h"

#include "logutilities.h"
#include "User/Module/settingmanage/settingmanage.h"

#include <QDir>
#include <QFile>

// Records name the package operation that asked for the look-up.
#define LOOKUP_LOG(function) LOG_RECORD_AS("User/Module/upgvermanage", function)

namespace {

QString roleFolder(int kind)
{
    // Kind 0 is master and kind 1 is slave; any other kind gives the empty text that partFolder()
    // reports as unknown.
    switch (kind) {
    case 0:
        return QStringLiteral("/MASTER_HEADSET/");
    case 1:
        return QStringLiteral("/SLAVE_HEADSET/");
    default:
        return QString();
    }
}

} // namespace

bool FirmwareLookup::partFolder(const QString &base, const QString &hw, int kind,
                                const QString &part, const char *function, QString *folder)
{
    // Read on every call, so a changed setting applies to the next look-up.
    const QString upgPath =
        SettingManage::get_setting(QStringLiteral("Config/UpgPath")).toString();
    const QString role = roleFolder(kind);
    if (role.isEmpty()) {
        LOOKUP_LOG(function) << "Unknown Dev Type";
        return false;
    }
    *folder = base + QStringLiteral("/internal_upg/") + upgPath + role + hw + part;
    return true;
}

bool FirmwareLookup::namesFolder(const QString &hw)
{
    // Rejects a hw that would reach outside a single level below the role folder.
    return !hw.contains(QLatin1Char('/')) && !hw.contains(QLatin1Char('\\'))
        && hw != QLatin1String("..");
}

QStringList FirmwareLookup::entries(const QString &folder, const QString &hw)
{
    if (!namesFolder(hw))
        return QStringList();
    // A QDir's defaults: all entries without hidden ones, sorted by name
    // without regard to case.
    return QDir(folder).entryList();
}

QString FirmwareLookup::firstMatch(const QStringList &names, const QString &pattern)
{
    for (const QString &name : names) {
        // Substring, not suffix: among several names holding pattern, the listing's
        // case-insensitive order decides.
        if (name.indexOf(pattern, 0, Qt::CaseSensitive) >= 0)
            return name;
    }
    return QString();
}

QString FirmwareLookup::find(const QString &base, const QString &hw, int kind,
                             const QString &part, const QString &pattern, const char *function)
{
    QString folder;
    if (!partFolder(base, hw, kind, part, function, &folder))
        return QString();

    // An empty listing, whether from a rejected hw or a missing folder, ends the same way as no
    // match.
    const QString name = firstMatch(entries(folder, hw), pattern);
    if (name.isEmpty()) {
        LOOKUP_LOG(function) << "file not exist, path = " << folder;
        return QString();
    }

    const QString path = folder + name;
    if (!QFile::exists(path)) {
        // The entry vanished after the listing.
        LOOKUP_LOG(function) << "file not exist, path = " << path;
        return QString();
    }
    LOOKUP_LOG(function) << "file exist, path = " << path;
    return path;
}
