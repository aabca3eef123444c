#pragma once

#include "firmware/native/NativeArcLengthSegment.h"
#include "firmware/native/NativePrimitive.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A chain of primitives with the metadata of every join, its closure and
// the arc-length tables; looked up by arc length with its moving frame.
// A path has no shared state: built by one task, then only read, so
// concurrent lookups on one path are safe.
namespace FirmwareMirror::NativeGeometry {

// What the author of a join asked for; intent may hold other values, which
// ask for nothing.
enum NativeJoinIntent : std::int32_t {
    AutoClassify = 0,
    RequireSmooth = 1, // G1 or better
    PreserveCorner = 2,
    PreserveCusp = 3,
};

// Only MustStop asks for anything.
enum NativeStopPolicy : std::int32_t {
    MustStop = 2,
};

struct NativeJoin
{
    std::int32_t intent = AutoClassify;
    std::int32_t stopPolicy = 0;
    std::uint64_t tag = 0; // carried along unchanged
};

struct NativeClosure
{
    std::int32_t mode = 0; // 0 open, 1 closed
    NativeJoin seam;       // from the last primitive back to the first
};

// Shared by the validation and the span extraction.
enum class NativeGeometryStatus : std::int32_t {
    Valid = 0,
    EmptyPath = 1,
    NonFiniteSpan = 2,
    SpanOutsidePath = 3,
    ZeroLengthSpan = 4,
    Disconnected = 5,
    Degenerate = 6,
    NonFiniteProvenance = 7,
    TopologyNotPreserved = 8,
};

enum class NativeContinuity : std::int32_t {
    Disconnected = 0,
    Degenerate = 1,
    C0 = 2,
    G1 = 3,
    G2 = 4,
    G3 = 5,
};

// Negative values count as 0. The defaults are the values that both the
// validation and the planner use.
struct NativeJoinTolerances
{
    double position = 1e-7;      // mm
    double angle = 1e-6;         // rad
    double curvature = 1e-7;     // 1/mm
    double curvatureRate = 1e-6; // 1/mm^2
};

struct NativeJoinAnalysis
{
    NativeContinuity continuity = NativeContinuity::Disconnected;
    NativeJoin join;
    double gap = 0.0;
    // Between the end tangents, in [0, pi]; 0 unless the ends meet and both
    // tangents are regular.
    double angle = 0.0;
    NativeCurvatureValue curvatureBefore;     // end of the first primitive
    NativeCurvatureValue curvatureAfter;      // start of the second
    NativeCurvatureValue curvatureRateBefore;
    NativeCurvatureValue curvatureRateAfter;
    bool broken = false; // not tangent continuous: Disconnected, a vanishing tangent, C0
    bool intentMismatch = false;
    bool curvatureContinuous = false; // G2 or G3
};

// Entry i of joins lies between segments i and i + 1; arcSegments and
// startLengths hold one entry per segment.
struct NativePath
{
    std::vector<NativeSegment> segments;
    std::vector<NativeJoin> joins;
    bool joinCountMismatch = false; // the builder was given another number of joins
    NativeClosure closure;
    NativeArcLengthOptions arcLengthOptions; // as given; each table holds the effective ones
    std::vector<NativeArcLengthSegment> arcSegments;
    std::vector<double> startLengths;
    double totalLength = 0.0;
    NativeGeometryStatus status = NativeGeometryStatus::Valid;
    std::string message; // empty when valid
};

// Path positions, s in mm. T is the unit tangent, K = dT/ds and dK/ds its
// rate; for a motion with path speed v, acceleration a and jerk j they give
// the velocity T v, acceleration T a + K v^2 and jerk T j + 3 K v a + dK/ds v^3.
struct NativePathPoint
{
    std::uint64_t segmentIndex = 0;
    double arcLength = 0.0;      // after clamping or wrapping
    double localArcLength = 0.0; // from the segment's start
    double parameter = 0.0;
    NativeDerivatives derivatives;
    NativeVector2D position;
    NativeVector2D tangent;
    NativeVector2D curvatureVector;
    NativeVector2D curvatureVectorRate;
    bool frameValid = false; // T, K and dK/ds are zero when false
};

// The eight frame values: position, T, K and dK/ds.
bool allFinite(const NativePathPoint &point);

// Lookup modes: clamp s to [0, total], or wrap it around a closed path.
enum NativeLookupMode : std::int32_t {
    ClampArcLength = 0,
    WrapArcLength = 1,
};

// Always yields a path: problems are reported in status, message and
// joinCountMismatch, and the path stays usable for lookups. An empty join
// list is padded with default joins; one of another wrong length is cut or
// padded and sets joinCountMismatch.
NativePath makeNativePath(std::vector<NativeSegment> segments, const std::vector<NativeJoin> &joins,
                          const NativeClosure &closure, const NativeArcLengthOptions &options);
// The last two steps of the construction.
void accumulateLengths(NativePath &path);
void validateNativePath(NativePath &path);

// Empty only for a path without segments. A point exactly on a segment
// boundary belongs to the later segment; NaN counts as 0.
std::optional<NativePathPoint> evaluateAtArcLength(const NativePath &path, double s,
                                                   std::int32_t mode = ClampArcLength);

NativeJoinAnalysis analyzeJoin(const NativePrimitive &first, const NativePrimitive &second,
                               const NativeJoin &join, const NativeJoinTolerances &tolerances);
std::vector<NativeJoinAnalysis> analyzeInteriorJoins(const NativePath &path,
                                                     const NativeJoinTolerances &tolerances);
// Present only for a closed path with segments.
std::optional<NativeJoinAnalysis> analyzeSeam(const NativePath &path,
                                              const NativeJoinTolerances &tolerances);
// 0 open, 5 no seam or disconnected, 4 degenerate, 3 a corner, 2 G1,
// 1 curvature continuous.
std::int32_t seamContinuityCode(const NativePath &path, const NativeJoinTolerances &tolerances);

} // namespace FirmwareMirror::NativeGeometry
