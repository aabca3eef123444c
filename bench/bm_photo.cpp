// The photo preparation's two heavy steps on a 4000 x 3000 photo with the
// default profile, one thread, against one plain grey pass over the same
// pixels as the yardstick.
#include "engrave/photo/PhotoEngine.h"
#include "engrave/photo/PhotoProcessResult.h"
#include "engrave/photo/PhotoProfile.h"

#include <QImage>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

constexpr int photoWidth = 4000;
constexpr int photoHeight = 3000;

// Colour gradients with grain: every tone occurs and no long uniform runs.
const QImage &photo()
{
    static const QImage image = [] {
        QImage rgb(photoWidth, photoHeight, QImage::Format_RGB32);
        QRandomGenerator random(4711);
        for (int y = 0; y < photoHeight; ++y) {
            QRgb *row = reinterpret_cast<QRgb *>(rgb.scanLine(y));
            for (int x = 0; x < photoWidth; ++x) {
                const int grain = int(random.bounded(41)) - 20;
                const int r = std::clamp(x * 255 / photoWidth + grain, 0, 255);
                const int g = std::clamp(y * 255 / photoHeight + grain, 0, 255);
                const int b = std::clamp((x + y) * 255 / (photoWidth + photoHeight) - grain, 0, 255);
                row[x] = qRgb(r, g, b);
            }
        }
        return rgb;
    }();
    return image;
}

const QImage &processedOutput()
{
    static const QImage output = PhotoEngine::processImage(photo(), PhotoProfile()).output;
    return output;
}

void setPixelCounter(benchmark::State &state)
{
    state.counters["MP/s"] = benchmark::Counter(double(photoWidth) * photoHeight / 1e6 * state.iterations(),
                                                benchmark::Counter::kIsRate);
}

// The yardstick: one integer luma per pixel into a new grey picture. The
// bounds are read once, as any pixel loop does: QImage::width() is not
// inline, and calling it per pixel would time the calls, not the pixels.
void plainGreyPass(benchmark::State &state)
{
    const QImage &source = photo();
    for (auto _ : state) {
        QImage grey(source.size(), QImage::Format_Grayscale8);
        const int width = grey.width();
        const int height = grey.height();
        for (int y = 0; y < height; ++y) {
            const QRgb *in = reinterpret_cast<const QRgb *>(source.constScanLine(y));
            uchar *out = grey.scanLine(y);
            for (int x = 0; x < width; ++x)
                out[x] = uchar((qRed(in[x]) * 77 + qGreen(in[x]) * 150 + qBlue(in[x]) * 29) >> 8);
        }
        benchmark::DoNotOptimize(grey.constBits());
    }
    setPixelCounter(state);
}

// Qt's own conversion of the same pixels, for comparison.
void qtGreyConversion(benchmark::State &state)
{
    const QImage &source = photo();
    for (auto _ : state) {
        QImage grey = source.convertToFormat(QImage::Format_Grayscale8);
        benchmark::DoNotOptimize(grey.constBits());
    }
    setPixelCounter(state);
}

void processImage(benchmark::State &state)
{
    const QImage &source = photo();
    const PhotoProfile profile;
    for (auto _ : state) {
        PhotoProcessResult result = PhotoEngine::processImage(source, profile);
        benchmark::DoNotOptimize(result.output.constBits());
    }
    setPixelCounter(state);
}

void renderMaterialPreview(benchmark::State &state)
{
    const QImage &output = processedOutput();
    const PhotoProfile profile;
    for (auto _ : state) {
        QString error;
        QImage preview = PhotoEngine::renderMaterialPreview(output, profile, error);
        benchmark::DoNotOptimize(preview.constBits());
    }
    setPixelCounter(state);
}

// What the photo preparation's render task does for every change.
void processAndPreview(benchmark::State &state)
{
    const QImage &source = photo();
    const PhotoProfile profile;
    for (auto _ : state) {
        PhotoProcessResult result = PhotoEngine::processImage(source, profile);
        QString error;
        QImage preview = PhotoEngine::renderMaterialPreview(result.output, profile, error);
        benchmark::DoNotOptimize(preview.constBits());
    }
    setPixelCounter(state);
}

} // namespace

BENCHMARK(plainGreyPass)->Unit(benchmark::kMillisecond);
BENCHMARK(qtGreyConversion)->Unit(benchmark::kMillisecond);
BENCHMARK(processImage)->Unit(benchmark::kMillisecond);
BENCHMARK(renderMaterialPreview)->Unit(benchmark::kMillisecond);
BENCHMARK(processAndPreview)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
