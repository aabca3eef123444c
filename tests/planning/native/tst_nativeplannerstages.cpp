/*
 * Tests the native path planner stage by stage and through its single entry point, from option
 * checks to cadence samples. The stages pass data along a chain: join anchors and an adaptive grid
 * feed the constraint grid, the speed solver fills in its speeds, the quintic time law turns those
 * points into time pieces, and the cadence map resamples the pieces at the sampling period. Some
 * tests run a real chain up to the stage they examine, others hand it made-up points or pieces so
 * that the expected numbers can be worked out by hand. A stage result converts to true on failure,
 * so a success check is written as a negation. A counting cancel callback shows how much work a
 * stage did.
 */
#include "common/TestMain.h"

#include "PlannerConfigSupport.h"
#include "PlannerGeometrySupport.h"

#include "planning/native/planner/FixedCadenceTimeMap.h"
#include "planning/native/planner/NativePathPlanner.h"
#include "planning/native/planner/NativePlanGrid.h"
#include "planning/native/planner/NativeSpeedProfile.h"
#include "planning/native/planner/NativeTimeLaw.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <variant>

using namespace PlannerGeometryTest;
using namespace PlannerConfigTest;

namespace {

constexpr double kStageNaN = std::numeric_limits<double>::quiet_NaN();

using ConfigEdit = std::function<void(plan::NativePathPlannerConfig &)>;
using PathMaker = std::function<geo::NativePath()>;

// The path runs along x from the origin, so arc length and x coordinate are the same number.
geo::NativePath straightLine(double length = 100.0)
{
    return polyline({{0, 0}, {length, 0}});
}

// A cancel callback that only counts how often it is asked.
struct CallCounter
{
    // The count sits behind a shared pointer because copying a config also copies its
    // std::function. Copies of the callback then still add to the one counter that the test reads.
    std::shared_ptr<int> calls = std::make_shared<int>(0);
    std::function<bool()> callback() const
    {
        const std::shared_ptr<int> c = calls;
        // Returning false means the planner is never cancelled, so counting does not change the
        // result of the stage.
        return [c] {
            ++*c;
            return false;
        };
    }
};

// The constraint grid a plan's first attempt builds.
std::vector<plan::NativeConstraintPoint> firstAttemptPoints(const geo::NativePath &path,
                                                           const plan::NativePathPlannerConfig &config,
                                                           const std::vector<plan::CorrectionZone> &zones = {})
{
    std::vector<double> anchors;
    std::vector<double> grid;
    std::vector<plan::NativeConstraintPoint> points;
    // The anchors and the grid are inputs of the constraint grid, so the order is fixed. The chain
    // stops at the first stage that fails, and the caller gets an empty vector, in which pointAt
    // finds nothing.
    if (plan::collectJoinAnchors(path, config, anchors) || plan::buildAdaptiveGrid(path, config, zones, grid)
        || plan::buildConstraintGrid(path, config, grid, anchors, zones, points))
        return {};
    return points;
}

// Finds a grid point by arc length, allowing 1e-9 for rounding, and returns null if there is none.
// The pointer refers into the caller's vector, which must stay alive and unchanged while the
// pointer is used.
const plan::NativeConstraintPoint *pointAt(const std::vector<plan::NativeConstraintPoint> &points, double s)
{
    for (const plan::NativeConstraintPoint &point : points) {
        if (std::abs(point.arcLength - s) <= 1e-9)
            return &point;
    }
    return nullptr;
}

// A point of a straight line along x, for hand-made profiles.
plan::NativeConstraintPoint linePoint(const geo::NativePath &line, double s, double ceiling)
{
    // Fields not set here keep their defaults, including the speed that the solver would fill in.
    // The sample is dereferenced without a check, so s must lie on the line.
    plan::NativeConstraintPoint point;
    point.arcLength = s;
    point.sample = *line.sampleAt(s);
    point.speedCeiling = ceiling;
    return point;
}

} // namespace

// QTest stores data columns in QVariant, which needs these function types declared as metatypes
// before addColumn and QFETCH can use them.
Q_DECLARE_METATYPE(ConfigEdit)
Q_DECLARE_METATYPE(PathMaker)

class TestNativePlannerStages : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs the private slots in this order, except those ending in _data, which supply the
    // rows for the test of the same name.
    void derivedBounds();
    void checks_data();
    void checks();
    void countersMerge();
    void stateGap();

    void cornerAndCuspJoinsAreAnchors();
    void sharpClosedSeamNeedsRest();
    void subdivisionDepthLimit();
    void overlappingZonesCompound();
    void straightLineGrid();

    void rampFunctions();
    void reachableSpeedWithoutDistance();
    void longLineRampsCruisesAndStops();
    void ceilingMinimumBecomesContact();
    void startAboveCeilingFailsBeforeIterating();

    void constantSpeedIntervalIsStraightLine();
    void budgetBoundsCandidates();
    void restToRestMapPadsTheEnd();
    void shortNonRestPlanIsNotMonotone();
    void unmapTimeEnds_data();
    void unmapTimeEnds();
    void shortPieceGetsThirtyThreeChecks();
};

