// The device prober against simulated headsets and scripted devices on real
// pseudo-terminals: the identity query and its answers, the device kinds,
// the four rounds of a port, and that every round ends with all its query
// sessions closed, whatever the ports answer or fail to answer.
#include "support/deviceframe.h"
#include "support/eventpump.h"
#include "support/headsetsim/headsetsim.h"
#include "support/messagecapture.h"
#include "support/proberig.h"
#include "support/pseudoterminal.h"
#include "support/testbytes.h"
#include "support/testdir.h"

#include "User/App/uartprobe/uartprobe.h"
#include "User/App/uimanage/uimanage.h"
#include "User/Module/buffmanage/buffmanage.h"
#include "User/Module/communication/communication.h"
#include "User/Module/communication/uartportsource.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSerialPort>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

const QByteArray kQuery = hexBytes("BB DD B1 00 00 D7");
const int kTextBytes = 16;
// Generous bounds for a test to give up; rounds take about 0.5 s, idle
// rounds 1 s.
const int kRoundWaitMs = 5000;
const int kQueryWaitMs = 5000;

QByteArray textField(const QByteArray &text)
{
    return text.left(kTextBytes) + QByteArray(qMax(0, kTextBytes - text.size()), '\0');
}

QByteArray identity(const QByteArray &type, const QByteArray &mcu = "V1.0.0", const QByteArray &hd = "HW1.0",
                    const QByteArray &rtx = "RTX1.0")
{
    return textField(type) + textField(mcu) + textField(hd) + textField(rtx);
}

template<size_t N>
QString fieldText(const char (&field)[N])
{
    return QString::fromUtf8(field, int(qstrnlen(field, N)));
}

// One listed device as text: port, the four texts and the kind.
QString deviceText(const _st_dev_probe_info &info)
{
    return QStringList{fieldText(info.port), fieldText(info.dev_type), fieldText(info.mcu_ver),
                       fieldText(info.hd_ver), fieldText(info.rtx_ver), QString::number(info.kind)}
        .join(QLatin1Char('|'));
}

QString deviceText(const QString &port, const QStringList &texts, int kind)
{
    return (QStringList{port} + texts + QStringList{QString::number(kind)}).join(QLatin1Char('|'));
}

QStringList deviceTexts(const QList<_st_dev_probe_info> &devices)
{
    QStringList texts;
    for (const _st_dev_probe_info &info : devices)
        texts.append(deviceText(info));
    return texts;
}

// A port that nobody else holds: a session left open keeps its lock.
bool portIsFree(const QString &name)
{
    QSerialPort port(name);
    return port.open(QIODevice::ReadWrite);
}

// A device on a pseudo-terminal that answers the n-th identity query with
// the n-th entry of its script (bytes after a delay) and later queries with
// nothing. It keeps every byte it received.
class ScriptedPort
{
public:
    struct Reply
    {
        int delayMs;
        QByteArray bytes;
    };
    using Script = QVector<QVector<Reply>>;

    explicit ScriptedPort(const Script &script) : m_script(script)
    {
        m_thread = std::thread(&ScriptedPort::run, this);
    }
    ~ScriptedPort()
    {
        m_stop = true;
        m_thread.join();
    }

    QString portName() const { return m_pty.slaveName(); }
    QByteArray received() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_received;
    }

private:
    static constexpr int kListenSliceMs = 10;

    void run()
    {
        int answered = 0;
        while (!m_stop) {
            const QByteArray got = m_pty.read(kQuery.size(), kListenSliceMs);
            if (got.isEmpty())
                continue;
            int queries = 0;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_received += got;
                queries = m_received.count(kQuery);
            }
            for (; answered < queries; ++answered) {
                if (answered >= m_script.size())
                    continue;
                for (const Reply &reply : m_script.at(answered)) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(reply.delayMs));
                    m_pty.write(reply.bytes);
                }
            }
        }
    }

    PseudoTerminal m_pty;
    const Script m_script;
    mutable std::mutex m_mutex;
    QByteArray m_received;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace

