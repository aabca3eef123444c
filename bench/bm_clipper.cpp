/*
 * Times two ways of offsetting closed outlines: HV_Clipper's contour offset on many small shapes,
 * and offsetPolygonsRaster on one large design. Both inputs are made of star() outlines before the
 * timed loop starts, so building them is not measured. Each result goes through DoNotOptimize,
 * which keeps the compiler from dropping the work. The item rates differ in kind: the first counts
 * shapes, the second outline points.
 */
#include "geometry/HV_Clipper.h"
#include "geometry/RasterOffset.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

namespace {

ClipperLib::cInt units(double millimetres)
{
    // A thousand integer units to the millimetre, so 0.7 mm becomes 700; a bare cast would cut
    // towards zero instead of rounding.
    return ClipperLib::cInt(std::llround(millimetres * 1000));
}

// A star-like closed outline of the given number of points.
ClipperLib::Path star(double cx, double cy, double radius, int points)
{
    ClipperLib::Path path;
    path.reserve(std::size_t(points));
    for (int k = 0; k < points; ++k) {
        const double t = k * 2 * M_PI / points;
        // Odd points lie at 0.6 of the radius: for 0.7 mm, tips at 0.7 and notches at 0.42. An
        // even count keeps them alternating across the closing edge.
        const double r = radius * (k % 2 ? 0.6 : 1.0);
        path.emplace_back(units(cx + r * std::cos(t)), units(cy + r * std::sin(t)));
    }
    return path;
}

// 10,000 small shapes of 12 points on a 100 x 100 grid at a 2 mm pitch,
// grouped once as the offset worker prepares them.
HV_Clipper::OffsetContours smallShapes()
{
    HV_Clipper::OffsetContours contours;
    for (int i = 0; i < 100; ++i) {
        for (int j = 0; j < 100; ++j)
            contours.closed.push_back(star(i * 2.0 + (j % 2) * 0.5, j * 2.0, 0.7, 12));
    }
    contours.groupShapes();
    return contours;
}

void BM_RoundOffsetSmallShapes(benchmark::State &state)
{
    const HV_Clipper::OffsetContours contours = smallShapes();
    const HV_Clipper clipper;
    for (auto _ : state) {
        const QList<QPolygonF> result =
            clipper.offset(contours, 0.4f, HV_Clipper::RoundCorners, false, 3.0, -1.0);
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(contours.closed.size()));
}
BENCHMARK(BM_RoundOffsetSmallShapes)->Unit(benchmark::kMillisecond);

// A 300 x 300 mm design: 400 stars of 50 points on a 15 mm pitch.
HV_Clipper::OffsetContours largeDesign()
{
    HV_Clipper::OffsetContours contours;
    for (int i = 0; i < 20; ++i) {
        for (int j = 0; j < 20; ++j)
            contours.closed.push_back(star(7.5 + i * 15.0, 7.5 + j * 15.0, 7.5, 50));
    }
    return contours;
}

void BM_RasterOffsetLargeDesign(benchmark::State &state)
{
    const HV_Clipper::OffsetContours contours = largeDesign();
    for (auto _ : state) {
        QList<QPolygonF> out;
        if (!offsetPolygonsRaster(contours, 3.0, false, out, {})) {
            state.SkipWithError("the raster offset declined a 300 x 300 mm design at 3 mm");
            break;
        }
        benchmark::DoNotOptimize(out);
    }
    // 400 stars of 50 points make 20000; change it together with largeDesign().
    state.SetItemsProcessed(state.iterations() * 20000);
}
BENCHMARK(BM_RasterOffsetLargeDesign)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
