/*
 * Checks HV_Clipper, which runs Clipper's boolean and offset operations on Qt polygons in
 * millimetres or on integer paths at 1000 units per millimetre. The boolean tests pass polygons in
 * and mostly compare covered area in mm², because the region matters more than where a contour
 * starts. The offset tests fill an OffsetContours with closed paths, open paths and optional
 * groupStarts, then inspect what groupShapes() or keepOuterOnly() leaves in it, or hand it to
 * offset(). Coordinates and distances out of range must surface as a ClipperLib::clipperException
 * with Clipper's own text.
 */
#include "common/GeometryTestSupport.h"
#include "common/GeometryClipperSupport.h"
#include "common/TestMain.h"

#include "geometry/HV_Clipper.h"

#include <cmath>
#include <limits>

using ClipperLib::IntPoint;
using ClipperLib::Path;
using ClipperLib::Paths;

// Lets a Path travel through a QVariant, which addColumn<Path>() and QFETCH(Path, ...) need. The
// macro specialises a Qt template, so it has to stay at global scope, outside the anonymous
// namespace.
Q_DECLARE_METATYPE(ClipperLib::Path)

namespace {

// Sides are in millimetres. With closed set, the first corner is repeated at the end, giving five
// points instead of four, so tests can feed both forms of the same square.
QPolygonF cornerSquare(double x, double y, double side, bool closed = true)
{
    QPolygonF p = poly({{x, y}, {x + side, y}, {x + side, y + side}, {x, y + side}});
    if (closed)
        p.append(p.first());
    return p;
}

// Sides are in Clipper units, so squarePath(0, 0, 10000) is the same square as cornerSquare(0, 0,
// 10). The corners run in the order that Clipper's Orientation() reports as true, an outer
// contour; tests that need a hole reverse the path. The first point is not repeated.
Path squarePath(ClipperLib::cInt x, ClipperLib::cInt y, ClipperLib::cInt side)
{
    return Path{{x, y}, {x + side, y}, {x + side, y + side}, {x, y + side}};
}

// Obtains the range error text from Clipper itself instead of hard-coding it, so the tests keep
// matching if the library words it differently. An empty result means that nothing was thrown.
QString rangeMessage()
{
    ClipperLib::Clipper c;
    try {
        // Three distinct points are needed: Clipper turns down a shorter closed path before it
        // looks at the coordinates, and then no exception would come.
        c.AddPath(Path{{0, 0}, {ClipperLib::hiRange + 1, 0}, {0, 5}}, ClipperLib::ptSubject, true);
    } catch (const ClipperLib::clipperException &e) {
        return QString::fromUtf8(e.what());
    }
    return QString();
}

} // namespace

// Qt Test runs the private slots as test functions; a slot whose name ends in _data supplies the
// rows for the slot of the same name without that ending.
class TestHVClipper : public QObject
{
    Q_OBJECT
private slots:
    void scaling_data();
    void scaling();
    void conversionClosesAndKeepsEmpty();
    void outOfRangeCoordinate_data();
    void outOfRangeCoordinate();
    void offsetDistanceOutOfRange_data();
    void offsetDistanceOutOfRange();
    void uniteOpenOrClosedSquare();
    void subtractWithoutClipsGivesRing();
    void evenOddAndNonZeroUnion();
    void intersect();
    void cleanPolygons();
    void groupShapesOrientsAndGroups();
    void groupShapesMergesOverlappingOuters();
    void keepOuterOnlyRectangleWithContents();
    void keepOuterOnlyIdenticalRectangles();
    void keepOuterOnlyRectangleCandidates_data();
    void keepOuterOnlyRectangleCandidates();
    void keepOuterOnlyLargestRectangles();
    void offsetOpenPolylines_data();
    void offsetOpenPolylines();
    void offsetArcTolerance_data();
    void offsetArcTolerance();
    void roundOffsetUsesArcTolerance_data();
    void roundOffsetUsesArcTolerance();
    void batchedAndSingleRoutesAgree_data();
    void batchedAndSingleRoutesAgree();
    void outerOnlyDropsHoles_data();
    void outerOnlyDropsHoles();
    void miterCorners();
};

void TestHVClipper::scaling_data()
{
    QTest::addColumn<double>("mm");
    QTest::addColumn<qint64>("units");
    QTest::addColumn<double>("back");
    // Scaling truncates toward zero and does not round: 0.0015 mm is 1.5 units and becomes 1, and
    // -0.0015 mm becomes -1, not -2. The way back therefore gives 0.001 mm, not the original
    // value.
    QTest::newRow("0.0015") << 0.0015 << qint64(1) << 0.001;
    QTest::newRow("-0.0015") << -0.0015 << qint64(-1) << -0.001;
    QTest::newRow("0.0019") << 0.0019 << qint64(1) << 0.001;
    QTest::newRow("-0.0019") << -0.0019 << qint64(-1) << -0.001;
    QTest::newRow("0.0009") << 0.0009 << qint64(0) << 0.0;
    QTest::newRow("250.5") << 250.5 << qint64(250500) << 250.5;
    // Far above 32 bits, yet within Clipper's range: -4e12 mm is -4e15 units.
    QTest::newRow("-4e12") << -4e12 << qint64(-4000000000000000) << -4e12;
}

