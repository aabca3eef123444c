/*
 * Checks which plans plan::verifyPlan accepts and what it reports for those it refuses. Each test
 * builds a path, a config and a hand-made list of time pieces, derives the sample map with
 * identityFor and passes them all in. An empty optional means the plan holds; otherwise the issue
 * carries the code, message, time, value and limit that the tests compare. The edge tests put a
 * speed on the last accepted double and then on its neighbour, so the tolerances themselves are
 * pinned.
 */
#include "common/TestMain.h"

#include "NativePlannerTestSupport.h"

#include "firmware/native/NativePlanVerification.h"

#include <cmath>
#include <limits>
#include <vector>

using namespace NativePlannerTest;

namespace {

// Serves as the direction for nextafter, which then gives the very next double above or, negated,
// below an edge.
constexpr double kInf = std::numeric_limits<double>::infinity();

// Takes the end time from the last piece, so the list must not be empty. The sample index is
// rounded up so that the output covers the whole plan: 0.125 s at h = 1/128 gives index 16 and
// again 0.125 s, while 0.0533 s at h = 0.001 gives index 54 and 0.054 s.
plan::TimeReparameterization identityFor(const std::vector<plan::TimePiece> &pieces, double h)
{
    plan::TimeReparameterization map;
    map.plannedDuration = pieces.back().startTime + pieces.back().duration;
    map.lastSampleIndex = std::uint64_t(std::ceil(map.plannedDuration / h));
    map.outputDuration = double(map.lastSampleIndex) * h;
    return map;
}

// A piece that starts at speed v0 on the feed line and slows to half the
// feed: its fastest sample is the very first.
plan::TimePiece slowingPiece(double v0, double feed)
{
    // The duration is the distance over the mean of both speeds. With no acceleration at either
    // end the speed then only falls, without first rising above v0. For v0 = 50 and feed = 50 it
    // is 4 / 75 = 0.0533 s.
    const double ds = 2.0;
    const double v1 = feed / 2;
    return plan::makeTimePiece(0, 2 * ds / (v0 + v1), 0, ds, v0, 0, v1, 0);
}

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data fills a table first, and the
// slot of the same name without the ending then runs once per row.
class TestNativePlanVerification : public QObject
{
    Q_OBJECT

private slots:
    void checksPerPiece_data();
    void checksPerPiece();
    void feedEdge_data();
    void feedEdge();
    void monotonicEdge_data();
    void monotonicEdge();
    void jerkIsCheckedAgainstTheCallersLimit();
    void axisLimits_data();
    void axisLimits();
};

void TestNativePlanVerification::checksPerPiece_data()
{
    QTest::addColumn<double>("duration");
    QTest::addColumn<int>("intervals");
    // The first piece spans 16 sample periods of 1/128 s and gets 64 intervals; the second spans
    // one period and still gets 32. Both counts are powers of two, so the expected time, duration
    // / intervals, has no rounding error.
    QTest::newRow("0.125 s: 65 checks") << 0.125 << 64;
    QTest::newRow("1/128 s: 33 checks") << 1.0 / 128 << 32;
}

void TestNativePlanVerification::checksPerPiece()
{
    QFETCH(double, duration);
    QFETCH(int, intervals);
    // The piece leaves the feed right after its first check, so the first
    // failing check sits one check interval into the piece.
    const double h = 1.0 / 128;
    const geo::NativePath line = polylinePath({{0, 0}, {10, 0}});
    plan::NativePathPlannerConfig config = plannerConfig(50, 1000, 1e6, 1e9, h);
    // Constant feed would cover 50 * duration. The extra 0.001 mm, with both end speeds held at
    // 50, pushes the speed above the feed in between. One 64th into the 0.125 s piece the excess
    // is about 6e-5 mm/s, well over the tolerance of 1.1e-6 that feedEdge pins down.
    const plan::TimePiece piece = plan::makeTimePiece(0, duration, 0, 50 * duration + 0.001, 50, 0, 50, 0);
    const std::vector<plan::TimePiece> pieces{piece};
    // The last argument is the attempt number, which comes back unchanged in the issue.
    const std::optional<plan::PlanIssue> issue = plan::verifyPlan(line, config, pieces, identityFor(pieces, h), 3);
    QVERIFY(issue);
    QCOMPARE(issue->code, 20);
    QCOMPARE(issue->attempt, 3);
    QCOMPARE(issue->time, duration / intervals);
    QCOMPARE(issue->segmentStart, 0.0);
    QCOMPARE(issue->segmentEnd, piece.endArcLength);
}

void TestNativePlanVerification::feedEdge_data()
{
    QTest::addColumn<bool>("above");
    QTest::newRow("exactly feed (1 + rel) + abs") << false;
    QTest::newRow("one step above it") << true;
}

void TestNativePlanVerification::feedEdge()
{
    QFETCH(bool, above);
    const double feed = 50;
    const geo::NativePath line = polylinePath({{0, 0}, {10, 0}});
    const plan::NativePathPlannerConfig config = plannerConfig(feed, 1000, 1e5, 1e8);
    // For a feed of 50 the edge is 50 + 1e-6 + 1e-7 = 50.0000011. The order of the sum matters,
    // because the test tells neighbouring doubles apart and another rounding could move the edge
    // by a step.
    const double edge = feed * 2e-8 + 1e-7 + feed;
    const double v0 = above ? std::nextafter(edge, kInf) : edge;
    const std::vector<plan::TimePiece> pieces{slowingPiece(v0, feed)};
    const std::optional<plan::PlanIssue> issue = plan::verifyPlan(line, config, pieces, identityFor(pieces, 0.001), 0);
    QCOMPARE(bool(issue), above);
    // An accepted plan has no issue to look into, so the test must end before the optional is
    // dereferenced.
    if (!above)
        return;
    QCOMPARE(issue->code, 20);
    QCOMPARE(QString::fromStdString(issue->message), QStringLiteral("Scalar speed exceeds requested feed"));
    QCOMPARE(issue->time, 0.0);
    QCOMPARE(issue->value, v0);
    // The reported limit is the bare feed, without the tolerance that decided the outcome.
    QCOMPARE(issue->limit, feed);
}

void TestNativePlanVerification::monotonicEdge_data()
{
    QTest::addColumn<bool>("below");
    QTest::newRow("-abs") << false;
    QTest::newRow("one step below -abs") << true;
}

void TestNativePlanVerification::monotonicEdge()
{
    QFETCH(bool, below);
    const geo::NativePath line = polylinePath({{0, 0}, {10, 0}});
    const plan::NativePathPlannerConfig config = plannerConfig(50, 1000, 1e5, 1e8);
    const double v0 = below ? std::nextafter(-1e-7, -kInf) : -1e-7;
    // Starting at arc length 1 keeps the tiny step backwards inside the path. Covering 2 mm in 0.1
    // s matches the mean of about 0 and 40 mm/s, so the speed climbs smoothly and stays below the
    // feed of 50; only the start can fail.
    const std::vector<plan::TimePiece> pieces{plan::makeTimePiece(0, 0.1, 1.0, 3.0, v0, 0, 40, 0)};
    const std::optional<plan::PlanIssue> issue = plan::verifyPlan(line, config, pieces, identityFor(pieces, 0.001), 0);
    QCOMPARE(bool(issue), below);
    if (!below)
        return;
    QCOMPARE(issue->code, 19);
    QCOMPARE(QString::fromStdString(issue->message), QStringLiteral("Scalar time law is not monotonic"));
    QCOMPARE(issue->value, v0);
    // As with the feed, the tolerance of 1e-7 is left out of the reported limit.
    QCOMPARE(issue->limit, 0.0);
}

void TestNativePlanVerification::jerkIsCheckedAgainstTheCallersLimit()
{
    // Rest to rest over 1 mm: the quintic's largest jerk, 60 ds / T^3, is
    // 9000 here. A working jerk of 8000 does not matter; the caller's does.
    const geo::NativePath line = polylinePath({{0, 0}, {10, 0}});
    const double T = std::cbrt(60.0 / 9000.0);
    const std::vector<plan::TimePiece> pieces{plan::makeTimePiece(0, T, 0, 1, 0, 0, 0, 0)};
    const plan::TimeReparameterization map = identityFor(pieces, 0.001);
    const plan::NativePathPlannerConfig caller = plannerConfig(50, 1000, 1000, 10000);
    // The plan must pass with the caller's 10000 first, so that the refusal below can come only
    // from the lowered jerk limit.
    QVERIFY(!plan::verifyPlan(line, caller, pieces, map, 0));
    const std::optional<plan::PlanIssue> issue =
        plan::verifyPlan(line, plan::withScalarJerkLimit(caller, 8000), pieces, map, 0);
    QVERIFY(issue);
    QCOMPARE(issue->code, 22);
    QVERIFY(std::fabs(std::fabs(issue->value) - 9000) < 1.0);
    QCOMPARE(issue->limit, 8000.0);
}

void TestNativePlanVerification::axisLimits_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    QTest::newRow("X velocity") << 23 << "X velocity exceeds its limit";
    QTest::newRow("Y velocity") << 24 << "Y velocity exceeds its limit";
    QTest::newRow("X acceleration") << 25 << "X acceleration exceeds its limit";
    QTest::newRow("Y acceleration") << 26 << "Y acceleration exceeds its limit";
    QTest::newRow("X jerk") << 27 << "X jerk exceeds its limit";
    QTest::newRow("Y jerk") << 28 << "Y jerk exceeds its limit";
    QTest::newRow("scalar acceleration") << 21 << "Scalar acceleration exceeds its bound";
}

