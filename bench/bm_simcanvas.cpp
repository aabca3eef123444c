/*
 * Times the simulation canvas and its graphs dialog on one synthetic trajectory of two million
 * samples. The trajectory is built once, and BenchCanvas loads a shallow copy of it into a shown
 * canvas before a benchmark's loop starts. The loops then time playback steps, full trail redraws,
 * loading, and the dialog's filling and cursor moves, with synchronous repaints where painting is
 * part of the measurement.
 */
#include "QtBenchmarkMain.h"

#include "preview/SimGraphPanel.h"
#include "preview/SimGraphsDialog.h"
#include "preview/TrajectorySimCanvas.h"
#include "preview/TrajectorySimData.h"

#include <QApplication>
#include <QPainterPath>

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

// Must fit the grid of 40 columns used below: path 1000 would start a 26th row centred at y = 395,
// and its circle would reach 401 on a bed 400 high.
constexpr int benchPaths = 1000;
constexpr int benchSamplesPerPath = 2000; // 2,000,000 samples: the replay's limit
constexpr int benchTravelSamples = 150;   // of each path's samples, the move to the next

// A 600 x 400 mm bed with 40 x 25 circles of 6 mm; every third path is a
// fill pass whose last stretch has the laser on for only part of a sample.
// Samples run round each circle at a varying speed, then travel to the next.
const TrajectorySimData &benchTrajectory()
{
    // Built on the first call and shared from then on. The benchmarks reach it through BenchCanvas
    // before their loops, so the cost of building it stays out of the timings.
    static const TrajectorySimData data = [] {
        TrajectorySimData d;
        const int total = benchPaths * benchSamplesPerPath;
        d.samples.reserve(total);
        d.samplePoints.reserve(total);
        d.pathErrors.reserve(total);
        d.accelerations.reserve(total);
        d.jerks.reserve(total);
        const int cutSamples = benchSamplesPerPath - benchTravelSamples;
        for (int p = 0; p < benchPaths; ++p) {
            // Path 41 lies in column 1, row 1, so its centre is (34.5, 35).
            const QPointF centre(20 + (p % 40) * 14.5, 20 + (p / 40) * 15.0);
            // The next circle's point at angle 0, where its first sample lies, so the travel joins
            // the two cuts without a jump. For the last path this is (26, 395), still on the bed.
            const QPointF next(20 + ((p + 1) % 40) * 14.5 + 6, 20 + ((p + 1) / 40) * 15.0);
            // Taken before this path's samples are appended, so it is the index of the first of
            // them: 0, 2000, 4000 and so on.
            d.pathStartSamples << d.samples.size();
            d.pathKinds << (p % 3 == 2 ? 1 : 0);
            QPolygonF outline;
            // 65 points for 64 segments: the last falls on the first and closes the outline.
            for (int k = 0; k <= 64; ++k) {
                const double a = 2 * M_PI * k / 64;
                outline << centre + 6.0 * QPointF(std::cos(a), std::sin(a));
            }
            d.paths << outline;
            for (int i = 0; i < benchSamplesPerPath; ++i) {
                SimSample s;
                if (i < cutSamples) {
                    // i stays below cutSamples, so the cut stops one step short of the full turn.
                    // The first travel sample, at t = 0, closes the circle.
                    const double a = 2 * M_PI * i / cutSamples;
                    s.x = centre.x() + 6 * std::cos(a);
                    s.y = centre.y() + 6 * std::sin(a);
                    // Five waves per turn between 40 and 120, under the cut speed limit of 150 set
                    // below.
                    s.speed = float(80 + 40 * std::sin(5 * a));
                    // Cycles through 40 to 46; powerScaleMax below is the top of this range and
                    // has to follow it.
                    s.power = 40 + (i % 7);
                    s.partialValid = d.pathKinds.last() == 1;
                    s.laserOnStart = 40;
                    s.laserOnEnd = 220;
                } else {
                    // Runs from 0 to 149/150. The end point itself comes from the first sample of
                    // the next path.
                    const double t = double(i - cutSamples) / benchTravelSamples;
                    const QPointF from = centre + QPointF(6, 0);
                    s.x = from.x() + (next.x() - from.x()) * t;
                    s.y = from.y() + (next.y() - from.y()) * t;
                    s.speed = 300;
                    s.travel = true;
                }
                // The motion values are smooth made-up curves, not derivatives of the positions:
                // the whole speed goes into vx, whatever the direction of travel.
                s.vx = s.speed;
                s.ax = float(1000 * std::sin(i * 0.01));
                s.ay = float(800 * std::cos(i * 0.013));
                s.jx = 10 * s.ax;
                s.jy = 10 * s.ay;
                s.accelValid = s.jerkValid = true;
                d.samples << s;
                d.samplePoints << QPointF(s.x, s.y);
                d.pathErrors << float(0.01 * std::fabs(std::sin(i * 0.002)));
                // The larger of the two axis values, not the vector's length: at i = 0, ax is 0
                // and ay is 800, which gives 800.
                d.accelerations << std::max(std::fabs(s.ax), std::fabs(s.ay));
                d.jerks << std::max(std::fabs(s.jx), std::fabs(s.jy));
            }
        }
        d.samplePeriod = 0.001;
        d.cutSpeedLimit = 150;
        d.cutAccelerationLimit = 3000;
        d.cutJerkLimit = 30000;
        d.maxPositionError = 0.08;
        d.powerScaleMax = 46;
        d.stepCount = total;
        d.pathCount = benchPaths;
        d.valid = true;
        return d;
    }();
    return data;
}