void TestHVClipper::scaling()
{
    QFETCH(double, mm);
    QFETCH(qint64, units);
    QFETCH(double, back);
    const HV_Clipper clipper;
    // A polygon of one point already has its first point equal to its last, so toPaths() adds no
    // closing point and the path has size 1. toPolygon() does append the first point, which is why
    // the way back yields two equal points.
    const Paths paths = clipper.toPaths({poly({{mm, mm}})});
    QCOMPARE(paths.size(), std::size_t(1));
    QCOMPARE(paths[0].size(), std::size_t(1));
    QCOMPARE(qint64(paths[0][0].X), units);
    QCOMPARE(qint64(paths[0][0].Y), units);
    const QPolygonF polygon = clipper.toPolygon(paths[0]);
    QCOMPARE(polygon.size(), 2);
    QCOMPARE(polygon[0], QPointF(back, back));
    QCOMPARE(polygon[1], polygon[0]);
}

void TestHVClipper::conversionClosesAndKeepsEmpty()
{
    const HV_Clipper clipper;
    // The open square gains a closing point and the closed one is left as it is, so both become
    // the same five-point path. The empty polygon keeps its slot, so indices in the result still
    // match the input.
    const Paths paths = clipper.toPaths({cornerSquare(0, 0, 1, false), cornerSquare(0, 0, 1, true), QPolygonF()});
    QCOMPARE(paths.size(), std::size_t(3));
    QCOMPARE(paths[0].size(), std::size_t(5));
    QVERIFY(paths[0] == paths[1]);
    QVERIFY(paths[2].empty());
    QVERIFY(clipper.toPolygon(Path()).isEmpty());

    // The same holds in the other direction: the empty path stays at index 0, and the four-point
    // path comes back as a closed polygon of five points.
    const QList<QPolygonF> back = clipper.toPolygons({Path(), squarePath(0, 0, 1000)});
    QCOMPARE(back.size(), 2);
    QVERIFY(back[0].isEmpty());
    QCOMPARE(back[1], cornerSquare(0, 0, 1, true));
}

void TestHVClipper::outOfRangeCoordinate_data()
{
    QTest::addColumn<double>("value");
    QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN();
    QTest::newRow("infinity") << std::numeric_limits<double>::infinity();
    QTest::newRow("1e300") << 1e300;
    QTest::newRow("-1e300") << -1e300;
    // 5e15 mm is 5e18 units. That still fits a signed 64-bit integer, but it exceeds
    // ClipperLib::hiRange, about 4.6e18, so a check against the integer type alone would let it
    // through.
    QTest::newRow("beyond Clipper's range") << 5e15;
}

// Converting such a value to an integer would be undefined; it must fail
// the way Clipper itself rejects an out-of-range coordinate.
void TestHVClipper::outOfRangeCoordinate()
{
    QFETCH(double, value);
    const QString expected = rangeMessage();
    // Guards the comparisons below: were the expected text empty, a call that throws nothing would
    // leave message empty too and pass.
    QVERIFY(!expected.isEmpty());
    const QList<QPolygonF> input{poly({{0, 0}, {value, 0}, {0, 5}})};
    QString message;
    try {
        HV_Clipper().unite(input);
    } catch (const ClipperLib::clipperException &e) {
        message = QString::fromUtf8(e.what());
    }
    QCOMPARE(message, expected);

    // Cleared so that the text caught from unite() cannot satisfy the second comparison. This part
    // shows that the conversion rejects the value by itself, with no boolean operation behind it.
    message.clear();
    try {
        HV_Clipper().toPaths({poly({{value, 1}})});
    } catch (const ClipperLib::clipperException &e) {
        message = QString::fromUtf8(e.what());
    }
    QCOMPARE(message, expected);
}

void TestHVClipper::offsetDistanceOutOfRange_data()
{
    QTest::addColumn<float>("distance");
    QTest::addColumn<int>("joinType");
    QTest::addColumn<double>("miterLimit");
    QTest::newRow("NaN") << std::numeric_limits<float>::quiet_NaN() << 1 << 3.0;
    QTest::newRow("infinity") << -std::numeric_limits<float>::infinity() << 0 << 3.0;
    QTest::newRow("1e30") << 1e30f << 1 << 3.0;
    // Here the distance alone would fit: 1e14 mm is 1e17 units. A miter may reach the limit times
    // the distance, though, and 1e6 times 1e17 is 1e23, far beyond a 64-bit integer.
    QTest::newRow("miter reach") << 1e14f << 2 << 1e6;
}

