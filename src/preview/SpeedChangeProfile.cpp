/*
 * Plans a change of speed that passes through a lower via speed, then gives speed and acceleration
 * tick by tick. A plan is either one blend formula or an entry move, a stretch at the via speed
 * and an exit move. The planner fixes the mode and the tick counts in the profile, and evaluation
 * uses those counts to find the section a tick falls in. The blend is checked against the limits
 * by sampling its acceleration and taking differences for jerk and snap.
 */
#include "preview/SpeedChangeProfile.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr qint32 kSpeedChangeMaxTicks = std::numeric_limits<qint32>::max();

// A via speed above either end is lowered, so the change never rises to reach it: start 100, end
// 60 and via 80 give 60.
float speedChangeLoweredVia(float startSpeed, float endSpeed, float viaSpeed)
{
    return std::min(viaSpeed, std::min(startSpeed, endSpeed));
}

// The blend at fraction u: smoothstep from the start to the end speed,
// pulled to the via speed by a bump that peaks at u = 1/2.
struct SpeedChangeBlendPoint
{
    // At u = 1/2, s is 0.75 - 0.25 = 0.5 and bump is 4 * 0.5 * 0.5 = 1. At u = 0 and u = 1 the
    // bump is 0.
    SpeedChangeBlendPoint(float startSpeed, float speedDelta, float u)
        : s(3.0f * u * u - 2.0f * u * u * u)
        , base(startSpeed + speedDelta * s)
        , bump(4.0f * s * (1.0f - s))
    { }
    // Members are initialised in the order declared here, and base and bump are computed from s,
    // so s has to stay first.
    float s;
    float base;
    float bump;
};

float speedChangeBlendSpeed(float startSpeed, float speedDelta, float viaSpeed, float u)
{
    const SpeedChangeBlendPoint p(startSpeed, speedDelta, u);
    // The bump weighs the via speed against the base. From 100 to 60 via 20, the middle has base
    // 80 and bump 1, which gives exactly 20; at both ends the base alone remains.
    return p.base * (1.0f - p.bump) + viaSpeed * p.bump;
}

// The derivative of the speed over u, divided by the blend's length T seconds.
float speedChangeBlendAcceleration(float startSpeed, float speedDelta, float viaSpeed, float u, float T)
{
    const SpeedChangeBlendPoint p(startSpeed, speedDelta, u);
    // This is the chain rule: the bracket is the derivative of the speed over s, where 4 * (1 -
    // 2s) is the slope of the bump, and 6u(1 - u) is the derivative of s over u. That last factor
    // makes the acceleration 0 at both ends. A change to the blend formula has to be repeated
    // here.
    return ((1.0f - p.bump) * speedDelta + 4.0f * (1.0f - 2.0f * p.s) * (viaSpeed - p.base)) * 6.0f * u
        * (1.0f - u) / T;
}

// Caps a 64-bit sum at the largest 32-bit count. There is no lower bound, so callers pass sums
// that are not negative.
qint32 speedChangeHeld(qint64 ticks)
{
    return static_cast<qint32>(std::min<qint64>(ticks, kSpeedChangeMaxTicks));
}

// Whole ticks a move needs, at least 1. The quotient may pass the 32-bit
// range for a tiny tick length, and 2^31 - 1 is not a float: compare with
// 2^31, the first value that would not convert.
qint32 speedChangeMoveTicks(const FloatSCurveMove &move, float tickSeconds)
{
    // totalMs is in milliseconds, hence the factor 1000. A move of 25 ms with ticks of 0.01 s
    // needs 2.5 ticks, rounded up to 3 so that the move is not cut short.
    const float ticks = std::ceil(move.totalMs / (1000.0f * tickSeconds));
    // Written as a negation so that NaN also ends up here and not in the integer conversion.
    if (!(ticks < 2147483648.0f))
        return kSpeedChangeMaxTicks;
    return std::max(1, static_cast<qint32>(ticks));
}

// Plans the entry and exit moves, each starting and ending with zero acceleration. A difference of
// 0.01 or less gets no move and its tick count stays 0, which makes evaluate() skip that section.
void speedChangePlanMoves(SpeedChangeProfile &p, float accelerationLimit, float jerkLimit, float snapLimit)
{
    // Without a tick length there is no count of ticks to give a move.
    if (!(p.tickSeconds > 0.0f))
        return;
    if (std::fabs(p.viaSpeed - p.startSpeed) > 0.01f) {
        p.entryMove.plan(p.startSpeed, p.viaSpeed, 0.0f, 0.0f, accelerationLimit, jerkLimit, snapLimit);
        p.entryTicks = speedChangeMoveTicks(p.entryMove, p.tickSeconds);
    }
    if (std::fabs(p.viaSpeed - p.endSpeed) > 0.01f) {
        p.exitMove.plan(p.viaSpeed, p.endSpeed, 0.0f, 0.0f, accelerationLimit, jerkLimit, snapLimit);
        p.exitTicks = speedChangeMoveTicks(p.exitMove, p.tickSeconds);
    }
}

