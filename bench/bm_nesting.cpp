#include "planning/legacy/nesting/PolygonNesting.h"

#include <benchmark/benchmark.h>

#include <QLoggingCategory>

#include <cmath>

namespace {

QPolygonF nestingBenchBox(double x, double y, double w, double h)
{
    return QPolygonF({QPointF(x, y), QPointF(x + w, y), QPointF(x + w, y + h), QPointF(x, y + h)});
}

QPolygonF nestingBenchCircle(double cx, double cy, double diameter)
{
    QPolygonF circle;
    const int points = 32;
    for (int k = 0; k < points; ++k) {
        const double t = 2 * M_PI * k / points;
        circle.append(QPointF(cx + diameter / 2 * std::cos(t), cy + diameter / 2 * std::sin(t)));
    }
    return circle;
}

// One placement run as the search makes it for every individual it scores:
// 20 plates of 40 x 30 with a 10 mm hole on a 600 x 400 sheet, 2 mm apart.
void BM_PlaceGroupsTwentyPlates(benchmark::State &state)
{
    // The run traces every group; the stream is not what is measured.
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    QVector<PolygonGroup> groups;
    for (int i = 0; i < 20; ++i)
        groups.append(PolygonGroup{nestingBenchBox(0, 0, 40, 30), {nestingBenchCircle(20, 15, 10)}});
    PolygonNesting nesting(nestingBenchBox(0, 0, 600, 400), {}, 1, 1, 0.0, 2.0);
    int placed = 0;
    for (auto _ : state) {
        const QVector<PolygonGroup> result = nesting.placeGroups(groups);
        placed = result.size();
        benchmark::DoNotOptimize(result);
    }
    if (placed != groups.size())
        state.SkipWithError("not every plate was placed");
    state.SetItemsProcessed(state.iterations() * groups.size());
}
BENCHMARK(BM_PlaceGroupsTwentyPlates)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
