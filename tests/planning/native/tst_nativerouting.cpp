/*
 * Tests how routed polygons are recognised on native paths, at two levels. The lower one matches a
 * single polygon against a single path in the path's own direction and reports where along the
 * path it starts. The upper one, geo::routeNativePaths, assigns a list of polygons to a list of
 * sources, allows for reversal, and returns the sources turned and restarted to follow their
 * polygons. Failures are checked by their error code and indices, including which error wins when
 * several apply. No state is kept between slots.
 */
#include "common/TestMain.h"

#include "PlannerGeometrySupport.h"

#include "planning/native/routing/NativePathRouting.h"
#include "planning/native/routing/NativeResultText.h"
#include "planning/native/routing/NativeRouteMatch.h"

#include <QPolygonF>

#include <cmath>
#include <limits>

using namespace PlannerGeometryTest;

namespace {

using RoutingCode = geo::NativePathRoutingErrorCode;
// All bits set stands for an index that does not apply; resultIndexText() prints it as "none".
constexpr std::uint64_t kNone = ~std::uint64_t(0);

// Only maxDeviation is a parameter, because the circle tests choose it relative to the size of
// their circle. The two length tolerances come to the same 0.1 on a 100 mm line; tests of other
// rules loosen them to get past the length check.
geo::NativePathRoutingOptions routingOptions(double maxDeviation = 0.1)
{
    geo::NativePathRoutingOptions options;
    options.maxDeviation = maxDeviation;
    options.closureTolerance = 0.01;
    options.lengthAbsoluteTolerance = 0.1;
    options.lengthRelativeTolerance = 0.001;
    options.maxSamples = 64;
    options.samplesPerSegment = 16;
    options.refinementIterations = 24;
    return options;
}

QPolygonF polygon(const std::vector<QPointF> &points)
{
    QPolygonF result;
    for (const QPointF &p : points)
        result << p;
    return result;
}

// Side 10, counter-clockwise from the origin, each join marked by its tolerance.
geo::NativePath square()
{
    // The joins get 0.1, 0.2 and 0.3 and the seam 0.9. As no two are equal, a test can tell where
    // each join ended up after the path has been given a new start.
    std::vector<geo::NativeJoin> joins(3);
    for (int i = 0; i < 3; ++i)
        joins[i].blendTolerance = 0.1 * (i + 1);
    geo::NativeJoin seam;
    seam.blendTolerance = 0.9;
    return openPath({geo::NativeLine({0, 0}, {10, 0}), geo::NativeLine({10, 0}, {10, 10}),
                     geo::NativeLine({10, 10}, {0, 10}), geo::NativeLine({0, 10}, {0, 0})},
                    joins, geo::NativeClosure::Closed, seam);
}

// The length tables must be built from the very path being matched. Reversal is not tried at this
// level, so a polygon running the other way is simply refused.
geo::NativeRouteMatch match(const geo::NativePath &path, const QPolygonF &routed,
                            const geo::NativePathRoutingOptions &options = routingOptions())
{
    const geo::NativePathLengthTables tables = geo::buildLengthTables(path);
    return geo::matchRoutedPolygon(path, tables, routed, options);
}

// A primitive runs over the parameter range 0 to 1, so its two ends are found by evaluating there;
// endOf() is the counterpart.
geo::NativeVec2 startOf(const geo::NativeSegment &segment)
{
    return geo::evaluatePrimitive(segment.primitive, 0.0).position;
}

geo::NativeVec2 endOf(const geo::NativeSegment &segment)
{
    return geo::evaluatePrimitive(segment.primitive, 1.0).position;
}

} // namespace

class TestNativeRouting : public QObject
{
    Q_OBJECT
private slots:
    void resultText();
    void matchOpenPathInOrder();
    void matchPointsNearSegmentEnds();
    void matchClosedSquareFromSecondCorner();
    void matchWrapsJustBeforeTheEnd();
    void matchRefusesLongerPolygon();
    void matchRefusesClosedPolygonOnOpenPath();
    void matchRefusesTwoDistinctPoints();
    void matchRefusesTwoLaps();
    void matchEarlierPositionWinsTie();
    void matchNeedsSegments();
    void routingEmpty();
    void routingCountMismatch();
    void routingSwappedAndReversed();
    void routingSquareEnteredMidSide();
    void routingIdenticalSourcesAreAmbiguous();
    void routingSmallCircleAmbiguousOrientation();
    void routingAssignmentConflict();
    void routingMissingMatchComesFirst();
    void routingDegenerateSource();
};

