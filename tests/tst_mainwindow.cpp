// The main window: its window and logo, the status line's font and
// animation, dragging versus clicking, the access code, hiding for a card,
// the exit order (during a scan round, and with a card in the middle of an
// upgrade), and screenshots in both languages.
#include "mainwindow.h"

#include "devcarddialog.h"
#include "settingsfiledialog.h"
#include "User/App/uartprobe/uartprobe.h"
#include "User/App/upgradedev/upgradedev.h"
#include "User/Module/settingmanage/settingmanage.h"
#include "User/Utilities/myfontloader/myfontloader.h"
#include "support/fontfolder.h"
#include "support/headsetsim/headsetsim.h"
#include "support/installedcatalogue.h"
#include "support/messagecapture.h"
#include "support/packagefixture.h"
#include "support/proberig.h"
#include "support/settingsfixture.h"
#include "support/testdir.h"
#include "support/testfiles.h"

#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QThreadPool>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <memory>

namespace {

constexpr int kAnimIntervalMs = 500;
constexpr int kAnimWaitMs = 2000;
// A headset's first answer: the prober's idle pause, a round and room.
constexpr int kFoundMs = 10000;
// A round with a query nobody answers: reply time, bound and room.
constexpr int kRoundMs = 5000;
constexpr int kThreadsEndMs = 5000;

const QString kTmp = QStringLiteral("./settings/tmp");
const QString kWaiting = QStringLiteral("请连接设备");
const QString kExiting = QStringLiteral("正在退出");

// The port listing the prober sees while the object lives.
struct Ports : PortList
{
    Ports() { install(); }
    ~Ports() { uninstall(); }
};

// The threads of this process, less the toolkit's global thread pool
// (image conversions start some, and they linger until they expire).
int threadCount()
{
    int count = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile name(tasks.filePath(task + QStringLiteral("/comm")));
        if (!name.open(QIODevice::ReadOnly) || name.readAll().trimmed() != "Thread (pooled)")
            ++count;
    }
    return count;
}

// The main window as the program makes it, shown; closed (which shuts the
// system down) and deleted when the object goes, unless the test closed it.
class Window
{
public:
    Window()
        : m_window(new MainWindow)
    {
        m_window->show();
    }
    ~Window()
    {
        if (!m_closed)
            m_window->close();
        delete m_window;
    }
    Window(const Window &) = delete;
    Window &operator=(const Window &) = delete;

    MainWindow *operator->() const { return m_window; }
    MainWindow *get() const { return m_window; }
    void close()
    {
        m_closed = true;
        m_window->close();
    }

    template<typename T = QWidget>
    T *widget(const char *name) const
    {
        return m_window->findChild<T *>(QString::fromLatin1(name));
    }
    QString linkNote() const { return widget<QLabel>("lb_LinkNote")->text(); }
    QTimer *animTimer() const { return m_window->findChild<QTimer *>(); }
    // The next animation steps, as the status line shows them.
    QStringList nextLinkNotes(int count) const
    {
        QStringList notes;
        QSignalSpy ticks(animTimer(), &QTimer::timeout);
        while (notes.size() < count && ticks.wait(kAnimWaitMs))
            notes << linkNote();
        return notes;
    }

private:
    MainWindow *m_window;
    bool m_closed = false;
};

// The settings editors that are open.
QList<SettingsFileDialog *> editors()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QList<SettingsFileDialog *> found;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *editor = qobject_cast<SettingsFileDialog *>(w); editor && editor->isVisible())
            found << editor;
    }
    return found;
}

QList<DevCardDialog *> cards()
{
    QList<DevCardDialog *> found;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *card = qobject_cast<DevCardDialog *>(w); card && card->isVisible())
            found << card;
    }
    return found;
}

void sendMouse(QWidget *w, QEvent::Type type, const QPoint &global, Qt::MouseButton button,
               Qt::MouseButtons buttons)
{
    QMouseEvent event(type, w->mapFromGlobal(global), global, button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &event);
}

