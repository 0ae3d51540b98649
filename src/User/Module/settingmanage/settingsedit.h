#ifndef SETTINGSEDIT_H
#define SETTINGSEDIT_H

#include <QByteArray>
#include <QString>

#include <optional>

// One opening of the settings editor, without its window: what it decoded
// and showed, its Save and its close. What a Save or the close writes
// over, in either settings file, is missing or empty, already reads as
// what is written, or is what the user was shown exactly; anything else is
// moved aside first, and where it cannot be, nothing is written.
class SettingsEdit
{
public:
    // The temporary settings file at tmp and the settings file at file.
    SettingsEdit(const QString &tmp, const QString &file);

    // Decodes the settings file into tmp as a store does
    // (SettingManage::decode_settings_file) and returns the bytes to show:
    // what tmp holds then (the settings, or what an earlier run left there
    // where they could not be decoded over it), or, where tmp cannot be
    // read, the settings as decoded.
    QByteArray open();
    // The bytes open() returned, as the settings are read (CR LF as LF):
    // what a Save of the text as shown stores.
    QByteArray shownText() const;
    // The editor cannot show the bytes open() returned exactly as they are
    // (not UTF-8, a zero byte, a line end it changes): a Save of other text
    // keeps them aside before it writes over them. Logs it.
    void shownInexactly();

    // Writes ini as the temporary file and encodes it into the settings
    // file. False, with a record, when a file cannot be written or what
    // lies there cannot be moved aside: the settings file then holds its
    // old bytes, the temporary file its old bytes or ini.
    bool save(const QByteArray &ini);
    // The close, whatever closed the editor: encodes the temporary file
    // into the settings file (when it holds the settings or a Save's text)
    // and removes it, unless a store made meanwhile uses it or it could
    // not be written back (then it is kept, see
    // SettingManage::write_back_settings). A settings file that no longer
    // holds what the user was shown (another copy of the program saved
    // meanwhile) is not written over: the temporary file is kept aside
    // instead, or removed where it holds only the settings decoded before.
    void close();

    // Writes ini as the whole temporary file at tmp; false, with a record,
    // when that fails: tmp then holds what it held.
    static bool save_tmp(const QString &tmp, const QByteArray &ini);

private:
    bool tmpCleared(const QByteArray &ini) const;
    bool fileCleared(const QByteArray &ini, QString *kept) const;
    bool written(const QByteArray &ini);
    void bringBack(const QString &kept) const;
    bool fileAsSeen() const;
    bool tmpReadsAsFile() const;
    void removeUnlessUsed() const;

    QString m_tmp;
    QString m_file;
    QByteArray m_shown;
    // What each file held when the user was shown it, or after a Save
    // wrote it: none where the user has not seen it exactly.
    std::optional<QByteArray> m_tmpSeen;
    std::optional<QByteArray> m_fileSeen;
    // Whether the temporary file held the settings file's settings as
    // decoded when the editor opened, and no Save has written it since.
    bool m_tmpDecoded = false;
    // Whether the close encodes the temporary file into the settings file:
    // when it holds the decoded settings, or what a Save wrote.
    bool m_writeBack = true;
};

#endif // SETTINGSEDIT_H
