#pragma once

#include "planning/native/geometry/NativeJoin.h"
#include "planning/native/geometry/NativePrimitive.h"

#include <cstdint>
#include <optional>
#include <vector>

// How two primitives meet: disconnected, degenerate, a C0 corner, or G1 to
// G3 smooth, measured at the left primitive's end and the right one's start.
namespace FiberInkvane::NativeGeometry {

class NativePath;

struct NativeJoinTolerances
{
    double gap = 1e-7; // mm
    double angle = 1e-6; // rad
    double curvature = 1e-7; // 1/mm
    double curvatureRate = 1e-6; // 1/mm²
};

enum class NativeJoinContinuity : std::uint32_t {
    Disconnected = 0,
    Degenerate = 1,
    C0 = 2,
    G1 = 3,
    G2 = 4,
    G3 = 5,
};

enum class NativeSeamState : std::int32_t {
    Open = 0,
    Smooth = 1, // G2 or G3
    Tangent = 2, // G1
    Corner = 3, // C0
    Degenerate = 4,
    Disconnected = 5,
};

struct NativeJoinReport
{
    NativeJoinContinuity continuity = NativeJoinContinuity::Disconnected;
    NativeJoin join;
    double gap = 0.0;
    double angle = 0.0; // turning angle in [0, π]; 0 when not measured
    std::optional<double> leftCurvature;
    std::optional<double> rightCurvature;
    std::optional<double> leftCurvatureRate;
    std::optional<double> rightCurvatureRate;
    bool tangentBreak = false;
    bool intentConflict = false;
    bool curvatureContinuous = false;
};

NativeJoinReport classifyJoin(const NativePrimitive &left, const NativePrimitive &right, const NativeJoin &join,
                              const NativeJoinTolerances &tolerances);
// One report per interior join, joins[i] between segments i and i + 1.
std::vector<NativeJoinReport> classifyInteriorJoins(const NativePath &path, const NativeJoinTolerances &tolerances);
// Present only for a Closed path with segments: the last against the first.
std::optional<NativeJoinReport> classifySeam(const NativePath &path, const NativeJoinTolerances &tolerances);

} // namespace FiberInkvane::NativeGeometry
