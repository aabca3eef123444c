/*
 * Tests the stages that turn a native path into the planner's grid: analyzeJoins finds stops and
 * capped corners, buildAdaptiveGrid places points by shape and spacing, insertSCurveBreakpoints
 * adds the places where ramps change phase, and buildConstraintGrid gives each point a speed
 * ceiling. A stage returns an empty optional on success or a PlanningError, whose fields are
 * checked in the failure tests. The tests mostly run one stage on a small path with numbers that
 * can be worked out by hand; the corner test passes the anchors and caps of analyzeJoins on to
 * buildConstraintGrid.
 */
#include "common/TestMain.h"

#include "NativePlannerTestSupport.h"

#include "firmware/native/NativeRamp.h"

#include <cmath>
#include <limits>
#include <vector>

using namespace NativePlannerTest;
using NativeGeometryTest::lineSegments;
using NativeGeometryTest::openPath;

// Qt Test needs these types registered before they can be table columns; the macro has to stand at
// global scope, ahead of the first use.
Q_DECLARE_METATYPE(FirmwareMirror::NativePlanning::NativePathPlannerConfig)
Q_DECLARE_METATYPE(std::vector<double>)

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Feed 50 mm/s, acceleration 1000 and jerk 10000; the worked numbers in the tests below rest on
// these.
plan::NativePathPlannerConfig baseConfig()
{
    return plannerConfig(50, 200, 1000, 10000);
}

// A deviation of 0 makes a sharp corner a stop. Large values such as 10 and 1000 take the
// deviation and the velocity jump out of play, so that another limit decides.
plan::NativePathPlannerConfig cornerConfig(double deviation, double jump, double feed = 50)
{
    plan::NativePathPlannerConfig c = plannerConfig(feed, 4 * feed, 1000, 10000);
    c.cornerDeviation = deviation;
    c.cornerVelocityJump = jump;
    return c;
}

// The corner lies at arc length `first`, and the shorter of the two sides can limit its speed.
geo::NativePath rightAngle(double first = 10, double second = 10)
{
    return polylinePath({{0, 0}, {first, 0}, {first, second}});
}

// The arc starts at (10, 0) heading along +X, so the direction is continuous while the curvature
// jumps from 0 to 1 / 5.
geo::NativePath lineIntoTangentArc(geo::NativeJoin join = {})
{
    std::vector<geo::NativeSegment> segments = lineSegments({{0, 0}, {10, 0}});
    segments.emplace_back(geo::makeNativeCircleArc({10, 5}, 5.0, -kPi / 2, 1.0));
    return openPath(std::move(segments), {join});
}

geo::NativePath collinear(geo::NativeJoin join)
{
    return openPath(lineSegments({{0, 0}, {10, 0}, {20, 0}}), {join});
}

// The first two control points coincide, so the derivative at the start is zero and the path has
// no tangent there, although its length is well above zero.
geo::NativePath cuspedCubic()
{
    return singlePrimitivePath(geo::makeNativeCubic({0, 0}, {0, 0}, {10, 10}, {20, 0}));
}

// An absolute tolerance, since the relative one of QCOMPARE is of no use for values expected to be
// zero. A NaN on either side gives false.
bool near(double actual, double expected, double tolerance = 1e-9)
{
    return std::fabs(actual - expected) <= tolerance;
}

void compareError(const std::optional<plan::PlanningError> &error, int category, int code, const QString &message,
                  double arcLength)
{
    // Has to come first: the checks after it read through the optional.
    QVERIFY2(error, "the step succeeded");
    QCOMPARE(int(error->category), category);
    QCOMPARE(int(error->code), code);
    QCOMPARE(QString::fromStdString(error->message), message);
    QVERIFY2(near(error->arcLength, arcLength), qPrintable(QString::number(error->arcLength, 'g', 17)));
    // These stages run outside any retry, so the attempt number must stay 0.
    QCOMPARE(error->attempt, 0u);
}

} // namespace

class TestNativeArcLengthGrid : public QObject
{
    Q_OBJECT

private slots:
    void joins_data();
    void joins();
    void joinFailures_data();
    void joinFailures();
    void tenMillimetreLine();
    void zonesRefineTheSpacing_data();
    void zonesRefineTheSpacing();
    void arcGridHoldsItsTolerances();
    void gridFailures_data();
    void gridFailures();
    void knotsKeepTheSlowerOfCoincidingOnes();
    void breakpointSpacing_data();
    void breakpointSpacing();
    void boundaryAccelerationSkipsItsRamp_data();
    void boundaryAccelerationSkipsItsRamp();
    void breakpointsRespectThePointLimit();
    void lineCeilings_data();
    void lineCeilings();
    void arcCeiling();
    void ceilingOfAnUnusableEvaluationIsZero();
    void constraintPointsAtCornersAndAnchors();
    void zonesLowerCeilingsAboveTheStartFloor_data();
    void zonesLowerCeilingsAboveTheStartFloor();
    void constraintGridFailures_data();
    void constraintGridFailures();
};

