/*
 * Checks the top panel by itself, without a main window: the banner's buttons and their positions,
 * the state of the main menu button, the property row, and the exchange of the image and text
 * tools. Each test builds its own panel. Tests that measure positions give it a fixed width and
 * wait until it is exposed, because the layout has to run first. The two tool bars share the free
 * width of the banner with a spacer and a separator, whose state must change along with them.
 */
#include "app/MainMenu.h"
#include "app/ToolButton.h"
#include "app/TopPanel.h"
#include "help/NotificationBell.h"
#include "machine/panels/ConnectionDots.h"
#include "tools/TextToolBar.h"
#include "view/panels/ImageToolBar.h"
#include "view/panels/PropertyToolBar.h"

#include "common/TestMain.h"

#include <QLabel>
#include <QLayout>
#include <QSpacerItem>

class TestTopPanel : public QObject
{
    Q_OBJECT

private slots:
    void buttons_data();
    void buttons();
    void buttonsInBannerOrder();
    void mainMenuButton();
    void menuOpenWhileTheMenuShows();
    void propertyRowIsOutsideThePanel();
    void imageToolsTakeTheToolRow();
    void textAndImageToolsTakeTurns();
};

// Each row gives a button's object name, its caption and its tooltip. The name is the key for the
// lookup, so renaming a button in the panel fails its row.
void TestTopPanel::buttons_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("toolTip");
    QTest::newRow("new") << "newPlotBtn" << "New" << "Add New Plot";
    QTest::newRow("open") << "openIvdBtn" << "Open" << "Open .ivd Files";
    QTest::newRow("save") << "saveBtn" << "Save" << "Save Document";
    QTest::newRow("import") << "importBtn" << "Import"
                            << "Import Images, SVG or DXF Files (hold Shift for import options)";
    QTest::newRow("undo") << "undoBtn" << "Undo" << "Undo";
    QTest::newRow("redo") << "redoBtn" << "Redo" << "Redo";
    QTest::newRow("copy") << "copyBtn" << "Copy" << "Copy";
    QTest::newRow("paste") << "pasteBtn" << "Paste" << "Paste";
    QTest::newRow("delete") << "deleteBtn" << "Delete" << "Delete";
}

void TestTopPanel::buttons()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(QString, toolTip);
    TopPanel panel;
    auto *button = panel.findChild<ToolButton *>(name);
    QVERIFY(button);
    QCOMPARE(button->text(), text);
    QCOMPARE(button->toolTip(), toolTip);
    QVERIFY(!button->isCheckable());
    QCOMPARE(button->parentWidget(), panel.bannerRow);
    // The panel is never shown in this test, so the size has to hold from construction on.
    QCOMPARE(button->size(), QSize(58, 54));
}

void TestTopPanel::buttonsInBannerOrder()
{
    TopPanel panel;
    panel.resize(1400, 64);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    const QList<QWidget *> order{panel.mainMenuButton, panel.titleLabel, panel.newButton, panel.openButton,
                                 panel.saveButton, panel.importButton, panel.undoButton, panel.redoButton,
                                 panel.copyButton, panel.pasteButton, panel.deleteButton};
    // Compares each widget with the one before it; a failure names the widget that is out of
    // place.
    for (int i = 1; i < order.size(); ++i)
        QVERIFY2(order.at(i)->x() > order.at(i - 1)->x(), qPrintable(order.at(i)->objectName()));
    // Spacing 1 between neighbours in a group; separators between groups.
    QCOMPARE(panel.openButton->x() - panel.newButton->geometry().right(), 2);
    // QRect::right() is the last pixel inside, x + width - 1. A button 58 wide at x 100 ends at
    // 157, and with one free pixel the next starts at 159, a difference of 2. A difference above
    // 10 therefore leaves at least 10 free pixels, room for a separator.
    QVERIFY(panel.undoButton->x() - panel.importButton->geometry().right() > 10);
    QCOMPARE(panel.mainMenuButton->x(), 10);
    QCOMPARE(panel.height(), 64);
    QCOMPARE(panel.bannerRow->height(), 64);
}

