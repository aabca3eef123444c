/*
 * Checks polygon nesting from its geometric helpers up to complete placement runs on a sheet.
 * Sheet and parts are given as QPolygonF in sheet units, while collision tests work on integer
 * Clipper paths at 1000 path units per sheet unit, so expected numbers appear in both scales. The
 * y axis points up, and the searches from the top left therefore begin at large y. A
 * PolygonNesting object keeps a list of placed paths and a quadtree over them; the two must stay
 * in step, and placeGroups empties both before it starts. Random strategies are checked through
 * properties of the result instead of fixed positions.
 */
#include "common/TestMain.h"

#include "planning/legacy/nesting/PolygonNesting.h"
#include "planning/legacy/nesting/SpatialQuadtree.h"

#include <QSignalSpy>

#include <polyclipping/clipper.hpp>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

// Counter-clockwise with the y axis up, so its Clipper area is positive.
QPolygonF box(double x, double y, double w, double h)
{
    // Starts at the corner with the smallest x and y and leaves the ring open, without repeating
    // that point at the end.
    return QPolygonF({QPointF(x, y), QPointF(x + w, y), QPointF(x + w, y + h), QPointF(x, y + h)});
}

QPolygonF reversed(QPolygonF polygon)
{
    // The polygon is taken by value, so the caller's copy keeps its direction. Reversing also
    // changes which vertex comes first.
    std::reverse(polygon.begin(), polygon.end());
    return polygon;
}

QPolygonF rotatedStart(const QPolygonF &polygon, int by)
{
    QPolygonF moved;
    // The index wraps round, so the ring and its direction stay the same and just the first vertex
    // differs. An empty polygon skips the loop, which keeps the modulo from dividing by zero.
    for (int i = 0; i < polygon.size(); ++i)
        moved.append(polygon.at((i + by) % polygon.size()));
    return moved;
}

// A regular polygon of many points, counter-clockwise: turning it changes its
// bounding box by little, so the scan of a turned copy is predictable.
QPolygonF disc(double diameter)
{
    QPolygonF polygon;
    const int points = 720;
    // Stops before 720 so that the first point is not repeated; neighbouring points are half a
    // degree apart.
    for (int k = 0; k < points; ++k) {
        const double t = 2 * M_PI * k / points;
        polygon.append(QPointF(diameter / 2 * std::cos(t), diameter / 2 * std::sin(t)));
    }
    return polygon;
}

// The counterpart of box() in path units: a 10 by 10 part is pathBox(0, 0, 10000, 10000). It has
// the same vertex order, so the orientation is positive for positive sizes.
ClipperLib::Path pathBox(ClipperLib::cInt x, ClipperLib::cInt y, ClipperLib::cInt w, ClipperLib::cInt h)
{
    return {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
}

PathBounds bounds(ClipperLib::cInt minX, ClipperLib::cInt minY, ClipperLib::cInt maxX, ClipperLib::cInt maxY)
{
    return PathBounds{minX, minY, maxX, maxY};
}

int entriesBelow(const QuadtreeNode *node)
{
    // Counts the node's own entries as well as those of its subtree, because entries that straddle
    // a split stay in the inner node.
    int count = int(node->entries.size());
    if (!node->isLeaf()) {
        for (const auto &child : node->children)
            count += entriesBelow(child.get());
    }
    return count;
}

bool sameBounds(const PathBounds &a, const PathBounds &b)
{
    return a.minX == b.minX && a.minY == b.minY && a.maxX == b.maxX && a.maxY == b.maxY;
}

// Area of the even-odd region of `paths` that lies outside the even-odd
// region of `sheet`, in path units squared.
double areaOutside(const ClipperLib::Paths &paths, const ClipperLib::Path &sheet)
{
    ClipperLib::Clipper clipper;
    clipper.AddPaths(paths, ClipperLib::ptSubject, true);
    clipper.AddPath(sheet, ClipperLib::ptClip, true);
    ClipperLib::Paths outside;
    clipper.Execute(ClipperLib::ctDifference, outside, ClipperLib::pftEvenOdd, ClipperLib::pftEvenOdd);
    // Clipper gives outer contours and holes opposite orientation, so adding the signed areas
    // subtracts the holes. Taking the absolute value of each path instead would count the holes as
    // extra area.
    double area = 0;
    for (const auto &path : outside)
        area += ClipperLib::Area(path);
    return std::fabs(area);
}

PolygonNesting *makeNesting(const QPolygonF &sheet, double spacing = 0.0, QObject *parent = nullptr)
{
    // With the default parent the caller owns the object; the tests hold it in a QScopedPointer.
    // Only the sheet and the spacing vary, so results can be compared between tests.
    auto *nesting = new PolygonNesting(sheet, {}, 1, 0, 0.0, spacing);
    nesting->setParent(parent);
    return nesting;
}

} // namespace

// Qt Test runs these private slots in the order of declaration and feeds each test from the slot
// of the same name ending in _data, if there is one.
class TestNestingPlacement : public QObject
{
    Q_OBJECT
private slots:
    // Measures
    void areaWithHolesIgnoresOrientation_data();
    void areaWithHolesIgnoresOrientation();
    void areaWithHolesOfEmptyOuter();
    void sortByBoundingBoxPutsWiderFirst();
    void polygonsEqualKeepsTheStartingVertex();
    void containsGroupMatchesHolesInAnyOrder();
    void segmentsCross_data();
    void segmentsCross();
    void centroidOfLargePart();
    void centroidInside();

