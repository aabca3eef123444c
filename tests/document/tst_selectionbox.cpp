/*
 * Drives the selection box of a real scene, either with mouse events sent to the box and its
 * handles or with its beginMove, dragTo and endMove calls. A drag shows its effect on the item
 * while it runs and becomes one undo command at the end, or none if nothing changed. The box is
 * fitted to the published selection, so the helpers select an item and refresh before a test uses
 * the frame. After a commit the item's position is folded into its transform, which is why several
 * tests expect a position of (0, 0).
 */
#include "common/TestMain.h"

#include "document/HV_PathItem.h"
#include "document/HV_QGraphicsScene.h"
#include "document/HV_SelectionBox.h"
#include "document/HV_SelectionHandle.h"

#include <QGraphicsSceneMouseEvent>
#include <QSignalSpy>
#include <QUndoStack>

class TestSelectionBox : public QObject
{
    Q_OBJECT
private slots:
    void typesAndFit();
    void doubleClickSetsReference();
    void scaleDragCommitsOnce();
    void dragThatChangesNothingPushesNothing();
    void moveAfterEditStartsFromTheCurrentPlace();
    void ctrlBand();
    void rotateAboutMovedPivot();
};

// The scene owns the returned item. Adding goes through the undoable call, so tests that count
// commands read the stack's count after this and compare against that.
static HV_PathItem *addSquare(HV_QGraphicsScene &scene, const QRectF &rect)
{
    QPainterPath path;
    path.addRect(rect);
    auto *item = new HV_PathItem(path);
    item->setFlag(QGraphicsItem::ItemIsSelectable);
    scene.addItem(item);
    scene.addItemsWithUndo({item}, QStringLiteral("Add"));
    return item;
}

// A square that is the scene's whole, published selection.
static HV_PathItem *selectedSquare(HV_QGraphicsScene &scene, const QRectF &rect)
{
    HV_PathItem *item = addSquare(scene, rect);
    item->setSelected(true);
    // Publishes at once instead of waiting for the event loop, so the box already surrounds the
    // item when this returns.
    scene.refreshSelectionNow();
    return item;
}

// Delivers one event straight to the item, past the scene's hit testing and mouse grabbing, so the
// item must already be in a scene. Only the scene position is filled in; the item position and the
// last and button-down positions keep their defaults, so the tests exercise handling based on the
// scene position.
static void send(QGraphicsItem *item, QEvent::Type type, const QPointF &scenePos,
                 Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QGraphicsSceneMouseEvent event(type);
    // Follows Qt's convention: a move names no causing button but reports left as held, while a
    // release names left and reports none as held.
    event.setButton(type == QEvent::GraphicsSceneMouseMove ? Qt::NoButton : Qt::LeftButton);
    event.setButtons(type == QEvent::GraphicsSceneMouseRelease ? Qt::NoButton : Qt::LeftButton);
    event.setScenePos(scenePos);
    event.setModifiers(modifiers);
    item->scene()->sendEvent(item, &event);
}

void TestSelectionBox::typesAndFit()
{
    HV_QGraphicsScene scene;
    HV_SelectionBox *box = scene.selectionBox();
    QVERIFY(box);
    // QGraphicsItem::UserType is 65536, so these are the first two type numbers free for an
    // application. They must differ for code that tells items apart by type.
    QCOMPARE(box->type(), 65537);
    QCOMPARE(box->handles().constFirst()->type(), 65538);
    QVERIFY(!box->isVisible());
    // The box is itself an item of the scene, but must not count as content.
    QVERIFY(!scene.hasContent());

    selectedSquare(scene, QRectF(10, 10, 40, 20));
    QVERIFY(box->isVisible());
    QCOMPARE(box->frame(), QRectF(10, 10, 40, 20));
    // The pivot starts at the centre of the frame: 10 + 40 / 2 = 30 and 10 + 20 / 2 = 20.
    QCOMPARE(box->pivotPoint(), QPointF(30, 20));
    box->toggleHandleMode();
    QCOMPARE(box->handleMode(), 1);
    scene.clearSelection();
    scene.refreshSelectionNow();
    QVERIFY(!box->isVisible());
}

