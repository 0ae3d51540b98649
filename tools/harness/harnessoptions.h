#ifndef HARNESSOPTIONS_H
#define HARNESSOPTIONS_H

#include <QHash>
#include <QString>
#include <QStringList>

#include <limits>
#include <optional>

// What the harness does on a card that opens.
enum class HarnessAction { None, Upgrade, Master, Slave };

// The harness's command line.
struct HarnessOptions
{
    // Exit statuses.
    static constexpr int kAllSucceeded = 0;
    static constexpr int kCardFailed = 1;
    static constexpr int kBadUsage = 2;
    static constexpr int kTimedOut = 3;
    // The longest --timeout: its timer counts milliseconds in an int.
    static constexpr int kMaxTimeoutS = std::numeric_limits<int>::max() / 1000;

    bool help = false;
    // The ports to list; none: the system's own port listing.
    QStringList ports;
    HarnessAction action = HarnessAction::None;    // for every card
    QHash<QString, HarnessAction> portActions;     // for the card of a port
    bool exitWhenDone = false;
    int timeoutS = 0;                              // 0: no bound
    int cycles = 1;
    QString screenshotDir;                         // empty: no screenshots

    HarnessAction actionFor(const QString &port) const;

    // The options of a command line (arguments().first() is the program);
    // none, with the reason in *error, when it is not understood.
    static std::optional<HarnessOptions> parse(const QStringList &arguments, QString *error);
    static QString helpText();
    static QString actionName(HarnessAction action);
};

#endif // HARNESSOPTIONS_H