    // Quadtree
    void quadtreeSplitsAndKeepsStraddlingEntries();
    void quadtreeQueryReportsTouchingEntries();
    void quadtreeDeepNodeIsNotSplit();
    void quadtreeRootGrowsFromTheOrigin();

    // Conversions and grouping
    void toPathRoundsAndSaturates();
    void grouping_data();
    void grouping();
    void isWithinBoundsNeedsPositiveOrientation();

    // Placement run
    void singlePartLandsAtTheTopLeft();
    void partLargerThanTheSheetIsSkipped();
    void emptyGroupListReportsNothingPlaced();
    void partsTouchWithoutSpacingAndKeepApartWithIt();
    void partGoesIntoTheHoleOfAFrame();
    void placementRunForgetsIndexedPlacements();

    // Other strategies
    void canPlacePolygonOutsideTheSheet();
    void canPlacePolygonKeepsTheSpacing();
    void placeOnGridStaysOnAnLShapedSheet();
    void randomRotationSteps_data();
    void randomRotationSteps();
    void randomRotationsNeverOverlap();
    void spiralPlaceSteps_data();
    void spiralPlaceSteps();
    void spiralPlaceSkipsTooWideParts();
    void differenceToPolygonsGivesOuterAndHole();
    void randomAngleRange();
};

void TestNestingPlacement::areaWithHolesIgnoresOrientation_data()
{
    QTest::addColumn<bool>("outerReversed");
    QTest::addColumn<bool>("holeReversed");
    // The four rows cover each combination of directions, so a signed area used by mistake for
    // either ring would show up in at least one of them.
    QTest::newRow("both counter-clockwise") << false << false;
    QTest::newRow("outer clockwise") << true << false;
    QTest::newRow("hole clockwise") << false << true;
    QTest::newRow("both clockwise") << true << true;
}

void TestNestingPlacement::areaWithHolesIgnoresOrientation()
{
    QFETCH(bool, outerReversed);
    QFETCH(bool, holeReversed);
    const QPolygonF outer = box(0, 0, 10, 10);
    const QPolygonF hole = box(4, 4, 2, 2);
    const PolygonGroup group{outerReversed ? reversed(outer) : outer, {holeReversed ? reversed(hole) : hole}};
    // The outer square counts 10 * 10 = 100 and the hole 2 * 2 = 4, whichever way they run.
    QCOMPARE(areaWithHoles(group), 96.0);
}

void TestNestingPlacement::areaWithHolesOfEmptyOuter()
{
    // An empty outer ring contributes 0 and the hole is still subtracted; the result is not
    // clamped at zero.
    QCOMPARE(areaWithHoles(PolygonGroup{QPolygonF(), {box(4, 4, 2, 2)}}), -4.0);
}

void TestNestingPlacement::sortByBoundingBoxPutsWiderFirst()
{
    // tall and wide both have an area of 20, so the area could not order them. Their widths, 2 and
    // 10, do.
    const QPolygonF tall = box(0, 0, 2, 10);
    const QPolygonF wide = box(0, 0, 10, 2);
    const QPolygonF large = box(0, 0, 30, 30);
    const QVector<QPolygonF> sorted = PolygonNesting::sortByBoundingBox({tall, wide, large});
    QCOMPARE(sorted.size(), 3);
    QCOMPARE(sorted.at(0), large);
    QCOMPARE(sorted.at(1), wide);
    QCOMPARE(sorted.at(2), tall);
}

void TestNestingPlacement::polygonsEqualKeepsTheStartingVertex()
{
    const QPolygonF square = box(0, 0, 10, 10);
    // The shift of 0.0005 lies within the tolerance and the shift of 0.002 beyond it, so the limit
    // is somewhere between the two.
    QVERIFY(PolygonNesting::polygonsEqual(square, square.translated(0.0005, -0.0005)));
    QVERIFY(!PolygonNesting::polygonsEqual(square, square.translated(0.002, 0)));
    // Vertices are compared pair by pair from the start, so the same outline with another first
    // vertex or the opposite direction counts as different.
    QVERIFY(!PolygonNesting::polygonsEqual(square, rotatedStart(square, 1)));
    QVERIFY(!PolygonNesting::polygonsEqual(square, reversed(square)));
    QVERIFY(PolygonNesting::polygonsEqual(QPolygonF(), QPolygonF()));
}

void TestNestingPlacement::containsGroupMatchesHolesInAnyOrder()
{
    const PolygonGroup stored{box(0, 0, 50, 50), {box(5, 5, 5, 5), box(20, 20, 5, 5)}};
    const PolygonGroup swapped{box(0, 0, 50, 50), {box(20, 20, 5, 5), box(5, 5, 5, 5)}};
    const PolygonGroup otherHole{box(0, 0, 50, 50), {box(20, 20, 5, 5), box(6, 5, 5, 5)}};
    const PolygonGroup fewerHoles{box(0, 0, 50, 50), {box(5, 5, 5, 5)}};
    // The wanted group is second in the list, so the search has to go past an entry that does not
    // match.
    const QVector<PolygonGroup> list{PolygonGroup{box(100, 0, 5, 5), {}}, stored};
    QVERIFY(PolygonNesting::containsGroup(list, swapped));
    // One hole matches and the other is shifted by 1 unit. Finding a single common hole must not
    // be enough.
    QVERIFY(!PolygonNesting::containsGroup(list, otherHole));
    // The remaining hole does occur in the stored group, so it is the number of holes that has to
    // tell them apart.
    QVERIFY(!PolygonNesting::containsGroup(list, fewerHoles));
}

