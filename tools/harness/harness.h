#ifndef HARNESS_H
#define HARNESS_H

#include "harnessoptions.h"
#include "harnessrun.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <memory>
#include <optional>

class DevCardDialog;
class HarnessPorts;

// Drives the program's cards for the harness: finds each card that opens
// through the card manager, presses the buttons of its action, follows the
// pages it shows, saves their pictures, and ends the event loop when every
// card is done (or the time is up), with the run's exit status. Main thread.
class Harness : public QObject
{
    Q_OBJECT

public:
    Harness(const HarnessOptions &options, HarnessPorts *ports, QObject *parent = nullptr);
    ~Harness() override;

    // Starts looking for cards; the main window's close ends the harness's
    // part, since it shuts the card manager down.
    void start(QWidget *mainWindow);
    // The process's exit status, given the event loop's result.
    int exitStatus(int loopResult) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void poll();
    void adopt(DevCardDialog *card);
    void press(DevCardDialog *card);
    void pageChanged(DevCardDialog *card);
    void screenshot(DevCardDialog *card, const QString &what);
    void checkDone();
    void nextCycle();
    void printSummary();
    void finish(int status);
    void stop();

    const HarnessOptions m_options;
    HarnessPorts *m_ports;
    QTimer m_poll;
    QTimer m_timeout;
    HarnessRun m_run;
    // The cards of this run, and the context of their connections: it goes
    // at the end of each run, so that a card of an earlier run reports
    // nothing into the next one.
    QList<QPointer<DevCardDialog>> m_cards;
    std::unique_ptr<QObject> m_runContext;
    int m_cycle = 1;
    int m_failedCycles = 0;
    int m_shots = 0;
    bool m_stopped = false;
    std::optional<int> m_status;
};

#endif // HARNESS_H
