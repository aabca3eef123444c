/*
 * Plans a whole polyline into motion samples and, in runPolyline, into step commands for a sink.
 * preparePolyline cleans, thins and subdivides the input; polylineRunChunks cuts the result into
 * index ranges that share end points. runPolyline takes those ranges from a stack, and the samples
 * of each go from the planner to the materializer and through PolylineRunSink to the caller's
 * sink. A failed range may be split or, after a refusal, resumed from the last accepted end, so
 * the stack must keep path order. planPolyline uses the same preparation but plans one single
 * path.
 */
#include "firmware/native/NativePolylineRun.h"

#include "firmware/native/NativeChunkSizing.h"
#include "firmware/native/NativeOutlinePlanner.h"
#include "firmware/native/NativePlannerSettings.h"
#include "firmware/native/NativePolylineConditioning.h"

#include <algorithm>
#include <cmath>

namespace InkvaneNativePath {

namespace plan = FirmwareMirror::NativePlanning;

namespace {

double polylineRunDistanceSquared(const NativePoint2D &a, const NativePoint2D &b)
{
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    return dx * dx + dy * dy;
}

// The turning angle at points[p], between the segments into and out of it.
double polylineRunTurn(const std::vector<NativePoint2D> &points, std::size_t p)
{
    const double ux = points[p].x - points[p - 1].x;
    const double uy = points[p].y - points[p - 1].y;
    const double vx = points[p + 1].x - points[p].x;
    const double vy = points[p + 1].y - points[p].y;
    const double lengths = std::hypot(ux, uy) * std::hypot(vx, vy);
    if (!(lengths > 0.0))
        return 0.0;
    // 0 is straight on and pi a full reversal; (0, 0), (1, 0), (1, 1) gives pi / 2. Rounding can
    // push the quotient just past 1, where acos would return NaN.
    return std::acos(std::clamp((ux * vx + uy * vy) / lengths, -1.0, 1.0));
}

// The sharpest turn among points[from .. to] (each with a neighbour on
// both sides); the first of equal turns wins, and fallback when none turns.
std::size_t polylineRunSharpestCorner(const std::vector<NativePoint2D> &points, std::size_t from, std::size_t to,
                                      std::size_t fallback)
{
    // polylineRunTurn reads p - 1 and p + 1, so from must be at least 1 and to must stay below the
    // last index.
    std::size_t best = fallback;
    double bestTurn = 0.0;
    for (std::size_t p = from; p <= to; ++p) {
        const double turn = polylineRunTurn(points, p);
        if (turn > bestTurn) {
            bestTurn = turn;
            best = p;
        }
    }
    return best;
}

void polylineRunFail(NativePolylineRunResult &result, NativePolylineRunStatus status, const std::string &message)
{
    result.status = status;
    result.message = message;
}

void polylineRunCopyPlan(NativePolylineRunResult &result, const plan::NativePlanStatus &status)
{
    result.planCategory = status.category;
    result.planCode = status.code;
    result.planMessage = status.message;
    result.planAttempt = status.attempt;
    result.planArcLength = status.arcLength;
    result.planValue = status.value;
    result.planLimit = status.limit;
}

// Indices into the prepared points, both ends inclusive. The next range starts at this one's end,
// so a range has end - start segments and one point more.
struct PolylineRunRange
{
    std::size_t start = 0;
    std::size_t end = 0;
};

// Passes commands on and remembers where the last accepted one ended.
struct PolylineRunSink
{
    NativeStepSink sink = nullptr;
    void *user = nullptr;
    std::uint64_t accepted = 0;
    NativePoint2D lastEnd;
    std::uint64_t lastSource = 0;

