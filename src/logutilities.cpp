#include "logutilities.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QTextCodec>
#include <QTextStream>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

std::mutex log_mutex;

// Set while this thread is inside the handler. The toolkit may raise a
// message of its own while the handler writes (a file or codec warning);
// taking log_mutex again would deadlock and writing to the file again could
// loop, so such a nested message only reaches the console.
thread_local bool inHandler = false;

// Set when the handler's file and stream are destroyed at process exit. The
// toolkit's codecs are gone by then too, so a message from a later static
// destructor only reaches the console, as UTF-8, without the toolkit's help.
bool afterExit = false;

struct ExitMarker
{
    ~ExitMarker() { afterExit = true; }
};

QByteArray consoleBytes(const QString &text)
{
    if (afterExit)
        return text.toUtf8();
    // Consoles on the target systems expect the Chinese code page; where the
    // toolkit offers no GBK codec the UTF-8 bytes are written instead.
    static QTextCodec *const gbk = QTextCodec::codecForName("GBK");
    return gbk ? gbk->fromUnicode(text) : text.toUtf8();
}

void writeConsoleLine(const QString &msg)
{
    // Up to the first NUL, as the text travels through C strings.
    const QString text = QString::fromUtf8(msg.toUtf8().constData());
    const QByteArray bytes = consoleBytes(text);
    std::fwrite(bytes.constData(), 1, std::strlen(bytes.constData()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

QString fileText(QtMsgType type, const QString &msg)
{
    switch (type) {
    case QtDebugMsg:
        return QStringLiteral("%1").arg(msg);
    case QtWarningMsg:
        return QStringLiteral("Warning: %1").arg(msg);
    case QtCriticalMsg:
        return QStringLiteral("Critical: %1").arg(msg);
    default:
        return QString();
    }
}

} // namespace

void myMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &msg)
{
    Q_UNUSED(context);

    if (inHandler || afterExit) {
        writeConsoleLine(msg);
        return;
    }

    const std::lock_guard<std::mutex> locker(log_mutex);
    inHandler = true;

    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
    writeConsoleLine(msg);

    const QString text = fileText(type, msg);
    if (type == QtFatalMsg)
        std::abort();

    // Built at the first message, after the locale codec became UTF-8, so
    // the stream writes UTF-8 text.
    static QFile outFile(QStringLiteral("debuglog.txt"));
    static QTextStream ts(&outFile);
    // Built after the stream and after the codecs' first use, so it is
    // destroyed before all of them.
    static ExitMarker exitMarker;
    // Truncate, not append: the first message of a run empties the file,
    // which then stays open for the rest of the run.
    if (!outFile.isOpen())
        outFile.open(QIODevice::WriteOnly | QIODevice::Truncate);
    if (outFile.isOpen() && !msg.contains(QLatin1String("console"))) {
        ts << text << Qt::endl;
    }

    inHandler = false;
}

QDebug headedRecord(const char *path, int line, const char *function)
{
    QDebug record = qDebug();
    record << "[" << path << ":" << line << ":" << function
           << QDateTime::currentDateTime().toString(QStringLiteral("yyyy/MM/dd hh:mm:ss:zzz"))
           << "]" << Qt::endl << "";
    return record;
}
