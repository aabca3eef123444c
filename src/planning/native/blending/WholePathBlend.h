#pragma once

#include "planning/native/blending/LocalJoinBlend.h"
#include "planning/native/geometry/NativeJoinClassification.h"
#include "planning/native/geometry/NativePath.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Blends every eligible corner and tangent join of a path locally, one
// disjoint blend per join, leaving every join that asked not to be touched,
// and the seam, as they were.
namespace FiberInkvane::NativeGeometry {

struct WholePathBlendConfig
{
    double allocation = 0.0; // mm, the most one blend may deviate
    double defaultJoinTolerance = 0.0; // mm, for joins without their own
    double maxTrim = 0.0; // mm
    std::uint64_t idBase = 0; // the blend at interior join i gets idBase + i
    // Passed to every local blend unchanged.
    double minTrimFraction = LocalBlendOptions{}.minTrimFraction;
    double trimFraction = LocalBlendOptions{}.trimFraction;
    double initialTrim = LocalBlendOptions{}.initialTrim;
    double minTrim = LocalBlendOptions{}.minTrim;
    double trimShrink = LocalBlendOptions{}.trimShrink;
    std::uint32_t attemptLimit = LocalBlendOptions{}.attemptLimit;
    double sampleSpacingFactor = LocalBlendOptions{}.sampleSpacingFactor;
    std::uint64_t sampleLimit = LocalBlendOptions{}.sampleLimit;
    double safetyMargin = LocalBlendOptions{}.safetyMargin;
    double minChordDerivative = LocalBlendOptions{}.minChordDerivative;
    NativeJoinTolerances attachTolerances = LocalBlendOptions{}.attachTolerances;
};

enum class WholePathBlendStatus : std::int32_t {
    Complete = 0,
    Partial = 1, // some join or the seam was left as it was
    InvalidConfiguration = 2,
};

enum class WholePathDecisionCode : std::uint32_t {
    Blended = 0,
    PreservedSmooth = 1,
    ExplicitIntent = 2,
    MustStopHonoured = 3,
    NotAutoClassify = 4,
    Ineligible = 5,
    TouchesGenerated = 6,
    Unchanged = 7,
};

enum class ClosingJoinDecision : std::int32_t {
    OpenPath = 0,
    PreservedSmooth = 1,
    PreservedByRequest = 2,
    Unsupported = 3,
    NotConnected = 4,
};

struct WholePathBlendDiagnostics
{
    double trim = 0.0;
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
};

struct WholePathJoinDecision
{
    std::uint64_t joinIndex = 0; // in the input path
    NativeJoinContinuity continuity = NativeJoinContinuity::Disconnected;
    std::uint32_t decision = 0; // a WholePathDecisionCode
    std::uint32_t blendCode = 0;
    std::string message;
    std::uint64_t generatedId = 0;
    double tolerance = 0.0;
    WholePathBlendDiagnostics blendDiagnostics;
};

struct WholePathBlendResult
{
    WholePathBlendStatus status = WholePathBlendStatus::InvalidConfiguration;
    std::string message;
    std::optional<NativePath> path; // present whenever the configuration was accepted
    std::vector<WholePathJoinDecision> decisions;
    ClosingJoinDecision closingDecision = ClosingJoinDecision::OpenPath;
    std::string closingMessage;
    std::uint64_t blendedCount = 0;
    std::uint64_t unchangedCount = 0;
    double certifiedMaximumDeviation = 0.0;
    double usedAllocation = 0.0;
    double remainingAllocation = 0.0;
};

using LocalJoinBlender = std::function<LocalBlendResult(const NativePath &, const LocalBlendOptions &)>;

WholePathBlendResult blendWholePath(const NativePath &path, const WholePathBlendConfig &config);
// The same with the local blend supplied by the caller, who may observe or
// replace it.
WholePathBlendResult blendWholePath(const NativePath &path, const WholePathBlendConfig &config,
                                    const LocalJoinBlender &localBlend);

} // namespace FiberInkvane::NativeGeometry
