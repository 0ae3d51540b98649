#include "settingsfiledialog.h"

#include "ui_settingsfiledialog.h"

#include "User/Module/settingmanage/basefolder.h"
#include "User/Module/settingmanage/filecodebase64.h"
#include "User/Module/settingmanage/settingmanage.h"

#include <QCloseEvent>
#include <QMessageBox>

SettingsFileDialog::SettingsFileDialog(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui_SettingsFileDialog)
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);

    // The store writes its temporary file back and removes it; from here
    // on the editor owns that file until it closes.
    SettingManage::destroy_instance();

    const QString base = settingsBaseFolder();
    tmp_path = base + QStringLiteral("/settings/tmp");
    file_path = base + QStringLiteral("/settings/cTc0MTAuaW5p");

    // A missing or empty settings file leaves the temporary file as it is:
    // absent, or left over from earlier, and that is shown. One that cannot
    // be decoded exactly shows as no settings, unless the temporary file
    // holds something: bytes that may exist nowhere else, which a Save
    // would write over.
    QByteArray settings;
    write_back = SettingManage::decode_settings_file(file_path, tmp_path, &settings);
    shown_tmp = FileCodeBase64::file_bytes(tmp_path);
    const QByteArray bytes = shown_tmp ? *shown_tmp : settings;
    // Up to the first zero byte, as the text travels through C strings.
    ui->txed_File->setPlainText(QString::fromUtf8(bytes.constData()));
}

SettingsFileDialog::~SettingsFileDialog()
{
    delete ui;
}

bool SettingsFileDialog::save_text(const QString &path, const QString &text)
{
    // Replaced whole or not at all: a cut-off temporary file would be
    // encoded into the settings file at the close.
    return SettingManage::save_edited_settings(path, QByteArray(text.toUtf8().constData()));
}

bool SettingsFileDialog::save(const QString &text)
{
    if (!SettingManage::clear_for_save(tmp_path, shown_tmp))
        return false;
    const bool saved = save_text(tmp_path, text);
    // Its old bytes or the text: either way what the user has seen now.
    shown_tmp = FileCodeBase64::file_bytes(tmp_path);
    if (!saved)
        return false;
    // The temporary file holds the edit from here on: every close writes
    // it back, or keeps it when that fails.
    write_back = true;
    return SettingManage::write_edited_settings_back(tmp_path, file_path);
}

void SettingsFileDialog::on_pb_SaveFile_clicked()
{
    if (save(ui->txed_File->document()->toPlainText()))
        close();
    else
        tell_not_saved();
}

// Opened, not run in a loop of its own: the editor stays open with the
// text, and takes input again once the message is acknowledged.
void SettingsFileDialog::tell_not_saved()
{
    auto *message = new QMessageBox(QMessageBox::Warning, windowTitle(), tr("设置未能保存，编辑的内容仍在窗口中。"),
                                    QMessageBox::Ok, this);
    message->setAttribute(Qt::WA_DeleteOnClose);
    message->open();
}

void SettingsFileDialog::on_pb_Cancle_clicked()
{
    close();
}

void SettingsFileDialog::reject()
{
    close();
}

void SettingsFileDialog::closeEvent(QCloseEvent *event)
{
    event->accept();
    // The settings file was not decoded, and nothing was saved: it is not
    // written over, and the temporary file is not the editor's.
    if (!write_back)
        return;
    // Written again after a Cancel too, from the temporary file as the
    // editor found or left it. When that fails the temporary file is the
    // only copy of the edit, kept aside or in place: it is not removed.
    if (!SettingManage::write_back_settings(tmp_path, file_path))
        return;
    // A store made while the editor was open (a card opened meanwhile)
    // works on the temporary file and writes it back when it goes.
    if (!SettingManage::isInited())
        QFile::remove(tmp_path);
}
