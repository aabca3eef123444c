/*
 * Checks the crop frame: how it places itself and its four handles, how dragging a corner changes
 * it and which sizes it refuses. The frame keeps its top-left corner in its position and a
 * rectangle starting at (0, 0) in its own coordinates, so sceneRect() joins the two. Most of the
 * geometry is tested by calling resizeFromCorner directly; the last test sends mouse events
 * through a scene to reach the same resizing by way of a handle.
 */
#include "common/TestMain.h"

#include "document/CropBoxItem.h"
#include "document/CropHandleItem.h"

#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsView>
#include <QPen>

class TestCropBox : public QObject
{
    Q_OBJECT

private slots:
    void construction();
    void cornerResize_data();
    void cornerResize();
    void cornerSwap();
    void tooSmallRefusedAsAWhole();
    void moveKeepsHandles();
    void handleDragging();
};

void TestCropBox::construction()
{
    CropBoxItem box(QRectF(10, 20, 30, 40));
    QCOMPARE(box.pos(), QPointF(10, 20));
    QCOMPARE(box.rect(), QRectF(0, 0, 30, 40));
    QCOMPARE(box.sceneRect(), QRectF(10, 20, 30, 40));
    QCOMPARE(box.zValue(), 1001.0);
    QVERIFY(box.flags() & QGraphicsItem::ItemIsMovable);
    QVERIFY(!(box.flags() & QGraphicsItem::ItemIsSelectable));
    QCOMPARE(box.pen().style(), Qt::DashLine);
    QCOMPARE(box.pen().color(), QColor(QStringLiteral("#3D8BFD")));
    QCOMPARE(box.pen().widthF(), 1.5);
    QVERIFY(box.pen().isCosmetic());
    // Corners are numbered clockwise from the top left, and the handles sit in the frame's own
    // coordinates. Opposite corners are two apart.
    QCOMPARE(box.handle(0)->pos(), QPointF(0, 0));
    QCOMPARE(box.handle(1)->pos(), QPointF(30, 0));
    QCOMPARE(box.handle(2)->pos(), QPointF(30, 40));
    QCOMPARE(box.handle(3)->pos(), QPointF(0, 40));
    QCOMPARE(box.handle(0)->cursor().shape(), Qt::SizeFDiagCursor);
    QCOMPARE(box.handle(1)->cursor().shape(), Qt::SizeBDiagCursor);
    // The handle's rectangle is centred on its position, so the corner point lies in the middle of
    // the handle.
    QCOMPARE(box.handle(2)->rect(), QRectF(-1.5, -1.5, 3, 3));
    // The handles are drawn in the frame's blue with a one-pixel pen.
    for (int corner = 0; corner < 4; ++corner) {
        const QPen pen = box.handle(corner)->pen();
        QCOMPARE(pen.color(), QColor(QStringLiteral("#3D8BFD")));
        QCOMPARE(pen.widthF(), 1.0);
        QVERIFY(pen.isCosmetic());
    }
}

void TestCropBox::cornerResize_data()
{
    QTest::addColumn<int>("corner");
    QTest::addColumn<QPointF>("scenePos");
    QTest::addColumn<QRectF>("expected");
    // Box at (10, 20) size 30 x 40.
    QTest::newRow("top-left") << 0 << QPointF(15, 25) << QRectF(15, 25, 25, 35);
    QTest::newRow("top-right") << 1 << QPointF(50, 10) << QRectF(10, 10, 40, 50);
    QTest::newRow("bottom-right") << 2 << QPointF(20, 30) << QRectF(10, 20, 10, 10);
    QTest::newRow("bottom-left") << 3 << QPointF(0, 70) << QRectF(0, 20, 40, 50);
    QTest::newRow("unknown corner") << 4 << QPointF(0, 0) << QRectF(10, 20, 30, 40);
}

void TestCropBox::cornerResize()
{
    QFETCH(int, corner);
    QFETCH(QPointF, scenePos);
    QFETCH(QRectF, expected);
    CropBoxItem box(QRectF(10, 20, 30, 40));
    box.resizeFromCorner(corner, scenePos);
    QCOMPARE(box.sceneRect(), expected);
    const QRectF r = box.rect();
    // Handles are compared with the local rectangle, since a resize from the top or left also
    // moves the frame's position.
    QCOMPARE(box.handle(2)->pos(), r.bottomRight());
    QCOMPARE(box.handle(0)->pos(), r.topLeft());
}

