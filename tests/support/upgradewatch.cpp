#include "upgradewatch.h"

#include "eventpump.h"

#include "User/App/upgradedev/upgradedev.h"

#include <QRegularExpression>
#include <QSerialPort>

UpgradeWatch::UpgradeWatch(UpgradeDev *worker)
{
    connect(worker, &UpgradeDev::signal_upg_finished, this, &UpgradeWatch::upgradeFinished,
            Qt::QueuedConnection);
    connect(worker, &UpgradeDev::signal_upg_progress, this, &UpgradeWatch::upgradeProgress,
            Qt::QueuedConnection);
}

QList<int> UpgradeWatch::progressValues() const
{
    QList<int> values;
    for (const QList<QVariant> &args : progress)
        values.append(args.at(0).toInt());
    return values;
}

QList<bool> UpgradeWatch::results() const
{
    QList<bool> values;
    for (const QList<QVariant> &args : finished)
        values.append(args.at(0).toBool());
    return values;
}

bool UpgradeWatch::waitForProgress(int value, int timeoutMs)
{
    return pumpEventsUntil([&] { return progressValues().contains(value); }, timeoutMs);
}

bool portIsFree(const QString &portName)
{
    QSerialPort port(portName);
    const bool opened = port.open(QIODevice::ReadWrite);
    port.close();
    return opened;
}

int upgRecordCount(const QStringList &messages, const QString &function, const QString &text)
{
    const QRegularExpression form(
        QStringLiteral("^\\[ User/App/upgradedev : \\d+ : %1 "
                       "\"\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d:\\d{3}\" \\] \\n ")
            .arg(QRegularExpression::escape(function)));
    int count = 0;
    for (const QString &message : messages) {
        const QRegularExpressionMatch match = form.match(message);
        if (match.hasMatch() && message.mid(match.capturedLength()) == text)
            ++count;
    }
    return count;
}