// Index of the first record of a process-wide object's destruction: from
// path, by destroy_instance, with the text "delete"; from index from on, -1
// when there is none.
int deleteRecord(const QStringList &messages, const QString &path, int from = 0)
{
    const QRegularExpression record(QStringLiteral("^\\[ %1 : \\d+ : destroy_instance .*\\] ?\n delete$")
                                        .arg(QRegularExpression::escape(path)),
                                    QRegularExpression::DotMatchesEverythingOption);
    for (int i = from; i < messages.size(); ++i) {
        if (record.match(messages.at(i)).hasMatch())
            return i;
    }
    return -1;
}

// The first path of order whose destruction record is missing or comes
// before the one of the path before it; empty when all are in order.
QString outOfOrder(const QStringList &messages, const QStringList &order)
{
    int at = 0;
    for (const QString &path : order) {
        at = deleteRecord(messages, path, at);
        if (at < 0)
            return path;
    }
    return QString();
}

int deleteRecords(const QStringList &messages, const QString &path)
{
    int count = 0;
    for (int at = deleteRecord(messages, path); at >= 0; at = deleteRecord(messages, path, at + 1))
        ++count;
    return count;
}

// The process-wide objects' destruction records must come in this order.
const QStringList kExitOrder = {
    QStringLiteral("User/App/uartprobe"),        QStringLiteral("User/App/uimanage"),
    QStringLiteral("User/Module/communication"), QStringLiteral("User/Module/buffmanage"),
    QStringLiteral("User/Module/upgvermanage"),  QStringLiteral("User/Module/settingmanage"),
};

// A package whose versions for the simulator's hardware version are newer
// than what a simulated headset reports.
bool buildNewerPackage()
{
    PackageFixture package;
    return package.buildStandard(PackageFixture::IndexEntry{
        QStringLiteral("HW1.0"), QStringLiteral("V1.0.1"), QStringLiteral("RTX1.1"),
        QStringLiteral("V1.0.1"), QStringLiteral("RTX1.1")});
}

} // namespace

// Sees the prober's scan thread end, from the scan thread itself: at its
// first round's find signal it connects to that thread's finished signal.
// Connected by name, so that the toolkit deletes no slot object of ours
// that the scan thread ran: ThreadSanitizer does not see the thread's end
// that orders the two.
class ScanThreadWatch : public QObject
{
    Q_OBJECT

public:
    explicit ScanThreadWatch(UartProbe *probe)
    {
        connect(probe, SIGNAL(signal_find_dev()), this, SLOT(roundFound()), Qt::DirectConnection);
    }
    std::atomic<bool> ended{false};

private slots:
    void roundFound()
    {
        if (!m_watching.exchange(true))
            connect(QThread::currentThread(), SIGNAL(finished()), this, SLOT(threadFinished()), Qt::DirectConnection);
    }
    void threadFinished() { ended = true; }

private:
    std::atomic<bool> m_watching{false};
};

class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void window();
    void logoBySetting_data();
    void logoBySetting();
    void statusLineFont_data();
    void statusLineFont();
    void animation();
    void dragOrClick_data();
    void dragOrClick();
    void accessCode_data();
    void accessCode();
    void closeDuringAScanRound();
    void closeWithACardInAnUpgrade();
    void screenshots_data();
    void screenshots();

private:
    std::unique_ptr<TestDir> m_dir;
};

void TestMainWindow::initTestCase()
{
    // The toolkit converts the window's large pictures on its thread pool;
    // with one pool thread no two of them meet in the pool's queue under a
    // lock that ThreadSanitizer cannot see (tests/tsan.supp).
    QThreadPool::globalInstance()->setMaxThreadCount(1);
}

void TestMainWindow::init()
{
    m_dir = std::make_unique<TestDir>();
    QVERIFY(m_dir->isValid());
}

