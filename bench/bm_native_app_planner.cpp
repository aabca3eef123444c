#include "planning/native/planner/NativePathPlanner.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cmath>
#include <vector>

namespace {

namespace geo = FiberInkvane::NativeGeometry;
namespace plan = FiberInkvane::NativePlanning;

// An open polyline of 1 mm segments turning 3 degrees at every point: every
// join is a corner the motion stops at.
geo::NativePath turningPolyline(int points)
{
    std::vector<geo::NativeSegment> segments;
    segments.reserve(points - 1);
    geo::NativeVec2 point{0, 0};
    double heading = 0.0;
    for (int i = 0; i + 1 < points; ++i) {
        const geo::NativeVec2 next{point.x + std::cos(heading), point.y + std::sin(heading)};
        geo::NativeSegmentProvenance provenance;
        provenance.sourceElement = static_cast<std::uint64_t>(i);
        segments.emplace_back(geo::NativeLine(point, next), provenance);
        point = next;
        heading += 3.0 * 3.14159265358979323846 / 180.0;
    }
    return geo::NativePath(segments, {}, geo::NativeClosure::Open, {}, geo::NativeArcLengthOptions{});
}

// The configuration the path timing estimate plans with, at feed 100.
plan::NativePathPlannerConfig timingDefaults()
{
    const double feed = 100.0;
    plan::NativePathPlannerConfig c;
    c.feed = feed;
    c.samplingPeriod = 0.001;
    c.xLimits = {feed, 5000.0, 50000.0};
    c.yLimits = {feed, 5000.0, 50000.0};
    c.boundaryMode = plan::NativeBoundaryMode::Explicit;
    c.maxScalarAcceleration = 5000.0;
    c.maxScalarJerk = 50000.0;
    c.maxGridSpacing = 2.0;
    c.minGridSpacing = 0.002;
    c.chordTolerance = 0.01;
    c.angleTolerance = 0.08;
    c.maxGridPoints = 120000;
    c.maxOutputSamples = 1200000;
    c.maxSubdivisionDepth = 24;
    c.maxCorrectionRounds = 12;
    c.verificationOversampling = 2;
    c.timeLawEvaluationBudget = 512;
    c.correctionSpeedFactor = 0.82;
    c.correctionSpacingFactor = 0.5;
    c.relativeTolerance = 2e-8;
    c.absoluteTolerance = 1e-7;
    return c;
}

void BM_PlanTurningPolyline(benchmark::State &state)
{
    const geo::NativePath path = turningPolyline(static_cast<int>(state.range(0)));
    const plan::NativePathPlannerConfig config = timingDefaults();
    // Two plans alive at once before timing: every timed plan then writes
    // its samples into memory the process already holds (see main), while
    // the previous plan's samples are still alive.
    {
        const plan::NativePlanStatus first = plan::planNativePath(path, config);
        const plan::NativePlanStatus second = plan::planNativePath(path, config);
        benchmark::DoNotOptimize(first.samples.data());
        benchmark::DoNotOptimize(second.samples.data());
    }
    plan::NativePlanStatus status;
    for (auto _ : state) {
        status = plan::planNativePath(path, config);
        benchmark::DoNotOptimize(status.samples.data());
    }
    if (status.category != plan::NativePlanCategory::Ok) {
        state.SkipWithError(("planning failed: " + status.message).c_str());
        return;
    }
    // Machine time planned per second of planning: the speed-up over real time.
    state.counters["output_s"] = status.counters.outputDuration;
    state.counters["x_machine_time"] =
        benchmark::Counter(status.counters.outputDuration, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["samples"] = static_cast<double>(status.samples.size());
    state.counters["grid_points"] = static_cast<double>(status.counters.gridPoints);
}
BENCHMARK(BM_PlanTurningPolyline)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

// A plan of 10,000 points writes about 120 MB of samples. Left to its
// defaults, the allocator hands blocks that large out as fresh mappings on
// every call while it recycles the smaller plan's blocks, so the comparison
// of the two sizes would measure the host's page faults instead of the
// planner. Keeping freed memory in the heap makes both sizes equally warm.
int main(int argc, char **argv)
{
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
