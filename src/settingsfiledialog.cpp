#include "settingsfiledialog.h"

#include "ui_settingsfiledialog.h"

#include "User/Module/settingmanage/basefolder.h"
#include "User/Module/settingmanage/settingmanage.h"

#include <QCloseEvent>
#include <QDir>
#include <QMessageBox>

namespace {

QString settingsPath(const char *name)
{
    return settingsBaseFolder() + QLatin1String(name);
}

} // namespace

SettingsFileDialog::SettingsFileDialog(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui_SettingsFileDialog)
    , edit(settingsPath("/settings/tmp"), settingsPath("/settings/cTc0MTAuaW5p"))
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    // What the user types goes into the text; the buttons come first in
    // the form's focus chain, and Return or a space would press Save.
    ui->txed_File->setFocus();

    // The store writes its temporary file back and removes it; from here
    // on the editor owns that file until it closes.
    SettingManage::destroy_instance();

    edit.open([this](const QByteArray &bytes) {
        // Up to the first zero byte, as the text travels through C strings.
        ui->txed_File->setPlainText(QString::fromUtf8(bytes.constData()));
        shown_text = text();
        return shown_text.toUtf8();
    });
}

SettingsFileDialog::~SettingsFileDialog()
{
    delete ui;
}

QString SettingsFileDialog::text() const
{
    // toPlainText() would turn a no-break space into a space and a line
    // separator into a line break; the raw text keeps both and separates
    // the lines (the document's blocks) by paragraph separators.
    QString raw = ui->txed_File->document()->toRawText();
    return raw.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
}

void SettingsFileDialog::on_pb_SaveFile_clicked()
{
    // Nothing to store: the editor closes as after Quit.
    const QString typed = text();
    if (typed == shown_text) {
        close();
        return;
    }
    const FileFault fault = edit.save(IniText(QByteArray(typed.toUtf8().constData())));
    if (fault.isNone())
        close();
    else
        tell_not_saved(fault);
}

// Opened, not run in a loop of its own: the editor stays open with the
// text, and takes input again once the message is acknowledged.
void SettingsFileDialog::tell_not_saved(const FileFault &fault)
{
    auto *message = new QMessageBox(QMessageBox::Warning, windowTitle(), not_saved_text(fault), QMessageBox::Ok,
                                    this);
    message->setAttribute(Qt::WA_DeleteOnClose);
    message->open();
}

QString SettingsFileDialog::not_saved_text(const FileFault &fault)
{
    const QString path = QDir::toNativeSeparators(fault.path());
    switch (fault.cause()) {
    case FileFault::Cause::NoRoom:
        return tr("设置未能保存：磁盘空间已满。请腾出空间后再按“保存”，或按“取消”保留原来的设置。编辑的内容仍在窗口中。");
    case FileFault::Cause::CannotRead:
        return tr("设置未能保存：程序无权读取 %1。请将其设为可读后再按“保存”，或按“取消”保留原来的设置。编辑的内容仍在窗口中。")
            .arg(path);
    case FileFault::Cause::CannotWrite:
        return tr("设置未能保存：程序无权写入 %1。请将其设为可写后再按“保存”，或按“取消”保留原来的设置。编辑的内容仍在窗口中。")
            .arg(path);
    case FileFault::Cause::NoFolder:
        return tr("设置未能保存：文件夹 %1 不存在。请创建该文件夹后再按“保存”，或按“取消”保留原来的设置。编辑的内容仍在窗口中。")
            .arg(path);
    case FileFault::Cause::None:
    case FileFault::Cause::Unknown:
        break;
    }
    return tr("设置未能保存（debuglog.txt 中记录了未能写入的文件）。可再按“保存”重试，或按“取消”保留原来的设置。编辑的内容仍在窗口中。");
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
    edit.close();
}