// Receives the prober's signals on the main thread as the card manager and
// the main window do: the find signal as a blocking queued call, so that
// the round's device list is copied before the next round empties it.
// Tests spy on roundEnded (a QSignalSpy on the prober itself would be
// called on the scan thread, racing with the test).
class RoundLog : public QObject
{
    Q_OBJECT

public:
    struct Round
    {
        bool found = false;
        QStringList devices;
    };

    explicit RoundLog(UartProbe *probe)
    {
        connect(probe, &UartProbe::signal_find_dev, this, &RoundLog::found, Qt::BlockingQueuedConnection);
        connect(probe, &UartProbe::signal_not_find_dev, this, &RoundLog::notFound, Qt::QueuedConnection);
    }

    // Waits until count rounds have ended in all.
    bool waitForRounds(int count, int timeoutMs = kRoundWaitMs)
    {
        QSignalSpy ended(this, &RoundLog::roundEnded);
        QElapsedTimer clock;
        clock.start();
        while (rounds.size() < count && clock.elapsed() < timeoutMs)
            ended.wait(int(qMax<qint64>(1, timeoutMs - clock.elapsed())));
        return rounds.size() >= count;
    }

    QVector<Round> rounds;
    // Runs inside the blocking find call, after the list was copied.
    std::function<void()> whileFound;

signals:
    void roundEnded();

private slots:
    void found()
    {
        rounds.append({true, deviceTexts(UartProbe::get_instance()->get_dev_info_list())});
        if (whileFound)
            whileFound();
        emit roundEnded();
    }
    void notFound()
    {
        rounds.append(Round());
        emit roundEnded();
    }
};

namespace {

// Waits for the flag without serving events, so that a blocking queued
// call to this thread stays pending.
bool waitWithoutEvents(const std::atomic<bool> &flag)
{
    QElapsedTimer clock;
    clock.start();
    while (!flag && clock.elapsed() < kRoundWaitMs)
        QThread::msleep(5);
    return flag;
}

// A started prober whose scan thread waits in its blocking find signal:
// a headset that answers, a receiver of the call on this thread, and no
// events served here until the test serves them. Stops the prober when it
// goes, before the receiver and the headset.
struct HeldInFindSignal
{
    explicit HeldInFindSignal(PortList &ports)
        : ports(ports),
          // Connected first, so it runs on the scan thread just before the
          // blocking call is posted.
          marker(QObject::connect(UartProbe::get_instance(), &UartProbe::signal_find_dev, &context,
                                  [this] { emitting = true; }, Qt::DirectConnection)),
          log(UartProbe::get_instance())
    {
    }

    bool start()
    {
        if (!sim.start())
            return false;
        ports.set({sim.portName()});
        run.reset(new ScanRun);
        return waitWithoutEvents(emitting);
    }

    PortList &ports;
    HeadsetSim sim;
    QObject context;
    std::atomic<bool> emitting{false};
    QMetaObject::Connection marker;
    RoundLog log;
    std::unique_ptr<ScanRun> run;
};

// Matches one headed record of the given source path and function.
bool isRecord(const QString &msg, const QString &path, const QString &function, const QString &text)
{
    const QRegularExpression form(
        QStringLiteral("^\\[ %1 : \\d+ : %2 "
                       "\"\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d:\\d{3}\" \\] \\n %3$")
            .arg(QRegularExpression::escape(path), function, QRegularExpression::escape(text)));
    return form.match(msg).hasMatch();
}

int countRecords(const QStringList &messages, const QString &function, const QString &text)
{
    return int(std::count_if(messages.cbegin(), messages.cend(), [&](const QString &m) {
        return isRecord(m, QStringLiteral("User/App/uartprobe"), function, text);
    }));
}

} // namespace

