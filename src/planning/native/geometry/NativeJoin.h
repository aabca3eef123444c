#pragma once

#include <cstdint>

namespace FiberInkvane::NativeGeometry {

// Values outside the named ones are kept as given and ask for nothing.
enum class NativeJoinIntent : std::int32_t {
    AutoClassify = 0, // decided from the measured continuity
    RequireSmooth = 1, // declared at least tangent-continuous
    PreserveCorner = 2,
    PreserveCusp = 3, // never blended, always stopped at
};

// Values outside the named ones act like Default.
enum class NativeStopPolicy : std::int32_t {
    Default = 0,
    AllowLocalBlend = 1, // may move the path by up to blendTolerance
    MustStop = 2,
};

// All zero by default.
struct NativeJoin
{
    NativeJoinIntent intent = NativeJoinIntent::AutoClassify;
    NativeStopPolicy stopPolicy = NativeStopPolicy::Default;
    double blendTolerance = 0.0; // mm
};

// Consumers test for Closed: any other value acts as Open.
enum class NativeClosure : std::int32_t {
    Open = 0,
    Closed = 1,
};

} // namespace FiberInkvane::NativeGeometry
