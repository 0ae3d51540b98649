// The three window forms, the built-in pictures and the two translation
// catalogues: widget trees, stacking orders, pages, texts in both languages,
// picture sizes and resource storage.
#include "ui_devcarddialog.h"
#include "ui_mainwindow.h"
#include "ui_settingsfiledialog.h"

#include "support/builtinpictures.h"
#include "support/installedcatalogue.h"

#include <QDialog>
#include <QMainWindow>
#include <QResource>
#include <QTranslator>
#include <QtTest>

namespace {

// Namespace-scope constants are built during static initialisation, before QTEST_MAIN creates the
// application.
const QString kEnglish = InstalledCatalogue::englishPath();
const QString kChinese = InstalledCatalogue::chinesePath();

// The widget's direct child widgets from bottom to top.
QStringList stackingOrder(const QWidget *parent)
{
    // For sibling widgets, QObject::children() is kept in stacking order, so the list runs from
    // bottom to top. Layouts are dropped because they are not widgets. Unnamed widgets stay in the
    // list as empty strings.
    QStringList names;
    for (QObject *child : parent->children()) {
        if (child->isWidgetType() && !child->objectName().startsWith(QLatin1String("qt_")))
            names << child->objectName();
    }
    return names;
}

// Every named widget below root (the toolkit's own helpers excepted).
QStringList namedDescendants(const QWidget *root)
{
    QStringList names;
    // findChildren searches the whole subtree but leaves out root itself. Duplicates are kept, so
    // a caller can count them. The list is sorted, so creation order does not matter.
    for (const QWidget *w : root->findChildren<QWidget *>()) {
        if (!w->objectName().isEmpty() && !w->objectName().startsWith(QLatin1String("qt_")))
            names << w->objectName();
    }
    names.sort();
    return names;
}

// The three forms, each set up on its own window with the catalogue that is
// installed at the time.
struct Forms
{
    // setupUi puts in the texts of whichever catalogue is installed at that moment. A Forms made
    // before a catalogue is installed keeps the old texts.
    Forms()
    {
        windowUi.setupUi(&window);
        cardUi.setupUi(&card);
        editorUi.setupUi(&editor);
    }

    // "main", "card" or "editor".
    QWidget *root(const QString &form)
    {
        // Any string other than "main" or "card" selects the editor.
        if (form == QLatin1String("main"))
            return &window;
        return form == QLatin1String("card") ? static_cast<QWidget *>(&card) : &editor;
    }

    // The named widget of a form, or the form's window itself.
    QWidget *find(const QString &form, const QString &name)
    {
        QWidget *r = root(form);
        // Matching the root's own name lets a form's window act as the parent in
        // stackingOrders_data. findChild searches recursively and yields null when nothing
        // matches.
        return r->objectName() == name ? r : r->findChild<QWidget *>(name);
    }

    // The Ui structs hold plain pointers into these windows. The windows own the widgets.
    QMainWindow window;
    QDialog card;
    QDialog editor;
    Ui_MainWindow windowUi;
    Ui_DevCardDialog cardUi;
    Ui_SettingsFileDialog editorUi;
};

} // namespace

class TestForms : public QObject
{
    Q_OBJECT

private slots:
    void cardObjects_data();
    void cardObjects();
    void cardHasExactlyItsObjects();
    void cardWindow();
    void stackingOrders_data();
    void stackingOrders();
    void cardPagesInOrderWithPageOneCurrent();

    void mainWindowObjects_data();
    void mainWindowObjects();
    void mainWindowWindow();

    void settingsEditorLayout();

    void stylePictures_data();
    void stylePictures();
    void roleChoiceTurnsIntoItsRoleUnderTheMouse_data();
    void roleChoiceTurnsIntoItsRoleUnderTheMouse();

    void formTexts_data();
    void formTexts();
    void catalogueMessages_data();
    void catalogueMessages();

    void pictureSizes_data();
    void pictureSizes();
    void resourcesStoredUncompressed_data();
    void resourcesStoredUncompressed();
};