class TestUartProbe : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void instancesAndTheirEnd();
    void cardNodeMatchesWholeName_data();
    void cardNodeMatchesWholeName();
    void roundParticipation_data();
    void roundParticipation();
    void identityQueryBytes();
    void deviceKinds_data();
    void deviceKinds();
    void rawAnswers_data();
    void rawAnswers();
    void silentPortBesideAnsweringPort();
    void unplugDuringTheQuery();
    void idleRoundsPauseASecond_data();
    void idleRoundsPauseASecond();
    void doubleAnswerBesideLateAnswer();
    void staleRecordDoesNotCount();
    void lostRecordStillEndsTheRound_data();
    void lostRecordStillEndsTheRound();
    void longPortName();
    void fourRoundsThenLeftAlone();
    void longerNameAfterASpentShorterOne();
    void stopWhileFindSignalBlocks();
    void startAndStopFromStopsWait();

private:
    TestDir *m_dir = nullptr;
    MessageCapture *m_log = nullptr;
    PortList m_ports;
};

void TestUartProbe::init()
{
    m_dir = new TestDir;
    m_log = new MessageCapture;
    m_ports.set({});
    m_ports.install();
    // As the program does: on the main thread, before the prober starts.
    UiManage::get_instance();
}

void TestUartProbe::cleanup()
{
    UartProbe::get_instance()->Stop();
    UartProbe::destroy_instance();
    UiManage::destroy_instance();
    Communication::destroy_instance();
    BuffManage::destroy_instance();
    pumpEvents(1);
    m_ports.uninstall();
    delete m_log;
    m_log = nullptr;
    delete m_dir;
    m_dir = nullptr;
}

void TestUartProbe::instancesAndTheirEnd()
{
    UartProbe *probe = UartProbe::get_instance();
    QCOMPARE(UartProbe::get_instance(), probe);
    UiManage *cards = UiManage::get_instance();
    QCOMPARE(UiManage::get_instance(), cards);
    // No card is open, so no port has one.
    QVERIFY(!cards->is_exists(QStringLiteral("COM3")));
    QVERIFY(!cards->is_exists(QString()));
    QVERIFY(probe->get_dev_info_list().isEmpty());

    m_log->clear();
    UartProbe::destroy_instance();
    UiManage::destroy_instance();
    UartProbe::destroy_instance();
    UiManage::destroy_instance();
    const QStringList m = m_log->messages();
    QCOMPARE(m.size(), 2);
    QVERIFY2(isRecord(m.at(0), "User/App/uartprobe", "destroy_instance", "delete"), qPrintable(m.at(0)));
    QVERIFY2(isRecord(m.at(1), "User/App/uimanage", "destroy_instance", "delete"), qPrintable(m.at(1)));
}

// A card's node holds the port name as its probe record carried it; a port
// has a card only when the whole name is the same.
void TestUartProbe::cardNodeMatchesWholeName_data()
{
    QTest::addColumn<QByteArray>("nodePort");
    QTest::addColumn<QString>("port");
    QTest::addColumn<bool>("match");

    const QString longName = QStringLiteral("/dev/serial/by-id/") + QString(60, QLatin1Char('x'));
    QTest::newRow("same") << QByteArray("COM3") << "COM3" << true;
    QTest::newRow("card on COM3, asked COM31") << QByteArray("COM3") << "COM31" << false;
    QTest::newRow("card on COM31, asked COM3") << QByteArray("COM31") << "COM3" << false;
    QTest::newRow("case differs") << QByteArray("com3") << "COM3" << false;
    QTest::newRow("empty node") << QByteArray() << "COM3" << false;
    QTest::newRow("long name, cut as records cut it") << longName.toUtf8().left(63) << longName << true;
    QTest::newRow("long name, cut elsewhere") << longName.toUtf8().left(62) << longName << false;
}

void TestUartProbe::cardNodeMatchesWholeName()
{
    QFETCH(QByteArray, nodePort);
    QFETCH(QString, port);
    QFETCH(bool, match);

    UiManage::_st_ui_manage node;
    std::memcpy(node.port, nodePort.constData(), size_t(nodePort.size()));
    QCOMPARE(UiManage::is_node_of_port(node, port), match);
}

