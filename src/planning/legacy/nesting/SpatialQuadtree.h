#pragma once

#include "planning/legacy/nesting/PathBounds.h"

#include <polyclipping/clipper.hpp>

#include <array>
#include <memory>
#include <vector>

// One indexed path: its bounds and the tree's own copy of the path.
struct QuadtreeEntry
{
    PathBounds bounds;
    const ClipperLib::Path *path = nullptr;
};

// A node covers `bounds`; it is a leaf when it has no children, otherwise it
// has all four: 0 lower x and y, 1 higher x lower y, 2 lower x higher y,
// 3 higher x and y. Entries that no child contains stay in the node.
struct QuadtreeNode
{
    PathBounds bounds;
    std::vector<QuadtreeEntry> entries;
    std::array<std::unique_ptr<QuadtreeNode>, 4> children;

    bool isLeaf() const { return !children[0]; }
};

// Spatial index of the paths placed so far, so that a placement test meets
// only the parts whose bounding rectangles meet the candidate's. The root
// starts as an empty leaf at the zero rectangle and grows with every path,
// so its bounds always include the origin.
class SpatialQuadtree
{
public:
    // A node holding more than this many entries is split...
    static constexpr int maxEntries = 8;
    // ...as long as its depth (root 0) is at most this.
    static constexpr int maxSplitDepth = 9;

    SpatialQuadtree();

    // Grows the root to hold `bounds`, files a copy of `path` and counts it.
    void insert(const ClipperLib::Path &path, const PathBounds &bounds);

    // Files `entry` below `node`, which lies at `depth`.
    void insert(QuadtreeNode *node, const QuadtreeEntry &entry, int depth);

    // Appends the paths of every entry below `node` whose bounds meet `rect`
    // (touching counts): a node's own entries before its children's, depth
    // first, once per entry.
    static void query(const QuadtreeNode *node, const PathBounds &rect,
                      std::vector<const ClipperLib::Path *> &out);
    void query(const PathBounds &rect, std::vector<const ClipperLib::Path *> &out) const;

    // Replaces the node's children by four new quarters and moves each entry
    // into the first quarter that contains it; does nothing beyond maxSplitDepth.
    void split(QuadtreeNode *node, int depth);

    // Drops every node and path: back to the empty root at the zero rectangle.
    void clear();

    const QuadtreeNode *root() const { return m_root.get(); }
    QuadtreeNode *root() { return m_root.get(); }
    int count() const { return m_count; }

private:
    std::unique_ptr<QuadtreeNode> m_root;
    // Owns the copies the entries point to; they live as long as the tree.
    std::vector<std::unique_ptr<ClipperLib::Path>> m_paths;
    int m_count = 0;
};
