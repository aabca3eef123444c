/*
 * Checks the right-hand panel: its tabs, the split between its upper and lower areas, its layer
 * buttons and its width limits. The helpers reach the inner widgets through the splitter and
 * layout order, so they depend on how the panel is built, and the tests drive it with real mouse
 * events at known window heights. Settings are the state shared between tests: they are emptied
 * before each one, and a stored split has to be written before the panel that should read it is
 * constructed. Layout changes arrive through the event loop, so it is run after a show, resize or
 * click before sizes and states are read.
 */
#include "common/TestMain.h"
#include "common/WidgetTestSupport.h"

#include "app/AppSettings.h"
#include "app/MessageBoxes.h"
#include "document/SceneTestItems.h"
#include "machine/panels/MachineControlBar.h"
#include "machine/panels/MachinePage.h"
#include "machine/panels/MovePage.h"
#include "view/panels/CutPaletteBar.h"
#include "view/panels/CutsLayersPanel.h"
#include "camera/CameraPage.h"
#include "library/LibraryPanel.h"
#include "view/panels/RightPanel.h"
#include "view/panels/SettingsPage.h"

#include <QSettings>
#include <QSignalSpy>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QUndoStack>

namespace {

// Tests write and look up this key directly, so it has to be the one behind
// AppSettings::rightPanelSplitSizes(); gripDragStoresSizes reads the split both ways.
const QString splitKey = QStringLiteral("rightPanel/splitSizes");
// The panel's border and the grip between the two areas.
constexpr int frame = 2;
// Window height is frame + grip + upper + lower. For the areas to get 300 and 420, the panel must
// be 2 + 9 + 300 + 420 = 731 high.
constexpr int grip = 9;

// Searches direct children only, so a splitter deeper inside one of the pages can't be picked up
// instead.
QSplitter *splitterOf(const RightPanel &panel)
{
    return panel.findChild<QSplitter *>(QString(), Qt::FindDirectChildrenOnly);
}

QTabWidget *upperTabs(const RightPanel &panel)
{
    return qobject_cast<QTabWidget *>(splitterOf(panel)->widget(0));
}

QWidget *lowerArea(const RightPanel &panel)
{
    return splitterOf(panel)->widget(1);
}

// The lower area's layout holds the control area as item 0 and the machine tabs as item 1.
// Reordering them breaks this helper and machineTabs(), where the index is the only thing telling
// the two tab widgets apart.
QTabWidget *controlArea(const RightPanel &panel)
{
    return qobject_cast<QTabWidget *>(lowerArea(panel)->layout()->itemAt(0)->widget());
}

QTabWidget *machineTabs(const RightPanel &panel)
{
    return qobject_cast<QTabWidget *>(lowerArea(panel)->layout()->itemAt(1)->widget());
}

// The arrow buttons share one object name, so the tool tip tells them apart. Gives null when no
// tip matches, which callers check before clicking.
QToolButton *buttonWithTip(const RightPanel &panel, const QString &toolTip)
{
    const auto buttons = panel.findChildren<QToolButton *>(QStringLiteral("layerArrowBtn"));
    for (QToolButton *button : buttons) {
        if (button->toolTip() == toolTip)
            return button;
    }
    return nullptr;
}

QToolButton *deleteButton(const RightPanel &panel)
{
    return panel.findChild<QToolButton *>(QStringLiteral("layerDeleteBtn"));
}

// Runs several rounds, because handling one layout request can post further events that a single
// pass may leave waiting.
void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

void showAt(RightPanel &panel, int height)
{
    // 360 lies inside the 330 to 560 width range, so the panel's limits don't alter it.
    panel.resize(360, height);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    settle();
}

// A drag on the widget by dy pixels, with screen positions fixed at the
// press: the handle itself moves under the pointer.
void dragBy(QWidget *widget, int dy)
{
    const QPoint local = widget->rect().center();
    const QPoint from = widget->mapToGlobal(local);
    const QPoint to = from + QPoint(0, dy);
    auto send = [widget](QEvent::Type type, const QPoint &global, Qt::MouseButton button,
                         Qt::MouseButtons buttons) {
        // The local position is worked out afresh for each event. Once the handle has moved, the
        // same screen point is a different local point, and reusing the old one would make the
        // drag overshoot or jump.
        QMouseEvent event(type, widget->mapFromGlobal(global), global, button, buttons,
                          Qt::NoModifier);
        QApplication::sendEvent(widget, &event);
    };
    send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    // Moves in two steps, so a drag of -120 passes through -60. Move events name no button as
    // their cause but report the left one as held.
    send(QEvent::MouseMove, from + QPoint(0, dy / 2), Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
}

void clickRow(CutsLayersPanel *layers, int row)
{
    QTableWidget *table = layers->table();
    // rowViewportPosition() counts from the top of the viewport, not of the table with its header,
    // so the click has to go to the viewport too.
    const QPoint point(20, table->rowViewportPosition(row) + table->rowHeight(row) / 2);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, point);
    settle();
}

} // namespace