void TestNativeRouting::resultText()
{
    QCOMPARE(geo::resultDoubleText(0.1), std::string("0.10000000000000001"));
    QCOMPARE(geo::resultDoubleText(0.5), std::string("0.5"));
    QCOMPARE(geo::resultDoubleText(0.0), std::string("0"));
    QCOMPARE(geo::resultIndexText(kNone), std::string("none"));
    QCOMPARE(geo::resultIndexText(12), std::string("12"));
}

// Lying on the path is not enough; the points must also advance along it. The backward polygon has
// the same three points and is accepted only once the path itself is turned round.
void TestNativeRouting::matchOpenPathInOrder()
{
    const geo::NativePath path = polyline({{0, 0}, {10, 0}, {10, 10}});
    const geo::NativeRouteMatch forward = match(path, polygon({{0, 0}, {10, 0}, {10, 10}}));
    QVERIFY(forward.valid);
    QCOMPARE(forward.startOffset, 0.0);
    const QPolygonF backwards = polygon({{10, 10}, {10, 0}, {0, 0}});
    QVERIFY(!match(path, backwards).valid);
    QVERIFY(match(polyline({{10, 10}, {10, 0}, {0, 0}}), backwards).valid);
}

void TestNativeRouting::matchPointsNearSegmentEnds()
{
    // Points 1 mm from either end of a long line lie inside the scan's
    // first and last intervals; they are on the line, not 1 mm off it.
    const geo::NativePath line = polyline({{0, 0}, {100, 0}});
    // The sideways offsets of 0.02 are well within the deviation of 0.1, whereas taking the
    // nearest end instead of the nearest point would give about 1 mm and refuse the match.
    QVERIFY(match(line, polygon({{0, 0}, {1, 0.02}, {50, 0}, {99, -0.02}, {100, 0}})).valid);
}

// A closed path may be entered anywhere. The corner (10, 0) lies one side of 10 mm after the
// path's own start, hence the offset of 10.
void TestNativeRouting::matchClosedSquareFromSecondCorner()
{
    const geo::NativeRouteMatch result = match(square(), polygon({{10, 0}, {10, 10}, {0, 10}, {0, 0}, {10, 0}}));
    QVERIFY(result.valid);
    QVERIFY(std::abs(result.startOffset - 10.0) <= 1e-9);
}

// The first point lies on the last side, 1e-15 before the end of the 40 mm loop, closer than a
// double can tell from 40. The end and the start are the same place on a closed path, so the
// offset has to come out as 0 and not as 40.
void TestNativeRouting::matchWrapsJustBeforeTheEnd()
{
    const geo::NativeRouteMatch result =
        match(square(), polygon({{0, 1e-15}, {10, 0}, {10, 10}, {0, 10}, {0, 1e-15}}));
    QVERIFY(result.valid);
    QCOMPARE(result.startOffset, 0.0);
}

void TestNativeRouting::matchRefusesLongerPolygon()
{
    // A zigzag within 0.05 mm of a 100 mm line, half a millimetre longer.
    QPolygonF zigzag;
    for (int i = 0; i <= 100; ++i)
        zigzag << QPointF(i, i % 2 ? -0.05 : 0.05);
    // Each step is 1 mm along and 0.1 mm across, about 1.005 mm, so 100 steps come to roughly
    // 100.5 mm.
    const double excess = geo::polylineLength(zigzag) - 100.0;
    QVERIFY(std::abs(excess - 0.5) < 0.01);
    const geo::NativePath line = polyline({{0, 0}, {100, 0}});
    QVERIFY(!match(line, zigzag).valid);
    // With 0.6 allowed the same polygon passes, which shows that the length, and not the
    // deviation, caused the refusal.
    geo::NativePathRoutingOptions generous = routingOptions();
    generous.lengthAbsoluteTolerance = 0.6;
    QVERIFY(match(line, zigzag, generous).valid);
}

