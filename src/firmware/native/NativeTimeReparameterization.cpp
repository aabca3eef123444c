/*
 * Fits a plan of arbitrary duration onto a whole number of sampling periods and evaluates it in
 * output time. chooseTimeReparameterization picks the sample count and fills the map, and must
 * succeed before the map is used, because inverse relies on the positive slope it checks.
 * composeTimeLawState then takes an output time through the map to planner time, finds the piece
 * there, evaluates it and applies the chain rule.
 */
#include "firmware/native/NativeTimeReparameterization.h"

#include <algorithm>
#include <cmath>

namespace FirmwareMirror::NativePlanning {

TimeMapState TimeReparameterization::evaluate(double x) const
{
    TimeMapState state;
    // NaN also ends up here and yields the start. Both end branches leave the default rate of 1
    // and zero derivatives, and return u without rounding.
    if (!(x > 0.0)) {
        state.u = 0.0;
        return state;
    }
    if (x >= outputDuration) {
        state.u = plannedDuration;
        return state;
    }
    if (identity) {
        state.u = x;
        return state;
    }
    const double H = outputDuration;
    const double b = stretch;
    const double c = x / H;
    const double c2 = c * c;
    const double c3 = c2 * c;
    const double c4 = c2 * c2;
    const double r = 1.0 - c;
    // With c = x / H, the polynomial climbs from 0 to 1 and its derivative is 140 c^3 (1 - c)^3.
    // The three lines below are successive derivatives by x, each adding one more division by H.
    state.u = x - b * (35.0 * c4 - 84.0 * c4 * c + 70.0 * c4 * c2 - 20.0 * c4 * c3);
    state.rate = 1.0 - 140.0 * c3 * r * r * r * b / H;
    state.curvature = -420.0 * c2 * r * r * (1.0 - 2.0 * c) * b / (H * H);
    state.curvatureRate = -840.0 * c * r * (1.0 - 5.0 * c + 5.0 * c2) * b / (H * H * H);
    return state;
}

double TimeReparameterization::inverse(double u) const
{
    if (!(u > 0.0))
        return 0.0;
    if (u >= plannedDuration)
        return outputDuration;
    if (identity)
        return std::min(std::max(u, 0.0), outputDuration);
    // The map lags x by between 0 and the stretch, so the answer lies between u and u + stretch.
    double lo = u;
    double hi = std::min(u + stretch, outputDuration);
    double x = 0.5 * (lo + hi);
    const double tolerance = std::max(outputDuration, 1.0) * 0x1p-46;
    for (int round = 0; round < 16; ++round) {
        const TimeMapState state = evaluate(x);
        const double d = state.u - u;
        if (std::fabs(d) <= tolerance)
            break;
        double next = x - d / state.rate;
        if (d < 0.0)
            lo = x;
        else
            hi = x;
        // A Newton step that leaves the bracket is replaced by bisection, so the bracket keeps
        // closing in.
        if (!std::isfinite(next) || !(next > lo && next < hi))
            next = 0.5 * (lo + hi);
        x = next;
    }
    return std::clamp(x, lo, hi);
}

double stretchSlopeBound(const TimeReparameterization &map)
{
    // 140 c^3 (1 - c)^3 peaks at c = 0.5 with 140 / 64 = 2.1875.
    return map.identity ? 1.0 : 1.0 - 2.1875 * map.stretch / map.outputDuration;
}

std::optional<PlanningError> chooseTimeReparameterization(const std::vector<TimePiece> &pieces,
                                                          const NativePathPlannerConfig &config,
                                                          TimeReparameterization &map)
{
    const double T = pieces.empty() ? 0.0 : pieces.back().startTime + pieces.back().duration;
    const double h = config.samplingPeriod;
    const double n = T / h;
    double N = std::round(n);
    // Accepting a near multiple keeps rounding in T from adding a whole period. Otherwise N rounds
    // up: T = 0.0123 with h = 0.001 gives N = 13, H = 0.013, a stretch of 0.0007 and a slope bound
    // of about 0.88.
    const bool exact = std::fabs(N * h - T) <= std::max({1.0, T, h}) * 0x1p-45;
    if (!exact)
        N = std::ceil(n);
    if (N > 1.0) {
        // N intervals have N + 1 sample points, so N itself must stay below the limit.
        const double limit = config.sampleConsumer ? 4e9 : double(config.maxOutputSamples);
        if (!std::isfinite(N) || !(N >= 0.0) || !(N < limit)) {
            PlanningError error =
                planningError(8, 29, "Trajectory exceeds the configured fixed-cadence output sample limit");
            error.value = N + 1.0;
            error.limit = double(config.maxOutputSamples);
            return error;
        }
    } else {
        // Even an empty plan gets one interval, which keeps H above zero for the divisions by it.
        N = 1.0;
    }
    map = TimeReparameterization{};
    map.plannedDuration = T;
    map.lastSampleIndex = std::uint64_t(N);
    map.outputDuration = N * h;
    // A plan that ends at rest can hold its end for the leftover part of a period, so it needs no
    // stretch.
    const bool restToRest = std::fabs(config.startSpeed) <= 1e-12 && std::fabs(config.endSpeed) <= 1e-12
        && std::fabs(config.startAcceleration) <= 1e-12 && std::fabs(config.endAcceleration) <= 1e-12;
    map.identity = restToRest || exact;
    map.stretch = map.identity ? 0.0 : map.outputDuration - T;
    const double H = map.outputDuration;
    const double slope = stretchSlopeBound(map);
    // The stretch is less than about one period, so the slope bound can fail only for N of 1 or 2:
    // T = 0.4 h gives 1 - 2.1875 * 0.6 = -0.31.
    if (!std::isfinite(H) || !std::isfinite(map.stretch) || !std::isfinite(slope) || !(H > 0.0)
        || !(map.stretch >= 0.0) || !(slope > 1e-12)) {
        PlanningError error = planningError(5, 19, "Fixed-cadence C3 time reparameterization is not monotone");
        const double first = pieces.empty() ? 0.0 : pieces.front().startArcLength;
        const double last = pieces.empty() ? 0.0 : pieces.back().endArcLength;
        error.time = H / 2.0;
        error.arcLength = 0.5 * (first + last);
        error.segmentStart = first;
        error.segmentEnd = last;
        error.value = slope;
        error.limit = 0.0;
        return error;
    }
    return std::nullopt;
}

TimeLawState reparameterizeState(const TimeLawState &state, const TimeMapState &map)
{
    const double r = map.rate;
    TimeLawState out;
    out.s = state.s;
    out.speed = state.speed * r;
    out.acceleration = state.acceleration * r * r + state.speed * map.curvature;
    // The factor 3 comes from differentiating the acceleration line: two parts from r squared and
    // one from the speed term.
    out.jerk = state.jerk * r * r * r + 3.0 * state.acceleration * r * map.curvature + state.speed * map.curvatureRate;
    return out;
}

TimeLawState composeTimeLawState(const std::vector<TimePiece> &pieces, const TimeReparameterization &map, double x,
                                 std::size_t &cursor)
{
    if (pieces.empty())
        return {};
    const TimeMapState m = map.evaluate(x);
    // Going back in time restarts the scan, so a stale cursor is harmless, while rising output
    // times continue from the last piece found.
    if (cursor >= pieces.size() || m.u < pieces[cursor].startTime)
        cursor = 0;
    // The strict comparison leaves a joint with the earlier piece while advancing, and the last
    // piece takes everything beyond it.
    while (cursor + 1 < pieces.size() && pieces[cursor].startTime + pieces[cursor].duration < m.u)
        ++cursor;
    const TimePiece &piece = pieces[cursor];
    // u - t0 can fall an ulp short of the duration at the piece's end; the
    // end state must come out exactly, as the next plan starts from it.
    const double end = piece.startTime + piece.duration;
    const double local = m.u >= end ? piece.duration : m.u - piece.startTime;
    return reparameterizeState(evaluateTimePiece(piece, local), m);
}

} // namespace FirmwareMirror::NativePlanning
