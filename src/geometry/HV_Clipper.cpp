/*
 * Converts millimetre polygons to Clipper's integer paths, runs boolean operations and offsets on
 * them, and turns the results back into closed polygons. The booleans share runBoolean() and
 * differ in their operation and fill rules. An offset starts from an OffsetContours: groupShapes()
 * can first sort its contours into outers with their holes, keepOuterOnly() can drop what a
 * rectangle already covers, and offset() then works in spatially sorted batches or hands the input
 * to Clipper in one go. Coordinates pass through toUnits(), which throws for values outside
 * Clipper's range, so these calls can end in a clipperException.
 */
#include "geometry/HV_Clipper.h"

#include "geometry/PolylineUtils.h"

#include <algorithm>
#include <cmath>
#include <numeric>

using namespace ClipperLib;

namespace {

constexpr double kUnitsPerMillimetre = 1000.0;
constexpr int kOffsetBatchSize = 16;
constexpr int kMaxRectangles = 32;

struct Box
{
    cInt minX = 0;
    cInt minY = 0;
    cInt maxX = 0;
    cInt maxY = 0;

    bool within(const Box &outer) const
    {
        return minX >= outer.minX && minY >= outer.minY && maxX <= outer.maxX && maxY <= outer.maxY;
    }
    bool operator==(const Box &other) const
    {
        return minX == other.minX && minY == other.minY && maxX == other.maxX && maxY == other.maxY;
    }
};

// The box of an empty path is the empty box at the origin.
Box boxOf(const Path &path)
{
    Box box;
    if (path.empty())
        return box;
    box.minX = box.maxX = path.front().X;
    box.minY = box.maxY = path.front().Y;
    for (const IntPoint &p : path) {
        box.minX = std::min(box.minX, p.X);
        box.maxX = std::max(box.maxX, p.X);
        box.minY = std::min(box.minY, p.Y);
        box.maxY = std::max(box.maxY, p.Y);
    }
    return box;
}

JoinType clipperJoin(int joinType)
{
    switch (joinType) {
    case HV_Clipper::RoundCorners:
        return jtRound;
    case HV_Clipper::MiterCorners:
        return jtMiter;
    default:
        return jtSquare;
    }
}

EndType openEndType(int joinType)
{
    return joinType == HV_Clipper::RoundCorners ? etOpenRound : etOpenSquare;
}

// Reads just the top level of the tree, so holes and the islands inside them are left out.
// Contours with fewer than three points enclose no area and are skipped.
QList<QPolygonF> outerContours(const HV_Clipper &clipper, const PolyTree &tree)
{
    QList<QPolygonF> result;
    for (int i = 0; i < tree.ChildCount(); ++i) {
        const Path &contour = tree.Childs.at(i)->Contour;
        if (contour.size() >= 3)
            result.append(clipper.toPolygon(contour));
    }
    return result;
}

QList<QPolygonF> runBoolean(const HV_Clipper &clipper, const QList<QPolygonF> &subject,
                            const QList<QPolygonF> *clips, ClipType type, PolyFillType subjectFill,
                            PolyFillType clipFill)
{
    Clipper c;
    c.AddPaths(clipper.toPaths(subject), ptSubject, true);
    if (clips)
        c.AddPaths(clipper.toPaths(*clips), ptClip, true);
    Paths solution;
    c.Execute(type, solution, subjectFill, clipFill);
    return clipper.toPolygons(solution);
}

// One unit of a batched offset: a shape group, a single contour or an open
// polyline, with the centre-based sort key of its (outer) box.
struct OffsetItem
{
    std::size_t first = 0;
    std::size_t end = 0;
    bool open = false;
    double keyX = 0;
    double keyY = 0;
};

void setKey(OffsetItem &item, const Path &path)
{
    const Box box = boxOf(path);
    item.keyX = double(box.minX) + double(box.maxX);
    item.keyY = double(box.minY) + double(box.maxY);
}

// Splits the input into units that may be offset in different batches. With valid groups a unit is
// an outer contour plus its holes. Without them, single contours are independent only if holes do
// not matter, so the list stays empty unless outerOnly is set, and offset() then takes its single
// pass.
std::vector<OffsetItem> offsetItems(const HV_Clipper::OffsetContours &contours, bool withOpen,
                                    bool outerOnly)
{
    std::vector<OffsetItem> items;
    const std::size_t closedCount = contours.closed.size();
    if (contours.hasValidGroups()) {
        const auto &starts = contours.groupStarts;
        for (std::size_t g = 0; g < starts.size(); ++g) {
            OffsetItem item;
            item.first = std::size_t(starts[g]);
            // A group ends where the next one starts, and the last ends with closed: starts 0, 3,
            // 5 over 8 contours give 0-2, 3-4 and 5-7.
            item.end = g + 1 < starts.size() ? std::size_t(starts[g + 1]) : closedCount;
            setKey(item, contours.closed[item.first]);
            items.push_back(item);
        }
    } else if (outerOnly) {
        for (std::size_t i = 0; i < closedCount; ++i) {
            OffsetItem item;
            item.first = i;
            item.end = i + 1;
            setKey(item, contours.closed[i]);
            items.push_back(item);
        }
    } else {
        return items;
    }
    if (withOpen) {
        for (std::size_t i = 0; i < contours.open.size(); ++i) {
            OffsetItem item;
            item.first = i;
            item.end = i + 1;
            item.open = true;
            setKey(item, contours.open[i]);
            items.push_back(item);
        }
    }
    return items;
}

// Walking the four corners cyclically, each step moves along one axis only,
// every corner is a corner of the box and every box corner is visited.
bool isAxisRectangle(const Path &path, Box *box)
{
    const std::size_t count = path.size();
    if (count != 4 && !(count == 5 && path[4] == path[0]))
        return false;
    const Path corners(path.begin(), path.begin() + 4);
    *box = boxOf(corners);
    if (box->minX == box->maxX || box->minY == box->maxY)
        return false;
    bool seen[4] = {false, false, false, false};
    for (std::size_t i = 0; i < 4; ++i) {
        const IntPoint &a = corners[i];
        const IntPoint &b = corners[(i + 1) % 4];
        if ((a.X != b.X) == (a.Y != b.Y))
            return false;
        const bool left = a.X == box->minX;
        const bool top = a.Y == box->minY;
        if ((!left && a.X != box->maxX) || (!top && a.Y != box->maxY))
            return false;
        // Corners are numbered 0 top left, 1 top right, 2 bottom left, 3 bottom right, with top
        // meaning the smaller Y. The path (0,0), (10,0), (10,5), (10,0) passes the step tests but
        // visits 0, 1, 3, 1, so the missing 2 rejects it.
        seen[(left ? 0 : 1) + (top ? 0 : 2)] = true;
    }
    return seen[0] && seen[1] && seen[2] && seen[3];
}

// The error Clipper itself raises for a coordinate outside its range.
[[noreturn]] void throwRangeError()
{
    throw clipperException("Coordinate outside allowed range");
}

struct Rectangle
{
    Box box;
    std::size_t index = 0;
    double area = 0;
};

} // namespace

