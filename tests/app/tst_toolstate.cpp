/*
 * Drives a complete main window through its tool panel, property fields, palette and keys, and
 * checks what reaches the scene of the document on show. Every test gets a new window from init(),
 * and cleanup() destroys it. Message boxes are answered by a responder that records each request,
 * so none waits for a user. Where a panel has to follow a selection, the test calls
 * refreshSelectionNow() before it reads or uses that panel.
 */
#include "app/MainCentralWidget.h"
#include "app/MainWindow.h"
#include "app/MessageBoxes.h"
#include "app/ToolButton.h"
#include "app/TopPanel.h"
#include "document/CutLayer.h"
#include "document/DrawingTool.h"
#include "document/HV_DrawingItem.h"
#include "document/HV_ImageItem.h"
#include "document/HV_QGraphicsScene.h"
#include "io/FileController.h"
#include "view/DocumentTabBar.h"
#include "view/HV_QGraphicsView.h"
#include "view/panels/CutPaletteBar.h"
#include "view/panels/ImageToolBar.h"
#include "view/panels/LeftPanel.h"
#include "view/panels/PropertyToolBar.h"
#include "view/panels/RightPanel.h"

#include "common/TestMain.h"
#include "document/SceneTestItems.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QUndoStack>

#include <memory>

namespace {

// Builds a shape from its start and end points. Qt ignores attempts to select an item without the
// selectable flag, so it is set here for the tests that select the result. The shape has no owner
// until the caller adds it to a scene.
HV_DrawingItem *drawnShape(int kind, const QPointF &start, const QPointF &end, int paletteIndex = -1)
{
    auto *shape = new HV_DrawingItem(kind, start);
    shape->setEndPoint(end);
    shape->setFlag(QGraphicsItem::ItemIsSelectable);
    shape->paletteIndex = paletteIndex;
    return shape;
}

// Replaces the whole text in one insertion, so "12" does not pass through "1". No Return is sent
// and the focus is not moved: the tests expect a value to take effect as it is typed. The box must
// be editable, since otherwise it has no line edit.
void typeInto(QComboBox *box, const QString &text)
{
    box->lineEdit()->selectAll();
    box->lineEdit()->insert(text);
}

// Sends a left press, without a release, to the centre of the swatch. sendEvent() delivers it
// before returning, so callers can check the result at once.
void pressSwatch(CutPaletteBar *bar, int index)
{
    const QPoint pos = bar->swatchRect(index).center();
    QMouseEvent event(QEvent::MouseButtonPress, pos, bar->mapToGlobal(pos), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(bar, &event);
}

} // namespace

class TestToolState : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void toolModes_data();
    void toolModes();
    void cornerRadiusTakesTheBarsRadius();
    void imageToolReturnsToSelect();
    void imageRowShowsForASelectedPicture();
    void escapeLeavesTheToolThenTheSelection();
    void arrowKeysMoveAfterAToolButtonClick();
    void sidesChangeEveryPolygonAndTheNext();
    void shapeEditMarksASavedDocumentModified();
    void paletteWithNothingSelectedSetsTheActiveLayer();
    void paletteMovesTheSelectionInOneStep();
    void paletteMakesAMissingLayerLikeTheSource();
    void paletteMarksLookThroughUnlayeredParents();

private:
    MainCentralWidget *hub() const { return m_window->mainCentralWidget(); }
    // Looked up on each call, because the scene changes with the current tab: after
    // newPlainDocument() this is the new document's scene.
    HV_QGraphicsScene *shown() const { return hub()->scene(); }
    // Finds a box of the property bar by its object name; null when there is none of that name.
    QComboBox *combo(const char *name) const
    {
        return hub()->topPanel->propertyToolBar->findChild<QComboBox *>(QLatin1String(name));
    }

    std::unique_ptr<MainWindow> m_window;
    // Requests seen since init(), in the order they were raised.
    QList<MessageBoxes::Request> m_boxes;
    // The responder reads this at the time of each request, so a test can change the answer while
    // the window is open.
    QMessageBox::StandardButton m_answer = QMessageBox::Cancel;
};

