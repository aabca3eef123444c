// The engraving modes on a 4000 x 3000 photo at the default layer's
// scan-line density, one thread, counted in megapixels per second.
#include "document/PlotProperties.h"
#include "engrave/EngraveModes.h"
#include "engrave/EngravePipeline.h"
#include "engrave/ImageEngraveMode.h"
#include "engrave/ImageEngraveSettings.h"

#include <QImage>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

constexpr int pictureWidth = 4000;
constexpr int pictureHeight = 3000;

// Gradients with grain: dithers meet every tone and no long uniform runs.
const QImage &photo()
{
    static const QImage image = [] {
        QImage grey(pictureWidth, pictureHeight, QImage::Format_Grayscale8);
        // A fixed seed gives the same grain on every run, so timings of different runs compare.
        QRandomGenerator random(1234);
        for (int y = 0; y < pictureHeight; ++y) {
            uchar *row = grey.scanLine(y);
            for (int x = 0; x < pictureWidth; ++x) {
                // The mean of a ramp across and a ramp down: at x = 2000, y = 1500 it is (127 +
                // 127) / 2 = 127.
                const int tone = (x * 255 / pictureWidth + y * 255 / pictureHeight) / 2;
                // The grain is -15 to 15, as bounded(31) gives 0 to 30. Without the clamp a dark
                // -3 would wrap to 253 in the byte.
                row[x] = uchar(std::clamp(tone + int(random.bounded(31)) - 15, 0, 255));
            }
        }
        return grey;
    }();
    return image;
}

// Millimetres between neighbouring scan lines: 254 lines an inch would give 0.1.
double jobPitch()
{
    return 25.4 / defaultPlotProperties->infill.scanlinesPerInch;
}

void engraveMode(benchmark::State &state)
{
    ImageEngraveSettings settings;
    settings.mode = int(state.range(0));
    // Fetched before the loop, so that building the picture on first use is not timed.
    const QImage &grey = photo();
    const double pitch = jobPitch();
    for (auto _ : state) {
        QImage dots = applyEngraveMode(grey, settings, pitch);
        benchmark::DoNotOptimize(dots.constBits());
    }
    state.SetLabel(engraveModeName(settings.mode).toStdString());
    // kIsRate divides the total by the measured time: each pass counts 12 megapixels, so 10 passes
    // in 2 seconds show as 60.
    state.counters["MP/s"] = benchmark::Counter(double(pictureWidth) * pictureHeight / 1e6 * state.iterations(),
                                                benchmark::Counter::kIsRate);
}

// The whole job path of a photo: shrink to the dot grid, tone, dither.
void renderPhotoJob(benchmark::State &state)
{
    ImageEngraveSettings settings;
    settings.mode = EngraveJarvis;
    settings.contrast = 20;
    settings.sharpen = 50;
    const QImage &grey = photo();
    const int dpi = defaultPlotProperties->infill.scanlinesPerInch;
    for (auto _ : state) {
        // 300 x 225 keeps the picture's 4:3 shape, so neither direction is stretched.
        QImage dots = renderEngraveImage(grey, QTransform(), QSizeF(300.0, 225.0), dpi, settings);
        benchmark::DoNotOptimize(dots.constBits());
    }
}

} // namespace

BENCHMARK(engraveMode)
    ->ArgName("mode")
    ->Arg(EngraveThreshold)
    ->Arg(EngravePassThrough)
    ->Arg(EngraveHalftone)
    ->Arg(EngraveJarvis)
    ->Arg(EngraveFloydSteinberg)
    ->Arg(EngraveStucki)
    ->Arg(EngraveAtkinson)
    ->Arg(EngraveOrdered)
    ->Arg(EngraveNewsprint)
    ->Arg(EngraveSketch)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(renderPhotoJob)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