// Clipper would round the moved vertices beyond any integer: the offset
// fails with the range error instead.
void TestHVClipper::offsetDistanceOutOfRange()
{
    QFETCH(float, distance);
    QFETCH(int, joinType);
    QFETCH(double, miterLimit);
    HV_Clipper::OffsetContours contours;
    contours.closed = {squarePath(0, 0, 10000)};
    QString message;
    try {
        HV_Clipper().offset(contours, distance, joinType, false, miterLimit, -1.0);
    } catch (const ClipperLib::clipperException &e) {
        message = QString::fromUtf8(e.what());
    }
    QCOMPARE(message, rangeMessage());
    // The counterpart to the miter row: the same figure with a limit of 3 is accepted, so the
    // miter limit takes part in the decision.
    QVERIFY(HV_Clipper::isOffsetDeltaInRange(1e14, 2, 3.0));
}

void TestHVClipper::uniteOpenOrClosedSquare()
{
    const HV_Clipper clipper;
    const QList<QPolygonF> a = clipper.unite({cornerSquare(0, 0, 10, false)});
    const QList<QPolygonF> b = clipper.unite({cornerSquare(0, 0, 10, true)});
    // Compares the lists point by point, so closing the input must change neither the region nor
    // the start point of the result.
    QCOMPARE(a, b);
    QCOMPARE(a.size(), 1);
    QCOMPARE(a[0].size(), 5);
    QCOMPARE(a[0].last(), a[0].first());
    QCOMPARE(regionArea(a), 100.0);
    QVERIFY(clipper.unite({}).isEmpty());
}

void TestHVClipper::subtractWithoutClipsGivesRing()
{
    const HV_Clipper clipper;
    // With nothing to subtract, the subjects are still combined with each other. Both squares run
    // the same way round, yet the inner one becomes a hole: 100 - 36 = 64 mm².
    const QList<QPolygonF> ring = clipper.subtract({cornerSquare(0, 0, 10), cornerSquare(2, 2, 6)}, {});
    QCOMPARE(ring.size(), 2);
    const Paths paths = clipper.toPaths(ring);
    // Area() is negative for a hole, so the plain sum is the net area of the ring. Dividing by 1e6
    // turns square units into mm², as 1 mm is 1000 units along both axes.
    double signedArea = 0;
    for (const Path &p : paths)
        signedArea += ClipperLib::Area(p);
    QCOMPARE(signedArea / 1e6, 64.0);
    QCOMPARE(ClipperLib::PointInPolygon(IntPoint(5000, 5000), paths[0])
                 + ClipperLib::PointInPolygon(IntPoint(5000, 5000), paths[1]),
             2); // the centre is inside both outlines: it lies in the hole

    // The clip spans x from 5 to 15 and y from -1 to 9, so it takes 5 x 9 = 45 mm² out of 100 and
    // leaves a 1 mm strip above the notch.
    const QList<QPolygonF> cut = clipper.subtract({cornerSquare(0, 0, 10)}, {cornerSquare(5, -1, 10)});
    QCOMPARE(regionArea(cut), 55.0);
}

void TestHVClipper::evenOddAndNonZeroUnion()
{
    const HV_Clipper clipper;
    const QList<QPolygonF> squares{cornerSquare(0, 0, 10), cornerSquare(5, 5, 10)};
    // The squares share a 5 x 5 corner. Even-odd leaves that part out, giving 100 + 100 - 2 * 25 =
    // 150 mm², whereas the non-zero union below covers it once, giving 175 mm².
    const QList<QPolygonF> evenOdd = clipper.uniteEvenOdd(squares);
    QCOMPARE(evenOdd.size(), 2);
    QCOMPARE(regionArea(evenOdd), 150.0);
    // Equal areas could hide a different shape, so the region is also compared with the two
    // one-sided differences joined together, which is what even-odd means for two shapes.
    QVERIFY(differenceArea(evenOdd, clipper.subtract({cornerSquare(0, 0, 10)}, {cornerSquare(5, 5, 10)})
                                        + clipper.subtract({cornerSquare(5, 5, 10)}, {cornerSquare(0, 0, 10)}))
            < 1e-9);

    const QList<QPolygonF> nonZero = clipper.unite(squares);
    QCOMPARE(nonZero.size(), 1);
    QCOMPARE(regionArea(nonZero), 175.0);
}

void TestHVClipper::intersect()
{
    const HV_Clipper clipper;
    const QList<QPolygonF> both = clipper.intersect({cornerSquare(0, 0, 10)}, {cornerSquare(5, 5, 10)});
    QCOMPARE(both.size(), 1);
    QCOMPARE(regionArea(both), 25.0);
    QVERIFY(clipper.intersect({cornerSquare(0, 0, 10)}, {}).isEmpty());
    QVERIFY(clipper.intersect({cornerSquare(0, 0, 1)}, {cornerSquare(5, 5, 1)}).isEmpty());
}

