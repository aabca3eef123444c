/*
 * Turns a list of primitives into a path with arc-length tables, classifies how neighbouring
 * primitives meet, and finds the point at a given arc length. The builder makes one table per
 * segment, sums the lengths into start offsets and then validates. Validation indexes the tables,
 * and lookups need the tables and the offsets to match the segments in number. Join and seam
 * checks share one pairwise analysis, so interior joins and the closure are judged by the same
 * rules. Problems found in the geometry are recorded in the path, which is still returned.
 */
#include "firmware/native/NativePath.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace FirmwareMirror::NativeGeometry {

namespace {

// Derivatives here are taken by the primitive's parameter, so this bounds parametric speed, not
// motion speed. The frame and the join analysis share it, so both treat the same tangents as
// vanishing.
constexpr double kPathMinSpeed = 1e-12;

// RequireSmooth is contradicted by Disconnected, Degenerate and C0. PreserveCorner accepts any
// broken join, even one with a gap, while PreserveCusp accepts Degenerate alone. Unknown intents
// are never contradicted.
bool pathIntentContradicted(std::int32_t intent, NativeContinuity continuity, bool broken)
{
    switch (intent) {
    case RequireSmooth:
        return continuity != NativeContinuity::G1 && continuity != NativeContinuity::G2
            && continuity != NativeContinuity::G3;
    case PreserveCorner:
        return !broken;
    case PreserveCusp:
        return continuity != NativeContinuity::Degenerate;
    default:
        return false;
    }
}

// Converts parameter derivatives to arc-length ones by the chain rule. On a circle of radius 2
// with v = (0, 2), a = (-2, 0) and j = (0, -2), T is (0, 1), K is (-0.5, 0) and dK/ds is (0,
// -0.25).
void pathSetFrame(NativePathPoint &point)
{
    const NativeDerivatives &d = point.derivatives;
    const NativeVector2D v = d.first;
    const NativeVector2D a = d.second;
    const NativeVector2D j = d.third;
    const double speedSquared = dot2d(v, v);
    const double speed = norm2d(v);
    // The negated comparisons also stop on NaN. The speed limit keeps the divisors below usable:
    // even the seventh power of 1e-12 is about 1e-84, still a nonzero double. Returning here
    // leaves frameValid false.
    if (!(speedSquared > 0.0) || !allFinite(d) || !(speed > kPathMinSpeed))
        return;
    const double speed3 = speed * speed * speed;
    const double speed4 = speedSquared * speedSquared;
    const double speed5 = speed4 * speed;
    const double speed7 = speed5 * speedSquared;
    const double va = dot2d(v, a);
    point.tangent = v / speed;
    // The second term removes the part of a that lies along v, which changes only the parametric
    // speed, so K is perpendicular to the tangent.
    point.curvatureVector = a / speedSquared - (va * v) / speed4;
    // This is K differentiated by the parameter and divided by the speed once more, hence the odd
    // powers.
    point.curvatureVectorRate = j / speed3 - (3.0 * va * a) / speed5
        - ((dot2d(a, a) + dot2d(v, j)) * v) / speed5 + (4.0 * va * va * v) / speed7;
    point.frameValid = true;
}

} // namespace

bool allFinite(const NativePathPoint &point)
{
    return allFinite(point.position, point.tangent, point.curvatureVector, point.curvatureVectorRate);
}

NativePath makeNativePath(std::vector<NativeSegment> segments, const std::vector<NativeJoin> &joins,
                          const NativeClosure &closure, const NativeArcLengthOptions &options)
{
    NativePath path;
    path.segments = std::move(segments);
    // The sizes are unsigned, so an empty path needs its own case: 0 - 1 would wrap to a huge join
    // count.
    const std::size_t interior = path.segments.empty() ? 0 : path.segments.size() - 1;
    path.joins = joins;
    // Must run before the resize, which makes the counts equal. Three segments with three joins
    // set the flag and keep the first two joins.
    if (!joins.empty() && joins.size() != interior)
        path.joinCountMismatch = true;
    path.joins.resize(interior);
    path.closure = closure;
    path.arcLengthOptions = options;
    path.arcSegments.reserve(path.segments.size());
    for (const NativeSegment &segment : path.segments)
        path.arcSegments.push_back(makeArcLengthSegment(segment.primitive, options));
    accumulateLengths(path);
    validateNativePath(path);
    return path;
}

// Segments of length 2, 3 and 5 get the starts 0, 2 and 5 and a total of 10. The starts must stay
// in ascending order, since lookups search them by bisection.
void accumulateLengths(NativePath &path)
{
    path.startLengths.clear();
    path.startLengths.reserve(path.arcSegments.size());
    double total = 0.0;
    for (const NativeArcLengthSegment &segment : path.arcSegments) {
        path.startLengths.push_back(total);
        total += segment.length;
    }
    path.totalLength = total;
}

