#include "settingsfiledialog.h"

#include "ui_settingsfiledialog.h"

#include "User/Module/settingmanage/basefolder.h"
#include "User/Module/settingmanage/settingmanage.h"

#include <QByteArray>
#include <QCloseEvent>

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
    tmp_file.setFileName(tmp_path);

    // A missing or empty settings file leaves the temporary file as it is:
    // absent, or left over from earlier. One that cannot be decoded exactly
    // shows as no settings.
    write_back = SettingManage::decode_settings_file(file_path, tmp_path);
    QByteArray bytes;
    if (write_back && tmp_file.open(QIODevice::ReadOnly)) {
        bytes = tmp_file.readAll();
        tmp_file.close();
    }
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

void SettingsFileDialog::on_pb_SaveFile_clicked()
{
    // A failed write loses the edit but keeps the temporary file whole.
    if (save_text(tmp_file.fileName(), ui->txed_File->document()->toPlainText()))
        write_back = true;
    close();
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
