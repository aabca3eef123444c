/*
 * Turns path geometry into the points and speed ceilings on which the speed profile is solved.
 * Join anchors mark where the motion has to stop, the adaptive grid splits the segments until they
 * are short and straight enough, and the constraint grid then samples the path at each grid
 * position and combines axis limits, neighbouring segments, correction zones and anchors into one
 * ceiling. Anchors and grid are kept in ascending order, since the last step matches them with
 * cursors that only move forward. Correction zones act twice, on the grid spacing and on the
 * ceiling.
 */
#include "planning/native/planner/NativePlanGrid.h"

#include "planning/native/geometry/NativeJoinClassification.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace FiberInkvane::NativePlanning {

namespace geo = FiberInkvane::NativeGeometry;

static geo::NativeJoinTolerances planGridJoinTolerances()
{
    return geo::NativeJoinTolerances{1e-7, 1e-6, 1e-7, 1e-6};
}

// At a C0 or G1 join the direction or the curvature jumps. Passing it at speed would make the
// acceleration jump, which bounded jerk does not permit, so such a join requires a stop. An intent
// to keep a corner or cusp, or a stop policy, demands one even where the geometry is smooth.
static bool planGridIsSharp(const geo::NativeJoinReport &report)
{
    return report.continuity == geo::NativeJoinContinuity::C0 || report.continuity == geo::NativeJoinContinuity::G1
        || report.join.intent == geo::NativeJoinIntent::PreserveCorner
        || report.join.intent == geo::NativeJoinIntent::PreserveCusp
        || report.join.stopPolicy == geo::NativeStopPolicy::MustStop;
}

static NativePlanFailure planGridFailure(NativePlanCategory category, std::int32_t code, const char *message,
                                         double arcLength)
{
    NativePlanFailure failure = makePlanFailure(category, code, message);
    failure.arcLength = arcLength;
    return failure;
}

NativeStageResult collectJoinAnchors(const geo::NativePath &path, const NativePathPlannerConfig &config,
                                    std::vector<double> &anchors)
{
    using C = NativePlanCategory;
    anchors.clear();
    const geo::NativeJoinTolerances tolerances = planGridJoinTolerances();
    const std::vector<geo::NativeJoinReport> reports = geo::classifyInteriorJoins(path, tolerances);
    for (std::size_t i = 0; i < reports.size(); ++i) {
        // Report i belongs to the join between segments i and i + 1, so its position is the start
        // of segment i + 1.
        const double s = i + 1 < path.segmentStarts.size() ? path.segmentStarts[i + 1] : path.totalLength;
        const geo::NativeJoinReport &report = reports[i];
        if (report.continuity == geo::NativeJoinContinuity::Disconnected)
            return planGridFailure(C::InvalidGeometry, 10, "Native path contains a disconnected interior join", s);
        if (report.continuity == geo::NativeJoinContinuity::Degenerate)
            return planGridFailure(C::InvalidGeometry, 11, "Native path contains a degenerate interior join", s);
        if (planGridIsSharp(report))
            anchors.push_back(s);
    }

    if (path.isClosed()) {
        const double length = path.totalLength;
        const std::optional<geo::NativeJoinReport> seam = geo::classifySeam(path, tolerances);
        if (!seam || seam->continuity == geo::NativeJoinContinuity::Disconnected)
            return planGridFailure(C::InvalidGeometry, 10, "Closed native path has a disconnected seam", length);
        if (seam->continuity == geo::NativeJoinContinuity::Degenerate)
            return planGridFailure(C::InvalidGeometry, 11, "Closed native path has a degenerate seam", length);
        const bool periodic = config.boundaryMode == NativeBoundaryMode::Periodic;
        const char *const periodicMessage = "Periodic closed motion requires a G2/G3 seam without a stop directive";
        // Periodic motion crosses the seam at speed from one lap to the next, so a seam that needs
        // a stop rules it out. Otherwise the seam is treated as two stops, one at each end of the
        // path.
        if (planGridIsSharp(*seam)) {
            if (periodic)
                return planGridFailure(C::InfeasibleBoundary, 13, periodicMessage, length);
            anchors.push_back(0.0);
            anchors.push_back(length);
            // The two anchors force the speed to zero at both ends, so a start or end state other
            // than rest could not be met.
            const double tolerance = config.absoluteTolerance;
            if (std::abs(config.startVelocity) > tolerance || std::abs(config.endVelocity) > tolerance
                || std::abs(config.startAcceleration) > tolerance || std::abs(config.endAcceleration) > tolerance)
                return planGridFailure(C::InfeasibleBoundary, 12,
                                       "A sharp closed seam requires zero start/end velocity and acceleration", length);
        } else if (periodic && !seam->curvatureContinuous) {
            // A seam that needs no stop must still have continuous curvature, or the acceleration
            // would jump between laps.
            return planGridFailure(C::InfeasibleBoundary, 13, periodicMessage, length);
        }
    }

    // The seam adds 0.0 after the interior joins, so the list has to be sorted before
    // near-duplicates can be dropped and before buildConstraintGrid walks it. Anchors at 5 and 5 +
    // 1e-13 leave a single one at 5.
    std::sort(anchors.begin(), anchors.end());
    std::vector<double> kept;
    kept.reserve(anchors.size());
    for (const double s : anchors) {
        if (kept.empty() || s - kept.back() > 1e-12)
            kept.push_back(s);
    }
    anchors.swap(kept);
    return std::nullopt;
}