void TestNativePlannerStages::derivedBounds()
{
    plan::NativePathPlannerConfig c = defaultConfig();
    c.xLimits.jerk = 50000;
    c.yLimits.jerk = 80000;
    // Zero asks for a derived bound: half of the smaller axis jerk, here min(50000, 80000) / 2 =
    // 25000.
    c.maxScalarJerk = 0;
    QCOMPARE(plan::scalarJerkBound(c), 25000.0);
    // A positive value is used without halving but cannot exceed the smaller axis limit, so 90000
    // is cut to 50000 while 30000 below passes unchanged.
    c.maxScalarJerk = 90000;
    QCOMPARE(plan::scalarJerkBound(c), 50000.0);
    c.maxScalarJerk = 30000;
    QCOMPARE(plan::scalarJerkBound(c), 30000.0);
    // The acceleration bound has no halving: with zero given, it is the smaller axis limit itself,
    // min(5000, 3000) = 3000.
    c.xLimits.acceleration = 5000;
    c.yLimits.acceleration = 3000;
    c.maxScalarAcceleration = 0;
    QCOMPARE(plan::scalarAccelerationBound(c), 3000.0);
}

void TestNativePlannerStages::checks_data()
{
    QTest::addColumn<PathMaker>("path");
    QTest::addColumn<ConfigEdit>("edit");
    QTest::addColumn<int>("category");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");

    // Rows hold functions rather than finished paths, so the geometry is built only when a row
    // runs.
    const PathMaker line = [] { return straightLine(); };
    const PathMaker empty = [] { return geo::NativePath(); };
    const PathMaker circle = [] {
        return openPath({geo::NativeCircleArc::fullCircle({0, 0}, 10, true)}, {}, geo::NativeClosure::Closed);
    };
    const QString range = "Native planner options are outside their valid ranges";
    const QString negative = "Scalar velocities and optional scalar limits cannot be negative";

    // Both the cancel request and the empty path would stop planning. Expecting the cancel message
    // pins down that cancellation is asked first.
    QTest::newRow("cancel before all, empty path")
        << empty << ConfigEdit([](auto &c) { c.cancelRequested = [] { return true; }; }) << 9 << 31
        << "Native path planning was cancelled";
    QTest::newRow("empty") << empty << ConfigEdit([](auto &) {}) << 2 << 1 << "Native path is empty";
    QTest::newRow("NaN feed") << line << ConfigEdit([](auto &c) { c.feed = kStageNaN; }) << 1 << 2
                              << "Planner configuration contains a non-finite value";
    QTest::newRow("feed 0") << line << ConfigEdit([](auto &c) { c.feed = 0; }) << 1 << 3
                            << "Requested feed must be positive";
    QTest::newRow("period 0") << line << ConfigEdit([](auto &c) { c.samplingPeriod = 0; }) << 1 << 4
                              << "Sampling period must be positive";
    // Only Y is made invalid, which shows that the check does not stop at the X limits.
    QTest::newRow("axis jerk 0") << line << ConfigEdit([](auto &c) { c.yLimits.jerk = 0; }) << 1 << 5
                                 << "Every X/Y velocity, acceleration and jerk limit must be positive";
    QTest::newRow("negative start speed") << line << ConfigEdit([](auto &c) { c.startVelocity = -1; }) << 1 << 6
                                          << negative;
    // The sign rule covers velocities and the optional scalar limits. A start acceleration may be
    // negative, and the plan must still succeed.
    QTest::newRow("negative start acceleration passes")
        << line << ConfigEdit([](auto &c) { c.startAcceleration = -1e-9; }) << 0 << 0
        << "Native path plan verified successfully";
    QTest::newRow("one output sample") << line << ConfigEdit([](auto &c) { c.maxOutputSamples = 1; }) << 1 << 6
                                       << range;
    QTest::newRow("two grid points") << line << ConfigEdit([](auto &c) { c.maxGridPoints = 2; }) << 1 << 6 << range;
    QTest::newRow("no oversampling") << line << ConfigEdit([](auto &c) { c.verificationOversampling = 0; }) << 1
                                     << 6 << range;
    QTest::newRow("min spacing above max") << line << ConfigEdit([](auto &c) { c.minGridSpacing = 2.5; }) << 1 << 6
                                           << range;
    // Zero is a valid evaluation budget, unlike zero oversampling above, and planning still finds
    // a time law with it.
    QTest::newRow("budget 0 passes") << line << ConfigEdit([](auto &c) { c.timeLawEvaluationBudget = 0; }) << 0
                                     << 0 << "Native path plan verified successfully";
    // The cast makes an enum value that the planner does not accept, so the mode itself is refused
    // before the question whether the path is closed comes up.
    QTest::newRow("boundary mode 2")
        << line << ConfigEdit([](auto &c) { c.boundaryMode = static_cast<plan::NativeBoundaryMode>(2); }) << 1 << 6
        << "Closed-path boundary mode is invalid";
    QTest::newRow("periodic open path")
        << line << ConfigEdit([](auto &c) { c.boundaryMode = plan::NativeBoundaryMode::Periodic; }) << 1 << 7
        << "Periodic boundary mode requires a closed native path";
    // The path is closed, so the mode is allowed. The failure comes from comparing start speed 0
    // with end speed 1, and it has category 3 rather than the category 1 of bad options.
    QTest::newRow("periodic unequal speeds") << circle << ConfigEdit([](auto &c) {
        c.boundaryMode = plan::NativeBoundaryMode::Periodic;
        c.endVelocity = 1;
    }) << 3 << 8 << "Periodic start/end scalar states must be exactly equal";
    // The states must be exactly equal as numbers, not as bit patterns: 0.0 == -0.0 holds, so this
    // row has to pass.
    QTest::newRow("periodic 0 and -0 pass") << circle << ConfigEdit([](auto &c) {
        c.boundaryMode = plan::NativeBoundaryMode::Periodic;
        c.startAcceleration = 0.0;
        c.endAcceleration = -0.0;
    }) << 0 << 0 << "Native path plan verified successfully";
}