// A limit of 0 or below switches its check off, and a peak exactly at its limit still passes.
bool speedChangeBeyondLimits(const BlendPeaks &peaks, float accelerationLimit, float jerkLimit,
                             float snapLimit)
{
    return (accelerationLimit > 0.0f && accelerationLimit < peaks.peakAcceleration)
        || (jerkLimit > 0.0f && jerkLimit < peaks.peakJerk)
        || (snapLimit > 0.0f && snapLimit < peaks.peakSnap);
}

std::pair<float, float> speedChangeMoveAt(const FloatSCurveMove &move, qint64 tickOffset, float tickSeconds)
{
    // The move runs on milliseconds: offset 3 with ticks of 0.004 s is evaluated at 12 ms.
    const FloatSCurveSample sample = move.evaluate(tickSeconds * 1000.0f * static_cast<float>(tickOffset));
    return {sample.position, sample.velocity};
}

} // namespace

// Takes the acceleration from the formula at 61 points and gets jerk and snap as differences
// between neighbours, so those two are approximations over a step of T / 60. Each difference loses
// one point: 61 accelerations give 60 jerks and 59 snaps.
BlendPeaks speedChangeBlendPeaks(float startSpeed, float endSpeed, float viaSpeed, qint32 ticks,
                                 float tickSeconds)
{
    BlendPeaks peaks;
    if (ticks <= 0 || !(tickSeconds > 0.0f))
        return peaks;
    const float via = speedChangeLoweredVia(startSpeed, endSpeed, viaSpeed);
    const float delta = endSpeed - startSpeed;
    const float T = static_cast<float>(ticks) * tickSeconds;
    // The step is in seconds, not in fractions of the blend, so the quotients below come out per
    // second.
    const float step = T / 60.0f;

    float acceleration[61];
    for (int i = 0; i <= 60; ++i)
        acceleration[i]
            = speedChangeBlendAcceleration(startSpeed, delta, via, static_cast<float>(i) / 60.0f, T);
    float jerk[60];
    for (int i = 0; i < 60; ++i)
        jerk[i] = (acceleration[i + 1] - acceleration[i]) / step;
    for (int i = 0; i <= 60; ++i)
        peaks.peakAcceleration = std::max(peaks.peakAcceleration, std::fabs(acceleration[i]));
    for (int i = 0; i < 60; ++i)
        peaks.peakJerk = std::max(peaks.peakJerk, std::fabs(jerk[i]));
    for (int i = 0; i < 59; ++i)
        peaks.peakSnap = std::max(peaks.peakSnap, std::fabs((jerk[i + 1] - jerk[i]) / step));
    return peaks;
}

float estimateBlendPeakAcceleration(float startSpeed, float endSpeed, float viaSpeed, qint32 ticks,
                                    float tickSeconds)
{
    if (ticks <= 0 || !(tickSeconds > 0.0f))
        return 0.0f;
    const float via = speedChangeLoweredVia(startSpeed, endSpeed, viaSpeed);
    const float T = static_cast<float>(ticks) * tickSeconds;
    float peak = 0.0f;
    // The end points are left out because the acceleration there is 0 by the factor u(1 - u).
    for (int i = 1; i < 20; ++i) {
        const float a = speedChangeBlendAcceleration(startSpeed, endSpeed - startSpeed, via,
                                                     static_cast<float>(i) / 20.0f, T);
        peak = std::max(peak, std::fabs(a));
    }
    return peak;
}

// Limits come first, then the size and length of the change. The peaks are taken with the via
// speed lowered, while the swing uses it as passed; planSpeedChange() passes the lowered value, so
// there both agree.
bool chooseSpeedChangeBlend(float startSpeed, float endSpeed, float viaSpeed, qint32 ticks, float tickSeconds,
                            float accelerationLimit, float jerkLimit, float snapLimit)
{
    const BlendPeaks peaks = speedChangeBlendPeaks(startSpeed, endSpeed, viaSpeed, ticks, tickSeconds);
    if (speedChangeBeyondLimits(peaks, accelerationLimit, jerkLimit, snapLimit))
        return false;
    const float swing = std::fabs(viaSpeed - startSpeed) + std::fabs(viaSpeed - endSpeed);
    // A large swing close to the acceleration limit is safer as two moves.
    if (accelerationLimit > 0.0f && peaks.peakAcceleration > 0.85f * accelerationLimit && swing > 15.0f)
        return false;
    // A swing up to 15 may blend over any length, a larger one only within 0.22 s. From 100 to 80
    // via 40 the swing is 60 + 40 = 100, so 200 ticks of 0.001 s blend and 300 do not.
    return swing <= 15.0f || static_cast<float>(ticks) * tickSeconds <= 0.22f;
}