void TestHVClipper::cleanPolygons()
{
    const HV_Clipper clipper;
    const QPolygonF openLine = poly({{0, 0}, {5, 5}, {9, 0}});
    // The edges cross at (5, 5), which splits the closed outline into two triangles of 25 mm²
    // each.
    const QPolygonF bowTie = poly({{0, 0}, {10, 10}, {10, 0}, {0, 10}, {0, 0}});
    for (const bool unite : {false, true}) {
        // Closed polygons are processed and come first in the result. The unclosed line and the
        // empty polygon are passed through behind them in input order, hence indices 2 and 3 after
        // the two triangles, whichever mode is used.
        const QList<QPolygonF> cleaned = clipper.cleanPolygons({openLine, bowTie, QPolygonF()}, unite);
        QCOMPARE(cleaned.size(), 4);
        QCOMPARE(cleaned[2], openLine);
        QVERIFY(cleaned[3].isEmpty());
        QCOMPARE(regionArea(cleaned.mid(0, 2)), 50.0);
        for (int i = 0; i < 2; ++i)
            QCOMPARE(cleaned[i].last(), cleaned[i].first());
    }
    QCOMPARE(clipper.cleanPolygons({openLine}, false), QList<QPolygonF>{openLine});

    // Even-odd simplification cancels a doubled square; the union keeps it.
    const QList<QPolygonF> doubled{cornerSquare(0, 0, 10), cornerSquare(0, 0, 10)};
    QVERIFY(clipper.cleanPolygons(doubled, false).isEmpty());
    QCOMPARE(regionArea(clipper.cleanPolygons(doubled, true)), 100.0);
}

void TestHVClipper::groupShapesOrientsAndGroups()
{
    HV_Clipper::OffsetContours contours;
    contours.closed = {squarePath(0, 0, 10000), squarePath(2000, 2000, 6000)};
    // Both squares start out as outer contours, so the opposite orientation found on the inner one
    // afterwards is the work of groupShapes().
    QVERIFY(ClipperLib::Orientation(contours.closed[0]));
    QVERIFY(ClipperLib::Orientation(contours.closed[1]));
    contours.groupShapes();
    QCOMPARE(contours.closed.size(), std::size_t(2));
    // groupStarts holds the index in closed at which a group begins. A single entry of 0 means
    // that the outer contour and its hole form one group.
    QCOMPARE(contours.groupStarts, std::vector<std::uint64_t>{0});
    QVERIFY(ClipperLib::Orientation(contours.closed[0]));
    QVERIFY(!ClipperLib::Orientation(contours.closed[1]));
    QCOMPARE(std::fabs(ClipperLib::Area(contours.closed[1])), 36e6);
    QVERIFY(contours.hasValidGroups());

    // An island in the hole, and a separate shape listed first.
    HV_Clipper::OffsetContours nested;
    nested.closed = {squarePath(50000, 0, 1000), squarePath(4000, 4000, 2000),
                     squarePath(2000, 2000, 6000), squarePath(0, 0, 10000)};
    // Three groups come out of four contours: the separate square, the ring made of the 10000
    // square with its 6000 hole, and the 2000 island. The island is solid again inside the hole,
    // so it starts a group of its own.
    nested.groupShapes(nested.groupStarts);
    QCOMPARE(nested.closed.size(), std::size_t(4));
    QCOMPARE(nested.groupStarts.size(), std::size_t(3));
    // The ring's group is directly followed by the island inside its hole.
    std::size_t ring = 0;
    // Looks the ring up by its outer area, 10000 * 10000 = 100e6, so that the test does not depend
    // on where the separate square ends up.
    while (ring < nested.groupStarts.size()
           && std::fabs(ClipperLib::Area(nested.closed[nested.groupStarts[ring]])) != 100e6)
        ++ring;
    QVERIFY(ring < nested.groupStarts.size());
    const std::size_t ringStart = nested.groupStarts[ring];
    QCOMPARE(std::fabs(ClipperLib::Area(nested.closed[ringStart + 1])), 36e6);
    QVERIFY(ring + 1 < nested.groupStarts.size());
    QCOMPARE(nested.groupStarts[ring + 1], std::uint64_t(ringStart + 2));
    // The area is compared with its sign: positive 4e6 means that the island is oriented as an
    // outer contour and not as a hole.
    QCOMPARE(ClipperLib::Area(nested.closed[ringStart + 2]), 4e6);
    for (const Path &p : nested.closed)
        QCOMPARE(ClipperLib::Orientation(p), std::fabs(ClipperLib::Area(p)) != 36e6);
}

