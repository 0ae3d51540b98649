/*
 * Drives the program's device cards from inside its own event loop. A timer polls the card
 * manager's list, adopts each new card and presses the buttons the run names for its port. Page
 * changes, progress past half and a card's destruction report back into that run. When every card
 * is done, the harness either closes the cards and starts a fresh run for the next cycle, or ends
 * the event loop with a status. Connections to cards are tied to m_runContext, so replacing or
 * resetting it cuts them all at once.
 */
#include "harness.h"

#include "harnessports.h"

#include "devcarddialog.h"
#include "User/App/uimanage/uimanage.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QProgressBar>
#include <QStackedWidget>
#include <QTest>

#include <cstdio>

namespace {

// How often the card manager's list is looked at.
constexpr int kPollIntervalMs = 100;
constexpr int kMsPerS = 1000;
// The longest chain of presses an action makes on one card (notice, main
// page, role switch), with room.
constexpr int kMaxPresses = 6;
// The progress at which the upgrading page is pictured once more.
constexpr int kShotAtPercent = 50;

// Encodes the line as UTF-8 and flushes it at once, so each line is out before the program ends.
void printLine(const QString &line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

QStackedWidget *pagesOf(const DevCardDialog *card)
{
    return card->findChild<QStackedWidget *>(QStringLiteral("stackedWidget"));
}

// Casts the stacked widget's current index straight to a Page.
HarnessRun::Page pageOf(const DevCardDialog *card)
{
    return HarnessRun::Page(pagesOf(card)->currentIndex());
}

} // namespace

Harness::Harness(const HarnessOptions &options, HarnessPorts *ports, QObject *parent)
    : QObject(parent)
    , m_options(options)
    , m_ports(ports)
    , m_run(options.ports)
    , m_runContext(std::make_unique<QObject>())
{
    m_poll.setInterval(kPollIntervalMs);
    connect(&m_poll, &QTimer::timeout, this, &Harness::poll);
    m_timeout.setSingleShot(true);
    // Prints what each card reached, then ends with kTimedOut. The timer is started only when
    // timeoutS is above zero.
    connect(&m_timeout, &QTimer::timeout, this, [this] {
        printSummary();
        printLine(QStringLiteral("harness: timed out after %1 s").arg(m_options.timeoutS));
        finish(HarnessOptions::kTimedOut);
    });
}

Harness::~Harness() = default;

void Harness::start(QWidget *mainWindow)
{
    mainWindow->installEventFilter(this);
    m_poll.start();
    if (m_options.timeoutS > 0)
        m_timeout.start(m_options.timeoutS * kMsPerS);
}

// A status set by finish() or by an early close wins over the event loop's own result.
int Harness::exitStatus(int loopResult) const
{
    return m_status.value_or(loopResult);
}

bool Harness::eventFilter(QObject *watched, QEvent *event)
{
    // The close shuts the card manager down: from here on it must not be
    // asked for (which would make a new one).
    if (event->type() == QEvent::Close && !m_stopped) {
        // Only a run that was meant to end by itself counts an early close as a failure. The
        // status is kept in m_status for exitStatus().
        if (m_options.exitWhenDone) {
            printSummary();
            printLine(QStringLiteral("harness: the main window closed before every card was done"));
            m_status = HarnessOptions::kCardFailed;
        }
        stop();
    }
    return QObject::eventFilter(watched, event);
}

void Harness::poll()
{
    if (m_stopped)
        return;
    // Each card is adopted once, since m_cards holds every card seen in this cycle.
    const QList<DevCardDialog *> cards = UiManage::get_instance()->list_cards();
    for (DevCardDialog *card : cards) {
        if (!m_cards.contains(card))
            adopt(card);
    }
}

void Harness::adopt(DevCardDialog *card)
{
    m_cards.append(card);
    const QString port = card->config().port;
    m_run.cardOpened(port, m_options.actionFor(port), card->config(), pageOf(card));
    QObject *context = m_runContext.get();
    // The run context owns these connections, so nextCycle() or stop() cuts them by deleting it.
    connect(pagesOf(card), &QStackedWidget::currentChanged, context, [this, card] { pageChanged(card); });
    connect(card, &QObject::destroyed, context, [this, port] {
        m_run.cardClosed(port);
        checkDone();
    });
    auto *progress = card->findChild<QProgressBar *>(QStringLiteral("prgBar_Upg"));
    // shot lives in this lambda, one per card, so the half-way picture is taken once even as the
    // bar keeps moving.
    connect(progress, &QProgressBar::valueChanged, context, [this, card, shot = false](int value) mutable {
        if (!shot && value >= kShotAtPercent) {
            shot = true;
            // After the card has written the figure beside the bar too.
            QTimer::singleShot(0, m_runContext.get(), [this, card = QPointer<DevCardDialog>(card)] {
                // The card may be destroyed before this queued call runs, so the guarded pointer
                // is checked first.
                if (card)
                    screenshot(card, QStringLiteral("upgrading-half"));
            });
        }
    });
    screenshot(card, HarnessRun::pageName(pageOf(card)));
    press(card);
}

void Harness::press(DevCardDialog *card)
{
    const QString port = card->config().port;
    // Presses follow one another while each one changes the page. kMaxPresses caps the chain if
    // the run keeps naming buttons.
    for (int presses = 0; presses < kMaxPresses; ++presses) {
        const QString name = m_run.next(port);
        if (name.isEmpty())
            break;
        auto *button = card->findChild<QAbstractButton *>(name);
        if (!button || !button->isVisible() || !button->isEnabled()) {
            m_run.pressFailed(port, QStringLiteral("%1 is not shown").arg(name));
            break;
        }
        const HarnessRun::Page before = pageOf(card);
        QTest::mouseClick(button, Qt::LeftButton);
        // The click is delivered before mouseClick returns, so an unchanged page here means the
        // press did nothing.
        if (pageOf(card) == before) {
            m_run.pressFailed(port, QStringLiteral("%1 changed nothing").arg(name));
            break;
        }
    }
    checkDone();
}

void Harness::pageChanged(DevCardDialog *card)
{
    const HarnessRun::Page page = pageOf(card);
    m_run.pageShown(card->config().port, card->config(), page);
    screenshot(card, HarnessRun::pageName(page));
    // Called inside the card's own handlers: what the end of a run does
    // (closing cards, ending the loop) waits until they have returned.
    QTimer::singleShot(0, m_runContext.get(), [this] { checkDone(); });
}

void Harness::screenshot(DevCardDialog *card, const QString &what)
{
    // Pictures are taken only when a screenshot folder is set and only in the first cycle, so
    // later cycles add no files.
    if (m_options.screenshotDir.isEmpty() || m_cycle > 1)
        return;
    // Gives names such as harness-03-card2-upgrading-half.png. The two-digit shot count keeps the
    // files sorted in the order they were taken.
    const QString name = QStringLiteral("harness-%1-card%2-%3.png")
                             .arg(++m_shots, 2, 10, QLatin1Char('0'))
                             .arg(m_run.cardNumber(card->config().port))
                             .arg(what);
    card->grab().save(QDir(m_options.screenshotDir).filePath(name));
}

void Harness::checkDone()
{
    if (m_stopped || !m_options.exitWhenDone || !m_run.allDone())
        return;
    printSummary();
    const bool succeeded = m_run.allSucceeded();
    // A failed cycle does not stop the next ones. With cycles = 3 and only the second failing, all
    // three run and the end status is kCardFailed.
    if (!succeeded)
        ++m_failedCycles;
    if (m_options.cycles > 1)
        printLine(QStringLiteral("harness: cycle %1/%2 %3")
                      .arg(m_cycle)
                      .arg(m_options.cycles)
                      .arg(succeeded ? QStringLiteral("succeeded") : QStringLiteral("failed")));
    if (m_cycle < m_options.cycles)
        nextCycle();
    else
        finish(m_failedCycles == 0 ? HarnessOptions::kAllSucceeded : HarnessOptions::kCardFailed);
}

void Harness::nextCycle()
{
    // A fresh context is made first, so the old cards' page and destroyed signals, fired while
    // they close, no longer reach the finished run.
    m_runContext = std::make_unique<QObject>();
    // Closed as a user closes them; every card is on a page with its close
    // button, since each has reached its last page.
    const QList<QPointer<DevCardDialog>> cards = m_cards;
    m_cards.clear();
    for (const QPointer<DevCardDialog> &card : cards) {
        if (!card)
            continue;
        auto *close = card->findChild<QAbstractButton *>(QStringLiteral("pb_Close"));
        if (close && close->isVisible())
            QTest::mouseClick(close, Qt::LeftButton);
        else
            card->close();
    }
    // Starts a new run over the same ports, so the cards of the next cycle open into an empty
    // record.
    m_run = HarnessRun(m_options.ports);
    ++m_cycle;
    m_ports->hideForOneRound();
}

void Harness::printSummary()
{
    for (const QString &line : m_run.summary())
        printLine(line);
}

void Harness::finish(int status)
{
    // Set before exit, so exitStatus() reports this status whatever the loop returns.
    m_status = status;
    stop();
    QCoreApplication::exit(status);
}

void Harness::stop()
{
    m_stopped = true;
    m_poll.stop();
    m_timeout.stop();
    // Deleting the context drops every card connection, so cards closing during shutdown reach
    // nothing here.
    m_runContext.reset();
}
