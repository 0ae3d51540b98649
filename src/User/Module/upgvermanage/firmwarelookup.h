#ifndef FIRMWARELOOKUP_H
#define FIRMWARELOOKUP_H

#include <QString>
#include <QStringList>

// The folder and listing rules of the firmware package, for a given base
// folder (see basefolder.h). Paths are plain concatenations: doubled slashes
// stay in them and in the log texts. Nothing here creates or changes a file.
// Log records name the operation given as `function`.
class FirmwareLookup
{
public:
    // base + "/internal_upg/" + "Config/UpgPath" (read afresh) + role folder
    // + hw + part. False, after logging "Unknown Dev Type", for a device
    // kind other than 0 (master) and 1 (slave).
    static bool partFolder(const QString &base, const QString &hw, int kind,
                           const QString &part, const char *function, QString *folder);

    // A hardware version text is used as one folder name; one that contains
    // "/" or "\" or is ".." names no folder.
    static bool namesFolder(const QString &hw);

    // The entries of folder, all kinds, sorted by name without regard to
    // case; empty when hw names no folder or the folder does not exist.
    static QStringList entries(const QString &folder, const QString &hw);

    // The first of names that contains pattern in the same case, or empty.
    static QString firstMatch(const QStringList &names, const QString &pattern);

    // The full path of the first entry of the part folder that contains
    // pattern, or the empty text; logs what it found or tried.
    static QString find(const QString &base, const QString &hw, int kind, const QString &part,
                        const QString &pattern, const char *function);
};

#endif // FIRMWARELOOKUP_H