void TestNestingPlacement::segmentsCross_data()
{
    // p and q are the ends of the first segment, s and e those of the second. The first segment
    // stays on the x axis from 0 to 10 in each row, so the second decides the answer.
    QTest::addColumn<QPoint>("p");
    QTest::addColumn<QPoint>("q");
    QTest::addColumn<QPoint>("s");
    QTest::addColumn<QPoint>("e");
    QTest::addColumn<bool>("cross");
    QTest::newRow("crossing") << QPoint(0, 0) << QPoint(10, 0) << QPoint(5, -5) << QPoint(5, 5) << true;
    QTest::newRow("crossing the other way") << QPoint(0, 0) << QPoint(10, 0) << QPoint(5, 5) << QPoint(5, -5)
                                            << true;
    // The second segment crosses the line through p and q at x = 15, past q. Testing which side
    // its ends lie on is not enough; the crossing point must also lie between p and q.
    QTest::newRow("beyond the end") << QPoint(0, 0) << QPoint(10, 0) << QPoint(15, -5) << QPoint(15, 5) << false;
    QTest::newRow("before the start") << QPoint(0, 0) << QPoint(10, 0) << QPoint(-5, -5) << QPoint(-5, 5)
                                      << false;
    QTest::newRow("short of the line") << QPoint(0, 0) << QPoint(10, 0) << QPoint(5, 3) << QPoint(5, 8) << false;
    // A shared end point counts as a crossing, so the comparisons include the ends.
    QTest::newRow("touching at an end") << QPoint(0, 0) << QPoint(10, 0) << QPoint(10, 0) << QPoint(10, 5)
                                        << true;
    QTest::newRow("parallel") << QPoint(0, 0) << QPoint(10, 0) << QPoint(0, 1) << QPoint(10, 1) << false;
}

void TestNestingPlacement::segmentsCross()
{
    QFETCH(QPoint, p);
    QFETCH(QPoint, q);
    QFETCH(QPoint, s);
    QFETCH(QPoint, e);
    QFETCH(bool, cross);
    // QPoint serves in the table because Qt already knows it as a metatype; the integers are
    // passed on to Clipper unchanged.
    const auto point = [](const QPoint &v) { return ClipperLib::IntPoint(v.x(), v.y()); };
    QCOMPARE(PolygonNesting::segmentsCross(point(p), point(q), point(s), point(e)), cross);
}

void TestNestingPlacement::centroidOfLargePart()
{
    // A 2 m square in path units: its moment sums pass the 64-bit range.
    const ClipperLib::Path square = pathBox(0, 0, 2000000, 2000000);
    // The right-hand edge alone gives a cross product of 4e12 times an x sum of 4e6, which is
    // 1.6e19, while a signed 64-bit integer ends near 9.2e18. The sums must therefore be formed in
    // a wider type. The total of 2.4e19 divided by six times the area, 2.4e13, gives 1000000.
    const ClipperLib::IntPoint centre = PolygonNesting::pathCentroid(square);
    QCOMPARE(centre.X, ClipperLib::cInt(1000000));
    QCOMPARE(centre.Y, ClipperLib::cInt(1000000));

    // This box does not start at the origin, so an offset lost in the calculation would show: 1000
    // + 4000 / 2 = 3000 and 2000 + 6000 / 2 = 5000.
    const ClipperLib::IntPoint small = PolygonNesting::pathCentroid(pathBox(1000, 2000, 4000, 6000));
    QCOMPARE(small.X, ClipperLib::cInt(3000));
    QCOMPARE(small.Y, ClipperLib::cInt(5000));

    const QPointF centroid = PolygonNesting::polygonCentroid(box(2, 4, 6, 2));
    QCOMPARE(centroid, QPointF(5, 5));
}

void TestNestingPlacement::centroidInside()
{
    const ClipperLib::Path outer = pathBox(0, 0, 100000, 100000);
    // The centroid is (15000, 25000), well within the outer square.
    QVERIFY(PolygonNesting::isCentroidInside(pathBox(10000, 20000, 10000, 10000), outer));
    // Here the centroid lies at x = 155000, beyond the right edge at 100000.
    QVERIFY(!PolygonNesting::isCentroidInside(pathBox(150000, 20000, 10000, 10000), outer));
    // Left of the outer path: the test ray crosses both of its vertical edges.
    QVERIFY(!PolygonNesting::isCentroidInside(pathBox(-50000, 20000, 10000, 10000), outer));
}

void TestNestingPlacement::quadtreeSplitsAndKeepsStraddlingEntries()
{
    SpatialQuadtree tree;
    const ClipperLib::Path path = pathBox(0, 0, 1, 1);
    // All nine lie in the upper-x, upper-y quarter of the root's bounds.
    for (int i = 0; i < 9; ++i)
        tree.insert(path, bounds(60 + 4 * i, 60, 62 + 4 * i, 70));
    // The bounds passed in are what places an entry; the tiny path is the same for all nine. The
    // root's bounds reach from the origin to (94, 70), so it splits at x = 47 and y = 35. Each
    // entry starts at 60 or more on both axes and sinks into children[3], which leaves no entry in
    // the root itself.
    QVERIFY(!tree.root()->isLeaf());
    QVERIFY(tree.root()->entries.empty());
    QVERIFY(sameBounds(tree.root()->bounds, bounds(0, 0, 94, 70)));
    QCOMPARE(entriesBelow(tree.root()->children[3].get()), 9);
    QCOMPARE(tree.count(), 9);

    // Spans x from 40 to 55 and y from 30 to 40, across both split lines at 47 and 35. No child
    // can hold it whole, so it has to stay in the root.
    ClipperLib::Path straddling = pathBox(40, 30, 15, 10);
    tree.insert(straddling, bounds(40, 30, 55, 40));
    QCOMPARE(tree.root()->entries.size(), std::size_t(1));
    QCOMPARE(tree.count(), 10);

    std::vector<const ClipperLib::Path *> found;
    // The other nine entries start at x = 60, beyond this range, so the straddling one must be
    // found in the inner node itself and not in a leaf.
    tree.query(bounds(41, 31, 54, 39), found);
    QCOMPARE(found.size(), std::size_t(1));
    QCOMPARE(*found.front(), straddling);
    // A copy is kept: changing the caller's path changes nothing in the tree.
    straddling.clear();
    QCOMPARE(found.front()->size(), std::size_t(4));

    // Emptied first so that the size below counts the hits of one query.
    found.clear();
    tree.query(bounds(0, 0, 100, 100), found);
    QCOMPARE(found.size(), std::size_t(10));
}