void TestNativeArcLengthGrid::joins_data()
{
    // Anchors are the arc lengths of forced stops; capAt and capSpeed pair up by index and
    // describe corners taken at a reduced speed.
    QTest::addColumn<geo::NativePath>("path");
    QTest::addColumn<plan::NativePathPlannerConfig>("config");
    QTest::addColumn<std::vector<double>>("anchors");
    QTest::addColumn<std::vector<double>>("capAt");
    QTest::addColumn<std::vector<double>>("capSpeed");

    const std::vector<double> none;
    geo::NativeJoin corner;
    corner.intent = geo::PreserveCorner;
    geo::NativeJoin stop;
    stop.stopPolicy = geo::MustStop;

    QTest::newRow("right angle, no deviation") << rightAngle() << cornerConfig(0, 0) << std::vector<double>{10} << none << none;
    // The default jump is A times the period: 1 mm/s through a 90 degree turn.
    QTest::newRow("right angle, velocity jump bounds")
        << rightAngle() << cornerConfig(0.02, 0) << none << std::vector<double>{10}
        << std::vector<double>{1.0 / (2 * std::sin(kPi / 4))};
    // The bound is A d sin(h) / (1 - sin(h)) under a root, with h half of the 90 degrees: 1000 *
    // 0.02 * 2.414 = 48.3, so 6.95 mm/s. The jump of 100 would allow 70.7.
    QTest::newRow("right angle, deviation bounds")
        << rightAngle() << cornerConfig(0.02, 100) << none << std::vector<double>{10}
        << std::vector<double>{std::sqrt(20 * (1 + std::sqrt(2.0)))};
    // The deviation allows 155 mm/s, the jump 707 and the 10 mm sides 79.8, so the feed of 50 is
    // the lowest.
    QTest::newRow("right angle, feed bounds") << rightAngle() << cornerConfig(10, 1000) << none
                                              << std::vector<double>{10} << std::vector<double>{50};
    // The shorter side over the turn angle acts as a radius: 1 / (pi / 2) = 0.637 mm, and
    // sqrt(1000 * 0.637) is 25.2 mm/s.
    QTest::newRow("right angle, short side bounds")
        << rightAngle(1, 10) << cornerConfig(10, 1000) << none << std::vector<double>{1}
        << std::vector<double>{std::sqrt(1000 * 1 / (kPi / 2))};
    // The same corner without the length limit goes back to the feed of 50, which shows that the
    // limit alone caused the 25.2.
    plan::NativePathPlannerConfig unlimited = cornerConfig(10, 1000);
    unlimited.limitCornerByLength = false;
    QTest::newRow("right angle, short side ignored")
        << rightAngle(1, 10) << unlimited << none << std::vector<double>{1} << std::vector<double>{50};
    // The radius 10 / (pi / 2) = 6.37 times 24 * 0.01 / 0.001 = 240 gives 1528, whose root is 39.1
    // mm/s, just below the feed and thus the deciding bound.
    plan::NativePathPlannerConfig contour = cornerConfig(10, 1000);
    contour.filterTimeSquared = 0.001;
    contour.contourErrorTolerance = 0.01;
    QTest::newRow("right angle, contour error bounds")
        << rightAngle() << contour << none << std::vector<double>{10}
        << std::vector<double>{std::sqrt((10 / (kPi / 2)) * 24 * 0.01 / 0.001)};
    // The jump gives 0.5 / 1.414 = 0.35 mm/s, less than 1000 / 1000 = 1, so the corner becomes an
    // anchor and is not listed as a cap.
    QTest::newRow("right angle, cap below a thousandth of the feed")
        << rightAngle() << cornerConfig(0.02, 0.5, 1000) << std::vector<double>{10} << none << none;
    // The directions agree and the corner limits are loose, yet the jump in curvature alone forces
    // a stop.
    QTest::newRow("line into tangent arc") << lineIntoTangentArc() << cornerConfig(10, 1000) << std::vector<double>{10}
                                           << none << none;
    // A straight join is no corner, so even a deviation of 0 yields no anchor; the next two rows
    // force one by the join's own settings.
    QTest::newRow("collinear") << collinear({}) << cornerConfig(0, 0) << none << none << none;
    QTest::newRow("collinear, corner kept") << collinear(corner) << cornerConfig(0, 0) << std::vector<double>{10} << none
                                            << none;
    QTest::newRow("collinear, stop asked") << collinear(stop) << cornerConfig(0, 0) << std::vector<double>{10} << none
                                           << none;
    // The seam counts at both ends of the path, hence anchors at 0 and at the perimeter of 40.
    QTest::newRow("closed square, no deviation")
        << NativeGeometryTest::square(10) << cornerConfig(0, 0) << std::vector<double>{0, 10, 20, 30, 40} << none << none;
    // The three inner corners are capped at the same 6.95 mm/s as above, but the sharp seam
    // remains a stop at both ends.
    QTest::newRow("closed square, capped corners")
        << NativeGeometryTest::square(10) << cornerConfig(0.02, 100) << std::vector<double>{0, 40}
        << std::vector<double>{10, 20, 30} << std::vector<double>(3, std::sqrt(20 * (1 + std::sqrt(2.0))));
    const geo::NativePath circle = NativeGeometryTest::closedPath(
        {geo::NativeSegment(geo::makeNativeFullCircle({0, 0}, 5, true))});
    // The seam of a full circle is smooth in direction and curvature, so it needs no anchor,
    // whether the motion starts from rest or is periodic.
    QTest::newRow("full circle") << circle << cornerConfig(0, 0) << none << none << none;
    plan::NativePathPlannerConfig periodic = cornerConfig(0, 0);
    // Mode 1 is periodic motion: the path passes its seam at the same speed of 10 instead of
    // starting and ending at rest.
    periodic.boundaryMode = 1;
    periodic.startSpeed = periodic.endSpeed = 10;
    QTest::newRow("full circle, periodic") << circle << periodic << none << none << none;
}

