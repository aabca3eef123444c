/*
 * Builds a path from segments and joins, records whether its geometry holds together, and answers
 * position queries by arc length. Construction makes one arc-length table per segment, sums their
 * lengths into start offsets, and then stores the first problem found as a status. Sampling uses
 * the offsets to pick a segment and that segment's table to turn the local length into a
 * parameter. The segments, tables and offsets are parallel lists and must stay in the same order.
 */
#include "planning/native/geometry/NativePath.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace FiberInkvane::NativeGeometry {

NativePath::NativePath(const std::vector<NativeSegment> &segments, const std::vector<NativeJoin> &joins,
                       NativeClosure closure, const NativeJoin &seamJoin,
                       const NativeArcLengthOptions &arcLengthOptions)
    : segments(segments), joins(joins), closure(closure), seamJoin(seamJoin), arcLengthOptions(arcLengthOptions)
{
    // Three segments, for example, accept either no joins or exactly two.
    const bool countOk = segments.empty() ? joins.empty()
                                          : (joins.empty() || joins.size() + 1 == segments.size());
    if (!countOk)
        throw std::invalid_argument("Native path has the wrong number of interior joins");
    // The parameter hides the member of the same name, so this-> is needed to fill the stored list
    // with default joins.
    if (this->joins.empty() && segments.size() >= 2)
        this->joins.resize(segments.size() - 1);

    parametrizations.reserve(segments.size());
    for (const NativeSegment &segment : segments)
        parametrizations.emplace_back(segment.primitive, arcLengthOptions);
    updateArcLengthOffsets();
    validate();
}

// Each start is the sum of the lengths before it: lengths 2, 3 and 5 give starts 0, 2 and 5 and a
// total of 10. Everything is recomputed from the tables, so it can be called again after they
// change.
void NativePath::updateArcLengthOffsets()
{
    segmentStarts.clear();
    segmentStarts.reserve(parametrizations.size());
    double running = 0.0;
    for (const NativeArcLengthParametrization &parametrization : parametrizations) {
        segmentStarts.push_back(running);
        running += parametrization.totalLength;
    }
    totalLength = running;
}

// Stops at the first problem, looking at segments, then interior joins, then the seam, so a later
// problem stays hidden behind an earlier one. Corners pass, and a join's intentConflict has no
// effect on the status.
void NativePath::validate()
{
    statusCode = NativeGeometryCode::Ok;
    statusMessage.clear();
    const auto fail = [this](NativeGeometryCode code, const char *message) {
        statusCode = code;
        statusMessage = message;
    };

    for (std::size_t i = 0; i < segments.size() && i < parametrizations.size(); ++i) {
        const NativeArcLengthParametrization &parametrization = parametrizations[i];
        // A length exactly equal to the tolerance already counts as degenerate.
        if (parametrization.options.absoluteTolerance >= parametrization.totalLength)
            return fail(NativeGeometryCode::Degenerate, "Native path contains a degenerate primitive");
        const NativeSegmentProvenance &provenance = segments[i].provenance;
        if (provenance.hasSourceRange
            && (!std::isfinite(provenance.sourceStart) || !std::isfinite(provenance.sourceEnd)))
            return fail(NativeGeometryCode::InvalidProvenance, "Native segment has non-finite source provenance");
    }

    const NativeJoinTolerances tolerances;
    for (const NativeJoinReport &report : classifyInteriorJoins(*this, tolerances)) {
        if (report.continuity == NativeJoinContinuity::Disconnected)
            return fail(NativeGeometryCode::Disconnected, "Native path contains a disconnected interior join");
        if (report.continuity == NativeJoinContinuity::Degenerate)
            return fail(NativeGeometryCode::Degenerate, "Native path contains a degenerate interior join");
    }

    if (isClosed()) {
        const std::optional<NativeJoinReport> seam = classifySeam(*this, tolerances);
        // The seam is absent here only when a closed path has no segments, which is therefore
        // reported as disconnected.
        if (!seam || seam->continuity == NativeJoinContinuity::Disconnected)
            return fail(NativeGeometryCode::Disconnected, "Closed native path has a disconnected seam");
        if (seam->continuity == NativeJoinContinuity::Degenerate)
            return fail(NativeGeometryCode::Degenerate, "Closed native path has a degenerate seam");
    }
}