void TestToolState::init()
{
    m_boxes.clear();
    m_answer = QMessageBox::Cancel;
    // Installed before the window is made, so a box raised during its construction is answered
    // too.
    MessageBoxes::setResponder([this](const MessageBoxes::Request &request) {
        m_boxes.append(request);
        return m_answer;
    });
    m_window = std::make_unique<MainWindow>();
    m_window->show();
    // The key tests need an active window: without one the application has no focus widget.
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
}

void TestToolState::cleanup()
{
    // A question about unsaved changes raised while the window goes down is answered with Discard.
    // The responder has to stay in place until the window is gone, so it is removed last.
    m_answer = QMessageBox::Discard;
    m_window.reset();
    MessageBoxes::setResponder({});
}

// Pairs each panel tool with the mode number expected in the scene. The numbers are written out,
// so renumbering the modes shows up here.
void TestToolState::toolModes_data()
{
    QTest::addColumn<int>("tool");
    QTest::addColumn<int>("mode");
    QTest::newRow("line") << int(LeftPanel::Line) << 1;
    QTest::newRow("polygon") << int(LeftPanel::Polygon) << 4;
    QTest::newRow("pen") << int(LeftPanel::Pen) << 5;
    QTest::newRow("pencil") << int(LeftPanel::Pencil) << 10;
    QTest::newRow("select") << int(LeftPanel::Select) << 0;
}

void TestToolState::toolModes()
{
    QFETCH(int, tool);
    QFETCH(int, mode);
    // Arms another tool first, so that the Select row has something to change from.
    if (tool == LeftPanel::Select)
        hub()->leftPanel->setActiveTool(LeftPanel::Rectangle);
    hub()->leftPanel->setActiveTool(LeftPanel::ToolMode(tool));
    QCOMPARE(int(shown()->drawingTool()->mode()), mode);
    // A new tab keeps the tool armed.
    hub()->newPlainDocument();
    QCOMPARE(int(shown()->drawingTool()->mode()), mode);
}

void TestToolState::cornerRadiusTakesTheBarsRadius()
{
    hub()->leftPanel->setActiveTool(LeftPanel::CornerRadius);
    QComboBox *radius = combo("radiusCombo");
    QVERIFY(radius);
    // The property bar and the scene's tool must both follow the typed radius while the corner
    // tool is armed.
    typeInto(radius, QStringLiteral("4.5"));
    QCOMPARE(hub()->topPanel->propertyToolBar->cornerRadiusValue(), 4.5);
    QCOMPARE(shown()->drawingTool()->cornerToolRadius(), 4.5);
    // A new document's tool starts with its own radius; choosing the tool
    // hands over the one in the bar.
    hub()->leftPanel->setActiveTool(LeftPanel::Select);
    // Select was chosen first because a new tab takes over the armed tool; with the corner tool
    // left armed, this document would not start from its own radius.
    hub()->newPlainDocument();
    // Makes sure the last comparison means something: if new documents already began with 4.5, it
    // would pass without any hand-over.
    QVERIFY(shown()->drawingTool()->cornerToolRadius() != 4.5);
    hub()->leftPanel->setActiveTool(LeftPanel::CornerRadius);
    QCOMPARE(int(shown()->drawingTool()->mode()), 7);
    QCOMPARE(shown()->drawingTool()->cornerToolRadius(), 4.5);
}

void TestToolState::imageToolReturnsToSelect()
{
    hub()->leftPanel->setActiveTool(LeftPanel::Rectangle);
    ImageToolBar *images = hub()->topPanel->imageToolBar;
    // Nothing is selected, so the row is hidden; it is shown by hand to make its button clickable.
    images->show();
    QTest::mouseClick(images->cropButton(), Qt::LeftButton);
    // Without a picture the crop tool does not stay armed. The click still ends Rectangle, and
    // both the panel and the scene fall back to Select.
    QCOMPARE(hub()->leftPanel->activeTool(), LeftPanel::Select);
    QCOMPARE(int(shown()->drawingTool()->mode()), 0);
}

