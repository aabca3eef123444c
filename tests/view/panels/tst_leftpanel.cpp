/*
 * Drives LeftPanel, a vertical strip of tool buttons, through clicks, menu actions and direct
 * calls, and compares the tool id it emits with activeTool() and the checked buttons. Pen and
 * pencil share one button and its menu, so several tests look at button, menu entries and tool
 * together. The vector and pattern buttons sit in the same strip but are not tools: clicking them
 * must send no tool change. Each test builds its own panel and creates its spy before the action
 * it watches.
 */
#include "common/TestMain.h"

#include "app/ToolButton.h"
#include "tools/BooleanPopup.h"
#include "tools/OffsetPopup.h"
#include "tools/PatternPopup.h"
#include "view/panels/LeftPanel.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>
#include <QSignalSpy>
#include <QToolButton>

namespace {

QToolButton *buttonOf(const LeftPanel &panel, const char *name)
{
    return panel.findChild<QToolButton *>(QLatin1String(name));
}

QMenu *penMenuOf(const LeftPanel &panel)
{
    return buttonOf(panel, "penBtn")->menu();
}

QAction *menuEntry(const LeftPanel &panel, int index)
{
    // Entry 0 is the pen and entry 1 the pencil, by position in the menu; an entry inserted above
    // them would shift both indexes.
    return penMenuOf(panel)->actions().at(index);
}

void pressAt(QWidget *widget, const QPoint &pos)
{
    // Sends a press with no release, so a test can look at the button and its menu in between. The
    // event goes directly to the widget, past the window system, so the global position has to be
    // worked out here.
    QMouseEvent event(QEvent::MouseButtonPress, pos, widget->mapToGlobal(pos), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

int lastTool(const QSignalSpy &spy)
{
    return spy.constLast().at(0).toInt();
}

} // namespace

class TestLeftPanel : public QObject
{
    Q_OBJECT

private slots:
    void startsOnSelectSilently();
    void clickEmitsToolId_data();
    void clickEmitsToolId();
    void setActiveToolEmitsOnlyChanges();
    void pencilFromMenuSticksToPenButton();
    void cornerPressOpensMenuOnly();
    void rightClickOpensMenu();
    void stripHoldsEveryTool();
    void patternButtonsOpenTheirPage_data();
    void patternButtonsOpenTheirPage();
    void vectorButtonsAreNoTools();
};

void TestLeftPanel::startsOnSelectSilently()
{
    LeftPanel panel;
    QSignalSpy spy(&panel, &LeftPanel::toolChanged);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    // Lets work queued during start-up run, so that a late toolChanged would be counted below.
    QCoreApplication::processEvents();
    QVERIFY(buttonOf(panel, "selectBtn")->isChecked());
    QCOMPARE(panel.activeTool(), LeftPanel::Select);
    // Entry 0 is checked although Select is active: the menu marks which of pen and pencil the
    // button stands for, not the active tool.
    QVERIFY(menuEntry(panel, 0)->isChecked());
    QVERIFY(!menuEntry(panel, 1)->isChecked());
    QCOMPARE(spy.count(), 0);
    QCOMPARE(panel.width(), 56);
}

void TestLeftPanel::clickEmitsToolId_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("tool");
    // As plain numbers the ids pin the enum values, so reordering the enum fails here. Pencil, 8,
    // has no button of its own and is reached through the pen menu.
    QTest::newRow("select") << "selectBtn" << 0;
    QTest::newRow("line") << "lineBtn" << 1;
    QTest::newRow("rectangle") << "rectangleBtn" << 2;
    QTest::newRow("ellipse") << "circleBtn" << 3;
    QTest::newRow("polygon") << "polygonBtn" << 4;
    QTest::newRow("pen") << "penBtn" << 5;
    QTest::newRow("text") << "textBtn" << 6;
    QTest::newRow("corner radius") << "radiusBtn" << 7;
}

void TestLeftPanel::clickEmitsToolId()
{
    QFETCH(QString, name);
    QFETCH(int, tool);
    LeftPanel panel;
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QSignalSpy spy(&panel, &LeftPanel::toolChanged);
    auto *button = panel.findChild<QToolButton *>(name);
    QVERIFY(button);

    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(lastTool(spy), tool);
    QCOMPARE(int(panel.activeTool()), tool);
    QVERIFY(button->isChecked());
    QCOMPARE(buttonOf(panel, "selectBtn")->isChecked(), tool == 0);

    // Choosing the current tool again is reported again.
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(spy.count(), 2);
    QCOMPARE(lastTool(spy), tool);
    QVERIFY(button->isChecked());
}

void TestLeftPanel::setActiveToolEmitsOnlyChanges()
{
    LeftPanel panel;
    QSignalSpy spy(&panel, &LeftPanel::toolChanged);
    panel.setActiveTool(LeftPanel::Select);
    panel.resetToSelectTool();
    QCOMPARE(spy.count(), 0);

    panel.setActiveTool(LeftPanel::Rectangle);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(lastTool(spy), 2);
    QVERIFY(buttonOf(panel, "rectangleBtn")->isChecked());
    QVERIFY(!buttonOf(panel, "selectBtn")->isChecked());
    QCOMPARE(panel.activeTool(), LeftPanel::Rectangle);

    // Unlike a click on the current button, setting the same tool from code is silent, so the
    // count stays at 1.
    panel.setActiveTool(LeftPanel::Rectangle);
    QCOMPARE(spy.count(), 1);

    panel.resetToSelectTool();
    QCOMPARE(spy.count(), 2);
    QCOMPARE(lastTool(spy), 0);
    QVERIFY(buttonOf(panel, "selectBtn")->isChecked());
}

void TestLeftPanel::pencilFromMenuSticksToPenButton()
{
    LeftPanel panel;
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QSignalSpy spy(&panel, &LeftPanel::toolChanged);
    QToolButton *pen = buttonOf(panel, "penBtn");
    const QString penTip = pen->toolTip();
    QVERIFY(penTip.startsWith(QStringLiteral("Pen (P)")));

    // trigger() runs the entry without opening the menu. The panel then reports 8 once, with no 5
    // for the pen button that gets checked along the way.
    menuEntry(panel, 1)->trigger();
    QCOMPARE(spy.count(), 1);
    QCOMPARE(lastTool(spy), 8);
    QCOMPARE(panel.activeTool(), LeftPanel::Pencil);
    QVERIFY(pen->isChecked());
    QVERIFY(menuEntry(panel, 1)->isChecked());
    QVERIFY(!menuEntry(panel, 0)->isChecked());
    QCOMPARE(pen->toolTip(), QStringLiteral("Pencil (Shift+P) \u2014 freehand drawing.\n"
                                            "Click the corner arrow for Pen"));

    // The button keeps the pencil until the pen is chosen again.
    QTest::mouseClick(buttonOf(panel, "lineBtn"), Qt::LeftButton);
    QTest::mouseClick(pen, Qt::LeftButton);
    QCOMPARE(lastTool(spy), 8);

    menuEntry(panel, 0)->trigger();
    QCOMPARE(lastTool(spy), 5);
    QCOMPARE(pen->toolTip(), penTip);
    QVERIFY(menuEntry(panel, 0)->isChecked());
    QTest::mouseClick(pen, Qt::LeftButton);
    QCOMPARE(lastTool(spy), 5);
}

void TestLeftPanel::cornerPressOpensMenuOnly()
{
    LeftPanel panel;
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QSignalSpy spy(&panel, &LeftPanel::toolChanged);
    QToolButton *pen = buttonOf(panel, "penBtn");
    QMenu *menu = penMenuOf(panel);

    // On a 44 by 44 button this press lands at (28, 28), the first pixel of the corner. The click
    // further down lands at (27, 42), one pixel too far left although its y is well inside.
    pressAt(pen, QPoint(pen->width() - 16, pen->height() - 16));
    QVERIFY(menu->isVisible());
    QCOMPARE(menu->pos(), pen->mapToGlobal(QPoint(pen->width() + 4, 0)));
    // The press must be swallowed: a button left down would turn a later release into a click and
    // select the pen.
    QVERIFY(!pen->isDown());
    QCOMPARE(spy.count(), 0);
    QCOMPARE(panel.activeTool(), LeftPanel::Select);
    menu->hide();

    // Just outside the corner the press belongs to the button.
    QTest::mouseClick(pen, Qt::LeftButton, Qt::NoModifier,
                      QPoint(pen->width() - 17, pen->height() - 2));
    QVERIFY(!menu->isVisible());
    QCOMPARE(spy.count(), 1);
    QCOMPARE(panel.activeTool(), LeftPanel::Pen);
}

void TestLeftPanel::rightClickOpensMenu()
{
    LeftPanel panel;
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QToolButton *pen = buttonOf(panel, "penBtn");
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), pen->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(pen, &event);
    QMenu *menu = penMenuOf(panel);
    QVERIFY(menu->isVisible());
    // The menu goes beside the button, 4 pixels to the right of its top edge, and not to the click
    // at (5, 5). For a button 44 wide that is local (48, 0).
    QCOMPARE(menu->pos(), pen->mapToGlobal(QPoint(pen->width() + 4, 0)));
    QCOMPARE(panel.activeTool(), LeftPanel::Select);
    menu->hide();
}

