#pragma once

#include <cstdint>

namespace InkvaneNativePath {

// A position-versus-time trace of the axes, read sample by sample.
class AxisPositionSource
{
public:
    virtual ~AxisPositionSource() = default;
    // The axis position of a sample, in steps, and the timer ticks from the
    // sample before it; false when there is no such sample (yet).
    virtual bool positionAt(std::uint64_t sampleIndex, std::uint32_t axis, float &position,
                            std::uint32_t &ticksToSample) = 0;
    // No sample will follow the last one.
    virtual bool finished() = 0;
};

} // namespace InkvaneNativePath
