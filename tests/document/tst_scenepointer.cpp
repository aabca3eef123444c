/*
 * Drives HV_QGraphicsScene with mouse events sent to a view, and checks which part of the scene
 * answers them: the items, the selection frame and its handles, the crop box or the drawing tool.
 * A ViewFixture turns scene millimetres into viewport pixels and passes on press, move and
 * release; the scene then changes selection, transforms and the undo stack, which the cases read
 * back. Where undo steps are counted, the starting count is taken after the setup, so that the
 * difference comes from the pointer alone.
 */
#include "common/TestMain.h"
#include "common/WidgetTestSupport.h"

#include "SceneTestItems.h"
#include "document/CropBoxItem.h"
#include "document/DrawingTool.h"
#include "document/HV_SelectionBox.h"
#include "document/HV_SelectionHandle.h"

#include <QGraphicsSceneMouseEvent>
#include <QGraphicsView>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QUndoStack>

namespace {

// A document scene whose second-click clock can be set, so that slow
// clicks need no waiting, and that tells whether it kept its last press.
class ProbeScene : public HV_QGraphicsScene
{
public:
    qint64 elapsedMs = -1; // below 0: the real clock
    bool pressAccepted = false;

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override
    {
        HV_QGraphicsScene::mousePressEvent(event);
        pressAccepted = event->isAccepted();
    }

    qint64 msSinceSecondClickPress() const override
    {
        // Zero is a set time too; a negative value lets the real clock through.
        return elapsedMs >= 0 ? elapsedMs : HV_QGraphicsScene::msSinceSecondClickPress();
    }
};

// A shown view of the scene at a given zoom, scene (0, 0) in its top-left
// corner, so that scene millimetres map to whole pixels.
struct ViewFixture : WidgetPointer
{
    // The base class is built before the view member, so it starts with a null widget and gets the
    // viewport in the body.
    explicit ViewFixture(HV_QGraphicsScene &scene, double zoom = 4.0)
        : WidgetPointer(nullptr)
        , view(&scene)
    {
        widget = view.viewport();
        view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view.setAlignment(Qt::AlignLeft | Qt::AlignTop);
        view.setFrameShape(QFrame::NoFrame);
        // The fixed scene rectangle keeps added items from shifting the mapping. With no frame or
        // scroll bars, 100 mm at zoom 4 fill a viewport of 400 by 400 pixels, so scene (30, 20)
        // lies at pixel (120, 80).
        view.setSceneRect(0, 0, 100, 100);
        view.setTransform(QTransform::fromScale(zoom, zoom));
        view.resize(int(100 * zoom), int(100 * zoom));
        view.show();
    }

    QPoint at(const QPointF &scenePos) const { return view.mapFromScene(scenePos); }

    QGraphicsView view;
};

// An outline-only square, hit on its outline; the point 4 mm down its left
// edge is clear of the frame's handles at the default zoom.
HV_PathItem *addSquare(HV_QGraphicsScene &scene, const QRectF &rect, bool selected = false)
{
    HV_PathItem *item = makeRectItem(rect);
    addToScene(scene, {item});
    if (selected) {
        item->setSelected(true);
        // Brings the selection cache and the frame up to date at once, so that a test can press on
        // the frame straight away.
        scene.refreshSelectionNow();
    }
    return item;
}

// For a square at (10, 10) this gives (10, 14), which is 16 pixels below the corner at zoom 4.
QPointF onEdge(const QRectF &rect)
{
    return QPointF(rect.left(), rect.top() + 4);
}

// Tells how far an item has been moved, whether its position or its transform holds the shift, by
// mapping its local origin into the scene. An unmoved square gives (0, 0), since its rectangle's
// corner is not stored as a position.
QPointF sceneOffset(const QGraphicsItem *item)
{
    return item->sceneTransform().map(QPointF(0, 0));
}

// Pixels of the marker colour inside the rectangle of the picture.
int markerPixels(const QImage &image, const QRect &area)
{
    int count = 0;
    // Clipping keeps pixelColor inside the picture when the area overhangs it. QRect's right and
    // bottom are the last pixels inside, so both loops include them.
    const QRect clipped = area.intersected(image.rect());
    for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
        for (int x = clipped.left(); x <= clipped.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            count += qAbs(c.red() - 217) <= 2 && qAbs(c.green() - 72) <= 2 && qAbs(c.blue() - 15) <= 2;
        }
    }
    return count;
}

} // namespace

