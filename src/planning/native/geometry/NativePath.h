#pragma once

#include "planning/native/geometry/NativeArcLengthParametrization.h"
#include "planning/native/geometry/NativeGeometryCode.h"
#include "planning/native/geometry/NativeJoin.h"
#include "planning/native/geometry/NativeJoinClassification.h"
#include "planning/native/geometry/NativeSegment.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace FiberInkvane::NativeGeometry {

enum class NativeWrapMode : std::int32_t {
    Clamp = 0,
    Periodic = 1,
};

struct NativePathSample
{
    std::uint64_t segmentIndex = 0;
    double pathArcLength = 0.0; // after clamping or wrapping
    double localArcLength = 0.0;
    double parameter = 0.0;
    NativePrimitiveSample primitiveSample;
    NativeVec2 position;
    // Derivatives of position by arc length; zero unless the flag is set.
    NativeVec2 tangent;
    NativeVec2 curvatureVector;
    NativeVec2 curvatureRateVector;
    bool arcLengthDerivativesValid = false;
};

// A chain of exact primitives with a join record between neighbours, built
// once and then only read; every edit makes a new path. Problems of the
// geometry are a status on the path, never an exception. A path owns all its
// data by value, so copies are independent.
class NativePath
{
public:
    // An empty open path, valid.
    NativePath() = default;
    // Builds the tables and validates. Throws std::invalid_argument for a
    // wrong join count ("Native path has the wrong number of interior
    // joins") or bad arc-length options; no joins for two or more segments
    // means default joins.
    NativePath(const std::vector<NativeSegment> &segments, const std::vector<NativeJoin> &joins,
               NativeClosure closure, const NativeJoin &seamJoin, const NativeArcLengthOptions &arcLengthOptions);

    bool isEmpty() const { return segments.empty(); }
    bool isClosed() const { return closure == NativeClosure::Closed; }

    void updateArcLengthOffsets();
    void validate();
    NativeSeamState seamState(const NativeJoinTolerances &tolerances) const;
    // No sample only for an empty path.
    std::optional<NativePathSample> sampleAt(double s, NativeWrapMode wrapMode = NativeWrapMode::Clamp) const;
    // A full copy with joins[index] replaced; empty when index is past the joins.
    std::optional<NativePath> withJoin(std::size_t index, const NativeJoin &join) const;

    std::vector<NativeSegment> segments;
    std::vector<NativeJoin> joins;
    NativeClosure closure = NativeClosure::Open;
    NativeJoin seamJoin;
    NativeArcLengthOptions arcLengthOptions;
    std::vector<NativeArcLengthParametrization> parametrizations;
    std::vector<double> segmentStarts;
    double totalLength = 0.0;
    NativeGeometryCode statusCode = NativeGeometryCode::Ok;
    std::string statusMessage;
};

} // namespace FiberInkvane::NativeGeometry
