#pragma once

#include "firmware/native/NativePathRunConfig.h"
#include "firmware/native/NativePoint2D.h"

#include <cstddef>
#include <cstdint>

// How much of a polyline one planning chunk may take: the segment cap, the
// memory estimate and the planner's grid budget, shared by the contour
// streamer and the one-shot run.
namespace InkvaneNativePath {

struct NativeChunkLimits
{
    std::uint64_t segmentCap = 0; // 0: no cap
    bool memoryLimited = false;
    std::uint64_t memoryLimit = 0; // bytes
    std::uint64_t gridBudget = 0;
    double spacing = 1.0;
    std::uint64_t bytesPerSegment = 0;
    std::uint64_t bytesPerGridPoint = 0;
    std::uint64_t fixedBytes = 0;
};

// The length unit of the grid cost: the planner's maxGridSpacing, 1 when
// that is not positive.
double chunkGridSpacing(const NativePlannerSettings &planner);
// gridBudget, else 6 maxGridPoints / 10, but 16 when 6 maxGridPoints < 170.
std::uint64_t chunkGridBudget(const NativePathRunConfig &config);
// Asks memoryBudget (when set) now; eight tenths of it are used.
NativeChunkLimits chunkLimits(const NativePathRunConfig &config, std::uint64_t segmentCap);
// Pieces of equal length a segment of the given length is cut into.
std::uint64_t chunkSubdivision(double length, const NativePathRunConfig &config);

// The last index of points[0 .. count - 1] that a chunk starting at points[0]
// may reach. overCapacity tells whether a limit cut the chunk short; a
// limit broken by the first segment alone is ignored.
std::size_t chunkCapacityEnd(const NativePoint2D *points, std::size_t count, const NativeChunkLimits &limits,
                             bool &overCapacity);

} // namespace InkvaneNativePath
