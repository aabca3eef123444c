#pragma once

#include "planning/native/blending/PointKdTree.h"
#include "planning/native/geometry/NativePath.h"

#include <cstdint>
#include <vector>

// A conservative bound of how far two curves stray from each other in both
// directions, from uniform arc-length samples and nearest-sample distances.
// Nothing here throws or changes its inputs.
namespace FiberInkvane::NativeGeometry {

enum class UniformSampleStatus : std::int32_t {
    Ok = 0,
    SampleLimit = 1, // the spacing would need more samples than allowed
    Invalid = 2, // bad input, or a sample without a finite position
};

struct UniformPathSamples
{
    UniformSampleStatus status = UniformSampleStatus::Invalid;
    std::vector<NativeVec2> points; // in order of arc length
    double halfSpacing = 0.0; // 0 unless Ok
};

// All numbers are 0 unless status is Ok.
struct DeviationCertificate
{
    UniformSampleStatus status = UniformSampleStatus::Invalid;
    double bound = 0.0;
    double blendToSourceDistance = 0.0;
    double sourceToBlendDistance = 0.0;
    double sourceHalfSpacing = 0.0;
    double blendHalfSpacing = 0.0;
    std::uint64_t sourceSampleCount = 0;
    std::uint64_t blendSampleCount = 0;
};

// Samples at most sampleLimit points, the path's two ends included.
UniformPathSamples samplePathUniformly(const NativePath &path, double spacing, std::uint64_t sampleLimit);
// The largest nearest-point distance from the points of from to the tree's; 0 for none.
double directedSampleDistance(const std::vector<NativeVec2> &from, const PointKdTree &tree);
DeviationCertificate certifyDeviation(const NativePath &source, const NativePath &blend, double spacing,
                                      std::uint64_t sampleLimit, double safetyMargin);

} // namespace FiberInkvane::NativeGeometry
