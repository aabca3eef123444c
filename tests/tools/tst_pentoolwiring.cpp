// The pen as the canvas, its floating bar and the main window reach it.

#include "app/MainCentralWidget.h"
#include "app/MainWindow.h"
#include "app/MessageBoxes.h"
#include "app/ToolButton.h"
#include "app/TopPanel.h"
#include "common/TestMain.h"
#include "common/WidgetTestSupport.h"
#include "document/HV_SelectionBox.h"
#include "tools/PenCursor.h"
#include "tools/PenTestSupport.h"
#include "view/HV_QGraphicsView.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFocusEvent>
#include <QSignalSpy>
#include <QToolButton>

#include <memory>

namespace {

// The base gets a null widget because the view is a member and does not exist until the base is
// built. The constructor body then points it at the viewport, which is the widget that receives
// the mouse.
struct CanvasFixture : WidgetPointer
{
    CanvasFixture()
        : WidgetPointer(nullptr)
    {
        widget = view.viewport();
        view.resize(900, 650);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.setDocumentScene(&scene);
        // Four pixels to a unit, with (50, 50) in the middle, keeps the coordinates used by the
        // tests inside the visible part of the view.
        view.setTransform(QTransform::fromScale(4, 4));
        view.centerOn(QPointF(50, 50));
        // The window has to be active and the view focused, or the key presses and focus checks
        // would have nothing to act on.
        view.activateWindow();
        view.setFocus();
    }

    // The result is rounded to whole pixels, so it can be off by up to an eighth of a unit on each
    // axis. That is near enough to pick a node, but not to compare positions exactly.
    QPoint at(const QPointF &scenePos) const { return view.mapFromScene(scenePos); }
    PenTool *pen() const { return scene.penTool(); }
    QWidget *bar() const { return view.penToolbar(); }
    // Looks a control up by its object name and type, and gives null when the bar has no such
    // child.
    template <typename T>
    T *control(const char *name) const
    {
        return bar()->findChild<T *>(QLatin1String(name));
    }

    // Declared before the view so that it is destroyed after it: the view still refers to the
    // scene while it goes.
    HV_QGraphicsScene scene;
    HV_QGraphicsView view;
};

// The old text is selected first, so the typed text replaces it instead of being added to it.
// Return then commits the value as a user would.
void typeAndEnter(QDoubleSpinBox *field, const QString &text)
{
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, text);
    QTest::keyClick(field, Qt::Key_Return);
}

} // namespace

class TestPenToolWiring : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void aDoubleClickOnAPathBeginsEditing();
    void returnOnASelectedVectorBeginsAndEscapeEnds();
    void focusLossRecordsAPendingDrag();
    void theBarsModeButtonsSetTheMode();
    void theBarsRadiusRoundsAndReadsZeroAgain();
    void theBarsFieldsMoveTheSelectedNodes();
    void theGridSwitchesGridSnapping();
    void theUndoButtonServesANewShapesFirstPoint();

private:
    // Held by the class and not by the test, so that cleanup() destroys the window even when a
    // failed check leaves the test early.
    std::unique_ptr<MainWindow> m_window;
};

// Answers message boxes with Discard, so that a modal box cannot stop the run waiting for a user.
void TestPenToolWiring::init()
{
    MessageBoxes::setResponder([](const MessageBoxes::Request &) { return QMessageBox::Discard; });
}

void TestPenToolWiring::cleanup()
{
    // The window goes first, while the responder is still there to answer anything it might ask on
    // its way out.
    m_window.reset();
    MessageBoxes::setResponder({});
}

