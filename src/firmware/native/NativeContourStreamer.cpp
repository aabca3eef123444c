/*
 * Plans a contour whose points arrive one at a time, chunk by chunk, and feeds the samples through
 * the materializer to the sink. addPoint buffers points and triggers planChunk; poll and the
 * planner's callback call pump, so the active plan goes on feeding while the next one is made. A
 * chunk that is not the last may have a handoff, where the next plan takes over in motion. If that
 * plan comes too late or fails, the active one runs to rest and planning restarts at its end.
 * start sets up the state before points are added, and finish plans what remains.
 */
#include "firmware/native/NativeContourStreamer.h"

#include "firmware/native/NativeChunkSizing.h"
#include "firmware/native/NativeMessageText.h"
#include "firmware/native/NativeOutlinePlanner.h"
#include "firmware/native/NativePlan.h"
#include "firmware/native/NativePlannerSettings.h"
#include "firmware/native/NativePolylineConditioning.h"
#include "firmware/native/NativeRamp.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace InkvaneNativePath {

namespace plan = FirmwareMirror::NativePlanning;

namespace {

double streamerDistance(const NativePoint2D &a, const NativePoint2D &b) { return std::hypot(b.x - a.x, b.y - a.y); }

double streamerDistanceSquared(const NativePoint2D &a, const NativePoint2D &b)
{
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    return dx * dx + dy * dy;
}

// Within the duplicate tolerance; an invalid tolerance holds no point, so
// that the conditioning reports it.
bool streamerWithin(const NativePoint2D &a, const NativePoint2D &b, double tolerance)
{
    return tolerance >= 0.0 && streamerDistanceSquared(a, b) <= tolerance * tolerance;
}

// The smaller axis limit, lowered to the path limit when that is set.
double streamerLimit(double x, double y, double path)
{
    double limit = std::min(x, y);
    if (path > 0.0 && path < limit)
        limit = path;
    return limit;
}

} // namespace

// A chunk's points as the planner gets them, with where each comes from.
struct NativeContourStreamer::ChunkPolyline
{
    std::vector<NativePoint2D> points;
    std::vector<std::int64_t> sourceIndex; // contour index; -1 for the chunk start and inserted points
    std::vector<std::uint64_t> nextIndex;  // first contour point at or after the point
    std::vector<double> cumulativeLength;

    void add(const NativePoint2D &point, std::int64_t source, std::uint64_t next, double length)
    {
        points.push_back(point);
        sourceIndex.push_back(source);
        nextIndex.push_back(next);
        cumulativeLength.push_back(length);
    }
    // The contour index that follows point k.
    std::uint64_t indexAt(std::size_t k) const
    {
        // Two points inserted between contour points 7 and 8 both give 8, and so does point 8
        // itself.
        return sourceIndex[k] >= 0 ? std::uint64_t(sourceIndex[k]) : nextIndex[k];
    }
};

NativeContourStreamer::NativeContourStreamer(const NativeStreamConfig &config, NativeStepSink sink, void *user)
    : m_config(config)
    , m_plannerConfig(toPlannerConfig(config.planner))
    , m_materializer(toMaterializerSettings(config), sink, user)
{
    // The callback captures this, and the materializer is given the address of m_chunkSourceIndex
    // below, so the object has to stay where it was built.
    m_plannerConfig.cancelled = [this] { return planningCallback(); };
    m_materializer.setSourceIndexMap(&m_chunkSourceIndex);
    const NativePlannerSettings &p = config.planner;
    m_accelerationLimit = streamerLimit(p.maxAccelerationX, p.maxAccelerationY, p.pathAccelerationLimit);
    const double jerkLimit = streamerLimit(p.maxJerkX, p.maxJerkY, p.pathJerkLimit);
    // Room for the next chunk to take over: twice what the head needs to
    // reach the feed from rest.
    m_lookaheadMargin = 0.2;
    if (m_accelerationLimit > 0.0 && jerkLimit > 0.0 && p.feed > 0.0)
        m_lookaheadMargin += 2.0 * plan::rampDistanceOrZero(0.0, p.feed, m_accelerationLimit, jerkLimit / 2.0);
}

