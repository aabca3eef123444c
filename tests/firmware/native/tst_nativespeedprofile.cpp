/*
 * Runs the speed profile steps on lines, arcs and fixture paths and checks the finished points.
 * Most tests go through runProfileSteps, which fills a ProfileRun or returns a PlanningError; two
 * call buildSpeedProfile directly on a grid they prepare. On simple lines the profile is compared
 * with the closed ramp functions, while for arbitrary paths profileBreaks tests the limits point
 * by point. The remaining tests pin down the exact errors for impossible boundaries and for
 * cancellation.
 */
#include "common/TestMain.h"

#include "NativePlannerTestSupport.h"

#include "firmware/native/NativeRamp.h"

#include <cmath>
#include <memory>
#include <vector>

using namespace NativePlannerTest;

// Lets a planner configuration travel as a table cell through addColumn and QFETCH.
Q_DECLARE_METATYPE(FirmwareMirror::NativePlanning::NativePathPlannerConfig)

namespace {

// Everything a finished profile promises, checked point by point.
QString profileBreaks(const ProfileRun &run, const plan::NativePathPlannerConfig &config)
{
    // Returns an empty string when the profile holds, otherwise the first breach. Use it only
    // after a successful run, since front() and back() need points. Limits and tolerances come
    // from the run's own profileConfig, but the boundary speeds are compared with the
    // configuration the caller asked for.
    const plan::NativePathPlannerConfig &w2 = run.profileConfig;
    const double A = plan::scalarAcceleration(w2);
    const std::vector<plan::ConstraintPoint> &points = run.points;
    // The boundary speeds must come back bit for bit, so no tolerance is allowed here.
    if (points.front().profileSpeed != config.startSpeed || points.back().profileSpeed != config.endSpeed)
        return QStringLiteral("boundary speed moved");
    for (std::size_t k = 0; k < points.size(); ++k) {
        const plan::ConstraintPoint &p = points[k];
        const QString where = QStringLiteral(" at s = %1").arg(p.arcLength);
        // Written as a negated >= so that a NaN speed is caught too; p.profileSpeed < 0.0 would
        // let it pass.
        if (!(p.profileSpeed >= 0.0))
            return QStringLiteral("negative speed") + where;
        if (p.profileSpeed > p.ceiling + plan::toleranceOf(p.ceiling, w2))
            return QStringLiteral("speed %1 above ceiling %2").arg(p.profileSpeed).arg(p.ceiling) + where;
        if (p.anchor && p.profileSpeed != 0.0)
            return QStringLiteral("anchor not at rest") + where;
        // The permitted acceleration depends on the speed at the point, because curvature uses up
        // part of the axis limits. The interval is therefore computed at the profile's speed, not
        // at the ceiling.
        const plan::AccelerationInterval interval = plan::accelerationInterval(p, p.profileSpeed, w2);
        if (!interval.feasible || !plan::intervalContains(interval, p.profileAcceleration, w2))
            return QStringLiteral("acceleration %1 outside [%2, %3]")
                       .arg(p.profileAcceleration)
                       .arg(interval.lo)
                       .arg(interval.hi)
                + where;
        // Between neighbours v^2 may change by at most 2 * A * ds. With A = 1000 and points 1 mm
        // apart that is 2000, so from rest the next point can have about 44.7 mm/s at most. The
        // last point has no successor.
        if (k + 1 < points.size()) {
            const plan::ConstraintPoint &q = points[k + 1];
            const double change = q.profileSpeed * q.profileSpeed - p.profileSpeed * p.profileSpeed;
            if (!plan::withinTolerance(change, 2 * A * (q.arcLength - p.arcLength), w2))
                return QStringLiteral("speed change %1 over %2 mm").arg(change).arg(q.arcLength - p.arcLength) + where;
        }
    }
    return {};
}

} // namespace

