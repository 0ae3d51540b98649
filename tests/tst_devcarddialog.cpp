// The device card: its window, fonts, pages and texts in both languages,
// the handlers driven through its buttons and its worker's signals, the
// waits after a run, closing by every way, dragging, and screenshots of
// every page.
#include "devcarddialog.h"

#include "User/App/upgradedev/upgradedev.h"
#include "User/Utilities/myfontloader/myfontloader.h"
#include "support/builtinpictures.h"
#include "support/fontfolder.h"
#include "support/installedcatalogue.h"
#include "support/messagecapture.h"
#include "support/packagefixture.h"
#include "support/pseudoterminal.h"
#include "support/testdir.h"
#include "support/upgraderig.h"
#include "support/upgradewatch.h"

#include "User/Module/settingmanage/settingmanage.h"
#include "User/Module/upgvermanage/upgvermanage.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QWindow>
#include <QPainter>
#include <QtTest>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

namespace {

// How long the done page stays up after a successful run before the card goes back to its main
// page. The card's finished slot waits out this time before it returns, so a test that emits the
// worker's finished signal on its own thread measures at least this long with an elapsed timer.
constexpr int kSuccessShownMs = 3000;
// The card's finished slot waits at least this long after a failed run before it shows the failure
// page, and it returns only after that, as failureShowsRetryAfterItsWait checks with a timer.
constexpr int kFailureShownAfterMs = 500;
// A run that fails at once (its port cannot be opened), and one against the
// simulated headset: both of the worker's pauses and some room.
constexpr int kQuickRunMs = 5000;
// The bound on the first run against the simulated headset in
// retryAfterAFailedSwitchWritesTheSameRole, the run that is set to fail at its MCU start step.
constexpr int kRunMs = 40000;
// The worker's longest reply time (a start command nobody answers), and room.
constexpr int kUnansweredRunMs = 10000;
// A run of every part: its pauses (4000 + 5000 + 5000 + 4500 ms) and room.
constexpr int kWholeRunMs = 60000;
// The hardware version under which the package fixtures file their RTX images; it matches the
// hd_ver that behind() gives every card.
const QString kHw = QStringLiteral("H1");

using Page = DevCardRules::EM_WIDGET_PAGE_t;

// A master headset one version behind the package.
_st_DevCardDialog_Cfg behind(int kind = 0)
{
    // ms_func 1 lets the badge open the role-switch page (roleButton shows that 0 and 2 do not).
    // kind picks the role: 0 master, 1 slave, 2 role not set. The port cannot be opened, so any
    // run started from this card fails at once. new_mcu and new_rtx are the package's versions for
    // the headset's own role; the master_ and slave_ pairs are the targets a role switch writes.
    _st_DevCardDialog_Cfg cfg;
    cfg.ms_func = 1;
    cfg.logo = 1;
    cfg.kind = kind;
    cfg.port = QStringLiteral("/dev/null-card");
    cfg.cur_mcu = QStringLiteral("V1.0.0.1");
    cfg.cur_rtx = QStringLiteral("V2.0.0.1");
    cfg.hd_ver = QStringLiteral("H1");
    cfg.new_mcu = QStringLiteral("V1.0.0.2");
    cfg.new_rtx = QStringLiteral("V2.0.0.2");
    cfg.master_new_mcu = QStringLiteral("V1.0.0.2");
    cfg.master_new_rtx = QStringLiteral("V2.0.0.2");
    cfg.slave_new_mcu = QStringLiteral("V1.1.0.2");
    cfg.slave_new_rtx = QStringLiteral("V2.1.0.2");
    cfg.app_ver = QStringLiteral("V3.1");
    return cfg;
}

// The same headset already holding the package's versions for its role, so a master or slave card
// opens on its main page rather than the notice.
_st_DevCardDialog_Cfg upToDate(int kind = 0)
{
    _st_DevCardDialog_Cfg cfg = behind(kind);
    cfg.cur_mcu = cfg.new_mcu;
    cfg.cur_rtx = cfg.new_rtx;
    return cfg;
}

// One card as the card manager opens it: no parent, deleted on close, shown.
class Card
{
public:
    // The card is built without a parent and made non-modal, so the test's event loop and timers
    // keep running while it is shown. Deleting on close makes every close that succeeds end in a
    // deferred deletion, which deletedAfterClose checks for.
    explicit Card(const _st_DevCardDialog_Cfg &cfg)
        : m_card(new DevCardDialog(cfg))
    {
        m_card->setModal(false);
        m_card->setAttribute(Qt::WA_DeleteOnClose);
        m_card->show();
    }
    // Pending deferred deletions run first, so a card that was closed during the test is really
    // gone and m_card is null. Deleting that null pointer then does nothing. A card that was never
    // closed is deleted directly.
    ~Card()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        delete m_card.data();
    }
    Card(const Card &) = delete;
    Card &operator=(const Card &) = delete;

    // Forwards to the card itself, so card->slot_close() and similar calls reach DevCardDialog.
    // Like get(), this yields null once the card has been deleted.
    DevCardDialog *operator->() const { return m_card; }
    DevCardDialog *get() const { return m_card; }
    // False once the card has been deleted, because the QPointer clears itself when its object is
    // destroyed.
    bool alive() const { return !m_card.isNull(); }
    // Whether the card is gone once the pending deletions have run.
    bool deletedAfterClose() const
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return m_card.isNull();
    }

    // Finds a descendant of the card by its object name, and returns null if there is none. The
    // helpers below dereference the result, so every name a test passes must exist in the card's
    // form.
    template<typename T = QWidget>
    T *widget(const char *name) const
    {
        return m_card->findChild<T *>(QString::fromLatin1(name));
    }
    // The index of the stacked widget's current page. Tests compare it with int(Page), which
    // relies on each enum value being the index of its page.
    int page() const { return widget<QStackedWidget>("stackedWidget")->currentIndex(); }
    QString text(const char *label) const { return widget<QLabel>(label)->text(); }
    // Visible relative to the card itself, so the answer depends only on the card's own hide and
    // show calls, whether or not the window has been exposed yet.
    bool shows(const char *name) const { return widget(name)->isVisibleTo(m_card); }
    // A button that is missing or hidden fails the test at the QVERIFY2. Because that macro sits
    // inside a helper, it returns only from the helper, so the test goes on but is marked failed.
    // A visible button is clicked at its centre, and its clicked slot runs before mouseClick
    // returns.
    void click(const char *button) const
    {
        QPushButton *b = widget<QPushButton>(button);
        QVERIFY2(b && b->isVisible(), button);
        QTest::mouseClick(b, Qt::LeftButton);
    }

private:
    QPointer<DevCardDialog> m_card;
};

// Starts from a loader without fonts and leaves none behind.
struct FreshFonts
{
    // The font loader is a singleton that keeps the families it loaded, so it is destroyed before
    // the card is built to make it read the test's font folder again, and destroyed afterwards so
    // that no later test picks up these fonts.
    FreshFonts() { MyFontLoader::destroy_instance(); }
    ~FreshFonts() { MyFontLoader::destroy_instance(); }
};

void sendMouse(QWidget *w, QEvent::Type type, const QPoint &global, Qt::MouseButton button,
               Qt::MouseButtons buttons)
{
    // The local position is worked out from the global one, so the card's mouse handlers see a
    // consistent pair. sendEvent delivers the event at once, so the card has moved by the time
    // this returns.
    QMouseEvent event(type, w->mapFromGlobal(global), global, button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &event);
}

// Where a widget puts its text: a label by its alignment, a button centred.
Qt::Alignment labelAlignment(const QWidget *w)
{
    // Only the horizontal bits are kept. inkRect always adds AlignVCenter, as labels and buttons
    // centre their text vertically.
    const auto *label = qobject_cast<const QLabel *>(w);
    return label ? label->alignment() & Qt::AlignHorizontal_Mask : Qt::AlignHCenter;
}