void TestNativePlannerStages::checks()
{
    QFETCH(PathMaker, path);
    QFETCH(ConfigEdit, edit);
    QFETCH(int, category);
    QFETCH(int, code);
    QFETCH(QString, message);
    plan::NativePathPlannerConfig config = defaultConfig();
    // The edit runs on a fresh default config, so a row differs from a valid setup only by what it
    // changes.
    edit(config);
    const plan::NativePlanStatus status = plan::planNativePath(path(), config);
    QCOMPARE(QString::fromStdString(status.message), message);
    QCOMPARE(int(status.category), category);
    QCOMPARE(status.code, code);
    // Attempt 0 is expected for failures and successes alike: the option checks come before any
    // retry, and the passing rows must succeed at the first attempt.
    QCOMPARE(status.attempt, 0);
    // Samples are present exactly when the category is 0. A failed plan must not hand out a
    // partial trajectory.
    QCOMPARE(status.samples.empty(), category != 0);
}

void TestNativePlannerStages::countersMerge()
{
    plan::NativePlanCounters a;
    a.maxSpeed = 12;
    a.gridPoints = 100;
    a.correctionRounds = 1;
    a.outputDuration = 0.5;
    a.maxJerkY = 3;
    plan::NativePlanCounters b;
    b.maxSpeed = 9;
    b.gridPoints = 50;
    b.correctionRounds = 2;
    b.outputDuration = 0.25;
    b.maxJerkY = 7;
    // Merging follows two rules. Peaks keep the larger value, while counts and durations add up:
    // 100 + 50 = 150, 1 + 2 = 3, 0.5 + 0.25 = 0.75. The larger peak comes from a for speed and
    // from b for jerk, so taking one side's peaks would not pass.
    a.merge(b);
    QCOMPARE(a.maxSpeed, 12.0);
    QCOMPARE(a.gridPoints, qint64(150));
    QCOMPARE(a.correctionRounds, 3);
    QCOMPARE(a.outputDuration, 0.75);
    QCOMPARE(a.maxJerkY, 7.0);
}

void TestNativePlannerStages::stateGap()
{
    plan::NativePlannerSample a;
    plan::NativePlannerSample b;
    b.x = 3;
    b.y = 4;
    // Position is the Euclidean distance, sqrt(9 + 16) = 5. Velocity and acceleration report the
    // larger of the scalar gap and the vector gap: max(1, 2) = 2 and max(5, 1) = 5. A root of
    // squares would give about 2.24 for velocity instead.
    b.speed = 1;
    b.velocityX = 2;
    a.acceleration = 5;
    a.accelerationY = 1;
    const plan::NativeSampleStateGap gap = plan::sampleStateGap(a, b);
    QCOMPARE(gap.position, 5.0);
    QCOMPARE(gap.velocity, 2.0);
    QCOMPARE(gap.acceleration, 5.0);
}