// Qt Test runs init() and cleanup() around every test function and every data row, and pairs each
// _data slot with the test of the same name.
class TestRightPanel : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void pagesAndTabs();
    void controlAreaFollowsTheBar();
    void firstStartSplit();
    void storedSplit_data();
    void storedSplit();
    void gripDragStoresSizes();
    void panelSizesAreNotStored();
    void balanceSplit_data();
    void balanceSplit();
    void deleteButtonFollowsTable();
    void layerButtonsDriveTable();
    void widthStaysInRange_data();
    void widthStaysInRange();
};

void TestRightPanel::init()
{
    // Without this, a split stored by one test would become the starting split of the next.
    QSettings().clear();
}

void TestRightPanel::cleanup()
{
    // Done here rather than at the end of a test, so it also happens when a check fails early. A
    // responder may hold a reference to a local variable of the test that set it.
    MessageBoxes::setResponder({});
}

void TestRightPanel::pagesAndTabs()
{
    RightPanel panel;
    QTabWidget *upper = upperTabs(panel);
    QVERIFY(upper);
    QCOMPARE(upper->count(), 3);
    QCOMPARE(upper->tabText(0), QStringLiteral("Cut"));
    QVERIFY(upper->widget(0)->isAncestorOf(panel.layersPanel()));
    QCOMPARE(upper->tabText(1), QStringLiteral("Library"));
    QVERIFY(panel.libraryPanel());
    // QCOMPARE needs both sides to have the same type, hence the cast to QWidget *.
    QCOMPARE(upper->widget(1), static_cast<QWidget *>(panel.libraryPanel()));
    QCOMPARE(upper->tabText(2), QStringLiteral("Camera"));
    QVERIFY(panel.cameraPage());
    QCOMPARE(upper->widget(2), static_cast<QWidget *>(panel.cameraPage()));
    QCOMPARE(panel.upperTabs(), upper);

    QTabWidget *lower = machineTabs(panel);
    QVERIFY(lower);
    QCOMPARE(lower->count(), 3);
    QCOMPARE(lower->tabText(0), QStringLiteral("Machine"));
    QCOMPARE(lower->tabText(1), QStringLiteral("Move"));
    QCOMPARE(lower->tabText(2), QStringLiteral("Settings"));
    QCOMPARE(lower->tabPosition(), QTabWidget::South);
    for (int tab = 0; tab < 3; ++tab)
        QVERIFY(!lower->tabIcon(tab).isNull());
    QVERIFY(panel.machinePage());
    QVERIFY(panel.movePage());
    QVERIFY(lower->widget(0)->isAncestorOf(panel.machinePage()));
    QVERIFY(lower->widget(1)->isAncestorOf(panel.movePage()));
    QVERIFY(lower->widget(2)->isAncestorOf(panel.settingsPage()));

    // The control area has one page, holding the machine page's bar, and
    // no visible tab.
    QTabWidget *control = controlArea(panel);
    QVERIFY(control);
    QCOMPARE(control->count(), 1);
    QCOMPARE(control->tabText(0), QStringLiteral("Machine Control"));
    QCOMPARE(control->tabBar()->objectName(), QStringLiteral("machineControlTabBar"));
    // The panel isn't shown in this test, so isVisible() would be false for any child; isHidden()
    // tells whether the bar itself was hidden.
    QVERIFY(control->tabBar()->isHidden());
    QVERIFY(panel.machinePage()->controlBar());
    QCOMPARE(layoutWidgets(control->widget(0)->layout()),
             QList<QWidget *>{panel.machinePage()->controlBar()});

    // The palette bar is made for the window to place; the Cut page does
    // not lay it out.
    QVERIFY(panel.paletteBar());
    // The bar is a child of the Cut page, which therefore owns it until it is given another
    // parent, though the page's layout doesn't contain it.
    QCOMPARE(panel.paletteBar()->parentWidget(), upper->widget(0));
    QVERIFY(!layoutWidgets(upper->widget(0)->layout()).contains(panel.paletteBar()));

}

