#include "mainwindow.h"

#include "ui_mainwindow.h"

#include "settingsfiledialog.h"
#include "windowlook.h"

#include "User/App/uartprobe/uartprobe.h"
#include "User/App/uimanage/uimanage.h"
#include "User/Module/buffmanage/buffmanage.h"
#include "User/Module/communication/communication.h"
#include "User/Module/settingmanage/settingmanage.h"
#include "User/Module/upgvermanage/upgvermanage.h"
#include "User/Utilities/myfontloader/myfontloader.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>

namespace {

constexpr int kLinkNotePixelSize = 12;
constexpr int kAnimIntervalMs = 500;
constexpr int kAnimDotStates = 4; // no dot, one, two, three

const char kDefaultAccessCode[] = "KV926";
const char kEditorTitle[] = "ini文件编辑";

} // namespace

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
    , ui(new Ui_MainWindow)
{
    ui->setupUi(this);
    setFramelessLook(this);

    logo = SettingManage::get_setting(QStringLiteral("Config/Logo")).toInt();
    ui->lb_Manu_CV->setVisible(logo != 0);
    ui->lb_Menu_VR->setVisible(logo == 0);
    access_code = access_code_of(SettingManage::get_setting(QStringLiteral("Config/AccessCode")));

    font_init();

    anim_timer = new QTimer(this);
    link_note = tr("请连接设备");
    connect(anim_timer, &QTimer::timeout, this, &MainWindow::anim_tick);
    anim_timer->start(kAnimIntervalMs);

    // Connected before the card manager's connection, so that on each find
    // report this window hides first and the cards open after it.
    connect(UartProbe::get_instance(), &UartProbe::signal_find_dev, this, &MainWindow::slot_find_dev);
    // The prober's scan thread asks the card manager about open cards; made
    // here, the manager belongs to the main thread.
    UiManage::get_instance();
    UartProbe::get_instance()->Start();
    connect(UiManage::get_instance(), &UiManage::signal_UiList_all_finished, this,
            &MainWindow::slot_not_find_dev);
    UiManage::get_instance()->Start();
}

MainWindow::~MainWindow()
{
    delete ui;
}

void MainWindow::font_init()
{
    font_id = MyFontLoader::get_instance()->load_font(EM_MYFONT_REGULAR);
    QFont font(loggedFontFamily(font_id, "msyh_r = "));
    font.setPixelSize(kLinkNotePixelSize);
    ui->lb_LinkNote->setFont(font);
}

QString MainWindow::access_code_of(const QVariant &setting)
{
    const QString code = setting.toString();
    return code.isEmpty() ? QString::fromLatin1(kDefaultAccessCode) : code;
}

// --- status line ---------------------------------------------------------

void MainWindow::anim_tick()
{
    const QString dots(dot_count, QLatin1Char('.'));
    dot_count = (dot_count + 1) % kAnimDotStates;
    ui->lb_LinkNote->clear();
    ui->lb_LinkNote->setText(link_note + dots);
}

// --- the prober's and the card manager's reports -------------------------

void MainWindow::slot_find_dev()
{
    hide();
}

void MainWindow::slot_not_find_dev()
{
    show();
}

void MainWindow::slot_hide_this()
{
    hide();
}

void MainWindow::on_pb_Close_clicked()
{
    close();
}

void MainWindow::on_pb_Minimize_clicked()
{
    showMinimized();
}

// --- dragging and clicking -------------------------------------------------

void MainWindow::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        drag_pressed = true;
        drag_moved = false;
        drag_offset = event->globalPos() - pos();
        event->accept();
    }
}

void MainWindow::mouseMoveEvent(QMouseEvent *event)
{
    if (drag_pressed) {
        drag_moved = true;
        move(event->globalPos() - drag_offset);
        event->accept();
    }
}

void MainWindow::mouseReleaseEvent(QMouseEvent *event)
{
    Q_UNUSED(event);
    drag_pressed = false;
    if (drag_moved)
        return;
    // A click: the prober is asked to start (it only says so when it runs).
    UartProbe::get_instance()->Start();
    link_note = tr("请连接设备");
}

// --- the access code -------------------------------------------------------

void MainWindow::keyPressEvent(QKeyEvent *event)
{
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) {
        // Up to a NUL character, as the text travels through C strings.
        typed += QString::fromUtf8(event->text().toUtf8().constData());
        return;
    }
    if (typed.contains(access_code))
        open_settings_editor();
    typed.clear();
}

void MainWindow::open_settings_editor()
{
    auto *editor = new SettingsFileDialog;
    editor->setWindowTitle(QString::fromUtf8(kEditorTitle));
    editor->setModal(true);
    editor->setAttribute(Qt::WA_DeleteOnClose);
    editor->show();
}

// --- exit --------------------------------------------------------------

void MainWindow::closeEvent(QCloseEvent *event)
{
    event->accept();
    // Once: a later close (the program object closes the window when a
    // tool ends the event loop first) finds nothing left to shut down.
    if (exit_done)
        return;
    exit_done = true;

    // Neither hidden nor shown again during the shutdown.
    disconnect(UartProbe::get_instance(), &UartProbe::signal_find_dev, this, &MainWindow::slot_find_dev);
    disconnect(UiManage::get_instance(), &UiManage::signal_UiList_all_finished, this,
               &MainWindow::slot_not_find_dev);
    // Shown by the animation while the stops below serve events.
    link_note = tr("正在退出");

    UartProbe::get_instance()->Stop();
    UiManage::get_instance()->Stop();
    // The stop closed every card; a closed card deletes itself later. The
    // cards go now, each ending its worker's run and thread, so that no
    // worker outlives the objects below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    UartProbe::destroy_instance();
    UiManage::destroy_instance();
    Communication::destroy_instance();
    BuffManage::destroy_instance();
    UpgVerManage::destroy_instance();
    // Last: writes the settings back.
    SettingManage::destroy_instance();
}