void TestForms::cardObjects_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("parent");
    // Each row's tag is the object's name, and cardObjects looks the widget up by that tag.
    QTest::addColumn<QRect>("geometry"); // null: a page, placed by the stacked widget

    const QString card = QStringLiteral("DevCardDialog");
    const QString stack = QStringLiteral("stackedWidget");
    // A null QRect stands for "do not compare the geometry".
    auto row = [](const char *name, const char *kind, const QString &parent, QRect geometry) {
        QTest::newRow(name) << QString::fromLatin1(kind) << parent << geometry;
    };
    // Labels whose text was taller than they were (the product names, the
    // firmware line, the notice's question, the progress page's version and
    // percentage, the role names) are as tall as their font's line, centred
    // on the same line as first drawn, so that no glyph is cut off at their
    // edges.
    row("lb_Top", "QLabel", card, {5, 5, 600, 48});
    row("lb_Logo_Corvane", "QLabel", card, {20, 18, 23, 23});
    row("stackedWidget", "QStackedWidget", card, {5, 53, 600, 272});
    row("pg_Main", "QWidget", stack, {});
    row("lb_DevLogoName_CH", "QLabel", "pg_Main", {163, 47, 122, 53});
    row("lb_DevLogoName_EN", "QLabel", "pg_Main", {110, 55, 241, 52});
    row("lb_DevMcuVer", "QLabel", "pg_Main", {1, 144, 591, 33});
    // A line one pixel tall.
    row("label_4", "QLabel", "pg_Main", {202, 180, 193, 1});
    row("lb_LatestMcuVer", "QLabel", "pg_Main", {3, 190, 591, 20});
    // This label starts one pixel left of its page and is one pixel wider than the others.
    row("lb_AppVer", "QLabel", "pg_Main", {-1, 251, 601, 20});
    row("pb_MasterDev", "QPushButton", "pg_Main", {323, 56, 100, 30});
    row("pb_SlaveDev", "QPushButton", "pg_Main", {366, 64, 100, 30});
    row("pg_UpgradeNotice", "QWidget", stack, {});
    row("lb_Upg_NewMcuVer", "QLabel", "pg_UpgradeNotice", {0, 49, 591, 20});
    row("lb_Upg_McuVer", "QLabel", "pg_UpgradeNotice", {0, 70, 591, 20});
    row("lb_Upg_Notice", "QLabel", "pg_UpgradeNotice", {3, 112, 591, 36});
    row("pb_Upg_Yes", "QPushButton", "pg_UpgradeNotice", {80, 190, 100, 40});
    row("pb_Upg_No", "QPushButton", "pg_UpgradeNotice", {420, 190, 100, 40});
    row("pg_Upgrading", "QWidget", stack, {});
    row("lb_Upging_NewMcuVer", "QLabel", "pg_Upgrading", {0, 64, 591, 36});
    row("prgBar_Upg", "QProgressBar", "pg_Upgrading", {65, 188, 436, 23});
    row("lb_Upging_PgValue", "QLabel", "pg_Upgrading", {520, 186, 50, 27});
    row("pg_Upgrade_Fail", "QWidget", stack, {});
    row("pb_Upg_No_2", "QPushButton", "pg_Upgrade_Fail", {400, 190, 100, 40});
    row("pb_Upg_Yes_2", "QPushButton", "pg_Upgrade_Fail", {90, 190, 100, 40});
    // Three question lines are 10 px taller than first drawn, centred on the
    // same line, so that the descenders of 22 px text are not cut off.
    row("lb_Upg_Notice_2", "QLabel", "pg_Upgrade_Fail", {0, 82, 601, 32});
    row("pg_Upgrade_Ok", "QWidget", stack, {});
    row("lb_UpgOk", "QLabel", "pg_Upgrade_Ok", {267, 80, 66, 66});
    row("pg_MS_Switch", "QWidget", stack, {});
    row("pb_MS_Master", "QPushButton", "pg_MS_Switch", {121, 80, 50, 50});
    row("pb_MS_Slave", "QPushButton", "pg_MS_Switch", {425, 80, 50, 50});
    row("lb_MS_Master", "QLabel", "pg_MS_Switch", {10, 145, 271, 31});
    row("lb_MS_Slave", "QLabel", "pg_MS_Switch", {306, 145, 291, 31});
    // The marker has the same geometry as pb_MS_Master and lies beneath it in the stacking order,
    // so the choice button is drawn over it.
    row("pb_MS_M", "QPushButton", "pg_MS_Switch", {121, 80, 50, 50});
    row("pb_MS_S", "QPushButton", "pg_MS_Switch", {425, 80, 50, 50});
    row("pg_Unknown_Dev", "QWidget", stack, {});
    row("lb_Unknown_dev", "QLabel", "pg_Unknown_Dev", {0, 55, 601, 32});
    row("pb_UnknownDev_M", "QPushButton", "pg_Unknown_Dev", {115, 140, 50, 50});
    row("lb_UnknownDev_S", "QLabel", "pg_Unknown_Dev", {300, 205, 291, 31});
    row("lb_UnknownDev_M", "QLabel", "pg_Unknown_Dev", {4, 205, 271, 31});
    row("pb_UnknownDev_S", "QPushButton", "pg_Unknown_Dev", {419, 140, 50, 50});
    row("pg_UnknownDev_Chose", "QWidget", stack, {});
    row("lb_UnknownDev_Chose", "QLabel", "pg_UnknownDev_Chose", {0, 82, 601, 32});
    row("pb_UnknownDev_Chose_Yes", "QPushButton", "pg_UnknownDev_Chose", {90, 190, 100, 40});
    row("pb_UnknownDev_Chose_No", "QPushButton", "pg_UnknownDev_Chose", {400, 190, 100, 40});
    row("pb_Minimize", "QPushButton", card, {530, 23, 14, 14});
    row("pb_Close", "QPushButton", card, {565, 23, 14, 14});
    // The logo sits at the same spot as lb_Logo_Corvane, and it is above it in the stacking order.
    row("lb_Logo_Vireo", "QLabel", card, {20, 18, 36, 23});
}

