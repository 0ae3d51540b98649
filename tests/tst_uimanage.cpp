// The card manager: one card per device with its configuration, placed in
// a cascade; the duplicate-port refusal by whole names; the report of the
// last close; Start and Stop, also from inside its own stop; and the
// manager together with the prober against simulated headsets.
#include "devcarddialog.h"

#include "support/eventpump.h"
#include "support/headsetsim/headsetsim.h"
#include "support/messagecapture.h"
#include "support/packagefixture.h"
#include "support/proberig.h"
#include "support/settingsfixture.h"
#include "support/testdir.h"

#include "User/App/uartprobe/uartprobe.h"
#include "User/App/uimanage/uimanage.h"
#include "User/Module/buffmanage/buffmanage.h"
#include "User/Module/communication/commrecord.h"
#include "User/Module/communication/communication.h"
#include "User/Module/settingmanage/settingmanage.h"
#include "User/Module/upgvermanage/upgvermanage.h"

#include <QApplication>
#include <QPointer>
#include <QStackedWidget>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

namespace {

// Rounds take about 0.5 s, rounds without a query 1 s.
constexpr int kRoundWaitMs = 5000;
constexpr int kCascadeStepPx = 20;
// A port takes part in this many rounds while it stays listed.
constexpr int kRoundsOfAPort = 4;

template<size_t N>
void setField(char (&field)[N], const QByteArray &text)
{
    std::memcpy(field, text.constData(), std::min(N, size_t(text.size())));
}

// A device as the prober lists it, its port name cut as records cut it.
_st_dev_probe_info probeRecord(const QString &port, const QByteArray &type = "q7411-BS",
                               const QByteArray &mcu = "V1.0.0.1", const QByteArray &hd = "H1",
                               const QByteArray &rtx = "V2.0.0.1")
{
    _st_dev_probe_info info;
    std::memset(&info, 0, sizeof info);
    setField(info.port, commRecordPortName(port));
    setField(info.dev_type, type);
    setField(info.mcu_ver, mcu);
    setField(info.hd_ver, hd);
    setField(info.rtx_ver, rtx);
    info.kind = quint8(UartProbe::dev_kind(type));
    return info;
}

// The cards on screen, in the order of their index, then of their port.
QList<DevCardDialog *> openCards()
{
    QList<DevCardDialog *> cards;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        auto *card = qobject_cast<DevCardDialog *>(w);
        if (card && card->isVisible())
            cards.append(card);
    }
    std::sort(cards.begin(), cards.end(), [](const DevCardDialog *a, const DevCardDialog *b) {
        return std::make_pair(a->config().index, a->config().port)
            < std::make_pair(b->config().index, b->config().port);
    });
    return cards;
}

DevCardDialog *cardOn(const QString &port)
{
    const QList<DevCardDialog *> cards = openCards();
    const auto card = std::find_if(cards.cbegin(), cards.cend(),
                                   [&port](const DevCardDialog *c) { return c->config().port == port; });
    return card == cards.cend() ? nullptr : *card;
}

// Runs the deletions that closed cards have asked for.
void runDeletions()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Where the toolkit places a card that nobody moves.
QPoint toolkitPlace()
{
    DevCardDialog card{_st_DevCardDialog_Cfg()};
    card.show();
    return card.pos();
}

QString cfgText(const _st_DevCardDialog_Cfg &cfg)
{
    return QStringList{QString::number(cfg.ms_func), QString::number(cfg.index), QString::number(cfg.logo),
                       QString::number(cfg.language), QString::number(cfg.kind), cfg.port, cfg.cur_mcu,
                       cfg.cur_rtx, cfg.hd_ver, cfg.new_mcu, cfg.new_rtx, cfg.slave_new_mcu, cfg.slave_new_rtx,
                       cfg.master_new_mcu, cfg.master_new_rtx, cfg.app_ver}
        .join(QLatin1Char('|'));
}

QString addedRecord(const void *card)
{
    return QString::asprintf("Add a DevCardDialog:%p", card);
}

