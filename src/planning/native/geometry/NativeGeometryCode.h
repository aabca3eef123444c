#pragma once

#include <cstdint>

namespace FiberInkvane::NativeGeometry {

// Shared by path validation and span extraction.
enum class NativeGeometryCode : std::int32_t {
    Ok = 0,
    EmptyPath = 1,
    NonFiniteBoundary = 2,
    BoundaryOutside = 3,
    ZeroLengthSpan = 4,
    Disconnected = 5,
    Degenerate = 6,
    InvalidProvenance = 7,
    TopologyFailure = 8,
};

} // namespace FiberInkvane::NativeGeometry