void TestHVClipper::groupShapesMergesOverlappingOuters()
{
    HV_Clipper::OffsetContours contours;
    Path reversed = squarePath(5000, 0, 10000);
    ClipperLib::ReversePath(reversed);
    // One square is reversed and overlaps the other by half. If direction counted, the overlap
    // could cancel; instead they merge into one outline of 15000 x 10000 = 150e6. The empty path
    // leaves no contour and no group behind.
    contours.closed = {squarePath(0, 0, 10000), reversed, Path()};
    contours.groupShapes();
    QCOMPARE(contours.closed.size(), std::size_t(1));
    QCOMPARE(contours.groupStarts, std::vector<std::uint64_t>{0});
    QCOMPARE(ClipperLib::Area(contours.closed[0]), 150e6);

    HV_Clipper::OffsetContours empty;
    // Stale starts that point at contours which do not exist must be cleared, not kept. An empty
    // set of groups then counts as not valid.
    empty.groupStarts = {0, 3};
    empty.groupShapes();
    QVERIFY(empty.closed.empty());
    QVERIFY(empty.groupStarts.empty());
    QVERIFY(!empty.hasValidGroups());
}

void TestHVClipper::keepOuterOnlyRectangleWithContents()
{
    HV_Clipper::OffsetContours contours;
    // The squares end at 96600 in x and 38100 in y, and the triangles further down stay below
    // 97100 and 96900, so they all lie within the 100000 rectangle. The rectangle is listed
    // between the two sets, so contours before it and after it must both go.
    for (int i = 0; i < 250; ++i)
        contours.closed.push_back(squarePath(1000 + (i % 25) * 3900, 1000 + (i / 25) * 3900, 2000));
    Path rectangle{{0, 0}, {100000, 0}, {100000, 100000}, {0, 100000}, {0, 0}};
    contours.closed.push_back(rectangle);
    for (int i = 0; i < 250; ++i) {
        const ClipperLib::cInt x = 2000 + (i % 25) * 3900;
        const ClipperLib::cInt y = 60000 + (i / 25) * 3900;
        contours.closed.push_back(Path{{x, y}, {x + 1500, y}, {x + 700, y + 1800}});
    }
    // Open paths inside go too, even the second one, whose ends lie exactly on the rectangle's
    // border. The path added afterwards starts at x = -100 and so survives, although the rest of
    // it runs inside.
    contours.open = {Path{{10, 10}, {99990, 99990}}, Path{{0, 50000}, {100000, 50000}},
                     Path{{500, 500}, {700, 900}, {300, 100}}};
    const Path outside{{-100, 0}, {5000, 5000}};
    contours.open.push_back(outside);
    contours.keepOuterOnly();
    QCOMPARE(contours.closed.size(), std::size_t(1));
    QVERIFY(contours.closed[0] == rectangle);
    QCOMPARE(contours.open.size(), std::size_t(1));
    QVERIFY(contours.open[0] == outside);
    QVERIFY(contours.groupStarts.empty());
}

void TestHVClipper::keepOuterOnlyIdenticalRectangles()
{
    HV_Clipper::OffsetContours contours;
    const Path first{{0, 0}, {100, 0}, {100, 50}, {0, 50}};
    // The same rectangle as first, begun at the opposite corner. If identical rectangles removed
    // each other, none would remain, so the earlier one has to win.
    const Path second{{100, 50}, {0, 50}, {0, 0}, {100, 0}};
    const Path sameBoxTriangle{{0, 0}, {100, 0}, {50, 50}, {0, 50}, {0, 25}};
    // The five-point shape has the same bounding box as the rectangles without being one. Order
    // settles this tie: the copy listed before the rectangle stays, and the copy listed after it
    // is dropped.
    contours.closed = {sameBoxTriangle, first, second, sameBoxTriangle};
    contours.keepOuterOnly();
    QCOMPARE(contours.closed.size(), std::size_t(2));
    QVERIFY(contours.closed[0] == sameBoxTriangle);
    QVERIFY(contours.closed[1] == first);
}

void TestHVClipper::keepOuterOnlyRectangleCandidates_data()
{
    QTest::addColumn<Path>("candidate");
    QTest::addColumn<bool>("isRectangle");
    QTest::newRow("4 corners") << Path{{0, 0}, {0, 100}, {100, 100}, {100, 0}} << true;
    QTest::newRow("5 points, closed") << Path{{0, 100}, {0, 0}, {100, 0}, {100, 100}, {0, 100}} << true;
    // Four points whose last repeats the first describe a triangle, so counting points is not
    // enough to accept a rectangle.
    QTest::newRow("4 points, last equals first") << Path{{0, 0}, {100, 0}, {100, 100}, {0, 0}} << false;
    QTest::newRow("5 points, open") << Path{{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 1}} << false;
    // Uses the four corners of a square, but in an order that crosses itself, so the corner set
    // alone proves nothing either.
    QTest::newRow("diagonal step") << Path{{0, 0}, {100, 100}, {100, 0}, {0, 100}} << false;
    QTest::newRow("zero height") << Path{{0, 0}, {100, 0}, {100, 0}, {0, 0}} << false;
    QTest::newRow("skewed") << Path{{0, 0}, {100, 0}, {100, 100}, {10, 100}} << false;
    QTest::newRow("triangle") << Path{{0, 0}, {100, 0}, {0, 100}} << false;
}