NativeContourStreamer::~NativeContourStreamer() = default;

void NativeContourStreamer::start(const NativePoint2D &point)
{
    m_buffer.assign(1, point);
    m_bufferBase = 0;
    m_pointsReceived = 1;
    m_contourStart = point;
    m_chunkStart = point;
    // Contour index 0 is the start point itself, so the first point still ahead has index 1. Index
    // i is found at m_buffer[i - m_bufferBase].
    m_chunkStartIndex = 1;
    m_startVelocity = 0.0;
    m_startAcceleration = 0.0;
    m_restartPending = false;
    m_stopped = false;
    m_abortPlanning = false;
    m_needsFirstPlan = true;
    m_reducedSegmentCap = 0;
    m_lastTrigger = 0;
    dropActivePlan();
    m_lastPlanStatus = plan::NativePlanStatus();
    m_lastDiagnostic.clear();
    m_errorMessage.clear();
    m_fallbackAvailable = false;
    m_fallbackStart = NativePoint2D();
    m_fallbackStartIndex = 0;
    m_counters = NativeStreamCounters();
    m_counters.acceptedPoints = 1;
    m_status = NativeStreamStatus::Running;
    m_materializer.resetAt(point);
}

NativeStreamStatus NativeContourStreamer::addPoint(const NativePoint2D &point)
{
    if (m_status != NativeStreamStatus::Running)
        return m_status;
    if (!std::isfinite(point.x) || !std::isfinite(point.y)) {
        m_status = NativeStreamStatus::Failed;
        m_errorMessage = "Native contour point is non-finite";
        return m_status;
    }
    // trimBuffer can empty the buffer; the new point is then compared with the place where the
    // next chunk starts.
    const NativePoint2D &previous = m_buffer.empty() ? m_chunkStart : m_buffer.back();
    if (streamerWithin(point, previous, m_config.duplicateTolerance))
        return poll();
    m_buffer.push_back(point);
    ++m_counters.acceptedPoints;
    ++m_pointsReceived;
    const std::uint64_t newPoints = m_pointsReceived > m_chunkStartIndex ? m_pointsReceived - m_chunkStartIndex : 0;

    bool trigger = false;
    const double firstLength = m_config.firstChunkMinLength;
    // The first chunk can go out early by its own length, a full backlog asks for one, and
    // otherwise the lookahead must be filled. A first length that is not finite or not positive
    // sets no length condition, only the one on points.
    if (m_needsFirstPlan && m_config.firstChunkByLength
        && newPoints >= std::max<std::uint64_t>(m_config.firstChunkMinPoints, 2)
        && (!(std::isfinite(firstLength) && firstLength > 0.0) || pathLengthReaches(firstLength))) {
        trigger = true;
    } else if (newPoints >= m_config.maxPendingPoints) {
        trigger = true;
    } else if (newPoints >= m_config.lookaheadPoints && m_pointsReceived - m_lastTrigger >= 32) {
        // Set before the length is measured, so this branch walks the buffer at most once per 32
        // new points: after a test at 100 points the next comes no earlier than at 132.
        m_lastTrigger = m_pointsReceived;
        trigger = pathLengthReaches(3.0 * m_lookaheadMargin);
    }
    if (trigger) {
        m_lastTrigger = m_pointsReceived;
        return planChunk(false);
    }
    return poll();
}

NativeStreamStatus NativeContourStreamer::finish()
{
    while (m_status == NativeStreamStatus::Running) {
        // planChunk can come back still running when a stop was answered with a resume or a
        // go-ahead; planning then goes on from the state that decision left.
        if (planChunk(true) != NativeStreamStatus::Running)
            break;
    }
    return m_status;
}

