#pragma once

#include "planning/native/geometry/NativeJoinClassification.h"
#include "planning/native/geometry/NativePath.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

// Replaces one opted-in corner or tangent join by a curvature-continuous
// quintic over a short stretch around it, and keeps the result only when a
// sampled certificate shows the blend stays within the allowance of what it
// replaced. The input path is never changed.
namespace FiberInkvane::NativeGeometry {

struct LocalBlendOptions
{
    std::uint64_t joinIndex = 0;
    double allocation = 0.0; // mm
    double maxTrim = 0.0; // mm; 0 means no limit
    std::uint64_t blendId = 0; // generatedId of the new segment, nonzero
    double minTrimFraction = 0.05;
    double trimFraction = 0.25; // of the shorter neighbouring segment, < 0.5
    double initialTrim = std::numeric_limits<double>::infinity(); // mm
    double minTrim = 1e-6; // mm
    double trimShrink = 0.5;
    std::uint32_t attemptLimit = 24; // refinements included
    double sampleSpacingFactor = 0.25; // of the allowance
    std::uint64_t sampleLimit = 200000; // per curve
    double safetyMargin = 0.0; // mm, added to the certificate bound
    double minChordDerivative = 1e-9;
    NativeJoinTolerances attachTolerances{1e-7, 1e-6, 1e-7, 1e-6};
};

enum class LocalBlendStatus : std::int32_t {
    Applied = 0,
    Preserved = 1, // already G2 or G3
    Rejected = 2,
};

struct LocalBlendDiagnostics
{
    double allowance = 0.0;
    double blendToSourceDistance = 0.0;
    double sourceToBlendDistance = 0.0;
    double blendHalfSpacing = 0.0;
    double sourceHalfSpacing = 0.0;
    double safetyMargin = 0.0;
    double certifiedDeviation = 0.0;
    std::uint64_t blendSampleCount = 0;
    std::uint64_t sourceSampleCount = 0;
    bool certificateEvaluated = false;
    double chordDerivativeMin = 0.0;
    double trim = 0.0;
    std::uint32_t attemptsUsed = 0;
    std::uint64_t blendSegmentIndex = 0; // Applied only
};

struct LocalBlendResult
{
    LocalBlendStatus status = LocalBlendStatus::Rejected;
    std::int32_t code = 0;
    std::string message;
    std::optional<NativePath> path; // absent when Rejected
    LocalBlendDiagnostics diagnostics;
};

LocalBlendResult blendJoinLocally(const NativePath &path, const LocalBlendOptions &options);

} // namespace FiberInkvane::NativeGeometry