// The cast drops the fraction toward zero: 1.2346 mm becomes 1234 units and -1.2346 mm becomes
// -1234.
cInt HV_Clipper::toUnits(double millimetres)
{
    const double scaled = millimetres * kUnitsPerMillimetre;
    // Written so that NaN fails too; the cast below is then always defined.
    if (!(std::fabs(scaled) <= double(hiRange)))
        throwRangeError();
    return cInt(scaled);
}

bool HV_Clipper::isOffsetDeltaInRange(double delta, int joinType, double miterLimit)
{
    // Clipper moves a vertex by at most delta times the miter limit (twice
    // delta for the other joins and the ends) and rounds the result to an
    // integer; with coordinates within its range that sum must stay defined.
    const double reach = joinType == MiterCorners ? std::max(2.0, miterLimit) : 2.0;
    return std::fabs(delta) * reach <= double(hiRange) / 2;
}

bool HV_Clipper::OffsetContours::hasValidGroups() const
{
    // The search below proves the order, so checking the last start here bounds the others too.
    // Starts without closed contours fail as well, since 0 is not below a size of 0.
    if (groupStarts.empty() || groupStarts.front() != 0 || groupStarts.back() >= closed.size())
        return false;
    return std::adjacent_find(groupStarts.begin(), groupStarts.end(),
                              [](std::uint64_t a, std::uint64_t b) { return b <= a; })
        == groupStarts.end();
}