QString finishedRecord(const void *card)
{
    return QString::asprintf("DevCardDialog finished:%p", card);
}

} // namespace

// Counts the prober's rounds where they end, on the scan thread. (A
// second blocking or queued delivery to the test's thread, beside the
// card manager's, is handed over under the toolkit's own locks, which
// ThreadSanitizer does not see in Debian's build.)
class RoundCount
{
public:
    explicit RoundCount(UartProbe *probe)
    {
        for (auto signal : {&UartProbe::signal_find_dev, &UartProbe::signal_not_find_dev})
            QObject::connect(probe, signal, &m_context, [this] { ++m_rounds; }, Qt::DirectConnection);
    }

    int rounds() const { return m_rounds; }
    // Waits while the test thread's events run, so that the card manager's
    // blocking slot is served.
    bool waitFor(int count, int timeoutMs = kRoundWaitMs) const
    {
        return pumpEventsUntil([&] { return m_rounds >= count; }, timeoutMs);
    }

private:
    QObject m_context;
    std::atomic<int> m_rounds{0};
};

class TestUiManage : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void twoDevicesInOneRound();
    void cascadeCountsTheCardsOpenNow();
    void portMatching_data();
    void portMatching();
    void cardConfiguration_data();
    void cardConfiguration();
    void closingTheLastCard();
    void stopClosesEveryCard();
    void startAndStopInsideStop();
    void stoppedManagerOpensNoCard();
    void escOnTheLastCardBringsTheMainWindowBack();
    void proberLeavesACardsPortAlone();

private:
    TestDir *m_dir = nullptr;
    MessageCapture *m_log = nullptr;
    PortList m_ports;
};

void TestUiManage::init()
{
    m_dir = new TestDir;
    m_log = new MessageCapture;
    m_ports.set({});
    m_ports.install();
    // As the program does: on the main thread, before the prober starts.
    UiManage::get_instance();
}

void TestUiManage::cleanup()
{
    UartProbe::get_instance()->Stop();
    UartProbe::destroy_instance();
    UiManage::get_instance()->Stop();
    for (DevCardDialog *card : openCards())
        card->slot_close();
    runDeletions();
    UiManage::destroy_instance();
    Communication::destroy_instance();
    BuffManage::destroy_instance();
    UpgVerManage::destroy_instance();
    SettingManage::destroy_instance();
    m_ports.uninstall();
    delete m_log;
    m_log = nullptr;
    delete m_dir;
    m_dir = nullptr;
}

// Both headsets answer the first round: two cards, the first where the
// toolkit places it, the second 20 pixels to the right of that.
void TestUiManage::twoDevicesInOneRound()
{
    const QPoint place = toolkitPlace();
    HeadsetSim master;
    HeadsetConfig slaveConfig;
    slaveConfig.deviceType = "q7411-PU";
    HeadsetSim slave(slaveConfig);
    QVERIFY(master.start());
    QVERIFY(slave.start());
    m_ports.set({master.portName(), slave.portName()});
    UiManage::get_instance()->Start();
    RoundCount count(UartProbe::get_instance());
    {
        ScanRun run;
        QVERIFY(count.waitFor(1));
    }

    const QList<DevCardDialog *> cards = openCards();
    QCOMPARE(cards.size(), 2);
    QCOMPARE(cards.at(0)->config().index, 0);
    QCOMPARE(cards.at(1)->config().index, 1);
    QCOMPARE(cards.at(0)->pos(), place);
    QCOMPARE(cards.at(1)->pos(), place + QPoint(kCascadeStepPx, 0));
    QStringList ports{cards.at(0)->config().port, cards.at(1)->config().port};
    ports.sort();
    QStringList expected{master.portName(), slave.portName()};
    expected.sort();
    QCOMPARE(ports, expected);
    for (const DevCardDialog *card : cards) {
        QVERIFY(!card->isModal());
        QVERIFY(!card->parent());
        QCOMPARE(m_log->count(addedRecord(card)), 1);
    }
}