void TestNativeArcLengthGrid::joins()
{
    QFETCH(geo::NativePath, path);
    QFETCH(plan::NativePathPlannerConfig, config);
    QFETCH(std::vector<double>, anchors);
    QFETCH(std::vector<double>, capAt);
    QFETCH(std::vector<double>, capSpeed);

    // Both outputs start with leftover entries, so the size checks fail if analyzeJoins appends to
    // them instead of replacing their content.
    std::vector<double> actualAnchors{99};
    std::vector<plan::CornerCap> caps{{1, 2}};
    const std::optional<plan::PlanningError> error = plan::analyzeJoins(path, config, actualAnchors, caps);
    QVERIFY2(!error, error ? error->message.c_str() : "");
    QCOMPARE(actualAnchors.size(), anchors.size());
    for (std::size_t i = 0; i < anchors.size(); ++i)
        QVERIFY(near(actualAnchors[i], anchors[i]));
    QCOMPARE(caps.size(), capAt.size());
    for (std::size_t i = 0; i < caps.size(); ++i) {
        QVERIFY(near(caps[i].arcLength, capAt[i]));
        QVERIFY2(near(caps[i].speed, capSpeed[i], 1e-9 * capSpeed[i]), qPrintable(QString::number(caps[i].speed, 'g', 17)));
        // The feed bounds a cap whichever limit produced it.
        QVERIFY(caps[i].speed <= config.feed);
    }
}

void TestNativeArcLengthGrid::joinFailures_data()
{
    QTest::addColumn<geo::NativePath>("path");
    QTest::addColumn<plan::NativePathPlannerConfig>("config");
    // Category 0 marks the row that must succeed; joinFailures then expects empty outputs instead
    // of an error.
    QTest::addColumn<int>("category");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    QTest::addColumn<double>("arcLength");

    QTest::newRow("single line, nothing to report") << polylinePath({{0, 0}, {10, 0}}) << baseConfig() << 0 << 0 << QString() << 0.0;
    std::vector<geo::NativeSegment> gapped = lineSegments({{0, 0}, {10, 0}});
    // Starts at (10, 1) while the line before it ends at (10, 0), so the join is 1 mm apart.
    gapped.emplace_back(geo::makeNativeLine({10, 1}, {20, 1}));
    QTest::newRow("interior gap") << openPath(gapped) << baseConfig() << 2 << 10
                                  << "Native path contains a disconnected interior join" << 10.0;
    // The middle line is 1e-13 mm long, too short to have a direction, so the error comes at its
    // start, 5 mm along.
    QTest::newRow("vanishing middle line")
        << polylinePath({{0, 0}, {5, 0}, {5 + 1e-13, 0}, {10 + 1e-13, 0}}) << baseConfig() << 2 << 11
        << "Native path contains a degenerate interior join" << 5.0;
    plan::NativePathPlannerConfig moving = baseConfig();
    // The seam of the square is a right angle that cannot be passed at speed, so even 1 mm/s is
    // refused. Errors of the seam carry the full length of the path, here 40.
    moving.startSpeed = 1;
    QTest::newRow("square from speed 1") << NativeGeometryTest::square(10) << moving << 3 << 12
                                         << "A sharp closed seam requires zero start/end velocity and acceleration" << 40.0;
    plan::NativePathPlannerConfig accelerating = baseConfig();
    // A millionth is already too much acceleration for a sharp seam, and the sign makes no
    // difference.
    accelerating.endAcceleration = -1e-6;
    QTest::newRow("square ending in deceleration")
        << NativeGeometryTest::square(10) << accelerating << 3 << 12
        << "A sharp closed seam requires zero start/end velocity and acceleration" << 40.0;
    plan::NativePathPlannerConfig periodic = baseConfig();
    periodic.boundaryMode = 1;
    QTest::newRow("square, periodic") << NativeGeometryTest::square(10) << periodic << 3 << 13
                                      << "Periodic closed motion requires a G2/G3 seam without a stop directive" << 40.0;
    // The seam itself would be smooth enough; the stop directive alone rules out periodic motion.
    // The error lies at the circumference, 2 pi * 5.
    geo::NativeJoin stop;
    stop.stopPolicy = geo::MustStop;
    const geo::NativePath circleWithStop = NativeGeometryTest::closedPath(
        {geo::NativeSegment(geo::makeNativeFullCircle({0, 0}, 5, true))}, stop);
    QTest::newRow("circle with a stop at its seam, periodic")
        << circleWithStop << periodic << 3 << 13 << "Periodic closed motion requires a G2/G3 seam without a stop directive"
        << 10 * kPi;
    // Marked as closed, yet it ends at (10, 10), away from its start at (0, 0).
    QTest::newRow("open seam") << polylinePath({{0, 0}, {10, 0}, {10, 10}}, true) << baseConfig() << 2 << 10
                               << "Closed native path has a disconnected seam" << 20.0;
    std::vector<geo::NativeSegment> hook = lineSegments({{0, 0}, {10, 0}});
    // The cubic returns to the origin, so the path does close, but its last two control points
    // coincide and leave no tangent at the end.
    hook.emplace_back(geo::makeNativeCubic({10, 0}, {10, 10}, {0, 0}, {0, 0}));
    const geo::NativePath hooked = NativeGeometryTest::closedPath(hook);
    QTest::newRow("seam without an end tangent") << hooked << baseConfig() << 2 << 11
                                                 << "Closed native path has a degenerate seam" << hooked.totalLength;
}

void TestNativeArcLengthGrid::joinFailures()
{
    QFETCH(geo::NativePath, path);
    QFETCH(plan::NativePathPlannerConfig, config);
    QFETCH(int, category);
    QFETCH(int, code);
    QFETCH(QString, message);
    QFETCH(double, arcLength);
    std::vector<double> anchors;
    std::vector<plan::CornerCap> caps;
    const std::optional<plan::PlanningError> error = plan::analyzeJoins(path, config, anchors, caps);
    if (category == 0) {
        QVERIFY(!error);
        QVERIFY(anchors.empty() && caps.empty());
        return;
    }
    compareError(error, category, code, message, arcLength);
}