void TestMainWindow::cleanup()
{
    QVERIFY(cards().isEmpty());
    m_dir.reset();
}

void TestMainWindow::window()
{
    Ports ports;
    Window window;
    QCOMPARE(window->windowFlags() & ~Qt::WindowType_Mask, Qt::FramelessWindowHint);
    QVERIFY(window->testAttribute(Qt::WA_TranslucentBackground));
    QCOMPARE(window->size(), QSize(610, 330));
    QCOMPARE(window->minimumSize(), window->maximumSize());
    auto *shadow = qobject_cast<QGraphicsDropShadowEffect *>(window->graphicsEffect());
    QVERIFY(shadow);
    QCOMPARE(shadow->offset(), QPointF(0, 0));
    QCOMPARE(shadow->color(), QColor(QStringLiteral("#444444")));
    QCOMPARE(shadow->blurRadius(), 10.0);
    QCOMPARE(window.animTimer()->interval(), kAnimIntervalMs);
    QVERIFY(window.animTimer()->isActive());
}

void TestMainWindow::logoBySetting_data()
{
    QTest::addColumn<QString>("logo"); // empty: no such key
    QTest::addColumn<bool>("maker");
    QTest::newRow("missing") << QString() << false;
    QTest::newRow("0") << QStringLiteral("0") << false;
    QTest::newRow("1") << QStringLiteral("1") << true;
    QTest::newRow("2") << QStringLiteral("2") << true;
    QTest::newRow("not a number") << QStringLiteral("yes") << false;
}

void TestMainWindow::logoBySetting()
{
    QFETCH(QString, logo);
    QFETCH(bool, maker);

    SettingsFixture::Values values{{QStringLiteral("Config/Language"), QStringLiteral("0")}};
    if (!logo.isEmpty())
        values.append({QStringLiteral("Config/Logo"), logo});
    QVERIFY(SettingsFixture::writeSettings(values));
    Ports ports;
    Window window;
    QCOMPARE(window.widget("lb_Manu_CV")->isVisible(), maker);
    QCOMPARE(window.widget("lb_Menu_VR")->isVisible(), !maker);
}

void TestMainWindow::statusLineFont_data()
{
    QTest::addColumn<bool>("fonts");
    QTest::newRow("fonts in Font/") << true;
    QTest::newRow("no fonts") << false;
}

void TestMainWindow::statusLineFont()
{
    QFETCH(bool, fonts);

    MyFontLoader::destroy_instance();
    FontFolder folder;
    if (fonts)
        QVERIFY(folder.placeAll());
    MessageCapture log;
    Ports ports;
    Window window;

    const QFont font = window.widget("lb_LinkNote")->font();
    const QString family = fonts ? QStringLiteral("DejaVu Sans") : QGuiApplication::font().family();
    QCOMPARE(font.family(), family);
    QCOMPARE(font.pixelSize(), 12);
    QCOMPARE(font.bold(), false);
    QCOMPARE(font.italic(), false);
    QCOMPARE(log.count(QStringLiteral("msyh_r =  \"%1\"").arg(family)), 1);
    window.close();
    MyFontLoader::destroy_instance();
}

void TestMainWindow::animation()
{
    InstalledCatalogue english(true);
    Ports ports;
    Window window;
    const QString waiting = QStringLiteral("Please connect the device");
    const QStringList notes = window.nextLinkNotes(5);
    QCOMPARE(notes, (QStringList{waiting, waiting + ".", waiting + "..", waiting + "...", waiting}));
}

void TestMainWindow::dragOrClick_data()
{
    QTest::addColumn<QPoint>("moveBy"); // (0, 0): no move event at all
    QTest::addColumn<bool>("click");
    QTest::newRow("click") << QPoint(0, 0) << true;
    QTest::newRow("drag") << QPoint(40, 25) << false;
    QTest::newRow("drag and back") << QPoint(0, 0) << false;
}