// Starts from Valid and stops at the first problem, checking segments, then interior joins, then
// the seam. Corners, contradicted intents and a wrong join count do not change the status. Needs
// one table per segment.
void validateNativePath(NativePath &path)
{
    path.status = NativeGeometryStatus::Valid;
    path.message.clear();
    for (std::size_t i = 0; i < path.segments.size(); ++i) {
        const NativeArcLengthSegment &arc = path.arcSegments[i];
        const NativeSourceProvenance &provenance = path.segments[i].provenance;
        // Each table's own effective tolerance decides: a segment no longer than that cannot be
        // measured meaningfully.
        if (arc.options.absoluteTolerance >= arc.length) {
            path.status = NativeGeometryStatus::Degenerate;
            path.message = "Native path contains a degenerate primitive";
            return;
        }
        if (provenance.hasRange
            && (!std::isfinite(provenance.rangeStart) || !std::isfinite(provenance.rangeEnd))) {
            path.status = NativeGeometryStatus::NonFiniteProvenance;
            path.message = "Native segment has non-finite source provenance";
            return;
        }
    }
    const NativeJoinTolerances tolerances;
    for (const NativeJoinAnalysis &analysis : analyzeInteriorJoins(path, tolerances)) {
        if (analysis.continuity == NativeContinuity::Disconnected) {
            path.status = NativeGeometryStatus::Disconnected;
            path.message = "Native path contains a disconnected interior join";
            return;
        }
        if (analysis.continuity == NativeContinuity::Degenerate) {
            path.status = NativeGeometryStatus::Degenerate;
            path.message = "Native path contains a degenerate interior join";
            return;
        }
    }
    if (path.closure.mode != 1)
        return;
    const std::optional<NativeJoinAnalysis> seam = analyzeSeam(path, tolerances);
    // A missing seam means a closed path without segments, which is reported as disconnected. An
    // open path without segments stays Valid.
    if (seam && seam->continuity == NativeContinuity::Degenerate) {
        path.status = NativeGeometryStatus::Degenerate;
        path.message = "Closed native path has a degenerate seam";
    } else if (!seam || seam->continuity == NativeContinuity::Disconnected) {
        path.status = NativeGeometryStatus::Disconnected;
        path.message = "Closed native path has a disconnected seam";
    }
}

std::optional<NativePathPoint> evaluateAtArcLength(const NativePath &path, double s, std::int32_t mode)
{
    if (path.segments.empty() || path.arcSegments.size() != path.segments.size()
        || path.startLengths.size() != path.segments.size())
        return std::nullopt;
    // The tables hold the effective tolerance; an invalid one given to the
    // builder must not send every lookup to the first segment.
    const double tolerance = effectiveArcLengthOptions(path.arcLengthOptions).absoluteTolerance;
    const double total = path.totalLength;
    // NaN would pass through the clamp and the wrap and make the search below meaningless.
    if (std::isnan(s))
        s = 0.0;
    // With a total of 10, s = 23 wraps to 3 and s = 10 to 0, whereas clamping keeps 10 as the
    // path's end. A total within the tolerance is clamped instead, which also avoids a division by
    // zero.
    if (mode == WrapArcLength && path.closure.mode == 1 && total > tolerance) {
        s = std::fmod(s, total);
        // The remainder has the sign of s: -3 stays -3 and becomes 7 here.
        if (s < 0.0)
            s += total;
    } else {
        s = std::clamp(s, 0.0, std::max(total, 0.0));
    }

    std::size_t index = 0;
    if (total > tolerance) {
        // Finds the first start beyond s; the segment before it holds s. With starts 0, 2 and 5, s
        // = 2 gives position 2 and so segment 1, and s = 10 gives position 3 and so segment 2.
        const auto it = std::upper_bound(path.startLengths.begin(), path.startLengths.end(), s);
        const std::size_t position = static_cast<std::size_t>(it - path.startLengths.begin());
        index = position == 0 ? 0 : std::min(position - 1, path.segments.size() - 1);
    }
    const NativeArcLengthSegment &arc = path.arcSegments[index];

    NativePathPoint point;
    point.segmentIndex = index;
    point.arcLength = s;
    // Subtracting the start can round slightly past the segment's ends, so the result is held
    // within its table.
    point.localArcLength = std::clamp(s - path.startLengths[index], 0.0, std::max(arc.length, 0.0));
    point.parameter = parameterAtArcLength(arc, point.localArcLength);
    point.derivatives = evaluatePrimitive(path.segments[index].primitive, point.parameter);
    point.position = point.derivatives.position;
    pathSetFrame(point);
    return point;
}

