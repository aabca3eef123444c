#include "planning/native/NativePathTimingEstimate.h"

#include <QPainterPath>

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

namespace plan = FiberInkvane::NativePlanning;

// 20 circles of radius 5 and 20 open polylines of 50 segments of 1 mm that
// turn by 3 degrees at every point.
QPainterPath drawing()
{
    QPainterPath path;
    for (int i = 0; i < 20; ++i)
        path.addEllipse(QPointF(15.0 * (i % 5), 15.0 * (i / 5)), 5, 5);
    for (int i = 0; i < 20; ++i) {
        QPointF point(100, 20.0 * i);
        double heading = 0;
        path.moveTo(point);
        for (int k = 0; k < 50; ++k) {
            point += QPointF(std::cos(heading), std::sin(heading));
            path.lineTo(point);
            heading += 3.0 * 3.14159265358979323846 / 180.0;
        }
    }
    return path;
}

void BM_EstimateDrawing(benchmark::State &state)
{
    const QPainterPath path = drawing();
    plan::NativePathTimingEstimate estimate;
    for (auto _ : state) {
        estimate = plan::estimatePathTiming(path, {100, 0, 50});
        benchmark::DoNotOptimize(estimate.samples.data());
    }
    if (!estimate.messages.isEmpty()) {
        state.SkipWithError(estimate.messages.join("; ").toStdString().c_str());
        return;
    }
    // Machine time estimated per second of estimating: the speed-up over real time.
    state.counters["total_s"] = estimate.totalTime;
    state.counters["x_machine_time"] =
        benchmark::Counter(estimate.totalTime, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["samples"] = estimate.samples.size();
}
BENCHMARK(BM_EstimateDrawing)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
