#include "firmware/native/NativeOutlinePlanner.h"
#include "firmware/native/NativePlannerSettings.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace geo = FirmwareMirror::NativeGeometry;
namespace plan = FirmwareMirror::NativePlanning;

// A chunk as the contour streamer hands it to the planner: 63 lines of
// 1 mm, the contour turning by 3 degrees at every point.
geo::NativePath streamedChunk()
{
    std::vector<geo::NativeSegment> segments;
    geo::NativeVector2D point{10, 10};
    double heading = 0.0;
    for (int i = 0; i < 63; ++i) {
        const geo::NativeVector2D next{point.x + std::cos(heading), point.y + std::sin(heading)};
        segments.emplace_back(geo::makeNativeLine(point, next));
        point = next;
        heading += 3.0 * 3.14159265358979323846 / 180.0;
    }
    return geo::makeNativePath(std::move(segments), {}, geo::NativeClosure{}, geo::NativeArcLengthOptions{});
}

// The native firmware head's planner settings for a cut at 150 mm/s with
// the default cut limits (3000 mm/s^2, 30000 mm/s^3) and position error 0.08 mm.
plan::NativePathPlannerConfig firmwareHeadPlanner()
{
    const double cutSpeed = 150;
    const double A = 3000;
    const double J = 30000;
    InkvaneNativePath::NativePlannerSettings s =
        InkvaneNativePath::defaultPlannerSettings(cutSpeed, 0.005, cutSpeed, A, J);
    s.maxGridPoints = s.maxOutputSamples = 320;
    s.maxGridSpacing = 4.0;
    s.contactLimit = 128;
    s.maxProfileIterations = 6;
    s.cornerTolerance = 0.02;
    s.limitCornersBySegmentLength = true;
    const double e = double(0.08f);
    const double N = std::cbrt(16 * e * e * J);
    double T = std::sqrt(N / J);
    if (N / T > A)
        T = N / A;
    s.maxCornerVelocityJump = N;
    s.smoothingTimeSquares = 2 * T * T;
    s.smoothingErrorBound = e;
    return InkvaneNativePath::toPlannerConfig(s);
}

void BM_MakePlanStreamedChunk(benchmark::State &state)
{
    const geo::NativePath chunk = streamedChunk();
    const plan::NativePathPlannerConfig config = firmwareHeadPlanner();
    std::unique_ptr<plan::NativePlan> plan;
    plan::NativePlanStatus status;
    for (auto _ : state) {
        status = plan::makePlan(chunk, config, plan);
        benchmark::DoNotOptimize(plan.get());
    }
    if (status.category != 0 || status.code != 0) {
        state.SkipWithError(("planning failed: " + status.message).c_str());
        return;
    }
    // Machine time planned per second of planning: the speed-up over real time.
    state.counters["planned_ms"] = status.plannedDuration * 1e3;
    state.counters["x_machine_time"] =
        benchmark::Counter(status.plannedDuration, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["grid_points"] = double(status.gridPoints);
}
BENCHMARK(BM_MakePlanStreamedChunk)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
