#include "windowprocess.h"

#include <QProcess>
#include <QProcessEnvironment>

void prepareWindowProcess(QProcess &process)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Under ThreadSanitizer the program's picture conversions run on the
    // toolkit's whole thread pool, whose queue it reports (tests/tsan.supp);
    // the program's threads are checked in process by the other tests.
    environment.insert(QStringLiteral("TSAN_OPTIONS"), QStringLiteral("report_bugs=0"));
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
}