// Slots ending in _data feed the rows of the test they are named after. A step returns an optional
// error, so an empty result means success and the tests write QVERIFY(!...) for it.
class TestNativeSpeedProfile : public QObject
{
    Q_OBJECT

private slots:
    void restToRestLine_data();
    void restToRestLine();
    void periodicEndsShareTheLowerCeiling_data();
    void periodicEndsShareTheLowerCeiling();
    void boundaryFailures_data();
    void boundaryFailures();
    void tooFewPoints();
    void zeroAccelerationSpeedOnAnArc();
    void profilesHoldEveryLimit_data();
    void profilesHoldEveryLimit();
    void everyPollCancels();
};

void TestNativeSpeedProfile::restToRestLine_data()
{
    QTest::addColumn<double>("length");
    QTest::addColumn<double>("degrees");
    // With A 1000 and J 5000 a ramp from 0 to 50 takes 5 mm, so 30 mm leaves 20 mm of cruising. On
    // 1 mm each ramp has 0.5 mm and the peak is only about 10.8 mm/s.
    QTest::newRow("30 mm along X") << 30.0 << 0.0;
    QTest::newRow("30 mm diagonal") << 30.0 << 37.0;
    QTest::newRow("1 mm, peak below the feed") << 1.0 << 0.0;
}

void TestNativeSpeedProfile::restToRestLine()
{
    QFETCH(double, length);
    QFETCH(double, degrees);
    const double phi = degrees * kPi / 180;
    const geo::NativePath line = polylinePath({{0, 0}, {length * std::cos(phi), length * std::sin(phi)}});
    const plan::NativePathPlannerConfig config = plannerConfig(50, 200, 1000, 10000);
    ProfileRun run;
    const std::optional<plan::PlanningError> error = runProfileSteps(line, config, run);
    QVERIFY2(!error, error ? error->message.c_str() : "");
    // The expected peak uses the scalar jerk of 5000, half the axis jerk of 10000 in the
    // configuration. The next check makes sure the rows cover both a profile that reaches the feed
    // and one that does not.
    const double peak = plan::peakSpeed(0, 0, length, 50, 1000, 5000);
    QCOMPARE(peak == 50.0, length == 30.0);

    // One ramp up and one down: the speed rises to the peak, then falls,
    // with the acceleration's sign following.
    std::size_t top = 0;
    // The strict comparison keeps the first of several equal maxima. A cruise then belongs to the
    // second half, where zero change and zero acceleration are accepted.
    for (std::size_t k = 1; k < run.points.size(); ++k) {
        if (run.points[k].profileSpeed > run.points[top].profileSpeed)
            top = k;
    }
    QVERIFY(std::fabs(run.points[top].profileSpeed - peak) <= 1e-6 * peak);
    for (std::size_t k = 1; k < run.points.size(); ++k) {
        const plan::ConstraintPoint &p = run.points[k];
        const double change = p.profileSpeed - run.points[k - 1].profileSpeed;
        if (k <= top)
            QVERIFY2(change >= 0 && p.profileAcceleration >= 0, qPrintable(QString::number(p.arcLength)));
        else
            QVERIFY2(change <= 0 && p.profileAcceleration <= 0, qPrintable(QString::number(p.arcLength)));
        // The exact speed is the lower of a ramp from the start and a mirrored ramp from the end.
        // Past its own length a ramp reports the peak, so on 30 mm the start ramp rules up to 5
        // mm, the end ramp from 25 mm, and between them both give 50.
        const double fromStart = plan::rampStateAtDistance(p.arcLength, 0, peak, 1000, 5000).speed;
        const double toEnd = plan::rampStateAtDistance(length - p.arcLength, 0, peak, 1000, 5000).speed;
        QVERIFY(std::fabs(p.profileSpeed - std::min(fromStart, toEnd)) <= 1e-9 * peak);
    }
    QCOMPARE(run.points.front().profileSpeed, 0.0);
    QCOMPARE(run.points.back().profileSpeed, 0.0);
    QVERIFY(profileBreaks(run, config).isEmpty());
}

void TestNativeSpeedProfile::periodicEndsShareTheLowerCeiling_data()
{
    QTest::addColumn<unsigned>("mode");
    QTest::addColumn<double>("firstCeiling");
    // On a closed path the first and last points are the same place, so in mode 1 the first
    // ceiling drops from 80 to the 50 of the last. In mode 0 the ends stay independent and 80
    // remains.
    QTest::newRow("periodic") << 1u << 50.0;
    QTest::newRow("explicit") << 0u << 80.0;
}