// A card's index is the number of cards open when it is made, so after a
// close a new card may take the place of one still open; the list of open
// cards keeps the order of opening.
void TestUiManage::cascadeCountsTheCardsOpenNow()
{
    const QPoint place = toolkitPlace();
    UiManage *manager = UiManage::get_instance();
    for (const char *port : {"COM1", "COM2", "COM3"}) {
        _st_dev_probe_info info = probeRecord(QLatin1String(port));
        QCOMPARE(manager->list_add_node(info), 0);
    }
    QCOMPARE(cardOn("COM3")->pos(), place + QPoint(2 * kCascadeStepPx, 0));
    cardOn("COM1")->close();
    _st_dev_probe_info info = probeRecord(QStringLiteral("COM4"));
    QCOMPARE(manager->list_add_node(info), 0);
    QCOMPARE(cardOn("COM4")->config().index, 2);
    QCOMPARE(cardOn("COM4")->pos(), cardOn("COM3")->pos());
    // The manager lists its open cards in the order they opened.
    QCOMPARE(manager->list_cards(), (QList<DevCardDialog *>{cardOn("COM2"), cardOn("COM3"), cardOn("COM4")}));
}

// Cards are kept by the whole port name, as records carry it; the prober's
// question and the manager's own refusal agree.
void TestUiManage::portMatching_data()
{
    QTest::addColumn<QStringList>("open");
    QTest::addColumn<QString>("port");
    QTest::addColumn<bool>("hasCard");

    const QString longName = QStringLiteral("/dev/serial/by-id/") + QString(60, QLatin1Char('x'));
    QTest::newRow("same port again") << QStringList{"COM3"} << "COM3" << true;
    QTest::newRow("COM1 open, COM10 asked") << QStringList{"COM1"} << "COM10" << false;
    QTest::newRow("COM10 open, COM1 asked") << QStringList{"COM10"} << "COM1" << false;
    QTest::newRow("case differs") << QStringList{"com3"} << "COM3" << false;
    QTest::newRow("second of two open") << QStringList{"COM1", "COM2"} << "COM2" << true;
    QTest::newRow("long name again") << QStringList{longName} << longName << true;
    // Records carry 63 bytes of a name: past them two names look the same.
    QTest::newRow("long names alike in their first 63 bytes")
        << QStringList{longName + QLatin1Char('1')} << longName + QLatin1Char('2') << true;
}

void TestUiManage::portMatching()
{
    QFETCH(QStringList, open);
    QFETCH(QString, port);
    QFETCH(bool, hasCard);

    UiManage *manager = UiManage::get_instance();
    QVERIFY(!manager->is_exists(port));
    for (const QString &name : open) {
        _st_dev_probe_info info = probeRecord(name);
        QCOMPARE(manager->list_add_node(info), 0);
    }
    QCOMPARE(manager->is_exists(port), hasCard);

    m_log->clear();
    _st_dev_probe_info info = probeRecord(port);
    QCOMPARE(manager->list_add_node(info), hasCard ? -1 : 0);
    QCOMPARE(openCards().size(), open.size() + (hasCard ? 0 : 1));
    // A refusal is silent; a new card logs itself and its fonts.
    QCOMPARE(m_log->countStartingWith(QStringLiteral("Add a DevCardDialog:")), hasCard ? 0 : 1);
    QCOMPARE(m_log->messages().isEmpty(), hasCard);
    QVERIFY(manager->is_exists(port));
}