void TestCropBox::cornerSwap()
{
    CropBoxItem box(QRectF(0, 0, 10, 10));
    // The top-left corner is dragged past the fixed one at (10, 10). The result spans the two
    // points, from (10, 10) to (20, 30), instead of getting a negative size.
    box.resizeFromCorner(0, QPointF(20, 30));
    QCOMPARE(box.sceneRect(), QRectF(10, 10, 10, 20));
    QVERIFY(box.rect().width() > 0 && box.rect().height() > 0);
}

void TestCropBox::tooSmallRefusedAsAWhole()
{
    CropBoxItem box(QRectF(0, 0, 10, 10));
    // Width would be 0.5: neither the left nor the top edge moves.
    box.resizeFromCorner(0, QPointF(9.5, 2));
    QCOMPARE(box.sceneRect(), QRectF(0, 0, 10, 10));
    box.resizeFromCorner(2, QPointF(5, 0.9));
    QCOMPARE(box.sceneRect(), QRectF(0, 0, 10, 10));
    // A side of exactly 1 is still accepted, while 0.9 above was not.
    box.resizeFromCorner(2, QPointF(1, 1));
    QCOMPARE(box.sceneRect(), QRectF(0, 0, 1, 1));
}

void TestCropBox::moveKeepsHandles()
{
    QGraphicsScene scene;
    auto *box = new CropBoxItem(QRectF(0, 0, 10, 10));
    scene.addItem(box);
    box->setPos(5, 5);
    QCOMPARE(box->sceneRect(), QRectF(5, 5, 10, 10));
    // The handle follows without being placed again: 5 from the frame's position plus its local 10
    // gives 15.
    QCOMPARE(box->handle(2)->scenePos(), QPointF(15, 15));
    // Unbounded: larger than anything around it.
    box->resizeFromCorner(2, QPointF(5000, 4000));
    QCOMPARE(box->sceneRect(), QRectF(5, 5, 4995, 3995));
}

void TestCropBox::handleDragging()
{
    QGraphicsScene scene(0, 0, 200, 200);
    auto *box = new CropBoxItem(QRectF(50, 50, 50, 50));
    scene.addItem(box);
    CropHandleItem *corner = box->handle(2);

    // Events go through the scene, not straight to the handle, so the scene picks the item under
    // the pointer as it does for a user. The event starts out unaccepted, so the returned value
    // tells whether it was taken.
    auto send = [&](QEvent::Type type, Qt::MouseButton button, const QPointF &pos) {
        QGraphicsSceneMouseEvent event(type);
        event.setButton(button);
        event.setButtons(type == QEvent::GraphicsSceneMouseRelease ? Qt::NoButton : button);
        event.setScenePos(pos);
        event.setPos(corner->mapFromScene(pos));
        event.setAccepted(false);
        QCoreApplication::sendEvent(&scene, &event);
        return event.isAccepted();
    };

    // A right press on a handle starts no resize.
    send(QEvent::GraphicsSceneMousePress, Qt::RightButton, QPointF(100, 100));
    QVERIFY(!corner->isDragging());
    send(QEvent::GraphicsSceneMouseMove, Qt::RightButton, QPointF(150, 150));
    send(QEvent::GraphicsSceneMouseRelease, Qt::RightButton, QPointF(150, 150));
    QCOMPARE(box->sceneRect(), QRectF(50, 50, 50, 50));

    QVERIFY(send(QEvent::GraphicsSceneMousePress, Qt::LeftButton, QPointF(100, 100)));
    QVERIFY(corner->isDragging());
    send(QEvent::GraphicsSceneMouseMove, Qt::LeftButton, QPointF(120, 130));
    QCOMPARE(box->sceneRect(), QRectF(50, 50, 70, 80));
    // The frame is movable, so a press that reached it instead of the handle would have dragged it
    // along.
    QCOMPARE(box->pos(), QPointF(50, 50)); // the box itself did not move
    send(QEvent::GraphicsSceneMouseRelease, Qt::LeftButton, QPointF(120, 130));
    QVERIFY(!corner->isDragging());
}

INKVANE_TEST_MAIN(TestCropBox)
#include "tst_cropbox.moc"
