/*
 * Finds room for part outlines on a sheet by trying translated copies and keeping the first one
 * that canPlacePolygon accepts. spiralPlace works through tryPlaceIndexed on the member list
 * placedPaths and its quadtree, which have to hold the same paths; placeOnGrid and
 * placeWithRandomRotations judge against lists of their own. Each accepted part becomes an
 * obstacle for the parts after it, so the order of the input shapes the result. The clipper,
 * offsetter and offsetResult members are scratch state shared by the tests, so two tests on one
 * object must not overlap in time.
 */
#include "planning/legacy/nesting/PolygonNesting.h"

#include <QDebug>
#include <QRectF>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>

namespace {

// One stored placement of the random-rotation strategy.
struct PlacementRecord
{
    // Outer and holes are in their final place on the sheet, in path units.
    ClipperLib::Path outer;
    ClipperLib::Paths holes;
    // The rotated shapes are kept as they were before the move to the sheet position.
    QPolygonF rotatedOuter;
    QVector<QPolygonF> rotatedHoles;
};

// Drops the fraction towards zero, so 2.9 gives 2 and -2.9 gives -2. The value has to fit 32 bits,
// because the conversion is undefined outside that range.
ClipperLib::cInt strategyTruncated32(double value)
{
    return ClipperLib::cInt(std::int32_t(value));
}

// Parts wider (or taller) than 19999 path units are scanned in 20 steps of
// their own extent; smaller ones on a 1-unit grid.
ClipperLib::cInt randomRotationStep(ClipperLib::cInt extent)
{
    // The two rules meet without a jump: an extent of 20000 gives 20000 / 20 = 1000, the same as
    // the fixed step, and 40000 gives 2000.
    return extent > 19999 ? extent / 20 : 1000;
}

} // namespace

// Runs its tests from cheap to costly: bounding boxes, then the neighbour search, then the outline
// against the sheet, and only then the polygon offset and the intersections. The spacing is in
// path units, since it is handed to the offsetter as it is.
bool PolygonNesting::canPlacePolygon(const ClipperLib::Path &candidate, const ClipperLib::Paths &obstacles,
                                     const ClipperLib::Path &sheet, double spacing)
{
    offsetResult.clear();
    const PathBounds b = pathBounds(candidate);
    const PathBounds s = pathBounds(sheet);
    if (!s.contains(b))
        return false;

    // Neighbours are looked for as far as the grown candidate reaches (a
    // miter limit of 2 keeps it within twice the spacing): a part whose box
    // misses the candidate's by less than the spacing is still too close.
    const ClipperLib::cInt reach = ClipperLib::cInt(std::ceil(std::fabs(spacing) * 2.0)) + 1;
    const PathBounds near{b.minX - reach, b.minY - reach, b.maxX + reach, b.maxY + reach};
    std::vector<const ClipperLib::Path *> nearby;
    // The address is compared, not the content: the quadtree indexes placedPaths alone, so any
    // other list, even an equal copy, has to be scanned path by path.
    if (&obstacles == &placedPaths) {
        quadtree.query(near, nearby);
    } else {
        for (const ClipperLib::Path &obstacle : obstacles) {
            if (pathBounds(obstacle).meets(near))
                nearby.push_back(&obstacle);
        }
    }

    // The bounding box alone lets a part stand in the cut-outs of a sheet that
    // is no rectangle, so the outline is checked with or without neighbours.
    if (!isWithinBounds(candidate, sheet))
        return false;
    if (nearby.empty())
        return true;

    offsetter.Clear();
    offsetter.AddPath(candidate, ClipperLib::jtMiter, ClipperLib::etClosedPolygon);
    // Only the candidate is grown, by the full spacing, so the obstacles can be used exactly as
    // they were stored.
    offsetter.Execute(offsetResult, spacing);
    ClipperLib::Paths solution;
    // Obstacles are tested one at a time, so the first overlap ends the search. It also means that
    // each path counts as a solid area: a part inside another part's hole still overlaps that
    // part's outer path and is refused.
    for (const ClipperLib::Path *obstacle : nearby) {
        clipper.Clear();
        clipper.AddPath(*obstacle, ClipperLib::ptSubject, true);
        clipper.AddPaths(offsetResult, ClipperLib::ptClip, true);
        solution.clear();
        clipper.Execute(ClipperLib::ctIntersection, solution, ClipperLib::pftEvenOdd, ClipperLib::pftEvenOdd);
        if (!solution.empty())
            return false;
    }
    return true;
}

