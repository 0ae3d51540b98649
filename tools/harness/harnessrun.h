#ifndef HARNESSRUN_H
#define HARNESSRUN_H

#include "harnessoptions.h"

#include "devcardrules.h"

#include <QList>
#include <QString>
#include <QStringList>

// What the harness decides in one run, apart from the widgets: which of a
// card's buttons its action calls for on the page it shows, when a card
// has reached its last page and whether it succeeded, when every card is
// done, and the summary lines. The widget side reports what the cards
// show and presses what this class names.
class HarnessRun
{
public:
    using Page = DevCardRules::EM_WIDGET_PAGE_t;

    enum class Outcome { Pending, Succeeded, Failed };

    // expectedPorts: the ports whose cards must all be done; none: every
    // card that opens, and at least one.
    explicit HarnessRun(const QStringList &expectedPorts = QStringList());

    void cardOpened(const QString &port, HarnessAction action, const _st_DevCardDialog_Cfg &cfg, Page page);
    // The card shows page; cfg is the card's configuration as it stands.
    void pageShown(const QString &port, const _st_DevCardDialog_Cfg &cfg, Page page);
    // The object name of the next button to press on the card; empty when
    // there is nothing (more) to press: a run is under way, or the action
    // has nothing to do or cannot be done there, which settles the card's
    // outcome.
    QString next(const QString &port);
    // A press the card's next step asked for could not be made or changed
    // nothing: the card fails for that reason.
    void pressFailed(const QString &port, const QString &why);
    void cardClosed(const QString &port);

    bool hasCard(const QString &port) const;
    Outcome outcome(const QString &port) const;
    bool allDone() const;
    bool allSucceeded() const;
    // One line per expected port, in their order (its card's, or one that
    // says no card opened), then one per card on any other port, in the
    // order the cards opened:
    //   "harness: PORT TYPE PAGE mcu=X rtx=Y RESULT"
    QStringList summary() const;
    // The card's place in the summary, from 1; 0 for a port without one.
    int cardNumber(const QString &port) const;

    static QString pageName(Page page);
    static QString kindName(int kind);
    // The button that the action presses on a card of that kind showing
    // page; empty when there is none.
    static QString buttonFor(HarnessAction action, Page page, int kind);

private:
    struct Card
    {
        QString port;
        HarnessAction action = HarnessAction::None;
        _st_DevCardDialog_Cfg cfg;
        Page page = DevCardRules::EM_PAGE_MAIN;
        bool runStarted = false;
        Outcome outcome = Outcome::Pending;
        QString why;
    };

    QStringList orderedPorts() const;
    Card *find(const QString &port);
    const Card *find(const QString &port) const;
    static void settle(Card *card, Outcome outcome, const QString &why);
    static QString line(const Card &card);

    QStringList m_expected;
    QList<Card> m_cards;
};

#endif // HARNESSRUN_H