void TestMainWindow::dragOrClick()
{
    QFETCH(QPoint, moveBy);
    QFETCH(bool, click);

    Ports ports;
    Window window;
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    const QPoint start = window->pos();
    const QPoint grip = window->mapToGlobal(QPoint(300, 150));
    MessageCapture log;

    sendMouse(window.get(), QEvent::MouseButtonPress, grip, Qt::LeftButton, Qt::LeftButton);
    if (QTest::currentDataTag() != QByteArray("click")) {
        sendMouse(window.get(), QEvent::MouseMove, grip + QPoint(40, 25), Qt::NoButton, Qt::LeftButton);
        sendMouse(window.get(), QEvent::MouseMove, grip + moveBy, Qt::NoButton, Qt::LeftButton);
    }
    sendMouse(window.get(), QEvent::MouseButtonRelease, grip + moveBy, Qt::LeftButton, Qt::NoButton);

    QCOMPARE(window->pos(), start + moveBy);
    // A click asks the running prober to start, which it declines.
    QCOMPARE(log.messages().filter(QStringLiteral("Already started!")).size(), click ? 1 : 0);
    // Moving without a press moves nothing.
    sendMouse(window.get(), QEvent::MouseMove, grip + QPoint(90, 90), Qt::NoButton, Qt::NoButton);
    QCOMPARE(window->pos(), start + moveBy);
}

void TestMainWindow::accessCode_data()
{
    QTest::addColumn<QString>("setting"); // "<missing>": no such key
    QTest::addColumn<QStringList>("lines"); // each typed, then Return
    QTest::addColumn<QList<int>>("editorsAfter"); // editors open after each line

    const QString missing = QStringLiteral("<missing>");
    QTest::newRow("shipped code") << missing << QStringList{"KV926"} << QList<int>{1};
    QTest::newRow("second Return opens nothing") << missing << QStringList{"KV926", ""} << QList<int>{1, 1};
    QTest::newRow("with text around it") << missing << QStringList{"xxKV926yy"} << QList<int>{1};
    QTest::newRow("wrong, then right") << missing << QStringList{"KV92", "KV926"} << QList<int>{0, 1};
    QTest::newRow("split by a Return") << missing << QStringList{"KV9", "26"} << QList<int>{0, 0};
    QTest::newRow("case matters") << missing << QStringList{"kv926"} << QList<int>{0};
    QTest::newRow("own code") << QStringLiteral("A1b2C") << QStringList{"KV926", "A1b2C"} << QList<int>{0, 1};
    QTest::newRow("own code with a comma") << QStringLiteral("a,b") << QStringList{"KV926", "a,b"} << QList<int>{0, 1};
    QTest::newRow("empty setting: shipped code")
        << QString() << QStringList{"", "KV926"} << QList<int>{0, 1};
}

void TestMainWindow::accessCode()
{
    QFETCH(QString, setting);
    QFETCH(QStringList, lines);
    QFETCH(QList<int>, editorsAfter);

    SettingsFixture::Values values{{QStringLiteral("Config/Language"), QStringLiteral("0")}};
    if (setting != QStringLiteral("<missing>"))
        values.append({QStringLiteral("Config/AccessCode"), setting});
    QVERIFY(SettingsFixture::writeSettings(values));
    Ports ports;
    Window window;

    for (int i = 0; i < lines.size(); ++i) {
        QTest::keyClicks(window.get(), lines.at(i));
        // The keypad's Enter counts as Return.
        QTest::keyClick(window.get(), i % 2 ? Qt::Key_Enter : Qt::Key_Return);
        QCOMPARE(editors().size(), editorsAfter.at(i));
    }
    for (SettingsFileDialog *editor : editors()) {
        QCOMPARE(editor->windowTitle(), QStringLiteral("ini文件编辑"));
        QVERIFY(editor->isModal());
        QVERIFY(editor->testAttribute(Qt::WA_DeleteOnClose));
        QVERIFY(!editor->parent());
        editor->close();
    }
    QVERIFY(editors().isEmpty());
}

