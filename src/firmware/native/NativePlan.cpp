/*
 * Turns a time law into path samples, either all in one pass through sampleOutput or singly from a
 * stored NativePlan. In both cases an output time goes through the time map to the pieces, which
 * give arc length and its derivatives, and then through the path, which adds the axis values. A
 * stored plan needs both setPath and setMotion, with at least one piece, before its samples and
 * restart states can be read. The piece cursor is kept from one sampleAt call to the next.
 */
#include "firmware/native/NativePlan.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace FirmwareMirror::NativePlanning {

namespace {

// Peaks are magnitudes, so an acceleration of -300 raises its peak to 300. They only ever rise, so
// a status that arrives with peaks already set keeps them.
void planRaisePeaks(NativePlanStatus &status, const NativePlannerSample &s)
{
    status.speedPeak = std::max(status.speedPeak, std::fabs(s.speed));
    status.accelerationPeak = std::max(status.accelerationPeak, std::fabs(s.acceleration));
    status.jerkPeak = std::max(status.jerkPeak, std::fabs(s.jerk));
    status.velocityXPeak = std::max(status.velocityXPeak, std::fabs(s.velocityX));
    status.velocityYPeak = std::max(status.velocityYPeak, std::fabs(s.velocityY));
    status.accelerationXPeak = std::max(status.accelerationXPeak, std::fabs(s.accelerationX));
    status.accelerationYPeak = std::max(status.accelerationYPeak, std::fabs(s.accelerationY));
    status.jerkXPeak = std::max(status.jerkXPeak, std::fabs(s.jerkX));
    status.jerkYPeak = std::max(status.jerkYPeak, std::fabs(s.jerkY));
}

} // namespace

bool NativePlan::sampleAt(const std::unique_ptr<NativePlan> &plan, std::uint64_t index, NativePlannerSample &sample)
{
    // The last index is itself valid: with lastSampleIndex 100, index 100 is read and 101 refused.
    // On refusal the caller's sample stays untouched.
    if (!plan || !plan->readable() || index > plan->m_map.lastSampleIndex)
        return false;
    // The time is a product, not a running sum, so rounding does not build up and the result
    // matches what sampleOutput computes for the same index and period.
    const double x = double(index) * plan->m_period;
    const TimeLawState state = composeTimeLawState(plan->m_pieces, plan->m_map, x, plan->m_cursor);
    const std::optional<NativePlannerSample> made = makeSample(plan->m_path, state, x);
    if (!made)
        return false;
    sample = *made;
    return true;
}

bool NativePlan::latestRestartState(const std::unique_ptr<NativePlan> &plan, double maxArcLength,
                                    double maxAcceleration, double afterTime, RestartState &state)
{
    if (!plan || !plan->readable())
        return false;
    const std::vector<TimePiece> &pieces = plan->m_pieces;
    const TimeReparameterization &map = plan->m_map;
    const TimePiece *chosen = nullptr;
    // Walks back from the last piece and stops before index 0, so the plan's own start is not a
    // candidate. The readable() test above guarantees a piece, without which size() - 1 would wrap
    // around. With start arc lengths 0, 4 and 9 and maxArcLength 6, piece 1 is tried first.
    for (std::size_t i = pieces.size() - 1; i >= 1; --i) {
        if (pieces[i].startArcLength <= maxArcLength && std::fabs(pieces[i].startAcceleration) <= maxAcceleration) {
            chosen = &pieces[i];
            break;
        }
    }
    if (!chosen)
        return false;
    const double t0 = chosen->startTime;
    double x = t0;
    if (!map.identity) {
        // Bisects for the output time at which the map reaches the piece's start, which needs a
        // map that does not decrease. Values below t0 move lo and the others move hi; 64 halvings
        // shrink a 10 s bracket to about 5e-19 s.
        double lo = 0.0;
        double hi = map.outputDuration;
        for (int i = 0; i < 64; ++i) {
            const double mid = 0.5 * (lo + hi);
            if (map.evaluate(mid).u < t0)
                lo = mid;
            else
                hi = mid;
        }
        x = 0.5 * (lo + hi);
    }
    // No earlier piece is tried after this: with pieces in time order it would start sooner still.
    // The negated form also rejects a NaN time.
    if (!(x > afterTime))
        return false;
    const TimeMapState m = map.evaluate(x);
    // The bisection can end a hair before the piece's start, and max keeps that from becoming a
    // negative local time.
    const TimeLawState local = evaluateTimePiece(*chosen, std::max(m.u - t0, 0.0));
    const std::optional<NativePlannerSample> sample = makeSample(plan->m_path, reparameterizeState(local, m), x);
    if (!sample)
        return false;
    // This time is where the piece starts, so it need not be a multiple of the sampling period.
    state.time = x;
    state.arcLength = local.s;
    state.sample = *sample;
    return true;
}