void TestForms::cardObjects()
{
    QFETCH(QString, kind);
    QFETCH(QString, parent);
    QFETCH(QRect, geometry);

    QDialog card;
    Ui_DevCardDialog ui;
    ui.setupUi(&card);
    // The data tag is the object name, so every row finds its own widget.
    const QWidget *w = card.findChild<QWidget *>(QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY(w);
    // className compares the exact class, so a subclass of the listed kind would fail.
    QCOMPARE(QString::fromLatin1(w->metaObject()->className()), kind);
    QVERIFY(w->parentWidget());
    QCOMPARE(w->parentWidget()->objectName(), parent);
    // Pages are placed by the stacked widget, so their geometry is not compared.
    if (!geometry.isNull())
        QCOMPARE(w->geometry(), geometry);
}

void TestForms::cardHasExactlyItsObjects()
{
    QDialog card;
    Ui_DevCardDialog ui;
    ui.setupUi(&card);
    QStringList names = namedDescendants(&card);
    // cardObjects_data lists 48 rows, and each of them is found. So 48 distinct names means the
    // card holds those widgets and no others.
    QCOMPARE(names.size(), 48);
    // removeDuplicates returns how many entries it dropped, so 0 means no name is used twice.
    QCOMPARE(names.removeDuplicates(), 0);
}

void TestForms::cardWindow()
{
    QDialog card;
    Ui_DevCardDialog ui;
    ui.setupUi(&card);
    QCOMPARE(card.objectName(), QStringLiteral("DevCardDialog"));
    QCOMPARE(card.size(), QSize(610, 330));
    QCOMPARE(card.styleSheet(), QStringLiteral("border-radius:15px;"));
    QCOMPARE(card.windowTitle(), QStringLiteral("Dialog"));
    // The bar starts at 50 with its text hidden, which matches lb_Upging_PgValue showing "50%".
    QCOMPARE(ui.prgBar_Upg->value(), 50);
    QVERIFY(!ui.prgBar_Upg->isTextVisible());

    // A window that already has a name keeps it.
    QDialog named;
    named.setObjectName(QStringLiteral("mine"));
    Ui_DevCardDialog other;
    other.setupUi(&named);
    QCOMPARE(named.objectName(), QStringLiteral("mine"));
}

void TestForms::stackingOrders_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QStringList>("bottomToTop");

    // The window buttons lie below stackedWidget in the stacking order, but their geometry keeps
    // them above its top edge.
    QTest::newRow("card") << "card" << "DevCardDialog"
                          << QStringList{"lb_Top", "lb_Logo_Corvane", "pb_Minimize", "pb_Close",
                                         "stackedWidget", "lb_Logo_Vireo"};
    QTest::newRow("pg_Main") << "card" << "pg_Main"
                             << QStringList{"lb_DevLogoName_EN", "lb_DevLogoName_CH", "lb_DevMcuVer",
                                            "label_4", "lb_LatestMcuVer", "lb_AppVer",
                                            "pb_MasterDev", "pb_SlaveDev"};
    QTest::newRow("pg_UpgradeNotice")
        << "card" << "pg_UpgradeNotice"
        << QStringList{"lb_Upg_NewMcuVer", "lb_Upg_McuVer", "lb_Upg_Notice", "pb_Upg_Yes", "pb_Upg_No"};
    QTest::newRow("pg_Upgrading") << "card" << "pg_Upgrading"
                                  << QStringList{"lb_Upging_NewMcuVer", "prgBar_Upg", "lb_Upging_PgValue"};
    QTest::newRow("pg_Upgrade_Fail") << "card" << "pg_Upgrade_Fail"
                                     << QStringList{"pb_Upg_No_2", "pb_Upg_Yes_2", "lb_Upg_Notice_2"};
    QTest::newRow("pg_Upgrade_Ok") << "card" << "pg_Upgrade_Ok" << QStringList{"lb_UpgOk"};
    // Both markers are at the bottom, beneath the choice buttons that share their geometry.
    QTest::newRow("pg_MS_Switch") << "card" << "pg_MS_Switch"
                                  << QStringList{"pb_MS_S", "pb_MS_M", "pb_MS_Master", "pb_MS_Slave",
                                                 "lb_MS_Master", "lb_MS_Slave"};
    QTest::newRow("pg_Unknown_Dev") << "card" << "pg_Unknown_Dev"
                                    << QStringList{"lb_Unknown_dev", "pb_UnknownDev_M", "lb_UnknownDev_S",
                                                   "lb_UnknownDev_M", "pb_UnknownDev_S"};
    QTest::newRow("pg_UnknownDev_Chose")
        << "card" << "pg_UnknownDev_Chose"
        << QStringList{"lb_UnknownDev_Chose", "pb_UnknownDev_Chose_Yes", "pb_UnknownDev_Chose_No"};
    // The main window's widgets hang from its central widget, not from the window.
    QTest::newRow("main window") << "main" << "centralWidget"
                                 << QStringList{"frame", "pb_Close", "pb_Minimize", "lb_LinkNote",
                                                "lb_Manu_CV", "lb_Menu_VR"};
}

