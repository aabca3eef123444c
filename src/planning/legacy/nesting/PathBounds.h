#pragma once

#include <polyclipping/clipper.hpp>

// The closed integer bounding rectangle of a ClipperLib path: a point on an
// edge is inside. An empty path has the zero rectangle.
struct PathBounds
{
    ClipperLib::cInt minX = 0;
    ClipperLib::cInt minY = 0;
    ClipperLib::cInt maxX = 0;
    ClipperLib::cInt maxY = 0;

    // True when `other` lies wholly inside these bounds (edges included).
    bool contains(const PathBounds &other) const
    {
        return other.minX >= minX && other.maxX <= maxX && other.minY >= minY && other.maxY <= maxY;
    }

    // True when the two closed rectangles share at least one point, so
    // rectangles that only touch along an edge or at a corner meet.
    bool meets(const PathBounds &other) const
    {
        return maxX >= other.minX && other.maxX >= minX && maxY >= other.minY && other.maxY >= minY;
    }
};