std::uint64_t NativePlan::lastSampleIndex(const std::unique_ptr<NativePlan> &plan)
{
    // A readable plan whose only sample is index 0 also answers 0; hasMotion tells the two apart.
    return plan && plan->readable() ? plan->m_map.lastSampleIndex : 0;
}

double NativePlan::samplingPeriod(const std::unique_ptr<NativePlan> &plan)
{
    return plan ? plan->m_period : 0.0;
}

const NativeGeometry::NativePath *NativePlan::plannedPath(const std::unique_ptr<NativePlan> &plan)
{
    // The pointer refers into the plan, so it must not outlive it.
    return plan && plan->m_hasPath ? &plan->m_path : nullptr;
}

bool NativePlan::hasMotion(const std::unique_ptr<NativePlan> &plan)
{
    return plan && plan->readable();
}

void NativePlan::setMotion(std::vector<TimePiece> pieces, const TimeReparameterization &map, double period)
{
    m_pieces = std::move(pieces);
    m_map = map;
    m_period = period;
    // A cursor left from reading the old pieces must not be carried into the new list.
    m_cursor = 0;
}

void NativePlan::setPath(NativeGeometry::NativePath path)
{
    m_path = std::move(path);
    m_hasPath = true;
}

std::optional<PlanningError> sampleOutput(const NativeGeometry::NativePath &path, const NativePathPlannerConfig &config,
                                          const std::vector<TimePiece> &pieces, const TimeReparameterization &map,
                                          NativePlanStatus &status)
{
    if (pieces.empty())
        return planningError(2, 9, "Native time law contains no motion piece");
    const std::uint64_t N = map.lastSampleIndex;
    // Both ends are emitted, so 2 s at a 1 ms period means N = 2000 and 2001 samples.
    if (!config.sampleConsumer)
        status.samples.reserve(std::size_t(N) + 1);
    status.plannedDuration = map.plannedDuration;
    status.outputDuration = map.outputDuration;
    status.sampleCount = 0;
    std::size_t cursor = 0;
    const double h = config.samplingPeriod;
    for (std::uint64_t i = 0; i <= N; ++i) {
        // The poll also runs at i = 0, so a request made beforehand ends the call before any
        // sample is emitted.
        if (i % 256 == 0 && cancellationRequested(config))
            return planningCancelled();
        const double x = double(i) * h;
        const std::optional<NativePlannerSample> sample =
            makeSample(path, composeTimeLawState(pieces, map, x, cursor), x);
        if (!sample) {
            PlanningError error = planningError(6, 11, "Output sampling could not evaluate native geometry");
            error.time = x;
            return error;
        }
        // Count and peaks are updated before the consumer sees the sample, so one refused at i = 4
        // leaves a count of 5.
        ++status.sampleCount;
        planRaisePeaks(status, *sample);
        if (!config.sampleConsumer) {
            status.samples.push_back(*sample);
        } else if (!config.sampleConsumer(*sample)) {
            PlanningError error = planningError(10, 32, "Native sample consumer rejected a sample", sample->arcLength);
            error.time = x;
            return error;
        }
    }
    return std::nullopt;
}

} // namespace FirmwareMirror::NativePlanning
