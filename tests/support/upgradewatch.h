#ifndef UPGRADEWATCH_H
#define UPGRADEWATCH_H

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <mutex>

class UpgradeDev;

// Records an upgrade worker's signals as they are emitted, on whichever
// thread emits them, and lets the test's thread wait for them.
//
// A card receives them queued; the toolkit hands such a signal over under
// its own locks, which ThreadSanitizer does not see in Debian's build, so
// every queued signal from a worker thread would be reported as a race
// (and so would QSignalSpy, which appends on the emitting thread). The
// watch is connected directly and keeps what it saw under a std::mutex.
//
//     UpgradeWatch watch(&worker);
//     worker.Start(info);
//     QVERIFY(watch.waitForFinished(1, 20000));
//     QCOMPARE(watch.progressValues(), (QList<int>{5, 10, ...}));
class UpgradeWatch : public QObject
{
    Q_OBJECT

public:
    explicit UpgradeWatch(UpgradeDev *worker);

    QList<int> progressValues() const;
    // The results of the finished signals seen so far, in order.
    QList<bool> results() const;
    int finishedCount() const;

    // Wait while the test thread's events run; false on time-out.
    bool waitForFinished(int count, int timeoutMs) const;
    bool waitForProgress(int value, int timeoutMs) const;

private:
    mutable std::mutex m_mutex;
    QList<int> m_progress;
    QList<bool> m_results;
};

// How many of the messages are headed records of the upgrade worker from
// function whose message is text (as the debug stream writes it: a text
// value in double quotes, a literal C string without).
int upgRecordCount(const QStringList &messages, const QString &function, const QString &text);
// How many of the messages are headed records of the upgrade worker from
// function, whatever they say.
int upgRecordCount(const QStringList &messages, const QString &function);

// Progress values as "51 55 58", for failure messages.
QString progressText(const QList<int> &values);

// Whether the port can be opened now: a port that a session still holds is
// locked and reads busy.
bool portIsFree(const QString &portName);

#endif // UPGRADEWATCH_H