// The points are identical, but the polygon's ends are 0.005 apart, within the closure tolerance,
// so it counts as closed. The path was built as open, and its own closure setting decides, not the
// nearness of its ends.
void TestNativeRouting::matchRefusesClosedPolygonOnOpenPath()
{
    const geo::NativePath path = polyline({{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0.005}});
    QVERIFY(!match(path, polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0.005}})).valid);
}

// The polygon lies exactly on the closed path, but it has only two distinct points and looks the
// same in both directions, so it is refused.
void TestNativeRouting::matchRefusesTwoDistinctPoints()
{
    const geo::NativePath thereAndBack = polyline({{0, 0}, {10, 0}, {0, 0}}, geo::NativeClosure::Closed);
    QVERIFY(!match(thereAndBack, polygon({{0, 0}, {10, 0}, {0, 0}})).valid);
}

void TestNativeRouting::matchRefusesTwoLaps()
{
    geo::NativePathRoutingOptions options = routingOptions();
    // Two laps measure 80 mm against a path of 40 mm; the difference of 40 stays below the 50
    // allowed. The single lap is checked with the same options first, to show that they do not
    // refuse everything.
    options.lengthAbsoluteTolerance = 50.0; // let the length through: the lap test must refuse
    options.lengthRelativeTolerance = 0.0;
    const QPolygonF once = polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}});
    QVERIFY(match(square(), once, options).valid);
    const QPolygonF twice = polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}});
    QVERIFY(!match(square(), twice, options).valid);
}

// The polygon starts at the centre of the circle, 0.05 from every point on it, so no start is
// nearer than another. The lowest offset, 0, has to win to keep the result predictable.
void TestNativeRouting::matchEarlierPositionWinsTie()
{
    const geo::NativePath circle = openPath({geo::NativeCircleArc::fullCircle({0, 0}, 0.05, true)}, {},
                                            geo::NativeClosure::Closed);
    const QPolygonF routed = polygon({{0, 0}, {0.05, 0}, {0, 0.05}, {-0.05, 0}, {0, -0.05}, {0, 0}});
    const geo::NativeRouteMatch result = match(circle, routed, routingOptions(0.1));
    QVERIFY(result.valid);
    QCOMPARE(result.startOffset, 0.0);
}

// Paths without segments have to be refused rather than searched, and building their length tables
// must work too. The second polygon is closed like its path, so a difference in closure cannot be
// the reason for the refusal.
void TestNativeRouting::matchNeedsSegments()
{
    const geo::NativePath open;
    QVERIFY(!match(open, polygon({{0, 0}, {1, 0}})).valid);
    const geo::NativePath closed({}, {}, geo::NativeClosure::Closed, {}, standardOptions());
    QVERIFY(!match(closed, polygon({{0, 0}, {1, 0}, {1, 1}, {0, 0}})).valid);
}

// No sources and no polygons make a valid routing with nothing in it.
void TestNativeRouting::routingEmpty()
{
    const geo::NativePathRouting routing = geo::routeNativePaths({}, {}, routingOptions());
    QVERIFY(routing.isValid());
    QCOMPARE(routing.toString(), std::string("NativePathRouting{valid=true,paths=0,matches=0,errors=[]}"));
}

// Routing is one to one, so the two lists must have equal length. The error concerns the lists as
// a whole and therefore names neither a polygon nor a source.
void TestNativeRouting::routingCountMismatch()
{
    const geo::NativePath line = polyline({{0, 0}, {10, 0}});
    const QPolygonF routed = polygon({{0, 0}, {10, 0}});
    const geo::NativePathRouting routing = geo::routeNativePaths({line, line}, {routed, routed, routed},
                                                                 routingOptions());
    QCOMPARE(routing.toString(), std::string("NativePathRouting{valid=false,paths=0,matches=0,errors=["
                                             "NativePathRoutingError{code=CountMismatch,routed=none,source=none}]}"));
}

