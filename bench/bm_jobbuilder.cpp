// The job builder against the machine that runs its jobs: 100,000 small
// circles cut and engraved, and a photo engraved, each built the way a Run
// builds it. Every build also reports the machine's least time for the job
// (cut contours at cutting speed, engraved rows at engraving speed) and how
// many times faster than that the build is; the geometry calls and the
// engraving render alone give the floor the builder stands on.
#include "engrave/EngravePipeline.h"
#include "engrave/ImageEngraveMode.h"
#include "firmware/FirmwareJob.h"
#include "geometry/InfillHatching.h"
#include "geometry/PathFlattening.h"
#include "geometry/PolylineUtils.h"
#include "geometry/TravelOrdering.h"
#include "job/JobItem.h"
#include "job/Performer.h"

#include <QImage>
#include <QLineF>
#include <QPainterPath>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr int circleCount = 100000;
constexpr double circleDiameter = 0.8;
constexpr double circlePitch = 0.95;
constexpr int linesPerInch = 254;

const std::function<bool()> never = [] { return false; };

// 60,000 outlined on layer 0, 20,000 filled on layer 1, 20,000 filled and
// outlined on layer 2, row by row on one grid.
const QList<JobItem> &circleSnapshot()
{
    static const QList<JobItem> snapshot = [] {
        QList<JobItem> items;
        items.reserve(circleCount);
        const int columns = int(std::ceil(std::sqrt(double(circleCount))));
        for (int i = 0; i < circleCount; ++i) {
            const QPointF centre((i % columns + 1) * circlePitch, (i / columns + 1) * circlePitch);
            QPainterPath path;
            path.addEllipse(centre, circleDiameter / 2, circleDiameter / 2);
            JobItem entry;
            entry.paletteIndex = i < 60000 ? 0 : i < 80000 ? 1 : 2;
            entry.hasOutline = entry.paletteIndex != 1;
            entry.hasFill = entry.paletteIndex != 0;
            if (entry.hasOutline)
                entry.outlinePath = path;
            if (entry.hasFill)
                entry.fillPath = path;
            entry.sceneBounds = path.boundingRect();
            entry.infill.scanlinesPerInch = linesPerInch;
            items.append(entry);
        }
        return items;
    }();
    return snapshot;
}

double polylineLength(const QPolygonF &polyline)
{
    double length = 0.0;
    for (int i = 0; i + 1 < polyline.size(); ++i)
        length += QLineF(polyline.at(i), polyline.at(i + 1)).length();
    return length;
}

// The least time the machine needs for a job: every contour at its block's
// cutting speed, every engraved row at its engraving speed, no travel.
double machineSeconds(const QString &text)
{
    const FirmwareJob::Job job = FirmwareJob::parse(text);
    if (!job.error.isEmpty()) {
        qFatal("%s", qPrintable(job.error));
        return 0.0;
    }
    double seconds = 0.0;
    for (const FirmwareJob::Block &block : job.blocks) {
        if (block.kind == FirmwareJob::Block::Cut) {
            for (const QPolygonF &contour : block.contours)
                seconds += polylineLength(contour) / block.workSpeed;
            continue;
        }
        const double columnWidth = block.kind == FirmwareJob::Block::Image ? block.width / block.pixelColumns : 1.0;
        for (const FirmwareJob::ScanRow &row : block.rows)
            seconds += (row.xEnd - row.xStart) * columnWidth / block.workSpeed;
    }
    return seconds;
}

// Builds as a Run does, with the default job order.
void buildJob(benchmark::State &state, const QList<JobItem> &snapshot)
{
    QString text;
    for (auto _ : state) {
        Performer performer(nullptr, snapshot, Preferences().jobOrder());
        text = performer.buildJobText(never);
        benchmark::DoNotOptimize(text.constData());
    }
    state.counters["machine_s"] = machineSeconds(text);
    // Machine seconds per build second.
    state.counters["x_faster"] =
        benchmark::Counter(state.counters["machine_s"], benchmark::Counter::kIsIterationInvariantRate);
}

void BM_BuildCircles(benchmark::State &state) { buildJob(state, circleSnapshot()); }
BENCHMARK(BM_BuildCircles)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(3);

// The kernel's share of the same build: the outlines flattened and ordered
// per layer, the fills of a layer flattened and hatched as one.
void BM_CirclesGeometryAlone(benchmark::State &state)
{
    const QList<JobItem> &snapshot = circleSnapshot();
    for (auto _ : state) {
        QList<QPolygonF> cuts[3];
        QPainterPath fills[3];
        for (const JobItem &entry : snapshot) {
            if (entry.hasOutline)
                cuts[entry.paletteIndex] += flattenPath(entry.outlinePath);
            if (entry.hasFill)
                fills[entry.paletteIndex].addPath(entry.fillPath);
        }
        for (int layer = 0; layer < 3; ++layer) {
            if (!fills[layer].isEmpty()) {
                const QList<QPolygonF> closed = splitClosedPolylines(flattenPath(fills[layer]));
                const auto rows = getInfillLines(closed, 25.4 / linesPerInch, fills[layer].boundingRect());
                benchmark::DoNotOptimize(rows.size());
            }
            if (!cuts[layer].isEmpty()) {
                const QList<QPolygonF> ordered = getOrderedPolygons1(cuts[layer], never, true);
                benchmark::DoNotOptimize(ordered.size());
            }
        }
    }
}
BENCHMARK(BM_CirclesGeometryAlone)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(3);

constexpr int photoWidth = 3000;
constexpr int photoHeight = 2000;

// Gradients with grain, so that the dither meets every tone.
JobItem photoEntry()
{
    QImage grey(photoWidth, photoHeight, QImage::Format_Grayscale8);
    QRandomGenerator random(1234);
    for (int y = 0; y < photoHeight; ++y) {
        uchar *row = grey.scanLine(y);
        for (int x = 0; x < photoWidth; ++x) {
            const int tone = (x * 255 / photoWidth + y * 255 / photoHeight) / 2;
            row[x] = uchar(std::clamp(tone + int(random.bounded(31)) - 15, 0, 255));
        }
    }
    JobItem entry;
    entry.paletteIndex = 0;
    entry.isRaster = true;
    entry.hasFill = true;
    entry.image = grey;
    entry.imageLocalRect = QRectF(0, 0, photoWidth, photoHeight);
    entry.sceneTransform = QTransform::fromScale(0.1, 0.1);
    entry.imageSceneRect = QRectF(0, 0, 300, 200);
    entry.imageSize = entry.imageSceneRect.size();
    entry.sceneBounds = entry.imageSceneRect;
    entry.engrave.mode = EngraveFloydSteinberg;
    entry.infill.scanlinesPerInch = linesPerInch;
    return entry;
}

void BM_BuildPhoto(benchmark::State &state) { buildJob(state, {photoEntry()}); }
BENCHMARK(BM_BuildPhoto)->Unit(benchmark::kSecond)->UseRealTime()->MinTime(2.0);

void BM_RenderPhotoAlone(benchmark::State &state)
{
    const JobItem entry = photoEntry();
    for (auto _ : state) {
        const QImage dots =
            renderEngraveImage(entry.image, entry.orientation, entry.imageSize, linesPerInch, entry.engrave);
        benchmark::DoNotOptimize(dots.constBits());
    }
}
BENCHMARK(BM_RenderPhotoAlone)->Unit(benchmark::kSecond)->UseRealTime()->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
