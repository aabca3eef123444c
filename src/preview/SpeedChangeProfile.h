#pragma once

#include "planning/legacy/profiles/FloatSCurveMove.h"

#include <QtGlobal>

#include <utility>

// How a speed change from a start speed through a via speed to an end speed
// is shaped.
enum class SpeedChangeMode : quint8 {
    HoldBetweenMoves = 0, // entry move, the via speed for the requested ticks, exit move
    Blend = 1,            // one smooth blend over the requested ticks
    Auto = 2,             // a request only: Blend when it stays within limits, else HoldBetweenMoves
    FitMoves = 3,         // both moves fitted into the requested ticks, the via speed for the rest
};

// A planned speed change over fixed control ticks, in single precision. The
// moves are S-curve moves in speed space: their position is the speed, their
// velocity the acceleration, and their limits bound acceleration, jerk and
// snap. Tick counts never exceed 2147483647.
struct SpeedChangeProfile
{
    float startSpeed = 0.0f; // mm/s
    float endSpeed = 0.0f;
    float viaSpeed = 0.0f; // at most the smaller of startSpeed and endSpeed
    float tickSeconds = 0.0f;
    qint32 ticks = 0;                                         // as requested, not below 0
    SpeedChangeMode mode = SpeedChangeMode::HoldBetweenMoves; // as planned, never Auto
    float speedDelta = 0.0f;                                  // endSpeed - startSpeed
    FloatSCurveMove entryMove;
    FloatSCurveMove exitMove;
    qint32 entryTicks = 0;
    qint32 exitTicks = 0;
    qint32 holdTicks = 0;
    qint32 fittedTicks = 0;
    qint32 totalTicks = 0;

    // The speed and the acceleration at tick index tick, clamped into
    // 0..totalTicks.
    std::pair<float, float> evaluate(qint32 tick) const;
};

// The largest absolute acceleration, jerk and snap of a blend; 0 when
// nothing larger was found.
struct BlendPeaks
{
    float peakAcceleration = 0.0f;
    float peakJerk = 0.0f;
    float peakSnap = 0.0f;
};

// Sampled at 61 points over the blend; all zero without ticks or tick length.
BlendPeaks speedChangeBlendPeaks(float startSpeed, float endSpeed, float viaSpeed, qint32 ticks,
                                 float tickSeconds);

// The largest absolute acceleration at 19 inner points of the blend.
float estimateBlendPeakAcceleration(float startSpeed, float endSpeed, float viaSpeed, qint32 ticks,
                                    float tickSeconds);

// Whether a blend suits this change; each limit counts only when above 0.
bool chooseSpeedChangeBlend(float startSpeed, float endSpeed, float viaSpeed, qint32 ticks, float tickSeconds,
                            float accelerationLimit, float jerkLimit, float snapLimit);

// Plans the change in the requested mode. A tick length not above 0 plans
// no moves.
SpeedChangeProfile planSpeedChange(float startSpeed, float endSpeed, float viaSpeed, qint32 ticks,
                                   float tickSeconds, float accelerationLimit, float jerkLimit,
                                   float snapLimit, SpeedChangeMode mode);