void TestForms::stackingOrders()
{
    QFETCH(QString, form);
    QFETCH(QString, parent);
    QFETCH(QStringList, bottomToTop);

    Forms forms;
    // A missing name makes find return null, and QVERIFY stops there before the pointer is used.
    QWidget *p = forms.find(form, parent);
    QVERIFY(p);
    QCOMPARE(stackingOrder(p), bottomToTop);
}

void TestForms::cardPagesInOrderWithPageOneCurrent()
{
    QDialog card;
    Ui_DevCardDialog ui;
    ui.setupUi(&card);
    const QStringList expected{"pg_Main", "pg_UpgradeNotice", "pg_Upgrading", "pg_Upgrade_Fail",
                               "pg_Upgrade_Ok", "pg_MS_Switch", "pg_Unknown_Dev", "pg_UnknownDev_Chose"};
    QStringList pages;
    for (int i = 0; i < ui.stackedWidget->count(); ++i)
        pages << ui.stackedWidget->widget(i)->objectName();
    QCOMPARE(pages, expected);
    // Index 1 is the second page, pg_UpgradeNotice, not pg_Main.
    QCOMPARE(ui.stackedWidget->currentIndex(), 1);
    QCOMPARE(ui.stackedWidget->currentWidget(), ui.pg_UpgradeNotice);
}

void TestForms::mainWindowObjects_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QRect>("geometry"); // null: fills the window

    // The QMainWindow lays out the central widget, so its geometry is not compared.
    QTest::newRow("centralWidget") << "QWidget" << QRect();
    QTest::newRow("pb_Close") << "QPushButton" << QRect(565, 25, 14, 14);
    QTest::newRow("pb_Minimize") << "QPushButton" << QRect(535, 25, 14, 14);
    QTest::newRow("lb_LinkNote") << "QLabel" << QRect(10, 280, 601, 30);
    QTest::newRow("frame") << "QFrame" << QRect(5, 5, 600, 320);
    QTest::newRow("lb_Menu_VR") << "QLabel" << QRect(120, 58, 351, 187);
    QTest::newRow("lb_Manu_CV") << "QLabel" << QRect(120, 115, 325, 86);
}

void TestForms::mainWindowObjects()
{
    QFETCH(QString, kind);
    QFETCH(QRect, geometry);

    QMainWindow window;
    Ui_MainWindow ui;
    ui.setupUi(&window);
    const QString name = QString::fromLatin1(QTest::currentDataTag());
    const QWidget *w = window.findChild<QWidget *>(name);
    QVERIFY(w);
    QCOMPARE(QString::fromLatin1(w->metaObject()->className()), kind);
    // Only centralWidget hangs directly from the window. Every other widget listed hangs from
    // centralWidget.
    const QString parent = name == QLatin1String("centralWidget") ? QStringLiteral("MainWindow")
                                                                   : QStringLiteral("centralWidget");
    QCOMPARE(w->parentWidget()->objectName(), parent);
    if (!geometry.isNull())
        QCOMPARE(w->geometry(), geometry);
}

void TestForms::mainWindowWindow()
{
    QMainWindow window;
    Ui_MainWindow ui;
    ui.setupUi(&window);
    QCOMPARE(window.objectName(), QStringLiteral("MainWindow"));
    QCOMPARE(window.size(), QSize(610, 330));
    // The sheet is the radius rule, then a blank line, then nothing but whitespace.
    QVERIFY(window.styleSheet().startsWith(QLatin1String("border-radius:15px;\n\n")));
    QCOMPARE(window.styleSheet().trimmed(), QStringLiteral("border-radius:15px;"));
    QCOMPARE(window.centralWidget(), ui.centralWidget);
    QVERIFY(ui.centralWidget->styleSheet().isEmpty());
    QVERIFY(!ui.pb_Close->isFlat());
    QVERIFY(!ui.pb_Minimize->isFlat());
    QCOMPARE(ui.lb_LinkNote->alignment(), Qt::AlignCenter);
    QVERIFY(!ui.lb_LinkNote->autoFillBackground());
    QCOMPARE(ui.frame->frameShape(), QFrame::StyledPanel);
    QCOMPARE(ui.frame->frameShadow(), QFrame::Raised);
    // This is the exact sorted list of named widgets, so any widget added with a name fails this
    // comparison.
    QCOMPARE(namedDescendants(&window),
             (QStringList{"centralWidget", "frame", "lb_LinkNote", "lb_Manu_CV", "lb_Menu_VR",
                          "pb_Close", "pb_Minimize"}));
}

