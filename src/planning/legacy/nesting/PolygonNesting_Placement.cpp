/*
 * Turns contours into Clipper paths, groups them into parts and places the parts on the sheet one
 * after another. For each group placeGroups asks for the free regions left by the parts placed so
 * far and scans them, while tryPlaceGroup tests each position against the real contours and
 * records a success in `run`, where it becomes an obstacle for the next group. Working buffers and
 * the free regions live per thread and are shared by all objects on it. The region cache
 * recognises its content by obstacle count alone, so it has to be reset before every run.
 */
#include "planning/legacy/nesting/PolygonNesting.h"

#include <QDebug>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

// Reused by every position a placement run tries on this thread: building
// Clipper objects and path lists afresh for each try dominated the run.
struct PlacementScratch
{
    ClipperLib::Clipper clipper;
    // Miter limit and arc tolerance: a mitred corner may reach at most 2 times the offset distance
    // from its original point before it is squared off.
    ClipperLib::ClipperOffset offsetter{2.0, 0.25};
    // The moved group, outer contour first and then its holes; tryPlaceGroup relies on this order
    // when it builds the result.
    ClipperLib::Paths candidate;
    ClipperLib::Paths nearby;
    ClipperLib::Paths grown;
    // Overwritten by the next check on this thread, so a result has to be read before another
    // function that uses the scratch is called.
    ClipperLib::Paths solution;
};

PlacementScratch &placementScratch()
{
    thread_local PlacementScratch scratch;
    return scratch;
}

// Free regions of the current run on this thread, valid for one obstacle count.
struct FreeRegionCache
{
    ClipperLib::Paths regions;
    int obstacleCount = 0;
    // Tells a filled cache from an empty one, since 0 is a real obstacle count: that of the first
    // group in a run.
    bool valid = false;
};

FreeRegionCache &freeRegionCache()
{
    thread_local FreeRegionCache cache;
    return cache;
}

ClipperLib::cInt saturatedPathCoordinate(double value)
{
    const double scaled = std::round(value * PolygonNesting::scale);
    // Only NaN differs from itself. It has to be caught here because clamping would let it
    // through, and converting it to an integer is undefined.
    if (!(scaled == scaled))
        return 0;
    const double low = double(std::numeric_limits<std::int32_t>::min());
    const double high = double(std::numeric_limits<std::int32_t>::max());
    // The 32-bit range ends at about 2,147,483 caller units either way; anything beyond,
    // infinities included, lands on the limit. An ordinary value such as 12.3456 becomes 12346.
    return ClipperLib::cInt(std::int32_t(std::clamp(scaled, low, high)));
}

QPainterPath nestingPainterPath(const QPolygonF &polygon)
{
    QPainterPath path;
    path.addPolygon(polygon);
    return path;
}

// Tests the corner points only, not the edges between them. A polygon without points counts as
// held.
bool nestingPathHoldsAll(const QPainterPath &path, const QPolygonF &polygon)
{
    for (const QPointF &point : polygon) {
        if (!path.contains(point))
            return false;
    }
    return true;
}

bool nestingMeetsAny(const PathBounds &bounds, const std::vector<PathBounds> &others)
{
    for (const PathBounds &other : others) {
        if (other.meets(bounds))
            return true;
    }
    return false;
}

// Only paths whose boxes meet `bounds` can hold a point inside it, so leaving
// the others out changes no even-odd count there: the result of clipping
// against a candidate within `bounds` is the same.
void nestingPathsNear(const ClipperLib::Paths &paths, const std::vector<PathBounds> &pathBounds,
                      const PathBounds &bounds, ClipperLib::Paths &out)
{
    out.clear();
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (pathBounds[i].meets(bounds))
            out.push_back(paths[i]);
    }
}

