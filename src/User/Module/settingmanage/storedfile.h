#ifndef STOREDFILE_H
#define STOREDFILE_H

#include <QByteArray>
#include <QString>

#include <optional>

// One of the two settings files as its writer last saw it: its path, the
// bytes it held then, and how its content compares with settings (the
// temporary file is read as INI text, the settings file as the settings
// its Base64 text stands for). Before anything writes over it, clearFor()
// keeps aside whatever lies there that nobody has seen.
class StoredFile
{
public:
    enum class Role {
        Temporary, // settings/tmp: kept aside by moving it, a write may take its place
        Settings,  // the settings file: kept aside by a copy, so it is there at every instant
    };

    StoredFile(const QString &path, Role role);

    const QString &path() const { return m_path; }

    // Takes what lies at the path now as seen exactly, as the user saw it
    // or a write here left it: a write may go over it while it stays so.
    // Something that cannot be read counts as not seen.
    void see();
    // Takes it as not seen exactly (the window could not show it as it is):
    // a write keeps it aside first. unchanged() still compares with it.
    void forget();
    // Whether the path holds what it held at see(): the same bytes, or
    // nothing then and now. What could not be read then is taken as
    // unchanged while it keeps its kind, size and time of change.
    bool unchanged() const;
    // The bytes see() read; none where nothing lay there or it could not be
    // read.
    const std::optional<QByteArray> &seenBytes() const { return m_seenBytes; }
    // Whether the file holds ini, as the store reads both (CR LF as LF).
    bool holds(const QByteArray &ini) const;

    // Whether a write of ini may go over the file: nothing lies there
    // (SettingsFiles::holdsNothing), it holds ini already, or what was
    // seen exactly. Anything else is kept aside first (keepAside). False
    // where it cannot be: nothing may be written then.
    bool clearFor(const QByteArray &ini, const char *what, const char *otherwise);
    // Keeps what lies at the path aside: a regular settings file by a copy,
    // anything else by moving it. The record says it held what, and where
    // it is kept; where it cannot be kept, it says so and what follows
    // (otherwise), and the result is false.
    bool keepAside(const char *what, const char *otherwise);
    // After a write that failed: takes back what clearFor kept aside, so
    // the folder is as it was (a copy is removed, what was moved goes back).
    void takeBack();

private:
    const char *name() const;
    QString stamp() const;

    QString m_path;
    Role m_role;
    bool m_sawNothing = false;
    std::optional<QByteArray> m_seenBytes;
    QString m_seenStamp;
    bool m_seenExactly = false;
    QString m_kept;
    bool m_keptByCopy = false;
};

#endif // STOREDFILE_H
