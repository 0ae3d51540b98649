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
// or what an earlier run left in the temporary file), a Save that writes
// over nothing the user has not seen, and a close that stores nothing. The
// text is taken as the user sees it, every character as the widget holds
// it. A Save of exactly the text shown writes nothing and closes the
// editor as Quit does; a Save that fails says why and what to do, and
// leaves the editor open with the text. Main thread only.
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

protected:
    void closeEvent(QCloseEvent *event) override;

private slots:
    void on_pb_Cancle_clicked();
    void on_pb_SaveFile_clicked();

private:
    // The editor's text as the user sees it: the widget's characters as
    // they are (a no-break space, a line separator), its lines joined by LF.
    QString text() const;
    void tell_not_saved(const FileFault &fault);
    // The message of a Save that failed: the cause where it is known, and
    // what the user can do.
    static QString not_saved_text(const FileFault &fault);

    Ui_SettingsFileDialog *ui;
    SettingsEdit edit;
    // The text as it stood when the editor showed it.
    QString shown_text;
};

#endif // SETTINGSFILEDIALOG_H