PathBounds nestingBoundsOf(const ClipperLib::Paths &paths)
{
    PathBounds total;
    bool first = true;
    for (const ClipperLib::Path &path : paths) {
        // An empty path has only default bounds, which would stretch the total to a place where
        // there is no point. For the same reason `first` takes the total from the first real box.
        if (path.empty())
            continue;
        const PathBounds b = PolygonNesting::pathBounds(path);
        if (first) {
            total = b;
            first = false;
        } else {
            total.minX = std::min(total.minX, b.minX);
            total.minY = std::min(total.minY, b.minY);
            total.maxX = std::max(total.maxX, b.maxX);
            total.maxY = std::max(total.maxY, b.maxY);
        }
    }
    return total;
}

} // namespace

ClipperLib::Path PolygonNesting::toPath(const QPolygonF &polygon)
{
    ClipperLib::Path path;
    path.reserve(std::size_t(polygon.size()));
    for (const QPointF &point : polygon)
        path.emplace_back(saturatedPathCoordinate(point.x()), saturatedPathCoordinate(point.y()));
    return path;
}

QPolygonF PolygonNesting::toPolygon(const ClipperLib::Path &path)
{
    QPolygonF polygon;
    polygon.reserve(int(path.size()));
    for (const ClipperLib::IntPoint &point : path)
        polygon.append(QPointF(double(point.X) / scale, double(point.Y) / scale));
    return polygon;
}

ClipperLib::Path PolygonNesting::translatePath(const ClipperLib::Path &path, int dx, int dy)
{
    ClipperLib::Path moved;
    moved.reserve(path.size());
    for (const ClipperLib::IntPoint &point : path)
        moved.emplace_back(point.X + ClipperLib::cInt(dx), point.Y + ClipperLib::cInt(dy));
    return moved;
}

QVector<PolygonGroup> PolygonNesting::groupPolygons(const QVector<QPolygonF> &polygons)
{
    const int n = polygons.size();
    QVector<QPainterPath> paths;
    paths.reserve(n);
    for (const QPolygonF &polygon : polygons)
        paths.append(nestingPainterPath(polygon));

    QVector<bool> assigned(n, false);
    QVector<PolygonGroup> groups;
    for (int i = 0; i < n; ++i) {
        bool contained = false;
        // Compares each contour with all the others and stops at the first one that holds it; j !=
        // i keeps a contour from being its own container.
        for (int j = 0; j < n && !contained; ++j)
            contained = j != i && nestingPathHoldsAll(paths.at(j), polygons.at(i));
        if (contained)
            continue;
        groups.append(PolygonGroup{polygons.at(i), {}});
        assigned[i] = true;
    }
    // Nothing to attach holes to: the input was empty or every contour is held by another.
    if (groups.isEmpty())
        return groups;

    QVector<QPainterPath> outers;
    outers.reserve(groups.size());
    for (const PolygonGroup &group : qAsConst(groups))
        outers.append(nestingPainterPath(group.outer));

    // Second pass, possible only now that all outer contours are known. Only these are asked, so
    // with a 100 square around a 50 square around a 10 square, both inner ones become holes of the
    // 100 square. A contour that no outer contour holds joins no group.
    for (int i = 0; i < n; ++i) {
        if (assigned.at(i))
            continue;
        int chosen = -1;
        double smallest = 0.0;
        for (int k = 0; k < groups.size(); ++k) {
            if (!nestingPathHoldsAll(outers.at(k), polygons.at(i)))
                continue;
            const double area = areaWithHoles(groups.at(k));
            // The smallest holder is the closest one around the contour; on equal areas the
            // earlier group keeps it.
            if (chosen < 0 || area < smallest) {
                chosen = k;
                smallest = area;
            }
        }
        if (chosen >= 0) {
            groups[chosen].holes.append(polygons.at(i));
            assigned[i] = true;
        }
    }
    return groups;
}