// An empty polygon becomes an empty path, so paths keep the positions of their polygons. The first
// point is repeated at the end unless the ends already match.
Paths HV_Clipper::toPaths(const QList<QPolygonF> &polygons) const
{
    Paths paths;
    paths.reserve(std::size_t(polygons.size()));
    for (const QPolygonF &polygon : polygons) {
        Path path;
        if (!polygon.isEmpty()) {
            const bool needsClosing = !pointsEqual(polygon.first(), polygon.last());
            path.reserve(std::size_t(polygon.size()) + (needsClosing ? 1 : 0));
            for (const QPointF &p : polygon)
                path.emplace_back(toUnits(p.x()), toUnits(p.y()));
            if (needsClosing)
                path.push_back(path.front());
        }
        paths.push_back(std::move(path));
    }
    return paths;
}

QPolygonF HV_Clipper::toPolygon(const Path &path) const
{
    QPolygonF polygon;
    if (path.empty())
        return polygon;
    polygon.reserve(int(path.size()) + 1);
    for (const IntPoint &p : path)
        polygon.append(QPointF(p.X / kUnitsPerMillimetre, p.Y / kUnitsPerMillimetre));
    polygon.append(polygon.first());
    return polygon;
}

QList<QPolygonF> HV_Clipper::toPolygons(const Paths &paths) const
{
    QList<QPolygonF> polygons;
    polygons.reserve(int(paths.size()));
    for (const Path &path : paths)
        polygons.append(toPolygon(path));
    return polygons;
}

QList<QPolygonF> HV_Clipper::unite(const QList<QPolygonF> &polygons) const
{
    return runBoolean(*this, polygons, nullptr, ctUnion, pftNonZero, pftNonZero);
}

QList<QPolygonF> HV_Clipper::uniteEvenOdd(const QList<QPolygonF> &polygons) const
{
    return runBoolean(*this, polygons, nullptr, ctUnion, pftEvenOdd, pftEvenOdd);
}

// Clips use the non-zero rule so that two overlapping clips of the same direction both cut; under
// even-odd their overlap would be left standing.
QList<QPolygonF> HV_Clipper::subtract(const QList<QPolygonF> &subject,
                                      const QList<QPolygonF> &clips) const
{
    return runBoolean(*this, subject, &clips, ctDifference, pftEvenOdd, pftNonZero);
}

QList<QPolygonF> HV_Clipper::intersect(const QList<QPolygonF> &a, const QList<QPolygonF> &b) const
{
    return runBoolean(*this, a, &b, ctIntersection, pftEvenOdd, pftEvenOdd);
}

// Results are not in input order: the processed closed polygons come first, then the open and
// empty ones.
QList<QPolygonF> HV_Clipper::cleanPolygons(const QList<QPolygonF> &polygons, bool unite) const
{
    QList<QPolygonF> closed;
    QList<QPolygonF> passThrough;
    for (const QPolygonF &polygon : polygons) {
        if (!polygon.isEmpty() && pointsEqual(polygon.first(), polygon.last()))
            closed.append(polygon);
        else
            passThrough.append(polygon);
    }
    if (closed.isEmpty())
        return passThrough;

    const Paths paths = toPaths(closed);
    Paths solution;
    if (unite) {
        Clipper c;
        c.StrictlySimple(true);
        c.PreserveCollinear(true);
        c.AddPaths(paths, ptSubject, true);
        c.Execute(ctUnion, solution, pftNonZero, pftNonZero);
    } else {
        SimplifyPolygons(paths, solution, pftEvenOdd);
    }
    return toPolygons(solution) + passThrough;
}

double HV_Clipper::offsetArcTolerance(float distance, int joinType, double arcTolerance)
{
    if (joinType != RoundCorners)
        return 0.25;
    if (arcTolerance > 0)
        return arcTolerance;
    // The tolerance grows with the distance: 0.5 mm gives 500 * 0.0012 = 0.6 units, while 0.1 mm
    // gives 0.12 and is raised to the floor of 0.25. The absolute value makes inward offsets match
    // outward ones.
    return std::max(std::fabs(double(distance)) * kUnitsPerMillimetre * 0.0012, 0.25);
}