void TestPenToolWiring::aDoubleClickOnAPathBeginsEditing()
{
    CanvasFixture f;
    HV_PathItem *item = addNetworkItem(f.scene, polylineNetwork({{20, 20}, {60, 20}, {60, 60}}));
    QVERIFY(!f.bar()->isVisible());
    QSignalSpy requested(&f.view, &HV_QGraphicsView::penToolRequested);
    // (40, 20) is the middle of the first segment, so the double click lands on the outline and on
    // no node.
    QTest::mouseDClick(f.view.viewport(), Qt::LeftButton, Qt::NoModifier, f.at(QPointF(40, 20)));
    QVERIFY(f.pen()->isEditing());
    QCOMPARE(f.pen()->item(), item);
    QCOMPARE(f.pen()->mode(), int(PenMode::Move));
    QCOMPARE(requested.count(), 1);
    QCOMPARE(requested.first().first().toBool(), false);
    QVERIFY(f.bar()->isVisible());
    // The number in a button's name is the value of its mode, so penMode0 is the button for Move.
    QVERIFY(f.control<QAbstractButton>("penMode0")->isChecked());
    QCOMPARE(f.scene.drawingTool()->mode(), int(DrawingTool::Pen));
    // The frame keeps out of the way while nodes are edited.
    QVERIFY(!f.scene.selectionBox()->isVisible());
    // The pen's cursor for what lies under the pointer.
    f.move(f.at(QPointF(60, 40)));
    // The pointer rests on the middle of the second segment, which can be moved as a whole.
    QCOMPARE(f.pen()->hoverState(), int(PenHoverState::MoveTarget));
    // Equal cache keys mean the same shared pixmap, so penCursor() has to hand out one stored
    // picture for the same arguments and not paint a new one each time.
    QCOMPARE(f.view.viewport()->cursor().pixmap().cacheKey(), penCursor(1, 8).pixmap().cacheKey());

    // Now a double click on a node makes it smooth.
    const int steps = f.scene.undoStack()->count();
    // The pen is editing by now, so the same gesture goes to the node under it and is recorded as
    // a step.
    QTest::mouseDClick(f.view.viewport(), Qt::LeftButton, Qt::NoModifier, f.at(QPointF(60, 20)));
    QCOMPARE(f.scene.undoStack()->count(), steps + 1);
    QCOMPARE(f.scene.undoStack()->text(steps), QStringLiteral("Make Smooth"));
}

void TestPenToolWiring::returnOnASelectedVectorBeginsAndEscapeEnds()
{
    CanvasFixture f;
    HV_PathItem *item = addNetworkItem(f.scene, polylineNetwork({{20, 20}, {60, 20}}));
    f.scene.selectItems({item});
    QSignalSpy requested(&f.view, &HV_QGraphicsView::penToolRequested);
    // Return has no point to go by, so it begins editing on the vector that is selected.
    QTest::keyClick(f.view.viewport(), Qt::Key_Return);
    QVERIFY(f.pen()->isEditing());
    QCOMPARE(requested.count(), 1);
    QVERIFY(f.bar()->isVisible());

    QSignalSpy escaped(&f.view, &HV_QGraphicsView::escapePressed);
    QTest::keyClick(f.view.viewport(), Qt::Key_Escape);
    QVERIFY(!f.pen()->isEditing());
    QCOMPARE(escaped.count(), 1);
    // Escape leaves the pen altogether: the selection is cleared and the tool goes back to Select.
    // Return, further down, keeps the vector selected.
    QVERIFY(f.scene.selectedItems().isEmpty());
    QCOMPARE(f.scene.drawingTool()->mode(), int(DrawingTool::Select));
    QVERIFY(!f.bar()->isVisible());

    // Return ends editing too, keeping the vector selected.
    f.scene.selectItems({item});
    // The vector was selected again just before, because Escape had cleared the selection and
    // Return needs one to begin on.
    QTest::keyClick(f.view.viewport(), Qt::Key_Return);
    QVERIFY(f.pen()->isEditing());
    QTest::keyClick(f.view.viewport(), Qt::Key_Return);
    QVERIFY(!f.pen()->isEditing());
    QCOMPARE(f.scene.selectedItems(), QList<QGraphicsItem *>{item});
}