QVector<PolygonGroup> PolygonNesting::sortGroupsByArea(QVector<PolygonGroup> groups)
{
    // Works on the by-value parameter, so the caller's list keeps its order. std::sort is not
    // stable: groups of equal area may come out in either order.
    std::sort(groups.begin(), groups.end(), [](const PolygonGroup &a, const PolygonGroup &b) {
        return areaWithHoles(a) > areaWithHoles(b);
    });
    return groups;
}

bool PolygonNesting::isWithinBounds(const ClipperLib::Path &polygonPath, const ClipperLib::Path &largePolygonPath)
{
    PlacementScratch &scratch = placementScratch();
    scratch.clipper.Clear();
    scratch.clipper.AddPath(largePolygonPath, ClipperLib::ptSubject, true);
    scratch.clipper.AddPath(polygonPath, ClipperLib::ptClip, true);
    scratch.solution.clear();
    scratch.clipper.Execute(ClipperLib::ctIntersection, scratch.solution, ClipperLib::pftEvenOdd,
                            ClipperLib::pftEvenOdd);
    // No overlap at all, and front() below needs a path.
    if (scratch.solution.empty())
        return false;
    // What the sheet cuts off is missing from the intersection, so the polygon is inside only if
    // its area survives. Half of a 10 x 10 square over the edge leaves 50 of 100. Area is signed,
    // which is why orientation matters here.
    return std::fabs(ClipperLib::Area(polygonPath) - ClipperLib::Area(scratch.solution.front())) < 0.001;
}

ClipperLib::Paths PolygonNesting::freeRegions(const ClipperLib::Path &sheet, const ClipperLib::Paths &obstacles)
{
    FreeRegionCache &cache = freeRegionCache();
    const int count = int(obstacles.size());
    // Neither the sheet nor the obstacles are compared, only their number. That is enough within
    // one run, where obstacles are only ever added, and it spares the clipping after a skipped
    // group, which leaves the count unchanged.
    if (cache.valid && cache.obstacleCount == count)
        return cache.regions;

    ClipperLib::Paths regions;
    if (obstacles.empty()) {
        regions.push_back(sheet);
    } else {
        ClipperLib::Clipper difference;
        difference.AddPath(sheet, ClipperLib::ptSubject, true);
        difference.AddPaths(obstacles, ClipperLib::ptClip, true);
        // Under the even-odd rule the holes of placed parts are not covered, so they come back as
        // free regions and smaller parts can be tried there.
        difference.Execute(ClipperLib::ctDifference, regions, ClipperLib::pftEvenOdd, ClipperLib::pftEvenOdd);
    }
    cache.regions = regions;
    cache.obstacleCount = count;
    cache.valid = true;
    return regions;
}

void PolygonNesting::resetFreeRegionCache()
{
    FreeRegionCache &cache = freeRegionCache();
    cache.regions.clear();
    cache.obstacleCount = 0;
    cache.valid = false;
}

