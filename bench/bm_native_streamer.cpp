/*
 * Measures how fast a contour streamer turns a long, winding contour into step commands. The
 * contour and the configuration are built once, outside the timed loop. Each iteration then makes
 * a new streamer, gives it the first point through start, the rest through addPoint, and closes
 * with finish. The streamer reports its commands to a callback that only adds up their number and
 * duration, and those totals become the counters.
 */
#include "firmware/native/NativeContourStreamer.h"
#include "firmware/native/NativePlannerSettings.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using InkvaneNativePath::NativeContourStreamer;
using InkvaneNativePath::NativePoint2D;
using InkvaneNativePath::NativeStepCommand;
using InkvaneNativePath::NativeStreamConfig;
using InkvaneNativePath::NativeStreamStatus;

constexpr double kBenchStepsPerMm = 69.44444444444444;

// An open contour of 1 mm segments turning by 3 degrees at every point, the
// turn reversing every 60 points.
std::vector<NativePoint2D> windingContour(std::size_t count)
{
    std::vector<NativePoint2D> points{{100.0, 100.0}};
    double heading = 0.0;
    double turn = 3.0 * 3.14159265358979323846 / 180.0;
    for (std::size_t i = 1; i < count; ++i) {
        // The heading climbs to 177 degrees by point 59, falls to -3 by point 119 and swings
        // between these two from then on, so the contour drifts towards +y instead of circling
        // over itself.
        if (i % 60 == 0)
            turn = -turn;
        heading += turn;
        points.push_back({points.back().x + std::cos(heading), points.back().y + std::sin(heading)});
    }
    return points;
}

// The native firmware head's stream configuration for a cut at 150 mm/s
// with the default cut limits (3000 mm/s^2, 30000 mm/s^3) and position
// error 0.08 mm, answering from a queue that always has room and holds half
// a second of motion.
NativeStreamConfig firmwareHeadStream(const NativePoint2D &start)
{
    const double cutSpeed = 150;
    const double A = 3000;
    const double J = 30000;
    NativeStreamConfig c;
    c.planner = InkvaneNativePath::defaultPlannerSettings(cutSpeed, 0.005, cutSpeed, A, J);
    c.planner.maxGridPoints = c.planner.maxOutputSamples = 320;
    c.planner.maxGridSpacing = 4.0;
    c.planner.contactLimit = 128;
    c.planner.maxProfileIterations = 6;
    c.planner.cornerTolerance = 0.02;
    c.planner.limitCornersBySegmentLength = true;
    const double e = double(0.08f);
    const double N = std::cbrt(16 * e * e * J);
    double T = std::sqrt(N / J);
    // With e = 0.08 and J = 30000, N is about 14.5 and T about 0.022 s. N / T is then about 660,
    // below A = 3000, so T stays; a larger ratio would lengthen T until N / T equals A.
    if (N / T > A)
        T = N / A;
    c.planner.maxCornerVelocityJump = N;
    c.planner.smoothingTimeSquares = 2 * T * T;
    c.planner.smoothingErrorBound = e;
    // Both windows must use the T behind smoothingTimeSquares, which is the sum of their squares.
    c.smoothingWindow1 = c.smoothingWindow2 = T;
    c.resamplePeriod = 0.001;
    c.simplifyTolerance = 0.01;
    c.simplifyDuplicateTolerance = 0.02;
    c.segmentCap = 64;
    c.stepsPerMmX = c.stepsPerMmY = kBenchStepsPerMm;
    // The start in steps comes from the same point later passed to start: 100 mm gives 6944 steps.
    c.startStepX = std::int32_t(std::lround(start.x * kBenchStepsPerMm));
    c.startStepY = std::int32_t(std::lround(start.y * kBenchStepsPerMm));
    c.queueRoom = [] { return std::uint64_t(1); };
    c.queuedTime = [] { return 0.5; };
    c.maxQueuedTime = 1.0;
    c.firstChunkByLength = true;
    c.firstChunkMinPoints = 2;
    c.firstChunkMinLength = 5.0;
    return c;
}

struct BenchCut
{
    std::uint64_t commands = 0;
    std::uint64_t durationUs = 0;
};

bool benchSink(const NativeStepCommand &command, void *user)
{
    auto *cut = static_cast<BenchCut *>(user);
    ++cut->commands;
    cut->durationUs += command.durationUs;
    return true;
}

void BM_StreamWindingContour(benchmark::State &state)
{
    const std::vector<NativePoint2D> contour = windingContour(std::size_t(state.range(0)));
    const NativeStreamConfig config = firmwareHeadStream(contour.front());
    BenchCut cut;
    NativeStreamStatus status = NativeStreamStatus::Running;
    for (auto _ : state) {
        // Cleared for each run, so the counters describe one pass over the contour, not the sum of
        // all iterations.
        cut = BenchCut();
        NativeContourStreamer streamer(config, &benchSink, &cut);
        streamer.start(contour.front());
        status = NativeStreamStatus::Running;
        for (std::size_t i = 1; i < contour.size() && status == NativeStreamStatus::Running; ++i)
            status = streamer.addPoint(contour[i]);
        // A status that ended the loop early is kept, so the check after timing sees it.
        if (status == NativeStreamStatus::Running)
            status = streamer.finish();
        benchmark::DoNotOptimize(cut.durationUs);
    }
    if (status != NativeStreamStatus::Finished) {
        state.SkipWithError("the contour did not stream to its end");
        return;
    }
    // Seconds of cut streamed per second of work: the speed-up over the machine.
    state.counters["cut_s"] = double(cut.durationUs) * 1e-6;
    state.counters["commands"] = double(cut.commands);
    // The library multiplies this by the iteration count before dividing by the time, so the value
    // must be that of a single run.
    state.counters["x_machine_time"] =
        benchmark::Counter(double(cut.durationUs) * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_StreamWindingContour)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