// Samples at a, moved by the smallest representable step towards b. At a join this picks the
// segment on b's side, so swapping the arguments gives the inner side of the interval's other end.
std::optional<geo::NativePathSample> sampleInside(const geo::NativePath &path, double a, double b)
{
    const double s = a == b ? a : std::nextafter(a, b);
    return path.sampleAt(s, geo::NativeWrapMode::Clamp);
}

namespace {

// Splits intervals by recursive halving and appends the right end of each accepted one to the
// grid. The grid must already hold its first point, because new points are compared with the last,
// and intervals must be passed in ascending order. The builder holds references, so its arguments
// have to outlive it.
class AdaptiveGridBuilder
{
public:
    AdaptiveGridBuilder(const geo::NativePath &path, const NativePathPlannerConfig &config,
                        const std::vector<CorrectionZone> &zones, std::vector<double> &grid)
        : m_path(path), m_config(config), m_zones(zones), m_grid(grid)
    {
    }

    NativeStageResult refine(double a, double b, std::uint32_t depth)
    {
        if (isCancelRequested(m_config))
            return cancelledFailure();
        if (b - a <= 1e-12)
            return std::nullopt;
        const double m = (a + b) / 2.0;
        const std::optional<geo::NativePathSample> sa = sampleInside(m_path, a, b);
        const std::optional<geo::NativePathSample> sb = sampleInside(m_path, b, a);
        const std::optional<geo::NativePathSample> sm = m_path.sampleAt(m, geo::NativeWrapMode::Clamp);
        if (!sa || !sb || !sm || !sa->arcLengthDerivativesValid || !sb->arcLengthDerivativesValid
            || !sm->arcLengthDerivativesValid) {
            NativePlanFailure failure = makePlanFailure(NativePlanCategory::InvalidGeometry, 11,
                                                        "Adaptive grid encountered a degenerate tangent");
            failure.arcLength = m;
            failure.intervalStart = a;
            failure.intervalEnd = b;
            return failure;
        }

        // Distance from the path's midpoint to the middle of the chord, a measure of how far the
        // path bows out. An arc of radius 10 and length 2 gives about 0.05, with a turn of 0.2
        // radians.
        const double chord = geo::vectorLength(sm->position - 0.5 * (sa->position + sb->position));
        const double lengthA = geo::vectorLength(sa->tangent);
        const double lengthB = geo::vectorLength(sb->tangent);
        // Without two usable tangents the turn stays infinite, so the interval can be accepted
        // only once it is down to the minimum spacing.
        double turn = std::numeric_limits<double>::infinity();
        // Rounding can push the cosine slightly past 1, where acos returns NaN; the angle test
        // would then fail and force needless splits.
        if (lengthA > 1e-12 && lengthB > 1e-12)
            turn = std::acos(std::clamp(geo::dot(sa->tangent, sb->tangent) / (lengthA * lengthB), -1.0, 1.0));

        double spacing = m_config.maxGridSpacing;
        // Each zone that touches the interval multiplies the spacing: a maximum of 1.0 under two
        // zones with factor 0.5 gives 0.25. The configured minimum is applied afterwards, so
        // stacked zones cannot refine without end.
        for (const CorrectionZone &zone : m_zones) {
            if (zone.start <= b && a <= zone.end)
                spacing *= zone.spacingFactor;
        }
        spacing = std::max(spacing, m_config.minGridSpacing);

        const double width = b - a;
        // At the minimum spacing an interval is accepted even if it misses the chord or angle
        // tolerance; this is what ends the splitting at a tight bend.
        if ((width <= spacing && chord <= m_config.chordTolerance && turn <= m_config.angleTolerance)
            || width <= m_config.minGridSpacing) {
            if (b - m_grid.back() > 1e-12) {
                // The starting point at 0 counts towards the limit, and the test comes before the
                // append, so the grid never grows past it.
                if (m_grid.size() >= m_config.maxGridPoints) {
                    NativePlanFailure failure = makePlanFailure(NativePlanCategory::GridLimit, 17,
                                                                "Adaptive grid exceeded its point limit");
                    failure.arcLength = b;
                    failure.limit = static_cast<double>(m_config.maxGridPoints);
                    return failure;
                }
                m_grid.push_back(b);
            }
            return std::nullopt;
        }
        if (depth < m_config.maxSubdivisionDepth) {
            // The left half goes first so that points are appended in ascending order.
            if (NativeStageResult failure = refine(a, m, depth + 1))
                return failure;
            return refine(m, b, depth + 1);
        }
        // Reached when the depth is used up while the interval is still wider than the minimum
        // spacing. A half segment of length 100 with a depth of 5 gets down to 100 / 32 = 3.125
        // and no further.
        NativePlanFailure failure = makePlanFailure(
            NativePlanCategory::GridLimit, 16,
            "Adaptive grid exceeded its subdivision depth before reaching the configured spacing floor");
        failure.arcLength = m;
        failure.intervalStart = a;
        failure.intervalEnd = b;
        failure.measured = std::max(turn, chord);
        failure.limit = std::max(m_config.angleTolerance, m_config.chordTolerance);
        return failure;
    }

private:
    const geo::NativePath &m_path;
    const NativePathPlannerConfig &m_config;
    const std::vector<CorrectionZone> &m_zones;
    std::vector<double> &m_grid;
};

} // namespace