// Polygon 0 lies on source 1 backwards and polygon 1 on source 0 forwards. Matches and paths come
// back in polygon order, so pathIndex follows routedIndex while sourceIndex shows the swap.
void TestNativeRouting::routingSwappedAndReversed()
{
    const geo::NativePath first = polyline({{0, 0}, {10, 0}});
    const geo::NativePath second = polyline({{0, 5}, {20, 5}});
    const geo::NativePathRouting routing = geo::routeNativePaths(
        {first, second}, {polygon({{20, 5}, {10, 5}, {0, 5}}), polygon({{0, 0}, {5, 0}, {10, 0}})},
        routingOptions());
    QVERIFY2(routing.isValid(), routing.toString().c_str());
    QCOMPARE(routing.matches.size(), std::size_t(2));
    const geo::NativePathRoutingMatch &m0 = routing.matches[0];
    QCOMPARE(m0.routedIndex, 0u);
    QCOMPARE(m0.sourceIndex, 1u);
    QCOMPARE(m0.pathIndex, 0u);
    QVERIFY(m0.reversed);
    // The offset is measured along the source as it was given, even for a reversed match: the
    // polygon starts at (20, 5), which is the source's end at 20 mm.
    QVERIFY(std::abs(m0.sourceOffset - 20.0) <= 1e-9);
    const geo::NativePathRoutingMatch &m1 = routing.matches[1];
    QCOMPARE(m1.routedIndex, 1u);
    QCOMPARE(m1.sourceIndex, 0u);
    QCOMPARE(m1.pathIndex, 1u);
    QVERIFY(!m1.reversed);
    QCOMPARE(m1.sourceOffset, 0.0);
    // The returned path is turned to run the polygon's way. The forward path is compared exactly,
    // the reversed one within a rounding margin.
    QVERIFY(distance(startOf(routing.paths[0].segments.front()), {20, 5}) <= 1e-12);
    QVERIFY(distance(endOf(routing.paths[0].segments.back()), {0, 5}) <= 1e-12);
    QVERIFY(startOf(routing.paths[1].segments.front()) == (geo::NativeVec2{0, 0}));
    QVERIFY(endOf(routing.paths[1].segments.back()) == (geo::NativeVec2{10, 0}));
}

// The polygon enters halfway along the first side, so that side is cut at (5, 0). Its second half
// comes first and its first half last, which turns four sides into five segments.
void TestNativeRouting::routingSquareEnteredMidSide()
{
    const geo::NativePath source = square();
    const geo::NativePathRouting routing = geo::routeNativePaths(
        {source}, {polygon({{5, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}, {5, 0}})}, routingOptions());
    QVERIFY2(routing.isValid(), routing.toString().c_str());
    QVERIFY(std::abs(routing.matches[0].sourceOffset - 5.0) <= 1e-9);
    const geo::NativePath &path = routing.paths[0];
    QVERIFY(path.isClosed());
    QCOMPARE(path.segments.size(), std::size_t(5));
    QVERIFY(distance(startOf(path.segments.front()), {5, 0}) <= 1e-12);
    QVERIFY(distance(endOf(path.segments.front()), {10, 0}) <= 1e-12);
    QVERIFY(distance(startOf(path.segments.back()), {0, 0}) <= 1e-12);
    QVERIFY(distance(endOf(path.segments.back()), {5, 0}) <= 1e-12);
    // The new seam lies in the middle of a straight side where the source had no join, so it has
    // no blend tolerance to inherit.
    QCOMPARE(path.seamJoin.blendTolerance, 0.0);
    QCOMPARE(path.joins.size(), std::size_t(4));
    QCOMPARE(path.joins[3].blendTolerance, 0.9); // the old seam, at the old start
    QCOMPARE(path.joins[0].blendTolerance, 0.1);
    // Cutting a side and moving the start must not change the length of the loop.
    QVERIFY(std::abs(path.totalLength - 40.0) <= 1e-9);
}