// Where a text's ink (not its advance or the font's line box) lies when a
// widget draws it into contents of the given size, as labels and buttons
// place it: drawn unclipped into a larger canvas, so ink that the widget
// would cut off at its edge lies outside (0, 0, room). Pixels fainter than
// an eighth are left out, so that rounding in the last bit on another
// machine does not decide.
QRect inkRect(const QString &text, const QFont &font, const QSize &room, Qt::Alignment alignment)
{
    // The empty band around the contents is one contents height plus 8 px on every side, so ink
    // that overhangs the widget still lands on the canvas. For example, 100 x 30 px of contents
    // gives a margin of 38 and a 176 x 106 canvas.
    const int margin = room.height() + 8;
    QImage canvas(room + QSize(2 * margin, 2 * margin), QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    {
        QPainter painter(&canvas);
        painter.setFont(font);
        painter.setPen(Qt::black);
        // TextDontClip lets the painter draw past the rectangle, so any overhang stays visible.
        // Without it, cut-off ink would vanish and the check could never fail.
        painter.drawText(QRect(QPoint(margin, margin), room), int(alignment | Qt::AlignVCenter | Qt::TextDontClip),
                         text);
    }
    // Alpha runs from 0 to 255, so 32 is about an eighth: a pixel with alpha 33 counts as ink and
    // one with alpha 32 does not.
    const int kVisibleAlpha = 32;
    QRect ink;
    // Every pixel with enough alpha is joined into one bounding rectangle, moved back by the
    // margin so that (0, 0) is the top left of the contents. Ink 2 px left of the contents
    // therefore gives a negative left edge, and a text that draws nothing leaves the rectangle
    // null.
    for (int y = 0; y < canvas.height(); ++y) {
        for (int x = 0; x < canvas.width(); ++x) {
            if (qAlpha(canvas.pixel(x, y)) > kVisibleAlpha)
                ink |= QRect(x - margin, y - margin, 1, 1);
        }
    }
    return ink;
}

// What of a widget's text its edges cut off: nothing (an empty text) when
// all of its ink lies inside its contents.
QString cutOff(const QWidget *w)
{
    // The text is read through the "text" property, so one helper serves both QLabel and
    // QPushButton.
    const QString text = w->property("text").toString();
    // contentsRect leaves out the widget's margins, so text drawn into a label's padding counts as
    // cut off.
    const QSize room = w->contentsRect().size();
    const QRect ink = inkRect(text, w->font(), room, labelAlignment(w));
    // Any ink outside the contents, on any side, yields the message below, which gives the ink's
    // extent against the contents size so the failing widget and text can be found.
    if (QRect(QPoint(0, 0), room).contains(ink))
        return QString();
    return QStringLiteral("%1: the ink of \"%2\" spans (%3, %4)-(%5, %6) in %7 x %8 px")
        .arg(w->objectName(), text)
        .arg(ink.left())
        .arg(ink.top())
        .arg(ink.right())
        .arg(ink.bottom())
        .arg(room.width())
        .arg(room.height());
}

// Carries a card's worker's signals to the card on the test's thread, in
// the order the worker sent them, when the test says so. A queued signal
// from the worker's thread is put on the test thread's event queue, which
// that thread changes too, under the toolkit's own lock; ThreadSanitizer
// does not see that lock in Debian's build and reports a whole run's
// signals as races. The card's own connections are tested with runs that
// end at once.
class WorkerRelay
{
public:
    // Every connection from the worker to the card is removed, so the card's own slots no longer
    // run by themselves. The new direct connections run on whichever thread emits, which is the
    // worker's during a run, and only record the signal. Because m_context is the receiver, the
    // connections go when the relay is destroyed.
    explicit WorkerRelay(DevCardDialog *card)
        : m_card(card)
    {
        UpgradeDev *worker = card->worker();
        QObject::disconnect(worker, nullptr, card, nullptr);
        QObject::connect(
            worker, &UpgradeDev::signal_upg_progress, &m_context, [this](int value) { record({false, value}); },
            Qt::DirectConnection);
        QObject::connect(
            worker, &UpgradeDev::signal_upg_finished, &m_context, [this](bool ok) { record({true, ok}); },
            Qt::DirectConnection);
    }

    // Hands the card what the worker sent since the last call, as the
    // card's connections would have.
    void deliver()
    {
        // The pending list is swapped out under the lock, so the card's slots run without holding
        // the mutex. Signals the worker sends meanwhile go into the fresh list for the next call.
        QVector<Sent> batch;
        {
            std::lock_guard<std::mutex> locker(m_mutex);
            batch.swap(m_pending);
        }
        for (const Sent &sent : qAsConst(batch)) {
            // A slot delivered earlier in this batch may have closed and deleted the card. Once
            // the QPointer is null, the rest of the batch is dropped.
            if (!m_card)
                return;
            // Results were stored as the ints 0 and 1, so any non-zero value is passed on as
            // success.
            if (sent.finished)
                m_card->slot_upg_finished(sent.value != 0);
            else
                m_card->slot_set_upgrade_progressBar_value(sent.value);
        }
    }

private:
    // One recorded signal: finished picks the card's slot, and value is either the progress value
    // or the result, stored as 0 or 1.
    struct Sent
    {
        bool finished;
        int value;
    };

    // Runs on the worker's thread through the direct connections, so the list is only touched
    // under the mutex, which deliver() takes as well.
    void record(const Sent &sent)
    {
        std::lock_guard<std::mutex> locker(m_mutex);
        m_pending.append(sent);
    }

    QPointer<DevCardDialog> m_card;
    // The receiver object the two connections hang on; it gives them a lifetime tied to the relay
    // without touching the card.
    QObject m_context;
    std::mutex m_mutex;
    QVector<Sent> m_pending;
};

// The first argument of every signal the spy saw, as integers.
QList<int> spiedValues(const QSignalSpy &spy)
{
    // Every spied signal has at least one argument here, such as currentChanged's index or
    // valueChanged's value, so at(0) is always present.
    QList<int> values;
    for (const QList<QVariant> &signal : spy)
        values << signal.at(0).toInt();
    return values;
}

// The values a card's bar takes over runs: 0 on the progress page, then
// every value the worker reported, each change once.
QList<int> barValues(const UpgradeWatch &watch)
{
    // The 0 comes first because the card sets the bar to 0 when it shows the progress page.
    // std::unique then drops repeats next to each other, since QProgressBar only emits
    // valueChanged on a change. For example, reports 0, 10, 10, 100 become 0, 0, 10, 10, 100 and
    // then 0, 10, 100.
    QList<int> values = QList<int>{0} + watch.progressValues();
    values.erase(std::unique(values.begin(), values.end()), values.end());
    return values;
}

} // namespace

// Registers the page enum with the meta-type system, so it can serve as a QTest data column and be
// read with QFETCH.
Q_DECLARE_METATYPE(Page)

class TestDevCardDialog : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void cleanupTestCase();

    void window();
    void firstPage_data();
    void firstPage();
    void fontsOfTheLoader_data();
    void fontsOfTheLoader();
    void missingFontsKeepTheDefaultFamily();
    void topBar_data();
    void topBar();
    void mainPage_data();
    void mainPage();
    void textsWithEachCatalogue_data();
    void textsWithEachCatalogue();
    void progressValue_data();
    void progressValue();
    void progressPageNamesTheWrittenVersion_data();
    void progressPageNamesTheWrittenVersion();
    void roleButton_data();
    void roleButton();
    void upgradeDeclined();
    void unknownDeviceChoice();
    void failureShowsRetryAfterItsWait();
    void successShownThenMainPage();
    void closing_data();
    void closing();
    void stopDuringTheSuccessWait();
    void dragging();
    void destroyingTheCardDestroysItsWorker();

    void transitionsThroughButtonsAndWorker_data();
    void transitionsThroughButtonsAndWorker();
    void refusedStartLeavesThePage_data();
    void refusedStartLeavesThePage();
    void successfulSwitchAfterAFailedOne();
    void declinedRetryForgetsTheSwitch();
    void retryAfterAFailedSwitchWritesTheSameRole();
    void fullUpgradeThroughTheCard();
    void userClosesDuringARunAreIgnored();
    void stopDuringARunEndsItsWorker();

    void screenshots_data();
    void screenshots();

private:
    // The screenshots' fonts, loaded once for all of them.
    std::unique_ptr<FontFolder> m_cjkFonts;
};

