/*
 * Bounds how far two paths can lie apart by turning each into evenly spaced points and measuring
 * nearest-point distances both ways. Each path's half spacing travels with its points, because it
 * covers the stretches between samples that the distances alone miss. Results start out Invalid
 * and turn Ok only once the checks have passed, so read the status before the numbers.
 */
#include "planning/native/blending/DeviationCertificate.h"

#include <algorithm>
#include <cmath>

namespace FiberInkvane::NativeGeometry {

UniformPathSamples samplePathUniformly(const NativePath &path, double spacing, std::uint64_t sampleLimit)
{
    UniformPathSamples samples;
    const double length = path.totalLength;
    if (!std::isfinite(length) || !(length > 0.0) || !std::isfinite(spacing) || !(spacing > 0.0))
        return samples;
    // Rounding up keeps the real step no wider than asked. Length 10 with spacing 3 gives n = 4,
    // so 5 points, a half spacing of 1.25 and a needed sampleLimit of 5.
    double n = std::ceil(length / spacing);
    // Compared as doubles: a limit of 0 must not wrap to the largest count.
    if (!std::isfinite(n) || n > static_cast<double>(sampleLimit) - 1.0) {
        samples.status = UniformSampleStatus::SampleLimit;
        return samples;
    }
    // n is 0 here only if the division underflowed; one interval is still needed to divide by n.
    if (n <= 1.0) {
        n = 1.0;
        if (sampleLimit < 2) {
            samples.status = UniformSampleStatus::SampleLimit;
            return samples;
        }
    }
    const auto count = static_cast<std::uint64_t>(n);
    samples.points.reserve(count + 1);
    for (std::uint64_t i = 0; i <= count; ++i) {
        const double fraction = static_cast<double>(i) / n;
        const std::optional<NativePathSample> sample = path.sampleAt(fraction * length, NativeWrapMode::Clamp);
        if (!sample || !isFinite(sample->position)) {
            samples.points.clear();
            return samples;
        }
        samples.points.push_back(sample->position);
    }
    samples.status = UniformSampleStatus::Ok;
    samples.halfSpacing = (length * 0.5) / n;
    return samples;
}

double directedSampleDistance(const std::vector<NativeVec2> &from, const PointKdTree &tree)
{
    double largest = 0.0;
    // Squared distances keep their order, so one root at the end is enough.
    for (const NativeVec2 &point : from)
        largest = std::max(largest, tree.nearestSquaredDistance(point));
    return std::sqrt(largest);
}

DeviationCertificate certifyDeviation(const NativePath &source, const NativePath &blend, double spacing,
                                      std::uint64_t sampleLimit, double safetyMargin)
{
    DeviationCertificate certificate;
    const UniformPathSamples s = samplePathUniformly(source, spacing, sampleLimit);
    const UniformPathSamples b = samplePathUniformly(blend, spacing, sampleLimit);
    if (s.status == UniformSampleStatus::SampleLimit || b.status == UniformSampleStatus::SampleLimit) {
        certificate.status = UniformSampleStatus::SampleLimit;
        return certificate;
    }
    if (s.status != UniformSampleStatus::Ok || b.status != UniformSampleStatus::Ok)
        return certificate;

    const PointKdTree sourceTree = PointKdTree::build(s.points);
    const PointKdTree blendTree = PointKdTree::build(b.points);
    const double blendToSource = directedSampleDistance(b.points, sourceTree);
    const double sourceToBlend = directedSampleDistance(s.points, blendTree);
    // A source point lies within half a spacing of a source sample, which has a blend sample
    // within sourceToBlend; the same holds the other way round. Half spacings 0.10 (source) and
    // 0.12 (blend) with distances 0.03 and 0.05 give max(0.13, 0.17) = 0.17 plus the margin.
    const double bound = std::max(s.halfSpacing + sourceToBlend, b.halfSpacing + blendToSource) + safetyMargin;
    if (!std::isfinite(bound))
        return certificate;

    certificate.status = UniformSampleStatus::Ok;
    certificate.bound = bound;
    certificate.blendToSourceDistance = blendToSource;
    certificate.sourceToBlendDistance = sourceToBlend;
    certificate.sourceHalfSpacing = s.halfSpacing;
    certificate.blendHalfSpacing = b.halfSpacing;
    certificate.sourceSampleCount = s.points.size();
    certificate.blendSampleCount = b.points.size();
    return certificate;
}

} // namespace FiberInkvane::NativeGeometry