void TestNativeArcLengthGrid::tenMillimetreLine()
{
    std::vector<double> grid;
    // The line from (0, 0) to (6, 8) is 10 mm long and needs no splitting for its shape, so the
    // spacing limit alone decides: halving stops at 10 / 16 = 0.625 mm, which makes 17 points.
    QVERIFY(!plan::buildAdaptiveGrid(polylinePath({{0, 0}, {6, 8}}), baseConfig(), {}, grid));
    QCOMPARE(grid.size(), std::size_t(17));
    for (std::size_t i = 0; i < grid.size(); ++i)
        QCOMPARE(grid[i], 0.625 * double(i));
}

void TestNativeArcLengthGrid::zonesRefineTheSpacing_data()
{
    QTest::addColumn<std::vector<double>>("zones"); // start, end, spacing factor, ...
    QTest::addColumn<double>("minGridSpacing");
    QTest::addColumn<double>("inside");
    QTest::addColumn<double>("outside");

    // Half the allowed spacing means one more halving inside the zone, from 0.625 to 0.3125, and
    // no change well away from it.
    QTest::newRow("half spacing") << std::vector<double>{2, 4, 0.5} << 1e-4 << 0.3125 << 0.625;
    // Where the zones overlap, the factors give 0.5 * 0.5 = 0.25, so the spacing falls to a
    // quarter of 0.625.
    QTest::newRow("two zones multiply") << std::vector<double>{2, 4, 0.5, 2.5, 3.5, 0.5} << 1e-4 << 0.15625 << 0.625;
    // The factor asks for far less than the floor of 0.01, so halving ends with the first width
    // not above it: 10 / 512 = 0.0195 is still split, and 10 / 1024 = 0.0098 is kept.
    QTest::newRow("held at the spacing floor") << std::vector<double>{2, 4, 1e-6} << 0.01 << 5.0 / 512 << 0.625;
}

void TestNativeArcLengthGrid::zonesRefineTheSpacing()
{
    QFETCH(std::vector<double>, zones);
    QFETCH(double, minGridSpacing);
    QFETCH(double, inside);
    QFETCH(double, outside);
    std::vector<plan::CorrectionZone> list;
    // Three numbers for each zone; the fixed 0.82 is its speed factor, which has no part in the
    // spacing.
    for (std::size_t i = 0; i < zones.size(); i += 3)
        list.push_back({zones[i], zones[i + 1], 0.82, zones[i + 2]});
    plan::NativePathPlannerConfig config = baseConfig();
    config.minGridSpacing = minGridSpacing;
    std::vector<double> grid;
    QVERIFY(!plan::buildAdaptiveGrid(polylinePath({{0, 0}, {10, 0}}), config, list, grid));
    // The last zone listed is the innermost one, where all factors act together; with a single
    // zone, front and back are the same.
    const double innerStart = list.back().start;
    const double innerEnd = list.back().end;
    int checkedInside = 0;
    int checkedOutside = 0;
    for (std::size_t i = 1; i < grid.size(); ++i) {
        const double a = grid[i - 1];
        const double b = grid[i];
        // An interval wider than the floor may still be halved, so widths can drop below the
        // floor, but not below half of it.
        QVERIFY(b - a >= minGridSpacing / 2);
        if (a >= innerStart && b <= innerEnd) {
            // Intervals that straddle a zone's edge are not judged, as their width may lie between
            // the two values; outside the zones, 1 mm of distance keeps such intervals out.
            QCOMPARE(b - a, inside);
            ++checkedInside;
        } else if (b <= list.front().start - 1 || a >= std::max(innerEnd, list.front().end) + 1) {
            QCOMPARE(b - a, outside);
            ++checkedOutside;
        }
    }
    // Without this the test would pass on a grid where no interval fell into either group.
    QVERIFY(checkedInside > 0 && checkedOutside > 0);
}

void TestNativeArcLengthGrid::arcGridHoldsItsTolerances()
{
    // On a circle an interval of length w turns by w / R and leaves its
    // chord by R (1 - cos(w / 2R)).
    const double R = 10;
    const geo::NativePath arc = singlePrimitivePath(geo::makeNativeCircleArc({0, 0}, R, 0.0, 2.0));
    const plan::NativePathPlannerConfig config = baseConfig();
    std::vector<double> grid;
    QVERIFY(!plan::buildAdaptiveGrid(arc, config, {}, grid));
    // The turn w / R reaches its tolerance at w = angleTolerance * R; the chord formula solved for
    // w gives the other bound. The smaller one holds for the whole arc, since the curvature is
    // constant.
    const double widest = std::min(config.angleTolerance * R, 2 * R * std::acos(1 - config.chordTolerance / R));
    // A sweep of 2 radians on a radius of 10 is 20 mm long.
    QVERIFY(near(grid.back(), 2 * R, 1e-12));
    for (std::size_t i = 1; i < grid.size(); ++i) {
        const double w = grid[i] - grid[i - 1];
        QVERIFY2(w <= widest * (1 + 1e-9), qPrintable(QString::number(w)));
        // An interval is halved only while it is too wide, so none should end at half the
        // permitted width or less; this catches a grid that is finer than it needs to be.
        QVERIFY2(w > widest / 2, qPrintable(QString::number(w)));
    }
}