void TestTopPanel::mainMenuButton()
{
    TopPanel panel;
    QToolButton *button = panel.mainMenuButton;
    QCOMPARE(button->objectName(), QStringLiteral("mainMenuBtn"));
    QCOMPARE(button->size(), QSize(36, 36));
    QCOMPARE(button->iconSize(), QSize(24, 24));
    QCOMPARE(button->toolTip(), QStringLiteral("Inkvane main menu"));
    QCOMPARE(button->accessibleName(), QStringLiteral("Inkvane main menu"));
    // The button can be reached with the Tab key, but a click does not take the keyboard focus
    // from the drawing.
    QCOMPARE(button->focusPolicy(), Qt::TabFocus);
    QCOMPARE(button->popupMode(), QToolButton::InstantPopup);
    // QCOMPARE needs the same type on both sides, hence the casts to the base classes.
    QCOMPARE(button->menu(), static_cast<QMenu *>(panel.mainMenu));
    QCOMPARE(panel.mainMenu->parentWidget(), static_cast<QWidget *>(button));
    QCOMPARE(button->property("menuOpen").toBool(), false);
    QCOMPARE(panel.titleLabel->text(), QStringLiteral("Inkvane"));
    QCOMPARE(panel.titleLabel->font().pixelSize(), 20);
    // On this weight scale 50 is normal and 75 is bold.
    QCOMPARE(panel.titleLabel->font().weight(), 75);
}

void TestTopPanel::menuOpenWhileTheMenuShows()
{
    TopPanel panel;
    panel.resize(1400, 64);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QToolButton *button = panel.mainMenuButton;
    // The sample point lies halfway down the 36 pixel button and near its left edge. A centred 24
    // pixel icon begins at x 6, so x 4 shows the background alone.
    const QColor idle = button->grab().toImage().pixelColor(4, 18);

    bool openWhileShown = false;
    QColor shownColour;
    // The button's menu runs its own event loop until it closes.
    QTimer::singleShot(200, &panel, [&] {
        // The values are only stored here and are checked after the click. A failing check inside
        // the lambda would leave just the lambda, with the menu still open.
        openWhileShown = button->property("menuOpen").toBool();
        shownColour = button->grab().toImage().pixelColor(4, 18);
        // Ends the menu's event loop; until then the click below does not return.
        panel.mainMenu->close();
    });
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(openWhileShown);
    QCOMPARE(shownColour, QColor(0xE7, 0xEF, 0xFA));
    // The property and the background may be reset shortly after the menu closes, so both are
    // polled.
    QTRY_COMPARE(button->property("menuOpen").toBool(), false);
    QTRY_COMPARE(button->grab().toImage().pixelColor(4, 18), idle);
    // Without this the colour checks would also pass for a button that never changes.
    QVERIFY(idle != QColor(0xE7, 0xEF, 0xFA));
}

void TestTopPanel::propertyRowIsOutsideThePanel()
{
    TopPanel panel;
    QWidget *row = panel.propertyRow();
    QVERIFY(row);
    QCOMPARE(row->objectName(), QStringLiteral("propertyRow"));
    QCOMPARE(row->parentWidget(), static_cast<QWidget *>(&panel));
    // The row is a child of the panel but is missing from its layout, so its 60 pixels do not add
    // to the panel's height and something else has to place it.
    QCOMPARE(panel.layout()->indexOf(row), -1);
    QCOMPARE(panel.layout()->count(), 1);
    QCOMPARE(row->height(), 60);
    QVERIFY(panel.propertyToolBar);
    QCOMPARE(panel.propertyToolBar->parentWidget(), row);
    QCOMPARE(row->layout()->indexOf(panel.propertyToolBar), 0);
}