void TestHVClipper::keepOuterOnlyRectangleCandidates()
{
    QFETCH(Path, candidate);
    QFETCH(bool, isRectangle);
    HV_Clipper::OffsetContours contours;
    // The small square lies inside the candidate's bounding box, except in the zero-height row. It
    // disappears only if the candidate is accepted as a rectangle, so the remaining count, 1 or 2,
    // tells the verdict.
    contours.closed = {candidate, squarePath(40, 40, 10)};
    contours.keepOuterOnly();
    QCOMPARE(contours.closed.size(), std::size_t(isRectangle ? 1 : 2));
}

void TestHVClipper::keepOuterOnlyLargestRectangles()
{
    // 33 rectangles, each with a dot inside; the smallest one is not among
    // the 32 that count, so its dot survives.
    HV_Clipper::OffsetContours contours;
    for (int i = 0; i < 33; ++i) {
        const ClipperLib::cInt x = i * 100000;
        // Square 7 has side 50000 and the others between 51000 and 51032, so it ranks last among
        // the large ones. The dots are rectangles as well, but with side 10 they rank far below.
        const ClipperLib::cInt side = 50000 + (i == 7 ? 0 : 1000 + i);
        contours.closed.push_back(squarePath(x, 0, side));
        contours.closed.push_back(squarePath(x + 100, 100, 10));
    }
    contours.keepOuterOnly();
    // 33 large squares plus one dot remain. The seven squares before number 7 have lost their
    // dots, which puts it at index 7 and its own dot at index 8, so input order is kept.
    QCOMPARE(contours.closed.size(), std::size_t(34));
    QVERIFY(contours.closed[7] == squarePath(700000, 0, 50000));
    QVERIFY(contours.closed[8] == squarePath(700100, 100, 10));
}

void TestHVClipper::offsetOpenPolylines_data()
{
    QTest::addColumn<float>("distance");
    // The rows here show the codes in use: 0 is square, 1 is round and 2 is miter.
    QTest::addColumn<int>("joinType");
    QTest::addColumn<double>("expectedArea");
    QTest::addColumn<double>("tolerance");
    // A 10 x 10 square and a 10 mm line well away from it.
    QTest::newRow("round, 1") << 1.0f << 1 << (140 + M_PI) + (20 + M_PI) << 0.03;
    // The square grows to 12 x 12 = 144 mm², less four cut corners. A cut at distance 1 along the
    // diagonal removes a triangle of height √2 - 1, and so of area (√2 - 1)² = 3 - 2√2. The line
    // becomes 12 x 2 = 24 mm² because its ends are extended by 1 as well.
    QTest::newRow("square, 1") << 1.0f << 0 << (144.0 - 4 * (3 - 2 * std::sqrt(2.0))) + 24.0 << 0.001;
    QTest::newRow("miter, 1") << 1.0f << 2 << 144.0 + 24.0 << 1e-9;
    // Inward, the square shrinks to 8 x 8 = 64 mm² and the line contributes nothing, as it has no
    // inside to shrink.
    QTest::newRow("round, -1") << -1.0f << 1 << 64.0 << 1e-9;
    QTest::newRow("square, -1") << -1.0f << 0 << 64.0 << 1e-9;
}

void TestHVClipper::offsetOpenPolylines()
{
    QFETCH(float, distance);
    QFETCH(int, joinType);
    QFETCH(double, expectedArea);
    QFETCH(double, tolerance);
    HV_Clipper::OffsetContours contours;
    contours.closed = {squarePath(0, 0, 10000)};
    contours.open = {Path{{50000, 0}, {60000, 0}}};
    // The last argument, -1.0, requests the automatic arc tolerance. Round arcs are made of
    // chords, so their area falls slightly short of the exact one; that is why the round row has
    // the widest tolerance.
    const QList<QPolygonF> result = HV_Clipper().offset(contours, distance, joinType, false, 3.0, -1.0);
    QVERIFY(qAbs(regionArea(result) - expectedArea) < tolerance);
    for (const QPolygonF &p : result)
        QCOMPARE(p.last(), p.first());
}

void TestHVClipper::offsetArcTolerance_data()
{
    QTest::addColumn<float>("distance");
    QTest::addColumn<int>("joinType");
    QTest::addColumn<double>("requested");
    QTest::addColumn<double>("expected");
    QTest::newRow("round, 10, automatic") << 10.0f << 1 << -1.0 << 12.0;
    // Zero asks for the automatic value just as a negative number does, and an inward distance
    // gets the same value as an outward one of equal size.
    QTest::newRow("round, -10, automatic") << -10.0f << 1 << 0.0 << 12.0;
    QTest::newRow("round, 0.1, automatic") << 0.1f << 1 << -1.0 << 0.25;
    QTest::newRow("round, 10, given") << 10.0f << 1 << 3.0 << 3.0;
    // A given tolerance counts for round joins alone: here 3.0 is ignored and 0.25 is used.
    QTest::newRow("square, 10, given") << 10.0f << 0 << 3.0 << 0.25;
    QTest::newRow("miter, 10, automatic") << 10.0f << 2 << -1.0 << 0.25;
}