// Moves the part so that the lower corner of its box g lands on (x, y); with g.minX = 200 and x =
// 1000 the shift is 800. On success the outer path and its holes are recorded, on failure nothing
// is changed.
bool PolygonNesting::tryPlaceIndexed(const ClipperLib::Path &outer, const ClipperLib::Paths &holes,
                                     const PathBounds &g, ClipperLib::cInt x, ClipperLib::cInt y, double spacing)
{
    const int dx = int(std::int32_t(x - g.minX));
    const int dy = int(std::int32_t(y - g.minY));
    ClipperLib::Paths candidate;
    candidate.reserve(holes.size() + 1);
    candidate.push_back(translatePath(outer, dx, dy));
    // Tested before the holes are translated, so that a position off the sheet costs no hole
    // copies.
    if (!isWithinBounds(candidate.front(), largePolygonPath))
        return false;
    for (const ClipperLib::Path &hole : holes)
        candidate.push_back(translatePath(hole, dx, dy));
    // Passing placedPaths itself is what selects the quadtree lookup.
    if (!canPlacePolygon(candidate.front(), placedPaths, largePolygonPath, spacing))
        return false;
    for (const ClipperLib::Path &path : candidate) {
        // List and index have to grow together, or later tests would miss this part.
        placedPaths.push_back(path);
        quadtree.insert(path, pathBounds(path));
    }
    return true;
}

// Walks a square spiral from each corner of the region in turn and stops at the first position
// that takes the part. Nothing is returned, so a caller can tell success only by the growth of
// placedPaths. g has to be the bounds of outer.
void PolygonNesting::spiralPlace(const ClipperLib::Path &region, const PathBounds &g, bool coarse,
                                 const ClipperLib::Path &outer, const ClipperLib::Paths &holes, double spacing)
{
    const PathBounds r = pathBounds(region);
    const ClipperLib::cInt rW = r.maxX - r.minX;
    const ClipperLib::cInt rH = r.maxY - r.minY;
    const ClipperLib::cInt gW = g.maxX - g.minX;
    const ClipperLib::cInt gH = g.maxY - g.minY;
    // The region must exceed the part by a tenth in both directions: a part 1000 wide needs a
    // region at least 1100 wide.
    if (double(gW) * 1.1 > double(rW) || double(gH) * 1.1 > double(rH))
        return;

    const double factor = coarse ? 0.15 : 0.08;
    // The step follows the region's size: an area of 100000 by 100000 gives 15000 when coarse and
    // 8000 otherwise, and small regions stop at 3000. Clipper's area is signed by orientation,
    // hence the absolute value.
    const ClipperLib::cInt step = std::max<ClipperLib::cInt>(ClipperLib::cInt(std::sqrt(std::fabs(ClipperLib::Area(region))) * factor), 3000);
    if (step >= rW || step >= rH)
        return;

    // These are positions for the lower x of the part, so the corners on the right are moved back
    // by its width.
    const ClipperLib::IntPoint corners[4] = {
        {r.minX, r.maxY},
        {r.maxX - gW, r.maxY},
        {r.minX, r.minY},
        {r.maxX - gW, r.minY},
    };
    for (const ClipperLib::IntPoint &corner : corners) {
        ClipperLib::cInt t = 0;
        ClipperLib::cInt v = 0;
        int direction = 0;
        ClipperLib::cInt legLength = 1;
        ClipperLib::cInt reach = 2 * step;
        for (;;) {
            if (tryPlaceIndexed(outer, holes, g, corner.X + t * step, corner.Y + v * step, spacing))
                return;
            // Two legs of equal length are walked between tries, after which the legs grow by one.
            // The tried offsets (t, v) are therefore (0, 0), (1, 1), (-1, -1), (2, 2) and so on,
            // in steps.
            for (int leg = 0; leg < 2; ++leg) {
                for (ClipperLib::cInt k = 0; k < legLength; ++k) {
                    switch (direction) {
                    case 0: ++t; break;
                    case 1: ++v; break;
                    case 2: --t; break;
                    default: --v; break;
                    }
                }
                direction = (direction + 1) % 4;
            }
            ++legLength;
            // Bounds the walk by the shorter side: a region of 10000 by 10000 with a step of 3000
            // sees reach values of 6000, 9000 and 12000, so three tries per corner.
            if (reach >= rH || reach >= rW)
                break;
            reach += step;
        }
    }
}