// Compares the first primitive at parameter 1 with the second at 0. The tests run from coarse to
// fine, and each class presumes the earlier tests passed.
NativeJoinAnalysis analyzeJoin(const NativePrimitive &first, const NativePrimitive &second,
                               const NativeJoin &join, const NativeJoinTolerances &tolerances)
{
    const double positionTolerance = std::max(tolerances.position, 0.0);
    const double angleTolerance = std::max(tolerances.angle, 0.0);
    const double curvatureTolerance = std::max(tolerances.curvature, 0.0);
    const double rateTolerance = std::max(tolerances.curvatureRate, 0.0);

    const NativeDerivatives end = evaluatePrimitive(first, 1.0);
    const NativeDerivatives start = evaluatePrimitive(second, 0.0);
    NativeJoinAnalysis r;
    r.join = join;
    r.gap = norm2d(start.position - end.position);
    r.curvatureBefore = signedCurvature(end, kPathMinSpeed);
    r.curvatureAfter = signedCurvature(start, kPathMinSpeed);
    r.curvatureRateBefore = curvatureRate(end, kPathMinSpeed);
    r.curvatureRateAfter = curvatureRate(start, kPathMinSpeed);

    const double endSpeed = norm2d(end.first);
    const double startSpeed = norm2d(start.first);
    // Negated so that a NaN gap counts as disconnected.
    if (!(r.gap <= positionTolerance)) {
        r.continuity = NativeContinuity::Disconnected;
        r.broken = true;
    } else if (endSpeed <= kPathMinSpeed || startSpeed <= kPathMinSpeed) {
        r.continuity = NativeContinuity::Degenerate;
        r.broken = true;
    } else {
        const double cosine = dot2d(end.first, start.first) / (endSpeed * startSpeed);
        // Rounding can push the cosine of parallel tangents just past 1, where acos would return
        // NaN.
        r.angle = std::acos(std::clamp(cosine, -1.0, 1.0));
        if (r.angle > angleTolerance) {
            r.continuity = NativeContinuity::C0;
            r.broken = true;
        } else if (!r.curvatureBefore.valid || !r.curvatureAfter.valid) {
            // The tangents do agree here, so broken stays false, unlike in the vanishing-tangent
            // case.
            r.continuity = NativeContinuity::Degenerate;
        } else if (std::fabs(r.curvatureBefore.value - r.curvatureAfter.value) > curvatureTolerance) {
            // A line meeting an arc of radius 50 ends here: the curvatures 0 and 0.02 differ by
            // far more than 1e-7.
            r.continuity = NativeContinuity::G1;
        } else if (r.curvatureRateBefore.valid && r.curvatureRateAfter.valid
                   && std::fabs(r.curvatureRateBefore.value - r.curvatureRateAfter.value) <= rateTolerance) {
            r.continuity = NativeContinuity::G3;
        } else {
            // Also reached when either curvature rate is invalid, since G3 needs both.
            r.continuity = NativeContinuity::G2;
        }
    }
    r.curvatureContinuous = r.continuity == NativeContinuity::G2 || r.continuity == NativeContinuity::G3;
    r.intentMismatch = pathIntentContradicted(join.intent, r.continuity, r.broken);
    return r;
}

std::vector<NativeJoinAnalysis> analyzeInteriorJoins(const NativePath &path,
                                                     const NativeJoinTolerances &tolerances)
{
    std::vector<NativeJoinAnalysis> analyses;
    analyses.reserve(path.joins.size());
    // The second bound guards the access to segment i + 1 if a path holds more joins than its
    // segments need.
    for (std::size_t i = 0; i < path.joins.size() && i + 1 < path.segments.size(); ++i) {
        analyses.push_back(analyzeJoin(path.segments[i].primitive, path.segments[i + 1].primitive,
                                       path.joins[i], tolerances));
    }
    return analyses;
}

std::optional<NativeJoinAnalysis> analyzeSeam(const NativePath &path,
                                              const NativeJoinTolerances &tolerances)
{
    if (path.closure.mode != 1 || path.segments.empty())
        return std::nullopt;
    // With a single segment both arguments are the same primitive, so its end is compared with its
    // own start.
    return analyzeJoin(path.segments.back().primitive, path.segments.front().primitive,
                       path.closure.seam, tolerances);
}

std::int32_t seamContinuityCode(const NativePath &path, const NativeJoinTolerances &tolerances)
{
    if (path.closure.mode != 1)
        return 0;
    const std::optional<NativeJoinAnalysis> seam = analyzeSeam(path, tolerances);
    if (!seam || seam->continuity == NativeContinuity::Disconnected)
        return 5;
    if (seam->continuity == NativeContinuity::Degenerate)
        return 4;
    // Disconnected and Degenerate have already returned, so broken can only mean a corner, C0,
    // here.
    if (seam->broken)
        return 3;
    if (seam->continuity == NativeContinuity::G1)
        return 2;
    return 1;
}

} // namespace FirmwareMirror::NativeGeometry
