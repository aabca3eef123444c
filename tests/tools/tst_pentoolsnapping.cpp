// What lies under the pointer for the pen, and where its points snap to.

#include "common/TestMain.h"
#include "document/HV_GroupItem.h"
#include "tools/PenTestSupport.h"

#include <QtMath>

namespace {

// A pen editing an open polyline item, with or without a view.
struct EditedPolyline : PenScene
{
    // The item has to be in the scene before the pen can edit it, so it is added first. The
    // polyline is open, which gives it two ends.
    EditedPolyline(double zoom, const QVector<QPointF> &points)
        : PenScene(zoom)
    {
        item = addNetworkItem(scene, polylineNetwork(points));
        pen()->beginEditing(item);
    }

    // Filled in by the constructor body, since the scene in the base has to exist before an item
    // can be added to it.
    HV_PathItem *item = nullptr;
};

} // namespace

// The tests call the pen's lookups directly with scene or item coordinates, and use clicks just to
// set up a selection or a chain.
class TestPenToolSnapping : public QObject
{
    Q_OBJECT

private slots:
    void pixelsPerUnit_data();
    void pixelsPerUnit();
    void nodePickTolerance_data();
    void nodePickTolerance();
    void onlySelectedNodesShowHandlesToPick();
    void snapToOtherShapes_data();
    void snapToOtherShapes();
    void snapToTheGrid_data();
    void snapToTheGrid();
    void alignmentGuidesMeetAtTheSnappedPoint();
    void constrainTo45_data();
    void constrainTo45();
    void closingTargetNeedsThreeNodes();
    void joinTargetsAreOtherShapesEnds_data();
    void joinTargetsAreOtherShapesEnds();
    void coincidentEndsJoinTheTopmostShape();
    void shapesAreFoundWhereOtherStepsPutThem();
};

// A zoom of 0 stands for a pen without a view. It then counts one pixel per scene unit, so
// tolerances given in pixels still have a meaning.
void TestPenToolSnapping::pixelsPerUnit_data()
{
    QTest::addColumn<double>("zoom");
    QTest::addColumn<double>("expected");
    QTest::newRow("no view: scene units") << 0.0 << 1.0;
    QTest::newRow("3 px/mm") << 3.0 << 3.0;
    QTest::newRow("0.25 px/mm") << 0.25 << 0.25;
}

void TestPenToolSnapping::pixelsPerUnit()
{
    QFETCH(double, zoom);
    QFETCH(double, expected);
    PenScene s(zoom);
    QCOMPARE(s.pen()->pixelsPerUnit(), expected);
}

// The limit is 8 pixels and is itself outside: 7.9 picks the node and 8.0 does not. The zoom
// levels show that the distance is measured on the screen, since 7.9 pixels are 1.975 mm at 4
// px/mm but about 0.99 mm at 8 px/mm.
void TestPenToolSnapping::nodePickTolerance_data()
{
    QTest::addColumn<double>("zoom");
    QTest::addColumn<double>("pixels");
    QTest::addColumn<int>("picked");
    QTest::newRow("no view, 7.9 units") << 0.0 << 7.9 << 1;
    QTest::newRow("no view, 8.0 units") << 0.0 << 8.0 << -1;
    QTest::newRow("4 px/mm, 7.9 px") << 4.0 << 7.9 << 1;
    QTest::newRow("4 px/mm, 8.0 px") << 4.0 << 8.0 << -1;
    QTest::newRow("8 px/mm, 7.9 px") << 8.0 << 7.9 << 1;
    QTest::newRow("8 px/mm, 8.0 px") << 8.0 << 8.0 << -1;
}