// Gives each contour the first free grid position, from the highest y downwards and from the
// lowest x upwards. Accepted paths are appended to `placed`, which also supplies the obstacles; a
// contour that fits nowhere is skipped without notice.
void PolygonNesting::placeOnGrid(const QVector<QPolygonF> &contours, ClipperLib::Paths &placed, double spacing)
{
    const QRectF box = largePolygon.boundingRect();
    const ClipperLib::Path sheet = toPath(largePolygon);
    const double x = box.x();
    const double y = box.y();
    const double w = box.width();
    const double h = box.height();

    for (const QPolygonF &contour : contours) {
        const ClipperLib::Path path = toPath(contour);
        bool done = false;
        // `done` stands in both loop conditions, so one hit ends the whole scan for this contour.
        // From a top of 2500 the rows are 2500, 1500, 500.
        for (ClipperLib::cInt ey = strategyTruncated32((y + h) * scale); !done && double(ey) >= y * scale;
             ey = strategyTruncated32(double(ey - 1000))) {
            for (ClipperLib::cInt ex = strategyTruncated32(x * scale); !done && (x + w) * scale >= double(ex); ex += 1000) {
                // The grid value is added to the contour's own coordinates; unlike in
                // tryPlaceIndexed, the box corner is not subtracted first.
                const ClipperLib::Path candidate = translatePath(path, int(ex), int(ey));
                if (canPlacePolygon(candidate, placed, sheet, spacing)) {
                    placed.push_back(candidate);
                    done = true;
                }
            }
        }
    }
}

