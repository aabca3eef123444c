/*
 * Limits how much of a polyline one planning chunk takes. chunkLimits gathers the caps and budgets
 * of a run configuration into one struct, and chunkCapacityEnd walks the segments with it until a
 * limit is exceeded. chunkSubdivision uses the same spacing and grid budget to cut long segments
 * into pieces.
 */
#include "firmware/native/NativeChunkSizing.h"

#include "firmware/native/NativePolylineConditioning.h"

#include <cmath>

namespace InkvaneNativePath {

double chunkGridSpacing(const NativePlannerSettings &planner)
{
    return planner.maxGridSpacing > 0.0 ? planner.maxGridSpacing : 1.0;
}

std::uint64_t chunkGridBudget(const NativePathRunConfig &config)
{
    if (config.gridBudget != 0)
        return config.gridBudget;
    const std::uint64_t scaled = 6 * config.planner.maxGridPoints;
    // With maxGridPoints at 28 the product is 168 and the budget 16; at 29 it is 174 and the
    // budget 17.
    return scaled >= 170 ? scaled / 10 : 16;
}

NativeChunkLimits chunkLimits(const NativePathRunConfig &config, std::uint64_t segmentCap)
{
    NativeChunkLimits limits;
    limits.segmentCap = segmentCap;
    if (config.memoryBudget) {
        limits.memoryLimited = true;
        // Dividing first keeps the product from overflowing; 1009 bytes give 100 * 8 = 800.
        limits.memoryLimit = config.memoryBudget() / 10 * 8;
    }
    limits.gridBudget = chunkGridBudget(config);
    limits.spacing = chunkGridSpacing(config.planner);
    limits.bytesPerSegment = config.bytesPerSegment;
    limits.bytesPerGridPoint = config.bytesPerGridPoint;
    limits.fixedBytes = config.fixedBytes;
    return limits;
}

std::uint64_t chunkSubdivision(double length, const NativePathRunConfig &config)
{
    return subdivisionCount(length, chunkGridSpacing(config.planner), chunkGridBudget(config));
}

std::size_t chunkCapacityEnd(const NativePoint2D *points, std::size_t count, const NativeChunkLimits &limits,
                             bool &overCapacity)
{
    overCapacity = false;
    if (count < 2)
        return count == 0 ? 0 : count - 1;
    std::uint64_t cost = 1;
    for (std::size_t s = 1; s < count; ++s) {
        const double length = std::hypot(points[s].x - points[s - 1].x, points[s].y - points[s - 1].y);
        cost += pieceGridCost(length / 2.0, limits.spacing);
        const bool over = (limits.segmentCap != 0 && s > limits.segmentCap)
            || (limits.memoryLimited
                && limits.memoryLimit < limits.fixedBytes + limits.bytesPerSegment * s + limits.bytesPerGridPoint * cost)
            || cost > limits.gridBudget;
        // Segment s ends at points[s], so a limit broken by it ends the chunk one point earlier.
        if (over && s > 1) {
            overCapacity = true;
            return s - 1;
        }
    }
    return count - 1;
}

} // namespace InkvaneNativePath