void TestLeftPanel::stripHoldsEveryTool()
{
    // The strip stacks the tools top to bottom and keeps them visible in a
    // short window by scrolling, never by squeezing them.
    LeftPanel panel;
    // Thirteen buttons of 44 need at least 572 pixels, so 200 cannot hold them and a squeezing
    // layout would show up in the size check.
    panel.resize(56, 200);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    const char *order[] = {"selectBtn", "lineBtn", "rectangleBtn", "circleBtn", "polygonBtn",
                           "penBtn",    "textBtn", "offsetBtn",    "boundaryBtn", "booleanBtn",
                           "radiusBtn", "linearPatternBtn", "circularPatternBtn"};
    int lastY = -1;
    for (const char *name : order) {
        QToolButton *button = buttonOf(panel, name);
        QVERIFY2(button, name);
        QCOMPARE(button->size(), QSize(44, 44));
        // y() is relative to the parent, so this compares places in the strip only while the
        // buttons share one parent. Starting from -1 lets the first button sit at 0.
        QVERIFY2(button->y() > lastY, name);
        lastY = button->y();
    }
    auto *scroll = panel.findChild<QWidget *>(QStringLiteral("leftToolScroll"));
    QVERIFY(scroll);
    QVERIFY(panel.findChild<QWidget *>(QStringLiteral("groupRule")));
}