// The Store row of the network modes makes the bar taller; the area follows.
void TestRightPanel::controlAreaFollowsTheBar()
{
    RightPanel panel;
    showAt(panel, 900);
    QTabWidget *control = controlArea(panel);
    MachineControlBar *bar = panel.machinePage()->controlBar();
    // Height in the starting mode, which mode 0 has to restore exactly at the end.
    const int serialHeight = control->height();
    QVERIFY(bar->height() <= serialHeight);
    QVERIFY(bar->isVisible());

    panel.machinePage()->setCommunicationMode(2);
    settle();
    QVERIFY(bar->isStoreRowShown());
    QVERIFY(control->height() > serialHeight);
    // The area takes exactly the height its page asks for, so the row adds no slack below the bar.
    QCOMPARE(control->height(), control->widget(0)->sizeHint().height());
    QVERIFY(bar->findChild<QWidget *>(QStringLiteral("storeRow"))->isVisible());
    // bottom() is the last pixel row inside the bar: in a page 100 high it may be at most 99, so
    // this proves the bar isn't cut off.
    QVERIFY(bar->geometry().bottom() < control->widget(0)->height());

    panel.machinePage()->setCommunicationMode(0);
    settle();
    QCOMPARE(control->height(), serialHeight);
}

void TestRightPanel::firstStartSplit()
{
    RightPanel panel;
    // Read before the panel is shown, so the control area must already have its height once
    // constructed. The default split is 600 above and this height plus 334 below.
    const int lowerDefault = controlArea(panel)->height() + 334;
    showAt(panel, frame + 600 + grip + lowerDefault);
    QCOMPARE(splitterOf(panel)->sizes(), (QList<int>{600, lowerDefault}));
    QVERIFY(!QSettings().contains(splitKey));

    // In a short window the layers get up to half of the height, taken
    // from the lower area's default as far as its minimum allows.
    RightPanel shortPanel;
    showAt(shortPanel, frame + grip + 490);
    const int lowerMinimum = lowerArea(shortPanel)->minimumSizeHint().height();
    // Half of 490 is 245. If the lower area needed 300, the upper one would get only 490 - 300 =
    // 190.
    const int upper = qMin(245, 490 - lowerMinimum);
    QCOMPARE(splitterOf(shortPanel)->sizes(), (QList<int>{upper, 490 - upper}));
    QVERIFY(!QSettings().contains(splitKey));
}

void TestRightPanel::storedSplit_data()
{
    // A QVariant column lets the rows hold malformed values as well. Only a list of exactly two
    // positive numbers is used; for the others the default split is expected.
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<bool>("used");
    QTest::newRow("two sizes") << QVariant(QVariantList{300, 420}) << true;
    QTest::newRow("zero and 500") << QVariant(QVariantList{0, 500}) << false;
    QTest::newRow("negative") << QVariant(QVariantList{300, -420}) << false;
    QTest::newRow("three sizes") << QVariant(QVariantList{300, 420, 100}) << false;
    QTest::newRow("one size") << QVariant(QVariantList{300}) << false;
    QTest::newRow("not numbers") << QVariant(QStringList{QStringLiteral("a"), QStringLiteral("b")})
                                 << false;
    QTest::newRow("no list") << QVariant(QStringLiteral("300")) << false;
}

