/*
 * Keeps the record of one run's cards, with no widgets. cardOpened adds a card once per port and
 * passes its first page to pageShown. pageShown settles an upgrade once it has reached the
 * upgrading page and then shows the main page or fails. next asks buttonFor for the button the
 * card's action needs on its current page, and settles the card when there is none. settle changes
 * only a pending card, so the first outcome stands. allDone, allSucceeded and summary read the
 * cards, in the order of orderedPorts.
 */
#include "harnessrun.h"

#include <algorithm>

namespace {

// The card kinds as kindName names them: 0 master, 1 slave, 2 role not set.
constexpr int kMasterKind = 0;
constexpr int kSlaveKind = 1;
constexpr int kRoleNotSet = 2;

const char kLinePrefix[] = "harness: ";

// Only called for Master and Slave, so the fallback to the slave kind serves no other action.
int targetKind(HarnessAction action)
{
    return action == HarnessAction::Master ? kMasterKind : kSlaveKind;
}

// The state the action aims at is already there.
bool alreadyThere(HarnessAction action, DevCardRules::EM_WIDGET_PAGE_t page, int kind)
{
    // Only the main page counts. For example, Slave on a slave card's main page gets no button
    // from buttonFor, is already there, and settles as "nothing to do".
    if (page != DevCardRules::EM_PAGE_MAIN)
        return false;
    switch (action) {
    case HarnessAction::Upgrade:
        return true; // a card opens on its main page when it is up to date
    case HarnessAction::Master:
    case HarnessAction::Slave:
        return kind == targetKind(action);
    case HarnessAction::None:
        break;
    }
    return false;
}

// Keeps each summary field one word, so that an empty version still leaves a "-" between the
// spaces.
QString orDash(const QString &text)
{
    return text.isEmpty() ? QStringLiteral("-") : text;
}

} // namespace

HarnessRun::HarnessRun(const QStringList &expectedPorts)
    : m_expected(expectedPorts)
{
}

QString HarnessRun::pageName(Page page)
{
    switch (page) {
    case DevCardRules::EM_PAGE_MAIN:
        return QStringLiteral("main");
    case DevCardRules::EM_PAGE_UPGRADE_NOTICE:
        return QStringLiteral("upgrade-notice");
    case DevCardRules::EM_PAGE_UPGRADING:
        return QStringLiteral("upgrading");
    case DevCardRules::EM_PAGE_UPGRADE_FAIL:
        return QStringLiteral("upgrade-failed");
    case DevCardRules::EM_PAGE_UPGRADE_OK:
        return QStringLiteral("upgrade-done");
    case DevCardRules::EM_PAGE_MS_SWITCH:
        return QStringLiteral("role-switch");
    case DevCardRules::EM_PAGE_UNKNOWN_DEV:
        return QStringLiteral("role-not-set");
    case DevCardRules::EM_PAGE_UNKNOWN_DEV_CHOSE:
        return QStringLiteral("role-confirm");
    }
    // A page the switch does not name prints as its number.
    return QStringLiteral("page-%1").arg(int(page));
}

QString HarnessRun::kindName(int kind)
{
    switch (kind) {
    case kMasterKind:
        return QStringLiteral("master");
    case kSlaveKind:
        return QStringLiteral("slave");
    case kRoleNotSet:
        return QStringLiteral("role-not-set");
    }
    return QStringLiteral("kind-%1").arg(kind);
}