// Which ports a sequence of rounds queries. Each round lists the given
// ports; a port is queried in the round it is first listed and in the
// next three, by whole name only.
void TestUartProbe::roundParticipation_data()
{
    QTest::addColumn<QStringList>("listed");  // per round, ports joined by ","
    QTest::addColumn<QStringList>("queried"); // per round, likewise

    QTest::newRow("one port: four rounds")
        << QStringList{"A", "A", "A", "A", "A", "A"} << QStringList{"A", "A", "A", "A", "", ""};
    QTest::newRow("a port that left is new again")
        << QStringList{"A", "A", "A", "A", "A", "", "A", "A"} << QStringList{"A", "A", "A", "A", "", "", "A", "A"};
    QTest::newRow("COM12 arrives after COM1 is spent")
        << QStringList{"COM1", "COM1", "COM1", "COM1", "COM1,COM12", "COM1,COM12", "COM1,COM12", "COM1,COM12",
                       "COM1,COM12"}
        << QStringList{"COM1", "COM1", "COM1", "COM1", "COM12", "COM12", "COM12", "COM12", ""};
    QTest::newRow("COM12 listed before COM1")
        << QStringList{"COM12,COM1", "COM12,COM1", "COM12,COM1", "COM12,COM1", "COM12,COM1"}
        << QStringList{"COM12,COM1", "COM12,COM1", "COM12,COM1", "COM12,COM1", ""};
    QTest::newRow("names differ in case only")
        << QStringList{"com1", "com1", "com1", "com1", "com1,COM1", "com1,COM1"}
        << QStringList{"com1", "com1", "com1", "com1", "COM1", "COM1"};
}

void TestUartProbe::roundParticipation()
{
    QFETCH(QStringList, listed);
    QFETCH(QStringList, queried);

    UartProbe *probe = UartProbe::get_instance();
    QStringList got;
    for (const QString &round : listed) {
        QStringList ports = round.split(QLatin1Char(','), Qt::SkipEmptyParts);
        QStringList asked;
        for (const QString &port : ports) {
            if (probe->is_detectable_ComNameRecordList(port))
                asked.append(port);
        }
        probe->refresh_ComNameRecordList(ports);
        got.append(asked.join(QLatin1Char(',')));
    }
    QCOMPARE(got, queried);
}

void TestUartProbe::identityQueryBytes()
{
    ScriptedPort silent({});
    m_ports.set({silent.portName()});
    RoundLog log(UartProbe::get_instance());
    {
        ScanRun run;
        QVERIFY(log.waitForRounds(1));
    }
    const QByteArray got = silent.received();
    QVERIFY(!got.isEmpty());
    QCOMPARE(got.left(kQuery.size()), kQuery);
    // Nothing but whole queries, one per round.
    QCOMPARE(QByteArray(kQuery).repeated(got.size() / kQuery.size()), got);
    QVERIFY(!log.rounds.first().found);
}

void TestUartProbe::deviceKinds_data()
{
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<int>("kind"); // -1: not a device of this system

    QTest::newRow("master") << QByteArray("q7411-BS") << 0;
    QTest::newRow("slave, more after the name") << QByteArray("q7411-PU-2") << 1;
    QTest::newRow("role not set") << QByteArray("q7411-XX") << 2;
    QTest::newRow("role not set and master: master first") << QByteArray("q7411-XXq7411-BS") << 0;
    QTest::newRow("sixteen characters") << QByteArray("q7411-PU12345678") << 1;
    QTest::newRow("upper case") << QByteArray("Q7411-BS") << -1;
    QTest::newRow("unknown") << QByteArray("speaker") << -1;
}