NativeSeamState NativePath::seamState(const NativeJoinTolerances &tolerances) const
{
    if (!isClosed())
        return NativeSeamState::Open;
    const std::optional<NativeJoinReport> seam = classifySeam(*this, tolerances);
    if (!seam || seam->continuity == NativeJoinContinuity::Disconnected)
        return NativeSeamState::Disconnected;
    if (seam->continuity == NativeJoinContinuity::Degenerate)
        return NativeSeamState::Degenerate;
    // Disconnected and degenerate seams can carry a tangentBreak too, so they have to be ruled out
    // before it can mean a corner.
    if (seam->tangentBreak)
        return NativeSeamState::Corner;
    if (seam->continuity == NativeJoinContinuity::G1)
        return NativeSeamState::Tangent;
    return NativeSeamState::Smooth;
}

static bool nativePathAllFinite(const NativePrimitiveSample &s)
{
    return isFinite(s.position) && isFinite(s.firstDerivative) && isFinite(s.secondDerivative)
        && isFinite(s.thirdDerivative);
}

std::optional<NativePathSample> NativePath::sampleAt(double s, NativeWrapMode wrapMode) const
{
    if (segments.empty() || parametrizations.empty())
        return std::nullopt;
    const double tolerance = arcLengthOptions.absoluteTolerance;
    // Wrapping needs a length above the tolerance to divide by; an open or nearly zero-length path
    // is clamped even in Periodic mode.
    if (wrapMode == NativeWrapMode::Periodic && isClosed() && totalLength > tolerance) {
        s = std::isnan(s) ? 0.0 : std::fmod(s, totalLength);
        // fmod keeps the sign of s: with a total of 10, -3 stays -3 and becomes 7 here, while 23
        // gives 3 and 10 gives 0.
        if (s < 0.0)
            s += totalLength;
    } else {
        if (std::isnan(s) || s < 0.0)
            s = 0.0;
        s = std::min(s, totalLength);
    }

    std::size_t index = 0;
    if (totalLength > tolerance && !segmentStarts.empty()) {
        // Finds the first start beyond s; the segment before it holds s. With starts 0, 2 and 5, s
        // = 2 gives index 1, so a boundary belongs to the segment that begins there, and s = 10
        // gives the last one, index 2.
        const auto above = std::upper_bound(segmentStarts.begin(), segmentStarts.end(), s);
        const std::ptrdiff_t found = (above - segmentStarts.begin()) - 1;
        index = static_cast<std::size_t>(
            std::clamp<std::ptrdiff_t>(found, 0, static_cast<std::ptrdiff_t>(parametrizations.size()) - 1));
    }
    const NativeArcLengthParametrization &parametrization = parametrizations[index];
    const double start = index < segmentStarts.size() ? segmentStarts[index] : 0.0;

    NativePathSample sample;
    sample.segmentIndex = index;
    sample.pathArcLength = s;
    sample.localArcLength = std::min(std::max(s - start, 0.0), parametrization.totalLength);
    sample.parameter = parametrization.parameterAt(sample.localArcLength);
    sample.primitiveSample = evaluatePrimitive(parametrization.primitive, sample.parameter);
    sample.position = sample.primitiveSample.position;

    const NativeVec2 d1 = sample.primitiveSample.firstDerivative;
    const NativeVec2 d2 = sample.primitiveSample.secondDerivative;
    const NativeVec2 d3 = sample.primitiveSample.thirdDerivative;
    const double f = dot(d1, d1);
    const double speed = std::sqrt(f);
    // Guards the divisions by powers of the speed below. When it fails, the sample is still
    // returned with its position, and the three vectors stay zero.
    if (f > 0.0 && nativePathAllFinite(sample.primitiveSample) && speed > 1e-12) {
        const double k = dot(d1, d2);
        const double speed3 = speed * f;
        const double speed5 = speed3 * f;
        const double speed7 = speed5 * f;
        sample.tangent = d1 / speed;
        // The chain rule removes the effect of uneven parameter speed. On a circle of radius 2
        // with d1 = (4, 0) and d2 = (0, 8), f is 16 and k is 0, which gives (0, 0.5), a vector of
        // length 1/2.
        sample.curvatureVector = d2 / f - (k / (f * f)) * d1;
        sample.curvatureRateVector = d3 / speed3 - (3.0 * k / speed5) * d2
                                   - ((dot(d2, d2) + dot(d1, d3)) / speed5) * d1 + (4.0 * k * k / speed7) * d1;
        sample.arcLengthDerivativesValid = true;
    }
    return sample;
}

std::optional<NativePath> NativePath::withJoin(std::size_t index, const NativeJoin &join) const
{
    if (index >= joins.size())
        return std::nullopt;
    // The copy keeps its tables and status without validating again: neither depends on what a
    // join declares, only on the primitives.
    NativePath copy = *this;
    copy.joins[index] = join;
    return copy;
}

} // namespace FiberInkvane::NativeGeometry
