// Bitmap tracing of a 1-bit scan large enough to be traced at its own size,
// beside potrace's library alone on the same bitmap.
#include "QtBenchmarkMain.h"
#include "engrave/BitmapTrace.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>
#include <potracelib.h>

#include <climits>
#include <vector>

namespace {

constexpr int pictureWidth = 4000;
constexpr int pictureHeight = 3000;

// Scattered discs, rings and bars in black on white, as a scanned drawing.
const QImage &scan()
{
    // The lambda runs once, on the first call. Both benchmarks call scan() before their timed
    // loops, so drawing the picture is not measured, and both trace the same pixels.
    static const QImage image = [] {
        QImage canvas(pictureWidth, pictureHeight, QImage::Format_RGB32);
        canvas.fill(Qt::white);
        // A fixed seed gives the same drawing in each run, which keeps timings from separate runs
        // comparable.
        QRandomGenerator random(99);
        {
            // The inner scope ends the painter before the canvas is converted below.
            QPainter painter(&canvas);
            painter.setRenderHint(QPainter::Antialiasing);
            for (int i = 0; i < 1500; ++i) {
                const QPointF centre(random.bounded(pictureWidth), random.bounded(pictureHeight));
                // bounded(60) yields 0 to 59, so the radius runs from 5 to 64 and a ring's pen
                // from about 1.6 to 9 pixels.
                const double radius = 5 + random.bounded(60);
                switch (i % 3) {
                case 0:
                    painter.setPen(Qt::NoPen);
                    painter.setBrush(Qt::black);
                    painter.drawEllipse(centre, radius, radius * 0.7);
                    break;
                case 1:
                    painter.setPen(QPen(Qt::black, 1 + radius / 8));
                    painter.setBrush(Qt::NoBrush);
                    painter.drawEllipse(centre, radius, radius);
                    break;
                default:
                    painter.setPen(QPen(Qt::black, 3));
                    painter.drawLine(centre, centre + QPointF(radius * 2, radius));
                    break;
                }
            }
        }
        // Antialiased edges are grey; a plain threshold turns them black or white without
        // scattering dither dots that would be traced as extra shapes.
        return canvas.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);
    }();
    return image;
}

// The bitmap that tracing hands potrace: two background pixels around the
// picture, a set bit for ink.
struct Bitmap
{
    // Its map points into the buffer of words. Moving a Bitmap keeps that buffer, but a copy's map
    // would still point at the source's words.
    potrace_bitmap_t bitmap{};
    std::vector<potrace_word> words;
};

Bitmap potraceBitmap(const QImage &mono)
{
    constexpr int wordBits = int(sizeof(potrace_word) * CHAR_BIT);
    // One byte per pixel spares the loop below the mono format's bit order and colour table.
    const QImage grey = mono.convertToFormat(QImage::Format_Grayscale8);
    Bitmap result;
    result.bitmap.w = grey.width() + 4;
    result.bitmap.h = grey.height() + 4;
    // dy counts words per line, rounded up: with 64-bit words, width 4004 gives (4004 + 63) / 64 =
    // 63.
    result.bitmap.dy = (result.bitmap.w + wordBits - 1) / wordBits;
    result.words.assign(size_t(result.bitmap.dy) * size_t(result.bitmap.h), 0);
    result.bitmap.map = result.words.data();
    for (int y = 0; y < grey.height(); ++y) {
        const uchar *row = grey.constScanLine(y);
        potrace_word *line = result.words.data() + size_t(y + 2) * size_t(result.bitmap.dy);
        for (int x = 0; x < grey.width(); ++x) {
            // Pixels run from the highest bit down. With 64-bit words, x = 0 sets bit 61 of word
            // 0, and x = 62 sets bit 63 of word 1.
            if (row[x] < 127)
                line[(x + 2) / wordBits] |= potrace_word(1) << (wordBits - 1 - (x + 2) % wordBits);
        }
    }
    return result;
}

void BM_TraceImage(benchmark::State &state)
{
    const QImage &picture = scan();
    qint64 shapes = 0;
    for (auto _ : state) {
        const QList<TracedShape> traced = traceImage(picture, 127);
        shapes = traced.size();
        benchmark::DoNotOptimize(shapes);
    }
    state.counters["shapes"] = double(shapes);
}

void BM_PotraceAlone(benchmark::State &state)
{
    // Packing happens before the loop, so the timing covers potrace_trace and the freeing of its
    // result.
    const Bitmap bitmap = potraceBitmap(scan());
    potrace_param_t *param = potrace_param_default();
    param->turdsize = 2;
    param->alphamax = 1.0;
    param->opttolerance = 0.2;
    for (auto _ : state) {
        // Each pass gets a new state and must free it, or memory would grow with the iteration
        // count.
        potrace_state_t *traced = potrace_trace(param, &bitmap.bitmap);
        benchmark::DoNotOptimize(traced);
        potrace_state_free(traced);
    }
    potrace_param_free(param);
}

} // namespace

BENCHMARK(BM_PotraceAlone)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_TraceImage)->Unit(benchmark::kMillisecond)->MinTime(3.0);

int main(int argc, char **argv)
{
    return runQtBenchmarks<QGuiApplication>(argc, argv);
}