void TestNativeSpeedProfile::periodicEndsShareTheLowerCeiling()
{
    QFETCH(unsigned, mode);
    QFETCH(double, firstCeiling);
    const geo::NativePath circle =
        NativeGeometryTest::closedPath({geo::NativeSegment(geo::makeNativeFullCircle({0, 0}, 50, true))});
    plan::NativePathPlannerConfig config = plannerConfig(100, 400, 1000, 10000);
    config.boundaryMode = mode;
    // 40 lies below both end ceilings, so either mode can succeed and only the ceilings tell them
    // apart.
    config.startSpeed = config.endSpeed = 40;
    std::vector<double> grid;
    // 65 points include both 0 and the full length, so the joint appears twice in the grid, once
    // at each end.
    for (int i = 0; i <= 64; ++i)
        grid.push_back(circle.totalLength * i / 64);
    std::vector<plan::ConstraintPoint> points;
    QVERIFY(!plan::buildConstraintGrid(circle, config, grid, {}, {}, {}, points));
    // The ceilings from the grid are overwritten with one value, which leaves the two ends as the
    // only places that differ. buildSpeedProfile then works on these points in place.
    for (plan::ConstraintPoint &p : points)
        p.ceiling = 100;
    points.front().ceiling = 80;
    points.back().ceiling = 50;
    QVERIFY(!plan::buildSpeedProfile(plan::withScalarJerkLimit(config, 5000), points));
    QCOMPARE(points.front().ceiling, firstCeiling);
    QCOMPARE(points.back().ceiling, 50.0);
    QCOMPARE(points.front().profileSpeed, 40.0);
    QCOMPARE(points.back().profileSpeed, 40.0);
}

void TestNativeSpeedProfile::boundaryFailures_data()
{
    QTest::addColumn<double>("length");
    QTest::addColumn<double>("startSpeed");
    QTest::addColumn<double>("startAcceleration");
    QTest::addColumn<double>("endSpeed");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("code");
    QTest::addColumn<double>("arcLength");
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("limit");

    // Feed 200 with axes 200, 1000, 10000: the profile ramps at A 1000, J 5000.
    const double reachable = plan::reachableSpeed(0, 1, 100, 1000, 5000);
    QVERIFY(reachable < 100);
    // Every row names the arc length of the offending end, the requested value and the limit it
    // broke. Code 14 covers the velocity failures and code 15 the acceleration failure. The 1 mm
    // rows fail for lack of distance; the 30 mm rows break a limit at the boundary itself.
    QTest::newRow("end speed out of reach") << 1.0 << 0.0 << 0.0 << 100.0
                                            << "A prescribed anchor velocity is not forward reachable" << 14 << 1.0
                                            << 100.0 << reachable;
    QTest::newRow("start speed cannot stop in time")
        << 1.0 << 100.0 << 0.0 << 0.0 << "A prescribed anchor velocity is not backward reachable" << 14 << 0.0 << 100.0
        << reachable;
    QTest::newRow("end speed above the X limit")
        << 30.0 << 0.0 << 0.0 << 250.0 << "A prescribed scalar boundary velocity exceeds its feasible ceiling" << 14
        << 30.0 << 250.0 << 200.0;
    QTest::newRow("start acceleration above A")
        << 30.0 << 20.0 << 5000.0 << 0.0 << "A prescribed anchor acceleration violates an axis limit" << 15 << 0.0
        << 5000.0 << 1000.0;
}