void TestNativePlanVerification::axisLimits()
{
    QFETCH(int, code);
    QFETCH(QString, message);
    plan::NativePathPlannerConfig config = plannerConfig(50, 50, 1000, 10000);
    if (code == 21) {
        // Rest to rest over 1 mm in 0.2 s: up to 144.3 mm/s^2 along the path.
        const geo::NativePath line = polylinePath({{0, 0}, {10, 10}});
        const std::vector<plan::TimePiece> pieces{plan::makeTimePiece(0, 0.2, 0, 1, 0, 0, 0, 0)};
        // On this 45 degree line each axis sees about 102 of the 144.3 mm/s^2, far below 1000, so
        // the plan passes. Lowering the scalar limit to 100 then breaks that bound alone.
        QVERIFY(!plan::verifyPlan(line, config, pieces, identityFor(pieces, 0.001), 0));
        config.scalarAccelerationLimit = 100;
        const std::optional<plan::PlanIssue> issue = plan::verifyPlan(line, config, pieces, identityFor(pieces, 0.001), 0);
        QVERIFY(issue);
        QCOMPARE(issue->code, code);
        QCOMPARE(QString::fromStdString(issue->message), message);
        QCOMPARE(issue->limit, 100.0);
        return;
    }
    // A quarter circle of radius 10 at a constant 30 mm/s: nothing happens
    // along the path, while each axis sees up to 30 mm/s, 90 mm/s^2 and
    // 270 mm/s^3.
    const double R = 10;
    const geo::NativePath arc = singlePrimitivePath(geo::makeNativeCircleArc({0, 0}, R, 0.0, kPi / 2));
    const double ds = arc.totalLength;
    // Distance, duration and end speeds all agree on 30 mm/s, so the speed stays constant: 15.7 mm
    // in 0.524 s.
    const std::vector<plan::TimePiece> pieces{plan::makeTimePiece(0, ds / 30, 0, ds, 30, 0, 30, 0)};
    QVERIFY(!plan::verifyPlan(arc, config, pieces, identityFor(pieces, 0.001), 0));
    // Just one limit is lowered to below the arc's peak, 25 under 30, 80 under 90 or 200 under
    // 270, so the code must name that axis and quantity. Each row other than 21 needs a case here,
    // since the pointer is dereferenced right after the switch.
    double *limit = nullptr;
    double expected = 0.0;
    switch (code) {
    case 23: limit = &config.maxVelocityX; expected = 25; break;
    case 24: limit = &config.maxVelocityY; expected = 25; break;
    case 25: limit = &config.maxAccelerationX; expected = 80; break;
    case 26: limit = &config.maxAccelerationY; expected = 80; break;
    case 27: limit = &config.maxJerkX; expected = 200; break;
    case 28: limit = &config.maxJerkY; expected = 200; break;
    }
    *limit = expected;
    // Without scalar limits A and J follow the axes; the path itself sees
    // neither acceleration nor jerk.
    config.scalarAccelerationLimit = config.scalarJerkLimit = 0;
    const std::optional<plan::PlanIssue> issue = plan::verifyPlan(arc, config, pieces, identityFor(pieces, 0.001), 0);
    QVERIFY(issue);
    QCOMPARE(issue->code, code);
    QCOMPARE(QString::fromStdString(issue->message), message);
    QCOMPARE(issue->limit, expected);
    // X velocity on this quarter is -30 sin(angle), so the size is compared and not the signed
    // value.
    QVERIFY(std::fabs(issue->value) > expected);
}

INKVANE_TEST_MAIN(TestNativePlanVerification)
#include "tst_nativeplanverification.moc"
