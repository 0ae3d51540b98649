#ifndef LOGUTILITIES_H
#define LOGUTILITIES_H

#include <QDebug>
#include <QString>
#include <QtGlobal>

// The process-wide message handler: every message goes to standard output
// (as GBK) and, unless it contains "console", to "debuglog.txt" in the
// current directory. To be installed before anything logs.
void myMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &msg);

// Starts a headed log record: "[ path : line : function "time" ]", a line
// break, then whatever the caller streams into the returned QDebug. The
// record is emitted as one message when the returned object goes away.
QDebug headedRecord(const char *path, int line, const char *function);

// Headed record from the calling function, or on behalf of the named
// operation. Each source file wraps one of them in a short macro of its
// own that names its log path, e.g.
//   #define BUFF_LOG() LOG_RECORD("User/Module/buffmanage")
#define LOG_RECORD(path) headedRecord((path), __LINE__, __func__)
#define LOG_RECORD_AS(path, function) headedRecord((path), __LINE__, (function))

#endif // LOGUTILITIES_H
