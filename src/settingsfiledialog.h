#ifndef SETTINGSFILEDIALOG_H
#define SETTINGSFILEDIALOG_H

#include <QByteArray>
#include <QDialog>
#include <QString>

#include <optional>

class QCloseEvent;
class Ui_SettingsFileDialog;

// The editor of the settings file: shows it decoded, as INI text, and
// stores it encoded again. The settings store works on the same temporary
// file, so the editor destroys the store first (which writes it back) and
// leaves it to the next reader of a setting to make the store again from
// the edited file.
//
// It shows what the temporary file holds once the settings file has been
// decoded into it: the settings, or what an earlier run left there where
// they could not be decoded over it (SettingManage::decode_settings_file);
// where the temporary file cannot be read, the settings as decoded in
// memory. Save writes the text into the temporary file and encodes it into
// the settings file, and writes over nothing the user has not seen (it is
// moved aside first, SettingManage::clear_for_save). A Save that fails
// says so and leaves the editor open with the text. Every close (Save,
// Cancel, the window's close button, Esc) encodes the temporary file into
// the settings file; the temporary file is then removed unless a store
// was made meanwhile and uses it, or the settings file could not be
// written (it is kept then, see SettingManage::write_back_settings). A
// settings file that the store would not decode stays as it is: only Save
// writes over it. Main thread only.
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
    bool save(const QString &text);
    void tell_not_saved();

    Ui_SettingsFileDialog *ui;
    QString tmp_path;
    QString file_path;
    // What the temporary file held when the editor showed it (none when it
    // showed none): a Save may write over that and nothing else.
    std::optional<QByteArray> shown_tmp;
    // Whether the close encodes the temporary file into the settings file:
    // when it holds the decoded settings, or what Save wrote.
    bool write_back = true;
};

#endif // SETTINGSFILEDIALOG_H