void TestMainWindow::closeDuringAScanRound()
{
    const QByteArray ini = "[Config]\nLanguage=0\nLogo=1\n";
    const QByteArray edited = "[Config]\nLanguage=0\nLogo=2\n";
    QVERIFY(SettingsFixture::writeSettingsFileWithLineEnd(ini));
    // A headset that never answers keeps the prober in its round.
    HeadsetSim silent;
    QVERIFY(silent.start());
    QVERIFY(silent.setFault(SimStep::Identity, FaultKind::Silent, 0));
    Ports ports;
    ports.set({silent.portName()});
    const int threadsBefore = threadCount();
    MessageCapture log;

    {
        Window window;
        QVERIFY(silent.waitForEvent(SimStep::Identity, kRoundMs));
        QVERIFY(QFile::exists(kTmp));
        // Settings changed while the program runs reach the settings file
        // at its end.
        QVERIFY(writeFileBytes(kTmp, edited));
        window.close();
        QVERIFY(window->isHidden());

        // The exit text, still animated.
        const QStringList notes = window.nextLinkNotes(2);
        QCOMPARE(notes.size(), 2);
        for (const QString &note : notes)
            QVERIFY2(note.startsWith(kExiting), qPrintable(note));
    }

    // The package index is made with the first card: there was none.
    QStringList order = kExitOrder;
    order.removeAll(QStringLiteral("User/Module/upgvermanage"));
    const QStringList messages = log.messages();
    QCOMPARE(outOfOrder(messages, order), QString());
    // Each destroyed once, each stopped after it had been started.
    for (const QString &path : kExitOrder)
        QCOMPARE(deleteRecords(messages, path), order.contains(path) ? 1 : 0);
    QCOMPARE(messages.filter(QStringLiteral("Not Start")).size(), 0);

    // The settings written back: one line, the decoded copy gone.
    QCOMPARE(SettingsFixture::settingsFileBytes(), edited.toBase64());
    QCOMPARE(fileState(kTmp), QByteArray("<absent>"));
    QVERIFY(!SettingManage::isInited());
    // The scan thread has ended.
    QTRY_COMPARE_WITH_TIMEOUT(threadCount(), threadsBefore, kThreadsEndMs);
}