// One closed shape per path, made from the same outlines that the trajectory holds, so design and
// toolpath coincide.
QList<QPainterPath> benchDesignShapes()
{
    QList<QPainterPath> shapes;
    for (const QPolygonF &path : benchTrajectory().paths) {
        QPainterPath shape;
        shape.addPolygon(path);
        shapes << shape;
    }
    return shapes;
}

// The simulation window's canvas at 800 x 500, shown, with the job loaded
// as the preview controller loads it.
struct BenchCanvas
{
    // The window is shown and its events are handled before loading, because repaint() does
    // nothing on a hidden widget. The closing repaint keeps the first paint of the new data out of
    // a benchmark's loop.
    BenchCanvas()
    {
        canvas.resize(800, 500);
        canvas.setBedRect(QRectF(0, 0, 600, 400));
        canvas.show();
        QApplication::processEvents();
        load();
        canvas.setDesignShapes(benchDesignShapes());
        canvas.repaint();
    }

    void load()
    {
        // A shallow copy: the canvas moves the shared containers out.
        TrajectorySimData data = benchTrajectory();
        canvas.setTrajectory(data);
    }

    TrajectorySimCanvas canvas;
};

// Each iteration advances playback and paints the result at once; update() would only queue the
// paint and leave it untimed.
void BM_PlaybackStep10x(benchmark::State &state)
{
    BenchCanvas bench;
    TrajectorySimCanvas &canvas = bench.canvas;
    canvas.setMapMode(int(state.range(0)));
    canvas.setShowMachinePath(true);
    canvas.startPlayback();
    canvas.repaint();
    for (auto _ : state) {
        // A true result restarts playback with the timer paused, so the restart is not counted as
        // part of a step.
        if (canvas.advancePlayback(160)) {
            state.PauseTiming();
            canvas.startPlayback();
            state.ResumeTiming();
        }
        canvas.repaint();
    }
}
BENCHMARK(BM_PlaybackStep10x)
    ->Arg(int(SimMapMode::Toolpath))
    ->Arg(int(SimMapMode::Velocity))
    ->Unit(benchmark::kMillisecond);

// Calls redrawTrail directly with no repaint after it, so showing the result on screen is not in
// the figure.
void BM_RedrawWholeTrail(benchmark::State &state)
{
    BenchCanvas bench;
    bench.canvas.setMapMode(int(state.range(0)));
    bench.canvas.setShowMachinePath(true);
    for (auto _ : state)
        bench.canvas.redrawTrail();
}
BENCHMARK(BM_RedrawWholeTrail)
    ->Arg(int(SimMapMode::Toolpath))
    ->Arg(int(SimMapMode::Velocity))
    ->Arg(int(SimMapMode::Error))
    ->Unit(benchmark::kMillisecond);

void BM_SetTrajectory(benchmark::State &state)
{
    BenchCanvas bench;
    for (auto _ : state) {
        state.PauseTiming();
        // Each pass needs a new copy, since setTrajectory empties the one it gets. Copying is off
        // the clock, but the copy's destruction at the end of the body is timed.
        TrajectorySimData data = benchTrajectory();
        state.ResumeTiming();
        bench.canvas.setTrajectory(data);
    }
}
BENCHMARK(BM_SetTrajectory)->Unit(benchmark::kMillisecond);

// "Graphs": the dialog fed the canvas's data and its seven panels painted.
void BM_OpenGraphs(benchmark::State &state)
{
    BenchCanvas bench;
    const TrajectorySimCanvas &canvas = bench.canvas;
    SimGraphsDialog dialog;
    dialog.show();
    // The dialog is shown once, ahead of the loop, so creating its window is not measured.
    QApplication::processEvents();
    for (auto _ : state) {
        dialog.setData(canvas.samples(), canvas.smoothPath(), canvas.errorSeries(), canvas.samplePeriod(),
                       canvas.limits(), canvas.statistics());
        for (SimGraphPanel *panel : dialog.panels())
            panel->repaint();
    }
}
BENCHMARK(BM_OpenGraphs)->Unit(benchmark::kMillisecond);

void BM_GraphsCursorMove(benchmark::State &state)
{
    BenchCanvas bench;
    const TrajectorySimCanvas &canvas = bench.canvas;
    SimGraphsDialog dialog;
    dialog.show();
    QApplication::processEvents();
    // Data and first paint are done up front, leaving only the cursor's move and the repaints it
    // causes in the loop.
    dialog.setData(canvas.samples(), canvas.smoothPath(), canvas.errorSeries(), canvas.samplePeriod(),
                   canvas.limits(), canvas.statistics());
    for (SimGraphPanel *panel : dialog.panels())
        panel->repaint();
    int index = 0;
    for (auto _ : state) {
        // Wraps at the end of the samples: with 2,000,000 of them, 12,500 moves lead from index 0
        // back to 0.
        index = (index + 160) % canvas.samples().size();
        dialog.setCursorIndex(index);
        for (SimGraphPanel *panel : dialog.panels())
            panel->repaint();
    }
}
BENCHMARK(BM_GraphsCursorMove)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return runQtBenchmarks<QApplication>(argc, argv);
}