// Deletions left over from the previous test or data row run before the next card is built, so no
// old card is still around when this test starts.
void TestDevCardDialog::init()
{
    // The screen position of a window matters only to the dragging test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Both managers are singletons. They are destroyed after each test so the next one builds them
// again from its own fresh TestDir and does not inherit settings or versions.
void TestDevCardDialog::cleanup()
{
    UpgVerManage::destroy_instance();
    SettingManage::destroy_instance();
}

// The loader is destroyed before the font folder is removed, so it no longer holds the folder's
// fonts once the files are gone.
void TestDevCardDialog::cleanupTestCase()
{
    MyFontLoader::destroy_instance();
    m_cjkFonts.reset();
}

// The card has a fixed 610 x 330 size, since minimum, maximum and current size are all equal. It
// is a frameless, translucent top-level window drawn with a centred grey shadow of radius 10, and
// it has a worker from the moment it is built.
void TestDevCardDialog::window()
{
    TestDir dir;
    Card card(upToDate());
    QCOMPARE(card->size(), QSize(610, 330));
    QCOMPARE(card->minimumSize(), QSize(610, 330));
    QCOMPARE(card->maximumSize(), QSize(610, 330));
    QVERIFY(card->isWindow());
    QVERIFY(card->windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(card->testAttribute(Qt::WA_TranslucentBackground));
    auto *shadow = qobject_cast<QGraphicsDropShadowEffect *>(card->graphicsEffect());
    QVERIFY(shadow);
    QCOMPARE(shadow->offset(), QPointF(0, 0));
    QCOMPARE(shadow->color(), QColor(QStringLiteral("#444444")));
    QCOMPARE(shadow->blurRadius(), 10.0);
    QVERIFY(card->worker());
}

// Each row gives a kind and the current and package MCU versions, and the page the card opens on.
// An empty package version also leads to the notice page, and a headset without a role goes to the
// unknown page even when it is up to date.
void TestDevCardDialog::firstPage_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("curMcu");
    QTest::addColumn<QString>("newMcu");
    QTest::addColumn<Page>("page");

    QTest::newRow("up to date") << 0 << "V1.0.0.2" << "V1.0.0.2" << DevCardRules::EM_PAGE_MAIN;
    QTest::newRow("behind") << 1 << "V1.0.0.1" << "V1.0.0.2" << DevCardRules::EM_PAGE_UPGRADE_NOTICE;
    QTest::newRow("not in the package") << 0 << "V1.0.0.2" << "" << DevCardRules::EM_PAGE_UPGRADE_NOTICE;
    QTest::newRow("role not set") << 2 << "V1.0.0.2" << "V1.0.0.2" << DevCardRules::EM_PAGE_UNKNOWN_DEV;
}

void TestDevCardDialog::firstPage()
{
    // Only the MCU versions are varied here; the RTX versions stay equal, as upToDate set them.
    QFETCH(int, kind);
    QFETCH(QString, curMcu);
    QFETCH(QString, newMcu);
    QFETCH(Page, page);

    TestDir dir;
    _st_DevCardDialog_Cfg cfg = upToDate(kind);
    cfg.cur_mcu = curMcu;
    cfg.new_mcu = newMcu;
    Card card(cfg);
    QCOMPARE(card.page(), int(page));
    QVERIFY(card.shows("pb_Close"));
    QVERIFY(card.shows("pb_Minimize"));
}

// Each row names a widget, the family it should get and its pixel size. Widgets sharing a cut and
// a size are grouped in one call to rows.
void TestDevCardDialog::fontsOfTheLoader_data()
{
    QTest::addColumn<QString>("widget");
    QTest::addColumn<QString>("family");
    QTest::addColumn<int>("pixels");

    // Each cut gets a family of its own here, so a widget shows which it got.
    const QString medium = QStringLiteral("DejaVu Serif");
    const QString bold = QStringLiteral("DejaVu Sans");
    const QString regular = QStringLiteral("DejaVu Sans Mono");
    // Adds one row per widget, named after the widget, with the same family and size.
    auto rows = [](const QString &family, int pixels, const QStringList &widgets) {
        for (const QString &w : widgets)
            QTest::newRow(qPrintable(w)) << w << family << pixels;
    };
    rows(medium, 36, {"lb_DevLogoName_CH"});
    rows(medium, 35, {"lb_DevLogoName_EN"});
    rows(bold, 21, {"pb_MasterDev", "pb_SlaveDev"});
    rows(regular, 22, {"lb_DevMcuVer", "lb_Upg_Notice_2", "lb_Unknown_dev", "lb_UnknownDev_Chose"});
    rows(regular, 14, {"lb_LatestMcuVer"});
    rows(regular, 10, {"lb_AppVer"});
    rows(regular, 15, {"lb_Upg_McuVer", "lb_Upg_NewMcuVer"});
    rows(regular, 24, {"lb_Upg_Notice", "lb_Upging_NewMcuVer"});
    rows(regular, 20, {"pb_Upg_Yes", "pb_Upg_No", "pb_Upg_No_2", "pb_Upg_Yes_2", "pb_UnknownDev_Chose_No",
                       "pb_UnknownDev_Chose_Yes", "lb_MS_Master", "lb_MS_Slave", "lb_UnknownDev_M",
                       "lb_UnknownDev_S"});
    rows(regular, 18, {"lb_Upging_PgValue"});
}

// Each of the three cuts comes from a different file with its own family, so a widget's family
// shows which cut the loader gave it. Each family line appears exactly once in the log, which
// means that building one card loads each cut once.
void TestDevCardDialog::fontsOfTheLoader()
{
    QFETCH(QString, widget);
    QFETCH(QString, family);
    QFETCH(int, pixels);

    TestDir dir;
    FreshFonts fresh;
    FontFolder fonts;
    QVERIFY(fonts.place(FontFolder::Medium, QStringLiteral("DejaVuSerif.ttf")));
    QVERIFY(fonts.place(FontFolder::Bold, QStringLiteral("DejaVuSans-Bold.ttf")));
    QVERIFY(fonts.place(FontFolder::Regular, QStringLiteral("DejaVuSansMono.ttf")));
    // The capture starts before the card is built, because the loader logs its families while the
    // card sets up its fonts.
    MessageCapture log;
    Card card(behind());

    const QFont font = card.widget(qPrintable(widget))->font();
    QCOMPARE(font.family(), family);
    QCOMPARE(font.pixelSize(), pixels);
    QCOMPARE(font.styleStrategy(), QFont::PreferAntialias);
    QVERIFY(!font.italic());
    for (const QString &line : {QStringLiteral("msyh_m =  \"DejaVu Serif\""), QStringLiteral("msyh_b =  \"DejaVu Sans\""),
                                QStringLiteral("msyh_r =  \"DejaVu Sans Mono\"")})
        QCOMPARE(log.count(line), 1);
}

// When no font file can be loaded, the widgets keep the application's default family but still get
// their pixel sizes. The log then shows the bold cut's load failing with the id -1 that the font
// database returns for a failed load, and that cut's family reported as the default.
void TestDevCardDialog::missingFontsKeepTheDefaultFamily()
{
    TestDir dir;
    FreshFonts fresh;
    FontFolder fonts; // empty
    MessageCapture log;
    Card card(behind());

    const QString family = QGuiApplication::font().family();
    QCOMPARE(card.widget("lb_DevLogoName_CH")->font().family(), family);
    QCOMPARE(card.widget("lb_DevLogoName_CH")->font().pixelSize(), 36);
    QCOMPARE(card.widget("pb_MasterDev")->font().pixelSize(), 21);
    QCOMPARE(card.widget("lb_AppVer")->font().pixelSize(), 10);
    QCOMPARE(log.count(QStringLiteral("FontId_B:-1")), 1);
    QCOMPARE(log.count(QStringLiteral("msyh_b =  \"%1\"").arg(family)), 1);
}

// logo 0 shows the same logo as logo 2. On the progress and done pages the top bar is hidden
// whatever the logo.
void TestDevCardDialog::topBar_data()
{
    QTest::addColumn<int>("logo");
    QTest::addColumn<Page>("page");
    QTest::addColumn<QString>("shownLogo"); // empty: the top bar is hidden

    QTest::newRow("logo 1, main") << 1 << DevCardRules::EM_PAGE_MAIN << "lb_Logo_Corvane";
    QTest::newRow("logo 2, main") << 2 << DevCardRules::EM_PAGE_MAIN << "lb_Logo_Vireo";
    QTest::newRow("logo 0, notice") << 0 << DevCardRules::EM_PAGE_UPGRADE_NOTICE << "lb_Logo_Vireo";
    QTest::newRow("logo 1, failure") << 1 << DevCardRules::EM_PAGE_UPGRADE_FAIL << "lb_Logo_Corvane";
    QTest::newRow("logo 1, switch") << 1 << DevCardRules::EM_PAGE_MS_SWITCH << "lb_Logo_Corvane";
    QTest::newRow("logo 2, unknown") << 2 << DevCardRules::EM_PAGE_UNKNOWN_DEV << "lb_Logo_Vireo";
    QTest::newRow("logo 2, unknown chose") << 2 << DevCardRules::EM_PAGE_UNKNOWN_DEV_CHOSE << "lb_Logo_Vireo";
    QTest::newRow("logo 1, upgrading") << 1 << DevCardRules::EM_PAGE_UPGRADING << "";
    QTest::newRow("logo 2, done") << 2 << DevCardRules::EM_PAGE_UPGRADE_OK << "";
}

// The page is set straight through page_switch, so the top bar's state comes from the page alone
// and not from the path taken to it.
void TestDevCardDialog::topBar()
{
    QFETCH(int, logo);
    QFETCH(Page, page);
    QFETCH(QString, shownLogo);

    TestDir dir;
    _st_DevCardDialog_Cfg cfg = behind();
    cfg.logo = logo;
    Card card(cfg);
    card->page_switch(page);
    QCOMPARE(card.page(), int(page));

    const bool shown = !shownLogo.isEmpty();
    QCOMPARE(card.shows("lb_Logo_Corvane"), shownLogo == QLatin1String("lb_Logo_Corvane"));
    QCOMPARE(card.shows("lb_Logo_Vireo"), shownLogo == QLatin1String("lb_Logo_Vireo"));
    QCOMPARE(card.shows("pb_Close"), shown);
    QCOMPARE(card.shows("pb_Minimize"), shown);
    // With the bar hidden, the strip behind it turns white. The style sheet is compared as a whole
    // string, so any change in spacing or order in the card's style sheet fails this.
    const QString colour = shown ? QStringLiteral("rgb(9, 7, 35)") : QStringLiteral("rgb(255, 255, 255)");
    QCOMPARE(card.widget("lb_Top")->styleSheet(),
             QStringLiteral("QLabel{background-color: %1;border-bottom-right-radius:0px;border-bottom-left-radius:0px;}")
                 .arg(colour));
}

// language 0 shows the Chinese name label and the narrow badge placement; 1 and 2 both show the
// English label and the wide placement. kind picks the badge, and current picks the latest-version
// text.
void TestDevCardDialog::mainPage_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("language");
    QTest::addColumn<bool>("current");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("badge");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("latest");

    const QRect narrow(323, 56, 100, 30);
    const QRect wide(366, 64, 180, 30);
    QTest::newRow("master, chinese, current") << 0 << 0 << true << "lb_DevLogoName_CH" << "pb_MasterDev" << narrow
                                              << "当前为最新版本";
    QTest::newRow("slave, english, current") << 1 << 1 << true << "lb_DevLogoName_EN" << "pb_SlaveDev" << wide
                                             << "当前为最新版本";
    QTest::newRow("language 2 is english") << 0 << 2 << false << "lb_DevLogoName_EN" << "pb_MasterDev" << wide
                                           << "有更新：V1.0.0.2";
    QTest::newRow("slave behind") << 1 << 0 << false << "lb_DevLogoName_CH" << "pb_SlaveDev" << narrow
                                  << "有更新：V1.0.0.2";
}

