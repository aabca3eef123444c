#include "QtBenchmarkMain.h"

#include "document/InfillSettings.h"
#include "document/OutlineSettings.h"
#include "firmware/FirmwareJob.h"
#include "firmware/FirmwareReplay.h"
#include "firmware/NativeOutlineReplay.h"
#include "firmware/OutlineBlock.h"
#include "firmware/PreviewReplay.h"
#include "job/JobText.h"

#include <QCoreApplication>
#include <QPolygonF>
#include <QRectF>
#include <QThreadPool>

#include <sched.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <map>

namespace {

// 64-segment circles 8 mm across on a 10 mm grid, one cut block, at 100 mm/s.
QString circlesText(int segments)
{
    const int circles = segments / 64;
    const int columns = int(std::ceil(std::sqrt(double(circles))));
    QString data;
    QRectF bounds;
    for (int i = 0; i < circles; ++i) {
        const QPointF centre(10.0 + 10.0 * (i % columns), 10.0 + 10.0 * (i / columns));
        QPolygonF circle;
        for (int k = 0; k <= 64; ++k) {
            const double angle = 2.0 * M_PI * k / 64.0;
            circle.append(centre + 4.0 * QPointF(std::cos(angle), std::sin(angle)));
        }
        JobText::appendContourRecords(data, circle);
        bounds |= circle.boundingRect();
    }
    OutlineSettings outline;
    outline.cutSpeed = 100.0;
    QString text;
    JobText::appendHomeCommand(text);
    JobText::appendCutBlockHeader(text, bounds, outline, data.size());
    text += data;
    JobText::appendBlockEnd(text);
    JobText::appendReturnCommand(text);
    return text;
}

// Rows of 100 mm, 0.1 mm apart, each burnt from end to end.
QString fillText(int rows)
{
    const QRectF bounds(10.0, 10.0, 100.0, rows * 0.1);
    const InfillSettings infill;
    QString text;
    JobText::appendHomeCommand(text);
    JobText::appendFillBlockHeader(text, bounds, infill);
    for (int row = 0; row < rows; ++row) {
        JobText::appendScanRowHeader(text, row * 0.1, 0.0, 100.0, int(infill.engraveSpeed), 16);
        JobText::appendSegmentPair(text, bounds.left(), bounds.right());
    }
    JobText::appendBlockEnd(text);
    JobText::appendReturnCommand(text);
    return text;
}

const FirmwareJob::Job &benchJob(bool circles, int size)
{
    static std::map<std::pair<bool, int>, FirmwareJob::Job> jobs;
    const auto key = std::make_pair(circles, size);
    auto found = jobs.find(key);
    if (found == jobs.end())
        found = jobs.emplace(key, FirmwareJob::parse(circles ? circlesText(size) : fillText(size))).first;
    return found->second;
}

// The simulation's replay: samples, contour errors, the legacy firmware or
// the final one, whose cuts stream through its native contour planner.
void simulate(benchmark::State &state, bool circles,
              FirmwareReplay::Firmware firmware = FirmwareReplay::LegacyFirmware)
{
    const FirmwareJob::Job &job = benchJob(circles, int(state.range(0)));
    const FirmwareReplay::Machine machine;
    double jobSeconds = 0.0;
    for (auto _ : state) {
        const FirmwareReplay::Result result =
            FirmwareReplay::replay(job, machine, firmware, nullptr, 2000000, true, false);
        jobSeconds = result.totalTime;
        benchmark::DoNotOptimize(result.samples.constData());
    }
    state.counters["jobSeconds"] = jobSeconds;
    // Seconds of job replayed per second of wall time.
    state.counters["speedup"] = benchmark::Counter(jobSeconds, benchmark::Counter::kIsIterationInvariantRate);
}

void preview(benchmark::State &state, bool circles)
{
    const FirmwareJob::Job &job = benchJob(circles, int(state.range(0)));
    const FirmwareReplay::Machine machine;
    double jobSeconds = 0.0;
    for (auto _ : state) {
        const FirmwareReplay::PreviewResult result =
            FirmwareReplay::previewReplay(job, {0}, machine, FirmwareReplay::LegacyFirmware, nullptr, true);
        jobSeconds = result.totalTime;
        benchmark::DoNotOptimize(result.timeline.entries.size());
    }
    state.counters["jobSeconds"] = jobSeconds;
    state.counters["speedup"] = benchmark::Counter(jobSeconds, benchmark::Counter::kIsIterationInvariantRate);
}

// Field by field: a sample's padding holds no value.
quint64 sampleDigest(const QVector<FirmwareReplay::Sample> &samples)
{
    quint64 h = 14695981039346656037ull;
    const auto mix = [&h](quint64 value) { h = (h ^ value) * 1099511628211ull; };
    const auto bits = [](float value) {
        quint32 word = 0;
        std::memcpy(&word, &value, sizeof(word));
        return quint64(word);
    };
    for (const FirmwareReplay::Sample &s : samples) {
        for (const float value : {s.x, s.y, s.vx, s.vy, s.ax, s.ay, s.jx, s.jy, s.power, s.refX, s.refY})
            mix(bits(value));
        mix(quint64(s.kind) | quint64(s.laserFrom) << 8 | quint64(s.laserTo) << 16);
    }
    return h;
}

// About an hour of machine time in some 2,800 short cuts, far more
// than a batch holds, on a pool of the given number of threads: the
// totals and the samples' digest are the same on every count.
void BM_SimulateHourFinalFirmware(benchmark::State &state)
{
    const FirmwareJob::Job &job = benchJob(true, 180000);
    const FirmwareReplay::Machine machine;
    QThreadPool *pool = QThreadPool::globalInstance();
    const int saved = pool->maxThreadCount();
    pool->setMaxThreadCount(int(state.range(0)));
    // Counts the cuts planned, a cut planned again after its batch's room
    // ran out among them.
    std::atomic<int> plans{0};
    FirmwareReplay::Internal::nativeOutlineTestHook() = [&plans](const FirmwareReplay::Internal::OutlineBlock &, int) {
        plans.fetch_add(1, std::memory_order_relaxed);
        return false;
    };
    double jobSeconds = 0.0;
    double samples = 0.0;
    double digest = 0.0;
    for (auto _ : state) {
        const FirmwareReplay::Result result =
            FirmwareReplay::replay(job, machine, FirmwareReplay::FinalFirmware, nullptr, 2000000, true, false);
        jobSeconds = result.totalTime;
        samples = double(result.samples.size());
        digest = double(sampleDigest(result.samples) % 1000000007u);
    }
    pool->setMaxThreadCount(saved);
    FirmwareReplay::Internal::nativeOutlineTestHook() = nullptr;
    state.counters["plansPerRun"] = double(plans.load()) / double(state.iterations());
    state.counters["jobSeconds"] = jobSeconds;
    state.counters["samples"] = samples;
    state.counters["digest"] = digest;
    state.counters["speedup"] = benchmark::Counter(jobSeconds, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_SimulateCircles(benchmark::State &state) { simulate(state, true); }
void BM_SimulateCirclesFinalFirmware(benchmark::State &state) { simulate(state, true, FirmwareReplay::FinalFirmware); }
void BM_PreviewCircles(benchmark::State &state) { preview(state, true); }
void BM_SimulateFill(benchmark::State &state) { simulate(state, false); }
void BM_PreviewFill(benchmark::State &state) { preview(state, false); }

// Arguments: cut segments, fill rows.
BENCHMARK(BM_SimulateCircles)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SimulateCirclesFinalFirmware)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PreviewCircles)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SimulateFill)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PreviewFill)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
// Argument: pool threads.
BENCHMARK(BM_SimulateHourFinalFirmware)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);

} // namespace

int main(int argc, char **argv)
{
    // Qt sizes the global pool by the machine's processors, not by the ones
    // this process may use: match it to the affinity mask, so that a run
    // under taskset measures that many cores.
    cpu_set_t cpus;
    if (sched_getaffinity(0, sizeof(cpus), &cpus) == 0)
        QThreadPool::globalInstance()->setMaxThreadCount(std::max(1, CPU_COUNT(&cpus)));
    return runQtBenchmarks<QCoreApplication>(argc, argv);
}