void TestNativeSpeedProfile::boundaryFailures()
{
    QFETCH(double, length);
    QFETCH(double, startSpeed);
    QFETCH(double, startAcceleration);
    QFETCH(double, endSpeed);
    QFETCH(QString, message);
    QFETCH(int, code);
    QFETCH(double, arcLength);
    QFETCH(double, value);
    QFETCH(double, limit);
    plan::NativePathPlannerConfig config = plannerConfig(200, 200, 1000, 10000);
    config.startSpeed = startSpeed;
    config.startAcceleration = startAcceleration;
    config.endSpeed = endSpeed;
    ProfileRun run;
    const std::optional<plan::PlanningError> error = runProfileSteps(polylinePath({{0, 0}, {length, 0}}), config, run);
    QVERIFY(error);
    // The message matters as well as the code, because three different velocity failures share
    // code 14.
    QCOMPARE(QString::fromStdString(error->message), message);
    QCOMPARE(int(error->category), 3);
    QCOMPARE(int(error->code), code);
    QCOMPARE(error->arcLength, arcLength);
    QCOMPARE(error->value, value);
    QCOMPARE(error->limit, limit);
}

void TestNativeSpeedProfile::tooFewPoints()
{
    // One default point is enough to trigger the refusal: a profile needs at least two points, and
    // the error is returned rather than an untouched grid being accepted.
    std::vector<plan::ConstraintPoint> points(1);
    const std::optional<plan::PlanningError> error = plan::buildSpeedProfile(plannerConfig(50, 200, 1000, 10000), points);
    QVERIFY(error);
    QCOMPARE(error->category, 2u);
    QCOMPARE(error->code, 9u);
    QCOMPARE(QString::fromStdString(error->message), QStringLiteral("Constraint grid has fewer than two points"));
}

void TestNativeSpeedProfile::zeroAccelerationSpeedOnAnArc()
{
    // Standing still on a curve needs no acceleration, and the centripetal
    // acceleration v^2 / R grows until an axis limit leaves no room.
    const double R = 10;
    const geo::NativePath arc = singlePrimitivePath(geo::makeNativeCircleArc({0, 0}, R, 0.0, 1.0));
    // A small scalar jerk leaves the axes nearly all of their jerk.
    const plan::NativePathPlannerConfig config = plan::withScalarJerkLimit(plannerConfig(500, 1000, 1000, 1e9), 1.0);
    // Only the geometry is filled in, evaluated at the start of the arc. At 50 mm/s the
    // centripetal acceleration is 2500 / 10 = 250, well under the limit of 1000, so the requested
    // speed comes back unchanged.
    plan::ConstraintPoint point;
    point.point = *geo::evaluateAtArcLength(arc, 0.0);
    QCOMPARE(plan::zeroAccelerationSpeed(point, 50, config), 50.0);
    const double v = plan::zeroAccelerationSpeed(point, 500, config);
    // v^2 / R = 1000 gives v = 100 for R = 10. The search may stop up to 1e-4 below that but only
    // about 3e-6 above it, since a higher speed would exceed the axis limit.
    const double expected = std::sqrt(1000 * R);
    QVERIFY2(std::fabs(v - expected) <= 1e-4, qPrintable(QString::number(v, 'g', 17)));
    QVERIFY(v <= expected * (1 + 2e-8) + 1e-6);
    // A negative upper speed gives zero, not a negative result.
    QCOMPARE(plan::zeroAccelerationSpeed(point, -5, config), 0.0);
}

void TestNativeSpeedProfile::profilesHoldEveryLimit_data()
{
    QTest::addColumn<geo::NativePath>("path");
    QTest::addColumn<plan::NativePathPlannerConfig>("config");
    // Each fixture runs with corners kept exact and with a permitted deviation of 0.02. The
    // deviation is part of the row name, which keeps the names distinct.
    for (const double deviation : {0.0, 0.02}) {
        plan::NativePathPlannerConfig config = plannerConfig(100, 200, 1000, 10000);
        config.cornerDeviation = deviation;
        for (const PathFixture &f : pathFixtures())
            QTest::newRow(qPrintable(QStringLiteral("%1, deviation %2").arg(f.name).arg(deviation))) << f.path << config;
    }
    for (const PathFixture &f : pathFixtures())
        QTest::newRow(qPrintable(QStringLiteral("%1, firmware head").arg(f.name))) << f.path << firmwareHeadConfig();
    // A scalar jerk well below the axes' leaves curves limited by their
    // centripetal acceleration, where ramps meet the axis limits.
    const plan::NativePathPlannerConfig curves = plan::withScalarJerkLimit(plannerConfig(200, 400, 1000, 40000), 10000);
    for (const PathFixture &f : pathFixtures())
        QTest::newRow(qPrintable(QStringLiteral("%1, centripetal").arg(f.name))) << f.path << curves;
    // Ramps at nearly constant acceleration on a wide arc: speeding up
    // while the centripetal acceleration grows breaks the axis limits.
    const plan::NativePathPlannerConfig hard = plan::withScalarJerkLimit(plannerConfig(300, 600, 1000, 1e7), 1e6);
    QTest::newRow("wide arc, hard ramps") << singlePrimitivePath(geo::makeNativeCircleArc({0, 0}, 50, 0.1, 3.0)) << hard;
    QTest::newRow("ellipse arc, hard ramps") << ellipseArcFixture() << hard;
}