QList<QPolygonF> HV_Clipper::offset(const OffsetContours &contours, float distance, int joinType,
                                    bool outerOnly, double miterLimit, double arcTolerance) const
{
    const JoinType join = clipperJoin(joinType);
    const EndType openEnd = openEndType(joinType);
    const double tolerance = offsetArcTolerance(distance, joinType, arcTolerance);
    const double delta = double(distance * float(kUnitsPerMillimetre));
    const bool withOpen = distance > 0;
    if (!isOffsetDeltaInRange(delta, joinType, miterLimit))
        throwRangeError();

    std::vector<OffsetItem> items = offsetItems(contours, withOpen, outerOnly);
    if (items.size() > std::size_t(kOffsetBatchSize)) {
        std::stable_sort(items.begin(), items.end(), [](const OffsetItem &a, const OffsetItem &b) {
            return a.keyX < b.keyX || (a.keyX == b.keyX && a.keyY < b.keyY);
        });
        // Batch results may overlap, so they are always united once more.
        Clipper united;
        for (std::size_t start = 0; start < items.size(); start += kOffsetBatchSize) {
            ClipperOffset batch(miterLimit, tolerance);
            const std::size_t stop = std::min(items.size(), start + kOffsetBatchSize);
            for (std::size_t i = start; i < stop; ++i) {
                const OffsetItem &item = items[i];
                if (item.open) {
                    batch.AddPath(contours.open[item.first], join, openEnd);
                    continue;
                }
                // A group goes into one batch whole, so its holes are offset together with the
                // outer contour they belong to.
                for (std::size_t c = item.first; c < item.end; ++c)
                    batch.AddPath(contours.closed[c], join, etClosedPolygon);
            }
            Paths batchResult;
            batch.Execute(batchResult, delta);
            united.AddPaths(batchResult, ptSubject, true);
        }
        if (outerOnly) {
            PolyTree tree;
            united.Execute(ctUnion, tree, pftNonZero, pftNonZero);
            return outerContours(*this, tree);
        }
        Paths solution;
        // Batch results wind outers and holes in opposite directions, so the non-zero rule merges
        // overlapping shapes and keeps holes that nothing else covers.
        united.Execute(ctUnion, solution, pftNonZero, pftNonZero);
        return toPolygons(solution);
    }

    // Reached with few items or with none, the latter when ungrouped contours may contain holes
    // that must stay with their outers in one call.
    ClipperOffset single(miterLimit, tolerance);
    single.AddPaths(contours.closed, join, etClosedPolygon);
    if (withOpen)
        single.AddPaths(contours.open, join, openEnd);
    if (outerOnly) {
        PolyTree tree;
        single.Execute(tree, delta);
        return outerContours(*this, tree);
    }
    Paths solution;
    single.Execute(solution, delta);
    return toPolygons(solution);
}

