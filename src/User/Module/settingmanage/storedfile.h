#ifndef STOREDFILE_H
#define STOREDFILE_H

#include "filecodebase64.h"
#include "initext.h"

#include <QByteArray>
#include <QString>

#include <optional>

class FileFault;

// One of the two settings files as its writer last saw it: its path, the
// bytes it held then, and how its content compares with settings (the
// temporary file is read as INI text, the settings file as the settings
// its Base64 text stands for). Before anything writes over it, clearFor()
// keeps aside whatever lies there that nobody has seen.
class StoredFile
{
public:
    enum class Role {
        Temporary, // settings/tmp: never read through a link; kept aside by moving it
        Settings,  // the settings file: read through a link; kept aside by a copy (a link by a
                   // new link), so that it is there at every instant
    };

    StoredFile(const QString &path, Role role);

    const QString &path() const { return m_path; }

    // Reads what lies at the path now and takes it as seen exactly, as the
    // user saw it or a write here left it: a write may go over it while it
    // stays so. Something that cannot be read counts as not seen, and so
    // does a symbolic link: a write keeps it aside.
    void see();
    // What see() read is what the user was shown, but not exactly (the
    // window could not show it as it is): a write keeps it aside first.
    // unchanged() still compares with it.
    void markShownInexactly();
    // Whether the path holds what it held at see(): the same bytes, or
    // nothing then and now. What could not be read then is taken as
    // unchanged while it keeps its kind, size and time of change.
    bool unchanged() const;
    // Whether see() found nothing there (SettingsFiles::holdsNothing).
    bool sawNothing() const { return m_sawNothing; }
    // The bytes see() read; none where nothing lay there or they could not
    // be read (the temporary file: where it is no regular file).
    const std::optional<QByteArray> &seenBytes() const { return m_seenBytes; }
    // The settings file's settings as see() read them (decode_content).
    FileCodeBase64::Decoding seenSettings(IniText *settings) const;

    // What clearFor found.
    enum class Clearing {
        Refused,      // something not seen lies there and cannot be kept aside: write nothing
        HoldsAlready, // the file holds ini: nothing to write
        Clear,        // a write of ini may go over what lies there now
    };
    // Whether a write of ini may go over the file: nothing lies there
    // (SettingsFiles::holdsNothing), or what was seen exactly. Anything
    // else is kept aside first (keepAside). One read of the file decides,
    // and the writer writes without reading it again
    // (FileCodeBase64::replace_file), so that nothing saved in between
    // goes unseen.
    Clearing clearFor(const IniText &ini, const char *what, const char *otherwise, FileFault *fault = nullptr);
    // Keeps what lies at the path aside: a regular settings file by a copy,
    // a settings file that is a link by a new link, anything else by
    // moving it. The record says it held what (or that it is a link), and
    // where it is kept; where it cannot be kept, it says so and what
    // follows (otherwise), and the result is false.
    bool keepAside(const char *what, const char *otherwise, FileFault *fault = nullptr);
    // After a write that failed: takes back what clearFor kept aside, so
    // the folder is as it was (a copy or a link made is removed, what was
    // moved goes back).
    void takeBack();

private:
    enum class Keeping { Move, Copy, Link };

    std::optional<QByteArray> read() const;
    bool holdsSeen(const std::optional<QByteArray> &now) const;
    std::optional<IniText> settingsOf(const std::optional<QByteArray> &bytes) const;
    const char *name() const;
    QString stamp() const;

    QString m_path;
    Role m_role;
    bool m_sawNothing = false;
    std::optional<QByteArray> m_seenBytes;
    QString m_seenStamp;
    bool m_seenLink = false;
    bool m_seenExactly = false;
    QString m_kept;
    Keeping m_keeping = Keeping::Move;
};

#endif // STOREDFILE_H