// What a card is handed: its device's record, the settings and the
// package's targets for the device's hardware version.
void TestUiManage::cardConfiguration_data()
{
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QByteArray>("mcu");
    QTest::addColumn<QByteArray>("hd");
    QTest::addColumn<bool>("settings");
    QTest::addColumn<QString>("cfg");

    // The package lists "H1": slave V1.1.0.0 / V2.1.0.0, master V1.0.0.0 / V2.0.0.0.
    QTest::newRow("master")
        << QByteArray("q7411-BS") << QByteArray("V1.0.0.1") << QByteArray("H1") << true
        << "1|0|2|2|0|COM7|V1.0.0.1|V2.0.0.1|H1|V1.0.0.0|V2.0.0.0|V1.1.0.0|V2.1.0.0|V1.0.0.0|V2.0.0.0|V3.2.1";
    QTest::newRow("slave")
        << QByteArray("q7411-PU") << QByteArray("V1.0.0.1") << QByteArray("H1") << true
        << "1|0|2|2|1|COM7|V1.0.0.1|V2.0.0.1|H1|V1.1.0.0|V2.1.0.0|V1.1.0.0|V2.1.0.0|V1.0.0.0|V2.0.0.0|V3.2.1";
    QTest::newRow("role not set")
        << QByteArray("q7411-XX") << QByteArray("V1.0.0.1") << QByteArray("H1") << true
        << "1|0|2|2|2|COM7|V1.0.0.1|V2.0.0.1|H1|V0.0.0.0|V0.0.0.0|V1.1.0.0|V2.1.0.0|V1.0.0.0|V2.0.0.0|V3.2.1";
    QTest::newRow("hardware the package does not list")
        << QByteArray("q7411-XX") << QByteArray("V1.0.0.1") << QByteArray("H9") << true
        << "1|0|2|2|2|COM7|V1.0.0.1|V2.0.0.1|H9|||||||V3.2.1";
    QTest::newRow("no settings, a version text that fills its field")
        << QByteArray("q7411-BS") << QByteArray("V1.0.0.1-build77") << QByteArray("H1") << false
        << "0|0|0|0|0|COM7|V1.0.0.1-build77|V2.0.0.1|H1|V1.0.0.0|V2.0.0.0|V1.1.0.0|V2.1.0.0|V1.0.0.0|V2.0.0.0|";
}

void TestUiManage::cardConfiguration()
{
    QFETCH(QByteArray, type);
    QFETCH(QByteArray, mcu);
    QFETCH(QByteArray, hd);
    QFETCH(bool, settings);
    QFETCH(QString, cfg);

    PackageFixture package;
    QVERIFY(package.writeIndex(QList<PackageFixture::IndexEntry>{PackageFixture::standardEntry}));
    if (settings) {
        QVERIFY(SettingsFixture::writeSettings({{"Config/MS_Func", "1"},
                                                {"Config/Language", "2"},
                                                {"Config/Logo", "2"},
                                                {"Version/V", "V3.2.1"}}));
    }
    _st_dev_probe_info info = probeRecord(QStringLiteral("COM7"), type, mcu, hd);
    QCOMPARE(UiManage::get_instance()->list_add_node(info), 0);
    const QList<DevCardDialog *> cards = openCards();
    QCOMPARE(cards.size(), 1);
    QCOMPARE(cfgText(cards.first()->config()), cfg);
}

// Only the close that leaves no card open is reported, and only once.
void TestUiManage::closingTheLastCard()
{
    UiManage *manager = UiManage::get_instance();
    QSignalSpy allFinished(manager, &UiManage::signal_UiList_all_finished);
    for (const char *port : {"COM1", "COM2"}) {
        _st_dev_probe_info info = probeRecord(QLatin1String(port));
        QCOMPARE(manager->list_add_node(info), 0);
    }
    const QPointer<DevCardDialog> first = cardOn("COM1");
    const QPointer<DevCardDialog> second = cardOn("COM2");

    QTest::mouseClick(first->findChild<QWidget *>("pb_Close"), Qt::LeftButton);
    QCOMPARE(allFinished.size(), 0);
    QVERIFY(!manager->list_is_empty());
    QVERIFY(!manager->is_exists(QStringLiteral("COM1")));
    QCOMPARE(m_log->count(finishedRecord(first)), 1);
    runDeletions();
    QVERIFY(first.isNull());

    void *const secondCard = second.data();
    QTest::mouseClick(second->findChild<QWidget *>("pb_Close"), Qt::LeftButton);
    QCOMPARE(allFinished.size(), 1);
    QVERIFY(manager->list_is_empty());
    QCOMPARE(m_log->count(finishedRecord(secondCard)), 1);
    // A card already gone reports nothing more: closed again before it is
    // deleted, or reported again.
    second->close();
    QCOMPARE(m_log->count(finishedRecord(secondCard)), 1);
    manager->slot_Dialog_finished(secondCard);
    QCOMPARE(allFinished.size(), 1);
    runDeletions();
    QVERIFY(second.isNull());
}