// A selected picture offers the row; a tool chosen without one does not
// stay armed, and the row goes with the picture's selection.
void TestToolState::imageRowShowsForASelectedPicture()
{
    ImageToolBar *images = hub()->topPanel->imageToolBar;
    QVERIFY(images->isHidden());
    QImage picture(20, 10, QImage::Format_RGB32);
    picture.fill(Qt::gray);
    auto *image = new HV_ImageItem(picture, QStringLiteral("photo.png"), QTransform());
    addToScene(*shown(), {image});
    shown()->selectItems({image});
    // Brings the panels up to date with the selection, so the row can be checked straight away.
    shown()->refreshSelectionNow();
    QVERIFY(!images->isHidden());
    QTest::mouseClick(images->cropButton(), Qt::LeftButton);
    QVERIFY(images->cropButton()->isChecked());
    QCOMPARE(shown()->drawingTool()->mode(), int(DrawingTool::Crop));

    shown()->clearSelection();
    shown()->refreshSelectionNow();
    // Deselecting undoes all three effects at once: the row hides, the button is released and the
    // scene's tool returns to Select.
    QVERIFY(images->isHidden());
    QVERIFY(!images->cropButton()->isChecked());
    QCOMPARE(shown()->drawingTool()->mode(), int(DrawingTool::Select));
}

void TestToolState::escapeLeavesTheToolThenTheSelection()
{
    QGraphicsItem *shape = makeRectItem(QRectF(0, 0, 10, 10));
    addToScene(*shown(), {shape});
    shown()->selectItems({shape});
    hub()->leftPanel->setActiveTool(LeftPanel::Line);
    hub()->view()->setFocus();
    QTest::keyClick(hub()->view()->viewport(), Qt::Key_Escape);
    QCOMPARE(hub()->leftPanel->activeTool(), LeftPanel::Select);
    // Arming Line and leaving it again both keep the selection, so only the second Escape clears
    // it.
    QCOMPARE(shown()->selectedItems().size(), 1);
    QTest::keyClick(hub()->view()->viewport(), Qt::Key_Escape);
    QVERIFY(shown()->selectedItems().isEmpty());
}

void TestToolState::arrowKeysMoveAfterAToolButtonClick()
{
    QGraphicsItem *shape = makeRectItem(QRectF(10, 10, 10, 10), 0);
    addToScene(*shown(), {shape});
    hub()->leftPanel->setActiveTool(LeftPanel::Rectangle);
    shown()->selectItems({shape});
    shown()->refreshSelectionNow();
    // Adding the shape has already put a step on the stack, so the count is taken here and
    // compared relative to it.
    const int steps = shown()->undoStack()->count();
    const QPointF before = shape->sceneBoundingRect().topLeft();
    // Clicks the real button instead of calling setActiveTool(), because the test is about where
    // the click leaves the keyboard focus.
    auto *select = hub()->leftPanel->findChild<ToolButton *>(QStringLiteral("selectBtn"));
    QVERIFY(select);
    QTest::mouseClick(select, Qt::LeftButton);
    QCOMPARE(hub()->leftPanel->activeTool(), LeftPanel::Select);
    // The key goes where the keyboard focus is.
    QWidget *focus = QApplication::focusWidget();
    QVERIFY(focus);
    QTest::keyClick(focus, Qt::Key_Right);
    // One press moves the shape by one scene unit to the right, from x 10 to 11 if the outline
    // adds nothing, and makes exactly one undo step.
    QCOMPARE(shape->sceneBoundingRect().topLeft(), before + QPointF(1, 0));
    QCOMPARE(shown()->undoStack()->count(), steps + 1);
}

