/*
 * Provides paths, configurations and expected failures for planner tests. Seeded polylines and
 * three fixed curves become named paths through makeNativePath, and runProfileSteps takes such a
 * path through the planning steps up to the speed profile, keeping each intermediate result. A
 * separate table of category, code and message decides whether a returned status is an accepted
 * one. Equal seeds lead to equal draws, so a failing polyline can be built again from its name.
 */
#pragma once

#include "NativeGeometryTestSupport.h"

#include "firmware/native/NativeArcLengthGrid.h"
#include "firmware/native/NativeJoinStops.h"
#include "firmware/native/NativePathPlannerConfig.h"
#include "firmware/native/NativePlannerSettings.h"
#include "firmware/native/NativeSpeedProfile.h"

#include <QMetaType>
#include <QSet>
#include <QString>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

// Lets whole paths travel through QVariant, for instance as test data.
Q_DECLARE_METATYPE(FirmwareMirror::NativeGeometry::NativePath)

// Fixtures for the native planner's tests: paths built with the geometry's
// own builder, configurations as callers make them, and the planner's
// failure table, written out here from the rules.
namespace NativePlannerTest {

namespace geo = FirmwareMirror::NativeGeometry;
namespace plan = FirmwareMirror::NativePlanning;
using NativeGeometryTest::kPi;

// The period comes last here but second in defaultPlannerSettings. All of these are doubles, so a
// mix-up would compile and merely plan with wrong limits.
inline plan::NativePathPlannerConfig plannerConfig(double feed, double velocity, double acceleration, double jerk,
                                                   double period = 0.001)
{
    return InkvaneNativePath::toPlannerConfig(
        InkvaneNativePath::defaultPlannerSettings(feed, period, velocity, acceleration, jerk));
}

// As the native firmware head configures the planner for a cut at 150
// mm/s with the default cut limits and position error, written out here.
inline plan::NativePathPlannerConfig firmwareHeadConfig()
{
    const double cutSpeed = 150;
    const double A = 3000;
    const double J = 30000;
    InkvaneNativePath::NativePlannerSettings s =
        InkvaneNativePath::defaultPlannerSettings(cutSpeed, 0.005, cutSpeed, A, J);
    // At a period of 0.005 s, 320 samples cover about 1.6 s of motion; longer paths run into the
    // limit.
    s.maxGridPoints = s.maxOutputSamples = 320;
    s.maxGridSpacing = 4.0;
    s.contactLimit = 128;
    s.maxProfileIterations = 6;
    s.cornerTolerance = 0.02;
    s.limitCornersBySegmentLength = true;
    // The value passes through float first, which makes it slightly different from the double
    // 0.08. Dropping the conversion would change every number derived from it below.
    const double e = double(0.08f);
    // N has the unit of a velocity: 16 * 0.08 * 0.08 * 30000 = 3072, whose cube root is about
    // 14.54 mm/s.
    const double N = std::cbrt(16 * e * e * J);
    // T is a time, here sqrt(14.54 / 30000), about 0.022 s.
    double T = std::sqrt(N / J);
    // N / T is the acceleration that goes with this time. Here it is about 660, below 3000, so T
    // stays; with a smaller A the time would be stretched until the acceleration equals A.
    if (N / T > A)
        T = N / A;
    s.maxCornerVelocityJump = N;
    // With T near 0.022 s this comes to about 0.00097.
    s.smoothingTimeSquares = 2 * T * T;
    s.smoothingErrorBound = e;
    return InkvaneNativePath::toPlannerConfig(s);
}

// Does the work of lineSegments for a point list whose length is known only at run time. Fewer
// than two points give a path without segments. With closed set, the caller must repeat the first
// point at the end, because no closing segment is added.
inline geo::NativePath polylinePath(const std::vector<geo::NativeVector2D> &points, bool closed = false)
{
    std::vector<geo::NativeSegment> segments;
    for (std::size_t i = 1; i < points.size(); ++i)
        segments.emplace_back(geo::makeNativeLine(points[i - 1], points[i]));
    geo::NativeClosure closure;
    closure.mode = closed ? 1 : 0;
    return geo::makeNativePath(std::move(segments), {}, closure, geo::NativeArcLengthOptions{});
}

inline geo::NativePath singlePrimitivePath(const geo::NativePrimitive &primitive)
{
    return NativeGeometryTest::openPath({geo::NativeSegment(primitive)});
}

// 3 to 60 points, segments of 0.5 to 10 mm, each turning by up to 150
// degrees either way; the same seed gives the same polyline everywhere.
inline std::vector<geo::NativeVector2D> randomPolyline(std::uint64_t seed)
{
    // The standard fixes the output of mt19937_64 but not that of its distributions, so the ranges
    // are computed by hand. Adding, removing or reordering a draw changes the polylines of all
    // seeds.
    std::mt19937_64 generator(seed);
    // The shift leaves 53 bits, as many as a double holds exactly, and the factor 2^-53 scales
    // them to at least 0 and below 1.
    const auto uniform = [&](double lo, double hi) { return lo + (hi - lo) * double(generator() >> 11) * 0x1p-53; };
    // The remainder is 0 to 57, hence 3 to 60 points.
    const int count = 3 + int(generator() % 58);
    // Braces evaluate from left to right, so x always takes the first draw and y the second.
    // Ordinary function arguments would not guarantee that.
    std::vector<geo::NativeVector2D> points{{uniform(0, 50), uniform(0, 50)}};
    double heading = uniform(-kPi, kPi);
    for (int i = 1; i < count; ++i) {
        // The first segment uses the starting heading as it is; a turn needs a segment before it.
        if (i > 1)
            heading += uniform(-150.0, 150.0) * kPi / 180.0;
        const double length = uniform(0.5, 10.0);
        points.push_back({points.back().x + length * std::cos(heading), points.back().y + length * std::sin(heading)});
    }
    return points;
}

// Curves tight enough that the feed meets their curvature limits: the
// ellipse arc passes the sharp end of its major axis.
inline geo::NativePath arcFixture() { return singlePrimitivePath(geo::makeNativeCircleArc({0, 0}, 2.0, 0.2, 5.0)); }
// The angle runs from 0.5 to 5.5 and so passes pi, one end of the major axis, where the radius of
// curvature is 8 * 8 / 20 = 3.2 mm. At the ends of the minor axis it is 20 * 20 / 8 = 50 mm.
inline geo::NativePath ellipseArcFixture()
{
    return singlePrimitivePath(geo::NativeEllipseArc{{0, 0}, {20, 0}, {0, 8}, 0.5, 5.0});
}
// The control points are symmetric about (15, 0). The curve passes through that point at t = 0.5,
// where its curvature is zero and changes sign.
inline geo::NativePath sCubicFixture()
{
    return singlePrimitivePath(geo::makeNativeCubic({0, 0}, {10, 15}, {20, -15}, {30, 0}));
}

// The name identifies the case in test output; for a polyline it contains the seed.
struct PathFixture
{
    QString name;
    geo::NativePath path;
};

// Seeded polylines, then the three curves.
inline std::vector<PathFixture> pathFixtures(std::uint64_t polylines = 40)
{
    std::vector<PathFixture> fixtures;
    // Seeds start at 1, so the default of 40 gives 43 fixtures; 0 leaves just the curves.
    for (std::uint64_t seed = 1; seed <= polylines; ++seed)
        fixtures.push_back({QStringLiteral("polyline %1").arg(seed), polylinePath(randomPolyline(seed))});
    fixtures.push_back({QStringLiteral("arc"), arcFixture()});
    fixtures.push_back({QStringLiteral("ellipse arc"), ellipseArcFixture()});
    fixtures.push_back({QStringLiteral("S cubic"), sCubicFixture()});
    return fixtures;
}

// The grid steps and the profile of one planning attempt at the
// configuration's own jerk: the grids with it, the breakpoints and the
// profile with half of it.
struct ProfileRun
{
    // Filled by the join analysis together with caps, and read by both the breakpoint and the
    // constraint steps.
    std::vector<double> anchors;
    std::vector<plan::CornerCap> caps;
    // Holds the adaptive grid first and then also the breakpoints inserted into it.
    std::vector<double> grid;
    std::vector<plan::ConstraintPoint> points;
    plan::NativePathPlannerConfig profileConfig;
};

// Returns the first error and skips the steps after it, so run then holds only what was written up
// to that point. An empty optional means that all five steps succeeded.
inline std::optional<plan::PlanningError> runProfileSteps(const geo::NativePath &path,
                                                         const plan::NativePathPlannerConfig &config, ProfileRun &run,
                                                         const std::vector<plan::CorrectionZone> &zones = {})
{
    const double jerk = plan::scalarJerk(config);
    // w1 carries the full jerk for both grid steps, while profileConfig carries half: with a
    // scalar jerk of 30000 they hold 30000 and 15000. Exchanging them would give a different grid
    // and profile.
    const plan::NativePathPlannerConfig w1 = plan::withScalarJerkLimit(config, jerk);
    run.profileConfig = plan::withScalarJerkLimit(config, jerk / 2);
    // Comes first because its anchors and caps feed later steps. It takes the configuration as
    // passed in, without a replaced jerk limit.
    if (auto error = plan::analyzeJoins(path, config, run.anchors, run.caps))
        return error;
    if (auto error = plan::buildAdaptiveGrid(path, w1, zones, run.grid))
        return error;
    // Has to run between the two grid steps: it needs the adaptive grid to insert into, and the
    // constraint points must be built from the completed grid.
    if (auto error = plan::insertSCurveBreakpoints(path, run.profileConfig, run.anchors, run.caps, run.grid))
        return error;
    if (auto error = plan::buildConstraintGrid(path, w1, run.grid, run.anchors, run.caps, zones, run.points))
        return error;
    return plan::buildSpeedProfile(run.profileConfig, run.points);
}

// (category, code, message) of every failure the planner's table lists.
inline QString failureKey(std::uint32_t category, std::uint32_t code, const std::string &message)
{
    return QStringLiteral("%1/%2/%3").arg(category).arg(code).arg(QString::fromStdString(message));
}

inline const QSet<QString> &plannerFailureTable()
{
    // Built on the first call and shared afterwards, so the returned reference stays valid between
    // calls.
    static const QSet<QString> table = [] {
        // Messages are matched in full, so a changed wording in the planner needs the same change
        // here. The last row is the success status, which therefore counts as tabled too. Category
        // 7 has no row, because isTabledStatus handles it separately.
        const struct
        {
            std::uint32_t category;
            std::uint32_t code;
            const char *message;
        } rows[] = {
            {9, 31, "Native path planning was cancelled"},
            {2, 1, "Native path is empty"},
            {2, 11, "Native path interior join metadata count does not match its segment count"},
            {1, 2, "Planner configuration contains a non-finite value"},
            {1, 3, "Requested feed must be positive"},
            {1, 4, "Sampling period must be positive"},
            {1, 5, "Every X/Y velocity, acceleration and jerk limit must be positive"},
            {1, 6, "Scalar velocities and optional scalar limits cannot be negative"},
            {1, 6, "Native planner options are outside their valid ranges"},
            {1, 6, "Closed-path boundary mode is invalid"},
            {1, 7, "Periodic boundary mode requires a closed native path"},
            {3, 8, "Periodic start/end scalar states must be exactly equal"},
            {2, 9, "Native path has zero usable length"},
            {2, 10, "Native path contains a disconnected interior join"},
            {2, 11, "Native path contains a degenerate interior join"},
            {2, 10, "Closed native path has a disconnected seam"},
            {2, 11, "Closed native path has a degenerate seam"},
            {3, 12, "A sharp closed seam requires zero start/end velocity and acceleration"},
            {3, 13, "Periodic closed motion requires a G2/G3 seam without a stop directive"},
            {2, 11, "Native path contains a zero-length primitive"},
            {2, 11, "Adaptive grid encountered a degenerate tangent"},
            {4, 16, "Adaptive grid exceeded its subdivision depth before reaching the configured spacing floor"},
            {4, 17, "Adaptive grid exceeded its point limit"},
            {2, 10, "Adaptive grid did not cover the complete path"},
            {4, 17, "S-curve breakpoints exceeded the grid point limit"},
            {2, 11, "Constraint grid encountered a degenerate tangent"},
            {2, 11, "Geometry produced an invalid speed ceiling"},
            {2, 9, "Constraint grid has fewer than two points"},
            {3, 14, "A prescribed scalar boundary velocity exceeds its feasible ceiling"},
            {3, 14, "A prescribed anchor velocity is not forward reachable"},
            {3, 14, "A prescribed anchor velocity is not backward reachable"},
            {3, 15, "A prescribed anchor acceleration violates an axis limit"},
            {5, 15, "An active contact has no finite axis-feasible velocity"},
            {5, 15, "No axis-feasible zero-acceleration contact state exists"},
            {5, 15, "Active contact could not make progress toward a feasible state"},
            {5, 15, "Geometry contacts did not converge to a coherent jerk-bounded profile"},
            {8, 29, "Trajectory exceeds the configured fixed-cadence output sample limit"},
            {5, 19, "Fixed-cadence C3 time reparameterization is not monotone"},
            {2, 9, "Native time law contains no motion piece"},
            {6, 11, "Output sampling could not evaluate native geometry"},
            {10, 32, "Native sample consumer rejected a sample"},
            {0, 0, "Native path plan verified successfully"},
        };
        QSet<QString> keys;
        for (const auto &row : rows)
            keys.insert(failureKey(row.category, row.code, row.message));
        return keys;
    }();
    return table;
}

// A status the planner may give: a row of its table, or attempts exhausted
// on the last issue of the time law or of the verification.
inline bool isTabledStatus(std::uint32_t category, std::uint32_t code, const std::string &message)
{
    // Everything outside category 7 must match a row exactly.
    if (category != 7)
        return plannerFailureTable().contains(failureKey(category, code, message));
    // The order is significant: the entry at index i belongs to code 19 + i. Code 22, for example,
    // reads index 3, the scalar jerk message, and code 28 reads the last one, for Y jerk.
    static const char *const verification[] = {
        "Scalar time law is not monotonic", "Scalar speed exceeds requested feed",
        "Scalar acceleration exceeds its bound", "Scalar jerk exceeds its bound", "X velocity exceeds its limit",
        "Y velocity exceeds its limit", "X acceleration exceeds its limit", "Y acceleration exceeds its limit",
        "X jerk exceeds its limit", "Y jerk exceeds its limit"};
    // This message goes on with values of the particular case, so only its fixed beginning can be
    // compared.
    if (code == 18)
        return QString::fromStdString(message).startsWith(
            QStringLiteral("No monotonic bounded-jerk quintic time piece is feasible (v0="));
    if (code == 11)
        return message == "Verification could not evaluate native geometry";
    // The range check has to come before the lookup, as it keeps code - 19 within 0 to 9. Any
    // other code in category 7 is rejected.
    return code >= 19 && code <= 28 && message == verification[code - 19];
}

} // namespace NativePlannerTest
