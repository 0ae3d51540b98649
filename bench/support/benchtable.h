#ifndef BENCHTABLE_H
#define BENCHTABLE_H

#include "commandline.h"

#include <QString>
#include <QVector>

#include <optional>

// What a benchmark hands to bench/run: one line per figure on standard
// output, four fields separated by tabs: what was measured, the result, the
// goal, and "met", "missed" or "-" for a figure without a goal. bench/run
// gathers the lines of every benchmark into one table. Progress and the
// reasons of a failed run go to standard error.

// The command line of a benchmark: --help, --runs N and its own options;
// it takes no operands.
class BenchOptions
{
public:
    BenchOptions(const QString &description, int defaultRuns);

    void add(const QCommandLineOption &option) { m_commandLine.parser().addOption(option); }
    void allowRepeats(const QCommandLineOption &option) { m_commandLine.allowRepeats(option); }
    // Reads the arguments of main(). The status to exit with when the
    // benchmark is not to run (0 after its help, 2 after saying what is
    // wrong, such as a number of runs that is not a positive number); none
    // when it is.
    std::optional<int> process(int argc, const char *const argv[]);
    int runs() const { return m_runs; }
    const QCommandLineParser &parser() const { return m_commandLine.parser(); }

private:
    CommandLine m_commandLine;
    QCommandLineOption m_runsOption;
    int m_runs = 0;
};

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

// For a benchmark that runs the program's code under the program's own
// message handler, which writes every message to standard output: the
// figure lines keep standard output to themselves and everything else
// written there goes to the null device. Call before anything is printed;
// false when the descriptors could not be arranged.
bool keepStdoutForFigures();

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