// Draws ten angles once and offers every group the same ten in the same order, taking the first
// angle and position that fit. The result lists each placed outer path followed directly by its
// holes; groups that fit nowhere are only logged.
QVector<QPolygonF> PolygonNesting::placeWithRandomRotations(const QVector<QPolygonF> &contours)
{
    const ClipperLib::Path sheet = toPath(largePolygon);
    const QVector<PolygonGroup> groups = groupPolygons(contours);
    qDebug() << "Number of polygon groups to place:" << groups.size();

    double angles[10];
    for (double &angle : angles)
        angle = randomAngle();

    const PathBounds r = pathBounds(sheet);
    // canPlacePolygon works in path units, so the member spacing is scaled once here.
    const double spacingUnits = spacing * scale;
    std::vector<PlacementRecord> records;
    QVector<QPolygonF> output;
    ClipperLib::Paths earlier;
    ClipperLib::Paths solution;

    for (const PolygonGroup &group : groups) {
        bool placed = false;
        for (const double angle : angles) {
            const QPolygonF rotatedOuter = rotatePolygon(group.outer, angle);
            QVector<QPolygonF> rotatedHoles;
            for (const QPolygonF &hole : group.holes)
                rotatedHoles.append(rotatePolygon(hole, angle));
            const ClipperLib::Path outer = toPath(rotatedOuter);
            ClipperLib::Paths holes;
            for (const QPolygonF &hole : qAsConst(rotatedHoles))
                holes.push_back(toPath(hole));
            const PathBounds g = pathBounds(outer);
            // The steps depend on the rotated box and so change with the angle: a box of 50000 by
            // 8000 is scanned in steps of 2500 across and 1000 up.
            const ClipperLib::cInt stepX = randomRotationStep(g.maxX - g.minX);
            const ClipperLib::cInt stepY = randomRotationStep(g.maxY - g.minY);

            for (ClipperLib::cInt y = r.maxY; !placed && y >= r.minY; y -= stepY) {
                for (ClipperLib::cInt x = r.minX; !placed && x <= r.maxX; x += stepX) {
                    const int dx = int(std::int32_t(x - g.minX));
                    const int dy = int(std::int32_t(y - g.minY));
                    const ClipperLib::Path candidateOuter = translatePath(outer, dx, dy);
                    // With no obstacles only the sheet tests run, which sorts out positions off
                    // the sheet before the linear scan of `earlier`.
                    if (!canPlacePolygon(candidateOuter, {}, sheet, spacingUnits))
                        continue;
                    if (!canPlacePolygon(candidateOuter, earlier, sheet, spacingUnits))
                        continue;
                    ClipperLib::Paths candidateHoles;
                    bool holesFit = true;
                    for (const ClipperLib::Path &hole : holes) {
                        candidateHoles.push_back(translatePath(hole, dx, dy));
                        // A hole has to overlap its outer path and also lie within it; one that
                        // fails rules out the position for the whole group.
                        clipper.Clear();
                        clipper.AddPath(candidateOuter, ClipperLib::ptSubject, true);
                        clipper.AddPath(candidateHoles.back(), ClipperLib::ptClip, true);
                        solution.clear();
                        clipper.Execute(ClipperLib::ctIntersection, solution, ClipperLib::pftEvenOdd,
                                        ClipperLib::pftEvenOdd);
                        if (solution.empty() || !isWithinBounds(candidateHoles.back(), candidateOuter)) {
                            holesFit = false;
                            break;
                        }
                    }
                    if (!holesFit)
                        continue;

                    records.push_back(PlacementRecord{candidateOuter, candidateHoles, rotatedOuter, rotatedHoles});
                    // The holes join the obstacles too, as solid areas of their own.
                    earlier.push_back(candidateOuter);
                    earlier.insert(earlier.end(), candidateHoles.begin(), candidateHoles.end());
                    output.append(toPolygon(candidateOuter));
                    for (const ClipperLib::Path &hole : qAsConst(candidateHoles))
                        output.append(toPolygon(hole));
                    qDebug() << "Placed group at rotation:" << angle;
                    // Ends both position loops through their conditions; the check after them then
                    // leaves the angle loop.
                    placed = true;
                }
            }
            if (placed)
                break;
        }
        if (!placed)
            qDebug() << "Failed to place group with" << group.holes.size() << "holes";
    }
    qDebug() << "Placement complete. Groups placed:" << int(records.size());
    return output;
}

// Draws from [0, 360). The engine is seeded on the first call and shared by all objects; it is not
// locked, so calls must not run at the same time.
double PolygonNesting::randomAngle()
{
    static std::random_device device;
    static std::mt19937 engine(device());
    static std::uniform_real_distribution<double> distribution(0.0, 360.0);
    return distribution(engine);
}

// Cuts `paths` out of `path` with a clipper of its own, leaving the shared one untouched. Outer
// and hole contours of the remainder come back as separate polygons without distinction, and the
// result is empty when nothing remains.
QVector<QPolygonF> PolygonNesting::differenceToPolygons(const ClipperLib::Path &path, const ClipperLib::Paths &paths)
{
    ClipperLib::Clipper difference;
    difference.AddPath(path, ClipperLib::ptSubject, true);
    difference.AddPaths(paths, ClipperLib::ptClip, true);
    ClipperLib::Paths solution;
    // Under the even-odd rule an area covered by two of the clip paths counts as outside them, so
    // it is not removed.
    difference.Execute(ClipperLib::ctDifference, solution, ClipperLib::pftEvenOdd, ClipperLib::pftEvenOdd);
    QVector<QPolygonF> result;
    result.reserve(int(solution.size()));
    for (const ClipperLib::Path &part : solution)
        result.append(toPolygon(part));
    return result;
}