void NativeContourStreamer::copyPendingPoints(std::uint64_t fromIndex, std::vector<NativePoint2D> &out) const
{
    // With a base of 10 and five buffered points, index 12 copies from offset 2, an index below 10
    // copies all five and one of 15 or more copies none.
    const std::size_t from = fromIndex <= m_bufferBase ? 0 : std::size_t(std::min<std::uint64_t>(
                                                                 fromIndex - m_bufferBase, m_buffer.size()));
    out.assign(m_buffer.begin() + std::ptrdiff_t(from), m_buffer.end());
}

double NativeContourStreamer::queuedTime() const
{
    // Without an answer the consumer counts as full: only forced emission runs.
    return m_config.queuedTime ? m_config.queuedTime() : 1e9;
}

void NativeContourStreamer::stop(StopCause cause)
{
    // Only notes the stop. pump or the planner's callback may be using m_plan at this moment, so
    // the plan is dropped later, in afterStop.
    m_stopped = true;
    m_stopCause = cause;
}

NativeStreamStatus NativeContourStreamer::poll()
{
    if (m_config.cancelled && m_config.cancelled())
        stop(StopCause::Cancel);
    pump(false);
    continueEarlyIfStarving();
    return m_stopped ? afterStop() : m_status;
}

// Feeds samples to the materializer up to the handoff, or to the plan's end if there is no handoff
// or it was given up. With force set, the consumer's room is ignored. False means a stop or a
// failure, which afterFailedPump tells apart.
bool NativeContourStreamer::pump(bool force)
{
    if (!m_planActive || m_stopped)
        return !m_stopped;
    const std::uint64_t lastIndex = plan::NativePlan::lastSampleIndex(m_plan);
    const std::uint64_t last =
        m_hasHandoff && !m_continuedEarly ? std::min(m_handoffSample, lastIndex) : lastIndex;
    while (m_nextSample <= last) {
        if (!force) {
            if (m_config.queueRoom && m_config.queueRoom() == 0)
                break;
            if (queuedTime() >= m_config.maxQueuedTime)
                break;
        }
        plan::NativePlannerSample sample;
        if (!plan::NativePlan::sampleAt(m_plan, m_nextSample, sample)) {
            m_status = NativeStreamStatus::Failed;
            m_errorMessage = "Native trajectory sample could not be evaluated";
            return false;
        }
        if (!m_materializer.pushSample(sample)) {
            if (m_materializer.status() == NativeMaterializerStatus::SinkRejected) {
                stop(StopCause::Refusal);
            } else {
                m_status = NativeStreamStatus::Failed;
                m_errorMessage = m_materializer.message();
            }
            return false;
        }
        ++m_counters.samplesFed;
        ++m_nextSample;
    }
    // At a handoff the motion goes on into the next plan, so pending output is flushed only once
    // the plan's last sample is out.
    if (m_nextSample <= lastIndex)
        return true;
    if (!m_materializer.flushPending()) {
        stop(StopCause::Refusal);
        return false;
    }
    return true;
}

void NativeContourStreamer::continueEarlyIfStarving()
{
    if (!m_planActive || !m_hasHandoff || m_continuedEarly || m_nextSample <= m_handoffSample)
        return;
    if (queuedTime() >= m_config.refillBelow)
        return;
    // The consumer runs dry before the next chunk is ready: let this plan
    // run to its end at rest and start the next chunk there.
    ++m_counters.earlyContinuations;
    m_continuedEarly = true;
    m_restartPending = true;
    // Makes planningCallback end a planning run in progress, whose start state at the handoff no
    // longer applies.
    m_abortPlanning = true;
    pump(false);
}

// Runs inside makePlan; true asks the planner to give up. It pumps m_plan while the new plan is
// being made, which is why planChunk keeps the new one in a local until it is accepted.
bool NativeContourStreamer::planningCallback()
{
    if (m_config.cancelled && m_config.cancelled()) {
        stop(StopCause::Cancel);
        return true;
    }
    if (m_stopped)
        return true;
    // The active plan keeps feeding the consumer while the next one is made.
    pump(false);
    continueEarlyIfStarving();
    return m_stopped || m_abortPlanning || m_status != NativeStreamStatus::Running;
}

