#pragma once

#include "planning/native/geometry/NativePath.h"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

class QPainterPath;

// A painter path becomes one exact native path per subpath, each primitive
// remembering the painter-path element it came from. Malformed input is
// reported as the result's single error, never thrown.
namespace FiberInkvane::NativePlanning {

// Distances in millimetres, each finite and >= 0.
struct QPainterPathNativeAdapterOptions
{
    double closureTolerance = 1e-7; // a subpath ending this close to its start is closed
    double closureSnapDistance = 0.01; // a larger gap up to this is closed by moving the last end; 0: never
    double moveToBridgeDistance = 0.1; // a MoveTo this close continues the subpath with a line; 0: never
};

enum class QPainterPathAdapterErrorCode : std::int32_t {
    InvalidClosureTolerance = 0,
    MissingInitialMoveTo = 1,
    NonFiniteCoordinate = 2,
    IncompleteCubic = 3,
    ExpectedCurveData = 4,
    UnexpectedCurveData = 5,
    UnsupportedElementType = 6,
    NativeGeometryRejected = 7,
};

std::string errorCodeName(QPainterPathAdapterErrorCode code);

struct QPainterPathAdapterError
{
    static constexpr std::uint64_t kNone = std::numeric_limits<std::uint64_t>::max();

    QPainterPathAdapterErrorCode code = QPainterPathAdapterErrorCode::InvalidClosureTolerance;
    std::uint64_t element = kNone;
    std::uint64_t subpath = kNone;

    std::string toString() const;
};

class QPainterPathNativeAdapter
{
public:
    static QPainterPathNativeAdapter convert(const QPainterPath &path, const QPainterPathNativeAdapterOptions &options);
    static std::string toString(const QPainterPathNativeAdapter &result);

    bool isValid() const { return errors.empty(); }

    std::vector<NativeGeometry::NativePath> paths;
    std::vector<QPainterPathAdapterError> errors;

private:
    static QPainterPathNativeAdapter errorResult(QPainterPathAdapterErrorCode code, std::uint64_t element,
                                                 std::uint64_t subpath);
    // Closes the pending subpath when its end meets its start and appends it;
    // false when the geometry layer refuses it.
    static bool finishSubpath(std::vector<NativeGeometry::NativeSegment> &pending, NativeGeometry::NativeVec2 start,
                              NativeGeometry::NativeVec2 current, const QPainterPathNativeAdapterOptions &options,
                              std::vector<NativeGeometry::NativePath> &paths);
};

} // namespace FiberInkvane::NativePlanning