void TestNativeArcLengthGrid::gridFailures_data()
{
    QTest::addColumn<geo::NativePath>("path");
    QTest::addColumn<plan::NativePathPlannerConfig>("config");
    QTest::addColumn<int>("category");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    QTest::addColumn<double>("arcLength");
    QTest::addColumn<double>("segmentStart");
    QTest::addColumn<double>("segmentEnd");
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("limit");

    const geo::NativePath line = polylinePath({{0, 0}, {10, 0}});
    // The grid grows from the start in steps of 0.625: the points 0 to 2.5 use up all five places,
    // and the sixth, at 3.125, raises the error.
    plan::NativePathPlannerConfig fewPoints = baseConfig();
    fewPoints.maxGridPoints = 5;
    QTest::newRow("point limit") << line << fewPoints << 4 << 17 << "Adaptive grid exceeded its point limit" << 3.125
                                 << 0.0 << 0.0 << 0.0 << 5.0;
    // Two levels of subdivision leave an interval of 1.25 mm, which still has to be split to reach
    // 0.625. The error names that interval, 0 to 1.25, and its middle.
    plan::NativePathPlannerConfig shallow = baseConfig();
    shallow.maxSubdivisionDepth = 2;
    QTest::newRow("depth limit")
        << line << shallow << 4 << 16
        << "Adaptive grid exceeded its subdivision depth before reaching the configured spacing floor" << 0.625 << 0.0
        << 1.25 << 0.0 << 0.04;
    // The 1e-13 mm line is refused at its place on the path; no interval is reported, so both
    // segment bounds stay 0.
    QTest::newRow("zero-length primitive between long ones")
        << polylinePath({{0, 0}, {5, 0}, {5 + 1e-13, 0}, {10 + 1e-13, 0}}) << baseConfig() << 2 << 11
        << "Native path contains a zero-length primitive" << 5.0 << 0.0 << 0.0 << 0.0 << 0.0;
    // The tangent is missing at arc length 0, but the error names the middle, L / 4, of the
    // interval from 0 to L / 2 that was being examined.
    const geo::NativePath cusp = cuspedCubic();
    const double L = cusp.totalLength;
    QTest::newRow("no tangent at the start") << cusp << baseConfig() << 2 << 11
                                             << "Adaptive grid encountered a degenerate tangent" << L / 4 << 0.0 << L / 2
                                             << 0.0 << 0.0;
}

void TestNativeArcLengthGrid::gridFailures()
{
    QFETCH(geo::NativePath, path);
    QFETCH(plan::NativePathPlannerConfig, config);
    QFETCH(int, category);
    QFETCH(int, code);
    QFETCH(QString, message);
    QFETCH(double, arcLength);
    QFETCH(double, segmentStart);
    QFETCH(double, segmentEnd);
    QFETCH(double, value);
    QFETCH(double, limit);
    std::vector<double> grid;
    const std::optional<plan::PlanningError> error = plan::buildAdaptiveGrid(path, config, {}, grid);
    compareError(error, category, code, message, arcLength);
    // The bounds of the interval, the value and the limit belong to the error's contract as much
    // as its code, since they tell a caller which setting was exceeded.
    QVERIFY(near(error->segmentStart, segmentStart));
    QVERIFY(near(error->segmentEnd, segmentEnd));
    QVERIFY(near(error->value, value));
    QCOMPARE(error->limit, limit);
}

void TestNativeArcLengthGrid::knotsKeepTheSlowerOfCoincidingOnes()
{
    plan::NativePathPlannerConfig config = baseConfig();
    config.startSpeed = 7;
    config.endSpeed = 3;
    const geo::NativePath line = polylinePath({{0, 0}, {10, 0}});
    // Inside the path the slower knot wins: at 6 the stop and the cap of 5 merge into 0. The ends
    // keep the boundary speeds 7 and 3, although anchors lie there and a cap of 1 sits at 10.
    const std::vector<plan::SpeedKnot> knots =
        plan::sCurveKnots(line, config, {0.0, 4.0, 6.0, 10.0}, {{6.0, 5.0}, {8.0, 20.0}, {10.0, 1.0}});
    const std::vector<std::pair<double, double>> expected{{0, 7}, {4, 0}, {6, 0}, {8, 20}, {10, 3}};
    QCOMPARE(knots.size(), expected.size());
    for (std::size_t i = 0; i < knots.size(); ++i) {
        QCOMPARE(knots[i].arcLength, expected[i].first);
        QCOMPARE(knots[i].speed, expected[i].second);
    }
}

void TestNativeArcLengthGrid::breakpointSpacing_data()
{
    QTest::addColumn<bool>("againstGridPoint");
    QTest::addColumn<double>("offset");
    QTest::addColumn<bool>("added");
    // The rows lie on both sides of a minimum distance of 0.002 mm: a breakpoint closer than that
    // to a point already in the grid is dropped.
    QTest::newRow("0.0019 from a grid point") << true << 0.0019 << false;
    QTest::newRow("0.0021 from a grid point") << true << 0.0021 << true;
    QTest::newRow("0.0019 from an added breakpoint") << false << 0.0019 << false;
    QTest::newRow("0.0021 from an added breakpoint") << false << 0.0021 << true;
}