void TestForms::settingsEditorLayout()
{
    QDialog editor;
    Ui_SettingsFileDialog ui;
    ui.setupUi(&editor);
    QCOMPARE(editor.objectName(), QStringLiteral("SettingsFileDialog"));
    QCOMPARE(editor.size(), QSize(818, 722));
    QCOMPARE(editor.layout(), ui.gridLayout);
    QCOMPARE(ui.gridLayout->itemAtPosition(0, 0)->widget(), ui.txed_File);
    QCOMPARE(ui.gridLayout->itemAtPosition(1, 0)->layout(), ui.horizontalLayout);
    // Two items: the text editor at row 0 and the button row's layout at row 1.
    QCOMPARE(ui.gridLayout->count(), 2);

    // itemAt gives null for a missing index. The count check below runs before any entry is used,
    // so a short row fails instead of crashing.
    const QList<QLayoutItem *> row{ui.horizontalLayout->itemAt(0), ui.horizontalLayout->itemAt(1),
                                   ui.horizontalLayout->itemAt(2), ui.horizontalLayout->itemAt(3),
                                   ui.horizontalLayout->itemAt(4)};
    QCOMPARE(ui.horizontalLayout->count(), 5);
    // The row is spacer, save, spacer, cancel, spacer, so each button is flanked by expanding
    // space.
    QCOMPARE(row[0]->spacerItem(), ui.horizontalSpacer);
    QCOMPARE(row[1]->widget(), ui.pb_SaveFile);
    QCOMPARE(row[2]->spacerItem(), ui.horizontalSpacer_2);
    QCOMPARE(row[3]->widget(), ui.pb_Cancle);
    QCOMPARE(row[4]->spacerItem(), ui.horizontalSpacer_3);
    for (QSpacerItem *spacer : {ui.horizontalSpacer, ui.horizontalSpacer_2, ui.horizontalSpacer_3}) {
        QCOMPARE(spacer->sizeHint(), QSize(40, 20));
        QCOMPARE(spacer->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
        QCOMPARE(spacer->sizePolicy().verticalPolicy(), QSizePolicy::Minimum);
    }
    // The buttons and the editor belong to the dialog itself, even though layouts place them.
    for (QWidget *w : {static_cast<QWidget *>(ui.pb_SaveFile), static_cast<QWidget *>(ui.pb_Cancle),
                       static_cast<QWidget *>(ui.txed_File)})
        QCOMPARE(w->parentWidget(), &editor);
    // The font name is compared character for character as stored in the sheet.
    QCOMPARE(ui.txed_File->styleSheet(), QStringLiteral("font: 15pt \"新宋体\";"));
}

void TestForms::stylePictures_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<QString>("object");
    QTest::addColumn<QStringList>("named"); // normal look first, then on hover
    QTest::addColumn<QString>("property");  // how the picture is drawn

    const QString border = QStringLiteral("border-image");
    auto row = [](const char *tag, const char *form, const char *object, const QStringList &named,
                  const QString &property) {
        // The row tag is a readable label, separate from the object name.
        QTest::newRow(tag) << QString::fromLatin1(form) << QString::fromLatin1(object) << named << property;
    };
    row("main frame", "main", "frame", {"bg.png"}, border);
    row("main close", "main", "pb_Close", {"关闭-白色.png", "关闭-蓝色.png"}, border);
    row("main minimise", "main", "pb_Minimize", {"mini2.png", "mini.png"}, border);
    row("main vireo", "main", "lb_Menu_VR", {"logo-vireo-主界面.png"}, border);
    row("main corvane", "main", "lb_Manu_CV", {"logo-corvane-主界面.png"}, border);
    row("card corvane", "card", "lb_Logo_Corvane", {"logo-图标-主界面.png"}, border);
    row("card vireo", "card", "lb_Logo_Vireo", {"logo-图标-VIREO.png"}, border);
    row("card minimise", "card", "pb_Minimize", {"mini2.png", "mini.png"}, border);
    // Only the card's close button uses background-image; every other picture uses border-image.
    row("card close", "card", "pb_Close", {"关闭-白色.png", "关闭-蓝色.png"},
        QStringLiteral("background-image"));
    row("success", "card", "lb_UpgOk", {"成功.png"}, border);
    row("switch master", "card", "pb_MS_Master", {"耳机未选中.png", "主耳机选中.png"}, border);
    row("switch slave", "card", "pb_MS_Slave", {"耳机未选中.png", "从耳机选中.png"}, border);
    row("unknown master", "card", "pb_UnknownDev_M", {"耳机未选中.png", "主耳机选中.png"}, border);
    row("unknown slave", "card", "pb_UnknownDev_S", {"耳机未选中.png", "从耳机选中.png"}, border);
    row("master marker", "card", "pb_MS_M", {"主耳机选中.png"}, border);
    row("slave marker", "card", "pb_MS_S", {"从耳机选中.png"}, border);
}