void TestPenToolSnapping::nodePickTolerance()
{
    QFETCH(double, zoom);
    QFETCH(double, pixels);
    QFETCH(int, picked);
    EditedPolyline s(zoom, {{0, 0}, {40, 40}, {80, 0}});
    // Node 1 is the corner at (40, 40), and the probe lies the given number of pixels to its
    // right.
    QCOMPARE(s.pen()->nodeAt(s.pixelsRight(QPointF(40, 40), pixels)), picked);
    // Segments count within the same distance.
    double t = 0.5;
    // Both segments run towards smaller y from the corner, so for a probe on the far side the
    // nearest point of either is the corner itself, and the distance is exactly the offset.
    const int segment = s.pen()->segmentAt(QPointF(40, 40) + QPointF(0, pixels / s.pen()->pixelsPerUnit()), &t);
    // Either of the two segments may be reported, so just whether one was found is compared.
    QCOMPARE(segment >= 0, picked >= 0);
}

void TestPenToolSnapping::onlySelectedNodesShowHandlesToPick()
{
    PenScene s(4.0);
    VectorNetwork network = polylineNetwork({{0, 0}, {40, 0}});
    // The handle belongs to node 0, which lies at the origin, so its offset and its position are
    // both (10, 10).
    network.segments[0].startHandle = QPointF(10, 10);
    HV_PathItem *item = addNetworkItem(s.scene, network);
    QVERIFY(s.pen()->beginEditing(item));
    bool atStart = false;
    QCOMPARE(s.pen()->handleAt(QPointF(10, 10), &atStart), -1);
    // Selecting the far end must not reveal the handle, because it hangs on the other node of the
    // same segment.
    s.pointer.click(QPointF(40, 0));
    QCOMPARE(s.pen()->selection().nodes, QVector<int>{1});
    QCOMPARE(s.pen()->handleAt(QPointF(10, 10), &atStart), -1);
    s.pointer.click(QPointF(0, 0));
    // The result is the index of the segment. The flag tells which of its two handles was hit,
    // here the one at its start.
    QCOMPARE(s.pen()->handleAt(QPointF(10, 10), &atStart), 0);
    QVERIFY(atStart);
}

void TestPenToolSnapping::snapToOtherShapes_data()
{
    QTest::addColumn<QPointF>("pointer");
    QTest::addColumn<QPointF>("snapped");
    QTest::addColumn<bool>("hit");
    // At 4 px/mm: 1 mm is 4 px. The other shape is the square (0,0)-(100,100).
    const double fromVertex = std::sqrt(25.0 - 4.0) / 4.0;
    // The pointer is 2 px above the edge and sqrt(21), about 4.58 px, along it from the corner,
    // which makes 5 px to the corner. The edge is nearer, yet the vertex wins because it is within
    // reach.
    QTest::newRow("5 px from a vertex, 2 px from its edge")
        << QPointF(100 - fromVertex, 0.5) << QPointF(100, 0) << true;
    QTest::newRow("2 px from an edge, far from vertices") << QPointF(50, 0.5) << QPointF(50, 0) << true;
    QTest::newRow("5.9 px from an edge") << QPointF(50, 5.9 / 4) << QPointF(50, 0) << true;
    // 1.5 mm at 4 px/mm is exactly 6 px and already misses, while 5.9 px still snaps, so the limit
    // itself is outside.
    QTest::newRow("6 px from an edge") << QPointF(50, 1.5) << QPointF(50, 1.5) << false;
}

void TestPenToolSnapping::snapToOtherShapes()
{
    QFETCH(QPointF, pointer);
    QFETCH(QPointF, snapped);
    QFETCH(bool, hit);
    PenScene s(4.0);
    // The last argument closes the polyline, so the square has its fourth edge as well.
    addNetworkItem(s.scene, polylineNetwork({{0, 0}, {100, 0}, {100, 100}, {0, 100}}, true));
    s.startDrawing();
    QPointF target;
    bool targetHit = false;
    const QPointF result = s.pen()->snap(pointer, QSet<int>(), nullptr, &target, &targetHit);
    // On a miss the pointer comes back unchanged, which is why that row expects its own input.
    QCOMPARE(result, snapped);
    QCOMPARE(targetHit, hit);
    if (hit)
        QCOMPARE(target, snapped);
}

