#ifndef SETTINGSEDIT_H
#define SETTINGSEDIT_H

#include "filefault.h"
#include "initext.h"
#include "storedfile.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

// One opening of the settings editor, without its window: what it decoded
// and showed, its Save and its close. A Save writes the settings file, over
// nothing the user has not seen exactly (anything else is kept aside
// first, by a copy, so that a settings file is there at every instant);
// the close stores nothing: it only puts the temporary file back in order
// for the next reader of the settings.
class SettingsEdit
{
public:
    // The temporary settings file at tmp and the settings file at file.
    SettingsEdit(const QString &tmp, const QString &file);

    // Reads the settings file once, decodes what it read into tmp as a
    // store does (SettingManage::decode_settings_file) and takes it as
    // seen from that read. Shows what tmp holds then
    // (the settings, or what an earlier run left there), or, where tmp
    // cannot be read, the settings as decoded. show puts the bytes into
    // the window and returns its text as it holds it, in UTF-8 with LF
    // between lines: where that is not the bytes as the store reads them
    // (not UTF-8, a zero byte, a line end it changes), a record says so and
    // a Save keeps them aside before it writes over them.
    void open(const std::function<QByteArray(const QByteArray &)> &show);

    // Stores ini, the edited text, as the settings file, unless it holds
    // those settings already. Refused, with a record, where what lies in
    // either file's place and was not shown cannot be kept aside; failed,
    // with a record, where the settings file cannot be written. Either way
    // no file has changed then but for what was kept aside, and the result
    // is the cause, as the call that failed told it; none where it saved.
    FileFault save(const IniText &ini);

    // The close, whatever closed the editor (Save, Quit, Esc, the window's
    // close button): the settings file stays as it is. The temporary file
    // is removed, or holds the settings file's settings where a store made
    // meanwhile reads it or it cannot be removed; what something else
    // wrote there meanwhile is kept aside first. A temporary file left from
    // before, shown as it was and not saved, stays as it is.
    void close();

private:
    bool tmpStays() const;
    void restoreTmp(const QByteArray &before);
    // settings: what the settings file holds now; holdsThem: tmp holds them
    // already.
    void settleTmp(const std::optional<IniText> &settings, bool holdsThem) const;

    StoredFile m_tmp;
    StoredFile m_file;
    // tmp held, and was shown, something other than the settings decoded
    // from the settings file (left by an earlier run), and no Save has
    // stored settings since.
    bool m_leftoverShown = false;
};

#endif // SETTINGSEDIT_H