NativeStreamStatus NativeContourStreamer::afterStop()
{
    m_stopped = false;
    if (!m_config.stopDecision || !m_materializer.isValid()) {
        // Without a decision a stop is final: going on would replan or push
        // the refused motion again without end.
        dropActivePlan();
        if (m_stopCause == StopCause::Cancel) {
            m_status = NativeStreamStatus::Stopped;
            return m_status;
        }
        fail(m_materializer.message(), false);
        return m_status;
    }
    // Kind 2 resumes from a given place, 0 goes on with the plan as it is, and other values end
    // the stream.
    const NativeStopDecision decision = m_config.stopDecision();
    if (decision.kind == 2) {
        ++m_counters.resumes;
        dropActivePlan();
        m_restartPending = false;
        m_abortPlanning = false;
        // A negative index resumes at the start of the contour; otherwise the index names the
        // first contour point still ahead of the given position.
        if (decision.index < 0) {
            m_chunkStart = m_contourStart;
            m_chunkStartIndex = 1;
        } else {
            m_chunkStart = {decision.x, decision.y};
            m_chunkStartIndex = std::uint64_t(decision.index);
        }
        m_startVelocity = 0.0;
        m_startAcceleration = 0.0;
        m_materializer.resetAt(m_chunkStart);
        m_needsFirstPlan = true;
        return m_status;
    }
    if (decision.kind != 0) {
        dropActivePlan();
        m_status = NativeStreamStatus::Stopped;
    }
    return m_status;
}

// pump returns false for two reasons: a stop still needs its decision, while a failure has already
// set m_status.
NativeStreamStatus NativeContourStreamer::afterFailedPump() { return m_stopped ? afterStop() : m_status; }

void NativeContourStreamer::dropActivePlan()
{
    m_plan.reset();
    m_planActive = false;
    m_hasHandoff = false;
    m_continuedEarly = false;
    m_nextSample = 0;
    // Emptied in place, because the materializer was given this vector's address. m_restartPending
    // is left to the callers.
    m_chunkSourceIndex.clear();
}

// A plan sent to its end comes to rest there, so the next chunk starts from that point without
// speed.
void NativeContourStreamer::restartAtChunkEnd()
{
    m_chunkStart = m_chunkEnd;
    m_chunkStartIndex = m_chunkEndIndex;
    m_startVelocity = 0.0;
    m_startAcceleration = 0.0;
}

void NativeContourStreamer::fail(const std::string &message, bool fallbackAvailable)
{
    m_status = NativeStreamStatus::Failed;
    m_errorMessage = message;
    m_fallbackAvailable = fallbackAvailable;
    m_fallbackStart = m_chunkStart;
    m_fallbackStartIndex = m_chunkStartIndex;
}

bool NativeContourStreamer::pathLengthReaches(double length) const
{
    double sum = 0.0;
    NativePoint2D previous = m_chunkStart;
    const std::size_t from =
        m_chunkStartIndex <= m_bufferBase ? 0 : std::size_t(m_chunkStartIndex - m_bufferBase);
    for (std::size_t i = from; i < m_buffer.size(); ++i) {
        if (sum >= length)
            return true;
        sum += streamerDistance(previous, m_buffer[i]);
        previous = m_buffer[i];
    }
    return sum >= length;
}