void TestToolState::sidesChangeEveryPolygonAndTheNext()
{
    HV_DrawingItem *first = drawnShape(HV_DrawingItem::Polygon, QPointF(0, 0), QPointF(20, 20));
    HV_DrawingItem *second = drawnShape(HV_DrawingItem::Polygon, QPointF(40, 0), QPointF(60, 20));
    // Selected along with the polygons as a control: the sides must not alter its path.
    HV_DrawingItem *rectangle = drawnShape(HV_DrawingItem::Rectangle, QPointF(80, 0), QPointF(100, 20));
    addToScene(*shown(), {first, second, rectangle});
    shown()->selectItems({first, second, rectangle});
    shown()->refreshSelectionNow();
    const int steps = shown()->undoStack()->count();
    const QPainterPath rectanglePath = rectangle->path();
    typeInto(combo("sidesCombo"), QStringLiteral("12"));
    QCOMPARE(first->polygonSides(), 12);
    QCOMPARE(second->polygonSides(), 12);
    QCOMPARE(rectangle->path(), rectanglePath);
    // The scene's tool takes the number as well, so the next polygon drawn gets 12 sides.
    QCOMPARE(shown()->drawingTool()->polygonSides(), 12);
    // The change of sides is applied directly to the shapes and leaves no undo step.
    QCOMPARE(shown()->undoStack()->count(), steps);
}

void TestToolState::shapeEditMarksASavedDocumentModified()
{
    QTemporaryDir dir;
    HV_DrawingItem *polygon = drawnShape(HV_DrawingItem::Polygon, QPointF(0, 0), QPointF(20, 20));
    addToScene(*shown(), {polygon});
    const QString file = dir.filePath(QStringLiteral("shape.ivd"));
    // Three calls make a saved document: write the file, give the document its path, then mark the
    // present state as clean. The path also supplies the name used in the question below.
    QVERIFY(hub()->fileController->writeDocument(file));
    hub()->fileController->setDocumentPath(file);
    hub()->fileController->markSaved();
    QVERIFY(shown()->undoStack()->isClean());
    // The label found in the tab's frame is the mark for unsaved changes, hidden while the
    // document is clean.
    QLabel *dot = hub()->tabBar->tabFrame(hub()->currentDocumentId())->findChild<QLabel *>();
    QVERIFY(dot->isHidden());

    shown()->selectItems({polygon});
    shown()->refreshSelectionNow();
    auto *height = hub()->topPanel->propertyToolBar->findChild<QLineEdit *>(QStringLiteral("heightEdit"));
    const QString heightBefore = height->text();
    typeInto(combo("sidesCombo"), QStringLiteral("3"));
    QCOMPARE(polygon->polygonSides(), 3);
    // The one step is from adding the shape, and it was there when the document was saved. The
    // undo stack therefore cannot report this edit, and the mark has to be raised by another
    // route.
    QCOMPARE(shown()->undoStack()->count(), 1);
    QVERIFY(!dot->isHidden());
    // The height field catches up a little later than the shape, hence the wait.
    QTRY_VERIFY(height->text() != heightBefore);

    // A second document is opened so that the test can see it survive the close request for the
    // first.
    hub()->newPlainDocument();
    const int second = hub()->currentDocumentId();
    hub()->switchToDocument(hub()->tabBar->documentIds().first());
    // Stands for the user closing the first tab. The answer is still Cancel from init(); one
    // question, naming the file and its tab, must have been asked.
    emit hub()->tabBar->documentCloseRequested(hub()->currentDocumentId());
    QCOMPARE(m_boxes.size(), 1);
    QCOMPARE(m_boxes.first().text, QStringLiteral("Save changes to shape.ivd (tab 1) before closing?"));
    QVERIFY(hub()->findDocument(second));
}

