#include "program.h"

#include "logutilities.h"
#include "mainwindow.h"

#include "User/Module/settingmanage/settingmanage.h"

#include <QApplication>
#include <QDebug>

namespace {

constexpr int kEnglish = 1;

// The start-up banner's picture: printable ASCII, at most 66 characters a
// line, each line ended by CR LF.
const char FileArray[] =
    "\r\n"
    "                  .-~~~~~~~~~~~~~~~~~~~~~~-.\r\n"
    "               .-'                          '-.\r\n"
    "             .'     .--------------------.     '.\r\n"
    "            /     .'                      '.     \\\r\n"
    "           /     /                          \\     \\\r\n"
    "          |     |                            |     |\r\n"
    "          |     |                            |     |\r\n"
    "       .--+--.  |                            |  .--+--.\r\n"
    "      /  ___  \\ |                            | /  ___  \\\r\n"
    "     |  /   \\  ||                            ||  /   \\  |\r\n"
    "     |  | M |  ||                            ||  | S |  |\r\n"
    "     |  \\___/  ||                            ||  \\___/  |\r\n"
    "      \\       / |                            | \\       /\r\n"
    "       '-----'  |                            |  '-----'\r\n"
    "          \\__\r\n"
    "             \\___\r\n"
    "                 \\___o\r\n"
    "\r\n"
    "    ___   _____ _  _   _ _\r\n"
    "   / _ \\ |___  | || | / / |   HEADSET UPGRADE\r\n"
    "  | | | |   / /| || |_| | |   master + slave, over the serial\r\n"
    "  | |_| |  / / |__   _| | |   line: MCU, DSP and RTX firmware\r\n"
    "   \\__\\_\\ /_/     |_| |_|_|\r\n"
    "\r\n"
    "==============================================================\r\n";

} // namespace

Program::Program()
{
    qInstallMessageHandler(myMessageHandler);
    // The first message of the run: it empties the log file and heads it.
    qDebug() << Qt::endl << FileArray << "app build  time is " << __DATE__ << __TIME__ << Qt::endl;

    // The first use of the settings store, on the main thread. A failed
    // load leaves the source texts, which are Chinese.
    const int language = SettingManage::get_setting(QStringLiteral("Config/Language")).toInt();
    translator.load(cataloguePath(language));
    QCoreApplication::installTranslator(&translator);
}

Program::~Program()
{
    // A tool may end the event loop while the window is still open: its
    // close handling shuts the system down in order all the same.
    if (main_window)
        main_window->close();
    QCoreApplication::removeTranslator(&translator);
    main_window.reset();
}

MainWindow *Program::showMainWindow()
{
    if (!main_window)
        main_window = std::make_unique<MainWindow>();
    main_window->show();
    return main_window.get();
}

int Program::exec()
{
    showMainWindow();
    return QApplication::exec();
}

QString Program::cataloguePath(int language)
{
    return language == kEnglish ? QStringLiteral(":/tr/lingo_EN.qm") : QStringLiteral(":/tr/lingo_zh_CN.qm");
}

const char *Program::startPicture()
{
    return FileArray;
}