void TestPenToolWiring::focusLossRecordsAPendingDrag()
{
    CanvasFixture f;
    HV_PathItem *item = addNetworkItem(f.scene, polylineNetwork({{20, 20}, {60, 20}}));
    QVERIFY(f.pen()->beginEditing(item));
    const int steps = f.scene.undoStack()->count();
    f.press(f.at(QPointF(60, 20)));
    // No release follows, so the drag is still open when the focus goes.
    f.move(f.at(QPointF(70, 30)));
    QCOMPARE(f.pen()->editKind(), int(PenEditKind::Nodes));
    QFocusEvent focusOut(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    // The event is delivered by hand and handled before the call returns, so the test does not
    // depend on the desktop really moving the focus.
    QApplication::sendEvent(&f.view, &focusOut);
    QCOMPARE(f.scene.undoStack()->count(), steps + 1);
    QCOMPARE(f.scene.undoStack()->text(steps), QStringLiteral("Edit Vector"));
    // The edit has to be closed as well as recorded, or a late release could record the same drag
    // a second time.
    QCOMPARE(f.pen()->editKind(), int(PenEditKind::None));
}

void TestPenToolWiring::theBarsModeButtonsSetTheMode()
{
    CanvasFixture f;
    HV_PathItem *item = addNetworkItem(f.scene, polylineNetwork({{20, 20}, {60, 20}}));
    QVERIFY(f.pen()->beginEditing(item));
    // Editing begins in mode 0, so this order makes every click a real change. Ending on 0 also
    // means that the key below has to switch to mode 3 itself.
    for (int id : {2, 3, 1, 0}) {
        QTest::mouseClick(f.control<QToolButton>(qPrintable(QStringLiteral("penMode%1").arg(id))), Qt::LeftButton);
        QCOMPARE(f.pen()->mode(), id);
        // A click on the bar must give the focus back to the canvas, or the pen's keys would stop
        // working after it.
        QVERIFY(f.view.hasFocus());
    }
    // The keys switch it too, and the bar follows.
    QTest::keyClick(f.view.viewport(), Qt::Key_B);
    QCOMPARE(f.pen()->mode(), int(PenMode::Fill));
    QVERIFY(f.control<QAbstractButton>("penMode3")->isChecked());
    // Ctrl+B is the view's: the pen stays in its mode.
    QTest::keyClick(f.view.viewport(), Qt::Key_B, Qt::ControlModifier);
    QCOMPARE(f.pen()->mode(), int(PenMode::Fill));
}

void TestPenToolWiring::theBarsRadiusRoundsAndReadsZeroAgain()
{
    CanvasFixture f;
    HV_PathItem *item = addNetworkItem(f.scene, polylineNetwork({{20, 20}, {60, 20}, {60, 60}}));
    QVERIFY(f.pen()->beginEditing(item));
    auto *radius = f.control<QDoubleSpinBox>("penCornerRadius");
    // Without a selected node there is no corner to round, so the field is off until the click
    // below picks one.
    QVERIFY(!radius->isEnabled());
    f.click(f.at(QPointF(60, 20)));
    QVERIFY(radius->isEnabled());
    const int steps = f.scene.undoStack()->count();

    typeAndEnter(radius, QStringLiteral("0"));
    // A radius of zero rounds nothing and must not leave an empty step behind.
    QCOMPARE(f.scene.undoStack()->count(), steps);
    typeAndEnter(radius, QStringLiteral("3"));
    QCOMPARE(f.scene.undoStack()->count(), steps + 1);
    QCOMPARE(f.scene.undoStack()->text(steps), QStringLiteral("Round Corner"));
    // The field is an input for the next rounding and does not show the corner's state, so it
    // drops back to zero, which it displays as a dash.
    QCOMPARE(radius->value(), 0.0);
    QCOMPARE(radius->text(), QStringLiteral("\u2013"));
    // The rounded corner is replaced by two nodes, one at each end of its arc, so three nodes
    // become four.
    QCOMPARE(item->syncedVectorNetwork()->nodes.size(), 4);
    QVERIFY(f.view.hasFocus());
    // Return applied the value and stayed in the bar: editing goes on.
    QVERIFY(f.pen()->isEditing());
}

void TestPenToolWiring::theBarsFieldsMoveTheSelectedNodes()
{
    CanvasFixture f;
    // Three decimals are more than the fields show, so a rounded value can be told from the real
    // one.
    HV_PathItem *item = addNetworkItem(f.scene, polylineNetwork({{20.123, 30.456}, {60, 20}}));
    QVERIFY(f.pen()->beginEditing(item));
    auto *x = f.control<QDoubleSpinBox>("penPointX");
    auto *y = f.control<QDoubleSpinBox>("penPointY");
    auto *mirroring = f.control<QComboBox>("penHandleMirroring");
    QVERIFY(!x->isEnabled());
    QCOMPARE(mirroring->currentIndex(), 2);
    QVERIFY(!mirroring->isEnabled());
    f.click(f.at(QPointF(20.123, 30.456)));
    QVERIFY(x->isEnabled() && y->isEnabled() && mirroring->isEnabled());
    // The field reads the node's own position, not the pixel that was clicked, and shows it to two
    // decimals.
    QCOMPARE(x->value(), 20.12);
    QCOMPARE(y->value(), 30.46);
    const int steps = f.scene.undoStack()->count();

    // Leaving a field as it was shown moves nothing, though its text is rounded.
    typeAndEnter(x, QStringLiteral("20.12"));
    QCOMPARE(f.scene.undoStack()->count(), steps);
    // Had the shown text been written back, the node would have moved by 0.003 and a step would
    // have been recorded.
    QCOMPARE(item->syncedVectorNetwork()->nodes.at(0).position, QPointF(20.123, 30.456));

    typeAndEnter(x, QStringLiteral("12.5"));
    QCOMPARE(f.scene.undoStack()->count(), steps + 1);
    QCOMPARE(f.scene.undoStack()->text(steps), QStringLiteral("Move Nodes"));
    // Just x changes. The y value keeps its third decimal, so the rounded 30.46 from the other
    // field is not applied along with it.
    QCOMPARE(item->syncedVectorNetwork()->nodes.at(0).position, QPointF(12.5, 30.456));
    QCOMPARE(x->value(), 12.5);
}

void TestPenToolWiring::theGridSwitchesGridSnapping()
{
    CanvasFixture f;
    QVERIFY(!f.pen()->gridSnapping());
    f.view.setGridVisible(true);
    QVERIFY(f.pen()->gridSnapping());
    HV_QGraphicsScene other;
    f.view.setDocumentScene(&other);
    // The grid belongs to the view, so a scene that is set while the grid is visible must have its
    // pen switched on as well.
    QVERIFY(other.penTool()->gridSnapping());
    f.view.setGridVisible(false);
    QVERIFY(!other.penTool()->gridSnapping());
    // The second scene is destroyed before the fixture, being declared later, so the view gets its
    // first scene back while both still exist.
    f.view.setDocumentScene(&f.scene);
}

void TestPenToolWiring::theUndoButtonServesANewShapesFirstPoint()
{
    // The undo and redo buttons sit in the window's top panel, so this test needs the whole window
    // and not just a canvas.
    m_window = std::make_unique<MainWindow>();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    MainCentralWidget *hub = m_window->mainCentralWidget();
    HV_QGraphicsView *canvas = hub->view();
    ToolButton *undo = hub->topPanel->undoButton;
    ToolButton *redo = hub->topPanel->redoButton;
    QVERIFY(!undo->isEnabled());

    auto *penButton = m_window->findChild<QAbstractButton *>(QStringLiteral("penBtn"));
    QVERIFY(penButton);
    QTest::mouseClick(penButton, Qt::LeftButton, Qt::NoModifier, QPoint(8, 8));
    HV_QGraphicsScene *scene = hub->scene();
    PenTool *pen = scene->penTool();
    QVERIFY(pen->isEditing());

    WidgetPointer pointer(canvas->viewport());
    const QPoint centre = canvas->viewport()->rect().center();
    pointer.click(centre);
    QCOMPARE(pen->network().nodes.size(), 1);
    QCOMPARE(scene->undoStack()->count(), 0);
    // The button is on although the stack is empty, so its state has to take in the pen's own
    // first point as well as the stack.
    QVERIFY(undo->isEnabled());
    QVERIFY(!redo->isEnabled());

    QTest::mouseClick(undo, Qt::LeftButton);
    QVERIFY(pen->network().nodes.isEmpty());
    QVERIFY(!undo->isEnabled());
    // Redo likewise serves the point the pen took back, while the stack has nothing to redo.
    QVERIFY(redo->isEnabled());
    QTest::mouseClick(redo, Qt::LeftButton);
    QCOMPARE(pen->network().nodes.size(), 1);

    // A second click makes the shape, one step the stack undoes.
    pointer.click(centre + QPoint(80, 0));
    QCOMPARE(scene->undoStack()->count(), 1);
    QVERIFY(undo->isEnabled());
    QTest::mouseClick(undo, Qt::LeftButton);
    // The undone command stays on the stack for redo, so it is the index that returns to 0 and not
    // the count.
    QCOMPARE(scene->undoStack()->index(), 0);
    QVERIFY(pathItems(*scene).isEmpty());
}

INKVANE_TEST_MAIN(TestPenToolWiring)
#include "tst_pentoolwiring.moc"
