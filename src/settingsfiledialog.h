#ifndef SETTINGSFILEDIALOG_H
#define SETTINGSFILEDIALOG_H

#include "User/Module/settingmanage/settingsedit.h"

#include <QDialog>
#include <QString>

class QCloseEvent;
class Ui_SettingsFileDialog;

// The editor of the settings file: shows it decoded, as INI text, and
// stores it encoded again. The settings store works on the same temporary
// file, so the editor destroys the store first (which writes it back) and
// leaves it to the next reader of a setting to make the store again from
// the edited file.
//
// The file work is SettingsEdit's: what the editor shows (the settings,
// or what an earlier run left in the temporary file), and a Save and a
// close that write over nothing the user has not seen. The text is taken
// as the user sees it, every character as the widget holds it; a Save of
// the text as shown stores the very bytes it was shown from. A Save that
// fails says so and leaves the editor open with the text. Every close
// (Save, Cancel, the window's close button, Esc) encodes the temporary
// file into the settings file. Main thread only.
class SettingsFileDialog : public QDialog
{
    Q_OBJECT

public:
    explicit SettingsFileDialog(QWidget *parent = nullptr);
    ~SettingsFileDialog() override;

    // Esc goes through the same close handling as the buttons; the
    // dialog's own reject() would hide it without a close event and leave
    // the decoded settings on disk.
    void reject() override;

    // Writes text as UTF-8 (up to a NUL character) into the file at path in
    // text mode. The file is replaced only once the whole text is written,
    // so a failed write (a full disk) leaves what it held. False, with a
    // record, on failure.
    static bool save_text(const QString &path, const QString &text);

protected:
    void closeEvent(QCloseEvent *event) override;

private slots:
    void on_pb_Cancle_clicked();
    void on_pb_SaveFile_clicked();

private:
    // The editor's text as the user sees it: the widget's characters as
    // they are (a no-break space, a line separator), its lines joined by LF.
    QString text() const;
    void tell_not_saved();

    Ui_SettingsFileDialog *ui;
    SettingsEdit edit;
    // The text as it stood when the editor showed it.
    QString shown_text;
};

#endif // SETTINGSFILEDIALOG_H