    static bool forward(const NativeStepCommand &command, void *self)
    {
        auto *s = static_cast<PolylineRunSink *>(self);
        // A refusal leaves accepted, lastEnd and lastSource untouched, so runPolyline can resume
        // from the last command that did get through.
        if (!s->sink(command, s->user))
            return false;
        ++s->accepted;
        s->lastEnd = {command.endX, command.endY};
        s->lastSource = command.sourceIndex;
        return true;
    }
};

// Chunks from the start: each as far as the budgets allow, ending at the
// sharpest corner of its second half when a budget cut it.
std::vector<PolylineRunRange> polylineRunChunks(const std::vector<NativePoint2D> &points,
                                                const NativePathRunConfig &config)
{
    std::vector<PolylineRunRange> ranges;
    const std::size_t last = points.size() - 1;
    std::size_t start = 0;
    while (start < last) {
        bool overCapacity = false;
        const std::size_t fits = chunkCapacityEnd(points.data() + start, points.size() - start,
                                                  chunkLimits(config, config.segmentCap), overCapacity);
        std::size_t end = last;
        if (overCapacity) {
            // fits counts from start: with start 100 and fits 40 the corner is sought from 120 to
            // 140. The minimum of 1 puts end past start, so the loop advances even if fits is 0.
            const std::size_t middle = start + std::max<std::size_t>(fits / 2, 1);
            end = polylineRunSharpestCorner(points, middle, start + fits, middle);
        }
        ranges.push_back({start, end});
        start = end;
    }
    return ranges;
}

} // namespace

// Works in two stages: distinct collects the cleaned input with its indices, then prepared gets
// the thinned and subdivided points. Each failure returns before points are written to prepared,
// so the caller sees it empty.
bool preparePolyline(const std::vector<NativePoint2D> &points, const NativePathRunConfig &config,
                     NativePreparedPolyline &prepared, NativePolylineRunResult &result)
{
    prepared = NativePreparedPolyline();
    result.inputPoints = points.size();
    const auto inputFailure = [&](NativeConditioningStatus status, const char *message) {
        polylineRunFail(result, NativePolylineRunStatus::InputFailure, message);
        result.conditioningStatus = std::int32_t(status);
        return false;
    };
    if (points.empty())
        return inputFailure(NativeConditioningStatus::EmptyInput, "Native path input is empty");
    const double tolerance = config.duplicateTolerance;
    if (!std::isfinite(tolerance) || tolerance < 0.0)
        return inputFailure(NativeConditioningStatus::InvalidDuplicateTolerance,
                            "Native path duplicate tolerance is invalid");
    const double toleranceSquared = tolerance * tolerance;
    NativePreparedPolyline distinct;
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (!std::isfinite(points[i].x) || !std::isfinite(points[i].y))
            return inputFailure(NativeConditioningStatus::NonFinitePoint, "Native path input contains a non-finite point");
        if (distinct.points.empty() || polylineRunDistanceSquared(distinct.points.back(), points[i]) > toleranceSquared) {
            distinct.points.push_back(points[i]);
            distinct.sourceIndex.push_back(i);
        }
    }
    // A closing point is added only across a gap wider than the tolerance; it copies the first
    // point so the loop ends exactly there. For five input points its index is 5, one past the
    // last.
    if (config.closed && distinct.points.size() >= 2
        && polylineRunDistanceSquared(distinct.points.front(), distinct.points.back()) > toleranceSquared) {
        distinct.points.push_back(distinct.points.front());
        distinct.sourceIndex.push_back(points.size());
    }
    if (distinct.points.size() < 2)
        return inputFailure(NativeConditioningStatus::TooFewPoints, "Native path input has fewer than two distinct points");

    NativeThinningOptions thinning;
    thinning.simplifyTolerance = config.simplifyTolerance;
    thinning.simplifyDuplicateTolerance = config.simplifyDuplicateTolerance;
    thinning.simplifyMaxRun = config.simplifyMaxRun;
    const std::vector<std::uint64_t> kept =
        selectPolylineIndices(distinct.points.data(), distinct.points.size(), thinning);
    prepared.points.push_back(distinct.points[kept[0]]);
    prepared.sourceIndex.push_back(distinct.sourceIndex[kept[0]]);
    for (std::size_t j = 1; j < kept.size(); ++j) {
        const NativePoint2D &a = distinct.points[kept[j - 1]];
        const NativePoint2D &b = distinct.points[kept[j]];
        const std::uint64_t index = distinct.sourceIndex[kept[j]];
        const std::uint64_t pieces = chunkSubdivision(std::sqrt(polylineRunDistanceSquared(a, b)), config);
        // Four pieces insert points at 0.25, 0.5 and 0.75 of the way; b itself is pushed unchanged
        // below, free of interpolation rounding.
        for (std::uint64_t r = 1; r < pieces; ++r) {
            const double f = double(r) / double(pieces);
            prepared.points.push_back({a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f});
            prepared.sourceIndex.push_back(index);
        }
        prepared.points.push_back(b);
        prepared.sourceIndex.push_back(index);
    }
    result.preparedPoints = prepared.points.size();
    return true;
}