class TestScenePointer : public QObject
{
    Q_OBJECT

private slots:
    void emptyCanvasPressClearsOnlyWithoutModifier_data();
    void emptyCanvasPressClearsOnlyWithoutModifier();
    void shiftPressSelectsWithoutDrag();
    void dragThresholdAndZoom_data();
    void dragThresholdAndZoom();
    void secondClickTogglesHandleMode_data();
    void secondClickTogglesHandleMode();
    void dragIsNoSecondClick();
    void doubleClickOnBottomRightHandle();
    void handleDragThroughView();
    void pivotAndCtrlBandReachTheFrame();
    void rightClickKeepsSelectionInsideFrame();
    void cropBoxTakesThePress();
    void markersOnScreenOnly();
    void drawingToolTakesThePointerFromTheScene();
};

void TestScenePointer::emptyCanvasPressClearsOnlyWithoutModifier_data()
{
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("cleared");
    QTest::newRow("none") << int(Qt::NoModifier) << true;
    QTest::newRow("ctrl") << int(Qt::ControlModifier) << false;
    QTest::newRow("shift") << int(Qt::ShiftModifier) << false;
    QTest::newRow("alt") << int(Qt::AltModifier) << false;
}

void TestScenePointer::emptyCanvasPressClearsOnlyWithoutModifier()
{
    QFETCH(int, modifiers);
    QFETCH(bool, cleared);
    ProbeScene scene;
    ViewFixture fixture(scene);
    HV_PathItem *item = addSquare(scene, QRectF(10, 10, 20, 20), true);

    fixture.press(fixture.at(QPointF(70, 70)), Qt::KeyboardModifiers(modifiers));
    // Left unaccepted, so that the view may start its rubber band.
    QVERIFY(!scene.pressAccepted);
    fixture.release(fixture.at(QPointF(70, 70)), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(item->isSelected(), !cleared);
    // The item's own flag is right by now, but the cache may catch up later from the event loop,
    // so it is waited for.
    QTRY_COMPARE(scene.selectionCache().size(), cleared ? 0 : 1);
}

// Shift picks the pressed item in place of the old selection and starts no move. The pull of 40 by
// 20 pixels is far beyond the drag threshold, so a square that stays put shows that no drag began.
void TestScenePointer::shiftPressSelectsWithoutDrag()
{
    HV_QGraphicsScene scene;
    ViewFixture fixture(scene);
    HV_PathItem *a = addSquare(scene, QRectF(10, 10, 20, 20), true);
    const QRectF rectB(50, 50, 20, 20);
    HV_PathItem *b = addSquare(scene, rectB);
    const int commands = scene.undoStack()->count();

    const QPoint start = fixture.at(onEdge(rectB));
    fixture.press(start, Qt::ShiftModifier);
    QVERIFY(b->isSelected());
    QVERIFY(!a->isSelected());
    QVERIFY(!scene.selectionBox()->isMoving());
    fixture.move(start + QPoint(40, 20), Qt::ShiftModifier);
    fixture.release(start + QPoint(40, 20), Qt::ShiftModifier);
    QCOMPARE(sceneOffset(b), QPointF(0, 0));
    QCOMPARE(scene.undoStack()->count(), commands);
    QCOMPARE(scene.selectionCache(), QList<QGraphicsItem *>{b});
}

void TestScenePointer::dragThresholdAndZoom_data()
{
    QTest::addColumn<double>("zoom");
    QTest::addColumn<QPoint>("delta");
    QTest::addColumn<bool>("moves");
    // Rows whose horizontal and vertical distances add up to 2 pixels stay clicks, and those
    // adding up to 3 or more move. The two far rows use the same pixels at different zooms.
    QTest::newRow("2 px across") << 4.0 << QPoint(2, 0) << false;
    QTest::newRow("1 + 1 px") << 4.0 << QPoint(1, 1) << false;
    QTest::newRow("3 px across") << 4.0 << QPoint(3, 0) << true;
    QTest::newRow("2 + 1 px") << 4.0 << QPoint(2, -1) << true;
    QTest::newRow("far, zoom 4") << 4.0 << QPoint(40, 20) << true;
    QTest::newRow("far, zoom 2") << 2.0 << QPoint(40, 20) << true;
}

void TestScenePointer::dragThresholdAndZoom()
{
    QFETCH(double, zoom);
    QFETCH(QPoint, delta);
    QFETCH(bool, moves);
    HV_QGraphicsScene scene;
    ViewFixture fixture(scene, zoom);
    const QRectF rect(10, 10, 20, 20);
    HV_PathItem *item = addSquare(scene, rect, true);
    const int commands = scene.undoStack()->count();

    const QPoint start = fixture.at(onEdge(rect));
    fixture.press(start);
    QVERIFY(scene.selectionBox()->isMoving());
    fixture.move(start + delta);
    // Movement is measured in full from the press, without taking off the threshold: 3 pixels at
    // zoom 4 are 0.75 mm, and (40, 20) pixels are (10, 5) mm at zoom 4 but (20, 10) mm at zoom 2.
    const QPointF expected = moves ? QPointF(delta) / zoom : QPointF(0, 0);
    QCOMPARE(sceneOffset(item), expected);
    fixture.release(start + delta);

    QCOMPARE(sceneOffset(item), expected);
    QCOMPARE(scene.undoStack()->count(), commands + (moves ? 1 : 0));
    // Short of the threshold the press stays a click on a selected item.
    QCOMPARE(scene.selectionBox()->handleMode(), moves ? 0 : 1);
    if (moves) {
        // The whole placement lives in the transform.
        QCOMPARE(item->pos(), QPointF(0, 0));
        QCOMPARE(scene.selectionBox()->frame(), rect.translated(expected));
        scene.undoStack()->undo();
        QCOMPARE(sceneOffset(item), QPointF(0, 0));
    }
}

void TestScenePointer::secondClickTogglesHandleMode_data()
{
    QTest::addColumn<qint64>("elapsedMs");
    QTest::addColumn<bool>("toggles");
    // -1 uses the real clock. The other rows stand on both sides of the limit: 999 ms still
    // toggles, 1000 ms does not.
    QTest::newRow("at once") << qint64(-1) << true;
    QTest::newRow("999 ms") << qint64(999) << true;
    QTest::newRow("1000 ms") << qint64(1000) << false;
}

void TestScenePointer::secondClickTogglesHandleMode()
{
    QFETCH(qint64, elapsedMs);
    QFETCH(bool, toggles);
    ProbeScene scene;
    scene.elapsedMs = elapsedMs;
    ViewFixture fixture(scene);
    const QRectF rect(10, 10, 20, 20);
    addSquare(scene, rect);
    HV_SelectionBox *box = scene.selectionBox();

    // The first click selects; only a click on a selected item toggles.
    fixture.click(fixture.at(onEdge(rect)));
    QCOMPARE(scene.selectionCache().size(), 1);
    QCOMPARE(box->handleMode(), 0);

    fixture.click(fixture.at(onEdge(rect)));
    QCOMPARE(box->handleMode(), toggles ? 1 : 0);
    // With a toggle before, this click goes back from 1 to 0; at 1000 ms it is again too late to
    // leave 0.
    fixture.click(fixture.at(onEdge(rect)));
    QCOMPARE(box->handleMode(), 0);
}

void TestScenePointer::dragIsNoSecondClick()
{
    HV_QGraphicsScene scene;
    ViewFixture fixture(scene);
    const QRectF rect(10, 10, 20, 20);
    addSquare(scene, rect, true);
    const QPoint start = fixture.at(onEdge(rect));
    fixture.press(start);
    // 8 pixels are past the threshold, so the press on a selected item counts as a move of 2 mm
    // and the handle mode is left alone.
    fixture.move(start + QPoint(8, 0));
    fixture.release(start + QPoint(8, 0));
    QCOMPARE(scene.selectionBox()->handleMode(), 0);
    QCOMPARE(scene.undoStack()->command(scene.undoStack()->count() - 1)->text(), QStringLiteral("Move"));
}

void TestScenePointer::doubleClickOnBottomRightHandle()
{
    HV_QGraphicsScene scene;
    ViewFixture fixture(scene);
    addSquare(scene, QRectF(10, 10, 20, 20), true);
    HV_SelectionBox *box = scene.selectionBox();
    const int commands = scene.undoStack()->count();
    const QPoint corner = fixture.at(QPointF(30, 30));
    // Qt reports a double click as press, release, double click, release, so the handle sees an
    // ordinary press first. That press must not leave an undo step.
    fixture.press(corner);
    fixture.release(corner);
    fixture.send(QEvent::MouseButtonDblClick, corner);
    fixture.release(corner);
    QCOMPARE(box->referenceHandle(), box->handles().at(4));
    QCOMPARE(box->referencePointFraction(), QPointF(1, 1));
    QCOMPARE(scene.undoStack()->count(), commands);
}

void TestScenePointer::handleDragThroughView()
{
    HV_QGraphicsScene scene;
    ViewFixture fixture(scene);
    HV_PathItem *item = addSquare(scene, QRectF(10, 10, 20, 20), true);
    const int commands = scene.undoStack()->count();

    // The right handle pulled onto the left edge keeps a factor of 0.001;
    // beyond it the selection mirrors.
    fixture.press(fixture.at(QPointF(30, 20)));
    fixture.move(fixture.at(QPointF(10, 20)));
    QVERIFY(qAbs(item->sceneTransform().m11() - 0.001) < 1e-12);
    // The left edge at x 10 stays fixed and the frame was 20 wide at the press, so x 5 gives (5 -
    // 10) / 20 = -0.25. Further on, x 50 gives 40 / 20 = 2 and a frame 40 wide.
    fixture.move(fixture.at(QPointF(5, 20)));
    QVERIFY(qAbs(item->sceneTransform().m11() + 0.25) < 1e-12);
    fixture.move(fixture.at(QPointF(50, 20)));
    fixture.release(fixture.at(QPointF(50, 20)));
    QCOMPARE(scene.undoStack()->count(), commands + 1);
    QCOMPARE(item->pos(), QPointF(0, 0));
    QCOMPARE(scene.selectionBox()->frame(), QRectF(10, 10, 40, 20));
}

void TestScenePointer::pivotAndCtrlBandReachTheFrame()
{
    HV_QGraphicsScene scene;
    ViewFixture fixture(scene);
    addSquare(scene, QRectF(10, 10, 20, 20), true);
    HV_PathItem *other = addSquare(scene, QRectF(50, 10, 10, 10));
    HV_SelectionBox *box = scene.selectionBox();

    // The pivot sits inside the outline-only square, where no item is hit.
    fixture.press(fixture.at(QPointF(20, 20)));
    fixture.move(fixture.at(QPointF(25, 22)));
    fixture.release(fixture.at(QPointF(25, 22)));
    QCOMPARE(box->pivotPoint(), QPointF(25, 22));
    QCOMPARE(scene.selectionCache().size(), 1);

    // Ctrl on the frame's outline, off the square, draws the band.
    const QPoint bandStart = fixture.at(QPointF(10, 7));
    fixture.press(bandStart, Qt::ControlModifier);
    // The band ends up spanning (10, 7) to (65, 25), which takes in the whole second square from
    // (50, 10) to (60, 20). The first square stays selected, as Ctrl adds to the selection.
    fixture.move(fixture.at(QPointF(40, 15)), Qt::ControlModifier);
    fixture.move(fixture.at(QPointF(65, 25)), Qt::ControlModifier);
    fixture.release(fixture.at(QPointF(65, 25)), Qt::ControlModifier);
    QVERIFY(other->isSelected());
    QCOMPARE(scene.selectionCache().size(), 2);
}

void TestScenePointer::rightClickKeepsSelectionInsideFrame()
{
    HV_QGraphicsScene scene;
    ViewFixture fixture(scene);
    HV_PathItem *a = addSquare(scene, QRectF(10, 10, 10, 10));
    HV_PathItem *b = addSquare(scene, QRectF(40, 40, 10, 10));
    const QRectF innerRect(25, 25, 5, 5);
    HV_PathItem *inner = addSquare(scene, innerRect);
    const QRectF outerRect(70, 70, 10, 10);
    HV_PathItem *outer = addSquare(scene, outerRect);
    scene.selectItems({a, b});
    // The frame spans both squares, so the small one at (25, 25) lies inside it without being
    // selected, and the one at (70, 70) lies outside.
    QCOMPARE(scene.selectionBox()->frame(), QRectF(10, 10, 40, 40));

    // Over an unselected object inside the frame: the selection stays.
    fixture.press(fixture.at(onEdge(innerRect)), Qt::NoModifier, Qt::RightButton);
    fixture.release(fixture.at(onEdge(innerRect)), Qt::NoModifier, Qt::RightButton);
    QCOMPARE(scene.selectionCache().size(), 2);
    QVERIFY(!inner->isSelected());

    // Outside it the clicked object alone is selected.
    fixture.press(fixture.at(onEdge(outerRect)), Qt::NoModifier, Qt::RightButton);
    fixture.release(fixture.at(onEdge(outerRect)), Qt::NoModifier, Qt::RightButton);
    QCOMPARE(scene.selectionCache(), QList<QGraphicsItem *>{outer});
}

void TestScenePointer::cropBoxTakesThePress()
{
    HV_QGraphicsScene scene;
    ViewFixture fixture(scene);
    const QRectF rect(10, 10, 20, 20);
    HV_PathItem *item = addSquare(scene, rect, true);
    auto *crop = new CropBoxItem(QRectF(5, 5, 40, 40));
    // The scene owns the crop box from here on. The box covers the square, so the press at (10,
    // 14) falls on both and has to go to the box.
    scene.addItem(crop);
    const int commands = scene.undoStack()->count();

    const QPoint start = fixture.at(onEdge(rect));
    fixture.press(start);
    QVERIFY(!scene.selectionBox()->isMoving());
    fixture.move(start + QPoint(20, 0));
    fixture.release(start + QPoint(20, 0));
    // 20 pixels at zoom 4 are 5 mm, so the box goes from x 5 to x 10; moving it records no undo
    // step.
    QCOMPARE(crop->sceneRect(), QRectF(10, 5, 40, 40));
    QCOMPARE(sceneOffset(item), QPointF(0, 0));
    QCOMPARE(scene.undoStack()->count(), commands);
    QCOMPARE(scene.selectionCache(), QList<QGraphicsItem *>{item});
}

void TestScenePointer::markersOnScreenOnly()
{
    HV_QGraphicsScene scene;
    ViewFixture fixture(scene);
    QVERIFY(QTest::qWaitForWindowExposed(&fixture.view));
    scene.setCanvasMarkers({{QPointF(50, 50), QStringLiteral("P1")}});

    // Just right of and above the point, at any zoom.
    const QPoint point = fixture.at(QPointF(50, 50));
    const QRect labelArea(point.x(), point.y() - 30, 50, 30);
    const QImage screen = fixture.view.viewport()->grab().toImage();
    QVERIFY(markerPixels(screen, labelArea) > 100);
    QCOMPARE(markerPixels(screen, QRect(point.x() - 40, point.y() + 2, 40, 40)), 0);

    // The label keeps its size in pixels: the marker count must be the same at zoom 2, where the
    // point moves from pixel (200, 200) to (100, 100).
    fixture.view.setTransform(QTransform::fromScale(2, 2));
    const QPoint zoomed = fixture.at(QPointF(50, 50));
    const QImage screenZoomed = fixture.view.viewport()->grab().toImage();
    QCOMPARE(markerPixels(screenZoomed, QRect(zoomed.x(), zoomed.y() - 30, 50, 30)),
             markerPixels(screen, labelArea));

    QImage exported(400, 400, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, so it is filled before drawing. The picture rendered
    // straight from the scene must show no marker, although the scene still has one.
    exported.fill(Qt::white);
    QPainter painter(&exported);
    scene.render(&painter, QRectF(0, 0, 400, 400), QRectF(0, 0, 100, 100));
    painter.end();
    QCOMPARE(markerPixels(exported, exported.rect()), 0);
}

void TestScenePointer::drawingToolTakesThePointerFromTheScene()
{
    ProbeScene scene;
    ViewFixture fixture(scene);
    const QRectF rect(10, 10, 20, 20);
    HV_PathItem *square = addSquare(scene, rect, true);
    scene.drawingTool()->setMode(DrawingTool::Rectangle);
    const int steps = scene.undoStack()->count();

    // Dragging from the selected square draws a new shape instead of moving
    // the square or touching the selection on the way.
    fixture.press(fixture.at(onEdge(rect)));
    // Unlike a press on empty canvas in select mode, this one is accepted, so the view does not
    // start its rubber band.
    QVERIFY(scene.pressAccepted);
    QCOMPARE(scene.selectionCache(), QList<QGraphicsItem *>{square});
    fixture.move(fixture.at(QPointF(40, 40)));
    fixture.release(fixture.at(QPointF(40, 40)));
    QCOMPARE(sceneOffset(square), QPointF(0, 0));
    QCOMPARE(scene.undoStack()->count(), steps + 1);
    QCOMPARE(scene.undoStack()->text(steps), QStringLiteral("Draw Rectangle"));
    QCOMPARE(scene.selectionCache().size(), 1);
    QGraphicsItem *drawn = scene.selectionCache().constFirst();
    QVERIFY(drawn != square);
    // The drag runs from (10, 14) to (40, 40), hence 30 by 26 mm. toAlignedRect rounds outwards to
    // whole numbers.
    QCOMPARE(scene.itemSceneBounds(drawn).toAlignedRect(), QRect(10, 14, 30, 26));

    // Back in select mode the same press picks the square again.
    scene.drawingTool()->setMode(DrawingTool::Select);
    // (20, 10) lies on the square's top edge, clear of the new rectangle, which starts at y 14 and
    // has its corner on the point pressed before.
    fixture.click(fixture.at(QPointF(20, 10)));
    QCOMPARE(scene.selectionCache(), QList<QGraphicsItem *>{square});
}

INKVANE_TEST_MAIN(TestScenePointer)
#include "tst_scenepointer.moc"