void TestUartProbe::deviceKinds()
{
    QFETCH(QByteArray, type);
    QFETCH(int, kind);

    HeadsetConfig config;
    config.deviceType = type;
    HeadsetSim sim(config);
    QVERIFY(sim.start());
    m_ports.set({sim.portName()});
    RoundLog log(UartProbe::get_instance());
    ScanRun run;
    QVERIFY(log.waitForRounds(1));

    const RoundLog::Round first = log.rounds.first();
    QCOMPARE(first.found, kind >= 0);
    const QStringList expected = kind >= 0
        ? QStringList{deviceText(sim.portName(), {type, "V1.0.0", "HW1.0", "RTX1.0"}, kind)} : QStringList();
    QCOMPARE(first.devices, expected);
    QVERIFY(m_log->count(QStringLiteral("Dev:%1,MCU:V1.0.0,HD:HW1.0,RTX:RTX1.0").arg(QString::fromUtf8(type))) >= 1);
    QCOMPARE(m_log->count("Unknown Dev Type") >= 1, kind < 0);
}

// Answers as a device might frame them: any frame is the answer, short
// ones read as padded with zero bytes, bytes after the first 64 are ignored.
void TestUartProbe::rawAnswers_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<int>("kind");

    QTest::newRow("ten bytes") << 0xB1 << QByteArray("q7411-PU\0\0", 10) << QStringList{"q7411-PU", "", "", ""}
                               << 1;
    QTest::newRow("another command byte") << 0x5A << identity("q7411-XX")
                                          << QStringList{"q7411-XX", "V1.0.0", "HW1.0", "RTX1.0"} << 2;
    QTest::newRow("more than 64 bytes") << 0xB1 << identity("q7411-BS") + "trailing bytes"
                                        << QStringList{"q7411-BS", "V1.0.0", "HW1.0", "RTX1.0"} << 0;
    const QStringList full{"q7411-BSabcdefgh", "V1.0.0.1-build77", "HW2.0-rev-C-1234", "RTX-3.1.4.1.5.9"};
    QTest::newRow("every field full")
        << 0xB1 << identity(full[0].toUtf8(), full[1].toUtf8(), full[2].toUtf8(), full[3].toUtf8()) << full << 0;
}

void TestUartProbe::rawAnswers()
{
    QFETCH(int, command);
    QFETCH(QByteArray, payload);
    QFETCH(QStringList, texts);
    QFETCH(int, kind);

    ScriptedPort device({{{0, deviceFrame(quint8(command), payload)}}});
    m_ports.set({device.portName()});
    RoundLog log(UartProbe::get_instance());
    ScanRun run;
    QVERIFY(log.waitForRounds(1));

    QCOMPARE(log.rounds.first().devices, QStringList{deviceText(device.portName(), texts, kind)});
    const QByteArray shown = payload.left(int(qstrnlen(payload.constData(), size_t(payload.size()))));
    QCOMPARE(m_log->count(device.portName() + " MSG: " + QString::fromUtf8(shown)), 1);
}

// The round waits for the silent port's time-out, so the answering one is
// not missed, and the silent port's session is closed with the round.
void TestUartProbe::silentPortBesideAnsweringPort()
{
    HeadsetSim answering;
    HeadsetConfig slaveConfig;
    slaveConfig.deviceType = "q7411-PU";
    HeadsetSim silent(slaveConfig);
    QVERIFY(answering.start());
    QVERIFY(silent.start());
    QVERIFY(silent.setFault(SimStep::Identity, FaultKind::Silent, 0));
    m_ports.set({silent.portName(), answering.portName()});
    RoundLog log(UartProbe::get_instance());
    {
        ScanRun run;
        QVERIFY(log.waitForRounds(1));
        // The silent port's time-out was read within that round.
        QCOMPARE(m_log->count(silent.portName() + " TimeOut"), 1);
    }
    const RoundLog::Round first = log.rounds.first();
    QVERIFY(first.found);
    QCOMPARE(first.devices,
             QStringList{deviceText(answering.portName(), {"q7411-BS", "V1.0.0", "HW1.0", "RTX1.0"}, 0)});
    QVERIFY(portIsFree(silent.portName()));
    QVERIFY(portIsFree(answering.portName()));
}