NativeStageResult buildAdaptiveGrid(const geo::NativePath &path, const NativePathPlannerConfig &config,
                                   const std::vector<CorrectionZone> &zones, std::vector<double> &grid)
{
    grid.clear();
    grid.push_back(0.0);
    AdaptiveGridBuilder builder(path, config, zones, grid);
    const std::size_t count = path.segments.size();
    for (std::size_t i = 0; i < count; ++i) {
        if (isCancelRequested(config))
            return cancelledFailure();
        // A segment without a recorded start falls back to the total length at both ends, which
        // gives zero width and is rejected below.
        const double a = i < path.segmentStarts.size() ? path.segmentStarts[i] : path.totalLength;
        const double b = i + 1 < count && i + 1 < path.segmentStarts.size() ? path.segmentStarts[i + 1]
                                                                            : path.totalLength;
        if (b - a <= 1e-12)
            return planGridFailure(NativePlanCategory::InvalidGeometry, 11,
                                   "Native path contains a zero-length primitive", a);
        // Each segment is halved before it is tested. A symmetric S-curve could pass as a whole,
        // since its midpoint lies on the chord and its end tangents agree, but its halves show the
        // bend. Going segment by segment also puts each join on the grid.
        const double m = (a + b) / 2.0;
        if (NativeStageResult failure = builder.refine(a, m, 0))
            return failure;
        if (NativeStageResult failure = builder.refine(m, b, 0))
            return failure;
    }
    if (std::abs(grid.back() - path.totalLength) > 1e-12)
        return makePlanFailure(NativePlanCategory::InvalidGeometry, 10, "Adaptive grid did not cover the complete path");
    return std::nullopt;
}

// Highest speed at which each axis stays within its limits, taking the terms in v, v squared and v
// cubed separately. A sample that is missing or not finite gives 0, so bad geometry stops the
// motion instead of leaving it unlimited.
double speedCeiling(const std::optional<geo::NativePathSample> &sample, const NativePathPlannerConfig &config)
{
    if (!sample || !sample->arcLengthDerivativesValid)
        return 0.0;
    const geo::NativeVec2 t = sample->tangent;
    const geo::NativeVec2 k = sample->curvatureVector;
    const geo::NativeVec2 r = sample->curvatureRateVector;
    if (!geo::isFinite(sample->position) || !geo::isFinite(t) || !geo::isFinite(k) || !geo::isFinite(r))
        return 0.0;
    const double jerk = scalarJerkBound(config);
    double c = config.feed;
    const auto limitAxis = [&](double tc, double kc, double rc, const NativeAxisLimits &limits) {
        if (std::abs(tc) > 1e-12)
            c = std::min(c, limits.velocity / std::abs(tc));
        // Curvature needs an acceleration of k times v squared: with a limit of 1000 and a
        // component of 0.1 the speed may reach 100.
        if (std::abs(kc) > 1e-12)
            c = std::min(c, std::sqrt(limits.acceleration / std::abs(kc)));
        // The share that the scalar jerk takes along the tangent is subtracted first. With an axis
        // limit of 50000, a tangent component of 0.8 and a scalar jerk of 20000, 34000 remain; a
        // curvature rate of 0.034 then allows a speed of 100. If nothing remains, the ceiling is
        // 0.
        if (std::abs(rc) > 1e-12)
            c = std::min(c, std::cbrt(std::max(limits.jerk - std::abs(tc) * jerk, 0.0) / std::abs(rc)));
    };
    limitAxis(t.x, k.x, r.x, config.xLimits);
    limitAxis(t.y, k.y, r.y, config.yLimits);
    return std::isfinite(c) ? std::max(c, 0.0) : 0.0;
}