void TestNativeSpeedProfile::profilesHoldEveryLimit()
{
    QFETCH(geo::NativePath, path);
    QFETCH(plan::NativePathPlannerConfig, config);
    ProfileRun run;
    const std::optional<plan::PlanningError> error = runProfileSteps(path, config, run);
    // A refusal is an acceptable outcome, but only with a category, code and message listed in the
    // failure table. Category 9 is excluded because it means cancellation, which nothing here asks
    // for. The log line shows which rows were refused, since these skip the limit checks.
    if (error) {
        QVERIFY2(plannerFailureTable().contains(failureKey(error->category, error->code, error->message)),
                 error->message.c_str());
        QVERIFY(error->category >= 1 && error->category <= 8);
        qInfo("refused: (%u, %u) %s", error->category, error->code, error->message.c_str());
        return;
    }
    const QString broken = profileBreaks(run, config);
    QVERIFY2(broken.isEmpty(), qPrintable(broken));
    // Each anchor of the run must appear in the grid within 1e-9 and carry both flags. The
    // comparison with end() comes first, so a missing anchor fails without dereferencing the
    // iterator.
    for (const double anchor : run.anchors) {
        const auto it = std::find_if(run.points.begin(), run.points.end(),
                                     [&](const plan::ConstraintPoint &p) { return std::fabs(p.arcLength - anchor) <= 1e-9; });
        QVERIFY(it != run.points.end() && it->anchor && it->prescribed);
    }
}

void TestNativeSpeedProfile::everyPollCancels()
{
    // A polyline with caps and anchors, so that every step polls.
    const geo::NativePath path = polylinePath(randomPolyline(3));
    plan::NativePathPlannerConfig config = plannerConfig(100, 200, 1000, 10000);
    config.cornerDeviation = 0.02;
    // The counters are shared pointers because a configuration, and the callback in it, can be
    // copied: every copy then counts into the same place.
    auto calls = std::make_shared<int>(0);
    auto cancelAt = std::make_shared<int>(0);
    config.cancelled = [calls, cancelAt] { return ++*calls == *cancelAt; };
    ProfileRun run;
    // With cancelAt at 0 the callback never matches, as the count starts at 1. This run therefore
    // finishes and yields the total number of polls.
    QVERIFY(!runProfileSteps(path, config, run));
    const int polls = *calls;
    // Guards against a loop below that proves little because hardly any step polls.
    QVERIFY2(polls > 50, qPrintable(QString::number(polls)));
    // Repeats the same run, cancelling at the first poll, then the second, and so on to the last.
    // This relies on the steps polling equally often each time.
    for (int k = 1; k <= polls; ++k) {
        *calls = 0;
        *cancelAt = k;
        const std::optional<plan::PlanningError> error = runProfileSteps(path, config, run);
        QVERIFY2(error, qPrintable(QStringLiteral("poll %1 of %2").arg(k).arg(polls)));
        QCOMPARE(error->category, 9u);
        QCOMPARE(error->code, 31u);
        QCOMPARE(QString::fromStdString(error->message), QStringLiteral("Native path planning was cancelled"));
        // The callback answers true only at poll k and false afterwards. A count still equal to k
        // shows that the steps stopped at once, without polling again.
        QCOMPARE(*calls, k);
    }
}

INKVANE_TEST_MAIN(TestNativeSpeedProfile)
#include "tst_nativespeedprofile.moc"
