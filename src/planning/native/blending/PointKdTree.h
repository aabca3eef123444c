#pragma once

#include "planning/native/geometry/NativeVec2.h"

#include <cstdint>
#include <vector>

namespace FiberInkvane::NativeGeometry {

// A two-dimensional tree for nearest-point queries over points it does not
// own: the points must outlive the tree. Medians are chosen by a strict total
// order (the axis coordinate, then the other, then the index), so equal
// coordinates still give one deterministic tree.
class PointKdTree
{
public:
    struct Node
    {
        std::uint64_t point = 0; // index into the points
        std::int32_t left = -1;
        std::int32_t right = -1;
        std::int32_t axis = 0; // 0 splits by x, 1 by y
    };

    static PointKdTree build(const std::vector<NativeVec2> &points);

    // Squared distance to the nearest point; +∞ for an empty tree.
    double nearestSquaredDistance(NativeVec2 query) const;

    const std::vector<NativeVec2> *points = nullptr;
    std::vector<std::uint64_t> indices;
    std::vector<Node> nodes;
    std::int32_t root = -1;

private:
    std::int32_t buildRange(std::size_t lo, std::size_t hi, std::uint32_t depth);
    void visit(std::int32_t node, NativeVec2 query, double &best) const;
};

} // namespace FiberInkvane::NativeGeometry