void TestRightPanel::storedSplit()
{
    QFETCH(QVariant, stored);
    QFETCH(bool, used);
    QSettings().setValue(splitKey, stored);

    RightPanel panel;
    const QList<int> expected =
        used ? QList<int>{300, 420} : QList<int>{600, controlArea(panel)->height() + 334};
    // The window is made to fit the expected sizes exactly, so the splitter has no reason to
    // rescale them.
    showAt(panel, frame + grip + expected.at(0) + expected.at(1));
    QCOMPARE(splitterOf(panel)->sizes(), expected);
    // Reading leaves the store as it was.
    QCOMPARE(QSettings().value(splitKey), stored);
}

void TestRightPanel::gripDragStoresSizes()
{
    RightPanel panel;
    showAt(panel, 900);
    QSplitter *splitter = splitterOf(panel);
    const QList<int> before = splitter->sizes();
    // Handle 1 sits between the two areas; a QSplitter's handle 0 is always hidden.
    QSplitterHandle *handle = splitter->handle(1);
    QCOMPARE(handle->cursor().shape(), Qt::SplitVCursor);
    QVERIFY(!handle->toolTip().isEmpty());

    dragBy(handle, -120);
    const QList<int> after = splitter->sizes();
    QCOMPARE(after.at(0), before.at(0) - 120);
    QCOMPARE(after.at(0) + after.at(1), before.at(0) + before.at(1));

    // Stored at once, as two integers.
    const QVariantList stored = QSettings().value(splitKey).toList();
    QCOMPARE(stored.size(), 2);
    QCOMPARE(stored.at(0).toInt(), after.at(0));
    QCOMPARE(stored.at(1).toInt(), after.at(1));
    QCOMPARE(AppSettings::rightPanelSplitSizes(), after);

    // The next panel starts with that split.
    RightPanel next;
    // Uses the same height as before, since another one would make the splitter share out the
    // space differently.
    showAt(next, 900);
    QCOMPARE(splitterOf(next)->sizes(), after);
}

void TestRightPanel::panelSizesAreNotStored()
{
    RightPanel panel;
    // Covers the ways sizes change without a drag: first show, growing, shrinking and
    // balanceSplit(). None of them may store a split.
    showAt(panel, 500);
    panel.resize(360, 1000);
    settle();
    panel.resize(360, 400);
    settle();
    panel.balanceSplit();
    QVERIFY(!QSettings().contains(splitKey));
}

void TestRightPanel::balanceSplit_data()
{
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("upper");
    QTest::newRow("tall, upper squeezed") << 900 << 0;
    QTest::newRow("tall, upper already large enough") << 900 << 300;
    QTest::newRow("just at 502") << 502 << 0;
    QTest::newRow("below 502") << 480 << 0;
    QTest::newRow("lower area at its minimum") << 400 << 0;
}

void TestRightPanel::balanceSplit()
{
    QFETCH(int, total);
    QFETCH(int, upper);
    RightPanel panel;
    showAt(panel, frame + grip + total);
    QSplitter *splitter = splitterOf(panel);
    // Confirms that the window got the requested height and that frame and grip are right, as the
    // sums below rely on total.
    QCOMPARE(splitter->sizes().at(0) + splitter->sizes().at(1), total);

    // The splitter keeps each area at least at its minimum.
    splitter->setSizes({upper, total - upper});
    // Read back rather than taken from the data row, because an asked size of 0 may have been
    // raised to the area's minimum.
    const QList<int> start = splitter->sizes();
    const int lowerMinimum = lowerArea(panel)->minimumSizeHint().height();
    panel.balanceSplit();
    const QList<int> sizes = splitter->sizes();

    // The upper area should reach 250, or half of the total below 502: 240 for 480 and 200 for
    // 400.
    const int wanted = total >= 502 ? 250 : total / 2;
    const int room = start.at(1) - lowerMinimum;
    int expectedUpper = start.at(0);
    // The upper area only grows, and only by what the lower one can spare. With 900 and a start of
    // 300 nothing changes, as 300 is above 250. With 400, a start of 50 and a lower minimum of
    // 350, room is 0 and the split stays.
    if (start.at(0) < wanted && room > 0)
        expectedUpper += qMin(wanted - start.at(0), room);
    QCOMPARE(sizes.at(0), expectedUpper);
    QCOMPARE(sizes.at(0) + sizes.at(1), total);
}