NativePolylineRunResult planPolyline(const std::vector<NativePoint2D> &points, const NativePathRunConfig &config)
{
    NativePolylineRunResult result;
    NativePreparedPolyline prepared;
    if (!preparePolyline(points, config, prepared, result))
        return result;
    // Treated as open even for a closed input, because preparePolyline has already put the closing
    // point in the list.
    NativeConditioningResult conditioned = conditionPolyline(prepared.points, false, config.duplicateTolerance,
                                                             FirmwareMirror::NativeGeometry::NativeArcLengthOptions{});
    if (conditioned.status != NativeConditioningStatus::Success) {
        polylineRunFail(result, NativePolylineRunStatus::InputFailure, conditioned.message);
        result.conditioningStatus = std::int32_t(conditioned.status);
        return result;
    }
    plan::NativePathPlannerConfig plannerConfig = toPlannerConfig(config.planner);
    // Counted, not kept.
    plannerConfig.sampleConsumer = [&result](const plan::NativePlannerSample &) {
        ++result.samplesPlanned;
        return true;
    };
    const plan::NativePlanStatus status = plan::planNativePath(*conditioned.path, plannerConfig);
    polylineRunCopyPlan(result, status);
    result.chunkPoints = prepared.points.size();
    result.segments = conditioned.segmentCount;
    if (status.category == 0)
        polylineRunFail(result, NativePolylineRunStatus::Success, "success");
    else
        polylineRunFail(result, NativePolylineRunStatus::PlanningFailure, status.message);
    return result;
}