// Stop closes every card, also one in the middle of a run, and the last
// close empties the list.
void TestUiManage::stopClosesEveryCard()
{
    UiManage *manager = UiManage::get_instance();
    QCOMPARE(manager->Start(), 0);
    QCOMPARE(manager->Start(), 0);
    QCOMPARE(m_log->count(QStringLiteral("Already started")), 1);
    QList<QPointer<DevCardDialog>> cards;
    for (const char *port : {"COM1", "COM2", "COM3"}) {
        _st_dev_probe_info info = probeRecord(QLatin1String(port));
        QCOMPARE(manager->list_add_node(info), 0);
        cards.append(cardOn(QLatin1String(port)));
    }
    cards.at(1)->page_switch(DevCardRules::EM_PAGE_UPGRADING);
    QSignalSpy allFinished(manager, &UiManage::signal_UiList_all_finished);

    QCOMPARE(manager->Stop(), 0);
    QVERIFY(manager->list_is_empty());
    QCOMPARE(allFinished.size(), 1);
    QVERIFY(openCards().isEmpty());
    for (const QPointer<DevCardDialog> &card : cards)
        QCOMPARE(m_log->count(finishedRecord(card)), 1);
    runDeletions();
    for (const QPointer<DevCardDialog> &card : cards)
        QVERIFY(card.isNull());

    QCOMPARE(manager->Stop(), 0);
    QCOMPARE(m_log->count(QStringLiteral("Not Start")), 1);
    QCOMPARE(allFinished.size(), 1);
}

// The report of the last close comes from inside Stop; its receiver may
// stop or start the manager again without waiting on Stop.
void TestUiManage::startAndStopInsideStop()
{
    UiManage *manager = UiManage::get_instance();
    manager->Start();
    _st_dev_probe_info info = probeRecord(QStringLiteral("COM1"));
    QCOMPARE(manager->list_add_node(info), 0);
    int nested = -1;
    QObject receiver;
    connect(manager, &UiManage::signal_UiList_all_finished, &receiver,
            [&] { nested = manager->Stop() + manager->Start(); });

    manager->Stop();
    QCOMPARE(nested, 0);
    QCOMPARE(m_log->count(QStringLiteral("Not Start")), 1);
    // The nested Start holds: the manager runs again.
    manager->Start();
    QCOMPARE(m_log->count(QStringLiteral("Already started")), 1);
}

// A stopped manager no longer hears the prober.
void TestUiManage::stoppedManagerOpensNoCard()
{
    HeadsetSim sim;
    QVERIFY(sim.start());
    m_ports.set({sim.portName()});
    UiManage::get_instance()->Start();
    UiManage::get_instance()->Stop();
    RoundCount count(UartProbe::get_instance());
    {
        ScanRun run;
        // The headset is found in each round, and its port stays free.
        QVERIFY(count.waitFor(2));
    }
    QVERIFY(sim.steps().count(SimStep::Identity) >= 2);
    QVERIFY(openCards().isEmpty());
}

