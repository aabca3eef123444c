#include "geometry/PathFlattening.h"
#include "geometry/PolylineSimplification.h"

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

} // namespace

BENCHMARK_MAIN();