void TestSelectionBox::doubleClickSetsReference()
{
    HV_QGraphicsScene scene;
    selectedSquare(scene, QRectF(0, 0, 10, 10));
    HV_SelectionBox *box = scene.selectionBox();
    QSignalSpy spy(box, &HV_SelectionBox::referencePointChanged);
    // Handles are numbered clockwise from the top left, so 4 is the bottom right. Its double click
    // makes that corner the reference point, kept as a fraction of the frame, and signals once.
    send(box->handles().at(4), QEvent::GraphicsSceneMouseDoubleClick, QPointF(10, 10));
    QCOMPARE(box->referencePointFraction(), QPointF(1, 1));
    QCOMPARE(spy.count(), 1);
    // A double click on the pivot handle brings the reference point back to the centre.
    send(box->pivotHandle(), QEvent::GraphicsSceneMouseDoubleClick, QPointF(5, 5));
    QCOMPARE(box->referencePointFraction(), QPointF(0.5, 0.5));
}

void TestSelectionBox::scaleDragCommitsOnce()
{
    HV_QGraphicsScene scene;
    HV_PathItem *item = addSquare(scene, QRectF(0, 0, 40, 20));
    // A position other than (0, 0) makes the test cover how the commit folds it into the
    // transform.
    item->setPos(5, 5);
    item->setSelected(true);
    scene.refreshSelectionNow();
    HV_SelectionBox *box = scene.selectionBox();
    const int commands = scene.undoStack()->count();
    // With the frame at (5, 5, 40, 20), handle 3 sits at (45, 15) and its anchor is the middle of
    // the left edge, (5, 15).
    HV_SelectionHandle *right = box->handles().at(3);
    send(right, QEvent::GraphicsSceneMousePress, QPointF(45, 15));
    // The factor is the pointer's distance from the anchor over the handle's: (85 - 5) / (45 - 5)
    // = 2. The 25 units of vertical movement do not count for an edge handle.
    send(right, QEvent::GraphicsSceneMouseMove, QPointF(85, 40));
    send(right, QEvent::GraphicsSceneMouseMove, QPointF(-100, 15)); // far past the anchor: mirrors
    send(right, QEvent::GraphicsSceneMouseMove, QPointF(5, 15)); // onto the anchor: 0.001, never 0
    QVERIFY(qAbs(item->sceneTransform().m11() - 0.001) < 1e-12);
    // Coming back from the mirrored and the collapsed state must give exactly 2 again, so each
    // move is worked out from the start of the drag and not from the previous move.
    send(right, QEvent::GraphicsSceneMouseMove, QPointF(85, 40));
    send(right, QEvent::GraphicsSceneMouseRelease, QPointF(85, 40));
    // Five moves and a release leave a single command.
    QCOMPARE(scene.undoStack()->count(), commands + 1);
    QCOMPARE(item->pos(), QPointF(0, 0));
    QCOMPARE(box->frame(), QRectF(5, 5, 80, 20));
    // Undo brings back both halves of the state: the position the commit cleared and the transform
    // it filled.
    scene.undoStack()->undo();
    QCOMPARE(item->pos(), QPointF(5, 5));
    QVERIFY(item->transform().isIdentity());
}

void TestSelectionBox::dragThatChangesNothingPushesNothing()
{
    HV_QGraphicsScene scene;
    selectedSquare(scene, QRectF(0, 0, 10, 10));
    HV_SelectionBox *box = scene.selectionBox();
    const int commands = scene.undoStack()->count();
    box->beginMove(QPointF(5, 5));
    // The pointer ends where it began, so the offset is zero, endMove returns false and the stack
    // stays as it was.
    box->dragTo(QPointF(5, 5), Qt::NoModifier);
    QVERIFY(!box->endMove());
    QCOMPARE(scene.undoStack()->count(), commands);
}

// An edit that only queues a refit leaves the fitted transforms stale; the
// drag must start from where the item is now.
void TestSelectionBox::moveAfterEditStartsFromTheCurrentPlace()
{
    HV_QGraphicsScene scene;
    HV_PathItem *item = selectedSquare(scene, QRectF(0, 0, 10, 10));
    HV_SelectionBox *box = scene.selectionBox();
    // Moves the item without refreshing the selection. The drag adds (3, 4) to the present place,
    // so the item's origin ends at (23, 4); a start from the old fit would give (3, 4).
    item->setPos(20, 0);
    box->beginMove(QPointF(0, 0));
    box->dragTo(QPointF(3, 4), Qt::NoModifier);
    QVERIFY(box->endMove());
    QCOMPARE(item->sceneTransform().map(QPointF(0, 0)), QPointF(23, 4));
    QCOMPARE(item->pos(), QPointF(0, 0));
}