void TestLeftPanel::patternButtonsOpenTheirPage_data()
{
    QTest::addColumn<QByteArray>("button");
    QTest::addColumn<QString>("toolTip");
    QTest::addColumn<int>("page");

    QTest::newRow("linear") << QByteArray("linearPatternBtn") << QStringLiteral("Linear Pattern")
                            << int(PatternPopup::Linear);
    QTest::newRow("circular") << QByteArray("circularPatternBtn") << QStringLiteral("Circular Pattern")
                              << int(PatternPopup::Circular);
}

void TestLeftPanel::patternButtonsOpenTheirPage()
{
    QFETCH(QByteArray, button);
    QFETCH(QString, toolTip);
    QFETCH(int, page);

    LeftPanel panel;
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QToolButton *pattern = buttonOf(panel, button.constData());
    QVERIFY(pattern);
    QCOMPARE(pattern->toolTip(), toolTip);
    QVERIFY(!pattern->isCheckable());
    PatternPopup *dialog = panel.patternPopup();
    QVERIFY(!dialog->isVisible());
    QSignalSpy tools(&panel, &LeftPanel::toolChanged);
    QSignalSpy pages(dialog, &PatternPopup::pageChanged);
    QTest::mouseClick(pattern, Qt::LeftButton);
    QVERIFY(dialog->isVisible());
    QCOMPARE(dialog->currentPage(), page);
    QCOMPARE(dialog->windowTitle(), toolTip);
    // Both rows expect exactly one pageChanged for the opening click, whichever page was current
    // before.
    QCOMPARE(pages.count(), 1);
    QCOMPARE(tools.count(), 0);
    QCOMPARE(dialog->parent(), &panel);
}

void TestLeftPanel::vectorButtonsAreNoTools()
{
    LeftPanel panel;
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QToolButton *boundary = buttonOf(panel, "boundaryBtn");
    QToolButton *boolean = buttonOf(panel, "booleanBtn");
    QCOMPARE(boundary, panel.boundaryButton());
    QCOMPARE(boolean, panel.booleanButton());
    QCOMPARE(boundary->toolTip(), QStringLiteral("Create Boundary"));
    QCOMPARE(boolean->toolTip(), QStringLiteral("Boolean Operations"));
    QVERIFY(boundary->isEnabled());
    QVERIFY(boolean->isEnabled());
    QVERIFY(!boundary->isCheckable());
    QVERIFY(!boolean->isCheckable());

    QSignalSpy spy(&panel, &LeftPanel::toolChanged);
    // With Select active, a click that wrongly fell back to Select would go unnoticed, so another
    // tool is chosen first. Clearing the spy drops the signal this sends and leaves the later
    // counts to the clicks alone.
    panel.setActiveTool(LeftPanel::Rectangle);
    spy.clear();
    QTest::mouseClick(boundary, Qt::LeftButton);
    QCOMPARE(spy.count(), 0);
    QCOMPARE(panel.activeTool(), LeftPanel::Rectangle);
    QVERIFY(buttonOf(panel, "rectangleBtn")->isChecked());

    // Boolean Operations opens the panel's own Boolean Assistant.
    QDialog *popup = panel.booleanPopup();
    QVERIFY(popup);
    QCOMPARE(popup->parentWidget(), &panel);
    QVERIFY(!popup->isVisible());
    QTest::mouseClick(boolean, Qt::LeftButton);
    QVERIFY(popup->isVisible());
    QCOMPARE(spy.count(), 0);
    popup->hide();

    // Offset is no tool either: it opens the panel's Offset dialog.
    QToolButton *offset = buttonOf(panel, "offsetBtn");
    QCOMPARE(offset, panel.offsetButton());
    QCOMPARE(offset->toolTip(), QStringLiteral("Offset Selected Vectors"));
    QVERIFY(!offset->isCheckable());
    QDialog *offsetDialog = panel.offsetPopup();
    QVERIFY(offsetDialog);
    QCOMPARE(offsetDialog->parentWidget(), &panel);
    QVERIFY(!offsetDialog->isVisible());
    QTest::mouseClick(offset, Qt::LeftButton);
    QVERIFY(offsetDialog->isVisible());
    // The spy has not been cleared since Rectangle was set, so this 0 covers the boundary, Boolean
    // and offset clicks together.
    QCOMPARE(spy.count(), 0);
    QCOMPARE(panel.activeTool(), LeftPanel::Rectangle);
    offsetDialog->hide();
}

// The moc include below has to follow the class: it supplies the meta-object for a Q_OBJECT class
// defined in a .cpp, and Qt Test finds the test slots through it.
INKVANE_TEST_MAIN(TestLeftPanel)
#include "tst_leftpanel.moc"
