/*
 * Times path flattening, polyline simplification, travel ordering and hatching on generated
 * shapes. Flattening is measured whole and then as its two halves, subdivision and cleaning, on
 * the same curve, so a change in the total can be traced to one of them. The generators use fixed
 * formulas and no random source, so every run gets the same input.
 */
#include "geometry/InfillHatching.h"
#include "geometry/PathFlattening.h"
#include "geometry/PolylineSimplification.h"
#include "geometry/TravelOrdering.h"

#include <benchmark/benchmark.h>

#include <QPainterPath>

#include <cmath>

namespace {

// One continuous subpath of wave-like cubic segments, as an imported
// engraving outline would have.
QPainterPath longCubicPath(int segments)
{
    QPainterPath path;
    path.moveTo(0, 0);
    for (int i = 0; i < segments; ++i) {
        const double x = i * 0.5;
        // The bulge flips sides at each segment and its height drifts between 0.3 and 0.5, so the
        // segments are not all copies of one curve.
        const double swing = (i % 2 ? -1.0 : 1.0) * (0.4 + 0.1 * std::sin(i * 0.01));
        path.cubicTo(QPointF(x + 0.15, swing), QPointF(x + 0.35, swing), QPointF(x + 0.5, 0));
    }
    return path;
}

QPolygonF longPolyline(int points)
{
    QPolygonF polyline;
    polyline.reserve(points);
    for (int i = 0; i < points; ++i) {
        const double t = i * 0.001;
        // x always advances, since its slope in t stays between 3 and 17, so the line never
        // doubles back. The 0.3 ripple repeats about every 126 points, giving the simplifier fine
        // detail to weigh against its tolerance.
        polyline.append(QPointF(t * 10 + std::cos(t * 7), 20 * std::sin(t) + 0.3 * std::sin(t * 50)));
    }
    return polyline;
}

void BM_FlattenPathLongSubpath(benchmark::State &state)
{
    const QPainterPath path = longCubicPath(int(state.range(0)));
    for (auto _ : state) {
        const QList<QPolygonF> result = flattenPath(path);
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FlattenPathLongSubpath)->Arg(100000)->Unit(benchmark::kMillisecond);

// The two halves of flattenPath on the same path: the curve subdivision
// alone, and the cleaning pass over the polyline it gives.
QPolygonF subdividedPolyline(const QPainterPath &path)
{
    QPolygonF polyline;
    polyline.append(path.elementAt(0));
    // QPainterPath stores a cubic as three elements, two controls and an end, and its start is the
    // element before them. Two segments make 7 elements, so i takes 1 and 4. This holds for one
    // subpath made of cubics alone; a line in it would put the step of three out of phase.
    for (int i = 1; i + 2 < path.elementCount(); i += 3) {
        flattenCubic(path.elementAt(i - 1), path.elementAt(i), path.elementAt(i + 1), path.elementAt(i + 2), 0.01, 0,
                     polyline);
    }
    return polyline;
}

void BM_FlattenCurveSubdivision(benchmark::State &state)
{
    const QPainterPath path = longCubicPath(int(state.range(0)));
    for (auto _ : state) {
        const QPolygonF polyline = subdividedPolyline(path);
        benchmark::DoNotOptimize(polyline);
    }
    // Subdivides once more after the loop, so counting the points is not timed.
    state.counters["points"] = subdividedPolyline(path).size();
}
BENCHMARK(BM_FlattenCurveSubdivision)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_CleanFlattenedPolyline(benchmark::State &state)
{
    const QPolygonF subdivided = subdividedPolyline(longCubicPath(int(state.range(0))));
    for (auto _ : state) {
        state.PauseTiming();
        QPolygonF polyline = subdivided;
        // Cleaning works in place, so each pass needs its own copy. Qt copies the points on the
        // first write, which without detach would fall inside the timed part.
        polyline.detach();
        state.ResumeTiming();
        cleanFlattenedPolyline(polyline);
        benchmark::DoNotOptimize(polyline);
    }
}
BENCHMARK(BM_CleanFlattenedPolyline)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_SimplifyPolyline(benchmark::State &state)
{
    const QPolygonF polyline = longPolyline(int(state.range(0)));
    for (auto _ : state) {
        const QPolygonF result = simplifyPolyline(polyline, 0.01);
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SimplifyPolyline)->Arg(1000000)->Unit(benchmark::kMillisecond);

QPolygonF circle(const QPointF &centre, double radius, int corners)
{
    QPolygonF polygon;
    for (int i = 0; i < corners; ++i) {
        const double angle = 2 * M_PI * i / corners;
        polygon.append(centre + QPointF(radius * std::cos(angle), radius * std::sin(angle)));
    }
    // Repeating the first corner closes the polygon, so 32 corners give 33 points. At least one
    // corner is needed, as first() must not be called on an empty polygon.
    polygon.append(polygon.first());
    return polygon;
}

// A grid of rings (an outer and an inner circle each) making up the given
// number of closed shapes, plus one scattered open path for every 20 shapes.
QList<QPolygonF> ringsAndPaths(int closedShapes)
{
    QList<QPolygonF> shapes;
    const int rings = closedShapes / 2;
    // The grid is kept near square: 5000 shapes make 2500 rings in 50 columns. Outer circles are 5
    // wide at a spacing of 6, so rings do not touch.
    const int columns = int(std::ceil(std::sqrt(double(rings))));
    for (int i = 0; i < rings; ++i) {
        const QPointF centre(5 + (i % columns) * 6.0, 5 + (i / columns) * 6.0);
        shapes.append(circle(centre, 2.5, 32));
        shapes.append(circle(centre, 1.0, 16));
    }
    for (int i = 0; i < closedShapes / 20; ++i) {
        // Multiplying by a large prime and keeping the remainder scatters the paths without a
        // random source: i = 1 gives x = 919 * 0.6 = 551.4. At 50,000 shapes i stays below 2500,
        // so the products fit in an int.
        const double x = (i * 7919 % 1000) * 0.6;
        const double y = (i * 104729 % 1000) * 0.6;
        shapes.append(QPolygonF(QVector<QPointF>{QPointF(x, y), QPointF(x + 1.7, y + 0.4), QPointF(x + 2.1, y + 2.3)}));
    }
    return shapes;
}

void BM_OrderedPolygonsDistanceMode(benchmark::State &state)
{
    const QList<QPolygonF> shapes = ringsAndPaths(int(state.range(0)));
    for (auto _ : state) {
        const QList<QPolygonF> result = getOrderedPolygons1(shapes, {}, true);
        benchmark::DoNotOptimize(result);
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_OrderedPolygonsDistanceMode)->Arg(5000)->Arg(10000)->Arg(20000)->Arg(50000)->Unit(benchmark::kMillisecond);

// A 300 × 300 mm plate with 2,000 round holes, hatched at 0.1 mm.
void BM_InfillLinesPlateWithHoles(benchmark::State &state)
{
    QList<QPolygonF> contours;
    contours.append(QPolygonF(QVector<QPointF>{QPointF(0, 0), QPointF(300, 0), QPointF(300, 300), QPointF(0, 300),
                                               QPointF(0, 0)}));
    // 50 columns by 40 rows; the last centre is at (293.1, 288.7), so with radius 2 every hole
    // lies inside the plate and clear of its neighbours.
    for (int i = 0; i < 2000; ++i)
        contours.append(circle(QPointF(4 + (i % 50) * 5.9, 4 + (i / 50) * 7.3), 2.0, 48));
    for (auto _ : state) {
        // Called in each pass, so that none starts with what the one before left behind.
        resetDroppedScanRows();
        const QList<QList<QPointF>> rows = getInfillLines(contours, 0.1, QRectF(0, 0, 300, 300));
        benchmark::DoNotOptimize(rows);
    }
}
BENCHMARK(BM_InfillLinesPlateWithHoles)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