// A headset unplugged when the query reaches it: its port's error record
// ends its query, and no time-out of that session follows.
void TestUartProbe::unplugDuringTheQuery()
{
    HeadsetConfig config;
    // The link goes with the plug, so later rounds cannot open the port.
    config.linkPath = m_dir->filePath(QStringLiteral("headset"));
    HeadsetSim sim(config);
    QVERIFY(sim.start());
    QVERIFY(sim.setFault(SimStep::Identity, FaultKind::Unplug));
    const QString port = sim.portName();
    m_ports.set({port});
    RoundLog log(UartProbe::get_instance());
    {
        ScanRun run;
        QVERIFY(log.waitForRounds(1));
    }
    QVERIFY(!sim.isPlugged());
    QVERIFY(!log.rounds.first().found);
    QCOMPARE(m_log->count(port + " ERR"), 1);
    QCOMPARE(m_log->count(port + " TimeOut"), 0);
    QCOMPARE(m_log->count(port + " No record"), 0);
}

void TestUartProbe::idleRoundsPauseASecond_data()
{
    QTest::addColumn<bool>("portListed");
    QTest::newRow("no port listed") << false;
    QTest::newRow("a listed port that cannot be opened") << true;
}

// A round that sends no query sleeps a second before the next one begins:
// the scan thread does not spin over a list with nothing to ask. Measured
// between the rounds' port listings, which a loaded machine only spaces
// further apart.
void TestUartProbe::idleRoundsPauseASecond()
{
    QFETCH(bool, portListed);
    const QString absent = m_dir->filePath(QStringLiteral("absent"));
    std::mutex mutex;
    // Not a QVector: its copies share storage by a count that
    // ThreadSanitizer does not see.
    std::vector<qint64> listedAtMs;
    QElapsedTimer clock;
    clock.start();
    UartPortSource::install([&] {
        std::lock_guard<std::mutex> lock(mutex);
        listedAtMs.push_back(clock.elapsed());
        return portListed ? QList<UartPortEntry>{{absent, false, QStringLiteral("test port")}}
                          : QList<UartPortEntry>();
    });
    const auto listings = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        return listedAtMs;
    };
    {
        ScanRun run;
        QVERIFY(pumpEventsUntil([&] { return listings().size() >= 3; }, 3 * kRoundWaitMs));
    }
    m_ports.install();
    const std::vector<qint64> at = listings();
    for (size_t i = 1; i < at.size(); ++i) {
        // Whole milliseconds on both clocks: a second may read one less.
        const qint64 apartMs = at[i] - at[i - 1];
        QVERIFY2(apartMs >= 999, qPrintable(QStringLiteral("rounds %1 ms apart").arg(apartMs)));
    }
}

// Two records of one port do not end the round for another port whose
// answer is still on its way.
void TestUartProbe::doubleAnswerBesideLateAnswer()
{
    const QByteArray masterAnswer = deviceFrame(0xB1, identity("q7411-BS"));
    ScriptedPort twice({{{0, masterAnswer + masterAnswer}}});
    ScriptedPort late({{{300, deviceFrame(0xB1, identity("q7411-PU"))}}});
    m_ports.set({twice.portName(), late.portName()});
    RoundLog log(UartProbe::get_instance());
    {
        ScanRun run;
        QVERIFY(log.waitForRounds(1));
    }
    QStringList devices = log.rounds.first().devices;
    devices.sort();
    QStringList expected{deviceText(twice.portName(), {"q7411-BS", "V1.0.0", "HW1.0", "RTX1.0"}, 0),
                         deviceText(late.portName(), {"q7411-PU", "V1.0.0", "HW1.0", "RTX1.0"}, 1)};
    expected.sort();
    QCOMPARE(devices, expected);
    QVERIFY(portIsFree(twice.portName()));
    QVERIFY(portIsFree(late.portName()));
}

