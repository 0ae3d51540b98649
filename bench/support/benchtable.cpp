#include "benchtable.h"

#include <QTextStream>

#include <algorithm>

Spread spreadOf(QVector<double> values)
{
    Spread spread;
    if (values.isEmpty())
        return spread;
    std::sort(values.begin(), values.end());
    const int n = values.size();
    spread.median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    spread.min = values.first();
    spread.max = values.last();
    spread.runs = n;
    return spread;
}

QString spreadText(const Spread &spread, int decimals)
{
    return QStringLiteral("%1 (%2 to %3, %4 %5)")
            .arg(spread.median, 0, 'f', decimals)
            .arg(spread.min, 0, 'f', decimals)
            .arg(spread.max, 0, 'f', decimals)
            .arg(spread.runs)
            .arg(spread.runs == 1 ? QStringLiteral("run") : QStringLiteral("runs"));
}

void printRow(const QString &measure, const QString &result, const QString &goal,
              const QString &verdict)
{
    QTextStream out(stdout);
    out << measure << '\t' << result << '\t' << goal << '\t' << verdict << Qt::endl;
}

void printAtMost(const QString &measure, const Spread &spread, double limit, int decimals)
{
    printRow(measure, spreadText(spread, decimals),
             QStringLiteral("at most %1").arg(limit),
             spread.median <= limit ? QStringLiteral("met") : QStringLiteral("missed"));
}