void TestNativePlannerStages::cornerAndCuspJoinsAreAnchors()
{
    const plan::NativePathPlannerConfig config = defaultConfig();
    // The tangent turns by 90 degrees at arc length 10. Such a corner cannot be passed at speed,
    // so the expected ceiling there is exactly 0.
    const geo::NativePath corner = polyline({{0, 0}, {10, 0}, {10, 10}});
    const std::vector<plan::NativeConstraintPoint> points = firstAttemptPoints(corner, config);
    const plan::NativeConstraintPoint *atCorner = pointAt(points, 10.0);
    // Checked on its own first, because the lines below dereference the pointer.
    QVERIFY(atCorner);
    QVERIFY(atCorner->isAnchor);
    QCOMPARE(atCorner->speedCeiling, 0.0);

    // Two collinear lines meet G2 (G3); only the intent asks for a stop.
    geo::NativeJoin cusp;
    cusp.intent = geo::NativeJoinIntent::PreserveCusp;
    const geo::NativePath smooth = openPath({geo::NativeLine({0, 0}, {10, 0}), geo::NativeLine({10, 0}, {20, 0})});
    // Without the cusp intent the same joint is an ordinary point of the grid. The temporary
    // vector lives until the end of the full expression, so the pointer into it is still valid
    // when it is read.
    QVERIFY(!pointAt(firstAttemptPoints(smooth, config), 10.0)->isAnchor);
    const geo::NativePath stopped =
        openPath({geo::NativeLine({0, 0}, {10, 0}), geo::NativeLine({10, 0}, {20, 0})}, {cusp});
    // The geometry is still classified as smooth in spite of the intent. The stop expected below
    // therefore comes from the intent and not from the measured continuity.
    QVERIFY(geo::classifyInteriorJoins(stopped, {}).front().continuity >= geo::NativeJoinContinuity::G2);
    const std::vector<plan::NativeConstraintPoint> stoppedPoints = firstAttemptPoints(stopped, config);
    const plan::NativeConstraintPoint *atCusp = pointAt(stoppedPoints, 10.0);
    QVERIFY(atCusp && atCusp->isAnchor);
    QCOMPARE(atCusp->speedCeiling, 0.0);
}

