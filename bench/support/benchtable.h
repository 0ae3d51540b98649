#ifndef BENCHTABLE_H
#define BENCHTABLE_H

#include <QString>
#include <QVector>

// What a benchmark hands to bench/run: one line per figure on standard
// output, four fields separated by tabs: what was measured, the result, the
// goal, and "met", "missed" or "-" for a figure without a goal. bench/run
// gathers the lines of every benchmark into one table. Progress and the
// reasons of a failed run go to standard error.

// The median of repeated runs and their range. Verdicts go by the median,
// so that one run disturbed by another process does not decide them.
struct Spread
{
    double median = 0;
    double min = 0;
    double max = 0;
    int runs = 0;
};

Spread spreadOf(QVector<double> values);
// "1.0031 (1.0027 to 1.0040, 5 runs)"
QString spreadText(const Spread &spread, int decimals);

void printRow(const QString &measure, const QString &result, const QString &goal,
              const QString &verdict);
// A figure whose goal is "at most limit", judged by its median.
void printAtMost(const QString &measure, const Spread &spread, double limit, int decimals);

// Line time of bytes on a serial line at baud, 8N1: 10 bits a byte.
constexpr double lineSeconds(qint64 bytes, int baud)
{
    return double(bytes) * 10.0 / double(baud);
}

#endif // BENCHTABLE_H
