/*
 * Splits a point set at medians, alternating between x and y, and finds nearest distances by
 * searching the nearer side first and skipping sides that cannot improve the result. The build
 * starts from the index list 0 to n-1, which buildRange reorders in place while appending nodes.
 * Queries walk those nodes by number and read coordinates through the stored points pointer.
 */
#include "planning/native/blending/PointKdTree.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace FiberInkvane::NativeGeometry {

PointKdTree PointKdTree::build(const std::vector<NativeVec2> &points)
{
    PointKdTree tree;
    tree.points = &points;
    tree.indices.resize(points.size());
    std::iota(tree.indices.begin(), tree.indices.end(), std::uint64_t{0});
    tree.nodes.reserve(points.size());
    tree.root = tree.buildRange(0, points.size(), 0);
    return tree;
}

std::int32_t PointKdTree::buildRange(std::size_t lo, std::size_t hi, std::uint32_t depth)
{
    if (lo >= hi)
        return -1;
    // For lo 0 and hi 5 the middle is 2, leaving two points on each side, so the depth grows with
    // the logarithm of the count.
    const std::size_t mid = lo + (hi - lo) / 2;
    const std::int32_t axis = static_cast<std::int32_t>(depth % 2);
    const std::vector<NativeVec2> &p = *points;
    const auto less = [&p, axis](std::uint64_t a, std::uint64_t b) {
        const double a1 = axis == 0 ? p[a].x : p[a].y;
        const double b1 = axis == 0 ? p[b].x : p[b].y;
        if (a1 != b1)
            return a1 < b1;
        const double a2 = axis == 0 ? p[a].y : p[a].x;
        const double b2 = axis == 0 ? p[b].y : p[b].x;
        if (a2 != b2)
            return a2 < b2;
        return a < b;
    };
    std::nth_element(indices.begin() + lo, indices.begin() + mid, indices.begin() + hi, less);
    const std::int32_t number = static_cast<std::int32_t>(nodes.size());
    // The node is appended before its children, so its number is known first and the root is node
    // 0; the links are filled in after the recursion.
    nodes.push_back({indices[mid], -1, -1, axis});
    const std::int32_t left = buildRange(lo, mid, depth + 1);
    const std::int32_t right = buildRange(mid + 1, hi, depth + 1);
    nodes[number].left = left;
    nodes[number].right = right;
    return number;
}

void PointKdTree::visit(std::int32_t node, NativeVec2 query, double &best) const
{
    while (node >= 0) {
        const Node &n = nodes[node];
        const NativeVec2 point = (*points)[n.point];
        const NativeVec2 d = query - point;
        best = std::min(best, dot(d, d));
        const double diff = n.axis == 0 ? query.x - point.x : query.y - point.y;
        const std::int32_t nearChild = diff < 0.0 ? n.left : n.right;
        const std::int32_t farChild = diff < 0.0 ? n.right : n.left;
        visit(nearChild, query, best);
        // The far side lies at least |diff| away. With best 4 and diff 3, 4 >= 9 fails and that
        // side is skipped; a NaN also ends the search here.
        if (!(best >= diff * diff))
            return;
        node = farChild;
    }
}

double PointKdTree::nearestSquaredDistance(NativeVec2 query) const
{
    double best = HUGE_VAL;
    if (points)
        visit(root, query, best);
    return best;
}

} // namespace FiberInkvane::NativeGeometry