void TestToolState::paletteWithNothingSelectedSetsTheActiveLayer()
{
    QGraphicsItem *shape = makeRectItem(QRectF(0, 0, 10, 10), 0);
    addToScene(*shown(), {shape});
    pressSwatch(hub()->rightPanel->paletteBar(), 5);
    // With no selection the press only changes the layer for what comes next. The shape stays on
    // 0, and the count of 1 is the step from adding it.
    QCOMPARE(shown()->activePalette(), 5);
    QCOMPARE(plotObjectOf(shape)->paletteIndex, 0);
    QCOMPARE(shown()->undoStack()->count(), 1);
}

void TestToolState::paletteMovesTheSelectionInOneStep()
{
    QList<QGraphicsItem *> shapes{makeRectItem(QRectF(0, 0, 10, 10), 0), makeRectItem(QRectF(20, 0, 10, 10), 2)};
    addToScene(*shown(), shapes);
    shown()->selectItems(shapes);
    shown()->refreshSelectionNow();
    pressSwatch(hub()->rightPanel->paletteBar(), 4);
    QCOMPARE(plotObjectOf(shapes.at(0))->paletteIndex, 4);
    QCOMPARE(plotObjectOf(shapes.at(1))->paletteIndex, 4);
    // Step 0 added the shapes and step 1 assigned the layer, one step for both of them. A single
    // undo must therefore return each shape to its own layer, 0 and 2, not to a common one.
    QCOMPARE(shown()->undoStack()->count(), 2);
    QCOMPARE(shown()->undoStack()->text(1), QStringLiteral("Assign Layer"));
    shown()->undoStack()->undo();
    QCOMPARE(plotObjectOf(shapes.at(0))->paletteIndex, 0);
    QCOMPARE(plotObjectOf(shapes.at(1))->paletteIndex, 2);
}

void TestToolState::paletteMakesAMissingLayerLikeTheSource()
{
    // Layer 1 gets a mode and a speed that can be recognised again in a layer made from it.
    CutLayer fill = CutLayer::newLayer(1);
    fill.mode = CutLayerFill;
    fill.infill.engraveSpeed = 123.0;
    shown()->ensureCutLayer(1, nullptr, &fill);
    QCOMPARE(shown()->cutLayer(1)->mode, int(CutLayerFill));
    QGraphicsItem *shape = makeRectItem(QRectF(0, 0, 10, 10), 1);
    addToScene(*shown(), {shape});
    // The layer must not exist yet, or the press would have nothing to create.
    QVERIFY(!shown()->cutLayer(9));
    shown()->selectItems({shape});
    shown()->refreshSelectionNow();
    pressSwatch(hub()->rightPanel->paletteBar(), 9);
    // Layer 9 was made by the press and took its settings from layer 1, where the selected shape
    // was: fill mode and speed 123.
    const CutLayer *made = shown()->cutLayer(9);
    QVERIFY(made);
    QCOMPARE(made->mode, int(CutLayerFill));
    QCOMPARE(made->infill.engraveSpeed, 123.0);
    QCOMPARE(plotObjectOf(shape)->paletteIndex, 9);
}

void TestToolState::paletteMarksLookThroughUnlayeredParents()
{
    QList<QGraphicsItem *> members{makeRectItem(QRectF(0, 0, 10, 10), 3), makeRectItem(QRectF(20, 0, 10, 10), 7)};
    addToScene(*shown(), members);
    shown()->selectItems(members);
    // Both members went into the group. The selection is now their parent, which has no layer of
    // its own, so the marks have to come from the children: 3 and 7.
    QCOMPARE(shown()->groupSelection(), 2);
    shown()->refreshSelectionNow();
    QList<int> marks = hub()->rightPanel->paletteBar()->usedPalettes();
    // The order in which the bar lists its marks does not matter here.
    std::sort(marks.begin(), marks.end());
    QCOMPARE(marks, QList<int>({3, 7}));
    shown()->clearSelection();
    shown()->refreshSelectionNow();
    // The shapes are still in the scene, so the marks stand for the selection and not for the
    // document's contents.
    QVERIFY(hub()->rightPanel->paletteBar()->usedPalettes().isEmpty());
}

INKVANE_TEST_MAIN(TestToolState)
#include "tst_toolstate.moc"