void TestPenToolSnapping::snapToTheGrid_data()
{
    QTest::addColumn<double>("zoom");
    QTest::addColumn<QPointF>("pointer");
    QTest::addColumn<QPointF>("snapped");
    // At 3 px/mm the minor grid step is 5 mm and the tolerance 6 px (2 mm):
    // x is 1.9 mm from a line, y 2.1 mm.
    QTest::newRow("3 px/mm") << 3.0 << QPointF(11.9, 22.1) << QPointF(10, 22.1);
    // At 10 px/mm the step is 1 mm and the tolerance 5 px (half a step), so
    // only a point halfway between two lines stays.
    QTest::newRow("10 px/mm") << 10.0 << QPointF(11.45, 22.5) << QPointF(11, 22.5);
    // Grid snapping is switched on in this row too, but without a view there is no zoom to choose
    // a grid step from, so the point stays.
    QTest::newRow("no view: no grid") << 0.0 << QPointF(11.9, 22.1) << QPointF(11.9, 22.1);
}

void TestPenToolSnapping::snapToTheGrid()
{
    QFETCH(double, zoom);
    QFETCH(QPointF, pointer);
    QFETCH(QPointF, snapped);
    PenScene s(zoom);
    s.startDrawing();
    s.pen()->setGridSnapping(true);
    QPointF target;
    // Set to true beforehand, so the check below proves that snap() writes false and does not just
    // leave it alone.
    bool hit = true;
    const QPointF result = s.pen()->snap(pointer, QSet<int>(), nullptr, &target, &hit);
    // The axes snap separately. At 3 px/mm, x is 5.7 px from the line at 10 and moves to it, while
    // y is 6.3 px from the line at 20 and stays.
    QCOMPARE(result.x(), snapped.x());
    QCOMPARE(result.y(), snapped.y());
    // A grid line is no shape, so a point that snapped to it still reports no hit.
    QVERIFY(!hit);
    s.pen()->setGridSnapping(false);
    // The output pointers are optional, and with the grid off and no shapes about, the pointer
    // comes back as it was.
    QCOMPARE(s.pen()->snap(pointer, QSet<int>(), nullptr, nullptr, nullptr), pointer);
}

void TestPenToolSnapping::alignmentGuidesMeetAtTheSnappedPoint()
{
    EditedPolyline s(4.0, {{0, 0}, {50, 30}});
    QVector<QLineF> guides;
    bool hit = true;
    // The pointer is 0.5 mm (2 px) from the x of node 1 and 0.6 mm (2.4 px) from the y of node 0,
    // so each node lends one coordinate.
    const QPointF result = s.pen()->snap(QPointF(49.5, 0.6), QSet<int>(), &guides, nullptr, &hit);
    QCOMPARE(result, QPointF(50, 0));
    QVERIFY(!hit);
    QCOMPARE(guides.size(), 2);
    // A guide runs from the node that lent the coordinate to the snapped point, not to the raw
    // pointer, so the two meet in the corner at (50, 0). The one for x comes first.
    QCOMPARE(guides.at(0), QLineF(QPointF(50, 30), QPointF(50, 0)));
    QCOMPARE(guides.at(1), QLineF(QPointF(0, 0), QPointF(50, 0)));
    // Excluded nodes align nothing.
    QCOMPARE(s.pen()->snap(QPointF(49.5, 0.6), QSet<int>{1}, nullptr, nullptr, nullptr), QPointF(49.5, 0));
}

// The nearest multiple of 45 wins: 20 is 20 away from 0 but 25 from 45, and 170 goes up to 180
// rather than down to 135.
void TestPenToolSnapping::constrainTo45_data()
{
    QTest::addColumn<double>("degrees");
    QTest::addColumn<double>("expected");
    QTest::newRow("30 to 45") << 30.0 << 45.0;
    QTest::newRow("20 to 0") << 20.0 << 0.0;
    QTest::newRow("-100 to -90") << -100.0 << -90.0;
    QTest::newRow("170 to 180") << 170.0 << 180.0;
}