void TestNativePlannerStages::sharpClosedSeamNeedsRest()
{
    const geo::NativePath square =
        polyline({{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}, geo::NativeClosure::Closed);
    plan::NativePathPlannerConfig config = defaultConfig();
    std::vector<double> anchors;
    QVERIFY(!plan::collectJoinAnchors(square, config, anchors));
    // The seam is one corner of the square but has two arc lengths, 0 and the perimeter of 40, and
    // both must appear as anchors beside the three interior corners.
    QCOMPARE(anchors, (std::vector<double>{0, 10, 20, 30, 40}));

    // At rest this square could be planned. A start speed of 1 would cross the sharp seam while
    // moving, so the request is refused, and the failure is placed at the end of the path.
    config.startVelocity = 1;
    const plan::NativePlanStatus status = plan::planNativePath(square, config);
    QCOMPARE(int(status.category), 3);
    QCOMPARE(status.code, 12);
    QCOMPARE(status.message, std::string("A sharp closed seam requires zero start/end velocity and acceleration"));
    QCOMPARE(status.arcLength, 40.0);
}

void TestNativePlannerStages::subdivisionDepthLimit()
{
    plan::NativePathPlannerConfig config = defaultConfig();
    // One level of splitting leaves intervals far too coarse for the chord tolerance set below, so
    // the grid builder must run out of depth and fail instead of accepting them.
    config.maxSubdivisionDepth = 1;
    config.chordTolerance = 1e-6;
    const geo::NativePath arc = openPath({geo::NativeCircleArc({0, 0}, 1, 0, kPi)});
    const plan::NativePlanStatus status = plan::planNativePath(arc, config);
    QCOMPARE(int(status.category), 4);
    QCOMPARE(status.code, 16);
    QVERIFY(status.intervalEnd > status.intervalStart);
    // The failure names the interval that could not be split further and gives its midpoint as the
    // location.
    QCOMPARE(status.arcLength, (status.intervalStart + status.intervalEnd) / 2);
    // Two tolerances are broken at once. Over kPi / 4 the unit arc rises about 0.076 above its
    // chord, far over 1e-6, and the tangent turns by about 0.785. The report carries the larger
    // raw value together with its own limit.
    QCOMPARE(status.limit, config.angleTolerance);
    // Over an arc of length kPi / 4 the tangent turns kPi / 4: more than the chord.
    QVERIFY(status.measured > config.angleTolerance);
    // On a circle of radius 1 the turning angle in radians equals the arc length, so the measured
    // angle must match the length of the interval.
    QVERIFY(std::abs(status.measured - (status.intervalEnd - status.intervalStart)) < 1e-6);
}

void TestNativePlannerStages::overlappingZonesCompound()
{
    const plan::NativePathPlannerConfig config = defaultConfig();
    const geo::NativePath arc = openPath({geo::NativeCircleArc({0, 0}, 5, 0, kPi)});
    const std::vector<plan::NativeConstraintPoint> plain = firstAttemptPoints(arc, config);
    // The third value scales the speed ceiling and the fourth the grid spacing. Between 5 and 10
    // both zones apply, so the factor there is 0.82 * 0.82 = 0.6724.
    const std::vector<plan::CorrectionZone> zones{{0, 10, 0.82, 1}, {5, 15, 0.82, 1}};
    const std::vector<plan::NativeConstraintPoint> slowed = firstAttemptPoints(arc, config, zones);
    // A spacing factor of 1 leaves the grid as it was. The loop relies on this when it compares
    // the two grids index by index.
    QCOMPARE(slowed.size(), plain.size());
    int inBoth = 0;
    for (std::size_t i = 0; i < plain.size(); ++i) {
        const double s = plain[i].arcLength;
        // Zone ends are inclusive. The arc is 5 * kPi, about 15.7 long, so points beyond 15 lie in
        // neither zone and keep their plain ceiling.
        const double factor = (s <= 10 ? 0.82 : 1.0) * (s >= 5 && s <= 15 ? 0.82 : 1.0);
        QVERIFY2(std::abs(slowed[i].speedCeiling - plain[i].speedCeiling * factor) <= 1e-12 * plain[i].speedCeiling,
                 qPrintable(QString::number(s) + " " + QString::number(slowed[i].speedCeiling / plain[i].speedCeiling)));
        inBoth += s >= 5 && s <= 10;
    }
    // Without a point in the overlap the loop would pass without having tested the compounding.
    QVERIFY(inBoth > 0);
}

void TestNativePlannerStages::straightLineGrid()
{
    plan::NativePathPlannerConfig config = defaultConfig();
    std::vector<double> grid;
    QVERIFY(!plan::buildAdaptiveGrid(straightLine(10), config, {}, grid));
    // Halving 10 mm gives 5, 2.5 and then 1.25. A spacing of 2.5 is still too wide, so the grid
    // ends with 8 intervals and 9 points.
    QCOMPARE(grid.size(), std::size_t(9));
    QCOMPARE(grid[1], 1.25);
    // The spacing factor 0.5 forces one more halving, to 16 intervals of 0.625. The vector still
    // holds the previous grid, so a size of 17 also shows that old entries are replaced and not
    // appended to.
    QVERIFY(!plan::buildAdaptiveGrid(straightLine(10), config, {{0, 10, 1, 0.5}}, grid));
    QCOMPARE(grid.size(), std::size_t(17));
    // The limit is inclusive: 9 points are allowed when 9 are needed, and only a limit of 8 makes
    // the stage fail.
    config.maxGridPoints = 9;
    QVERIFY(!plan::buildAdaptiveGrid(straightLine(10), config, {}, grid));
    config.maxGridPoints = 8;
    const plan::NativeStageResult failure = plan::buildAdaptiveGrid(straightLine(10), config, {}, grid);
    QVERIFY(failure);
    QCOMPARE(failure->code, 17);
    QCOMPARE(failure->arcLength, 10.0);
}

void TestNativePlannerStages::rampFunctions()
{
    // Changing speed by 100 at jerk 25000 peaks at an acceleration of sqrt(100 * 25000), about
    // 1581. That is below 5000, so the ramp has just two constant-jerk phases and lasts 2 *
    // sqrt(100 / 25000), about 0.1265 s. By symmetry the mean speed is 50, which gives about
    // 6.3246 mm.
    const double distance = plan::rampDistance(0, 100, 5000, 25000);
    const double duration = 2 * std::sqrt(100.0 / 25000.0);
    QVERIFY(std::abs(distance - 6.32455532) < 1e-8);
    QVERIFY(std::abs(distance - 100 * duration / 2) < 1e-12);
    // A speed difference of 1e-13 counts as none. The formula would otherwise give about 2e-8 mm,
    // since the square root magnifies tiny differences.
    QCOMPARE(plan::rampDistance(5, 5.0000000000001, 5000, 25000), 0.0);
    QCOMPARE(plan::rampBreakpoints(0, 100, 5000, 25000).size(), std::size_t(2));
    // Ramping up and down takes about 12.65 mm, so 1000 mm leaves room for the full ceiling of
    // 100.
    QCOMPARE(plan::peakSpeed(0, 0, 1000, 100, 5000, 25000), 100.0);
    // Within 1 mm each ramp gets 0.5 mm, which allows a peak of only about 18.4. The peak must
    // never need more distance than there is, hence the one-sided check below.
    const double peak = plan::peakSpeed(0, 0, 1, 100, 5000, 25000);
    QVERIFY(peak < 100);
    QVERIFY(2 * plan::rampDistance(0, peak, 5000, 25000) <= 1 + 1e-12);
    // Half of the distance is reached after half of the time because the start is slower, so the
    // speed there must already be above 50.
    const plan::NativeRampState half = plan::rampStateAtDistance(distance / 2, 0, 100, 5000, 25000);
    QVERIFY(std::abs(half.distance - distance / 2) < 1e-9);
    QVERIFY(half.speed > 50 && half.speed < 100);
    // At half time the jerk changes sign. The speed is exactly in the middle and the acceleration
    // is at its peak of jerk times half the duration.
    const plan::NativeRampState atHalfTime = plan::rampState(duration / 2, 0, 100, 5000, 25000);
    QVERIFY(std::abs(atHalfTime.speed - 50) < 1e-9);
    QVERIFY(std::abs(atHalfTime.acceleration - 25000 * duration / 2) < 1e-6);
}

void TestNativePlannerStages::reachableSpeedWithoutDistance()
{
    // Zero distance allows no speed change, so 30 stays 30 under a ceiling of 80. The ceiling
    // still wins in the next case, where 80 is cut to 30 even though there is no room to slow
    // down.
    QCOMPARE(plan::reachableSpeed(30, 0, 80, 5000, 25000), 30.0);
    QCOMPARE(plan::reachableSpeed(80, 0, 30, 5000, 25000), 30.0);
    QCOMPARE(plan::reachableSpeed(0, 1000, 100, 5000, 25000), 100.0);
}

void TestNativePlannerStages::longLineRampsCruisesAndStops()
{
    plan::NativePathPlannerConfig config = defaultConfig();
    const geo::NativePath line = straightLine(1000);
    std::vector<plan::NativeConstraintPoint> points = firstAttemptPoints(line, config);
    // Makes sure the shape checks below look at a dense profile and not at a handful of points.
    QVERIFY(points.size() > 100);
    CallCounter counter;
    // Installed only after the grid is built, so that the count covers the speed solver alone.
    config.cancelRequested = counter.callback();
    QVERIFY(!plan::solveSpeedProfile(points, config));
    // One outer iteration: its own check, one reachability pass, one pair.
    QCOMPARE(*counter.calls, 3);
    QCOMPARE(points.front().speed, 0.0);
    QCOMPARE(points.back().speed, 0.0);
    // Halving 1000 mm puts a grid point at exactly 500, so the lookup must succeed. So far from
    // both ends the profile has to cruise at the feed.
    QCOMPARE(pointAt(points, 500)->speed, 100.0);
    // Starting below every possible speed keeps the first point, at speed 0, from counting as a
    // fall.
    double previous = -1;
    bool falling = false;
    for (const plan::NativeConstraintPoint &point : points) {
        QVERIFY(point.speed <= 100 + 1e-9);
        // Once the speed has dropped it may not rise again. This allows one climb, a cruise and
        // one descent, and rejects dips between grid points.
        if (point.speed < previous)
            falling = true;
        QVERIFY(!falling || point.speed <= previous);
        previous = point.speed;
    }
}

void TestNativePlannerStages::ceilingMinimumBecomesContact()
{
    plan::NativePathPlannerConfig config = defaultConfig();
    const geo::NativePath line = straightLine(100);
    // The middle ceiling of 20 is a strict minimum between two of 100. The solver has to touch it,
    // which splits the line into two intervals that are ramped separately.
    std::vector<plan::NativeConstraintPoint> points{linePoint(line, 0, 100), linePoint(line, 50, 20),
                                                    linePoint(line, 100, 100)};
    CallCounter counter;
    config.cancelRequested = counter.callback();
    QVERIFY(!plan::solveSpeedProfile(points, config));
    // The upper check is exact because a ceiling may not be exceeded even by rounding. The lower
    // one allows 0.01 for the solver's convergence.
    QVERIFY(points[1].speed <= 20);
    QVERIFY(points[1].speed > 19.99);
    QCOMPARE(*counter.calls, 4); // the iteration, one pass, two pairs
}

void TestNativePlannerStages::startAboveCeilingFailsBeforeIterating()
{
    plan::NativePathPlannerConfig config = defaultConfig();
    config.startVelocity = 60;
    const geo::NativePath line = straightLine(100);
    // The start speed of 60 lies above the first ceiling of 50. No iteration can cure that, so the
    // solver must fail before it asks the cancel callback even once.
    std::vector<plan::NativeConstraintPoint> points{linePoint(line, 0, 50), linePoint(line, 100, 100)};
    CallCounter counter;
    config.cancelRequested = counter.callback();
    const plan::NativeStageResult failure = plan::solveSpeedProfile(points, config);
    QVERIFY(failure);
    QCOMPARE(failure->code, 14);
    QCOMPARE(failure->message, std::string("A prescribed scalar boundary velocity exceeds its feasible ceiling"));
    QCOMPARE(failure->measured, 60.0);
    QCOMPARE(failure->limit, 50.0);
    QCOMPARE(*counter.calls, 0);
}

void TestNativePlannerStages::constantSpeedIntervalIsStraightLine()
{
    plan::NativePathPlannerConfig config = defaultConfig();
    const geo::NativePath line = straightLine(100);
    std::vector<plan::NativeConstraintPoint> points{linePoint(line, 10, 100), linePoint(line, 20, 100)};
    // The speeds are set by hand in place of the solver. With equal end speeds and no
    // acceleration, 10 mm at 50 mm/s takes 10 / 50 = 0.2 s, and the quintic reduces to s = 10 + 50
    // * tau.
    points[0].speed = points[1].speed = 50;
    CallCounter counter;
    config.cancelRequested = counter.callback();
    std::vector<plan::NativeTimePiece> pieces;
    std::vector<plan::NativePlanFailure> findings;
    QVERIFY(!plan::buildQuinticTimeLaw(line, config, points, pieces, findings));
    QCOMPARE(pieces.size(), std::size_t(1));
    // The interval's check, one evaluation, the check after it.
    QCOMPARE(*counter.calls, 3);
    const plan::NativeTimePiece &piece = pieces.front();
    QCOMPARE(piece.duration, 0.2);
    for (double tau : {0.0, 0.05, 0.1, 0.17}) {
        const plan::NativeScalarState state = plan::evaluatePiece(piece, tau);
        QVERIFY(std::abs(state.arcLength - (10 + 50 * tau)) < 1e-12);
        QVERIFY(std::abs(state.speed - 50) < 1e-9);
    }
}

void TestNativePlannerStages::budgetBoundsCandidates()
{
    plan::NativePathPlannerConfig config = defaultConfig();
    // Small enough for the search to run out quickly, so the number of evaluations can be checked
    // against it.
    config.timeLawEvaluationBudget = 6;
    const geo::NativePath line = straightLine(100);
    // Stopping from 100 mm/s within 0.01 mm is beyond any duration.
    std::vector<plan::NativeConstraintPoint> points{linePoint(line, 0, 100), linePoint(line, 0.01, 100)};
    points[0].speed = 100;
    CallCounter counter;
    config.cancelRequested = counter.callback();
    std::vector<plan::NativeTimePiece> pieces;
    std::vector<plan::NativePlanFailure> findings;
    const plan::NativeStageResult failure = plan::buildQuinticTimeLaw(line, config, points, pieces, findings);
    QVERIFY(failure);
    QCOMPARE(failure->code, 18);
    QCOMPARE(findings.size(), std::size_t(1));
    QVERIFY(pieces.empty());
    // Two calls are the interval checks counted in the previous test, and the rest are
    // evaluations. The search must use at least 5 of its 6 and never go over.
    QVERIFY(*counter.calls - 2 <= 6);
    QVERIFY(*counter.calls - 2 >= 5);
    const std::string message = failure->message;
    // Calling rfind with position 0 tests for a prefix. The comparison stops before the value of
    // baseT, which this test leaves open.
    QVERIFY2(message.rfind("No monotonic bounded-jerk quintic time piece is feasible (v0=100.000000, a0=0.000000, "
                           "v1=0.000000, a1=0.000000, ds=0.010000, baseT=",
                           0)
                 == 0,
             message.c_str());
    const std::string tail = ", minT=0.000050)";
    // The size is compared first because the subtraction is unsigned and would wrap around for a
    // message shorter than the tail.
    QVERIFY2(message.size() > tail.size() && message.compare(message.size() - tail.size(), tail.size(), tail) == 0,
             message.c_str());
    QCOMPARE(failure->arcLength, 0.005);
    QCOMPARE(failure->intervalEnd, 0.01);
}

void TestNativePlannerStages::restToRestMapPadsTheEnd()
{
    const plan::NativePathPlannerConfig config = defaultConfig();
    const geo::NativePath line = straightLine(100);
    const std::vector<plan::NativeTimePiece> pieces{plan::makeTimePiece(0, 1.23456, 0, 30, 0, 0, 0, 0)};
    const auto made = plan::makeFixedCadenceTimeMap(pieces, config);
    QVERIFY(std::holds_alternative<plan::FixedCadenceTimeMap>(made));
    const plan::FixedCadenceTimeMap map = std::get<plan::FixedCadenceTimeMap>(made);
    // 1.23456 s is 1234.56 periods, rounded up to 1235. Since the plan ends at rest, time is left
    // unscaled and the remaining 0.44 ms is spent standing still.
    QCOMPARE(map.periods, quint64(1235));
    QVERIFY(map.identity);
    QCOMPARE(map.outputDuration, 1235 * 0.001);
    std::vector<plan::NativePlannerSample> samples;
    plan::NativePlanCounters counters;
    QVERIFY(!plan::sampleFixedCadence(line, config, pieces, map, samples, counters));
    // There is one sample more than there are periods, since both ends are included.
    QCOMPARE(samples.size(), std::size_t(1236));
    for (const plan::NativePlannerSample &sample : samples) {
        // Evaluating the quintic past its end would run away from 30. Samples after the planned
        // end must hold the end state instead; here that is the one at 1.235 s.
        if (sample.time > 1.23456) {
            QCOMPARE(sample.arcLength, 30.0);
            QCOMPARE(sample.speed, 0.0);
        }
    }
    const plan::NativePlannerSample &last = samples.back();
    QVERIFY(last.time > 1.23456);
    QCOMPARE(last.arcLength, 30.0);
    QCOMPARE(last.x, 30.0);
    QCOMPARE(last.speed, 0.0);
    QCOMPARE(counters.plannedDuration, 1.23456);
    QCOMPARE(counters.outputDuration, map.outputDuration);
}

void TestNativePlannerStages::shortNonRestPlanIsNotMonotone()
{
    plan::NativePathPlannerConfig config = defaultConfig();
    config.endVelocity = 50;
    // The piece ends at speed 50, so it cannot be padded with rest. Its 0.4 ms must be stretched
    // over one whole period of 1 ms, which is too much for a smooth map to stay monotone.
    const std::vector<plan::NativeTimePiece> pieces{plan::makeTimePiece(0, 0.0004, 0, 0.01, 0, 0, 50, 0)};
    const auto made = plan::makeFixedCadenceTimeMap(pieces, config);
    QVERIFY(std::holds_alternative<plan::NativePlanFailure>(made));
    const plan::NativePlanFailure failure = std::get<plan::NativePlanFailure>(made);
    QCOMPARE(failure.code, 19);
    QCOMPARE(int(failure.category), 5);
    QCOMPARE(failure.message, std::string("Fixed-cadence C3 time reparameterization is not monotone"));
    // The stretch covers 0.6 of the period. The value 2.1875 equals 140 / 64, the steepest slope
    // of the degree-7 smoothstep, reached at its middle. The map's rate there is 1 - 1.3125 =
    // -0.3125, so time would run backwards at 0.0005 s.
    QVERIFY(std::abs(failure.measured - (1 - 2.1875 * 0.6)) < 1e-9);
    QCOMPARE(failure.time, 0.0005);
}

void TestNativePlannerStages::unmapTimeEnds_data()
{
    QTest::addColumn<double>("duration");
    QTest::addColumn<double>("endSpeed");
    QTest::newRow("rest to rest") << 1.23456 << 0.0;
    // The moving ends need whole periods through stretching: 0.1004 s becomes 101 periods and
    // 7.3217 s below becomes 7322. The row between them fits 250 periods as it is.
    QTest::newRow("stretched") << 0.1004 << 50.0;
    QTest::newRow("exact multiple") << 0.25 << 50.0;
    QTest::newRow("long stretched") << 7.3217 << 20.0;
}

void TestNativePlannerStages::unmapTimeEnds()
{
    QFETCH(double, duration);
    QFETCH(double, endSpeed);
    plan::NativePathPlannerConfig config = defaultConfig();
    config.endVelocity = endSpeed;
    const std::vector<plan::NativeTimePiece> pieces{plan::makeTimePiece(0, duration, 0, 5, 0, 0, endSpeed, 0)};
    const auto made = plan::makeFixedCadenceTimeMap(pieces, config);
    QVERIFY(std::holds_alternative<plan::FixedCadenceTimeMap>(made));
    const plan::FixedCadenceTimeMap map = std::get<plan::FixedCadenceTimeMap>(made);
    // The planned end must give back the output end even when the map is the identity. In the
    // padded row 1.23456 has to return 1.235, not itself.
    QCOMPARE(plan::unmapTime(map, map.plannedDuration), map.outputDuration);
    QCOMPARE(plan::unmapTime(map, 0.0), 0.0);
    // The inverse really inverts inside.
    const double x = plan::unmapTime(map, duration * 0.37);
    // With a single piece that starts at time 0, tau within the piece is the planned time, so
    // mapping the result forward must return the input.
    QVERIFY(std::abs(plan::mapTime(map, x).tau - duration * 0.37) < 1e-12);
}

void TestNativePlannerStages::shortPieceGetsThirtyThreeChecks()
{
    // Half a period and even a zero duration still get 33 checks, so very short pieces are
    // examined closely. Only a longer piece, here 40.5 periods, raises the count.
    QCOMPARE(plan::verificationCheckCount(0.0005, 0.001, 2), quint64(33));
    QCOMPARE(plan::verificationCheckCount(0.0, 0.001, 2), quint64(33));
    QCOMPARE(plan::verificationCheckCount(0.0405, 0.001, 2), quint64(83));
}

// The include after this line pulls in the moc output, which is needed because the Q_OBJECT class
// is defined in a source file and not in a header.
INKVANE_TEST_MAIN(TestNativePlannerStages)
#include "tst_nativeplannerstages.moc"