// A second answer left in the queue when a round ends is not taken as the
// next round's answer of that port.
void TestUartProbe::staleRecordDoesNotCount()
{
    ScriptedPort device({{{0, deviceFrame(0xB1, identity("q7411-XX")) + deviceFrame(0xB1, identity("q7411-PU"))}}});
    m_ports.set({device.portName()});
    RoundLog log(UartProbe::get_instance());
    ScanRun run;
    QVERIFY(log.waitForRounds(2));

    QCOMPARE(log.rounds.at(0).devices,
             QStringList{deviceText(device.portName(), {"q7411-XX", "V1.0.0", "HW1.0", "RTX1.0"}, 2)});
    // The second query gets no answer.
    QVERIFY(!log.rounds.at(1).found);
    QCOMPARE(m_log->count(device.portName() + " TimeOut"), 1);
}

// An answer whose record never reaches the prober: too long for its read
// buffer, or too long for a queue at all.
void TestUartProbe::lostRecordStillEndsTheRound_data()
{
    QTest::addColumn<int>("payloadBytes");
    QTest::newRow("longer than the read buffer") << 1000;
    QTest::newRow("longer than a queue holds") << 9000;
}

void TestUartProbe::lostRecordStillEndsTheRound()
{
    QFETCH(int, payloadBytes);

    const QByteArray longAnswer = identity("q7411-PU") + QByteArray(payloadBytes - 64, 'z');
    ScriptedPort lost({{{0, deviceFrame(0xB1, longAnswer)}}});
    HeadsetSim answering;
    QVERIFY(answering.start());
    m_ports.set({lost.portName(), answering.portName()});
    RoundLog log(UartProbe::get_instance());
    {
        ScanRun run;
        QVERIFY(log.waitForRounds(1));
    }
    QCOMPARE(log.rounds.first().devices,
             QStringList{deviceText(answering.portName(), {"q7411-BS", "V1.0.0", "HW1.0", "RTX1.0"}, 0)});
    QVERIFY(portIsFree(lost.portName()));
}

// Records carry at most 63 bytes of a port name: the device is listed under
// that cut name, and the port's session is still closed.
void TestUartProbe::longPortName()
{
    HeadsetConfig config;
    config.linkPath = m_dir->filePath(QString(70, QLatin1Char('p')));
    HeadsetSim sim(config);
    QVERIFY(sim.start());
    QVERIFY(sim.portName().toUtf8().size() > 63);
    m_ports.set({sim.portName()});
    RoundLog log(UartProbe::get_instance());
    {
        ScanRun run;
        QVERIFY(log.waitForRounds(1));
    }
    const QString cut = QString::fromUtf8(sim.portName().toUtf8().left(63));
    QCOMPARE(log.rounds.first().devices,
             QStringList{deviceText(cut, {"q7411-BS", "V1.0.0", "HW1.0", "RTX1.0"}, 0)});
    QVERIFY(portIsFree(sim.portName()));
}

// A device that answers but opens no card is queried in four rounds, then
// left alone while its port stays listed, and is new again once it was not.
void TestUartProbe::fourRoundsThenLeftAlone()
{
    HeadsetConfig config;
    config.deviceType = "speaker";
    HeadsetSim device(config);
    QVERIFY(device.start());
    // A listed port that cannot be opened keeps every round signalling.
    const QString absent = m_dir->filePath(QStringLiteral("absent"));
    m_ports.set({absent, device.portName()});
    RoundLog log(UartProbe::get_instance());
    ScanRun run;

    // The absent port is never opened, so each round queries the device
    // alone until it is spent; then rounds pause for a second each.
    QVERIFY(log.waitForRounds(4));
    QCOMPARE(device.steps().count(SimStep::Identity), 4);
    QVERIFY(log.waitForRounds(6));
    QCOMPARE(device.steps().count(SimStep::Identity), 4);

    // Signals of a round or two may still be on their way: three more
    // rounds make sure that one of them listed the port no more.
    m_ports.remove(device.portName());
    QVERIFY(log.waitForRounds(log.rounds.size() + 3));
    QCOMPARE(device.steps().count(SimStep::Identity), 4);
    m_ports.add(device.portName());
    QVERIFY(device.waitForEvent(SimStep::Identity, kQueryWaitMs, 5));
    for (const RoundLog::Round &round : qAsConst(log.rounds))
        QVERIFY(!round.found);
}