void TestHVClipper::offsetArcTolerance()
{
    QFETCH(float, distance);
    QFETCH(int, joinType);
    QFETCH(double, requested);
    QFETCH(double, expected);
    QVERIFY(qAbs(HV_Clipper::offsetArcTolerance(distance, joinType, requested) - expected) < 1e-12);
}

void TestHVClipper::roundOffsetUsesArcTolerance_data()
{
    QTest::addColumn<float>("distance");
    QTest::addColumn<double>("arcTolerance");
    QTest::newRow("10 mm") << 10.0f << 12.0;
    QTest::newRow("0.1 mm") << 0.1f << 0.25;
}

// The offset must be exactly what Clipper makes with that tolerance, and
// differ from what a much finer one makes.
void TestHVClipper::roundOffsetUsesArcTolerance()
{
    QFETCH(float, distance);
    QFETCH(double, arcTolerance);
    HV_Clipper::OffsetContours contours;
    contours.closed = {squarePath(0, 0, 10000)};
    contours.open = {Path{{50000, 0}, {60000, 0}}};
    const QList<QPolygonF> result = HV_Clipper().offset(contours, distance, 1, false, 3.0, -1.0);

    // Rebuilds the offset with plain Clipper calls, adding the closed paths before the open ones.
    // The result is compared point by point, so both the order of the paths and the end types
    // matter.
    const auto direct = [&](double tolerance) {
        ClipperLib::ClipperOffset reference(3.0, tolerance);
        reference.AddPaths(contours.closed, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
        reference.AddPaths(contours.open, ClipperLib::jtRound, ClipperLib::etOpenRound);
        Paths solution;
        // The distance is scaled in float and widened afterwards. Scaling in double could give a
        // slightly different delta for 0.1f and so other vertices.
        reference.Execute(solution, double(distance * 1000.0f));
        return HV_Clipper().toPolygons(solution);
    };
    QCOMPARE(result, direct(arcTolerance));
    // Proves that the comparison above is sensitive to the tolerance: a quarter of it, 3 instead
    // of 12 for the 10 mm row, gives finer arcs and so other points.
    QVERIFY(result != direct(arcTolerance / 4));
}

void TestHVClipper::batchedAndSingleRoutesAgree_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("joinType");
    QTest::addColumn<float>("distance");
    QTest::addColumn<int>("pitch");
    // 16 and 17 stand on either side of the point where batching begins.
    QTest::newRow("16 round") << 16 << 1 << 1.5f << 4000;
    QTest::newRow("17 round") << 17 << 1 << 1.5f << 4000;
    QTest::newRow("17 miter") << 17 << 2 << 1.5f << 4000;
    // Inward offsets of overlapping contours differ by Clipper's corner
    // loops, which batching resolves earlier; the rings stay apart here.
    QTest::newRow("17 inward") << 17 << 0 << -0.5f << 6000;
    QTest::newRow("60 square") << 60 << 0 << 1.5f << 4000;
}

// The same items offset as groups (batched beyond 16) and ungrouped (one
// Clipper problem) cover the same region.
void TestHVClipper::batchedAndSingleRoutesAgree()
{
    QFETCH(int, count);
    QFETCH(int, joinType);
    QFETCH(float, distance);
    QFETCH(int, pitch);
    HV_Clipper::OffsetContours grouped;
    // 7 shares no factor with 16, 17 or 60, so (i * 7) % count reaches each column once, out of
    // order. Rings are 5000 wide: a pitch of 4000 makes adjacent columns overlap in x, while 6000
    // leaves a gap of 1000.
    for (int i = 0; i < count; ++i) {
        // Rings scattered in a zig-zag so that sorting matters; neighbours overlap.
        const ClipperLib::cInt x = ((i * 7) % count) * pitch;
        const ClipperLib::cInt y = (i % 3) * 3000;
        grouped.closed.push_back(squarePath(x, y, 5000));
        Path hole = squarePath(x + 1500, y + 1500, 2000);
        ClipperLib::ReversePath(hole);
        grouped.closed.push_back(hole);
        // Each ring adds two contours, the outer one and then its reversed hole, so group i starts
        // at index 2 * i.
        grouped.groupStarts.push_back(std::uint64_t(2 * i));
    }
    grouped.open = {Path{{0, -5000}, {40000, -7000}}, Path{{3000, 20000}, {3000, 30000}}};
    QVERIFY(grouped.hasValidGroups());
    // Copied before the starts are cleared, so both routes get identical contours and differ in
    // the grouping alone.
    HV_Clipper::OffsetContours ungrouped = grouped;
    ungrouped.groupStarts.clear();

    const HV_Clipper clipper;
    const QList<QPolygonF> batched = clipper.offset(grouped, distance, joinType, false, 3.0, -1.0);
    const QList<QPolygonF> single = clipper.offset(ungrouped, distance, joinType, false, 3.0, -1.0);
    QVERIFY(!batched.isEmpty());
    const double area = regionArea(single);
    QVERIFY(area > 0);
    // The routes may round intersections differently, so the differing area is measured relative
    // to the whole, at most one part in ten thousand, instead of comparing points.
    QVERIFY2(differenceArea(batched, single) < 1e-4 * area,
             qPrintable(QString::number(differenceArea(batched, single))));

    // The outer-only forms of both routes agree too.
    const QList<QPolygonF> batchedOuter = clipper.offset(grouped, distance, joinType, true, 3.0, -1.0);
    const QList<QPolygonF> perContour = clipper.offset(ungrouped, distance, joinType, true, 3.0, -1.0);
    QVERIFY(differenceArea(batchedOuter, perContour) < 1e-4 * area);
}