void TestRightPanel::deleteButtonFollowsTable()
{
    // Declared before the panel so that it is destroyed after it; the panel works on the scene
    // through a plain pointer.
    HV_QGraphicsScene scene;
    addToScene(scene, {makeRectItem(QRectF(0, 0, 10, 10), 1), makeRectItem(QRectF(20, 0, 10, 10), 2)});
    // Empties the undo stack, so the count checked later covers only the deletion.
    scene.undoStack()->clear();

    RightPanel panel;
    showAt(panel, 900);
    QToolButton *remove = deleteButton(panel);
    QVERIFY(remove);
    // The button goes through three states: off without a scene, off with a hint while no row is
    // picked, and on once a row is clicked.
    QVERIFY(!remove->isEnabled());
    QCOMPARE(remove->toolTip(), QStringLiteral("Delete Layer"));

    panel.layersPanel()->setScene(&scene);
    settle();
    QVERIFY(!remove->isEnabled());
    QCOMPARE(remove->toolTip(), QStringLiteral("Delete Layer - select a layer row first"));

    clickRow(panel.layersPanel(), 0);
    QVERIFY(remove->isEnabled());
    QCOMPARE(remove->toolTip(),
             QStringLiteral("Delete Layer and its artwork (Shift-click skips confirmation)"));

    // A Shift-click deletes the picked layer without asking.
    int asked = 0;
    // Should a question come up after all, it is counted and answered with its own escape button.
    MessageBoxes::setResponder([&asked](const MessageBoxes::Request &request) {
        ++asked;
        return MessageBoxes::Answer::named(request.escapeNamedButton);
    });
    QTest::mouseClick(remove, Qt::LeftButton, Qt::ShiftModifier);
    settle();
    QCOMPARE(asked, 0);
    QCOMPARE(layerOrder(scene), QList<int>{2});
    QCOMPARE(scene.undoStack()->count(), 1);

    // Unbound again, the button is off.
    panel.layersPanel()->setScene(nullptr);
    settle();
    QVERIFY(!remove->isEnabled());
}

void TestRightPanel::layerButtonsDriveTable()
{
    HV_QGraphicsScene scene;
    addToScene(scene, {makeRectItem(QRectF(0, 0, 10, 10), 1), makeRectItem(QRectF(20, 0, 10, 10), 2)});
    scene.undoStack()->clear();

    RightPanel panel;
    showAt(panel, 900);
    panel.layersPanel()->setScene(&scene);
    settle();
    QToolButton *up = buttonWithTip(panel, QStringLiteral("Move Layer Up"));
    QToolButton *down = buttonWithTip(panel, QStringLiteral("Move Layer Down"));
    QVERIFY(up && down);
    QCOMPARE(up->size(), QSize(46, 34));

    clickRow(panel.layersPanel(), 0);
    QTest::mouseClick(down, Qt::LeftButton);
    settle();
    QCOMPARE(layerOrder(scene), (QList<int>{2, 1}));
    // No row is clicked in between, so the selection has to travel with the moved layer. If it
    // stayed on the first row, Up would have nothing to move and the order would remain 2, 1.
    QTest::mouseClick(up, Qt::LeftButton);
    settle();
    QCOMPARE(layerOrder(scene), (QList<int>{1, 2}));
    // Each move is its own undo step, even though the second one restores the first order.
    QCOMPARE(scene.undoStack()->count(), 2);
}

void TestRightPanel::widthStaysInRange_data()
{
    QTest::addColumn<int>("asked");
    QTest::addColumn<int>("width");
    QTest::newRow("narrow") << 200 << 330;
    QTest::newRow("within") << 420 << 420;
    QTest::newRow("wide") << 900 << 560;
}

void TestRightPanel::widthStaysInRange()
{
    QFETCH(int, asked);
    QFETCH(int, width);
    RightPanel panel;
    // A widget's minimum and maximum size apply as soon as resize() is called, so the panel
    // needn't be shown.
    panel.resize(asked, 700);
    QCOMPARE(panel.width(), width);
}

// The moc include has to stay after this, at the end, because the Q_OBJECT class is defined in
// this source and not in a header.
INKVANE_TEST_MAIN(TestRightPanel)
#include "tst_rightpanel.moc"