void TestForms::stylePictures()
{
    QFETCH(QString, form);
    QFETCH(QString, object);
    QFETCH(QStringList, named);
    QFETCH(QString, property);

    Forms forms;
    const QWidget *w = forms.find(form, object);
    QVERIFY(w);
    const QString style = w->styleSheet();
    // The pictures must be named in the order the sheet gives them: normal look first, then hover.
    QCOMPARE(picturesNamedBy(style), named);
    // Counting "property: url(" with exactly one space after the colon ties every picture to that
    // property.
    QCOMPARE(style.count(property + QLatin1String(": url(")), named.size());
    // Two pictures require a :hover rule that carries the second one.
    if (named.size() == 2)
        QVERIFY(style.contains(QLatin1String(":hover")));
    // Every picture named in a sheet must exist in the resources under :/pic/.
    for (const QString &name : named)
        QVERIFY2(QFile::exists(QStringLiteral(":/pic/") + name), qPrintable(name));
}

void TestForms::roleChoiceTurnsIntoItsRoleUnderTheMouse_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("underMouse");
    QTest::addColumn<QString>("shows");

    QTest::newRow("master choice") << "pb_MS_Master" << false << "耳机未选中.png";
    QTest::newRow("master choice, hovered") << "pb_MS_Master" << true << "主耳机选中.png";
    QTest::newRow("slave choice, hovered") << "pb_MS_Slave" << true << "从耳机选中.png";
    QTest::newRow("unknown slave, hovered") << "pb_UnknownDev_S" << true << "从耳机选中.png";
    QTest::newRow("master marker") << "pb_MS_M" << false << "主耳机选中.png";
    QTest::newRow("slave marker") << "pb_MS_S" << false << "从耳机选中.png";
}