// Works in two stages: windings are first set from nesting depth, then a union under the positive
// rule yields a tree whose levels alternate between outer contours and holes, which is flattened
// back into closed. The old contents and order of closed are lost, and starts is rewritten to
// match.
void HV_Clipper::OffsetContours::groupShapes(std::vector<std::uint64_t> &starts)
{
    const std::size_t count = closed.size();
    std::vector<Box> boxes(count);
    std::vector<double> areas(count);
    for (std::size_t i = 0; i < count; ++i) {
        boxes[i] = boxOf(closed[i]);
        areas[i] = std::fabs(Area(closed[i]));
    }
    std::vector<std::size_t> order(count);
    std::iota(order.begin(), order.end(), std::size_t(0));
    // With the largest first, whatever can contain a contour comes before it, so the inner loop
    // needs to look at earlier entries only.
    std::stable_sort(order.begin(), order.end(),
                     [&areas](std::size_t a, std::size_t b) { return areas[a] > areas[b]; });

    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t a = order[k];
        int depth = 0;
        for (std::size_t j = 0; j < k; ++j) {
            const std::size_t c = order[j];
            // Requiring a strictly larger area keeps duplicates from counting as nested in each
            // other; the box test avoids the costlier point tests.
            if (!(areas[c] > areas[a]) || !boxes[a].within(boxes[c]))
                continue;
            for (const IntPoint &vertex : closed[a]) {
                // PointInPolygon gives 1 inside, 0 outside and -1 on the boundary. A boundary
                // vertex decides nothing, so the next one is asked; if every vertex is on the
                // boundary the depth stays as it is.
                const int where = PointInPolygon(vertex, closed[c]);
                if (where == -1)
                    continue;
                depth += where;
                break;
            }
        }
        // An outer, its hole and an island in the hole have depths 0, 1 and 2 and are wound
        // positive, negative, positive. The winding sums are then 1, 0 and 1, so the positive rule
        // fills the ring and the island but not the hole.
        const bool wantPositive = depth % 2 == 0;
        if (Orientation(closed[a]) != wantPositive)
            ReversePath(closed[a]);
    }

    Clipper c;
    c.AddPaths(closed, ptSubject, true);
    PolyTree tree;
    c.Execute(ctUnion, tree, pftPositive, pftPositive);

    closed.clear();
    starts.clear();
    // Depth-first over the holes, so that islands inside a hole form groups
    // of their own right after the group of the shape around them.
    std::vector<std::pair<const PolyNode *, int>> stack;
    // A stack entry is a node whose children are outer contours, the root or a hole, with the
    // index of the child to visit next.
    stack.emplace_back(&tree, 0);
    while (!stack.empty()) {
        auto &top = stack.back();
        if (top.second >= top.first->ChildCount()) {
            stack.pop_back();
            continue;
        }
        // The index is advanced before new entries are pushed, since growing the vector may
        // invalidate the top reference.
        const PolyNode *outer = top.first->Childs.at(std::size_t(top.second++));
        starts.push_back(closed.size());
        closed.push_back(outer->Contour);
        for (const PolyNode *hole : outer->Childs)
            closed.push_back(hole->Contour);
        // Pushed in reverse so that the first hole is walked first.
        for (auto it = outer->Childs.rbegin(); it != outer->Childs.rend(); ++it)
            stack.emplace_back(*it, 0);
    }
}

// A rectangle fills its box, so comparing boxes is enough to prove that a path lies inside it. The
// boxes are copied out first, so paths can be moved while later ones are still being tested.
void HV_Clipper::OffsetContours::keepOuterOnly()
{
    std::vector<Rectangle> rectangles;
    for (std::size_t i = 0; i < closed.size(); ++i) {
        Rectangle rectangle;
        if (!isAxisRectangle(closed[i], &rectangle.box))
            continue;
        rectangle.index = i;
        rectangle.area = double(rectangle.box.maxX - rectangle.box.minX)
            * double(rectangle.box.maxY - rectangle.box.minY);
        rectangles.push_back(rectangle);
    }
    if (rectangles.empty())
        return;
    if (rectangles.size() > std::size_t(kMaxRectangles)) {
        std::sort(rectangles.begin(), rectangles.end(), [](const Rectangle &a, const Rectangle &b) {
            return a.area > b.area || (a.area == b.area && a.index < b.index);
        });
        rectangles.resize(kMaxRectangles);
    }

    // An empty path has no extent to test and is kept.
    const auto enclosed = [&rectangles](const Path &path, std::size_t ownIndex, bool isClosed) {
        if (path.empty())
            return false;
        const Box box = boxOf(path);
        for (const Rectangle &rectangle : rectangles) {
            if (!box.within(rectangle.box))
                continue;
            // Keeps a rectangle from being enclosed by itself, and keeps one of several equal
            // ones. With equal rectangles at 2 and 5, contour 2 skips both and stays, while
            // contour 5 is enclosed by rectangle 2 and goes.
            if (isClosed && box == rectangle.box && rectangle.index >= ownIndex)
                continue;
            return true;
        }
        return false;
    };

    Paths keptClosed;
    for (std::size_t i = 0; i < closed.size(); ++i) {
        if (!enclosed(closed[i], i, true))
            keptClosed.push_back(std::move(closed[i]));
    }
    closed = std::move(keptClosed);
    Paths keptOpen;
    for (std::size_t i = 0; i < open.size(); ++i) {
        if (!enclosed(open[i], 0, false))
            keptOpen.push_back(std::move(open[i]));
    }
    open = std::move(keptOpen);
}