void TestHVClipper::outerOnlyDropsHoles_data()
{
    QTest::addColumn<bool>("grouped");
    QTest::addColumn<int>("rings");
    QTest::newRow("one ring, single route") << false << 1;
    QTest::newRow("one ring, grouped") << true << 1;
    QTest::newRow("20 rings, batched") << true << 20;
    QTest::newRow("20 rings, per contour") << false << 20;
}

void TestHVClipper::outerOnlyDropsHoles()
{
    QFETCH(bool, grouped);
    QFETCH(int, rings);
    HV_Clipper::OffsetContours contours;
    for (int i = 0; i < rings; ++i) {
        contours.closed.push_back(squarePath(i * 20000, 0, 10000));
        Path hole = squarePath(i * 20000 + 2000, 2000, 6000);
        ClipperLib::ReversePath(hole);
        contours.closed.push_back(hole);
        if (grouped)
            contours.groupStarts.push_back(std::uint64_t(2 * i));
    }
    const HV_Clipper clipper;
    // A ring grows from 10 to 12 mm outside, and its hole shrinks from 6 to 4 mm. Outer only gives
    // 144 mm² per ring; with holes it is 144 - 16 = 128. The rings are 20 mm apart, so the grown
    // outlines do not meet.
    const QList<QPolygonF> outer = clipper.offset(contours, 1.0f, 2, true, 3.0, -1.0);
    QCOMPARE(outer.size(), rings);
    QCOMPARE(regionArea(outer), rings * 144.0);
    const QList<QPolygonF> all = clipper.offset(contours, 1.0f, 2, false, 3.0, -1.0);
    QCOMPARE(all.size(), 2 * rings);
    QCOMPARE(regionArea(all), rings * (144.0 - 16.0));

    // A shape that vanishes inward leaves nothing, not a degenerate contour.
    HV_Clipper::OffsetContours tiny;
    // Moving inward by 1 mm uses up the 1 mm square entirely, while the 10 mm one remains. A
    // closed triangle already has four points, so a smaller polygon would enclose nothing.
    tiny.closed = {squarePath(0, 0, 1000), squarePath(5000, 0, 10000)};
    const QList<QPolygonF> shrunk = clipper.offset(tiny, -1.0f, 0, true, 3.0, -1.0);
    QCOMPARE(shrunk.size(), 1);
    for (const QPolygonF &p : shrunk)
        QVERIFY(p.size() >= 4);
}

void TestHVClipper::miterCorners()
{
    // A right angle stays within the limit; a 20° spike (miter ratio 5.8)
    // is squared off at limit 3 and kept sharp at limit 10.
    HV_Clipper::OffsetContours contours;
    contours.closed = {squarePath(0, 0, 10000)};
    const HV_Clipper clipper;
    QCOMPARE(regionArea(clipper.offset(contours, 1.0f, 2, false, 3.0, -1.0)), 144.0);
    HV_Clipper::OffsetContours spike;
    // The two base angles are about 80°, a miter ratio near 1.56 that is under both limits, so the
    // difference between the two areas comes from the tip alone.
    spike.closed = {Path{{0, 0}, {20000, 3527}, {0, 7053}}};
    const double squared = regionArea(clipper.offset(spike, 1.0f, 2, false, 3.0, -1.0));
    const double sharp = regionArea(clipper.offset(spike, 1.0f, 2, false, 10.0, -1.0));
    QVERIFY(sharp - squared > 1.0);
}

// The class uses Q_OBJECT inside a source file, so the moc output is included below it, where the
// class definition is visible.
INKVANE_TEST_MAIN(TestHVClipper)
#include "tst_hvclipper.moc"