// The Chinese catalogue is installed whatever cfg.language is, so the texts below are always the
// Chinese ones. The language only picks the name label and where the badge sits.
void TestDevCardDialog::mainPage()
{
    QFETCH(int, kind);
    QFETCH(int, language);
    QFETCH(bool, current);
    QFETCH(QString, label);
    QFETCH(QString, badge);
    QFETCH(QRect, geometry);
    QFETCH(QString, latest);

    TestDir dir;
    InstalledCatalogue chinese(false);
    _st_DevCardDialog_Cfg cfg = current ? upToDate(kind) : behind(kind);
    cfg.language = language;
    Card card(cfg);
    card->page_switch(DevCardRules::EM_PAGE_MAIN);

    for (const char *name : {"lb_DevLogoName_CH", "lb_DevLogoName_EN"})
        QCOMPARE(card.shows(name), label == QLatin1String(name));
    for (const char *name : {"pb_MasterDev", "pb_SlaveDev"})
        QCOMPARE(card.shows(name), badge == QLatin1String(name));
    QCOMPARE(card.widget(qPrintable(badge))->geometry(), geometry);
    QCOMPARE(card.text("lb_DevMcuVer"), QStringLiteral("固件版本：") + cfg.cur_mcu);
    QCOMPARE(card.text("lb_LatestMcuVer"), latest);
    QCOMPARE(card.text("lb_AppVer"), QStringLiteral("V3.1"));
}

// Each text is checked once with the Chinese catalogue and once with the English one, and both
// rows share the action and widget.
void TestDevCardDialog::textsWithEachCatalogue_data()
{
    QTest::addColumn<bool>("english");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("text");

    // Adds a "zh" row and an "en" row for one action and widget, naming them by both, for example
    // "notice pb_Upg_Yes en".
    auto both = [](const char *action, const char *label, const QString &chinese, const QString &english) {
        QTest::newRow(qPrintable(QStringLiteral("%1 %2 zh").arg(action, label)))
            << false << action << label << chinese;
        QTest::newRow(qPrintable(QStringLiteral("%1 %2 en").arg(action, label))) << true << action << label << english;
    };
    both("main", "lb_DevMcuVer", "固件版本：V1.0.0.1", "Firmware version:V1.0.0.1");
    both("main", "lb_LatestMcuVer", "有更新：V1.0.0.2", "Latest version:V1.0.0.2");
    both("notice", "lb_Upg_McuVer", "当前固件版本为V1.0.0.1", "The current firmware version is V1.0.0.1");
    both("notice", "lb_Upg_NewMcuVer", "最新固件版本为V1.0.0.2", "The latest firmware version is V1.0.0.2");
    both("notice", "pb_Upg_Yes", "是", "YES");
    both("notice", "pb_Upg_No", "否", "NO");
    both("upgrading", "lb_Upging_NewMcuVer", "升级固件版本为V1.0.0.2", "Upgrade the firmware version to V1.0.0.2");
    both("upgrading", "lb_Upging_PgValue", "0%", "0%");
    both("unknown master", "lb_UnknownDev_Chose", "将耳机设置为主耳机？", "Set the device as the master headset?");
    both("unknown slave", "lb_UnknownDev_Chose", "将耳机设置为从耳机？", "Set the device as the slave headset?");
    both("unknown slave", "pb_UnknownDev_Chose_Yes", "是", "YES");
    // The English name label reads the same under both catalogues.
    both("main", "lb_DevLogoName_EN", "ORBILINK R5", "ORBILINK R5");
}

// The headset has no role (kind 2), so the card opens on the unknown page. The main, notice and
// progress pages are reached through page_switch; the two choice rows are reached by clicking a
// role, which also sets the question's text.
void TestDevCardDialog::textsWithEachCatalogue()
{
    QFETCH(bool, english);
    QFETCH(QString, action);
    QFETCH(QString, label);
    QFETCH(QString, text);

    TestDir dir;
    InstalledCatalogue catalogue(english);
    Card card(behind(2));
    if (action == QLatin1String("main"))
        card->page_switch(DevCardRules::EM_PAGE_MAIN);
    else if (action == QLatin1String("notice"))
        card->page_switch(DevCardRules::EM_PAGE_UPGRADE_NOTICE);
    else if (action == QLatin1String("upgrading"))
        card->page_switch(DevCardRules::EM_PAGE_UPGRADING);
    else if (action == QLatin1String("unknown master"))
        card.click("pb_UnknownDev_M");
    else
        card.click("pb_UnknownDev_S");
    QCOMPARE(card.widget(qPrintable(label))->property("text").toString(), text);
}

void TestDevCardDialog::progressValue_data()
{
    QTest::addColumn<int>("value");
    QTest::newRow("0") << 0;
    QTest::newRow("37") << 37;
    QTest::newRow("100") << 100;
}

// The signal is emitted on the test's thread, and the bar and its percentage label are both
// already updated when emit returns, as the comparisons right after need.
void TestDevCardDialog::progressValue()
{
    QFETCH(int, value);
    TestDir dir;
    Card card(behind());
    card->page_switch(DevCardRules::EM_PAGE_UPGRADING);
    emit card->worker()->signal_upg_progress(value);
    QCOMPARE(card.widget<QProgressBar>("prgBar_Upg")->value(), value);
    QCOMPARE(card.text("lb_Upging_PgValue"), QString::number(value) + QLatin1Char('%'));
}

// The progress page names the MCU version the run writes: the package's
// for the headset's role in an upgrade, the target role's in a switch and
// in its retry. Each run ends at once (the card's port cannot be opened).
void TestDevCardDialog::progressPageNamesTheWrittenVersion_data()
{
    // steps names the buttons to click in order, and "run" waits for the worker's run to end and
    // for the failure page to show. text is compared on every click that lands on the progress
    // page.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QStringList>("steps"); // clicks, and "run" for a run's end
    QTest::addColumn<QString>("text");      // on the progress page after each click that leads there

    QTest::newRow("upgrade, master") << 0 << QStringList{"pb_Upg_Yes"} << "升级固件版本为V1.0.0.2";
    QTest::newRow("upgrade, slave") << 1 << QStringList{"pb_Upg_Yes"} << "升级固件版本为V1.1.0.2";
    QTest::newRow("master to slave, and its retry")
        << 0 << QStringList{"pb_MasterDev", "pb_MS_Slave", "run", "pb_Upg_Yes_2"} << "升级固件版本为V1.1.0.2";
    QTest::newRow("slave to master") << 1 << QStringList{"pb_SlaveDev", "pb_MS_Master"} << "升级固件版本为V1.0.0.2";
    QTest::newRow("role not set to slave")
        << 2 << QStringList{"pb_UnknownDev_S", "pb_UnknownDev_Chose_Yes"} << "升级固件版本为V1.1.0.2";
    QTest::newRow("role not set to master, and its retry")
        << 2 << QStringList{"pb_UnknownDev_M", "pb_UnknownDev_Chose_Yes", "run", "pb_Upg_Yes_2"}
        << "升级固件版本为V1.0.0.2";
}

// Every click that starts a run leads to the progress page, so a switch and its retry must both
// name the target role's version. The last wait lets the final run end before the card is
// destroyed.
void TestDevCardDialog::progressPageNamesTheWrittenVersion()
{
    QFETCH(int, kind);
    QFETCH(QStringList, steps);
    QFETCH(QString, text);

    TestDir dir;
    InstalledCatalogue chinese(false);
    // The package's versions for the headset's own role, as the card
    // manager finds them: the slave's for a slave, none for a headset
    // without a role. A role switch starts from the main page.
    _st_DevCardDialog_Cfg cfg = behind(kind);
    if (kind == 1) {
        cfg.new_mcu = cfg.slave_new_mcu;
        cfg.new_rtx = cfg.slave_new_rtx;
    } else if (kind == 2) {
        cfg.new_mcu = QStringLiteral("V0.0.0.0");
        cfg.new_rtx = QStringLiteral("V0.0.0.0");
    }
    // A role switch is opened from the badge on the main page, which a headset that is behind
    // would not show at first, so the headset is made current.
    if (steps.first() == QLatin1String("pb_MasterDev") || steps.first() == QLatin1String("pb_SlaveDev")) {
        cfg.cur_mcu = cfg.new_mcu;
        cfg.cur_rtx = cfg.new_rtx;
    }
    Card card(cfg);
    UpgradeWatch watch(card->worker());
    int runs = 0;
    for (const QString &step : steps) {
        if (step == QLatin1String("run")) {
            // The watch counts finished runs, so each "run" step waits until one more run has
            // ended than before.
            QVERIFY(watch.waitForFinished(++runs, kQuickRunMs));
            // The card handles the worker's result after the queued signal and its wait before the
            // failure page, so the page is polled rather than read at once.
            QTRY_COMPARE(card.page(), int(DevCardRules::EM_PAGE_UPGRADE_FAIL));
            continue;
        }
        card.click(qPrintable(step));
        if (card.page() == DevCardRules::EM_PAGE_UPGRADING)
            QCOMPARE(card.text("lb_Upging_NewMcuVer"), text);
    }
    QCOMPARE(card.page(), int(DevCardRules::EM_PAGE_UPGRADING));
    QVERIFY(watch.waitForFinished(++runs, kQuickRunMs));
}

// A current headset whose role switching is on (msFunc 1) opens the switch page from its badge.
// The marker column names the button that stands for the role the headset already has.
void TestDevCardDialog::roleButton_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("msFunc");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<QString>("marker"); // the current role's marker, clicked to go back

    QTest::newRow("master, switching on") << 0 << 1 << true << "pb_MS_M";
    QTest::newRow("slave, switching on") << 1 << 1 << true << "pb_MS_S";
    QTest::newRow("master, switching off") << 0 << 0 << false << "";
    QTest::newRow("slave, switching 2") << 1 << 2 << false << "";
}

