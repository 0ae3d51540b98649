#ifndef SCRATCHROUND_H
#define SCRATCHROUND_H

// Shared by the fuzz targets that work on files: a temporary folder for
// the process (made once, log output silenced) and, per input, a fresh
// sub-folder that is the current directory while the round lives. A new
// folder name per round keeps the toolkit's INI file cache from handing a
// round the previous round's content.
#include <QDir>
#include <QString>
#include <QTemporaryDir>
#include <QtGlobal>

#include <cstdlib>

class ScratchRound
{
public:
    ScratchRound()
    {
        Process &p = process();
        if (!p.dir.isValid())
            std::abort();
        m_path = p.dir.path() + QStringLiteral("/r%1").arg(++p.rounds);
        if (!QDir().mkpath(m_path) || !QDir::setCurrent(m_path))
            std::abort();
    }

    ~ScratchRound()
    {
        // Back where the process started: libFuzzer reads its corpus and
        // writes its findings relative to that folder.
        QDir::setCurrent(process().start);
        QDir(m_path).removeRecursively();
    }

    ScratchRound(const ScratchRound &) = delete;
    ScratchRound &operator=(const ScratchRound &) = delete;

private:
    struct Process
    {
        Process() { qInstallMessageHandler(silent); }
        QString start = QDir::currentPath();
        QTemporaryDir dir;
        quint64 rounds = 0;
    };

    static Process &process()
    {
        static Process p;
        return p;
    }

    static void silent(QtMsgType, const QMessageLogContext &, const QString &) {}

    QString m_path;
};

inline void require(bool ok)
{
    if (!ok)
        std::abort();
}

#endif // SCRATCHROUND_H