void TestNestingPlacement::quadtreeQueryReportsTouchingEntries()
{
    SpatialQuadtree tree;
    tree.insert(pathBox(10, 10, 10, 10), bounds(10, 10, 20, 20));
    std::vector<const ClipperLib::Path *> found;
    // The query range begins at x = 20, exactly where the entry ends. Bounds are closed intervals,
    // so a shared edge counts as a hit, and so does the single shared corner (20, 20) in the next
    // query.
    tree.query(bounds(20, 12, 30, 18), found);
    QCOMPARE(found.size(), std::size_t(1));
    found.clear();
    tree.query(bounds(20, 20, 25, 25), found);
    QCOMPARE(found.size(), std::size_t(1));
    found.clear();
    // One unit further right there is a gap, and the entry must no longer be reported.
    tree.query(bounds(21, 10, 25, 25), found);
    QVERIFY(found.empty());
}

void TestNestingPlacement::quadtreeDeepNodeIsNotSplit()
{
    SpatialQuadtree tree;
    QuadtreeNode node;
    node.bounds = bounds(0, 0, 1000, 1000);
    const ClipperLib::Path path = pathBox(0, 0, 1, 1);
    // The last argument is the depth at which the node is taken to lie. Fifty entries are far more
    // than the nine that split the root in the test above, but at depth 10 the node must stay a
    // leaf, which bounds the recursion.
    for (int i = 0; i < 50; ++i)
        tree.insert(&node, QuadtreeEntry{bounds(i, i, i + 1, i + 1), &path}, 10);
    QVERIFY(node.isLeaf());
    std::vector<const ClipperLib::Path *> found;
    SpatialQuadtree::query(&node, bounds(0, 0, 100, 100), found);
    // The entries share one path pointer and are still reported fifty times: a query gives one
    // result per entry and does not merge equal pointers.
    QCOMPARE(found.size(), std::size_t(50));
}

void TestNestingPlacement::quadtreeRootGrowsFromTheOrigin()
{
    SpatialQuadtree tree;
    tree.insert(pathBox(5, 5, 5, 5), bounds(5, 5, 10, 10));
    // The entry starts at (5, 5), but the root covers it together with the origin, so its lower
    // bounds stay at 0.
    QVERIFY(sameBounds(tree.root()->bounds, bounds(0, 0, 10, 10)));
    tree.clear();
    QCOMPARE(tree.count(), 0);
    // Clearing must also reset the bounds; otherwise the next insertions would be sorted by split
    // lines left over from the old extent.
    QVERIFY(sameBounds(tree.root()->bounds, bounds(0, 0, 0, 0)));
}

void TestNestingPlacement::toPathRoundsAndSaturates()
{
    // Scaled by 1000, 0.0015 becomes 1.5 and rounds to 2, while -0.0015 rounds to -2, so halves go
    // away from zero. The value 5e9 scales to 5e12, far outside the 32-bit range, and is held at
    // its end instead of wrapping round.
    const QPolygonF polygon({QPointF(0.0015, -0.0015), QPointF(1.2344, 5e9), QPointF(-5e9, 2.0)});
    const ClipperLib::Path path = PolygonNesting::toPath(polygon);
    QCOMPARE(path.size(), std::size_t(3));
    QCOMPARE(path[0].X, ClipperLib::cInt(2));
    QCOMPARE(path[0].Y, ClipperLib::cInt(-2));
    QCOMPARE(path[1].X, ClipperLib::cInt(1234));
    QCOMPARE(path[1].Y, ClipperLib::cInt(2147483647));
    // The lowest 32-bit value is written as a difference because 2147483648 does not fit an int
    // before the minus sign is applied.
    QCOMPARE(path[2].X, ClipperLib::cInt(-2147483647 - 1));
    // Going back divides by the same factor: 2.0 becomes 2000 and returns as 2.0.
    QCOMPARE(PolygonNesting::toPolygon(path).at(2).y(), 2.0);
}

void TestNestingPlacement::grouping_data()
{
    QTest::addColumn<QVector<QPolygonF>>("contours");
    // One number per expected group, in the order of the result, giving how many holes that group
    // has.
    QTest::addColumn<QVector<int>>("holesPerGroup");
    QTest::newRow("two disjoint squares") << QVector<QPolygonF>{box(0, 0, 10, 10), box(20, 0, 10, 10)}
                                          << QVector<int>{0, 0};
    // The inner square is listed first, so the outer contour has to be found by containment and
    // not by its position in the input.
    QTest::newRow("square in a square") << QVector<QPolygonF>{box(2, 2, 6, 6), box(0, 0, 10, 10)}
                                        << QVector<int>{1};
    // Nesting is not followed level by level: the innermost square is listed as a second hole of
    // the outer contour, not as a part of its own.
    QTest::newRow("island in the hole")
        << QVector<QPolygonF>{box(0, 0, 30, 30), box(5, 5, 20, 20), box(10, 10, 5, 5)} << QVector<int>{2};
}