void TestNativeArcLengthGrid::breakpointSpacing()
{
    QFETCH(bool, againstGridPoint);
    QFETCH(double, offset);
    QFETCH(bool, added);
    // The breakpoints are planned at half the jerk: 0 to 50 mm/s at A 1000
    // and J 5000 needs 5 mm, with its jerk phase ending after 5/6 mm.
    const plan::NativePathPlannerConfig w2 = plan::withScalarJerkLimit(baseConfig(), 5000);
    // The acceleration peaks at sqrt(50 * 5000) = 500, below the limit, so the ramp is two jerk
    // phases of 0.1 s. At a mean of 25 mm/s that is 5 mm; the first phase covers 5000 * 0.001 / 6
    // = 5/6 mm.
    const double ramp = plan::rampDistance(0, 50, 1000, 5000);
    QVERIFY(near(ramp, 5.0));
    // Without a grid point in the way, the length is chosen so that the start ramp ends at 5 mm
    // and the end ramp begins at 5 mm + offset, which puts two breakpoints `offset` apart.
    const double L = againstGridPoint ? 30.0 : 2 * ramp + offset;
    const geo::NativePath line = polylinePath({{0, 0}, {L, 0}});
    std::vector<double> grid{0.0, L};
    // The grid has to stay sorted, so the extra point goes between the two ends.
    if (againstGridPoint)
        grid.insert(grid.begin() + 1, ramp + offset);
    QVERIFY(!plan::insertSCurveBreakpoints(line, w2, {}, {}, grid));
    // The tolerance of 1e-9 is far below the offsets, so a neighbour 0.0019 away is not mistaken
    // for the point asked for.
    const auto has = [&](double s) {
        return std::any_of(grid.begin(), grid.end(), [&](double g) { return near(g, s, 1e-9); });
    };
    QCOMPARE(has(againstGridPoint ? ramp : L - ramp), added);
    // The point that was there first stays in either case; it is the newcomer that is dropped.
    QVERIFY(has(ramp + (againstGridPoint ? offset : 0.0)));
    // The ends of the jerk phases lie far from the contested spot and must appear whatever the
    // offset.
    QVERIFY(has(5.0 / 6) && has(L - 5.0 / 6));
    QVERIFY(std::is_sorted(grid.begin(), grid.end()));
}

void TestNativeArcLengthGrid::boundaryAccelerationSkipsItsRamp_data()
{
    QTest::addColumn<double>("startAcceleration");
    QTest::addColumn<double>("endAcceleration");
    QTest::addColumn<bool>("startRamp");
    QTest::addColumn<bool>("endRamp");
    QTest::newRow("at rest") << 0.0 << 0.0 << true << true;
    // Accelerations of 1e-7 still count as rest, so rounding left in a boundary value does not
    // remove a ramp's breakpoints.
    QTest::newRow("within the tolerance") << 1e-7 << -1e-7 << true << true;
    // A ramp that begins with acceleration changes phase at other places than one from rest, so
    // the breakpoints at that end are left out while the other end keeps its own.
    QTest::newRow("accelerating at the start") << 10.0 << 0.0 << false << true;
    QTest::newRow("decelerating at the end") << 0.0 << -10.0 << true << false;
}

void TestNativeArcLengthGrid::boundaryAccelerationSkipsItsRamp()
{
    QFETCH(double, startAcceleration);
    QFETCH(double, endAcceleration);
    QFETCH(bool, startRamp);
    QFETCH(bool, endRamp);
    plan::NativePathPlannerConfig w2 = plan::withScalarJerkLimit(baseConfig(), 5000);
    w2.startAcceleration = startAcceleration;
    w2.endAcceleration = endAcceleration;
    // 30 mm leaves 20 mm of cruising between the two 5 mm ramps, so the breakpoints of the two
    // ends cannot meet.
    const geo::NativePath line = polylinePath({{0, 0}, {30, 0}});
    std::vector<double> grid{0.0, 30.0};
    QVERIFY(!plan::insertSCurveBreakpoints(line, w2, {}, {}, grid));
    const auto has = [&](double s) {
        return std::any_of(grid.begin(), grid.end(), [&](double g) { return near(g, s, 1e-9); });
    };
    QCOMPARE(has(5.0 / 6) && has(5.0), startRamp);
    QCOMPARE(has(25.0) && has(30 - 5.0 / 6), endRamp);
    // The exact count rules out extra points: the two ends plus two breakpoints for each ramp, so
    // 6 at rest and 4 with one ramp skipped.
    QCOMPARE(grid.size(), std::size_t(2 + 2 * int(startRamp) + 2 * int(endRamp)));
}

void TestNativeArcLengthGrid::breakpointsRespectThePointLimit()
{
    plan::NativePathPlannerConfig w2 = plan::withScalarJerkLimit(baseConfig(), 5000);
    const geo::NativePath line = polylinePath({{0, 0}, {30, 0}});
    // Two ends and four breakpoints make 6 points, one more than allowed here; further down a
    // limit of exactly 6 passes, so the limit itself may be reached.
    w2.maxGridPoints = 5;
    std::vector<double> grid{0.0, 30.0};
    const std::optional<plan::PlanningError> error = plan::insertSCurveBreakpoints(line, w2, {}, {}, grid);
    compareError(error, 4, 17, "S-curve breakpoints exceeded the grid point limit", 0.0);
    w2.maxGridPoints = 6;
    // Refilled so that the second call starts from the same two points, whatever the failed call
    // did to the vector.
    grid = {0.0, 30.0};
    QVERIFY(!plan::insertSCurveBreakpoints(line, w2, {}, {}, grid));
}

void TestNativeArcLengthGrid::lineCeilings_data()
{
    QTest::addColumn<double>("degrees");
    // The angles cover both axes, all signs of the direction and cases where either axis decides.
    for (const double degrees : {0.0, 20.0, 45.0, 60.0, 90.0, 135.0, 200.0, 300.0})
        QTest::newRow(qPrintable(QStringLiteral("%1 degrees").arg(degrees))) << degrees;
}