NativeStageResult buildConstraintGrid(const geo::NativePath &path, const NativePathPlannerConfig &config,
                                     const std::vector<double> &grid, const std::vector<double> &anchors,
                                     const std::vector<CorrectionZone> &zones,
                                     std::vector<NativeConstraintPoint> &points)
{
    points.clear();
    points.reserve(grid.size());
    // A small fraction of the minimum spacing: 0.01 gives 1e-7, enough to absorb rounding without
    // matching a neighbouring grid point.
    const double tol = std::max(config.minGridSpacing * 1e-5, 1e-12);
    const std::vector<double> &starts = path.segmentStarts;
    // Starts at 1 because the path's beginning is not an interior join and the code below reads
    // the start before the cursor.
    std::size_t segmentCursor = 1;
    std::size_t anchorCursor = 0;
    for (const double s : grid) {
        if (isCancelRequested(config))
            return cancelledFailure();
        const std::optional<geo::NativePathSample> sample = path.sampleAt(s, geo::NativeWrapMode::Clamp);
        if (!sample || !sample->arcLengthDerivativesValid)
            return planGridFailure(NativePlanCategory::InvalidGeometry, 11,
                                   "Constraint grid encountered a degenerate tangent", s);
        double ceiling = speedCeiling(sample, config);

        while (segmentCursor < starts.size() && starts[segmentCursor] < s - tol)
            ++segmentCursor;
        // One sample at a join reflects one side at most, though the curvature rate may differ
        // across it. Both sides are sampled and the lowest ceiling counts.
        if (segmentCursor < starts.size() && std::abs(s - starts[segmentCursor]) <= tol) {
            const double join = starts[segmentCursor];
            const double before = join - starts[segmentCursor - 1];
            const double after = (segmentCursor + 1 < starts.size() ? starts[segmentCursor + 1] : path.totalLength)
                - join;
            // The offset grows with the path, 1e-8 for a length of 100, but is held to a quarter
            // of the shorter neighbour so that both samples stay within the adjoining segments.
            const double d = std::min(std::max(path.totalLength * 1e-10, 1e-10), std::min(before, after) / 4.0);
            for (const double side : {s - d, s + d}) {
                if (const std::optional<geo::NativePathSample> near = path.sampleAt(side, geo::NativeWrapMode::Clamp))
                    ceiling = std::min(ceiling, speedCeiling(near, config));
            }
        }

        // Factors of overlapping zones multiply, so a place that fails again after being slowed
        // gets slower still: 0.8 twice leaves 0.64 of the geometric ceiling.
        for (const CorrectionZone &zone : zones) {
            if (zone.start <= s && s <= zone.end)
                ceiling *= zone.speedFactor;
        }

        NativeConstraintPoint point;
        point.arcLength = s;
        point.sample = *sample;
        while (anchorCursor < anchors.size() && anchors[anchorCursor] < s - tol)
            ++anchorCursor;
        // An anchor overrides whatever the geometry and the zones allowed. It is tested before the
        // validity check, so an unusable ceiling is no error at a point where the motion stops
        // anyway.
        if (anchorCursor < anchors.size() && std::abs(s - anchors[anchorCursor]) <= tol) {
            point.isAnchor = true;
            ceiling = 0.0;
        } else if (!std::isfinite(ceiling) || ceiling < 0.0) {
            return planGridFailure(NativePlanCategory::InvalidGeometry, 11, "Geometry produced an invalid speed ceiling",
                                   s);
        }
        point.speedCeiling = ceiling;
        points.push_back(point);
    }
    return std::nullopt;
}

} // namespace FiberInkvane::NativePlanning