void TestForms::roleChoiceTurnsIntoItsRoleUnderTheMouse()
{
    QFETCH(QString, button);
    QFETCH(bool, underMouse);
    QFETCH(QString, shows);

    QDialog card;
    Ui_DevCardDialog ui;
    ui.setupUi(&card);
    // Page 5 is pg_MS_Switch and page 6 is pg_Unknown_Dev, following the page order checked above.
    ui.stackedWidget->setCurrentIndex(button.startsWith(QLatin1String("pb_MS")) ? 5 : 6);
    card.show();
    // Hover state and grab both need a real, exposed window.
    QVERIFY(QTest::qWaitForWindowExposed(&card));
    QWidget *w = card.findChild<QWidget *>(button);
    QVERIFY(w);
    if (underMouse) {
        // Hover arrives through events, so QTRY_VERIFY polls until underMouse turns true or the
        // timeout passes.
        QTest::mouseMove(w, QPoint(w->width() / 2, w->height() / 2));
        QTRY_VERIFY(w->underMouse());
    }

    // grab renders the widget as it is now, including any hover style.
    const QImage drawn = w->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    // The picture is stretched to the widget's size, ignoring its aspect ratio, as border-image
    // draws it, so the same point can be compared in both images.
    const QImage expected = QImage(QStringLiteral(":/pic/") + shows)
                                .scaled(w->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                .convertToFormat(QImage::Format_ARGB32);
    // The ring of the picture, half way down its left edge.
    const QPoint ring(1, w->height() / 2);
    const QColor got = drawn.pixelColor(ring);
    const QColor want = expected.pixelColor(ring);
    // Only red and blue are compared, each within 40 of the expected value.
    QVERIFY2(qAbs(got.red() - want.red()) < 40 && qAbs(got.blue() - want.blue()) < 40,
             qPrintable(QStringLiteral("%1 vs %2").arg(got.name(), want.name())));
}

void TestForms::formTexts_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<QString>("object"); // empty: the window title
    QTest::addColumn<QString>("chinese");
    QTest::addColumn<QString>("english");

    auto row = [](const char *form, const char *object, const QString &chinese, const QString &english) {
        // The tag is "form object". A window-title row ends in a space because its object is
        // empty.
        QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(QLatin1String(form), QLatin1String(object))))
            << QString::fromLatin1(form) << QString::fromLatin1(object) << chinese << english;
    };
    row("main", "", "MainWindow", "MainWindow");
    row("main", "lb_LinkNote", "...", "...");
    for (const char *o : {"pb_Close", "pb_Minimize", "lb_Menu_VR", "lb_Manu_CV"})
        row("main", o, QString(), QString());
    row("card", "", "Dialog", "Dialog");
    row("card", "lb_DevLogoName_CH", "远澜 R5", "远澜 R5");
    row("card", "lb_DevLogoName_EN", "ORBILINK R5", "ORBILINK R5");
    // This source string includes the version number, so it is not the catalogue's "固件版本：" entry,
    // and the English catalogue leaves it in Chinese.
    row("card", "lb_DevMcuVer", "固件版本：V1.0.0.0", "固件版本：V1.0.0.0");
    row("card", "lb_LatestMcuVer", "当前为最新版本", "Currently the latest version");
    row("card", "lb_AppVer", "V1.0", "V1.0");
    for (const char *o : {"pb_MasterDev", "lb_MS_Master", "lb_UnknownDev_M"})
        row("card", o, "主耳机", "Master Headset");
    for (const char *o : {"pb_SlaveDev", "lb_MS_Slave", "lb_UnknownDev_S"})
        row("card", o, "从耳机", "Slave Headset");
    row("card", "lb_Upg_NewMcuVer", "最新固件版本为V1.0.0.1", "最新固件版本为V1.0.0.1");
    row("card", "lb_Upg_McuVer", "当前固件版本为V1.0.0.0", "当前固件版本为V1.0.0.0");
    row("card", "lb_Upg_Notice", "是否需要升级？", "Does it need to be upgraded?");
    for (const char *o : {"pb_Upg_Yes", "pb_Upg_Yes_2", "pb_UnknownDev_Chose_Yes"})
        row("card", o, "是", "YES");
    for (const char *o : {"pb_Upg_No", "pb_Upg_No_2", "pb_UnknownDev_Chose_No"})
        row("card", o, "否", "NO");
    row("card", "lb_Upging_NewMcuVer", "升级固件版本为V1.0.0.2", "升级固件版本为V1.0.0.2");
    row("card", "lb_Upging_PgValue", "50%", "50%");
    row("card", "lb_Upg_Notice_2", "升级失败！是否重新升级？", "Upgrade failed! whether to upgrade again?");
    row("card", "lb_Unknown_dev", "设备类型未知，请选择！", "Unknown device type, please select:");
    row("card", "lb_UnknownDev_Chose", "将耳机设置为主耳机？", "Set the device as the master headset?");
    for (const char *o : {"lb_Top", "lb_Logo_Corvane", "label_4", "lb_UpgOk", "pb_MS_Master", "pb_MS_Slave",
                          "pb_MS_M", "pb_MS_S", "pb_UnknownDev_M", "pb_UnknownDev_S", "pb_Minimize",
                          "pb_Close", "lb_Logo_Vireo"})
        row("card", o, QString(), QString());
    row("editor", "", "Dialog", "Dialog");
    row("editor", "pb_SaveFile", "保存", "Save");
    row("editor", "pb_Cancle", "取消", "Quit");
}

void TestForms::formTexts()
{
    QFETCH(QString, form);
    QFETCH(QString, object);
    QFETCH(QString, chinese);
    QFETCH(QString, english);

    // Each pass installs one catalogue and builds fresh forms after it, so setupUi picks up that
    // catalogue's texts.
    for (const QString &catalogue : {kChinese, kEnglish}) {
        InstalledCatalogue installed(catalogue);
        QVERIFY(installed.isInstalled());
        Forms forms;
        QString text;
        if (object.isEmpty()) {
            text = forms.root(form)->windowTitle();
        } else {
            const QWidget *w = forms.find(form, object);
            QVERIFY(w);
            // Labels and buttons both have a "text" property. A widget without one gives an
            // invalid QVariant, whose string is empty.
            text = w->property("text").toString();
        }
        QCOMPARE(text, catalogue == kEnglish ? english : chinese);
    }
}

