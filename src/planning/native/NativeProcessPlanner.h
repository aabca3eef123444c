#pragma once

#include "planning/native/geometry/NativePath.h"
#include "planning/native/planner/NativePlanStatus.h"
#include "planning/native/planner/NativePlannerConfig.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// A closed contour as a laser process: a pre-roll up to a nonzero seam
// speed with the laser off, exactly one periodic lap with the laser on, and
// a post-roll back to rest, composed into one timeline on the source.
namespace FiberInkvane::NativePlanning {

struct NativeProcessResult;

struct NativeProcessConfig
{
    NativePathPlannerConfig base; // Explicit and at rest at both ends
    double initialRollLength = 1.0;
    double maxRollLength = 0.0; // 0: only the contour length caps roll lengths
    double rollGrowthFactor = 1.6;
    double rollLengthStep = 0.5;
    std::uint32_t maxRollCandidates = 16;
    double seamSpeedFactor = 0.9;
    double minSeamSpeed = 0.1;
    std::uint32_t maxSeamSpeedCandidates = 32;
    bool allowStoppedSeamFallback = true;
    double positionContinuityTolerance = 1e-7;
    double velocityContinuityTolerance = 1e-6;
    double accelerationContinuityTolerance = 1e-4;
    std::uint64_t combinedSampleLimit = 0; // 0: the base's output sample limit
    std::function<bool(const NativeProcessResult &)> commandStageAcceptance;
};

struct NativeProcessSample
{
    double time = 0.0;
    double arcLength = 0.0;
    double speed = 0.0;
    double tangentialAcceleration = 0.0;
    double tangentialJerk = 0.0;
    double x = 0.0;
    double y = 0.0;
    double velocityX = 0.0;
    double velocityY = 0.0;
    double accelerationX = 0.0;
    double accelerationY = 0.0;
    double jerkX = 0.0;
    double jerkY = 0.0;
    std::uint64_t phasePrimitiveIndex = 0;
    std::int32_t phase = 0; // 0 pre-roll, 1 cut lap, 2 post-roll
    std::int32_t laserOwned = 0;
    double sourceArcLength = 0.0;
    std::uint64_t sourcePrimitiveIndex = 0;
    NativeGeometry::NativeSegmentProvenance provenance;
};

struct NativeProcessPhaseRange
{
    NativePlanCounters statistics;
    std::uint64_t firstSample = 0;
    std::uint64_t sampleCount = 0;
    double sourceStart = 0.0;
    double sourceEnd = 0.0;
};

struct NativeProcessAttempt
{
    std::int32_t phase = 0;
    std::int32_t seamRung = 0;
    std::int32_t rollRung = 0;
    double seamSpeed = 0.0;
    double rollLength = 0.0;
    std::int32_t category = 0;
    std::int32_t code = 0;
};

struct NativeProcessResult
{
    std::int32_t category = 1;
    std::int32_t code = 0;
    std::string message;
    std::int32_t phase = 0;
    std::int32_t seamRung = 0;
    std::int32_t rollRung = 0;
    double seamSpeed = 0.0;
    double rollLength = 0.0;
    double positionJump = 0.0;
    double velocityJump = 0.0;
    double accelerationJump = 0.0;
    NativePlanStatus phaseStatus; // without its samples
    std::int32_t spanStatus = 0;
    double feed = 0.0;
    double processSeamSpeed = 0.0;
    double processRollLength = 0.0;
    double sourceLength = 0.0;
    double duration = 0.0;
    std::int32_t seamCandidatesTried = 0;
    std::int32_t rollCandidatesTried = 0;
    bool stoppedSeam = false;
    double seamPositionJump = 0.0;
    double seamVelocityJump = 0.0;
    double seamAccelerationJump = 0.0;
    NativePlanCounters statistics;
    std::array<NativeProcessPhaseRange, 3> phases{};
    std::vector<NativeProcessAttempt> attempts;
    std::vector<NativeProcessSample> samples;
};

NativeProcessResult planNativeProcess(const NativeGeometry::NativePath &source, const NativeProcessConfig &config);

// Descending nonzero seam speeds, from the feed.
std::vector<double> buildSeamSpeedLadder(const NativeProcessConfig &config);
// Growing roll lengths for one seam speed, capped by the contour length.
std::vector<double> buildRollLengthLadder(double seamSpeed, double sourceLength, const NativeProcessConfig &config);
NativeProcessResult makeCancelledProcessResult();

} // namespace FiberInkvane::NativePlanning