QVector<PolygonGroup> PolygonNesting::placeGroups(const QVector<PolygonGroup> &groups)
{
    const int m = groups.size();
    run = PlacementRun();
    run.sheet = toPath(largePolygon);
    // The indexed placement's record goes with it: its tree would otherwise
    // report paths that are no longer placed.
    placedPaths.clear();
    quadtree.clear();

    qDebug() << "Number of polygon groups to place:" << m;
    emit progressUpdated(0, QStringLiteral("Starting nesting process..."));
    // A run with a single group leaves an entry for 0 obstacles behind. Without the reset, the
    // next run on this thread would start from that run's sheet, even if it belonged to another
    // object.
    resetFreeRegionCache();

    QVector<int> skipped;
    for (int k = 0; k < m; ++k) {
        const PolygonGroup &group = groups.at(k);
        // Multiplying before the integer division keeps the percentage: the second of three groups
        // reports 1 * 100 / 3 = 33.
        emit progressUpdated(k * 100 / m, QStringLiteral("Processing group %1 of %2").arg(k + 1).arg(m));
        qDebug() << "Attempting to place group" << k + 1 << "of" << m;

        const ClipperLib::Path outer = toPath(group.outer);
        ClipperLib::Paths holes;
        holes.reserve(std::size_t(group.holes.size()));
        for (const QPolygonF &hole : group.holes)
            holes.push_back(toPath(hole));
        const PathBounds g = pathBounds(outer);
        const ClipperLib::cInt gW = g.maxX - g.minX;
        const ClipperLib::cInt gH = g.maxY - g.minY;

        const ClipperLib::Paths regions = freeRegions(run.sheet, run.placed);
        const double factor = group.holes.size() > 10 ? 0.05 : 0.025;
        // The scan step follows the size of the part and doubles for more than 10 holes, whose
        // checks cost more. A 400 x 400 part has a root area of 400000 path units and a step of
        // 10000, or 10 units; a 100 x 100 part would get 2500 and is raised to 5000. The minimum
        // also keeps the step above 0 for an outer contour without area, so the loops below
        // advance.
        const ClipperLib::cInt step = std::max<ClipperLib::cInt>(ClipperLib::cInt(std::sqrt(std::fabs(ClipperLib::Area(outer))) * factor), 5000);
        const double spacingUnits = spacing * scale;

        bool placed = false;
        for (const ClipperLib::Path &region : regions) {
            const PathBounds r = pathBounds(region);
            // A cheap filter with 10 % slack: a group 100 wide skips a region 85 wide but not one
            // 95 wide. The exact decision is left to tryPlaceGroup.
            if (double(gW) * 0.9 > double(r.maxX - r.minX) || double(gH) * 0.9 > double(r.maxY - r.minY))
                continue;
            placed = tryPlaceGroup(outer, holes, g.minX, g.minY, r.minX, r.maxY, spacingUnits)
                || tryPlaceGroup(outer, holes, g.minX, g.minY, r.maxX - gW, r.maxY, spacingUnits);
            // x and y are where the group's smallest X and Y go. x ends where the box would pass
            // the right edge of the region; overhang in Y is left to the checks in tryPlaceGroup.
            // `placed` in both conditions ends the whole scan at the first fit.
            for (ClipperLib::cInt y = r.maxY; !placed && y >= r.minY; y -= step) {
                for (ClipperLib::cInt x = r.minX; !placed && x <= r.maxX - gW; x += step)
                    placed = tryPlaceGroup(outer, holes, g.minX, g.minY, x, y, spacingUnits);
            }
            if (placed)
                break;
        }
        if (placed) {
            // tryPlaceGroup sees only paths and builds a new group from them, so the fields that
            // tie it to its source are copied here. last() is this group, because a success has
            // just appended it.
            run.result.last().origin = group.origin;
            run.result.last().turned = group.turned;
        } else {
            qDebug() << "Could not place group" << k + 1 << "- skipping to next group";
            skipped.append(k);
        }
    }

    const int placedCount = run.result.size();
    emit progressUpdated(100, QStringLiteral("Completed: Placed %1 of %2 groups (Skipped %3)")
                                  .arg(placedCount)
                                  .arg(m)
                                  .arg(skipped.size()));
    qDebug() << "Placement complete. Groups placed:" << placedCount << "Groups skipped:" << skipped.size();
    if (!skipped.isEmpty())
        qDebug() << "Skipped group indices:" << skipped;

    // Taken out before `run` is emptied, which would discard it.
    const QVector<PolygonGroup> result = run.result;
    run = PlacementRun();
    return result;
}