void TestSelectionBox::ctrlBand()
{
    HV_QGraphicsScene scene;
    HV_PathItem *a = selectedSquare(scene, QRectF(0, 0, 10, 10));
    HV_PathItem *b = addSquare(scene, QRectF(30, 0, 10, 10));
    HV_SelectionBox *box = scene.selectionBox();

    // Shorter than 5 units: nothing.
    send(box, QEvent::GraphicsSceneMousePress, QPointF(25, -5), Qt::ControlModifier);
    // The band measures 3 by 3, about 4.2 units corner to corner.
    send(box, QEvent::GraphicsSceneMouseMove, QPointF(28, -2), Qt::ControlModifier);
    send(box, QEvent::GraphicsSceneMouseRelease, QPointF(28, -2), Qt::ControlModifier);
    QVERIFY(!b->isSelected());

    // To the right: selects what it contains.
    send(box, QEvent::GraphicsSceneMousePress, QPointF(25, -5), Qt::ControlModifier);
    // The band spans 25 to 45 across and -5 to 15 down and so holds all of b, at 30 to 40. It adds
    // to the selection: a lies outside it and stays selected.
    send(box, QEvent::GraphicsSceneMouseMove, QPointF(45, 15), Qt::ControlModifier);
    send(box, QEvent::GraphicsSceneMouseRelease, QPointF(45, 15), Qt::ControlModifier);
    QVERIFY(a->isSelected());
    QVERIFY(b->isSelected());
    QCOMPARE(scene.selectionCache().size(), 2);

    // To the left: deselects.
    send(box, QEvent::GraphicsSceneMousePress, QPointF(15, 15), Qt::ControlModifier);
    // Dragged leftwards from (15, 15) to (-5, -5), the band holds the square a at 0 to 10.
    send(box, QEvent::GraphicsSceneMouseMove, QPointF(-5, -5), Qt::ControlModifier);
    send(box, QEvent::GraphicsSceneMouseRelease, QPointF(-5, -5), Qt::ControlModifier);
    QVERIFY(!a->isSelected());
    // b starts at 30, beyond the band's right edge at 15, so it keeps its selection.
    QVERIFY(b->isSelected());
    // The band is gone.
    for (QGraphicsItem *item : scene.items())
        QVERIFY(item->zValue() != 2000);
}

void TestSelectionBox::rotateAboutMovedPivot()
{
    HV_QGraphicsScene scene;
    HV_PathItem *item = selectedSquare(scene, QRectF(0, 0, 10, 10));
    HV_SelectionBox *box = scene.selectionBox();
    const int commands = scene.undoStack()->count();

    // Dragging the pivot outside the frame commits nothing.
    send(box->pivotHandle(), QEvent::GraphicsSceneMousePress, QPointF(5, 5));
    send(box->pivotHandle(), QEvent::GraphicsSceneMouseMove, QPointF(20, 0));
    send(box->pivotHandle(), QEvent::GraphicsSceneMouseRelease, QPointF(20, 0));
    // The pivot may lie outside the frame. Moving it changes where later turns are centred, not
    // the item, so there is nothing to undo.
    QCOMPARE(box->pivotPoint(), QPointF(20, 0));
    QCOMPARE(scene.undoStack()->count(), commands);

    // A quarter turn clockwise about (20, 0) takes (10, 0) to (20, -10).
    box->setHandleMode(1);
    // Handle 2 is the top right corner, at (10, 0). In mode 1 dragging it turns the selection
    // about the pivot instead of scaling it.
    HV_SelectionHandle *topRight = box->handles().at(2);
    send(topRight, QEvent::GraphicsSceneMousePress, QPointF(10, 0));
    send(topRight, QEvent::GraphicsSceneMouseMove, QPointF(20, -10));
    send(topRight, QEvent::GraphicsSceneMouseRelease, QPointF(20, -10));
    QCOMPARE(scene.undoStack()->count(), commands + 1);
    // Compared with a tolerance because the sine and cosine of a quarter turn are not exact in
    // floating point.
    const QPointF corner = item->sceneTransform().map(QPointF(10, 0));
    QVERIFY(qAbs(corner.x() - 20) < 1e-9 && qAbs(corner.y() + 10) < 1e-9);
    QCOMPARE(item->pos(), QPointF(0, 0));
    QCOMPARE(box->handleMode(), 1); // same set: the mode stays
}

INKVANE_TEST_MAIN(TestSelectionBox)
#include "tst_selectionbox.moc"
