/*
 * Parses a benchmark's --runs option, reduces repeated timings to a median and range, and writes
 * the tab-separated figure lines. Figure lines go through the stream held in figures, which is
 * plain stdout until keepStdoutForFigures moves the original output to a private stream and points
 * descriptor 1 at the null device. After that, anything else printed to stdout vanishes while
 * printRow still reaches the real output.
 */
#include "benchtable.h"

#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Where the figure lines go.
FILE *figures = stdout;

} // namespace

BenchOptions::BenchOptions(const QString &description, int defaultRuns)
    : m_commandLine(description)
    , m_runsOption(QStringLiteral("runs"), QStringLiteral("Number of runs (default %1).").arg(defaultRuns),
                   QStringLiteral("n"), QString::number(defaultRuns))
{
    m_commandLine.parser().addOption(m_runsOption);
}

std::optional<int> BenchOptions::process(int argc, const char *const argv[])
{
    // The command line's own read returns a status when the benchmark is not to run, after help or
    // an error, and it is passed on unchanged.
    if (const std::optional<int> status = m_commandLine.read(argc, argv))
        return status;
    // The lower bound of 1 refuses --runs 0 as well as negative or non-numeric values.
    const std::optional<int> runs =
            CommandLine::wholeNumber(parser().value(m_runsOption), 1, std::numeric_limits<int>::max());
    if (!runs)
        return CommandLine::refuse(QStringLiteral("bad --runs value"));
    m_runs = *runs;
    return std::nullopt;
}

Spread spreadOf(QVector<double> values)
{
    Spread spread;
    // An empty list gives the all-zero Spread with runs 0.
    if (values.isEmpty())
        return spread;
    std::sort(values.begin(), values.end());
    const int n = values.size();
    // For an even count the median is the mean of the two middle values: 1, 2, 4, 9 gives (2 + 4)
    // / 2 = 3. For an odd count it is the middle value itself.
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

bool keepStdoutForFigures()
{
    // Flushed before the descriptors change, so that text already buffered for stdout still leaves
    // on the original output.
    std::fflush(stdout);
    const int kept = dup(STDOUT_FILENO);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    // Once fdopen succeeds, the stream owns kept, so on failure it is closed through fclose; only
    // without a stream is the bare descriptor closed.
    FILE *stream = kept >= 0 ? fdopen(kept, "w") : nullptr;
    const bool ok = stream && null >= 0 && dup2(null, STDOUT_FILENO) >= 0;
    // The null descriptor is needed only until dup2 has copied it onto descriptor 1.
    if (null >= 0)
        close(null);
    if (!ok) {
        if (stream)
            fclose(stream);
        else if (kept >= 0)
            close(kept);
        return false;
    }
    figures = stream;
    return true;
}

void printRow(const QString &measure, const QString &result, const QString &goal,
              const QString &verdict)
{
    // Qt::endl flushes each line, so a figure is out even if the benchmark exits early afterwards.
    QTextStream out(figures);
    out << measure << '\t' << result << '\t' << goal << '\t' << verdict << Qt::endl;
}

void printAtMost(const QString &measure, const Spread &spread, double limit, int decimals)
{
    printRow(measure, spreadText(spread, decimals),
             QStringLiteral("at most %1").arg(limit),
             spread.median <= limit ? QStringLiteral("met") : QStringLiteral("missed"));
}
