#ifndef MAINWINDOW_H
#define MAINWINDOW_H

#include <QMainWindow>
#include <QPoint>
#include <QString>
#include <QVariant>

class QCloseEvent;
class QKeyEvent;
class QMouseEvent;
class QTimer;
class Ui_MainWindow;

// The program's first window: a frameless waiting screen whose status line
// ends in animated dots. Making it starts the card manager and the prober;
// it hides while device cards are open and shows again when the last one
// has closed. Typing the access code, then Return or Enter, opens the
// settings editor. Closing it shuts the whole system down in order: the
// prober and the card manager are stopped, every card is destroyed with
// its worker, then the process-wide objects go and the settings are
// written back. Main thread only.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // The access code a "Config/AccessCode" setting gives: the setting's
    // text, or the shipped code when the key is missing or empty (an empty
    // code would open the editor at every Return).
    static QString access_code_of(const QVariant &setting);

public slots:
    void slot_find_dev();
    void slot_not_find_dev();
    void slot_hide_this();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private slots:
    void on_pb_Close_clicked();
    void on_pb_Minimize_clicked();
    void anim_tick();

private:
    void font_init();
    void open_settings_editor();

    Ui_MainWindow *ui;
    bool drag_pressed = false;
    QPoint drag_offset;
    bool drag_moved = false;
    QString link_note;
    QTimer *anim_timer = nullptr;
    int font_id = -1;
    int logo = 0;
    QString access_code;
    // Text typed since the last Return or Enter.
    QString typed;
    int dot_count = 0;
    bool exit_done = false;
};

#endif // MAINWINDOW_H