void TestPenToolSnapping::constrainTo45()
{
    QFETCH(double, degrees);
    QFETCH(double, expected);
    // On a rotated and scaled item the angle is the sheet's, not the item's.
    PenScene s(3.0);
    HV_PathItem *item = addNetworkItem(s.scene, polylineNetwork({{0, 0}, {10, 0}}));
    // The rotation makes the two frames differ. 30 degrees on the sheet are 13 in the item;
    // rounded there they would become 0, which is 17 on the sheet instead of 45.
    item->setTransform(QTransform().rotate(17).scale(2, 2));
    item->setPos(5, 5);
    QVERIFY(s.pen()->beginEditing(item));
    // This is where the item's origin, and so its first node, ends up.
    const QPointF anchorScene(5, 5);
    const QPointF pointScene = anchorScene + QPointF(std::cos(qDegreesToRadians(degrees)), std::sin(qDegreesToRadians(degrees))) * 10;
    // constrainTo45() takes and returns item coordinates, so both points are mapped into the item
    // and the result is mapped back for comparison.
    const QPointF result = item->sceneTransform().map(s.pen()->constrainTo45(
        item->sceneTransform().inverted().map(anchorScene), item->sceneTransform().inverted().map(pointScene)));
    // The distance of 10 is kept: the point turns about the anchor and does not slide along it.
    const QPointF wanted = anchorScene + QPointF(std::cos(qDegreesToRadians(expected)), std::sin(qDegreesToRadians(expected))) * 10;
    QVERIFY2(QLineF(result, wanted).length() < 1e-9, qPrintable(QStringLiteral("%1, %2").arg(result.x()).arg(result.y())));
}

void TestPenToolSnapping::closingTargetNeedsThreeNodes()
{
    PenScene s(3.0);
    s.startDrawing();
    s.pointer.click(QPointF(0, 0));
    int target = -2;
    QVERIFY(!s.pen()->closingTarget(&target));
    s.pointer.click(QPointF(30, 0));
    // With two nodes, closing would just run back along the one segment, so the offer begins with
    // the third.
    QVERIFY(!s.pen()->closingTarget(&target));
    s.pointer.click(QPointF(30, 30));
    QVERIFY(s.pen()->closingTarget(&target));
    QCOMPARE(target, 0);
    int count = 0;
    // The walk starts at node 2, follows the chain to its other end at node 0, and counts the
    // nodes it passes, both ends included.
    QCOMPARE(s.pen()->chainEnd(2, &count), 0);
    QCOMPARE(count, 3);
    // A closed chain has no end to close on.
    s.pointer.click(QPointF(0, 0));
    // The stack's index points past the last step done, so the closing click is found one before
    // it.
    QCOMPARE(s.stack()->text(s.stack()->index() - 1), QStringLiteral("Edit Vector"));
}

void TestPenToolSnapping::joinTargetsAreOtherShapesEnds_data()
{
    QTest::addColumn<QPointF>("pointer");
    QTest::addColumn<bool>("grouped");
    QTest::addColumn<int>("node");
    // Half a millimetre at 3 px/mm is 1.5 px, well inside the reach of 8 px. The 8.2 px row below
    // falls just outside.
    QTest::newRow("an end, 1.5 px away") << QPointF(40, 0.5) << false << 2;
    QTest::newRow("the first end") << QPointF(0, 0) << false << 0;
    QTest::newRow("a middle node") << QPointF(20, 20) << false << -1;
    QTest::newRow("an end 8.2 px away") << QPointF(40 + 8.2 / 3.0, 0) << false << -1;
    QTest::newRow("an end of a group member") << QPointF(40, 0) << true << -1;
}