void TestNestingPlacement::grouping()
{
    QFETCH(QVector<QPolygonF>, contours);
    QFETCH(QVector<int>, holesPerGroup);
    const QVector<PolygonGroup> groups = PolygonNesting::groupPolygons(contours);
    // The sizes must agree before the loop, which indexes both lists with the same i.
    QCOMPARE(groups.size(), holesPerGroup.size());
    for (int i = 0; i < groups.size(); ++i)
        QCOMPARE(groups.at(i).holes.size(), holesPerGroup.at(i));
    if (holesPerGroup.size() == 1) {
        // The outer contour is the one that holds every other.
        QCOMPARE(groups.first().outer.boundingRect().width(), contours.size() == 2 ? 10.0 : 30.0);
    }
}

void TestNestingPlacement::isWithinBoundsNeedsPositiveOrientation()
{
    QScopedPointer<PolygonNesting> nesting(makeNesting(box(0, 0, 100, 100)));
    const ClipperLib::Path sheet = nesting->sheetPath();
    QVERIFY(nesting->isWithinBounds(pathBox(10000, 10000, 20000, 20000), sheet));
    ClipperLib::Path reversedSquare = pathBox(10000, 10000, 20000, 20000);
    std::reverse(reversedSquare.begin(), reversedSquare.end());
    // The same square lies inside the sheet, but run the other way it is refused, so callers have
    // to pass paths with positive orientation.
    QVERIFY(!nesting->isWithinBounds(reversedSquare, sheet));
    // Reaches from x = 90000 to 110000 and so sticks out of the sheet, which ends at 100000. The
    // next one lies wholly outside and does not even touch it.
    QVERIFY(!nesting->isWithinBounds(pathBox(90000, 10000, 20000, 20000), sheet));
    QVERIFY(!nesting->isWithinBounds(pathBox(200000, 10000, 20000, 20000), sheet));

    bool answer = false;
    // Calls the method by name through the meta-object, which works only if it is declared as a
    // slot or invokable with matching type names. The direct connection runs it at once, as a
    // return value needs.
    QVERIFY(QMetaObject::invokeMethod(nesting.data(), "isWithinBounds", Qt::DirectConnection,
                                      Q_RETURN_ARG(bool, answer),
                                      Q_ARG(ClipperLib::Path, pathBox(10000, 10000, 20000, 20000)),
                                      Q_ARG(ClipperLib::Path, sheet)));
    QVERIFY(answer);
}

void TestNestingPlacement::singlePartLandsAtTheTopLeft()
{
    QScopedPointer<PolygonNesting> nesting(makeNesting(box(0, 0, 100, 100)));
    // The spy has to be connected before the run, because the first progress message is sent
    // during placeGroups.
    QSignalSpy progress(nesting.data(), &PolygonNesting::progressUpdated);
    const QVector<PolygonGroup> placed = nesting->placeGroups({PolygonGroup{box(0, 0, 10, 10), {}}});
    QCOMPARE(placed.size(), 1);
    // With y pointing up, the top left means x = 0 and an upper edge at 100, so a part 10 high has
    // its lower edge at 90.
    QCOMPARE(placed.first().outer.boundingRect(), QRectF(0, 90, 10, 10));
    // One message at the start, one for each group and one at the end.
    QCOMPARE(progress.size(), 3);
    QCOMPARE(progress.at(0), QVariantList({0, QStringLiteral("Starting nesting process...")}));
    QCOMPARE(progress.at(1), QVariantList({0, QStringLiteral("Processing group 1 of 1")}));
    QCOMPARE(progress.at(2), QVariantList({100, QStringLiteral("Completed: Placed 1 of 1 groups (Skipped 0)")}));
}

void TestNestingPlacement::partLargerThanTheSheetIsSkipped()
{
    QScopedPointer<PolygonNesting> nesting(makeNesting(box(0, 0, 100, 100)));
    QSignalSpy progress(nesting.data(), &PolygonNesting::progressUpdated);
    const QVector<PolygonGroup> placed = nesting->placeGroups(
        {PolygonGroup{box(0, 0, 120, 20), {}}, PolygonGroup{box(0, 0, 30, 30), {}}});
    QCOMPARE(placed.size(), 1);
    // The skipped part leaves no trace on the sheet: the second one lands in the top left corner,
    // where 100 - 30 gives 70.
    QCOMPARE(placed.first().outer.boundingRect(), QRectF(0, 70, 30, 30));
    QCOMPARE(progress.size(), 4);
    // The percentage tells how many groups were dealt with before this one, placed or not: 1 of 2
    // is 50.
    QCOMPARE(progress.at(2), QVariantList({50, QStringLiteral("Processing group 2 of 2")}));
    QCOMPARE(progress.last(), QVariantList({100, QStringLiteral("Completed: Placed 1 of 2 groups (Skipped 1)")}));
}

void TestNestingPlacement::emptyGroupListReportsNothingPlaced()
{
    QScopedPointer<PolygonNesting> nesting(makeNesting(box(0, 0, 100, 100)));
    QSignalSpy progress(nesting.data(), &PolygonNesting::progressUpdated);
    QVERIFY(nesting->placeGroups({}).isEmpty());
    QCOMPARE(progress.size(), 2);
    // With no groups the run must still finish at 100 percent, and the group count must not be
    // used as a divisor.
    QCOMPARE(progress.last(), QVariantList({100, QStringLiteral("Completed: Placed 0 of 0 groups (Skipped 0)")}));
}