SpeedChangeProfile planSpeedChange(float startSpeed, float endSpeed, float viaSpeed, qint32 ticks,
                                   float tickSeconds, float accelerationLimit, float jerkLimit,
                                   float snapLimit, SpeedChangeMode mode)
{
    SpeedChangeProfile p;
    p.startSpeed = startSpeed;
    p.endSpeed = endSpeed;
    p.viaSpeed = speedChangeLoweredVia(startSpeed, endSpeed, viaSpeed);
    p.tickSeconds = tickSeconds;
    p.ticks = std::max(ticks, 0);
    p.mode = mode;
    p.speedDelta = endSpeed - startSpeed;

    if (mode == SpeedChangeMode::Auto) {
        p.mode = chooseSpeedChangeBlend(startSpeed, endSpeed, p.viaSpeed, ticks, tickSeconds,
                                        accelerationLimit, jerkLimit, snapLimit)
            ? SpeedChangeMode::Blend
            : SpeedChangeMode::HoldBetweenMoves;
    } else if (mode == SpeedChangeMode::Blend) {
        // An explicit request for a blend is still bound by the limits and falls back to separate
        // moves, but the swing and length rules of Auto do not apply to it.
        const BlendPeaks peaks = speedChangeBlendPeaks(startSpeed, endSpeed, viaSpeed, ticks, tickSeconds);
        if (speedChangeBeyondLimits(peaks, accelerationLimit, jerkLimit, snapLimit))
            p.mode = SpeedChangeMode::HoldBetweenMoves;
    }

    // Counts are summed in 64 bits: two held moves would pass the 32-bit range.
    if (p.mode == SpeedChangeMode::HoldBetweenMoves) {
        speedChangePlanMoves(p, accelerationLimit, jerkLimit, snapLimit);
        // The requested ticks are all spent at the via speed and the moves come on top: an entry
        // of 12, 50 requested and an exit of 8 make 70.
        p.totalTicks = speedChangeHeld(qint64(p.entryTicks) + p.ticks + p.exitTicks);
    } else if (p.mode == SpeedChangeMode::FitMoves) {
        speedChangePlanMoves(p, accelerationLimit, jerkLimit, snapLimit);
        const qint64 moves = qint64(p.entryTicks) + p.exitTicks;
        // Moves that need as much as was requested or more leave no hold and may lengthen the
        // change: moves of 60 ticks in a request of 50 give a total of 60, with fittedTicks 50.
        if (moves >= p.ticks) {
            p.holdTicks = 0;
            p.totalTicks = speedChangeHeld(std::max<qint64>(moves, 1));
            p.fittedTicks = std::min(p.totalTicks, p.ticks);
        } else {
            p.totalTicks = p.ticks;
            p.fittedTicks = p.ticks;
            // Moves of 12 and 8 ticks in a request of 50 leave a hold of 30. The difference lies
            // between 1 and ticks, so it fits 32 bits.
            p.holdTicks = static_cast<qint32>(p.ticks - moves);
        }
    } else {
        p.totalTicks = p.ticks;
    }
    // A request for 0 ticks still yields one tick, so a blend has a start at tick 0 and an end at
    // tick 1.
    if (p.totalTicks <= 0)
        p.totalTicks = 1;
    return p;
}

std::pair<float, float> SpeedChangeProfile::evaluate(qint32 tick) const
{
    // The 64-bit index keeps the sums of section lengths below from overflowing.
    const qint64 k = std::clamp<qint64>(tick, 0, totalTicks);
    if (mode == SpeedChangeMode::HoldBetweenMoves) {
        if (k < entryTicks)
            return speedChangeMoveAt(entryMove, k, tickSeconds);
        if (k < qint64(entryTicks) + ticks)
            return {viaSpeed, 0.0f};
        // From the last tick on, the planned end speed is returned directly instead of a sample of
        // the exit move. The same applies when there is no exit move.
        if (exitTicks < 1 || k >= totalTicks)
            return {endSpeed, 0.0f};
        // The offset counts from the start of the exit move: with 12 entry and 50 requested ticks,
        // tick 62 is offset 0.
        return speedChangeMoveAt(exitMove, std::max<qint64>(k - entryTicks - ticks, 0), tickSeconds);
    }
    if (mode == SpeedChangeMode::FitMoves) {
        if (k < entryTicks)
            return speedChangeMoveAt(entryMove, k, tickSeconds);
        if (k < qint64(entryTicks) + holdTicks)
            return {viaSpeed, 0.0f};
        // Same sections as above, but with holdTicks in the middle: with 12 entry, 30 hold and 8
        // exit ticks, tick 45 is offset 3 of the exit move and tick 50 is the end speed.
        if (exitTicks >= 1 && k < qint64(entryTicks) + holdTicks + exitTicks)
            return speedChangeMoveAt(exitMove, k - entryTicks - holdTicks, tickSeconds);
        return {endSpeed, 0.0f};
    }
    const qint32 n = std::max(totalTicks, 1);
    const float u = static_cast<float>(k) / static_cast<float>(n);
    const float T = tickSeconds * static_cast<float>(n);
    const float speed = speedChangeBlendSpeed(startSpeed, speedDelta, viaSpeed, u);
    // Without a positive tick length the speed is still defined by u, but the acceleration would
    // divide by 0 and is reported as 0.
    const float acceleration
        = T > 0.0f ? speedChangeBlendAcceleration(startSpeed, speedDelta, viaSpeed, u, T) : 0.0f;
    return {speed, acceleration};
}
