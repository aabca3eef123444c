/*
 * Prepares a source path for use by dropping segments that carry no geometry or almost none,
 * turning cubics that stall at an end but run straight into lines, and refusing paths with gaps.
 * The steps share one state record: segments are measured first, then removed by index, and the
 * survivors are rebuilt, their joins merged and their gaps checked before a new path is made. Each
 * source segment keeps a report under its original index, whether it survives or not. A failing
 * step leaves its status and message in the result and clears the path.
 */
#include "planning/native/routing/NativeSourceConditioning.h"

#include "planning/native/geometry/NativePrimitiveEvaluation.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <exception>
#include <vector>

namespace FiberInkvane::NativeGeometry {

namespace {

constexpr const char *kConditioningRetainedNote = "retained unchanged";
constexpr const char *kConditioningInteriorGap = "source path has a disconnected interior join";
constexpr const char *kConditioningClosingGap = "source path has a disconnected closing join";

// The numeric value itself is the rank. A value outside 0 to 3 ranks lowest, so in mergeJoins it
// can never displace the intent already held.
int conditioningIntentRank(NativeJoinIntent intent)
{
    const auto value = static_cast<std::int32_t>(intent);
    return value >= 0 && value <= 3 ? value : 0;
}

// MustStop is the strictest, then Default, then AllowLocalBlend; unknown
// values are weaker than all three.
int conditioningStopRank(NativeStopPolicy policy)
{
    switch (policy) {
    case NativeStopPolicy::MustStop:
        return 3;
    case NativeStopPolicy::Default:
        return 2;
    case NativeStopPolicy::AllowLocalBlend:
        return 1;
    }
    return 0;
}

// A tolerance of zero is allowed and asks for exactness, but the absolute arc-length tolerance and
// the parameter step must be positive. The step is capped at 1 because a primitive's parameter
// runs from 0 to 1.
bool conditioningOptionsValid(const NativePathConditioningOptions &options)
{
    const auto tolerance = [](double v) { return std::isfinite(v) && v >= 0.0; };
    if (!tolerance(options.geometricTolerance) || !tolerance(options.tangentTolerance)
        || !tolerance(options.joinTolerance))
        return false;
    for (double extra : options.extraTolerances) {
        if (!tolerance(extra))
            return false;
    }
    const NativeArcLengthOptions &arc = options.arcLengthOptions;
    return std::isfinite(arc.absoluteTolerance) && arc.absoluteTolerance > 0.0 && std::isfinite(arc.relativeTolerance)
        && arc.relativeTolerance >= 0.0 && std::isfinite(arc.maxParameterStep) && arc.maxParameterStep > 0.0
        && arc.maxParameterStep <= 1.0;
}

// Statuses without a fixed text yield an empty string; the steps that raise those pass a message
// of their own to conditioningFail.
const char *conditioningStatusMessage(NativePathConditioningStatus status)
{
    switch (status) {
    case NativePathConditioningStatus::Succeeded:
        return "Native source path conditioning succeeded";
    case NativePathConditioningStatus::InvalidOptions:
        return "Native path conditioning options are invalid";
    case NativePathConditioningStatus::EmptySourcePath:
        return "Native path conditioning requires a non-empty source path";
    case NativePathConditioningStatus::OnlyZeroLengthGeometry:
        return "The source path contains only exact zero-length geometry";
    default:
        return "";
    }
}

// Only the path is dropped. Segment reports and counters stay, so a caller can still see how far
// the work came and which segment was at fault.
NativePathConditioningResult &conditioningFail(NativePathConditioningResult &result,
                                               NativePathConditioningStatus status, const std::string &message)
{
    result.status = status;
    result.message = message;
    result.path.reset();
    return result;
}

// Where a point on the chord from p0 along c sits, when it lies there exactly.
std::optional<double> conditioningChordPosition(NativeVec2 p0, NativeVec2 c, NativeVec2 point)
{
    const NativeVec2 v = point - p0;
    // The comparison with zero is exact on purpose: the cubic is later replaced by a line without
    // any deviation being recorded, so a point slightly off the chord must not pass.
    if (cross(c, v) != 0.0)
        return std::nullopt;
    // Dividing by the larger component avoids a zero divisor on horizontal and vertical chords.
    // With p0 at the origin, c = (4, 0) and the point (1, 0), t is 0.25.
    const double t = std::fabs(c.x) >= std::fabs(c.y) ? v.x / c.x : v.y / c.y;
    if (!std::isfinite(t))
        return std::nullopt;
    // Rounding can make the cross product zero for a point that is not quite on the chord, so t
    // has to reproduce both coordinates exactly as well.
    const NativeVec2 reproduced = p0 + t * c;
    if (reproduced.x != point.x || reproduced.y != point.y)
        return std::nullopt;
    return t;
}

// Whether the cubic runs along its chord without turning back: its control
// points lie on the chord and the progress along it never decreases.
bool conditioningTracesChordMonotonically(const NativeCubicBezier &cubic)
{
    const auto &p = cubic.controlPoints;
    const NativeVec2 c = p[3] - p[0];
    const double chordSquared = dot(c, c);
    // Refuses a cubic that ends where it starts, which has no chord direction, and one whose
    // squared chord overflows.
    if (!(chordSquared > 0.0) || !std::isfinite(chordSquared))
        return false;
    const std::optional<double> t1 = conditioningChordPosition(p[0], c, p[1]);
    if (!t1)
        return false;
    const std::optional<double> t2 = conditioningChordPosition(p[0], c, p[2]);
    if (!t2)
        return false;
    // Progress along the chord is a cubic with control values 0, t1, t2, 1; a, b and e are the
    // control values of its derivative, which must not go below zero. For t1 = 0 and t2 = 1 they
    // are 0, 3, 0, and the minimum 0 is accepted.
    const double a = 3.0 * *t1;
    const double b = 3.0 * (*t2 - *t1);
    const double e = 3.0 * (1.0 - *t2);
    double minimum = std::min(a, e);
    const double curvature = a - 2.0 * b + e;
    // The derivative is a parabola, so only when it opens upwards can its lowest point lie between
    // the ends. With t1 = 1.5 and t2 = -0.5, a and e are 4.5 and b is -6, the low point is at s =
    // 0.5 with value -0.75, and the cubic is refused for running back.
    if (curvature > 0.0) {
        const double s = (a - b) / curvature;
        if (s > 0.0 && s < 1.0)
            minimum = std::min(minimum, (curvature * s + 2.0 * (b - a)) * s + a);
    }
    return std::isfinite(minimum) && minimum >= 0.0;
}

// What the steps work on together. The vectors lengths and removed are indexed like the source
// segments and never shrink, and remaining counts the entries not yet removed. The references must
// outlive the state, and writes through result land directly in the caller's object.
struct ConditioningState
{
    const NativePath &source;
    const NativePathConditioningOptions &options;
    NativePathConditioningResult &result;
    std::vector<double> lengths;
    std::vector<bool> removed;
    std::size_t remaining = 0;