void TestNestingPlacement::partsTouchWithoutSpacingAndKeepApartWithIt()
{
    // Steps of 5 units: the second part is tried right beside the first.
    const QVector<PolygonGroup> parts{PolygonGroup{box(0, 0, 10, 10), {}}, PolygonGroup{box(0, 0, 10, 10), {}}};
    QScopedPointer<PolygonNesting> touching(makeNesting(box(0, 0, 100, 100), 0.0));
    QVector<PolygonGroup> placed = touching->placeGroups(parts);
    QCOMPARE(placed.size(), 2);
    // The first part ends at x = 10 and the next step is x = 10 too. Edges that merely touch are
    // no collision when the spacing is 0.
    QCOMPARE(placed.at(1).outer.boundingRect(), QRectF(10, 90, 10, 10));

    QScopedPointer<PolygonNesting> spaced(makeNesting(box(0, 0, 100, 100), 2.0));
    placed = spaced->placeGroups(parts);
    QCOMPARE(placed.size(), 2);
    // At x = 10 the gap would be 0, less than the 2 units asked for. The next step, x = 15, leaves
    // 5, so the gap comes from the step and may be larger than the spacing.
    QCOMPARE(placed.at(1).outer.boundingRect(), QRectF(15, 90, 10, 10));
}

void TestNestingPlacement::partGoesIntoTheHoleOfAFrame()
{
    QScopedPointer<PolygonNesting> nesting(makeNesting(box(0, 0, 40, 40)));
    const PolygonGroup frame{box(0, 0, 40, 40), {box(10, 10, 20, 20)}};
    // The frame covers the whole sheet, so the hole from 10 to 30 is the one free area left. The
    // frame is first in the list and must be placed first for the small part to find its hole.
    const QVector<PolygonGroup> placed = nesting->placeGroups({frame, PolygonGroup{box(0, 0, 5, 5), {}}});
    QCOMPARE(placed.size(), 2);
    QCOMPARE(placed.at(0).outer.boundingRect(), QRectF(0, 0, 40, 40));
    const QRectF part = placed.at(1).outer.boundingRect();
    QVERIFY2(QRectF(10, 10, 20, 20).contains(part), qPrintable(QStringLiteral("%1 %2").arg(part.x()).arg(part.y())));
}

void TestNestingPlacement::placementRunForgetsIndexedPlacements()
{
    QScopedPointer<PolygonNesting> nesting(makeNesting(box(0, 0, 100, 100)));
    const ClipperLib::Path part = pathBox(0, 0, 10000, 10000);
    // Records the part both in the list of placed paths and in the spatial index, which gives the
    // next run something to forget.
    QVERIFY(nesting->tryPlaceIndexed(part, {}, PolygonNesting::pathBounds(part), 0, 0, 0));
    QCOMPARE(nesting->placedPathList().size(), std::size_t(1));
    // An empty run is enough to show the reset, since it places nothing that could change the
    // counts.
    nesting->placeGroups({});
    QVERIFY(nesting->placedPathList().empty());
    QCOMPARE(nesting->spatialIndex().count(), 0);
    // The same spot is free again for the indexed placement.
    QVERIFY(nesting->tryPlaceIndexed(part, {}, PolygonNesting::pathBounds(part), 0, 0, 0));
}

void TestNestingPlacement::canPlacePolygonOutsideTheSheet()
{
    QScopedPointer<PolygonNesting> nesting(makeNesting(box(0, 0, 100, 100)));
    const ClipperLib::Path sheet = nesting->sheetPath();
    // The right edge falls exactly on the sheet's edge, 90000 + 10000 = 100000, which is allowed.
    // One path unit more, a thousandth of a sheet unit, is refused.
    QVERIFY(nesting->canPlacePolygon(pathBox(90000, 0, 10000, 10000), {}, sheet, 0));
    QVERIFY(!nesting->canPlacePolygon(pathBox(90001, 0, 10000, 10000), {}, sheet, 0));
    // The obstacle is far away, so the refusal has to come from the sheet test, which must also
    // work when other parts are present.
    QVERIFY(!nesting->canPlacePolygon(pathBox(-1, 0, 10000, 10000), {pathBox(50000, 50000, 100, 100)}, sheet, 0));
}

void TestNestingPlacement::canPlacePolygonKeepsTheSpacing()
{
    QScopedPointer<PolygonNesting> nesting(makeNesting(box(0, 0, 100, 100)));
    const ClipperLib::Path sheet = nesting->sheetPath();
    const ClipperLib::Path candidate = pathBox(10000, 10000, 10000, 10000);
    // The obstacle starts 1 unit to the right: its box misses the candidate's,
    // so only the spacing can keep them apart.
    const ClipperLib::Paths apart{pathBox(21000, 10000, 10000, 10000)};
    // The candidate ends at x = 20000 and the obstacle starts at 21000, a gap of 1000: enough for
    // a spacing of 500, too little for 1500.
    QVERIFY(nesting->canPlacePolygon(candidate, apart, sheet, 500));
    QVERIFY(!nesting->canPlacePolygon(candidate, apart, sheet, 1500));
    // Boxes that meet diagonally while the parts stay apart.
    const ClipperLib::Path triangle{{20000, 26000}, {26000, 20000}, {26000, 26000}};
    // The two boxes meet at (20000, 20000), but the slanted side x + y = 46000 is 6000 / 1.414,
    // about 4243 units, from that corner. A spacing of 1000 fits in between and 6000 does not, so
    // the answer must come from the outlines and not from the boxes.
    QVERIFY(nesting->canPlacePolygon(candidate, {triangle}, sheet, 1000));
    QVERIFY(!nesting->canPlacePolygon(candidate, {triangle}, sheet, 6000));
}