QString HarnessRun::buttonFor(HarnessAction action, Page page, int kind)
{
    // Upgrade presses only the notice's "yes", and nothing on any other page. next then judges
    // that case by alreadyThere: on the main page the card succeeds with nothing to do.
    if (action == HarnessAction::Upgrade)
        return page == DevCardRules::EM_PAGE_UPGRADE_NOTICE ? QStringLiteral("pb_Upg_Yes") : QString();
    if (action == HarnessAction::None)
        return QString();
    const bool master = action == HarnessAction::Master;
    switch (page) {
    case DevCardRules::EM_PAGE_UNKNOWN_DEV:
        return master ? QStringLiteral("pb_UnknownDev_M") : QStringLiteral("pb_UnknownDev_S");
    case DevCardRules::EM_PAGE_UNKNOWN_DEV_CHOSE:
        return QStringLiteral("pb_UnknownDev_Chose_Yes");
    case DevCardRules::EM_PAGE_UPGRADE_NOTICE:
        // Declining the upgrade leads to the main page and its role badge.
        return QStringLiteral("pb_Upg_No");
    case DevCardRules::EM_PAGE_MAIN:
        // The button named is that of the card's present kind, not the target's: a master card
        // under Slave gets pb_MasterDev. A role-not-set kind (2) is not master, so it gets
        // pb_SlaveDev.
        if (kind == targetKind(action))
            return QString();
        return kind == kMasterKind ? QStringLiteral("pb_MasterDev") : QStringLiteral("pb_SlaveDev");
    case DevCardRules::EM_PAGE_MS_SWITCH:
        return master ? QStringLiteral("pb_MS_Master") : QStringLiteral("pb_MS_Slave");
    // Nothing is pressed on these pages. Once the upgrading page has been seen, next asks nothing;
    // otherwise it fails a role action here.
    case DevCardRules::EM_PAGE_UPGRADING:
    case DevCardRules::EM_PAGE_UPGRADE_FAIL:
    case DevCardRules::EM_PAGE_UPGRADE_OK:
        break;
    }
    return QString();
}

HarnessRun::Card *HarnessRun::find(const QString &port)
{
    const auto card = std::find_if(m_cards.begin(), m_cards.end(), [&port](const Card &c) { return c.port == port; });
    // &*card points into m_cards and holds only until the list changes, as cardOpened's append
    // does; cardOpened therefore looks the card up again through pageShown.
    return card == m_cards.end() ? nullptr : &*card;
}

const HarnessRun::Card *HarnessRun::find(const QString &port) const
{
    // Reuses the non-const overload, which changes nothing.
    return const_cast<HarnessRun *>(this)->find(port);
}

void HarnessRun::settle(Card *card, Outcome outcome, const QString &why)
{
    // The first outcome stands: a card that succeeded and then closes stays succeeded.
    if (card->outcome != Outcome::Pending)
        return;
    card->outcome = outcome;
    card->why = why;
}

void HarnessRun::cardOpened(const QString &port, HarnessAction action, const _st_DevCardDialog_Cfg &cfg, Page page)
{
    // A second open on a known port is ignored, so the card keeps its first record and action.
    if (find(port))
        return;
    Card card;
    card.port = port;
    card.action = action;
    m_cards.append(card);
    // The opening page goes through the same rules as any later one.
    pageShown(port, cfg, page);
}

void HarnessRun::pageShown(const QString &port, const _st_DevCardDialog_Cfg &cfg, Page page)
{
    Card *card = find(port);
    if (!card)
        return;
    card->cfg = cfg;
    card->page = page;
    // runStarted is set only here and never cleared. Before it is set, the main page settles
    // nothing, so a card that merely opens on the main page stays pending for next to judge.
    if (page == DevCardRules::EM_PAGE_UPGRADING)
        card->runStarted = true;
    if (!card->runStarted)
        return;
    // A run ends on the failure page, or shows its success for a while and
    // then the main page with the new versions.
    if (page == DevCardRules::EM_PAGE_MAIN)
        settle(card, Outcome::Succeeded, QString());
    else if (page == DevCardRules::EM_PAGE_UPGRADE_FAIL)
        settle(card, Outcome::Failed, QStringLiteral("the run failed"));
}