// Clicking the current role's marker returns to the main page without starting a run.
void TestDevCardDialog::roleButton()
{
    QFETCH(int, kind);
    QFETCH(int, msFunc);
    QFETCH(bool, opens);
    QFETCH(QString, marker);

    TestDir dir;
    _st_DevCardDialog_Cfg cfg = upToDate(kind);
    cfg.ms_func = msFunc;
    Card card(cfg);
    QCOMPARE(card.page(), int(DevCardRules::EM_PAGE_MAIN));
    card.click(kind == 0 ? "pb_MasterDev" : "pb_SlaveDev");
    if (!opens) {
        QCOMPARE(card.page(), int(DevCardRules::EM_PAGE_MAIN));
        return;
    }
    QCOMPARE(card.page(), int(DevCardRules::EM_PAGE_MS_SWITCH));
    // On the switch page the current role shows its marker and the other role shows its switch
    // button. A master therefore shows pb_MS_M and pb_MS_Slave, and a slave shows pb_MS_Master and
    // pb_MS_S.
    QCOMPARE(card.shows("pb_MS_M"), kind == 0);
    QCOMPARE(card.shows("pb_MS_Master"), kind != 0);
    QCOMPARE(card.shows("pb_MS_S"), kind == 1);
    QCOMPARE(card.shows("pb_MS_Slave"), kind != 1);
    card.click(qPrintable(marker));
    QCOMPARE(card.page(), int(DevCardRules::EM_PAGE_MAIN));
}

// Declining the upgrade goes to the main page, which still reports that the package holds a newer
// version.
void TestDevCardDialog::upgradeDeclined()
{
    TestDir dir;
    InstalledCatalogue chinese(false);
    Card card(behind());
    QCOMPARE(card.page(), int(DevCardRules::EM_PAGE_UPGRADE_NOTICE));
    QCOMPARE(card.text("lb_Upg_McuVer"), QStringLiteral("当前固件版本为V1.0.0.1"));
    card.click("pb_Upg_No");
    QCOMPARE(card.page(), int(DevCardRules::EM_PAGE_MAIN));
    QCOMPARE(card.text("lb_LatestMcuVer"), QStringLiteral("有更新：V1.0.0.2"));
}

// Each role button sets the question for that role, and declining the question goes back to the
// role choice. The top bar stays up on the question page.
void TestDevCardDialog::unknownDeviceChoice()
{
    TestDir dir;
    InstalledCatalogue chinese(false);
    Card card(behind(2));
    QCOMPARE(card.page(), int(DevCardRules::EM_PAGE_UNKNOWN_DEV));
    card.click("pb_UnknownDev_M");
    QCOMPARE(card.page(), int(DevCardRules::EM_PAGE_UNKNOWN_DEV_CHOSE));
    QCOMPARE(card.text("lb_UnknownDev_Chose"), QStringLiteral("将耳机设置为主耳机？"));
    card.click("pb_UnknownDev_Chose_No");
    QCOMPARE(card.page(), int(DevCardRules::EM_PAGE_UNKNOWN_DEV));
    card.click("pb_UnknownDev_S");
    QCOMPARE(card.page(), int(DevCardRules::EM_PAGE_UNKNOWN_DEV_CHOSE));
    QCOMPARE(card.text("lb_UnknownDev_Chose"), QStringLiteral("将耳机设置为从耳机？"));
    QVERIFY(card.shows("pb_Close"));
}

// The signal is emitted on the test's thread, so the card's slot runs inside emit. The elapsed
// time shows that the slot waited before the failure page, and the spy shows exactly one page
// change: straight from progress to failure.
void TestDevCardDialog::failureShowsRetryAfterItsWait()
{
    TestDir dir;
    Card card(behind());
    card->page_switch(DevCardRules::EM_PAGE_UPGRADING);
    QSignalSpy pages(card.widget<QStackedWidget>("stackedWidget"), &QStackedWidget::currentChanged);
    QElapsedTimer elapsed;
    elapsed.start();
    emit card->worker()->signal_upg_finished(false);
    QVERIFY(elapsed.elapsed() >= kFailureShownAfterMs);
    QCOMPARE(pages.size(), 1);
    QCOMPARE(card.page(), int(DevCardRules::EM_PAGE_UPGRADE_FAIL));
    QVERIFY(card.shows("pb_Close"));
    QVERIFY(card.shows("pb_Upg_Yes_2"));
}

// kind 1, so the slave badge must come back on the main page after the success.
void TestDevCardDialog::successShownThenMainPage()
{
    TestDir dir;
    InstalledCatalogue chinese(false);
    Card card(behind(1));
    card->page_switch(DevCardRules::EM_PAGE_UPGRADING);
    QSignalSpy pages(card.widget<QStackedWidget>("stackedWidget"), &QStackedWidget::currentChanged);
    bool topBarDuringWait = true;
    // This timer fires 1500 ms into the 3000 ms wait. It can only fire while emit has not
    // returned, so the slot waits with events running. The check then reads the top bar while the
    // done page is up.
    QTimer::singleShot(kSuccessShownMs / 2, card.get(), [&] { topBarDuringWait = card.shows("pb_Close"); });
    QElapsedTimer elapsed;
    elapsed.start();
    emit card->worker()->signal_upg_finished(true);
    QVERIFY(elapsed.elapsed() >= kSuccessShownMs);

    // Two page changes: the done page first, then the main page once the wait is over.
    QCOMPARE(pages.size(), 2);
    QCOMPARE(pages.at(0).at(0).toInt(), int(DevCardRules::EM_PAGE_UPGRADE_OK));
    QCOMPARE(pages.at(1).at(0).toInt(), int(DevCardRules::EM_PAGE_MAIN));
    QVERIFY(!topBarDuringWait);
    // The device now has the package's versions.
    QCOMPARE(card.text("lb_DevMcuVer"), QStringLiteral("固件版本：V1.0.0.2"));
    QCOMPARE(card.text("lb_LatestMcuVer"), QStringLiteral("当前为最新版本"));
    QVERIFY(card.shows("pb_SlaveDev"));
}

// Esc, the window manager and close() are refused on the progress and done pages but close the
// main and failure pages. The close button has no rows on the first two pages because the top bar,
// and with it the button, is hidden there. "stop" calls slot_close, which closes the card on every
// page tried.
void TestDevCardDialog::closing_data()
{
    QTest::addColumn<Page>("page");
    QTest::addColumn<QString>("way");
    QTest::addColumn<bool>("closes");

    const QStringList userWays{"close button", "Esc", "window manager", "close()"};
    for (const QString &way : userWays) {
        if (way != QLatin1String("close button")) {
            QTest::newRow(qPrintable(way + QStringLiteral(", upgrading")))
                << DevCardRules::EM_PAGE_UPGRADING << way << false;
            QTest::newRow(qPrintable(way + QStringLiteral(", done"))) << DevCardRules::EM_PAGE_UPGRADE_OK << way << false;
        }
        QTest::newRow(qPrintable(way + QStringLiteral(", main"))) << DevCardRules::EM_PAGE_MAIN << way << true;
        QTest::newRow(qPrintable(way + QStringLiteral(", failure"))) << DevCardRules::EM_PAGE_UPGRADE_FAIL << way << true;
    }
    QTest::newRow("stop, upgrading") << DevCardRules::EM_PAGE_UPGRADING << "stop" << true;
    QTest::newRow("stop, done") << DevCardRules::EM_PAGE_UPGRADE_OK << "stop" << true;
    QTest::newRow("stop, unknown") << DevCardRules::EM_PAGE_UNKNOWN_DEV << "stop" << true;
}

// Key events and windowHandle need a real window, so the test waits until it is exposed before
// picking the page.
void TestDevCardDialog::closing()
{
    QFETCH(Page, page);
    QFETCH(QString, way);
    QFETCH(bool, closes);

    TestDir dir;
    Card card(behind());
    QVERIFY(QTest::qWaitForWindowExposed(card.get()));
    card->page_switch(page);
    QSignalSpy finished(card.get(), &DevCardDialog::signal_Dialog_finished);

    // Each way reaches the card by a different path: a click on its close button, a key press, the
    // platform window's close, QWidget::close, and the card's slot_close.
    if (way == QLatin1String("close button"))
        card.click("pb_Close");
    else if (way == QLatin1String("Esc"))
        QTest::keyClick(card.get(), Qt::Key_Escape);
    else if (way == QLatin1String("window manager"))
        card->windowHandle()->close();
    else if (way == QLatin1String("close()"))
        card->close();
    else
        card->slot_close();

    // A refused close emits nothing and deletes nothing, and the card stays visible on the same
    // page.
    if (!closes) {
        QCOMPARE(finished.size(), 0);
        QVERIFY(!card.deletedAfterClose());
        QVERIFY(card->isVisible());
        QCOMPARE(card.page(), int(page));
        return;
    }
    QCOMPARE(finished.size(), 1);
    // The signal's one argument is the card's own pointer, which is compared as a void pointer.
    QCOMPARE(finished.at(0).at(0).value<void *>(), static_cast<void *>(card.get()));
    QVERIFY(card.deletedAfterClose());
}

// slot_close is called 1000 ms into the 3000 ms success wait, from a timer whose context is the
// card. The close has to go through even with the finished slot still on the stack, and the card
// must be deleted afterwards.
void TestDevCardDialog::stopDuringTheSuccessWait()
{
    TestDir dir;
    Card card(behind());
    card->page_switch(DevCardRules::EM_PAGE_UPGRADING);
    QSignalSpy finished(card.get(), &DevCardDialog::signal_Dialog_finished);
    DevCardDialog *raw = card.get();
    QTimer::singleShot(kSuccessShownMs / 3, raw, [raw] { raw->slot_close(); });
    emit raw->worker()->signal_upg_finished(true);
    QCOMPARE(finished.size(), 1);
    QVERIFY(card.deletedAfterClose());
}