// Once COM1 has had its rounds, a port whose name contains COM1 is still
// queried in rounds of its own: a device that answers only its second query
// is found.
void TestUartProbe::longerNameAfterASpentShorterOne()
{
    HeadsetConfig shortConfig;
    shortConfig.linkPath = m_dir->filePath(QStringLiteral("COM1"));
    HeadsetSim com1(shortConfig);
    HeadsetConfig longConfig;
    longConfig.linkPath = m_dir->filePath(QStringLiteral("COM12"));
    longConfig.deviceType = "q7411-PU";
    HeadsetSim com12(longConfig);
    QVERIFY(com1.start());
    QVERIFY(com12.start());
    QVERIFY(com1.setFault(SimStep::Identity, FaultKind::Silent, 0));
    QVERIFY(com12.setFault(SimStep::Identity, FaultKind::Silent, 1));
    m_ports.set({com1.portName()});
    RoundLog log(UartProbe::get_instance());
    ScanRun run;

    QVERIFY(com1.waitForEvent(SimStep::Identity, kQueryWaitMs, 4));
    m_ports.add(com12.portName());
    QVERIFY(com12.waitForEvent(SimStep::Identity, kQueryWaitMs, 2));
    const auto found = [&log] {
        return std::find_if(log.rounds.cbegin(), log.rounds.cend(), [](const RoundLog::Round &r) { return r.found; });
    };
    QVERIFY(pumpEventsUntil([&] { return found() != log.rounds.cend(); }, kRoundWaitMs));
    QCOMPARE(found()->devices,
             QStringList{deviceText(com12.portName(), {"q7411-PU", "V1.0.0", "HW1.0", "RTX1.0"}, 1)});
    QCOMPARE(com1.steps().count(SimStep::Identity), 4);
}

// The scan thread waits in its find signal until the main thread serves
// the call: Stop, which serves events while it waits, lets it go.
void TestUartProbe::stopWhileFindSignalBlocks()
{
    HeldInFindSignal held(m_ports);
    QVERIFY(held.start());
    QVERIFY(held.log.rounds.isEmpty());

    UartProbe::get_instance()->Stop();
    QCOMPARE(held.log.rounds.size(), 1);
    QVERIFY(held.log.rounds.first().found);
    // Stopped: no further round.
    pumpEvents(50);
    QCOMPARE(held.log.rounds.size(), 1);
    QCOMPARE(countRecords(m_log->messages(), "Stop", "Not Start!"), 0);
}

// Start and Stop reached from an event that Stop's wait runs do not wait
// on Stop: the nested Start is refused, the nested Stop finds nothing to
// stop, and the prober can be started again afterwards.
void TestUartProbe::startAndStopFromStopsWait()
{
    UartProbe *probe = UartProbe::get_instance();
    HeldInFindSignal held(m_ports);
    int nestedResults = -1;
    held.log.whileFound = [&] {
        if (nestedResults < 0)
            nestedResults = probe->Start() + probe->Stop();
    };
    QVERIFY(held.start());
    probe->Start();
    QCOMPARE(countRecords(m_log->messages(), "Start", "Already started!"), 1);

    probe->Stop();
    QCOMPARE(nestedResults, 0);
    QCOMPARE(countRecords(m_log->messages(), "Start", "Stop in progress!"), 1);
    QCOMPARE(countRecords(m_log->messages(), "Stop", "Not Start!"), 1);
    probe->Stop();
    QCOMPARE(countRecords(m_log->messages(), "Stop", "Not Start!"), 2);

    // A new start scans afresh.
    const int before = held.log.rounds.size();
    probe->Start();
    QVERIFY(held.log.waitForRounds(before + 1));
    QVERIFY(held.log.rounds.last().found);
}

QTEST_GUILESS_MAIN(TestUartProbe)
#include "tst_uartprobe.moc"