void TestNestingPlacement::placeOnGridStaysOnAnLShapedSheet()
{
    // The lower half is 100 wide, but above y = 50 the sheet is 50 wide. A test against the
    // bounding box alone would let parts land in the missing upper right quarter.
    const QPolygonF sheet({QPointF(0, 0), QPointF(100, 0), QPointF(100, 50), QPointF(50, 50), QPointF(50, 100),
                           QPointF(0, 100)});
    QScopedPointer<PolygonNesting> nesting(makeNesting(sheet));
    const QVector<QPolygonF> contours(7, box(0, 0, 10, 10));
    ClipperLib::Paths placed;
    nesting->placeOnGrid(contours, placed, 0);
    QCOMPARE(placed.size(), std::size_t(7));
    const ClipperLib::Path sheetPath = PolygonNesting::toPath(sheet);
    for (std::size_t i = 0; i < placed.size(); ++i) {
        // Compared with exactly zero, which is possible because grid positions and sheet corners
        // are whole path units.
        QVERIFY2(areaOutside({placed[i]}, sheetPath) == 0.0, qPrintable(QString::number(i)));
        for (std::size_t j = 0; j < i; ++j) {
            ClipperLib::Clipper clipper;
            clipper.AddPath(placed[i], ClipperLib::ptSubject, true);
            clipper.AddPath(placed[j], ClipperLib::ptClip, true);
            ClipperLib::Paths overlap;
            clipper.Execute(ClipperLib::ctIntersection, overlap, ClipperLib::pftEvenOdd, ClipperLib::pftEvenOdd);
            // Parts that share an edge enclose no common area, so their intersection is empty and
            // touching neighbours pass.
            QVERIFY(overlap.empty());
        }
    }
    // The first row of the upper arm holds five; the sixth starts the next row.
    QVERIFY(sameBounds(PolygonNesting::pathBounds(placed[4]), bounds(40000, 90000, 50000, 100000)));
    // The sixth part would begin at x = 50000, off the upper arm, so it wraps to x = 0 one part
    // height lower.
    QVERIFY(sameBounds(PolygonNesting::pathBounds(placed[5]), bounds(0, 80000, 10000, 90000)));
}

void TestNestingPlacement::randomRotationSteps_data()
{
    QTest::addColumn<double>("diameter");
    QTest::addColumn<bool>("coarse");
    // The two rows lie on either side of the size at which the scan changes from fixed steps to
    // steps that grow with the part.
    QTest::newRow("25 units wide") << 25.0 << true;
    QTest::newRow("just under 20 units wide") << 19.99 << false;
}

void TestNestingPlacement::randomRotationSteps()
{
    QFETCH(double, diameter);
    QFETCH(bool, coarse);
    QScopedPointer<PolygonNesting> nesting(makeNesting(box(0, 0, 100, 100)));
    const QVector<QPolygonF> placed = nesting->placeWithRandomRotations({disc(diameter)});
    QCOMPARE(placed.size(), 1);
    // The turning angle is random, so sizes are read from the placed part instead of being
    // computed from the diameter.
    const PathBounds b = PolygonNesting::pathBounds(PolygonNesting::toPath(placed.first()));
    const ClipperLib::cInt width = b.maxX - b.minX;
    const ClipperLib::cInt height = b.maxY - b.minY;
    QCOMPARE(width > 19999, coarse);
    QCOMPARE(height > 19999, coarse);
    // A coarse scan moves by a twentieth of the height: 25000 / 20 = 1250, or 1249 if rounding
    // leaves the turned disc slightly smaller. Below 20000 path units the step is 1000.
    const ClipperLib::cInt step = coarse ? height / 20 : 1000;
    if (coarse)
        QVERIFY(step >= 1249 && step <= 1250);
    // Rows run down from the top by whole steps; the first that fits is taken,
    // at the left edge.
    const ClipperLib::cInt rows = (height + step - 1) / step;
    QCOMPARE(b.minX, ClipperLib::cInt(0));
    // rows is the height divided by the step, rounded up, because the part fits once it has moved
    // down by at least its own height. For a height of 19990 and a step of 1000 that is 20 rows,
    // so the lower edge is at 80000.
    QCOMPARE(b.minY, ClipperLib::cInt(100000) - rows * step);
}