QString HarnessRun::next(const QString &port)
{
    Card *card = find(port);
    // Once a card has settled, its upgrade is under way, or it has no action, nothing is pressed;
    // a card with no action is never settled here.
    if (!card || card->outcome != Outcome::Pending || card->runStarted || card->action == HarnessAction::None)
        return QString();
    const QString button = buttonFor(card->action, card->page, card->cfg.kind);
    if (!button.isEmpty())
        return button;
    if (alreadyThere(card->action, card->page, card->cfg.kind))
        settle(card, Outcome::Succeeded, QStringLiteral("nothing to do"));
    else
        settle(card, Outcome::Failed,
               QStringLiteral("no button for %1 on this page").arg(HarnessOptions::actionName(card->action)));
    return QString();
}

void HarnessRun::pressFailed(const QString &port, const QString &why)
{
    if (Card *card = find(port))
        settle(card, Outcome::Failed, why);
}

void HarnessRun::cardClosed(const QString &port)
{
    if (Card *card = find(port))
        settle(card, Outcome::Failed, QStringLiteral("the card closed"));
}

bool HarnessRun::hasCard(const QString &port) const
{
    return find(port) != nullptr;
}

HarnessRun::Outcome HarnessRun::outcome(const QString &port) const
{
    const Card *card = find(port);
    return card ? card->outcome : Outcome::Pending;
}

bool HarnessRun::allDone() const
{
    const auto done = [this](const QString &port) { return outcome(port) != Outcome::Pending; };
    // With expected ports, a port whose card never opened counts as pending, because outcome gives
    // Pending for it. For example, with expected a and b and only a succeeded, the run is not
    // done. Without expected ports, at least one card must have opened.
    if (!m_expected.isEmpty())
        return std::all_of(m_expected.cbegin(), m_expected.cend(), done);
    return !m_cards.isEmpty()
           && std::all_of(m_cards.cbegin(), m_cards.cend(), [](const Card &c) { return c.outcome != Outcome::Pending; });
}

bool HarnessRun::allSucceeded() const
{
    // Also requires every card that opened to have succeeded, including cards on ports not
    // expected.
    return allDone()
           && std::all_of(m_cards.cbegin(), m_cards.cend(),
                          [](const Card &c) { return c.outcome == Outcome::Succeeded; });
}

QString HarnessRun::line(const Card &card)
{
    QString result;
    switch (card.outcome) {
    case Outcome::Pending:
        result = QStringLiteral("pending");
        break;
    case Outcome::Succeeded:
        result = QStringLiteral("succeeded");
        break;
    case Outcome::Failed:
        result = QStringLiteral("failed");
        break;
    }
    if (!card.why.isEmpty())
        result += QStringLiteral(" (%1)").arg(card.why);
    // Seven space-separated fields, with the prefix joined to the port, for example "harness:
    // /dev/pts/3 master main mcu=- rtx=- succeeded (nothing to do)".
    return QStringLiteral("%1%2 %3 %4 mcu=%5 rtx=%6 %7")
        .arg(QLatin1String(kLinePrefix), card.port, kindName(card.cfg.kind), pageName(card.page),
             orDash(card.cfg.cur_mcu), orDash(card.cfg.cur_rtx), result);
}

QStringList HarnessRun::orderedPorts() const
{
    // In the order the user named the ports, so that what the harness
    // prints does not depend on which headset answered first; cards on
    // other ports follow in the order they opened.
    QStringList ports = m_expected;
    for (const Card &card : m_cards) {
        if (!ports.contains(card.port))
            ports << card.port;
    }
    return ports;
}

int HarnessRun::cardNumber(const QString &port) const
{
    // indexOf gives -1 for an unknown port, so the result is 0 then.
    return orderedPorts().indexOf(port) + 1;
}

QStringList HarnessRun::summary() const
{
    QStringList lines;
    for (const QString &port : orderedPorts()) {
        const Card *card = find(port);
        // An expected port with no card gets a line of the same shape, with dashes where no card
        // reported anything.
        lines << (card ? line(*card)
                       : QStringLiteral("%1%2 - - mcu=- rtx=- failed (no card opened)").arg(QLatin1String(kLinePrefix), port));
    }
    return lines;
}