void TestForms::catalogueMessages_data()
{
    QTest::addColumn<QString>("context");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("english");

    const char *card = "DevCardDialog";
    auto row = [](const char *context, const QString &source, const QString &english) {
        // The English text serves as the row tag.
        QTest::newRow(qPrintable(english)) << QString::fromLatin1(context) << source << english;
    };
    row(card, "主耳机", "Master Headset");
    row(card, "从耳机", "Slave Headset");
    // The trailing space in the English text is part of the expected translation.
    row(card, "升级固件版本为", "Upgrade the firmware version to ");
    row(card, "升级失败！是否重新升级？", "Upgrade failed! whether to upgrade again?");
    row(card, "否", "NO");
    row(card, "固件版本：", "Firmware version:");
    row(card, "将耳机设置为主耳机？", "Set the device as the master headset?");
    row(card, "将耳机设置为从耳机？", "Set the device as the slave headset?");
    row(card, "当前为最新版本", "Currently the latest version");
    row(card, "当前固件版本为", "The current firmware version is ");
    row(card, "是", "YES");
    row(card, "是否需要升级？", "Does it need to be upgraded?");
    row(card, "最新固件版本为", "The latest firmware version is ");
    row(card, "有更新：", "Latest version:");
    row(card, "设备类型未知，请选择！", "Unknown device type, please select:");
    row("MainWindow", "正在退出", "Exiting");
    row("MainWindow", "点击屏幕扫描", "Please click to start scanning");
    row("MainWindow", "请连接设备", "Please connect the device");
    row("SettingsFileDialog", "保存", "Save");
    row("SettingsFileDialog", "取消", "Quit");
    row("SettingsFileDialog", "设置未能保存：磁盘空间已满。请腾出空间后再按“保存”，或按“取消”保留原来的设置。编辑的内容仍在窗口中。",
        "The settings could not be saved: the disk is full. Free some room and press Save again, or press Quit to "
        "keep the settings as they were. Your text is still in the editor.");
    row("SettingsFileDialog",
        "设置未能保存：程序无权写入 %1。请将其设为可写后再按“保存”，或按“取消”保留原来的设置。编辑的内容仍在窗口中。",
        "The settings could not be saved: the program may not write %1. Make it writable and press Save again, or "
        "press Quit to keep the settings as they were. Your text is still in the editor.");
    row("SettingsFileDialog",
        "设置未能保存：文件夹 %1 不存在。请创建该文件夹后再按“保存”，或按“取消”保留原来的设置。编辑的内容仍在窗口中。",
        "The settings could not be saved: there is no folder %1. Create it and press Save again, or press Quit to "
        "keep the settings as they were. Your text is still in the editor.");
    row("SettingsFileDialog",
        "设置未能保存（debuglog.txt 中记录了未能写入的文件）。可再按“保存”重试，或按“取消”保留原来的设置。编辑的内容仍在"
        "窗口中。",
        "The settings could not be saved (debuglog.txt names the file that could not be written). Press Save to try "
        "again, or press Quit to keep the settings as they were. Your text is still in the editor.");
}

void TestForms::catalogueMessages()
{
    QFETCH(QString, context);
    QFETCH(QString, source);
    QFETCH(QString, english);

    QTranslator en;
    QTranslator zh;
    // Both translators are only loaded, not installed, so they are queried directly and leave the
    // application's texts alone.
    QVERIFY(en.load(kEnglish));
    QVERIFY(zh.load(kChinese));
    const QByteArray ctx = context.toLatin1();
    const QByteArray src = source.toUtf8();
    QCOMPARE(en.translate(ctx.constData(), src.constData()), english);
    // The Chinese catalogue maps each source to itself. translate returns an empty string for a
    // missing entry, so this also checks that the entry exists.
    QCOMPARE(zh.translate(ctx.constData(), src.constData()), source);
    // A message belongs to its own context only.
    const char *other = context == QLatin1String("MainWindow") ? "DevCardDialog" : "MainWindow";
    QVERIFY(en.translate(other, src.constData()).isEmpty());
}

void TestForms::pictureSizes_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("size");
    // Each built-in picture is a name paired with its expected size, and each gets one row.
    for (const auto &picture : builtInPictures())
        QTest::newRow(qPrintable(picture.first)) << picture.first << picture.second;
}

void TestForms::pictureSizes()
{
    QFETCH(QString, name);
    QFETCH(QSize, size);
    QImage image;
    // The format is forced to PNG, so loading does not depend on guessing it from the contents.
    QVERIFY(image.load(QStringLiteral(":/pic/") + name, "PNG"));
    QCOMPARE(image.size(), size);
    QVERIFY(image.hasAlphaChannel());
}

void TestForms::resourcesStoredUncompressed_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("english") << kEnglish;
    QTest::newRow("chinese") << kChinese;
    QTest::newRow("background") << ":/pic/bg.png";
    QTest::newRow("headset") << ":/pic/耳机未选中.png";
}

void TestForms::resourcesStoredUncompressed()
{
    QFETCH(QString, path);
    const QResource resource(path);
    // An invalid path fails here, before its compression is read.
    QVERIFY(resource.isValid());
    // Every listed resource must be stored as is, with no compression applied.
    QCOMPARE(resource.compressionAlgorithm(), QResource::NoCompression);
}

// QTEST_MAIN creates a full application, which the widget tests need.
QTEST_MAIN(TestForms)
#include "tst_forms.moc"