bool NativeContourStreamer::buildChunk(ChunkPolyline &chunk) const
{
    const double tolerance = m_config.duplicateTolerance;
    ChunkPolyline taken;
    taken.add(m_chunkStart, -1, m_chunkStartIndex, 0.0);
    const std::size_t from =
        m_chunkStartIndex <= m_bufferBase ? 0 : std::size_t(m_chunkStartIndex - m_bufferBase);
    const std::size_t end = std::size_t(std::min<std::uint64_t>(m_buffer.size(), from + m_config.maxChunkPoints));
    for (std::size_t i = from; i < end; ++i) {
        if (streamerWithin(m_buffer[i], taken.points.back(), tolerance))
            continue;
        const std::uint64_t index = m_bufferBase + i;
        taken.add(m_buffer[i], std::int64_t(index), index + 1, 0.0);
    }
    if (taken.points.size() < 2)
        return false;

    NativeThinningOptions thinning;
    thinning.simplifyTolerance = m_config.simplifyTolerance;
    thinning.simplifyDuplicateTolerance = m_config.simplifyDuplicateTolerance;
    thinning.simplifyMaxRun = m_config.simplifyMaxRun;
    const std::vector<std::uint64_t> kept = selectPolylineIndices(taken.points.data(), taken.points.size(), thinning);

    chunk = ChunkPolyline();
    chunk.add(taken.points[0], -1, m_chunkStartIndex, 0.0);
    double length = 0.0;
    for (std::size_t j = 1; j < kept.size(); ++j) {
        const std::size_t a = std::size_t(kept[j - 1]);
        const std::size_t b = std::size_t(kept[j]);
        const NativePoint2D &pa = taken.points[a];
        const NativePoint2D &pb = taken.points[b];
        const double segment = streamerDistance(pa, pb);
        const std::uint64_t pieces = chunkSubdivision(segment, m_config);
        const double piece = segment / double(pieces);
        // A segment of 10 cut into 4 pieces gets points at 2.5, 5 and 7.5. They are placed by
        // their fraction of the whole segment, so rounding does not pile up along it.
        for (std::uint64_t r = 1; r < pieces; ++r) {
            const double f = double(r) / double(pieces);
            length += piece;
            chunk.add({pa.x + (pb.x - pa.x) * f, pa.y + (pb.y - pa.y) * f}, -1, taken.indexAt(b), length);
        }
        // The last piece takes the remainder, so the pieces add up to the segment's own length.
        length += segment - double(pieces - 1) * piece;
        chunk.add(pb, taken.sourceIndex[b], taken.nextIndex[b], length);
    }
    return chunk.points.size() >= 2;
}

void NativeContourStreamer::trimBuffer()
{
    std::uint64_t keep = m_chunkStartIndex;
    if (m_config.retainFrom) {
        const std::uint64_t retain = m_config.retainFrom();
        if (retain != std::numeric_limits<std::uint64_t>::max())
            keep = std::min(keep, retain);
    } else {
        // Without retainFrom the whole buffer stays, since keep cannot pass the base.
        keep = std::min(keep, m_bufferBase);
    }
    if (m_planActive)
        keep = std::min(keep, m_chunkEndIndex);
    // The point before keep stays as well: with base 0 and keep 100, 99 points go and index 99
    // becomes the first. The test also protects the subtraction below from wrapping.
    if (keep <= m_bufferBase + 1)
        return;
    std::uint64_t drop = keep - m_bufferBase - 1;
    // In batches, so that the buffer is not shifted for every point.
    if (drop <= 63 && drop < m_buffer.size())
        return;
    drop = std::min<std::uint64_t>(drop, m_buffer.size());
    m_buffer.erase(m_buffer.begin(), m_buffer.begin() + std::ptrdiff_t(drop));
    m_bufferBase += drop;
}

NativeStreamStatus NativeContourStreamer::finishMaterializer()
{
    if (m_materializer.finish()) {
        m_status = NativeStreamStatus::Finished;
        return m_status;
    }
    // A refusal at the end goes through the stop decision too, so a resume can leave the stream
    // running and finish then plans anew.
    stop(StopCause::Refusal);
    return afterStop();
}