void TestMainWindow::closeWithACardInAnUpgrade()
{
    QVERIFY(SettingsFixture::writeSettings({{QStringLiteral("Config/Language"), QStringLiteral("0")},
                                            {QStringLiteral("Config/MS_Func"), QStringLiteral("1")}}));
    QVERIFY(buildNewerPackage());
    HeadsetSim headset;
    QVERIFY(headset.start());
    Ports ports;
    ports.set({headset.portName()});
    const int threadsBefore = threadCount();

    // The main window hides before the card shows.
    QStringList shown;
    struct ShowWatch : QObject
    {
        QStringList *shown;
        bool eventFilter(QObject *o, QEvent *e) override
        {
            if (o->isWidgetType() && static_cast<QWidget *>(o)->isWindow()
                && (e->type() == QEvent::Show || e->type() == QEvent::Hide))
                shown->append(QString::fromLatin1(o->metaObject()->className())
                              + (e->type() == QEvent::Show ? " shown" : " hidden"));
            return false;
        }
    } watch;
    watch.shown = &shown;
    qApp->installEventFilter(&watch);

    ScanThreadWatch scanThread(UartProbe::get_instance());
    MessageCapture log;
    Window window;
    QTRY_COMPARE_WITH_TIMEOUT(cards().size(), 1, kFoundMs);
    QVERIFY(window->isHidden());
    const QRegularExpression windows(QStringLiteral("^(MainWindow|DevCardDialog) "));
    QCOMPARE(shown.filter(windows), (QStringList{"MainWindow shown", "MainWindow hidden", "DevCardDialog shown"}));
    shown.clear();

    QPointer<DevCardDialog> card = cards().first();
    QPointer<UpgradeDev> worker = card->worker();
    QPushButton *upgrade = card->findChild<QPushButton *>(QStringLiteral("pb_Upg_Yes"));
    QVERIFY(upgrade && upgrade->isVisible());
    QTest::mouseClick(upgrade, Qt::LeftButton);
    // After its first start command the worker pauses for seconds with
    // the port let go: the close comes in that pause.
    QVERIFY(headset.waitForEvent(SimStep::McuStart, kRoundMs));
    QVERIFY(worker->isRunning());

    // Where in the log the card and its worker were gone.
    int cardGoneAt = -1;
    int workerGoneAt = -1;
    connect(card, &QObject::destroyed, this, [&] { cardGoneAt = log.messages().size(); });
    connect(worker, &QObject::destroyed, this, [&] { workerGoneAt = log.messages().size(); });
    // The prober is stopped before the cards are closed.
    int closeReports = 0;
    bool scanEndedAtFirstReport = false;
    connect(card, &DevCardDialog::signal_Dialog_finished, this, [&] {
        if (closeReports++ == 0)
            scanEndedAtFirstReport = scanThread.ended;
    });

    window.close();
    QCOMPARE(closeReports, 1);
    QVERIFY(scanEndedAtFirstReport);
    qApp->removeEventFilter(&watch);

    // The last card's close did not bring the main window back.
    QCOMPARE(shown.filter(windows), QStringList{"DevCardDialog hidden"});
    QVERIFY(card.isNull());
    QVERIFY(worker.isNull());
    const QStringList messages = log.messages();
    const int proberGoneAt = deleteRecord(messages, kExitOrder.first());
    QVERIFY(proberGoneAt >= 0);
    QVERIFY2(cardGoneAt >= 0 && cardGoneAt <= proberGoneAt, qPrintable(QString::number(cardGoneAt)));
    QVERIFY2(workerGoneAt >= 0 && workerGoneAt <= proberGoneAt, qPrintable(QString::number(workerGoneAt)));
    QCOMPARE(log.messages().filter(QStringLiteral("Upgrade stopped")).size(), 1);
    QCOMPARE(outOfOrder(messages, kExitOrder), QString());
    // Neither the scan thread nor the worker's thread is left.
    QTRY_COMPARE_WITH_TIMEOUT(threadCount(), threadsBefore, kThreadsEndMs);
}

void TestMainWindow::screenshots_data()
{
    QTest::addColumn<bool>("english");
    QTest::newRow("zh") << false;
    QTest::newRow("en") << true;
}

void TestMainWindow::screenshots()
{
    QFETCH(bool, english);

    MyFontLoader::destroy_instance();
    FontFolder fonts;
    QVERIFY(fonts.placeCjk());
    InstalledCatalogue catalogue(english);
    // Both logos appear in the set.
    QVERIFY(SettingsFixture::writeSettings({{QStringLiteral("Config/Logo"), english ? "1" : "0"}}));
    Ports ports;
    Window window;
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // The waiting text with three dots.
    const QStringList notes = window.nextLinkNotes(4);
    QCOMPARE(notes.size(), 4);
    QVERIFY(notes.last().endsWith(QLatin1String("...")));

    const QImage shot = window->grab().toImage();
    QCOMPARE(shot.size(), QSize(610, 330));
    QVERIFY(QDir().mkpath(QStringLiteral(Q7411_SCREENSHOT_DIR)));
    const QString name = QStringLiteral("mainwindow_%1.png").arg(english ? "en" : "zh");
    QVERIFY(shot.save(QStringLiteral(Q7411_SCREENSHOT_DIR "/") + name));
    window.close();
    MyFontLoader::destroy_instance();
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
