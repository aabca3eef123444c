/*
 * Files copies of paths in a tree of nested boxes, so that a query can skip every branch whose box
 * misses the rectangle. An insert widens the root, then descends through the first child that
 * contains the new bounds and stops where none does; a leaf that grows too full is split into
 * quarters. The entries point into m_paths, so the copies must outlive the nodes, and clear()
 * drops both.
 */
#include "planning/legacy/nesting/SpatialQuadtree.h"

#include <algorithm>
#include <utility>

namespace {

// The first child, in the order 0..3, whose closed bounds hold `bounds`.
QuadtreeNode *quadtreeChildHolding(QuadtreeNode *node, const PathBounds &bounds)
{
    // Neighbouring quarters share their border, so bounds lying on it may suit two children; the
    // fixed order makes the choice unique. The node must have its children.
    for (const std::unique_ptr<QuadtreeNode> &child : node->children) {
        if (child->bounds.contains(bounds))
            return child.get();
    }
    return nullptr;
}

} // namespace

SpatialQuadtree::SpatialQuadtree()
    : m_root(std::make_unique<QuadtreeNode>())
{
}

void SpatialQuadtree::insert(const ClipperLib::Path &path, const PathBounds &bounds)
{
    // Each copy has its own allocation, so the entries' pointers stay valid when the vector grows.
    m_paths.push_back(std::make_unique<ClipperLib::Path>(path));
    const QuadtreeEntry entry{bounds, m_paths.back().get()};

    // The root grows first because a query gives up at a box it does not meet. Existing children
    // keep their old quarters, so paths beyond them stay in the root.
    PathBounds &rootBounds = m_root->bounds;
    rootBounds.minX = std::min(rootBounds.minX, bounds.minX);
    rootBounds.minY = std::min(rootBounds.minY, bounds.minY);
    rootBounds.maxX = std::max(rootBounds.maxX, bounds.maxX);
    rootBounds.maxY = std::max(rootBounds.maxY, bounds.maxY);

    if (!m_root->isLeaf()) {
        if (QuadtreeNode *child = quadtreeChildHolding(m_root.get(), bounds))
            insert(child, entry, 1);
        else
            m_root->entries.push_back(entry);
    } else {
        m_root->entries.push_back(entry);
        // The ninth entry triggers the split.
        if (int(m_root->entries.size()) > maxEntries)
            split(m_root.get(), 0);
    }
    ++m_count;
}

void SpatialQuadtree::insert(QuadtreeNode *node, const QuadtreeEntry &entry, int depth)
{
    if (!node->isLeaf()) {
        if (QuadtreeNode *child = quadtreeChildHolding(node, entry.bounds))
            insert(child, entry, depth + 1);
        else
            node->entries.push_back(entry);
        return;
    }
    node->entries.push_back(entry);
    if (int(node->entries.size()) > maxEntries && depth <= maxSplitDepth)
        split(node, depth);
}

void SpatialQuadtree::split(QuadtreeNode *node, int depth)
{
    if (depth > maxSplitDepth)
        return;
    // With x from 0 to 101 the middle is 50, and both halves include it, so no gap is left between
    // them.
    const PathBounds b = node->bounds;
    const ClipperLib::cInt midX = (b.minX + b.maxX) / 2;
    const ClipperLib::cInt midY = (b.minY + b.maxY) / 2;
    const PathBounds quarters[4] = {
        {b.minX, b.minY, midX, midY},
        {midX, b.minY, b.maxX, midY},
        {b.minX, midY, midX, b.maxY},
        {midX, midY, b.maxX, b.maxY},
    };
    for (int i = 0; i < 4; ++i) {
        node->children[std::size_t(i)] = std::make_unique<QuadtreeNode>();
        node->children[std::size_t(i)]->bounds = quarters[i];
    }

    std::vector<QuadtreeEntry> kept;
    for (const QuadtreeEntry &entry : node->entries) {
        if (QuadtreeNode *child = quadtreeChildHolding(node, entry.bounds))
            child->entries.push_back(entry);
        else
            kept.push_back(entry);
    }
    node->entries = std::move(kept);

    // Entries that all fall into one quarter would be split again and again; the depth check ends
    // this, and nodes at depth 10 hold any number.
    for (const std::unique_ptr<QuadtreeNode> &child : node->children) {
        if (int(child->entries.size()) > maxEntries)
            split(child.get(), depth + 1);
    }
}

void SpatialQuadtree::query(const QuadtreeNode *node, const PathBounds &rect,
                            std::vector<const ClipperLib::Path *> &out)
{
    // Everything below lies within this box, so the whole branch can be skipped.
    if (!node->bounds.meets(rect))
        return;
    for (const QuadtreeEntry &entry : node->entries) {
        if (entry.bounds.meets(rect))
            out.push_back(entry.path);
    }
    if (node->isLeaf())
        return;
    for (const std::unique_ptr<QuadtreeNode> &child : node->children)
        query(child.get(), rect, out);
}

void SpatialQuadtree::query(const PathBounds &rect, std::vector<const ClipperLib::Path *> &out) const
{
    query(m_root.get(), rect, out);
}

void SpatialQuadtree::clear()
{
    // Pointers handed out by earlier queries dangle from here on.
    m_root = std::make_unique<QuadtreeNode>();
    m_paths.clear();
    m_count = 0;
}