void TestNestingPlacement::randomRotationsNeverOverlap()
{
    const double spacing = 2.0;
    QScopedPointer<PolygonNesting> nesting(makeNesting(box(0, 0, 100, 60), spacing));
    // Given apart, so that each is a part of its own.
    const QVector<QPolygonF> contours{box(0, 0, 30, 20), box(40, 0, 25, 25), box(80, 0, 20, 10),
                                      box(120, 0, 18, 12)};
    const QVector<QPolygonF> placed = nesting->placeWithRandomRotations(contours);
    // Random angles can leave too little room for the last part, so three of the four are enough.
    QVERIFY(placed.size() >= 3);
    const ClipperLib::Path sheet = PolygonNesting::toPath(box(0, 0, 100, 60));
    for (int i = 0; i < placed.size(); ++i) {
        const ClipperLib::Path later = PolygonNesting::toPath(placed.at(i));
        QCOMPARE(areaOutside({later}, sheet), 0.0);
        ClipperLib::ClipperOffset offsetter(2.0, 0.25);
        offsetter.AddPath(later, ClipperLib::jtMiter, ClipperLib::etClosedPolygon);
        ClipperLib::Paths grown;
        // The later part is grown by 2 * 1000 path units while the earlier ones keep their size,
        // so the full spacing is applied once to each pair. The miter joins keep the grown corners
        // square.
        offsetter.Execute(grown, spacing * 1000);
        for (int j = 0; j < i; ++j) {
            ClipperLib::Clipper clipper;
            clipper.AddPath(PolygonNesting::toPath(placed.at(j)), ClipperLib::ptSubject, true);
            clipper.AddPaths(grown, ClipperLib::ptClip, true);
            ClipperLib::Paths overlap;
            clipper.Execute(ClipperLib::ctIntersection, overlap, ClipperLib::pftEvenOdd, ClipperLib::pftEvenOdd);
            // An empty intersection with the grown outline means the two parts are at least the
            // spacing apart; the message names the pair that failed.
            QVERIFY2(overlap.empty(), qPrintable(QStringLiteral("%1 meets %2").arg(i).arg(j)));
        }
    }
}

void TestNestingPlacement::spiralPlaceSteps_data()
{
    QTest::addColumn<double>("side");
    QTest::addColumn<double>("part");
    QTest::addColumn<bool>("coarse");
    QTest::addColumn<qlonglong>("step");
    // From the second corner the spiral's k-th try sits k steps down and left;
    // the first that clears the top is taken.
    QTest::newRow("fine, large region") << 100.0 << 10.0 << false << qlonglong(8000);
    QTest::newRow("coarse, large region") << 100.0 << 10.0 << true << qlonglong(15000);
    // The step shrinks with the region but not below 3000. In the rows above, the coarse flag
    // raises it from 8000 to 15000 for the same region and part.
    QTest::newRow("small region, minimum step") << 20.0 << 5.0 << false << qlonglong(3000);
}

void TestNestingPlacement::spiralPlaceSteps()
{
    QFETCH(double, side);
    QFETCH(double, part);
    QFETCH(bool, coarse);
    QFETCH(qlonglong, step);
    QScopedPointer<PolygonNesting> nesting(makeNesting(box(0, 0, side, side)));
    const ClipperLib::Path outer = PolygonNesting::toPath(box(0, 0, part, part));
    const PathBounds g = PolygonNesting::pathBounds(outer);
    // The call's result is read from the object's state: a success must appear once in the path
    // list and once in the index.
    nesting->spiralPlace(nesting->sheetPath(), g, coarse, outer, {}, 0);
    QCOMPARE(nesting->placedPathList().size(), std::size_t(1));
    QCOMPARE(nesting->spatialIndex().count(), 1);
    const ClipperLib::cInt sidePath = ClipperLib::cInt(side * 1000);
    const ClipperLib::cInt partPath = ClipperLib::cInt(part * 1000);
    // Division rounded up: the part starts with its lower edge at the top of the sheet and must
    // sink by at least its height. In the first row 10000 / 8000 gives k = 2.
    const ClipperLib::cInt k = (partPath + step - 1) / step;
    const PathBounds b = PolygonNesting::pathBounds(nesting->placedPathList().front());
    // The same k moves the part on both axes. For the first row x is 100000 - 10000 - 16000 =
    // 74000, and y is 100000 - 16000 = 84000.
    QCOMPARE(b.minX, sidePath - partPath - k * step);
    QCOMPARE(b.minY, sidePath - k * step);
}

void TestNestingPlacement::spiralPlaceSkipsTooWideParts()
{
    QScopedPointer<PolygonNesting> nesting(makeNesting(box(0, 0, 20, 20)));
    // 19 x 5 would fit the sheet, but is wider than the region / 1.1.
    const ClipperLib::Path outer = PolygonNesting::toPath(box(0, 0, 19, 5));
    // The limit is 20000 / 1.1, about 18182 path units, and the part is 19000 wide. It is dropped
    // before any position is tried, so list and index both stay empty.
    nesting->spiralPlace(nesting->sheetPath(), PolygonNesting::pathBounds(outer), false, outer, {}, 0);
    QVERIFY(nesting->placedPathList().empty());
    QCOMPARE(nesting->spatialIndex().count(), 0);
}

void TestNestingPlacement::differenceToPolygonsGivesOuterAndHole()
{
    // Subtracting an inner square leaves a ring, which comes back as two separate polygons, the
    // outline and the hole, converted to sheet units.
    const QVector<QPolygonF> result = PolygonNesting::differenceToPolygons(
        pathBox(0, 0, 10000, 10000), {pathBox(2000, 2000, 6000, 6000)});
    QCOMPARE(result.size(), 2);
    QStringList sizes;
    for (const QPolygonF &polygon : result)
        sizes << QString::number(polygon.boundingRect().width());
    // Clipper's output order is not relied on, so the widths are sorted. They are sorted as text,
    // which puts "10" before "6".
    sizes.sort();
    QCOMPARE(sizes, QStringList({QStringLiteral("10"), QStringLiteral("6")}));
}

void TestNestingPlacement::randomAngleRange()
{
    for (int i = 0; i < 1000; ++i) {
        const double angle = PolygonNesting::randomAngle();
        // The range is half open: 0 may occur, while 360 would be the same turn a second time.
        QVERIFY(angle >= 0.0 && angle < 360.0);
    }
}

INKVANE_TEST_MAIN(TestNestingPlacement)
#include "tst_nestingplacement.moc"
