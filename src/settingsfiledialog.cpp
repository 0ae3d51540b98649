#include "settingsfiledialog.h"

#include "ui_settingsfiledialog.h"

#include "User/Module/settingmanage/basefolder.h"
#include "User/Module/settingmanage/settingmanage.h"

#include <QCloseEvent>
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

    // The store writes its temporary file back and removes it; from here
    // on the editor owns that file until it closes.
    SettingManage::destroy_instance();

    const QByteArray bytes = edit.open();
    // Up to the first zero byte, as the text travels through C strings.
    ui->txed_File->setPlainText(QString::fromUtf8(bytes.constData()));
    shown_text = text();
    if (shown_text.toUtf8() != edit.shownText())
        edit.shownInexactly();
}

SettingsFileDialog::~SettingsFileDialog()
{
    delete ui;
}

bool SettingsFileDialog::save_text(const QString &path, const QString &text)
{
    // Replaced whole or not at all: a cut-off temporary file would be
    // encoded into the settings file at the close.
    return SettingsEdit::save_tmp(path, QByteArray(text.toUtf8().constData()));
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
    // The text as shown stands for the bytes it was shown from, also
    // where the widget could not show them exactly.
    const QString typed = text();
    const QByteArray ini = typed == shown_text ? edit.shownText() : QByteArray(typed.toUtf8().constData());
    if (edit.save(ini))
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
    edit.close();
}