// The main window hides while cards are open and comes back inside the
// last card's close, while that card is still on screen, so the program is
// never without a window. Here a plain window stands in for it.
void TestUiManage::escOnTheLastCardBringsTheMainWindowBack()
{
    QWidget mainWindow;
    mainWindow.show();
    UiManage *manager = UiManage::get_instance();
    bool cardShownWhenBack = false;
    connect(manager, &UiManage::signal_UiList_all_finished, &mainWindow, [&] {
        const QList<DevCardDialog *> cards = openCards();
        cardShownWhenBack = cards.size() == 1;
        mainWindow.show();
    });
    for (const char *port : {"COM1", "COM2"}) {
        _st_dev_probe_info info = probeRecord(QLatin1String(port));
        QCOMPARE(manager->list_add_node(info), 0);
    }
    mainWindow.hide();
    DevCardDialog *first = cardOn("COM1");
    DevCardDialog *second = cardOn("COM2");
    QCOMPARE(first->findChild<QStackedWidget *>()->currentIndex(), int(DevCardRules::EM_PAGE_UPGRADE_NOTICE));

    QTest::keyClick(first, Qt::Key_Escape);
    QVERIFY(!first->isVisible());
    QVERIFY(!manager->is_exists(QStringLiteral("COM1")));
    QVERIFY(mainWindow.isHidden());
    QTest::keyClick(second, Qt::Key_Escape);
    QVERIFY(manager->list_is_empty());
    QVERIFY(mainWindow.isVisible());
    QVERIFY(cardShownWhenBack);
}

// A headset's card opens; while it is open the prober leaves the port
// alone in the port's remaining rounds. Once the card has closed, the spent
// port is not queried again until it has left the port list once; then
// the headset gets a new card.
void TestUiManage::proberLeavesACardsPortAlone()
{
    HeadsetConfig config;
    config.linkPath = m_dir->filePath(QStringLiteral("headset"));
    HeadsetSim sim(config);
    QVERIFY(sim.start());
    // A listed port that cannot be opened keeps every round signalling.
    const QString absent = m_dir->filePath(QStringLiteral("absent"));
    m_ports.set({absent, sim.portName()});
    UiManage *manager = UiManage::get_instance();
    manager->Start();
    // Runs on the scan thread after the manager's slot, before the next
    // round: the card of the round must exist by then.
    QObject observer;
    const QString port = sim.portName();
    std::atomic<int> cardWhenTheRoundGoesOn{-1};
    connect(
        UartProbe::get_instance(), &UartProbe::signal_find_dev, &observer,
        [&] {
            if (cardWhenTheRoundGoesOn < 0)
                cardWhenTheRoundGoesOn = manager->is_exists(port);
        },
        Qt::DirectConnection);
    RoundCount count(UartProbe::get_instance());
    ScanRun run;

    QVERIFY(pumpEventsUntil([&] { return cardWhenTheRoundGoesOn >= 0; }, kRoundWaitMs));
    QCOMPARE(int(cardWhenTheRoundGoesOn), 1);
    QVERIFY(cardOn(sim.portName()));
    QVERIFY(count.waitFor(kRoundsOfAPort, kRoundsOfAPort * kRoundWaitMs));
    QCOMPARE(sim.steps().count(SimStep::Identity), 1);
    QCOMPARE(m_log->count(QStringLiteral("Ui Already exists!")), kRoundsOfAPort - 1);

    QTest::mouseClick(cardOn(sim.portName())->findChild<QWidget *>("pb_Close"), Qt::LeftButton);
    QVERIFY(!manager->is_exists(sim.portName()));
    // Two more rounds: at least one began after the close.
    QVERIFY(count.waitFor(count.rounds() + 2));
    QCOMPARE(sim.steps().count(SimStep::Identity), 1);
    QCOMPARE(m_log->count(QStringLiteral("Ui Already exists!")), kRoundsOfAPort - 1);
    QVERIFY(openCards().isEmpty());

    m_ports.remove(sim.portName());
    QVERIFY(count.waitFor(count.rounds() + 2));
    m_ports.add(sim.portName());
    QVERIFY(pumpEventsUntil([&] { return cardOn(sim.portName()); }, kRoundWaitMs));
    QCOMPARE(sim.steps().count(SimStep::Identity), 2);
}

QTEST_MAIN(TestUiManage)
#include "tst_uimanage.moc"