void TestNativeArcLengthGrid::lineCeilings()
{
    QFETCH(double, degrees);
    const double phi = degrees * kPi / 180;
    plan::NativePathPlannerConfig config = plannerConfig(100, 200, 1000, 10000);
    config.maxVelocityX = 80;
    config.maxVelocityY = 50;
    const geo::NativePath line = polylinePath({{1, 2}, {1 + 10 * std::cos(phi), 2 + 10 * std::sin(phi)}});
    // Each axis allows its limit divided by its share of the direction. At 45 degrees X allows 80
    // / 0.707 = 113 and Y 50 / 0.707 = 70.7, so Y decides; at 20 degrees X does, with 85.1.
    double expected = 100;
    // Leaves out an axis the line does not move along; in doubles the cosine of 90 degrees is
    // about 6e-17 and not 0.
    if (std::fabs(std::cos(phi)) > 1e-12)
        expected = std::min(expected, 80 / std::fabs(std::cos(phi)));
    if (std::fabs(std::sin(phi)) > 1e-12)
        expected = std::min(expected, 50 / std::fabs(std::sin(phi)));
    // On a straight line the ceiling must be the same at the start, inside and at the end.
    for (const double s : {0.0, 3.3, 10.0}) {
        const double ceiling = plan::speedCeiling(geo::evaluateAtArcLength(line, s), config);
        QVERIFY2(near(ceiling, expected, 1e-9), qPrintable(QString::number(ceiling, 'g', 17)));
    }
}

void TestNativeArcLengthGrid::arcCeiling()
{
    // At angle 0 on a circle of radius R the tangent is +Y, the curvature
    // vector -X / R and its rate -Y / R^2: the X acceleration allows
    // sqrt(aX R), the Y jerk left beside the scalar jerk cbrt((jY - J) R^2).
    const double R = 10;
    InkvaneNativePath::NativePlannerSettings settings =
        InkvaneNativePath::defaultPlannerSettings(150, 0.001, 200, 1000, 10000);
    // The scalar jerk limit takes 4000 of the 10000 of the Y axis, leaving 6000 for the term that
    // comes from the curvature.
    settings.pathJerkLimit = 4000;
    const plan::NativePathPlannerConfig config = InkvaneNativePath::toPlannerConfig(settings);
    const geo::NativePath arc = singlePrimitivePath(geo::makeNativeCircleArc({0, 0}, R, 0.0, 1.0));
    const double ceiling = plan::speedCeiling(geo::evaluateAtArcLength(arc, 0.0), config);
    const double expected = std::min({150.0, std::sqrt(1000 * R), 200.0, std::cbrt((10000.0 - 4000.0) * R * R)});
    // Makes sure the jerk term is the one under test: it gives 84.3 mm/s, against 100 from the X
    // acceleration, 150 from the feed and 200 from the axis speed.
    QVERIFY(near(expected, std::cbrt(600000.0)));
    QVERIFY2(near(ceiling, expected, 1e-9), qPrintable(QString::number(ceiling, 'g', 17)));
}

void TestNativeArcLengthGrid::ceilingOfAnUnusableEvaluationIsZero()
{
    // A point that cannot be evaluated gets ceiling 0 and not the feed, so missing geometry never
    // permits motion.
    QCOMPARE(plan::speedCeiling(std::nullopt, baseConfig()), 0.0);
    std::optional<geo::NativePathPoint> start = geo::evaluateAtArcLength(cuspedCubic(), 0.0);
    // The evaluation returns a point here but flags its frame as unusable; the ceiling must heed
    // the flag, not just the presence of a value.
    QVERIFY(start && !start->frameValid);
    QCOMPARE(plan::speedCeiling(start, baseConfig()), 0.0);
    std::optional<geo::NativePathPoint> bad = geo::evaluateAtArcLength(polylinePath({{0, 0}, {10, 0}}), 2.0);
    // One NaN among otherwise good values is enough; a NaN slipping through comparisons could
    // leave the feed in place.
    bad->curvatureVectorRate.x = kNaN;
    QCOMPARE(plan::speedCeiling(bad, baseConfig()), 0.0);
}

void TestNativeArcLengthGrid::constraintPointsAtCornersAndAnchors()
{
    // Up the slow Y axis, then along X: the corner's point belongs to the
    // fast line, but the slow side before it decides its ceiling.
    const geo::NativePath turn = polylinePath({{0, 0}, {0, 10}, {10, 10}});
    // The Y limit of 20 applies to the first line only, as the second runs along X and may go at
    // the feed of 100.
    plan::NativePathPlannerConfig config = cornerConfig(10, 1000, 100);
    config.maxVelocityX = 200;
    config.maxVelocityY = 20;
    std::vector<double> anchors;
    std::vector<plan::CornerCap> caps;
    QVERIFY(!plan::analyzeJoins(turn, config, anchors, caps));
    QCOMPARE(caps.size(), std::size_t(1));
    // The 10 mm sides decide the corner: 1000 * 10 / (pi / 2) = 6366, whose root is 79.8 mm/s,
    // below the feed of 100.
    const double cap = std::sqrt(1000 * 10 / (kPi / 2));
    QVERIFY(near(caps[0].speed, cap, 1e-9));
    const std::vector<double> grid{0, 5, 10, 15, 20};
    std::vector<plan::ConstraintPoint> points;
    QVERIFY(!plan::buildConstraintGrid(turn, config, grid, anchors, caps, {}, points));
    QCOMPARE(points.size(), grid.size());
    // The ceiling is the lowest of both sides and the cap, min(20, 100, 79.8) = 20; taking just
    // the line the point belongs to would allow 79.8.
    QVERIFY(near(points[2].ceiling, 20));
    QVERIFY(near(points[1].ceiling, 20));
    QVERIFY(near(points[3].ceiling, 100));
    QCOMPARE(points[2].point.segmentIndex, std::uint64_t(1));

    // With Y no longer slow, both sides allow 100 and the cap of 79.8 decides. A capped corner is
    // not an anchor.
    config.maxVelocityY = 200;
    QVERIFY(!plan::buildConstraintGrid(turn, config, grid, anchors, caps, {}, points));
    QVERIFY(near(points[2].ceiling, cap, 1e-9));
    QVERIFY(!points[2].anchor);

    // The anchors now come from a configuration without deviation while the grid is built with the
    // old one, so the stop at the corner follows from the anchor list passed in.
    QVERIFY(!plan::analyzeJoins(turn, cornerConfig(0, 0, 100), anchors, caps));
    QVERIFY(!plan::buildConstraintGrid(turn, config, grid, anchors, caps, {}, points));
    QCOMPARE(points[2].ceiling, 0.0);
    QVERIFY(points[2].anchor);
    QVERIFY(!points[1].anchor && !points[3].anchor);
    // Building the constraints keeps the grid as it is: one point for each entry, in the same
    // order.
    for (std::size_t i = 0; i < points.size(); ++i)
        QCOMPARE(points[i].arcLength, grid[i]);
}