// The card is moved to a known place first, so the expected position is fixed. The grip point
// (300, 200) lies inside the 610 x 330 card.
void TestDevCardDialog::dragging()
{
    TestDir dir;
    Card card(upToDate());
    QVERIFY(QTest::qWaitForWindowExposed(card.get()));
    card->move(100, 100);
    const QPoint start = card->pos();
    const QPoint grip = card->mapToGlobal(QPoint(300, 200));

    sendMouse(card.get(), QEvent::MouseButtonPress, grip, Qt::LeftButton, Qt::LeftButton);
    sendMouse(card.get(), QEvent::MouseMove, grip + QPoint(30, 20), Qt::NoButton, Qt::LeftButton);
    // Holding the left button and moving by (30, 20) moves the window by the same amount: from
    // (100, 100) to (130, 120).
    QCOMPARE(card->pos(), start + QPoint(30, 20));
    sendMouse(card.get(), QEvent::MouseButtonRelease, grip + QPoint(30, 20), Qt::LeftButton, Qt::NoButton);
    sendMouse(card.get(), QEvent::MouseMove, grip + QPoint(80, 80), Qt::NoButton, Qt::NoButton);
    // After the release a move no longer drags, so the window stays where the drag left it.
    QCOMPARE(card->pos(), start + QPoint(30, 20));

    // The right button does not drag.
    sendMouse(card.get(), QEvent::MouseButtonPress, grip, Qt::RightButton, Qt::RightButton);
    sendMouse(card.get(), QEvent::MouseMove, grip + QPoint(5, 5), Qt::NoButton, Qt::RightButton);
    QCOMPARE(card->pos(), start + QPoint(30, 20));
}

// The card is deleted directly, without a close, so only its destructor can remove the worker. A
// QPointer to the worker turning null shows that it went with the card.
void TestDevCardDialog::destroyingTheCardDestroysItsWorker()
{
    TestDir dir;
    auto *card = new DevCardDialog(upToDate());
    const QPointer<UpgradeDev> worker(card->worker());
    QVERIFY(worker);
    delete card;
    QVERIFY(worker.isNull());
}

// Each step is "click <button>" or "run" (the worker's own run ends, here
// at once because the card's port cannot be opened, and the card handles
// its result); pages lists the page after each step.
void TestDevCardDialog::transitionsThroughButtonsAndWorker_data()
{
    // pages holds page indices: 0 main, 2 progress, 3 failure, 5 role switch, 6 role not set, 7
    // the role question, as the enum numbers them. The last row ends back on the role choice (6),
    // not on the main page, because the headset still has no role.
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("current");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QList<int>>("pages");

    QTest::newRow("upgrade fails, retry fails, back to main")
        << 0 << false
        << QStringList{"click pb_Upg_Yes", "run", "click pb_Upg_Yes_2", "run", "click pb_Upg_No_2"}
        << QList<int>{2, 3, 2, 3, 0};
    QTest::newRow("upgrade declined") << 1 << false << QStringList{"click pb_Upg_No"} << QList<int>{0};
    QTest::newRow("switch to slave fails, back to main")
        << 0 << true << QStringList{"click pb_MasterDev", "click pb_MS_Slave", "run", "click pb_Upg_No_2"}
        << QList<int>{5, 2, 3, 0};
    QTest::newRow("switch to master fails, retry fails")
        << 1 << true << QStringList{"click pb_SlaveDev", "click pb_MS_Master", "run", "click pb_Upg_Yes_2", "run"}
        << QList<int>{5, 2, 3, 2, 3};
    QTest::newRow("current role clicked") << 1 << true << QStringList{"click pb_SlaveDev", "click pb_MS_S"}
                                          << QList<int>{5, 0};
    QTest::newRow("role chosen, declined, chosen again, fails, back to the choice")
        << 2 << false
        << QStringList{"click pb_UnknownDev_M", "click pb_UnknownDev_Chose_No", "click pb_UnknownDev_S",
                       "click pb_UnknownDev_Chose_Yes", "run", "click pb_Upg_No_2"}
        << QList<int>{7, 6, 7, 2, 3, 6};
}

void TestDevCardDialog::transitionsThroughButtonsAndWorker()
{
    QFETCH(int, kind);
    QFETCH(bool, current);
    QFETCH(QStringList, steps);
    QFETCH(QList<int>, pages);

    TestDir dir;
    Card card(current ? upToDate(kind) : behind(kind));
    UpgradeWatch watch(card->worker());
    int runs = 0;
    for (int i = 0; i < steps.size(); ++i) {
        const QString &step = steps.at(i);
        if (step == QLatin1String("run")) {
            QVERIFY(watch.waitForFinished(++runs, kQuickRunMs));
            QTRY_COMPARE(card.page(), pages.at(i));
        } else {
            // Removes the six characters of "click " to get the button's object name.
            card.click(qPrintable(step.mid(int(strlen("click ")))));
            QCOMPARE(card.page(), pages.at(i));
        }
    }
    // Every run in these rows fails, because the port cannot be opened, so the watch's results are
    // one false per run.
    QCOMPARE(watch.results(), QVector<bool>(runs, false).toList());
}

// Each row opens a page whose button would start a run, for a headset that needs nothing written.
void TestDevCardDialog::refusedStartLeavesThePage_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<Page>("page");
    QTest::addColumn<QString>("button");

    QTest::newRow("upgrade, nothing to write") << 0 << DevCardRules::EM_PAGE_UPGRADE_NOTICE << "pb_Upg_Yes";
    QTest::newRow("retry, nothing to write") << 1 << DevCardRules::EM_PAGE_UPGRADE_FAIL << "pb_Upg_Yes_2";
    QTest::newRow("to master, package holds no version") << 1 << DevCardRules::EM_PAGE_MS_SWITCH << "pb_MS_Master";
    QTest::newRow("to slave, package holds no version") << 0 << DevCardRules::EM_PAGE_MS_SWITCH << "pb_MS_Slave";
    QTest::newRow("chosen role, package holds no version")
        << 2 << DevCardRules::EM_PAGE_UNKNOWN_DEV_CHOSE << "pb_UnknownDev_Chose_Yes";
}

// The capture starts only around the click, so the log holds only what that click caused: one
// refusal record, no page change and no running worker.
void TestDevCardDialog::refusedStartLeavesThePage()
{
    QFETCH(int, kind);
    QFETCH(Page, page);
    QFETCH(QString, button);

    TestDir dir;
    // Up to date, and the package's targets of both roles are "V0.0.0.0",
    // which a forced write's "V0.0.0.0" counts as holding already.
    _st_DevCardDialog_Cfg cfg = upToDate(kind);
    for (QString *target : {&cfg.master_new_mcu, &cfg.master_new_rtx, &cfg.slave_new_mcu, &cfg.slave_new_rtx})
        *target = QStringLiteral("V0.0.0.0");
    Card card(cfg);
    // The question page is reached by clicking a role, because that click also records which role
    // the question is about.
    if (page == DevCardRules::EM_PAGE_UNKNOWN_DEV_CHOSE)
        card.click("pb_UnknownDev_M");
    else
        card->page_switch(page);
    QCOMPARE(card.page(), int(page));

    MessageCapture log;
    card.click(qPrintable(button));
    QCOMPARE(card.page(), int(page));
    QCOMPARE(upgRecordCount(log.messages(), QStringLiteral("Start"), QStringLiteral("There is no need to Upg")), 1);
    QVERIFY(!card->worker()->isRunning());

    // A refused switch is not remembered: a later success keeps the role.
    if (!button.contains(QLatin1String("MS_")) && !button.contains(QLatin1String("Chose")))
        return;
    // A success is faked without a run. The badge that follows is the one the headset's own kind
    // gives (the slave badge for kinds 1 and 2, none for a master), so the refused switch left
    // nothing behind.
    card->page_switch(DevCardRules::EM_PAGE_UPGRADING);
    emit card->worker()->signal_upg_finished(true);
    QCOMPARE(card.page(), int(DevCardRules::EM_PAGE_MAIN));
    QCOMPARE(card.shows("pb_SlaveDev"), kind != 0);
}

// The switch to the slave role fails at once because the port cannot be opened, and the card stays
// on the failure page with the switch still recorded.
void TestDevCardDialog::successfulSwitchAfterAFailedOne()
{
    TestDir dir;
    InstalledCatalogue chinese(false);
    Card card(upToDate(0));
    UpgradeWatch watch(card->worker());
    card.click("pb_MasterDev");
    card.click("pb_MS_Slave");
    QVERIFY(watch.waitForFinished(1, kQuickRunMs));
    QTRY_COMPARE(card.page(), int(DevCardRules::EM_PAGE_UPGRADE_FAIL));

    // The switch is remembered on the failure page: its success turns the
    // master into a slave with the slave targets as its versions.
    card->page_switch(DevCardRules::EM_PAGE_UPGRADING);
    emit card->worker()->signal_upg_finished(true);
    QCOMPARE(card.page(), int(DevCardRules::EM_PAGE_MAIN));
    QVERIFY(card.shows("pb_SlaveDev"));
    QVERIFY(!card.shows("pb_MasterDev"));
    QCOMPARE(card.text("lb_DevMcuVer"), QStringLiteral("固件版本：V1.1.0.2"));
    QCOMPARE(card.text("lb_LatestMcuVer"), QStringLiteral("当前为最新版本"));

    // And is then forgotten: a retry now is a plain upgrade, which finds
    // nothing to write.
    card->page_switch(DevCardRules::EM_PAGE_UPGRADE_FAIL);
    card.click("pb_Upg_Yes_2");
    QCOMPARE(card.page(), int(DevCardRules::EM_PAGE_UPGRADE_FAIL));
    QVERIFY(!card->worker()->isRunning());
}