NativeStreamStatus NativeContourStreamer::planChunk(bool final)
{
    ChunkPolyline chunk;
    // Each pass plans one chunk or tries again after something changed. The function returns when
    // more points are needed, on a stop or failure, or at the end of the contour.
    for (;;) {
        if (m_status != NativeStreamStatus::Running)
            return m_status;
        if (m_stopped)
            return afterStop();
        if (m_planActive && !pump(false))
            return afterFailedPump();

        continueEarlyIfStarving();
        // The active plan was told to run to rest, so this chunk starts at its end and not at the
        // handoff.
        if (m_restartPending) {
            restartAtChunkEnd();
            m_restartPending = false;
        }

        const std::uint64_t newPoints =
            m_pointsReceived > m_chunkStartIndex ? m_pointsReceived - m_chunkStartIndex : 0;
        const bool pastHandoff = m_hasHandoff && !m_continuedEarly && m_nextSample > m_handoffSample;
        // As long as the handoff is not passed there is time to wait for more points: with a
        // lookahead of 200, fewer than 100 new ones are not planned yet.
        if (!final && m_planActive && !pastHandoff && newPoints < m_config.lookaheadPoints / 2)
            return m_status;

        if (!buildChunk(chunk)) {
            if (!final)
                return m_status;
            // Nothing is left to plan, so the rest of the active plan is sent, past its handoff,
            // before the materializer is finished.
            if (m_planActive) {
                m_continuedEarly = true;
                if (!m_stopped && !pump(true))
                    return afterFailedPump();
            }
            return finishMaterializer();
        }

        // How far the chunk may reach.
        const std::uint64_t cap = m_reducedSegmentCap != 0
                && (m_config.segmentCap == 0 || m_config.segmentCap >= m_reducedSegmentCap)
            ? m_reducedSegmentCap
            : m_config.segmentCap;
        // cap is the lower of the two segment caps, with 0 counting as none: 100 in the
        // configuration and a reduced 40 give 40.
        const NativeChunkLimits limits = chunkLimits(m_config, cap);
        bool overCapacity = false;
        const std::size_t n = chunk.points.size();
        const std::size_t capacityEnd = chunkCapacityEnd(chunk.points.data(), n, limits, overCapacity);

        // Where it ends, and from where the next chunk takes over.
        std::size_t chunkEnd = 0;
        bool last = false;
        if (final && !overCapacity) {
            chunkEnd = n - 1;
            last = true;
        } else if (!final) {
            if (n - 1 < 2)
                return m_status;
            // The newest point is never planned before more points arrive.
            chunkEnd = std::min(capacityEnd, n - 2);
            double needed = 3.0 * m_lookaheadMargin;
            if (m_needsFirstPlan && m_config.firstChunkByLength) {
                const double first = m_config.firstChunkMinLength;
                needed = std::isfinite(first) && first > 0.0 ? first : 0.0;
            }
            // A chunk that is too short waits, unless a limit has cut it; more points would not
            // make it longer then.
            if (chunk.cumulativeLength[chunkEnd] < needed && !(capacityEnd < n - 2))
                return m_status;
        } else {
            chunkEnd = capacityEnd;
        }
        std::size_t handoff = chunkEnd;
        if (!last) {
            bool found = false;
            // Looks for the latest point with the full margin after it: for lengths 0, 0.4, 0.8
            // and 1.2 and a margin of 0.5, point 1 is chosen. chunkEnd is at least 1 here, so the
            // start value does not wrap.
            for (std::size_t h = chunkEnd - 1; h >= 1; --h) {
                if (chunk.cumulativeLength[chunkEnd] - chunk.cumulativeLength[h] >= m_lookaheadMargin) {
                    handoff = h;
                    found = true;
                    break;
                }
            }
            // A chunk too short for the margin hands over near its middle, and one of a single
            // segment not at all.
            if (!found)
                handoff = chunkEnd < 2 ? chunkEnd : chunkEnd / 2;
        }

        NativeConditioningResult conditioned = conditionPolyline(chunk.points.data(), chunkEnd + 1, false,
                                                                 m_config.duplicateTolerance,
                                                                 FirmwareMirror::NativeGeometry::NativeArcLengthOptions{});
        if (conditioned.status != NativeConditioningStatus::Success) {
            // With a plan still active the motion has not reached the chunk start, so no fallback
            // is offered.
            fail(conditioned.message, !m_planActive);
            return m_status;
        }

        plan::NativePathPlannerConfig config = m_plannerConfig;
        config.startSpeed = m_startVelocity;
        // The start acceleration is planned as zero; in this function m_startAcceleration is read
        // only for the diagnostic text below.
        config.startAcceleration = 0.0;
        // A request left over from an earlier pass would end this planning run at once.
        m_abortPlanning = false;
        // Read before makePlan, as the callback in there may give the handoff up.
        const bool continuation = m_planActive && m_hasHandoff && !m_continuedEarly;
        std::unique_ptr<plan::NativePlan> newPlan;
        const plan::NativePlanStatus planStatus = plan::makePlan(std::move(*conditioned.path), config, newPlan);
        m_lastPlanStatus = planStatus;
        m_counters.largestPlanCounter = std::max(m_counters.largestPlanCounter, planStatus.gridPoints);

        // These tests come before planStatus is judged: the callback may have ended the planning,
        // and that says nothing about the chunk.
        if (m_stopped)
            return afterStop();
        if (m_status != NativeStreamStatus::Running)
            return m_status;
        if (m_restartPending) {
            // The active plan began to run to its end while this one was
            // made, so this one starts from the wrong state.
            if (m_planActive && !pump(true))
                return afterFailedPump();
            if (m_restartPending) {
                restartAtChunkEnd();
                m_restartPending = false;
            }
            continue;
        }

        // The takeover in motion could not be planned. The active plan runs on to its end at rest,
        // and the next pass tries again from there.
        if (planStatus.category != 0 && continuation) {
            ++m_counters.handoffFailures;
            std::string &d = m_lastDiagnostic;
            d = planStatus.message;
            d += " (v0=";
            plan::appendFixedText(d, m_startVelocity);
            d += ", a0=";
            plan::appendFixedText(d, m_startAcceleration);
            d += ", at s=";
            plan::appendFixedText(d, planStatus.arcLength);
            d += ", measured=";
            plan::appendFixedText(d, planStatus.value);
            d += ", allowed=";
            plan::appendFixedText(d, planStatus.limit);
            d += ", chunkLength=";
            plan::appendFixedText(d, chunk.cumulativeLength[chunkEnd]);
            d += ", segments=" + std::to_string(std::uint64_t(chunkEnd));
            d += ", final=" + std::to_string(final ? 1 : 0);
            d += ", iteration=" + std::to_string(planStatus.attempt);
            d += ", segmentCap=" + std::to_string(m_reducedSegmentCap);
            d += ", fittingEnd=" + std::to_string(std::uint64_t(capacityEnd));
            d += ", buffered=" + std::to_string(std::uint64_t(n - 1));
            d += ", lookahead=";
            plan::appendFixedText(d, m_lookaheadMargin);
            d += ")";
            m_continuedEarly = true;
            m_restartPending = true;
            if (!m_stopped && !pump(true))
                return afterFailedPump();
            continue;
        }

        if (planStatus.category != 0) {
            // These categories are tried again with a shorter chunk: 40 segments lead to a cap of
            // 20, then 10, and 3 or 2 lead to 1. The cap holds until a plan is accepted.
            if (planStatus.category >= 3 && planStatus.category <= 8 && chunkEnd > 1) {
                ++m_counters.segmentCapReductions;
                m_reducedSegmentCap = chunkEnd < 4 ? 1 : chunkEnd / 2;
                continue;
            }
            // The active plan is sent to its end first, so that the motion stands at the start
            // handed to the fallback.
            if (m_planActive) {
                m_continuedEarly = true;
                if (!pump(true))
                    return afterFailedPump();
            }
            fail(planStatus.message, true);
            return m_status;
        }

        // Accept: the active plan first runs up to where this one takes over.
        double timeShift = -1.0;
        double arcShift = -1.0;
        if (m_planActive) {
            if (m_hasHandoff && !m_continuedEarly) {
                timeShift = m_handoffTime;
                arcShift = m_handoffArc;
            }
            if (!pump(true))
                return afterFailedPump();
        }
        const bool wasFirst = m_needsFirstPlan;
        if (!m_needsFirstPlan) {
            if (m_startVelocity > 0.0)
                ++m_counters.continuationsMoving;
            else
                ++m_counters.continuationsAtRest;
        }
        ++m_counters.chunksPlanned;
        m_needsFirstPlan = false;
        m_reducedSegmentCap = 0;

        // One entry per segment: the contour index at or after its end, which is the same for all
        // pieces of a cut segment.
        std::vector<std::uint64_t> sourceIndex(chunkEnd);
        for (std::size_t k = 0; k < chunkEnd; ++k)
            sourceIndex[k] = chunk.indexAt(k + 1);
        m_chunkEnd = chunk.points[chunkEnd];
        m_chunkEndIndex = chunk.nextIndex[chunkEnd];
        // From here until m_plan is replaced the sample state already belongs to the new plan, so
        // pump must not run in between.
        m_nextSample = 0;
        m_hasHandoff = false;
        m_continuedEarly = false;
        m_planActive = true;

        bool handed = false;
        if (!last && handoff < chunkEnd) {
            const FirmwareMirror::NativeGeometry::NativePath *path = plan::NativePlan::plannedPath(newPlan);
            const double arcLimit = path && handoff < path->startLengths.size() ? path->startLengths[handoff]
                                                                                 : chunk.cumulativeLength[handoff];
            plan::RestartState state;
            // The second search runs only if the first finds nothing, with 0.02 instead of
            // 0.000001 times the acceleration limit.
            const bool found =
                plan::NativePlan::latestRestartState(newPlan, arcLimit, m_accelerationLimit * 1e-6, 0.0, state)
                || plan::NativePlan::latestRestartState(newPlan, arcLimit, m_accelerationLimit * 0.02, 0.0, state);
            if (found && !(state.sample.speed < 0.0)) {
                handed = true;
                m_hasHandoff = true;
                m_handoffTime = state.time;
                m_handoffArc = state.arcLength;
                const double period = plan::NativePlan::samplingPeriod(newPlan);
                // The last sample at or before the handoff. The small addend lets a quotient of
                // 249.9999999999 count as 250.
                m_handoffSample = period > 0.0 ? std::uint64_t(std::floor(state.time / period + 1e-9)) : 0;
                const std::size_t k =
                    std::size_t(std::min<std::uint64_t>(chunkEnd - 1, state.sample.primitiveIndex)) + 1;
                const NativePoint2D at{state.sample.x, state.sample.y};
                // A handoff practically on a chunk point starts the next chunk on that point,
                // which avoids a tiny first segment. Otherwise the segment's end point is still
                // ahead: between contour points 7 and 8 the next index is 8.
                if (streamerDistance(at, chunk.points[k]) <= 1e-6) {
                    m_chunkStart = chunk.points[k];
                    m_chunkStartIndex = chunk.nextIndex[k];
                } else {
                    m_chunkStart = streamerDistance(at, chunk.points[k - 1]) <= 1e-6 ? chunk.points[k - 1] : at;
                    m_chunkStartIndex = chunk.indexAt(k);
                }
                m_startVelocity = std::max(state.sample.speed, 0.0);
                m_startAcceleration = state.sample.acceleration;
            }
        }
        if (!handed)
            restartAtChunkEnd();

        m_plan = std::move(newPlan);
        // Moved into the same vector object, whose address the materializer was given. It must
        // match the new plan before pump feeds the first sample.
        m_chunkSourceIndex = std::move(sourceIndex);
        m_materializer.begin(!wasFirst, timeShift, arcShift);
        if (!m_stopped && !pump(false))
            return afterFailedPump();
        // Comes last because only now is the start of the next chunk settled, which decides what
        // can go.
        trimBuffer();

        if (last) {
            m_continuedEarly = true;
            if (!m_stopped && !pump(true))
                return afterFailedPump();
            return finishMaterializer();
        }
    }
}

} // namespace InkvaneNativePath
