/*
 * Records an upgrade worker's finished results and progress values through direct connections, so
 * each lambda runs on the emitting thread and appends under the one mutex that every accessor also
 * takes. The wait helpers poll those accessors while pumpEventsUntil lets the test thread's events
 * run, and report false on time-out. The free helpers format progress for failure text, probe
 * whether a serial port opens, and count log messages that carry the upgrade worker's record
 * header for a function.
 */
#include "upgradewatch.h"

#include "eventpump.h"

#include "User/App/upgradedev/upgradedev.h"

#include <QRegularExpression>
#include <QSerialPort>

#include <algorithm>

UpgradeWatch::UpgradeWatch(UpgradeDev *worker)
{
    connect(
        worker, &UpgradeDev::signal_upg_finished, this,
        [this](bool ok) {
            std::lock_guard<std::mutex> locker(m_mutex);
            m_results.append(ok);
        },
        Qt::DirectConnection);
    connect(
        worker, &UpgradeDev::signal_upg_progress, this,
        [this](int value) {
            std::lock_guard<std::mutex> locker(m_mutex);
            m_progress.append(value);
        },
        Qt::DirectConnection);
}

// Deep copies: a shared copy would be released on the test's thread while
// the worker's thread appends to the original, and the toolkit's reference
// counting that orders the two is invisible to ThreadSanitizer.
QList<int> UpgradeWatch::progressValues() const
{
    std::lock_guard<std::mutex> locker(m_mutex);
    return QList<int>(m_progress.cbegin(), m_progress.cend());
}

QList<bool> UpgradeWatch::results() const
{
    std::lock_guard<std::mutex> locker(m_mutex);
    return QList<bool>(m_results.cbegin(), m_results.cend());
}

int UpgradeWatch::finishedCount() const
{
    std::lock_guard<std::mutex> locker(m_mutex);
    return m_results.size();
}

bool UpgradeWatch::waitForFinished(int count, int timeoutMs) const
{
    // The count is a minimum, so more finished signals than asked for still end the wait; each
    // poll takes the mutex through finishedCount.
    return pumpEventsUntil([&] { return finishedCount() >= count; }, timeoutMs);
}

bool UpgradeWatch::waitForProgress(int value, int timeoutMs) const
{
    // Values are only appended, so a value emitted at any point before this poll satisfies the
    // wait; each poll copies the whole list.
    return pumpEventsUntil([&] { return progressValues().contains(value); }, timeoutMs);
}

QString progressText(const QList<int> &values)
{
    QStringList texts;
    for (int value : values)
        texts << QString::number(value);
    return texts.join(QLatin1Char(' '));
}

bool portIsFree(const QString &portName)
{
    QSerialPort port(portName);
    // A port held elsewhere fails to open here and gives false; one that opens is closed at once,
    // so the probe leaves it as found.
    const bool opened = port.open(QIODevice::ReadWrite);
    port.close();
    return opened;
}

namespace {

QRegularExpression recordHead(const QString &function)
{
    // The function name is escaped so that any regular-expression characters in it match
    // literally; the pattern is anchored only at the start and ends with the space after the
    // newline, so what follows is the record's text.
    return QRegularExpression(
        QStringLiteral("^\\[ User/App/upgradedev : \\d+ : %1 "
                       "\"\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d:\\d{3}\" \\] \\n ")
            .arg(QRegularExpression::escape(function)));
}

} // namespace

int upgRecordCount(const QStringList &messages, const QString &function, const QString &text)
{
    const QRegularExpression form = recordHead(function);
    int count = 0;
    for (const QString &message : messages) {
        const QRegularExpressionMatch match = form.match(message);
        // capturedLength is the header's length, so mid gives exactly the text after it, and the
        // exact comparison leaves out records whose text only starts with text.
        if (match.hasMatch() && message.mid(match.capturedLength()) == text)
            ++count;
    }
    return count;
}

int upgRecordCount(const QStringList &messages, const QString &function)
{
    const QRegularExpression form = recordHead(function);
    return int(std::count_if(messages.cbegin(), messages.cend(),
                             [&](const QString &message) { return form.match(message).hasMatch(); }));
}