    // Call it once per segment at most: a second call for the same index would lower remaining
    // again and count the removal twice. Callers in the tolerance steps therefore test removed[i]
    // first.
    void remove(std::size_t i)
    {
        removed[i] = true;
        --remaining;
        ++result.removedCount;
    }
};

// Cuts segments from one end of an open path while their summed length stays within the tolerance.
// With a tolerance of 0.05 and lengths 0.01, 0.02, 5 from the start, the first two go and the sum
// is 0.03. The walk stops at the first segment that does not fit, even if shorter ones follow, and
// the last remaining segment is never cut. Each end has the whole tolerance to itself.
void conditioningTrimOpenEnd(ConditioningState &state, bool fromStart)
{
    const double tolerance = state.options.geometricTolerance;
    const std::size_t count = state.lengths.size();
    std::vector<std::size_t> marked;
    double sum = 0.0;
    for (std::size_t step = 0; step < count && state.remaining >= 2; ++step) {
        const std::size_t i = fromStart ? step : count - 1 - step;
        if (state.removed[i])
            continue;
        if (sum + state.lengths[i] > tolerance)
            break;
        state.remove(i);
        sum += state.lengths[i];
        marked.push_back(i);
    }
    // Reports are filled in after the walk because each one carries the deviation of the whole
    // cut, 0.03 in the example above, which is known only once the walk has stopped.
    for (std::size_t i : marked) {
        NativeSegmentConditioning &report = state.result.segmentReports[i];
        report.kept = false;
        report.action = NativeConditioningAction::RemovedWithinTolerance;
        report.reason = NativeConditioningReason::OpenEndWithinTolerance;
        report.deviation = sum;
        report.note = fromStart ? "removed open-path prefix within the caller's geometric tolerance"
                                : "removed open-path suffix within the caller's geometric tolerance";
    }
    if (!marked.empty())
        state.result.maxDeviation = std::max(state.result.maxDeviation, sum);
}

// Removes short segments that return exactly to their starting point, on open and closed paths
// alike. Such a loop can go without parting its neighbours, and its length bounds how far the path
// strayed from that point. At least one segment stays.
void conditioningRemoveClosedSpans(ConditioningState &state)
{
    const double tolerance = state.options.geometricTolerance;
    for (std::size_t i = 0; i < state.lengths.size() && state.remaining >= 2; ++i) {
        if (state.removed[i] || !(state.lengths[i] <= tolerance))
            continue;
        const NativePrimitive &primitive = state.source.segments[i].primitive;
        const NativeVec2 start = evaluatePrimitive(primitive, 0.0).position;
        const NativeVec2 end = evaluatePrimitive(primitive, 1.0).position;
        // Even a tiny distance between the ends keeps the segment, since taking it out would open
        // a gap of that size between its neighbours.
        if (vectorLength(end - start) != 0.0)
            continue;
        const double deviation = 0.0 + state.lengths[i];
        if (!(deviation <= tolerance))
            continue;
        state.remove(i);
        state.result.maxDeviation = std::max(state.result.maxDeviation, deviation);
        NativeSegmentConditioning &report = state.result.segmentReports[i];
        report.kept = false;
        report.action = NativeConditioningAction::RemovedWithinTolerance;
        report.reason = NativeConditioningReason::NearZeroClosedSpan;
        report.deviation = deviation;
        report.note = "removed a near-zero closed span with a geometric error certificate";
    }
}

// Measures and reports every segment and removes the exact zero-length ones.
bool conditioningMeasure(ConditioningState &state, bool reuseLengths)
{
    const NativePath &source = state.source;
    NativePathConditioningResult &result = state.result;
    const std::size_t count = source.segments.size();
    // Measuring and evaluating primitives may throw; an exception becomes a GeometryFailure
    // carrying its text instead of leaving the function.
    try {
        for (std::size_t i = 0; i < count; ++i) {
            const NativeSegment &segment = source.segments[i];
            const NativeSegmentProvenance &provenance = segment.provenance;
            // The range values count only when the segment says it has a range, so otherwise they
            // may hold anything.
            if (provenance.hasSourceRange
                && (!std::isfinite(provenance.sourceStart) || !std::isfinite(provenance.sourceEnd))) {
                conditioningFail(result, NativePathConditioningStatus::InvalidMetadata,
                                 "A source segment has invalid provenance metadata");
                return false;
            }
            NativeSegmentConditioning &report = result.segmentReports[i];
            report.segmentIndex = i;
            report.sourceElement = provenance.sourceElement;
            report.sourceId = provenance.sourceId;
            report.sourceKind = primitiveKind(segment.primitive);
            report.conditionedKind = report.sourceKind;
            report.kept = true;
            report.action = NativeConditioningAction::Retained;
            report.note = kConditioningRetainedNote;

            double length = 0.0;
            if (reuseLengths) {
                // Lengths come from the stored starts: starts of 0, 10 and 25 with a total of 40
                // give 10, 15 and 15. The last segment has no following start and uses the total.
                const double end = i + 1 < count ? source.segmentStarts[i + 1] : source.totalLength;
                length = end - source.segmentStarts[i];
            } else {
                length = NativeArcLengthParametrization(segment.primitive, state.options.arcLengthOptions).totalLength;
            }
            if (!std::isfinite(length) || length < 0.0) {
                conditioningFail(result, NativePathConditioningStatus::GeometryFailure,
                                 "A source primitive has no finite arc-length certificate");
                return false;
            }
            report.arcLength = length;
            state.lengths[i] = length;

            // Decided from the primitive's own values, not from the measured length, and
            // independent of any tolerance. Segments that are merely short are left to the
            // tolerance steps.
            if (isExactZeroLength(segment.primitive)) {
                state.remove(i);
                report.kept = false;
                report.action = NativeConditioningAction::RemovedExact;
                report.reason = NativeConditioningReason::ExactZeroLength;
                report.deviation = 0.0;
                report.note = "removed exact zero-length source primitive";
            }
        }
    } catch (const std::exception &error) {
        conditioningFail(result, NativePathConditioningStatus::GeometryFailure, error.what());
        return false;
    }
    return true;
}

// The kept segments, with cubics that only trace their chord replaced by
// that line. Returns the index of the first cubic that cannot be repaired.
std::optional<std::size_t> conditioningRebuild(ConditioningState &state, const std::vector<std::size_t> &kept,
                                               std::vector<NativeSegment> &segments)
{
    // The loop goes on after the first rejection so that every irreparable cubic gets its report,
    // while the caller's message names the first one.
    std::optional<std::size_t> firstRejected;
    const double tangentTolerance = state.options.tangentTolerance;
    for (std::size_t i : kept) {
        const NativeSegment &segment = state.source.segments[i];
        // Pushed before any check so that segments[k] stays paired with kept[k]. A repair then
        // swaps only the primitive, and the copied provenance remains.
        segments.push_back(segment);
        if (segment.primitive.index() != static_cast<std::size_t>(NativePrimitiveKind::CubicBezier))
            continue;
        const auto &cubic = std::get<NativeCubicBezier>(segment.primitive);
        const double startSpeed = vectorLength(evaluatePrimitive(segment.primitive, 0.0).firstDerivative);
        const double endSpeed = vectorLength(evaluatePrimitive(segment.primitive, 1.0).firstDerivative);
        // A cubic is touched only if its speed at one end at least is within the tolerance.
        // Control points (0,0), (0,0), (10,0), (10,0) have zero speed at both ends and become the
        // line from (0,0) to (10,0).
        if (!(startSpeed <= tangentTolerance) && !(endSpeed <= tangentTolerance))
            continue;
        NativeSegmentConditioning &report = state.result.segmentReports[i];
        const NativeVec2 p0 = cubic.controlPoints[0];
        const NativeVec2 p3 = cubic.controlPoints[3];
        // A line's speed equals its length, so a chord no longer than the tangent tolerance would
        // give a line as degenerate as the cubic it replaces.
        if (conditioningTracesChordMonotonically(cubic) && vectorLength(p3 - p0) > tangentTolerance) {
            segments.back().primitive = NativeLine(p0, p3);
            ++state.result.reparameterizedCount;
            report.conditionedKind = NativePrimitiveKind::Line;
            report.kept = true;
            report.action = NativeConditioningAction::Reparameterized;
            report.reason = NativeConditioningReason::DegenerateCubicEndpoint;
            report.note = "reparameterized an exact monotone line locus without refitting";
        } else {
            report.action = NativeConditioningAction::Rejected;
            report.reason = NativeConditioningReason::DegenerateCubicEndpoint;
            report.failed = true;
            report.note = "cubic endpoint tangent is degenerate and its locus has no certified exact regular "
                          "reparameterization";
            if (!firstRejected)
                firstRejected = i;
        }
    }
    return firstRejected;
}

} // namespace

// Tests the defining values for exact equality, so a curve that merely returns to its start is not
// zero-length: its control points differ.
bool isExactZeroLength(const NativePrimitive &primitive)
{
    switch (primitive.index()) {
    case 0: {
        const auto &line = std::get<NativeLine>(primitive);
        return line.start == line.end;
    }
    case 1: {
        const auto &arc = std::get<NativeCircleArc>(primitive);
        return arc.radius == 0.0 || arc.sweepAngle == 0.0;
    }
    case 2: {
        const auto &arc = std::get<NativeEllipseArc>(primitive);
        const NativeVec2 zero{0.0, 0.0};
        // Both axis vectors must vanish. With only one of them zero the arc collapses to a
        // straight stroke, which still has length.
        return arc.sweepAngle == 0.0 || (arc.cosineVector == zero && arc.sineVector == zero);
    }
    case 3: {
        const auto &points = std::get<NativeCubicBezier>(primitive).controlPoints;
        return std::all_of(points.begin(), points.end(), [&](NativeVec2 p) { return p == points[0]; });
    }
    default: {
        const auto &points = std::get<NativeQuinticBezier>(primitive).controlPoints;
        return std::all_of(points.begin(), points.end(), [&](NativeVec2 p) { return p == points[0]; });
    }
    }
}

// Keeps the stricter value of each field separately, so the outcome may match neither input: a
// join allowing local blends with tolerance 0.2, merged with a MustStop join of 0.5, gives
// MustStop with 0.2. On a tie the accumulated value stays.
NativeJoin mergeJoins(const NativeJoin &accumulated, const NativeJoin &next)
{
    NativeJoin merged = accumulated;
    if (conditioningIntentRank(next.intent) > conditioningIntentRank(accumulated.intent))
        merged.intent = next.intent;
    if (conditioningStopRank(next.stopPolicy) > conditioningStopRank(accumulated.stopPolicy))
        merged.stopPolicy = next.stopPolicy;
    if (next.blendTolerance < accumulated.blendTolerance)
        merged.blendTolerance = next.blendTolerance;
    return merged;
}

// The first join is taken whole. Merging it into a default NativeJoin instead would let the
// default's own values compete with the real ones.
NativeJoin accumulateJoin(const std::optional<NativeJoin> &accumulated, const NativeJoin &next)
{
    return accumulated ? mergeJoins(*accumulated, next) : next;
}

// The order of arguments matters: the end of left is compared with the start of right. For the
// closing join, left is the last segment and right the first.
double segmentGap(const NativeSegment &left, const NativeSegment &right)
{
    return vectorLength(evaluatePrimitive(right.primitive, 0.0).position
                        - evaluatePrimitive(left.primitive, 1.0).position);
}

NativePathConditioningResult conditionNativeSourcePath(const NativePath &source,
                                                       const NativePathConditioningOptions &options)
{
    NativePathConditioningResult result;
    if (!conditioningOptionsValid(options))
        return conditioningFail(result, NativePathConditioningStatus::InvalidOptions,
                                conditioningStatusMessage(NativePathConditioningStatus::InvalidOptions));
    if (source.segments.empty())
        return conditioningFail(result, NativePathConditioningStatus::EmptySourcePath,
                                conditioningStatusMessage(NativePathConditioningStatus::EmptySourcePath));

    const std::size_t count = source.segments.size();
    // Stored lengths are reused only if they were made with the same arc-length options and there
    // is one start per segment; otherwise each segment is measured anew.
    const bool reuseLengths = source.arcLengthOptions == options.arcLengthOptions
                           && source.segmentStarts.size() == count;
    ConditioningState state{source, options, result, std::vector<double>(count, 0.0),
                            std::vector<bool>(count, false), count};
    // The reports must have their full size before measuring starts, because the steps write to
    // them by source index.
    result.segmentReports.assign(count, NativeSegmentConditioning{});

    const auto validTolerance = [](double v) { return std::isfinite(v) && v >= 0.0; };
    // Checked before any merging, since a NaN makes the comparison in mergeJoins false and its
    // result would then depend on the order of the joins.
    for (const NativeJoin &join : source.joins) {
        if (!validTolerance(join.blendTolerance))
            return conditioningFail(result, NativePathConditioningStatus::InvalidMetadata,
                                    "An interior join has invalid metadata");
    }
    if (!validTolerance(source.seamJoin.blendTolerance))
        return conditioningFail(result, NativePathConditioningStatus::InvalidMetadata,
                                "The closing join has invalid metadata");

    if (!conditioningMeasure(state, reuseLengths))
        return result;
    // The code below takes the front and back of the kept list, so one segment has to be left. The
    // tolerance steps keep that true by stopping at the last one.
    if (state.remaining == 0)
        return conditioningFail(result, NativePathConditioningStatus::OnlyZeroLengthGeometry,
                                conditioningStatusMessage(NativePathConditioningStatus::OnlyZeroLengthGeometry));

    const double tolerance = options.geometricTolerance;
    // With a zero tolerance nothing but the exact zero-length segments is removed. Closed paths
    // have no free ends to trim, but their small loops are still taken out.
    if (tolerance > 0.0) {
        if (source.closure == NativeClosure::Open) {
            conditioningTrimOpenEnd(state, true);
            conditioningTrimOpenEnd(state, false);
        }
        conditioningRemoveClosedSpans(state);
    }

    std::vector<std::size_t> kept;
    for (std::size_t i = 0; i < count; ++i) {
        if (!state.removed[i])
            kept.push_back(i);
    }
    std::vector<NativeSegment> segments;
    if (const std::optional<std::size_t> rejected = conditioningRebuild(state, kept, segments))
        return conditioningFail(result, NativePathConditioningStatus::NonRepairableCubicEndpoint,
                                "Native source segment " + std::to_string(*rejected)
                                    + " has a non-repairable degenerate cubic endpoint");

    if (tolerance > 0.0) {
        for (std::size_t i : kept) {
            NativeSegmentConditioning &report = result.segmentReports[i];
            // Only untouched reports are changed, so a short cubic that became a line keeps its
            // own reason and note.
            if (state.lengths[i] <= tolerance && report.action == NativeConditioningAction::Retained) {
                report.action = NativeConditioningAction::RetainedShort;
                report.reason = NativeConditioningReason::TopologyPreserved;
                report.note = "retained a short non-loop span because removal would change path topology";
            }
        }
    }

    // A removed segment's joins fold into the join that replaces them.
    std::vector<NativeJoin> joins;
    // Join i sits between segments i and i + 1; an index past the stored joins yields a default
    // join.
    const auto sourceJoin = [&](std::size_t i) { return i < source.joins.size() ? source.joins[i] : NativeJoin{}; };
    // If segments 0 and 3 are kept with nothing between, joins 0, 1 and 2 all fold into the single
    // join between them.
    for (std::size_t k = 0; k + 1 < kept.size(); ++k) {
        NativeJoin merged = sourceJoin(kept[k]);
        for (std::size_t j = kept[k] + 1; j < kept[k + 1]; ++j)
            merged = mergeJoins(merged, sourceJoin(j));
        joins.push_back(merged);
    }
    NativeJoin seamJoin = source.seamJoin;
    // The seam takes in the joins on both sides of it. With five segments of which 1 to 3 are
    // kept, join 3, the source seam and join 0 are merged in that order. Writing the bound as j +
    // 2 <= count avoids an unsigned subtraction.
    if (source.closure == NativeClosure::Closed) {
        std::optional<NativeJoin> accumulated;
        for (std::size_t j = kept.back(); j + 2 <= count; ++j)
            accumulated = accumulateJoin(accumulated, sourceJoin(j));
        accumulated = accumulateJoin(accumulated, source.seamJoin);
        for (std::size_t j = 0; j < kept.front(); ++j)
            accumulated = accumulateJoin(accumulated, sourceJoin(j));
        seamJoin = *accumulated;
    }

    // Gaps are measured on the rebuilt segments, so those opened by a removal count as well as
    // those in the source. A gap equal to the tolerance passes, and the report goes to the segment
    // after the gap.
    for (std::size_t k = 0; k + 1 < segments.size(); ++k) {
        if (segmentGap(segments[k], segments[k + 1]) > options.joinTolerance) {
            NativeSegmentConditioning &report = result.segmentReports[kept[k + 1]];
            report.action = NativeConditioningAction::Rejected;
            report.reason = NativeConditioningReason::DisconnectedJoin;
            report.failed = true;
            report.note = kConditioningInteriorGap;
            return conditioningFail(result, NativePathConditioningStatus::DisconnectedJoin, kConditioningInteriorGap);
        }
    }
    // With a single segment left, this compares its own end with its own start.
    if (source.closure == NativeClosure::Closed && segmentGap(segments.back(), segments.front()) > options.joinTolerance) {
        NativeSegmentConditioning &report = result.segmentReports[kept.front()];
        report.action = NativeConditioningAction::Rejected;
        report.reason = NativeConditioningReason::DisconnectedJoin;
        report.failed = true;
        report.note = kConditioningClosingGap;
        return conditioningFail(result, NativePathConditioningStatus::DisconnectedJoin, kConditioningClosingGap);
    }

    try {
        // An unchanged path is copied with its stored lengths; after any removal or repair the
        // starts no longer fit, so the path is built again. The constructor's exceptions are
        // turned into a failed result.
        if (reuseLengths && result.removedCount == 0 && result.reparameterizedCount == 0)
            result.path = source;
        else
            result.path = NativePath(segments, joins, source.closure, seamJoin, options.arcLengthOptions);
    } catch (const std::exception &error) {
        return conditioningFail(result, NativePathConditioningStatus::GeometryFailure, error.what());
    }
    result.status = NativePathConditioningStatus::Succeeded;
    result.message = conditioningStatusMessage(NativePathConditioningStatus::Succeeded);
    return result;
}

} // namespace FiberInkvane::NativeGeometry