// A headset without a role is chosen as master; that run fails at once, and declining the retry
// leads back to the role choice.
void TestDevCardDialog::declinedRetryForgetsTheSwitch()
{
    TestDir dir;
    Card card(behind(2));
    UpgradeWatch watch(card->worker());
    card.click("pb_UnknownDev_M");
    card.click("pb_UnknownDev_Chose_Yes");
    QVERIFY(watch.waitForFinished(1, kQuickRunMs));
    QTRY_COMPARE(card.page(), int(DevCardRules::EM_PAGE_UPGRADE_FAIL));
    card.click("pb_Upg_No_2");
    QCOMPARE(card.page(), int(DevCardRules::EM_PAGE_UNKNOWN_DEV));

    // Now the slave role; its success makes a slave headset, whatever the
    // declined master switch was.
    card.click("pb_UnknownDev_S");
    card.click("pb_UnknownDev_Chose_Yes");
    QVERIFY(watch.waitForFinished(2, kQuickRunMs));
    QTRY_COMPARE(card.page(), int(DevCardRules::EM_PAGE_UPGRADE_FAIL));
    card->page_switch(DevCardRules::EM_PAGE_UPGRADING);
    emit card->worker()->signal_upg_finished(true);
    QVERIFY(card.shows("pb_SlaveDev"));
    QCOMPARE(card.text("lb_DevMcuVer"), QStringLiteral("固件版本：V1.1.0.2"));
}

// A master headset made the slave headset through its card, against the
// simulated headset: the first run fails at its first command, the retry
// writes the slave role's firmware and the card ends on its main page as a
// slave headset with the slave versions.
void TestDevCardDialog::retryAfterAFailedSwitchWritesTheSameRole()
{
    // The package holds the master and slave files, with RTX images only for the slave role (kind
    // 1) under H1. The simulated headset's terminal must still be free before the card's worker
    // opens it. The fault makes the headset unplug at its MCU start step.
    TestDir dir;
    InstalledCatalogue chinese(false);
    PackageFixture package;
    QVERIFY(UpgradeFiles::add(package, 0) && UpgradeFiles::add(package, 1));
    QVERIFY(package.addRtxFiles(1, kHw, PackageFixture::standardRtxImage()));
    HeadsetSim sim(fastHeadsetConfig(dir.filePath(QStringLiteral("headset"))));
    QVERIFY(sim.start());
    QVERIFY(portIsFree(sim.portName()));
    QVERIFY(sim.setFault(SimStep::McuStart, FaultKind::Unplug, 1));

    _st_DevCardDialog_Cfg cfg = upToDate(0);
    cfg.port = sim.portName();
    // The card is held in a unique_ptr so it can be destroyed before the simulator at the end of
    // the test.
    std::unique_ptr<Card> card(new Card(cfg));
    UpgradeWatch watch((*card)->worker());
    // The watch is connected before the relay, and the relay removes only the worker's connections
    // to the card, so the watch keeps counting runs. From here on the card learns of the worker
    // only through deliver().
    WorkerRelay relay(card->get());
    QSignalSpy pages(card->widget<QStackedWidget>("stackedWidget"), &QStackedWidget::currentChanged);
    QSignalSpy bar(card->widget<QProgressBar>("prgBar_Upg"), &QProgressBar::valueChanged);

    card->click("pb_MasterDev");
    card->click("pb_MS_Slave");
    QVERIFY(watch.waitForFinished(1, kRunMs));
    // The card's slots run here on the test's thread, including the wait before the failure page,
    // so the page is already set when deliver returns.
    relay.deliver();
    QCOMPARE(card->page(), int(DevCardRules::EM_PAGE_UPGRADE_FAIL));
    // The simulator has to see the unplug before it can be plugged back in. Its record is cleared
    // so that the images and flash checked below come from the retry alone.
    QVERIFY(sim.waitForUnplug(kQuickRunMs));
    QVERIFY(sim.replug());
    sim.clearRecord();

    card->click("pb_Upg_Yes_2");
    QCOMPARE(card->page(), int(DevCardRules::EM_PAGE_UPGRADING));
    QVERIFY(watch.waitForFinished(2, kWholeRunMs));
    relay.deliver();
    QCOMPARE(card->page(), int(DevCardRules::EM_PAGE_MAIN));

    // The first run failed and the retry succeeded.
    QCOMPARE(watch.results(), (QList<bool>{false, true}));
    QCOMPARE(sim.receivedMcuImage(), UpgradeFiles::mcuImage(1));
    QCOMPARE(sim.receivedDspImage(), UpgradeFiles::dspImage(1));
    const QByteArray rtx = PackageFixture::standardRtxData();
    // The start of the RTX flash holds exactly the package's standard RTX data.
    QCOMPARE(sim.flashAt(0, quint32(rtx.size())), rtx);
    QCOMPARE(sim.errors(), QStringList());

    // Switch page (5), progress (2), failure (3), progress again for the retry (2), done (4) and
    // main (0).
    QCOMPARE(spiedValues(pages), (QList<int>{5, 2, 3, 2, 4, 0}));
    // The bar, set to 0 on the progress page, went up with every value the
    // worker reported, to 100.
    const QList<int> values = spiedValues(bar);
    // Each bar change the card made matches, in order, the values the worker reported, after the 0
    // from the page switch.
    QCOMPARE(values, barValues(watch));
    QCOMPARE(values.last(), 100);
    QVERIFY(std::is_sorted(values.begin(), values.end()));

    QVERIFY(card->shows("pb_SlaveDev"));
    QCOMPARE(card->text("lb_DevMcuVer"), QStringLiteral("固件版本：V1.1.0.2"));
    QCOMPARE(card->text("lb_LatestMcuVer"), QStringLiteral("当前为最新版本"));
    card.reset(); // its worker's port goes before the headset's terminal
}

// A master headset one version behind the package, upgraded through its
// card against the simulated headset: the notice page, the progress page
// with the bar rising to 100, the done page, then the main page with the
// new versions, which the headset now reports as well.
void TestDevCardDialog::fullUpgradeThroughTheCard()
{
    // A one-cut package for the master role is set up, and the simulated headset is set to report
    // the new versions once it has been written.
    TestDir dir;
    InstalledCatalogue chinese(false);
    PackageFixture package;
    QVERIFY(UpgradeFiles::add(package, 0));
    QVERIFY(package.addRtxFiles(0, kHw, PackageFixture::standardRtxImage()));
    HeadsetConfig config = fastHeadsetConfig(dir.filePath(QStringLiteral("headset")));
    config.mcuVersionAfterUpgrade = "V1.0.0.2";
    config.rtxVersionAfterUpgrade = "V2.0.0.2";
    HeadsetSim sim(config);
    QVERIFY(sim.start());
    QVERIFY(portIsFree(sim.portName()));

    _st_DevCardDialog_Cfg cfg = behind(0);
    cfg.port = sim.portName();
    std::unique_ptr<Card> card(new Card(cfg));
    QCOMPARE(card->page(), int(DevCardRules::EM_PAGE_UPGRADE_NOTICE));
    QCOMPARE(card->text("lb_Upg_McuVer"), QStringLiteral("当前固件版本为V1.0.0.1"));
    QCOMPARE(card->text("lb_Upg_NewMcuVer"), QStringLiteral("最新固件版本为V1.0.0.2"));
    UpgradeWatch watch((*card)->worker());
    WorkerRelay relay(card->get());
    QSignalSpy pages(card->widget<QStackedWidget>("stackedWidget"), &QStackedWidget::currentChanged);
    QSignalSpy bar(card->widget<QProgressBar>("prgBar_Upg"), &QProgressBar::valueChanged);

    card->click("pb_Upg_Yes");
    QCOMPARE(card->page(), int(DevCardRules::EM_PAGE_UPGRADING));
    // The close button is hidden on the progress page along with the rest of the top bar.
    QVERIFY(!card->shows("pb_Close"));
    QCOMPARE(card->text("lb_Upging_NewMcuVer"), QStringLiteral("升级固件版本为V1.0.0.2"));
    QCOMPARE(card->text("lb_Upging_PgValue"), QStringLiteral("0%"));
    QVERIFY(watch.waitForFinished(1, kWholeRunMs));
    relay.deliver(); // the progress, then the result with its 3000 ms on the done page
    QCOMPARE(card->page(), int(DevCardRules::EM_PAGE_MAIN));

    QCOMPARE(watch.results(), QList<bool>{true});
    // Progress (2), done (4), then main (0): no failure page and no notice page in between.
    QCOMPARE(spiedValues(pages), (QList<int>{2, 4, 0}));
    const QList<int> values = spiedValues(bar);
    QCOMPARE(values, barValues(watch));
    QCOMPARE(values.last(), 100);
    QVERIFY(std::is_sorted(values.begin(), values.end()));
    QCOMPARE(card->text("lb_Upging_PgValue"), QStringLiteral("100%"));

    QVERIFY(card->shows("pb_MasterDev"));
    QCOMPARE(card->text("lb_DevMcuVer"), QStringLiteral("固件版本：V1.0.0.2"));
    QCOMPARE(card->text("lb_LatestMcuVer"), QStringLiteral("当前为最新版本"));
    // The card's own config now holds the new RTX version, not only its labels.
    QCOMPARE((*card)->config().cur_rtx, QStringLiteral("V2.0.0.2"));

    QCOMPARE(sim.receivedMcuImage(), UpgradeFiles::mcuImage(0));
    QCOMPARE(sim.receivedDspImage(), UpgradeFiles::dspImage(0));
    const QByteArray rtx = PackageFixture::standardRtxData();
    QCOMPARE(sim.flashAt(0, quint32(rtx.size())), rtx);
    QCOMPARE(sim.errors(), QStringList());
    // The simulated headset itself now reports the versions written, as configured above.
    QCOMPARE(sim.mcuVersion(), QByteArray("V1.0.0.2"));
    QCOMPARE(sim.rtxVersion(), QByteArray("V2.0.0.2"));
    card.reset(); // its worker's port goes before the headset's terminal
}