// Either polygon could take either source. Such a tie is reported as an error instead of being
// settled by list order, and no paths or matches are returned.
void TestNativeRouting::routingIdenticalSourcesAreAmbiguous()
{
    const geo::NativePath line = polyline({{0, 0}, {10, 0}});
    const QPolygonF routed = polygon({{0, 0}, {10, 0}});
    const geo::NativePathRouting routing = geo::routeNativePaths({line, line}, {routed, routed}, routingOptions());
    QCOMPARE(routing.errors.size(), std::size_t(1));
    QCOMPARE(routing.errors[0].code, RoutingCode::AmbiguousAssignment);
    QVERIFY(routing.paths.empty() && routing.matches.empty());
}

void TestNativeRouting::routingSmallCircleAmbiguousOrientation()
{
    // This radius gives a circumference of 5 mm. With a deviation of 1.0 on so small a loop, the
    // 17 points fit it in both directions, so the orientation cannot be decided.
    const double radius = 5.0 / (2.0 * kPi);
    const geo::NativePath circle = openPath({geo::NativeCircleArc::fullCircle({0, 0}, radius, true)}, {},
                                            geo::NativeClosure::Closed);
    QPolygonF routed;
    for (int i = 0; i <= 16; ++i)
        routed << QPointF(radius * std::cos(2 * kPi * i / 16), radius * std::sin(2 * kPi * i / 16));
    const geo::NativePathRouting routing = geo::routeNativePaths({circle}, {routed}, routingOptions(1.0));
    QCOMPARE(routing.errors.size(), std::size_t(1));
    QCOMPARE(routing.errors[0].toString(),
             std::string("NativePathRoutingError{code=AmbiguousOrientation,routed=0,source=0}"));
}

// Each polygon has a match, but it is source 0 for both. The later polygon, index 1, gets the
// error, and the source is unset.
void TestNativeRouting::routingAssignmentConflict()
{
    const geo::NativePath first = polyline({{0, 0}, {10, 0}});
    const geo::NativePath second = polyline({{0, 50}, {30, 50}});
    const QPolygonF onFirst = polygon({{0, 0}, {10, 0}});
    const geo::NativePathRouting routing = geo::routeNativePaths({first, second}, {onFirst, onFirst},
                                                                 routingOptions());
    QCOMPARE(routing.errors.size(), std::size_t(1));
    QCOMPARE(routing.errors[0].code, RoutingCode::AssignmentConflict);
    QCOMPARE(routing.errors[0].routed, 1u);
    QCOMPARE(routing.errors[0].source, kNone);
}

// The first two polygons conflict as in routingAssignmentConflict(), and the third is near no
// source. Only the third is reported, so all polygons have to be matched before any conflict is
// judged.
void TestNativeRouting::routingMissingMatchComesFirst()
{
    const geo::NativePath first = polyline({{0, 0}, {10, 0}});
    const geo::NativePath second = polyline({{0, 50}, {30, 50}});
    const geo::NativePath third = polyline({{0, 80}, {30, 80}});
    const QPolygonF onFirst = polygon({{0, 0}, {10, 0}});
    const geo::NativePathRouting routing = geo::routeNativePaths(
        {first, second, third}, {onFirst, onFirst, polygon({{100, 100}, {110, 100}})}, routingOptions());
    QCOMPARE(routing.errors.size(), std::size_t(1));
    QCOMPARE(routing.errors[0].code, RoutingCode::MissingGeometryMatch);
    QCOMPARE(routing.errors[0].routed, 2u);
}

// The polygon equals the source, so it is the source's length of 0.05, under a deviation of 0.1,
// that is refused. The polygon index stays "none" because the fault lies in the source alone.
void TestNativeRouting::routingDegenerateSource()
{
    const geo::NativePath tiny = polyline({{0, 0}, {0.05, 0}});
    const geo::NativePathRouting routing =
        geo::routeNativePaths({tiny}, {polygon({{0, 0}, {0.05, 0}})}, routingOptions(0.1));
    QCOMPARE(routing.errors.size(), std::size_t(1));
    QCOMPARE(routing.errors[0].toString(),
             std::string("NativePathRoutingError{code=DegenerateSourcePath,routed=none,source=0}"));
}

INKVANE_TEST_MAIN(TestNativeRouting)
#include "tst_nativerouting.moc"