bool PolygonNesting::tryPlaceGroup(const ClipperLib::Path &outer, const ClipperLib::Paths &holes, ClipperLib::cInt groupMinX,
                                   ClipperLib::cInt groupMinY, ClipperLib::cInt x, ClipperLib::cInt y, double spacing)
{
    PlacementScratch &scratch = placementScratch();
    const int dx = int(std::int32_t(x - groupMinX));
    const int dy = int(std::int32_t(y - groupMinY));

    ClipperLib::Paths &candidate = scratch.candidate;
    candidate.clear();
    candidate.push_back(translatePath(outer, dx, dy));
    for (const ClipperLib::Path &hole : holes)
        candidate.push_back(translatePath(hole, dx, dy));
    const PathBounds bounds = nestingBoundsOf(candidate);

    // Most of the cost is in clipping, so it runs only when some placed box meets the candidate's,
    // and then only against those paths. Anything left in the intersection is an overlap.
    if (nestingMeetsAny(bounds, run.placedBounds)) {
        nestingPathsNear(run.placed, run.placedBounds, bounds, scratch.nearby);
        scratch.clipper.Clear();
        scratch.clipper.AddPaths(scratch.nearby, ClipperLib::ptSubject, true);
        scratch.clipper.AddPaths(candidate, ClipperLib::ptClip, true);
        scratch.solution.clear();
        scratch.clipper.Execute(ClipperLib::ctIntersection, scratch.solution, ClipperLib::pftEvenOdd,
                                ClipperLib::pftEvenOdd);
        if (!scratch.solution.empty())
            return false;
    }

    scratch.clipper.Clear();
    scratch.clipper.AddPaths(candidate, ClipperLib::ptSubject, true);
    scratch.clipper.AddPath(run.sheet, ClipperLib::ptClip, true);
    scratch.solution.clear();
    // Candidate minus sheet: whatever remains sticks out over the edge.
    scratch.clipper.Execute(ClipperLib::ctDifference, scratch.solution, ClipperLib::pftEvenOdd,
                            ClipperLib::pftEvenOdd);
    if (!scratch.solution.empty())
        return false;

    // Only the candidate is grown, by the full distance, so the gap between two parts is one
    // spacing and not two. The grown outline is not checked against the sheet; parts may lie right
    // at its edge. A spacing of 2 units arrives here as 2000.
    if (spacing > 0) {
        scratch.offsetter.Clear();
        scratch.offsetter.AddPaths(candidate, ClipperLib::jtMiter, ClipperLib::etClosedPolygon);
        scratch.grown.clear();
        scratch.offsetter.Execute(scratch.grown, spacing);
        const PathBounds grownBounds = nestingBoundsOf(scratch.grown);
        // Without paths the bounds are mere defaults and say nothing about a neighbour.
        if (!scratch.grown.empty() && nestingMeetsAny(grownBounds, run.placedBounds)) {
            // Selected again, because the larger box can meet paths that the first selection left
            // out.
            nestingPathsNear(run.placed, run.placedBounds, grownBounds, scratch.nearby);
            scratch.clipper.Clear();
            scratch.clipper.AddPaths(scratch.nearby, ClipperLib::ptSubject, true);
            scratch.clipper.AddPaths(scratch.grown, ClipperLib::ptClip, true);
            scratch.solution.clear();
            scratch.clipper.Execute(ClipperLib::ctIntersection, scratch.solution, ClipperLib::pftEvenOdd,
                                    ClipperLib::pftEvenOdd);
            if (!scratch.solution.empty())
                return false;
        }
    }

    PolygonGroup placed;
    // Converted back from the rounded path, so results are exact to a thousandth of a unit:
    // 12.3456 returns as 12.346 before any shift.
    placed.outer = toPolygon(candidate.front());
    for (std::size_t i = 1; i < candidate.size(); ++i)
        placed.holes.append(toPolygon(candidate[i]));
    // Both lists must grow together, since nestingPathsNear pairs them by index. Every contour
    // counts as one obstacle: a part with two holes raises the count used by freeRegions by 3.
    for (const ClipperLib::Path &path : candidate) {
        run.placed.push_back(path);
        run.placedBounds.push_back(pathBounds(path));
    }
    run.result.append(placed);
    return true;
}