NativePolylineRunResult runPolyline(const std::vector<NativePoint2D> &points, const NativePathRunConfig &config,
                                    NativeStepSink sink, void *user)
{
    NativePolylineRunResult result;
    NativePreparedPolyline prepared;
    if (!preparePolyline(points, config, prepared, result))
        return result;

    PolylineRunSink forwarding;
    forwarding.sink = sink;
    forwarding.user = user;
    // forward calls its sink unchecked, so without a sink the materializer gets a null callback
    // instead, and accepted then stays 0. forwarding is declared first so that it outlives the
    // materializer that was given its address.
    NativeStepMaterializer materializer(toMaterializerSettings(config), sink ? &PolylineRunSink::forward : nullptr,
                                        &forwarding);
    // Each return from here on goes through this, so the materializer's counters reach the result
    // on failure as well as on success.
    const auto finishResult = [&](NativePolylineRunStatus status, const std::string &message) {
        polylineRunFail(result, status, message);
        result.materializerStatus = materializer.status();
        result.commandsEmitted = materializer.commandsEmitted();
        result.lastTargetTime = materializer.lastTargetTime();
        return result;
    };
    if (!materializer.isValid())
        return finishResult(NativePolylineRunStatus::StepOutputFailure, materializer.message());

    plan::NativePathPlannerConfig plannerConfig = toPlannerConfig(config.planner);
    plannerConfig.sampleConsumer = [&](const plan::NativePlannerSample &sample) {
        ++result.samplesPlanned;
        return materializer.pushSample(sample);
    };

    std::vector<NativePoint2D> &polyline = prepared.points;
    std::vector<PolylineRunRange> pending = polylineRunChunks(polyline, config);
    // pending is used as a stack, so the first chunk must lie at the back to be planned first.
    std::reverse(pending.begin(), pending.end());
    const std::uint64_t maxSplits = config.maxSplits != 0 ? config.maxSplits : std::uint64_t(polyline.size() - 1);
    // The floor of 1e-6 keeps rounding from being taken as a gap when the duplicate tolerance is
    // zero.
    const double rejoinTolerance = std::max(config.duplicateTolerance, 1e-6);

    while (!pending.empty()) {
        const PolylineRunRange range = pending.back();
        pending.pop_back();
        const std::size_t segments = range.end - range.start;
        // A chunk with accepted commands is not offered for redoing from its start, since that
        // would repeat motion already handed out.
        const auto offerFallback = [&](bool emitted) {
            result.fallbackAvailable = !emitted;
            result.fallbackStart = polyline[range.start];
            result.fallbackStartIndex = prepared.sourceIndex[range.start];
        };
        if (config.chunkStarted)
            config.chunkStarted();
        NativeConditioningResult conditioned =
            conditionPolyline(polyline.data() + range.start, segments + 1, false, config.duplicateTolerance,
                              FirmwareMirror::NativeGeometry::NativeArcLengthOptions{});
        if (conditioned.status != NativeConditioningStatus::Success) {
            result.conditioningStatus = std::int32_t(conditioned.status);
            offerFallback(false);
            return finishResult(NativePolylineRunStatus::InputFailure, conditioned.message);
        }
        materializer.begin(false, -1.0, -1.0);
        const std::uint64_t acceptedBefore = forwarding.accepted;
        const plan::NativePlanStatus status = plan::planNativePath(*conditioned.path, plannerConfig);
        polylineRunCopyPlan(result, status);
        const bool planned = status.category == 0;
        // Flushing comes before emitted is computed because it may hand further commands to the
        // sink; it is skipped when planning failed.
        const bool flushed = planned && materializer.flushPending();
        const bool emitted = forwarding.accepted != acceptedBefore;
        if (flushed) {
            result.chunkPoints += segments + 1;
            result.segments += conditioned.segmentCount;
            continue;
        }
        // A split plans again from range.start, so it is allowed only while nothing was emitted
        // and more than one segment is left. A cancelled plan, category 9, is not split and
        // reaches the last return of the loop.
        if (status.category >= 3 && status.category <= 8) {
            if (segments > 1 && !emitted && result.chunkSplits < maxSplits) {
                // Keeps the cut away from the ends, so both parts hold at least this many
                // segments. For 10 segments starting at 20, quarter is 2 and points 22 to 28 are
                // searched, with 25 taken if none turns.
                const std::size_t quarter = std::max<std::size_t>(segments / 4, 1);
                const std::size_t split = polylineRunSharpestCorner(polyline, range.start + quarter,
                                                                    range.end - quarter, range.start + segments / 2);
                // The later part goes in first so that the earlier one is popped next and commands
                // stay in path order.
                pending.push_back({split, range.end});
                pending.push_back({range.start, split});
                ++result.chunkSplits;
                continue;
            }
            offerFallback(emitted);
            return finishResult(NativePolylineRunStatus::PlanningFailure, status.message);
        }
        // The sink refused a command, while planning or at the chunk's end.
        if (status.category == 10 || (planned && !flushed)) {
            // The callback comes last, so it is asked only after a sink refusal with retries left;
            // sinkRetries is not reset between chunks, so maxRetries covers the whole run.
            if (materializer.status() == NativeMaterializerStatus::SinkRejected && config.retryAfterRejection
                && result.sinkRetries < config.maxRetries && config.retryAfterRejection()) {
                ++result.sinkRetries;
                // Without accepted commands the whole range is planned again. Otherwise, for a
                // range from 10 to 20 and lastSource 3, start becomes 14, the vertex that ends the
                // accepted segment.
                std::size_t start = range.start;
                if (emitted) {
                    // Go on after the segment in which the accepted motion ends,
                    // from where it ends.
                    start = std::min<std::size_t>(range.start + std::size_t(forwarding.lastSource) + 1, range.end);
                    if (polylineRunDistanceSquared(forwarding.lastEnd, polyline[start])
                        > rejoinTolerance * rejoinTolerance) {
                        // The accepted motion stopped away from that vertex, so the point before
                        // it, 13 in the example, is overwritten with the accepted end and the next
                        // plan runs from there to 14. Later chunks begin at range.end or beyond
                        // and do not see the change.
                        --start;
                        polyline[start] = forwarding.lastEnd;
                    }
                }
                // Nothing is left when the accepted motion already reached range.end; the next
                // pending chunk then follows.
                if (start < range.end)
                    pending.push_back({start, range.end});
                continue;
            }
            offerFallback(emitted);
            return finishResult(NativePolylineRunStatus::StepOutputFailure, materializer.message());
        }
        offerFallback(emitted);
        return finishResult(NativePolylineRunStatus::PlanningFailure, status.message);
    }
    return finishResult(NativePolylineRunStatus::Success, "success");
}

} // namespace InkvaneNativePath