void TestTopPanel::imageToolsTakeTheToolRow()
{
    TopPanel panel;
    panel.resize(1700, 64);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QVERIFY(panel.imageToolBar);
    QCOMPARE(panel.imageToolBar->parentWidget(), panel.bannerRow);
    QVERIFY(panel.imageToolBar->isHidden());
    QVERIFY(panel.toolRowSeparator->isHidden());
    // With no tool bar the spacer pushes the rest of the row to the right.
    QVERIFY2(panel.toolRowSpacer->geometry().width() > 600,
             qPrintable(QString::number(panel.toolRowSpacer->geometry().width())));

    // Turning the tools on changes three things together: the bar and the separator appear, and
    // the spacer is reduced to a fixed width of 0. An expanding spacer would otherwise compete
    // with the bar for the free width.
    panel.setImageToolsVisible(true);
    QVERIFY(panel.imageToolBar->isVisible());
    QVERIFY(panel.toolRowSeparator->isVisible());
    QCOMPARE(panel.toolRowSpacer->sizeHint(), QSize(0, 0));
    QCOMPARE(panel.toolRowSpacer->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    // Size hint and policy change at once, but the geometry follows only when the layout runs
    // again, hence the wait.
    QTRY_COMPARE(panel.toolRowSpacer->geometry().width(), 0);
    // The shown bar takes the free width, after the separator.
    QVERIFY(panel.toolRowSeparator->x() > panel.deleteButton->geometry().right());
    QVERIFY(panel.imageToolBar->x() > panel.toolRowSeparator->x());
    // Up to the connection dots; the bell closes the row.
    QCOMPARE(panel.imageToolBar->geometry().right() + 1 + 8 + 1, panel.connectionDots->x());
    QVERIFY(panel.notificationBell->x() > panel.connectionDots->geometry().right());
    // The row keeps a margin of 10 on this side. If it is 1700 wide, the bell's last pixel is at
    // 1700 - 10 - 1 = 1689.
    QCOMPARE(panel.notificationBell->geometry().right(), panel.bannerRow->width() - 10 - 1);
    // The bar must fit into the banner: showing it may not make the row or the panel taller.
    QCOMPARE(panel.height(), 64);
    QCOMPARE(panel.bannerRow->height(), 64);

    panel.setImageToolsVisible(false);
    QVERIFY(panel.imageToolBar->isHidden());
    QVERIFY(panel.toolRowSeparator->isHidden());
    // The spacer must expand again, or the widgets at the right end would lose their place.
    QCOMPARE(panel.toolRowSpacer->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    QTRY_VERIFY(panel.toolRowSpacer->geometry().width() > 600);
    QCOMPARE(panel.height(), 64);
    QCOMPARE(panel.bannerRow->height(), 64);

    // Hiding tools that are not shown changes nothing.
    panel.setTextToolsVisible(false);
    QVERIFY(panel.imageToolBar->isHidden());
    QVERIFY(panel.toolRowSeparator->isHidden());
}

void TestTopPanel::textAndImageToolsTakeTurns()
{
    TopPanel panel;
    panel.resize(1700, 64);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QCOMPARE(panel.textToolBar->parentWidget(), panel.bannerRow);
    QVERIFY(panel.textToolBar->isHidden());

    panel.setImageToolsVisible(true);
    // Showing one bar replaces the other without a call to hide it first. The separator stays and
    // the spacer stays collapsed, since a bar is still on show.
    panel.setTextToolsVisible(true);
    QVERIFY(panel.textToolBar->isVisible());
    QVERIFY(panel.imageToolBar->isHidden());
    QVERIFY(panel.toolRowSeparator->isVisible());
    QCOMPARE(panel.toolRowSpacer->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    // The shown bar takes the free width up to the connection dots.
    QTRY_COMPARE(panel.textToolBar->geometry().right() + 1 + 8 + 1, panel.connectionDots->x());
    QCOMPARE(panel.bannerRow->height(), 64);

    // Hiding the image tools leaves the text tools.
    panel.setImageToolsVisible(false);
    // A late request to hide the bar that has already been replaced must not affect the one now
    // showing.
    QVERIFY(panel.textToolBar->isVisible());

    panel.setTextToolsVisible(false);
    QVERIFY(panel.textToolBar->isHidden());
    QVERIFY(panel.imageToolBar->isHidden());
    QVERIFY(panel.toolRowSeparator->isHidden());
    QCOMPARE(panel.toolRowSpacer->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    QTRY_VERIFY(panel.toolRowSpacer->geometry().width() > 600);

    // The same exchange in the other direction, so neither bar has precedence: the one asked for
    // last is shown.
    panel.setTextToolsVisible(true);
    panel.setImageToolsVisible(true);
    QVERIFY(panel.textToolBar->isHidden());
    QVERIFY(panel.imageToolBar->isVisible());
}

INKVANE_TEST_MAIN(TestTopPanel)
#include "tst_toppanel.moc"
