/*
 * Times the job preview on a synthetic job: turning its passes and timeline into drawable lines,
 * rendering those lines into one image, and repainting the canvas during playback or with no
 * picture. One job of 100,000 steps, built once, serves three of the four benchmarks. ShownPreview
 * opens a real window on it and waits for the first picture, so that playback frames, and the
 * size, offset and scale used for rendering, come from a settled view. The direct-paint benchmark
 * opens its own window on a smaller job instead.
 */
#include "QtBenchmarkMain.h"
#include "preview/JobPreviewCanvas.h"
#include "preview/JobPreviewWindow.h"

#include <QApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <atomic>

namespace {

// Both members describe the same cuts: outline c of the single pass is also the timeline entry
// whose itemIndex is c.
struct BenchJob
{
    QList<JobPass> passes;
    JobTimeline timeline;
};

// A 300 x 200 mm job of `segments` steps: cuts of nine timed lines, each
// followed by a travel to the next, about five lines a step.
BenchJob benchJob(int segments)
{
    BenchJob job;
    JobPass pass;
    pass.kind = 2;
    // Each cut comes with one travel, so 100,000 steps give 50,000 of each; an odd count loses its
    // last step.
    const int cuts = segments / 2;
    const int columns = 250;
    double time = 0.0;
    QPointF previous(0, 0);
    for (int c = 0; c < cuts; ++c) {
        const double x0 = 5.0 + (c % columns) * 1.16;
        // The rows share 190 mm: 50,000 cuts fill 200 rows at a pitch of 190 / 201, about 0.95 mm,
        // which clears the 0.72 mm height of a cut. The added 1 also keeps the divisor above zero
        // when there are fewer than 250 cuts.
        const double y0 = 5.0 + (c / columns) * (190.0 / (cuts / columns + 1));
        JobTimeline::Entry travel;
        travel.kind = 0;
        // startTime counts from the start of the job, while the times list counts from the start
        // of its entry.
        travel.startTime = time;
        travel.duration = 0.01;
        travel.startX = previous.x();
        travel.startY = previous.y();
        travel.endX = x0;
        travel.endY = y0;
        travel.points = {previous, QPointF(x0, y0)};
        travel.times = {0.0, 0.01};
        job.timeline.entries << travel;
        time += 0.01;

        JobTimeline::Entry cut;
        cut.kind = 2;
        cut.blockIndex = 0;
        cut.itemIndex = c;
        cut.startTime = time;
        cut.duration = 0.1;
        cut.speed = 50;
        cut.maxPower = 40;
        QPolygonF contour;
        for (int i = 0; i <= 9; ++i) {
            // x swings between x0 and x0 + 0.8 while y climbs 0.08 a step, so the ten points make
            // nine slanted lines ending at (x0 + 0.8, y0 + 0.72).
            const QPointF p(x0 + (i % 2) * 0.8, y0 + i * 0.08);
            contour << p;
            cut.points << p;
            cut.times << 0.1 * i / 9.0;
        }
        cut.startX = x0;
        cut.startY = y0;
        cut.endX = contour.last().x();
        cut.endY = contour.last().y();
        pass.outlines << contour;
        job.timeline.entries << cut;
        time += 0.1;
        previous = contour.last();
    }
    job.passes << pass;
    job.timeline.totalTime = time;
    return job;
}

const BenchJob &largeJob()
{
    static const BenchJob job = benchJob(100000);
    return job;
}

// The Preview window at its size with the large job, its first picture
// arrived, the head inside a cut half way through the job.
struct ShownPreview
{
    ShownPreview()
    {
        window.resize(1100, 800);
        window.show();
        QApplication::processEvents();
        const BenchJob &job = largeJob();
        window.setJob(job.passes, job.timeline, JobMachineModel(), {}, QRectF(0, 0, 300, 200), QString());
        JobPreviewCanvas *canvas = window.canvas();
        // Entries alternate travel and cut, so odd indexes are cuts: with 100,000 entries this
        // takes index 50,001, which starts at about 2,750.01 s. An odd number of cuts would put a
        // travel here.
        start = job.timeline.entries.at(job.timeline.entries.size() / 2 + 1).startTime;
        canvas->setTime(start);
        canvas->repaint();
        QElapsedTimer waited;
        waited.start();
        // Events are pumped and the canvas repainted until no render is pending and an image
        // exists. After 60 seconds the wait ends either way, so a picture that fails to come
        // cannot hang the run.
        while ((canvas->isRenderInFlight() || canvas->currentFrame().image.isNull()) && waited.elapsed() < 60000) {
            QApplication::processEvents(QEventLoop::AllEvents, 10);
            canvas->repaint();
        }
    }

