#ifndef PROGRAM_H
#define PROGRAM_H

#include <QString>
#include <QTranslator>

#include <memory>

class MainWindow;

// The program's start-up and run, shared by main() and by tools that run
// the program's real windows (the harness):
//
//   QApplication app(argc, argv);
//   Program program;   // log handler, start-up banner, catalogue
//   ...                // a tool installs its port source here
//   return program.exec();
//
// The main window starts the prober and the card manager when it is made,
// so whatever they must see is set up before showMainWindow() or exec().
// The application object must exist first and outlive the program object.
class Program
{
public:
    // Installs the message handler, writes the start-up banner as the first
    // record of the log, reads "Config/Language" (which makes the settings
    // store) and installs the catalogue it names.
    Program();
    // Closes the main window (which shuts the system down, unless its close
    // did so already), removes the catalogue and deletes the window.
    ~Program();
    Program(const Program &) = delete;
    Program &operator=(const Program &) = delete;

    // Makes the main window (once) and shows it.
    MainWindow *showMainWindow();
    // The main window, or null before showMainWindow().
    MainWindow *mainWindow() const { return main_window.get(); }
    // Shows the main window and runs the event loop until the window has
    // closed (its close handling ends everything else) or a tool ends the
    // loop; the loop's result.
    int exec();

    // The built-in catalogue for a "Config/Language" value: English for 1,
    // Chinese for any other value.
    static QString cataloguePath(int language);
    // The picture of the start-up banner: 26 lines, each ended by CR LF.
    static const char *startPicture();

private:
    QTranslator translator;
    std::unique_ptr<MainWindow> main_window;
};

#endif // PROGRAM_H