// The terminal is open but nothing answers on it, so after the package check the run waits on the
// worker's longest reply time. That keeps it running while the closes are tried.
void TestDevCardDialog::userClosesDuringARunAreIgnored()
{
    TestDir dir;
    // A whole package, so that the run gets past its package check.
    PackageFixture package;
    QVERIFY(package.buildStandard(kHw));
    PseudoTerminal line; // a headset that never answers
    QVERIFY(line.isOpen());
    _st_DevCardDialog_Cfg cfg = behind();
    cfg.port = line.slaveName();
    std::unique_ptr<Card> card(new Card(cfg));
    QVERIFY(QTest::qWaitForWindowExposed(card->get()));
    UpgradeWatch watch((*card)->worker());
    QSignalSpy finished(card->get(), &DevCardDialog::signal_Dialog_finished);

    card->click("pb_Upg_Yes");
    QCOMPARE(card->page(), int(DevCardRules::EM_PAGE_UPGRADING));
    QTest::keyClick(card->get(), Qt::Key_Escape);
    // The window's close and QWidget::close both return false when the card refuses to close, and
    // Esc likewise leaves it open.
    QVERIFY(!(*card)->windowHandle()->close());
    QVERIFY(!(*card)->close());
    QVERIFY(card->alive() && (*card)->isVisible());
    QVERIFY((*card)->worker()->isRunning());
    QCOMPARE(finished.size(), 0);

    // The run goes on to its end and the card shows the failure.
    QVERIFY(watch.waitForFinished(1, kUnansweredRunMs));
    QTRY_COMPARE(card->page(), int(DevCardRules::EM_PAGE_UPGRADE_FAIL));
    QCOMPARE(watch.results(), QList<bool>{false});
    // Once the run has ended on the failure page, Esc closes the card, which emits its finished
    // signal once and is deleted.
    QTest::keyClick(card->get(), Qt::Key_Escape);
    QCOMPARE(finished.size(), 1);
    QVERIFY(card->deletedAfterClose());
}

// slot_close during a run deletes the card and its worker before the run reports a result, so the
// watch counts no finished run. The port is free again once the worker is gone.
void TestDevCardDialog::stopDuringARunEndsItsWorker()
{
    TestDir dir;
    PackageFixture package;
    QVERIFY(package.buildStandard(kHw));
    PseudoTerminal line;
    QVERIFY(line.isOpen());
    _st_DevCardDialog_Cfg cfg = behind();
    cfg.port = line.slaveName();
    Card card(cfg);
    UpgradeWatch watch(card->worker());
    const QPointer<UpgradeDev> worker(card->worker());
    QSignalSpy finished(card.get(), &DevCardDialog::signal_Dialog_finished);

    card.click("pb_Upg_Yes");
    QVERIFY(worker->isRunning());
    card->slot_close();
    QCOMPARE(finished.size(), 1);
    QVERIFY(card.deletedAfterClose());
    QVERIFY(worker.isNull());
    QCOMPARE(watch.finishedCount(), 0);
    QVERIFY(portIsFree(line.slaveName()));
}

// One row for each of the 8 pages in each of 2 languages, making 16 rows named after the page
// index, its short name and the language, for example "page3_failed_en" for the failure page in
// English.
void TestDevCardDialog::screenshots_data()
{
    QTest::addColumn<Page>("page");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("english");

    const QList<QPair<Page, QString>> pages{
        {DevCardRules::EM_PAGE_MAIN, QStringLiteral("main")},
        {DevCardRules::EM_PAGE_UPGRADE_NOTICE, QStringLiteral("notice")},
        {DevCardRules::EM_PAGE_UPGRADING, QStringLiteral("upgrading")},
        {DevCardRules::EM_PAGE_UPGRADE_FAIL, QStringLiteral("failed")},
        {DevCardRules::EM_PAGE_UPGRADE_OK, QStringLiteral("done")},
        {DevCardRules::EM_PAGE_MS_SWITCH, QStringLiteral("role_switch")},
        {DevCardRules::EM_PAGE_UNKNOWN_DEV, QStringLiteral("unknown_role")},
        {DevCardRules::EM_PAGE_UNKNOWN_DEV_CHOSE, QStringLiteral("unknown_role_confirm")},
    };
    for (const auto &page : pages) {
        for (bool english : {false, true}) {
            const QString name = QStringLiteral("page%1_%2_%3").arg(int(page.first)).arg(page.second,
                                                                                         english ? "en" : "zh");
            QTest::newRow(qPrintable(name)) << page.first << name << english;
        }
    }
}

// The CJK fonts are placed once and kept for later rows. If there is no folder yet, or its regular
// font file is gone, the loader is destroyed first so that it reloads from the new folder.
void TestDevCardDialog::screenshots()
{
    QFETCH(Page, page);
    QFETCH(QString, name);
    QFETCH(bool, english);

    TestDir dir;
    if (!m_cjkFonts || !QFile::exists(m_cjkFonts->filePath(FontFolder::Regular))) {
        MyFontLoader::destroy_instance();
        m_cjkFonts.reset();
        m_cjkFonts = std::make_unique<FontFolder>();
        QVERIFY(m_cjkFonts->placeCjk());
    }
    InstalledCatalogue catalogue(english);
    const bool unknownRole = page == DevCardRules::EM_PAGE_UNKNOWN_DEV || page == DevCardRules::EM_PAGE_UNKNOWN_DEV_CHOSE;
    // The main page is shot for a current headset, the two unknown pages for a headset without a
    // role, and every other page for a master that is behind.
    _st_DevCardDialog_Cfg cfg = page == DevCardRules::EM_PAGE_MAIN ? upToDate() : behind(unknownRole ? 2 : 0);
    cfg.language = english ? 1 : 0;
    cfg.logo = english ? 2 : 1; // both top-bar logos appear in the set
    Card card(cfg);
    QVERIFY(QTest::qWaitForWindowExposed(card.get()));
    // The question page is reached by a click, which sets its text. The progress page gets a value
    // of 37, so the bar is partly filled in the shot.
    if (page == DevCardRules::EM_PAGE_UNKNOWN_DEV_CHOSE) {
        card.click("pb_UnknownDev_M");
    } else {
        card->page_switch(page);
        if (page == DevCardRules::EM_PAGE_UPGRADING)
            emit card->worker()->signal_upg_progress(37);
    }
    QCOMPARE(card.page(), int(page));

    const QImage shot = card->grab().toImage();
    // The grab is the card's whole fixed size, 610 x 330, at the widget's own scale.
    QCOMPARE(shot.size(), QSize(610, 330));
    QVERIFY(QDir().mkpath(QStringLiteral(Q7411_SCREENSHOT_DIR)));
    QVERIFY(shot.save(QStringLiteral(Q7411_SCREENSHOT_DIR "/") + name + QStringLiteral(".png")));

    QStringList cut; // texts cut off by their widgets
    // Only widgets shown on the current page are checked. A hidden widget on another page neither
    // names pictures that must load nor counts for cut-off text.
    for (const QWidget *w : card->findChildren<QWidget *>()) {
        if (!w->isVisibleTo(card.get()))
            continue;
        // Every picture the shown widgets name loads, at its own size.
        for (const QString &picture : picturesNamedBy(w->styleSheet())) {
            const QImage image(QStringLiteral(":/pic/") + picture);
            QVERIFY2(!image.isNull(), qPrintable(picture));
            QCOMPARE(image.size(), builtInPictureSize(picture));
        }
        // No text is cut off by its widget.
        const QString text = w->property("text").toString();
        // Only labels and buttons with a text are measured; other widgets and empty texts are
        // skipped.
        if (text.isEmpty() || !(qobject_cast<const QLabel *>(w) || qobject_cast<const QPushButton *>(w)))
            continue;
        cut << cutOff(w);
    }
    // The widest percentage the bar's label shows.
    if (page == DevCardRules::EM_PAGE_UPGRADING) {
        // At 100 the percentage label shows its widest text ("100%"), so the label is measured
        // once more after the pass over the widgets.
        emit card->worker()->signal_upg_progress(100);
        cut << cutOff(card.widget("lb_Upging_PgValue"));
    }
    // cutOff returns an empty string for each text that fits, so only the descriptions of texts
    // that are cut off remain, and they are joined into the failure message.
    cut.removeAll(QString());
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral("; "))));
}

// Builds the application object the widgets need and runs every private slot of the class as a
// test, each data row in turn.
QTEST_MAIN(TestDevCardDialog)
#include "tst_devcarddialog.moc"