void TestNativeArcLengthGrid::zonesLowerCeilingsAboveTheStartFloor_data()
{
    QTest::addColumn<double>("startSpeed");
    QTest::addColumn<double>("zoneStart");
    QTest::addColumn<double>("zoneEnd");
    QTest::newRow("from rest") << 0.0 << 2.0 << 4.0;
    // The zone allows 0.82 * 50 = 41 mm/s but the motion enters at 45, so the ceiling cannot drop
    // to 41 right at the start.
    QTest::newRow("from 45 mm/s") << 45.0 << 0.0 << 10.0;
}

void TestNativeArcLengthGrid::zonesLowerCeilingsAboveTheStartFloor()
{
    QFETCH(double, startSpeed);
    QFETCH(double, zoneStart);
    QFETCH(double, zoneEnd);
    plan::NativePathPlannerConfig config = baseConfig();
    config.startSpeed = startSpeed;
    const geo::NativePath line = polylinePath({{0, 0}, {10, 0}});
    std::vector<double> grid;
    for (int i = 0; i <= 100; ++i)
        grid.push_back(0.1 * i);
    std::vector<plan::ConstraintPoint> points;
    QVERIFY(!plan::buildConstraintGrid(line, config, grid, {}, {}, {{zoneStart, zoneEnd, 0.82, 0.5}}, points));
    // The floor is planned at half the jerk, like the profile.
    const double floorRamp = plan::rampDistance(0, startSpeed, 1000, 5000);
    // Ceilings may only fall along the zone; infinity lets the first point pass.
    double previous = std::numeric_limits<double>::infinity();
    for (const plan::ConstraintPoint &point : points) {
        const double s = point.arcLength;
        // Both ends of the zone count as inside it.
        if (s < zoneStart || s > zoneEnd) {
            QCOMPARE(point.ceiling, 50.0);
            continue;
        }
        if (startSpeed == 0.0 || s >= floorRamp) {
            QVERIFY(near(point.ceiling, 0.82 * 50, 1e-12));
            continue;
        }
        // Held up to the slowest speed a ramp up to the start speed allows.
        QVERIFY(point.ceiling >= 0.82 * 50 && point.ceiling <= previous);
        previous = point.ceiling;
        // Checks that the floor is tight: the ramp between this ceiling and 45 fits into the
        // distance covered so far, while one from a speed 1e-6 lower would not. Between 41 and 45
        // the ramp is about 2.43 mm long, so the ceiling rests at 41 from there on.
        if (point.ceiling > 0.82 * 50 + 1e-9) {
            QVERIFY(plan::rampDistance(point.ceiling, startSpeed, 1000, 5000) <= s + 1e-9);
            QVERIFY(plan::rampDistance(point.ceiling - 1e-6, startSpeed, 1000, 5000) > s);
        }
    }
    // No distance has been covered at the first point, so its ceiling must equal the start speed;
    // anything lower would make the start itself impossible.
    if (startSpeed > 0)
        QCOMPARE(points.front().ceiling, startSpeed);
}

void TestNativeArcLengthGrid::constraintGridFailures_data()
{
    QTest::addColumn<geo::NativePath>("path");
    QTest::addColumn<double>("speedFactor");
    QTest::addColumn<QString>("message");
    QTest::addColumn<double>("arcLength");
    const geo::NativePath line = polylinePath({{0, 0}, {10, 0}});
    QTest::newRow("no tangent") << cuspedCubic() << 1.0 << "Constraint grid encountered a degenerate tangent" << 0.0;
    // The factor turns the feed into -50 at the middle point, the one grid point inside the zone
    // from 4 to 6, so the error is reported at 5.
    QTest::newRow("negative ceiling") << line << -1.0 << "Geometry produced an invalid speed ceiling" << 5.0;
    // NaN fails every ordinary comparison, so it has to be caught expressly and not by a test for
    // negative values alone.
    QTest::newRow("NaN ceiling") << line << kNaN << "Geometry produced an invalid speed ceiling" << 5.0;
}

void TestNativeArcLengthGrid::constraintGridFailures()
{
    QFETCH(geo::NativePath, path);
    QFETCH(double, speedFactor);
    QFETCH(QString, message);
    QFETCH(double, arcLength);
    std::vector<plan::ConstraintPoint> points;
    // The first point catches the missing tangent of the cusped cubic, the second lies inside the
    // zone, and the last closes the grid at the path's full length.
    const std::vector<double> grid{0.0, 5.0, path.totalLength};
    const std::optional<plan::PlanningError> error =
        plan::buildConstraintGrid(path, baseConfig(), grid, {}, {}, {{4, 6, speedFactor, 1}}, points);
    compareError(error, 2, 11, message, arcLength);
}

INKVANE_TEST_MAIN(TestNativeArcLengthGrid)
#include "tst_nativearclengthgrid.moc"
