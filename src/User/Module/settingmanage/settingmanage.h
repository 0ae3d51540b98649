#ifndef SETTINGMANAGE_H
#define SETTINGMANAGE_H

#include "initext.h"
#include "storedfile.h"

#include <QString>
#include <QVariant>

#include <atomic>
#include <mutex>

class QSettings;

// The process-wide settings store. It decodes the settings file into a
// temporary INI file when it is created, answers reads from that file, and
// when it is destroyed encodes the temporary file back into the settings
// file where it changed during its run (write_back_settings), then removes
// it (or keeps it when the write failed). A temporary file that still
// holds what the store decoded into it is only removed: writing it back
// would replace settings that another copy of the program saved meanwhile.
//
// The lock guards the instance pointer: destroy_instance must not run while
// another thread is inside a call on the instance. Readers therefore use
// get_setting, which gets the store and reads it under one lock. Lock
// order: UpgVerManage::_mutex before SettingManage::_mutex.
class SettingManage
{
public:
    // The instance, created first when there is none; never null.
    static SettingManage *get_instance();
    // Destroys the instance, which writes the settings back; does nothing
    // when there is none.
    static void destroy_instance();
    // True exactly while an instance exists that found settings.
    static bool isInited();

    // The value of key in the instance, created first when there is none:
    // one step under the lock, so that a destruction on another thread
    // cannot come between getting the store and reading it. An invalid
    // QVariant when the store has no settings.
    static QVariant get_setting(QString key);

    // Decodes the settings file, as file.see() read it, into the temporary
    // file at tmp, as a store does when it is made, when the settings file
    // holds Base64 text (FileCodeBase64::decode_content). True when tmp may be read and
    // written back: it holds the settings now, or there are none (the
    // settings file is missing or empty; a temporary file left from before
    // stays as it is). False, with a record that says why, when the
    // settings file could not be read or is not Base64 text, or tmp could
    // not be written: both files are left as they are, and the settings
    // file must not be written over from tmp. settings, when given, gets
    // the decoded settings, also where tmp could not take them (empty when
    // there are none or they could not be decoded).
    //
    // A tmp that holds something other than the decoded settings (settings
    // that an earlier run could not write back, say), that cannot be read,
    // or that is no regular file (a symbolic link, a folder) is first moved
    // aside (see write_back_settings), with a record; an empty one is
    // written over. Beside no settings, one that is no regular file is
    // moved aside too: it is never read as the settings.
    // Where it cannot be moved, both files are left as they are and the
    // result is false: nothing tells which of the two holds the settings
    // meant.
    static bool decode_settings_file(const StoredFile &file, const QString &tmp, IniText *settings = nullptr);


    // The value of key, or an invalid QVariant when the store has no settings.
    QVariant settings_get(QString key);
    // Sets key in the temporary file; it reaches the settings file at the
    // next destruction.
    void settings_set(QString key, QVariant value);
    void set_settings_file_permission(int permissions);

    SettingManage(const SettingManage &) = delete;
    SettingManage &operator=(const SettingManage &) = delete;

private:
    SettingManage();
    ~SettingManage();

    // Encodes the temporary file at tmp into the settings file, as a store
    // does when it is destroyed; a settings file that reads as tmp's
    // settings already is left as it is. One that changed since file.see()
    // (another copy saved meanwhile) is kept aside first, as the settings
    // editor's Save keeps it (StoredFile::clearFor). True when the
    // settings file holds tmp's settings now, or tmp has none. False when
    // that failed (or tmp is a symbolic link, never read as the settings):
    // the settings file holds its old bytes, and tmp, the only copy of
    // those settings, has been moved aside to "tmp.unsaved-<time>" or,
    // where it cannot be moved, left in place, where no later decoding
    // writes over it; a record names where it is kept.
    static bool write_back_settings(const QString &tmp, StoredFile &file);
    static SettingManage *instanceLocked();
    QVariant valueLocked(const QString &key) const;

    QSettings *tmp_settings = nullptr;
    QString tmp_path;
    QString file_path;
    // The settings file as this store read it, and what it decoded into
    // the temporary file (none: it decoded nothing, and a temporary file
    // left from before is written back at the end).
    StoredFile file_seen;
    std::optional<IniText> tmp_decoded;
    // False when the settings file has content that was not decoded into
    // the temporary file (see decode_settings_file): what that file holds
    // then is not these settings, and it is neither read nor written back,
    // so the settings file stays as it is.
    bool tmp_is_ours = true;

    static SettingManage *_Self;
    static std::mutex _mutex;
    // Read by isInited() without the lock, hence atomic.
    static std::atomic<bool> _IniFlag;
};

#endif // SETTINGMANAGE_H