    JobPreviewWindow window;
    double start = 0.0;
};

void BM_BuildDrawing(benchmark::State &state)
{
    const BenchJob &job = largeJob();
    const std::atomic<bool> cancel{false};
    for (auto _ : state) {
        const JobPreviewCanvas::Built built =
            JobPreviewCanvas::buildDrawing(job.passes, job.timeline, JobMachineModel(), cancel);
        benchmark::DoNotOptimize(built.lines.constData());
        state.counters["lines"] = built.lines.size();
    }
}
BENCHMARK(BM_BuildDrawing)->Unit(benchmark::kMillisecond);

void BM_PlaybackFrame(benchmark::State &state)
{
    ShownPreview preview;
    JobPreviewCanvas *canvas = preview.window.canvas();
    // A cut lasts 0.1 s, so about 1,000 steps of 0.0001 s fit before the head would leave it.
    double t = preview.start;
    for (auto _ : state) {
        // A frame's worth of playback at x1 stays inside the one cut.
        t += 0.0001;
        canvas->setTime(t);
        benchmark::DoNotOptimize(canvas->headStateAt(t));
        preview.window.updateReadout();
        // repaint() paints at once; update() would leave the painting to the event loop, outside
        // the measured work.
        canvas->repaint();
    }
}
BENCHMARK(BM_PlaybackFrame)->Unit(benchmark::kMillisecond);

// What "Drawing %1 strokes..." waits for: the whole job's line work into
// one picture of the canvas's size plus its margin.
void BM_RenderImage(benchmark::State &state)
{
    ShownPreview preview;
    const JobPreviewCanvas *canvas = preview.window.canvas();
    const BenchJob &job = largeJob();
    const std::atomic<bool> cancel{false};
    const JobPreviewCanvas::Built built =
        JobPreviewCanvas::buildDrawing(job.passes, job.timeline, JobMachineModel(), cancel);
    JobPreviewCanvas::RenderInput input;
    input.width = canvas->width() + 256;
    input.height = canvas->height() + 256;
    // The scale applies first and the shift second, so a job point p lands at p * scale + offset +
    // 128. The 128 is the margin on each side, half of the 256 added to the width and height.
    input.transform = QTransform::fromTranslate(canvas->offset().x() + 128, canvas->offset().y() + 128)
                          .scale(canvas->scale(), canvas->scale());
    input.lines = built.lines;
    input.ranges = built.ranges;
    for (const JobTimeline::Entry &segment : job.timeline.entries) {
        input.kinds << segment.kind;
        input.finishedColours << QColor(0xDD, 0x72, 0x00);
    }
    input.pendingTravel = QColor(0x6E, 0x7A, 0x8E, 34);
    input.finishedTravel = QColor(0x6E, 0x7A, 0x8E, 200);
    input.pendingGaps = QColor(0x96, 0xA0, 0xB0, 34);
    input.finishedGaps = QColor(0x96, 0xA0, 0xB0, 70);
    input.outline = QColor(0x87, 0x87, 0x87, 90);
    input.doneCount = built.ranges.size() / 2;
    for (auto _ : state) {
        const QImage image = JobPreviewCanvas::renderImage(input);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_RenderImage)->Unit(benchmark::kMillisecond);

// 8,000 lines are painted on every repaint without a picture.
void BM_DirectPaint8000(benchmark::State &state)
{
    JobPreviewWindow window;
    window.resize(1100, 800);
    window.show();
    QApplication::processEvents();
    const BenchJob job = benchJob(1600); // 800 cuts of 9 lines and 800 travels: 8,000 lines
    window.setJob(job.passes, job.timeline, JobMachineModel(), {}, QRectF(0, 0, 300, 200), QString());
    JobPreviewCanvas *canvas = window.canvas();
    // 800 travels and cuts last 88 s together, so the head stands at 44 s.
    canvas->setTime(job.timeline.totalTime / 2);
    state.counters["lines"] = canvas->lineCount();
    for (auto _ : state)
        canvas->repaint();
}
BENCHMARK(BM_DirectPaint8000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return runQtBenchmarks<QApplication>(argc, argv);
}
