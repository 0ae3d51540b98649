#ifndef UPGRADEWATCH_H
#define UPGRADEWATCH_H

#include <QList>
#include <QObject>
#include <QSignalSpy>
#include <QString>
#include <QStringList>

class UpgradeDev;

// Receives an upgrade worker's signals on the thread that made the watch,
// queued, as a card does, and spies on them there: the spies are written
// and read on one thread only, whichever thread the worker emits on.
//
//     UpgradeWatch watch(&worker);
//     worker.Start(info);
//     QVERIFY(watch.finished.wait(20000));
//     QCOMPARE(watch.progressValues(), (QList<int>{5, 10, ...}));
class UpgradeWatch : public QObject
{
    Q_OBJECT

public:
    explicit UpgradeWatch(UpgradeDev *worker);

    QList<int> progressValues() const;
    // The results of the finished signals seen so far.
    QList<bool> results() const;
    // Waits until the progress value was seen; false on time-out.
    bool waitForProgress(int value, int timeoutMs);

signals:
    void upgradeFinished(bool ok);
    void upgradeProgress(int value);

public:
    QSignalSpy finished{this, &UpgradeWatch::upgradeFinished};
    QSignalSpy progress{this, &UpgradeWatch::upgradeProgress};
};

// How many of the messages are headed records of the upgrade worker from
// function whose message is text (as the debug stream writes it: a text
// value in double quotes, a literal C string without).
int upgRecordCount(const QStringList &messages, const QString &function, const QString &text);

// Whether the port can be opened now: a port that a session still holds is
// locked and reads busy.
bool portIsFree(const QString &portName);

#endif // UPGRADEWATCH_H