void TestPenToolSnapping::joinTargetsAreOtherShapesEnds()
{
    QFETCH(QPointF, pointer);
    QFETCH(bool, grouped);
    QFETCH(int, node);
    PenScene s(3.0);
    HV_PathItem *other = addNetworkItem(s.scene, polylineNetwork({{0, 0}, {20, 20}, {40, 0}}));
    if (grouped) {
        // Grouping gets a second shape to work with. It lies at y = 60, too far off for its ends
        // to be mistaken for the one under test.
        addNetworkItem(s.scene, polylineNetwork({{0, 60}, {40, 60}}));
        s.scene.selectAll();
        QCOMPARE(s.scene.groupSelection(), 2);
    }
    s.startDrawing();
    // Starting at -2 shows that joinTargetAt() writes -1 itself when it finds nothing.
    int found = -2;
    HV_PathItem *target = s.pen()->joinTargetAt(pointer, &found);
    QCOMPARE(found, node);
    QCOMPARE(target, node >= 0 ? other : nullptr);
}

void TestPenToolSnapping::coincidentEndsJoinTheTopmostShape()
{
    PenScene s(3.0);
    HV_PathItem *below = addNetworkItem(s.scene, polylineNetwork({{0, 0}, {40, 0}}));
    HV_PathItem *above = addNetworkItem(s.scene, polylineNetwork({{40, 40}, {40, 0}}));
    s.startDrawing();
    int node = -1;
    // Both shapes end at (40, 0) with their node 1, so just the returned item tells them apart. At
    // equal z values the one added later lies on top.
    QCOMPARE(s.pen()->joinTargetAt(QPointF(40, 0), &node), above);
    QCOMPARE(node, 1);
    // The stacking order changes without an undo step, and the next lookup must already follow it.
    below->setZValue(1);
    QCOMPARE(s.pen()->joinTargetAt(QPointF(40, 0), &node), below);
    QCOMPARE(node, 1);
}

// The pen keeps a cache of where the shapes are; a step of another tool, an
// undo, or a shape added or removed without one, must not leave it behind.
void TestPenToolSnapping::shapesAreFoundWhereOtherStepsPutThem()
{
    PenScene s(4.0);
    HV_PathItem *shape = addNetworkItem(s.scene, polylineNetwork({{0, 0}, {100, 0}}));
    s.startDrawing();
    // A miss is turned into (-1, -1), a place no shape here passes through, so one comparison
    // covers both the hit and the point.
    const auto snapsTo = [&s](const QPointF &p) {
        bool hit = false;
        const QPointF snapped = s.pen()->snap(p, QSet<int>(), nullptr, nullptr, &hit);
        return hit ? snapped : QPointF(-1, -1);
    };
    // This first lookup comes before the shape moves, so anything the pen has stored by now
    // describes the old place.
    QCOMPARE(snapsTo(QPointF(50, 0.5)), QPointF(50, 0));

    s.scene.selectItems({shape});
    s.scene.moveSelection(QPointF(0, 50));
    // Both places are probed: the old one must be empty and the new one occupied. Looking at one
    // alone would not notice a shape left in two places.
    QCOMPARE(snapsTo(QPointF(50, 0.5)), QPointF(-1, -1));
    QCOMPARE(snapsTo(QPointF(50, 50.5)), QPointF(50, 50));
    s.stack()->undo();
    QCOMPARE(snapsTo(QPointF(50, 0.5)), QPointF(50, 0));

    // The item goes straight into the scene with no command, so the pen cannot learn of it from
    // the undo stack.
    auto *added = new HV_PathItem(polylineNetwork({{0, 80}, {100, 80}}).strokePath());
    s.scene.addItem(added);
    QCOMPARE(snapsTo(QPointF(50, 80.5)), QPointF(50, 80));
    s.scene.removePlotItem(added);
    // Once removed, the item belongs to the caller. The lookup after the delete would reach a dead
    // pointer if the pen still kept it.
    delete added;
    QCOMPARE(snapsTo(QPointF(50, 80.5)), QPointF(-1, -1));
}

INKVANE_TEST_MAIN(TestPenToolSnapping)
#include "tst_pentoolsnapping.moc"
