#include "QtBenchmarkMain.h"
#include "document/HV_GroupItem.h"
#include "document/HV_PathItem.h"
#include "document/PathDisplay.h"

#include <QApplication>
#include <QGraphicsScene>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

namespace {

QPainterPath denseZigZag(int elements)
{
    QPainterPath path;
    path.moveTo(0, 0);
    for (int i = 1; i < elements; ++i)
        path.lineTo(i * 0.01, (i % 2) * 0.01 + (i / 1000) * 0.5);
    return path;
}

// Open strokes that chain into closed rings of four pieces each.
QPainterPath brokenRings(int rings)
{
    QPainterPath path;
    for (int r = 0; r < rings; ++r) {
        const double x = (r % 50) * 3.0;
        const double y = (r / 50) * 3.0;
        const QPointF corners[4] = {{x, y}, {x + 2, y}, {x + 2, y + 2}, {x, y + 2}};
        for (int k = 0; k < 4; ++k) {
            path.moveTo(corners[k]);
            path.lineTo(corners[(k + 1) % 4]);
        }
    }
    return path;
}

} // namespace

// Zoomed-out drawing of an imported path of 200,000 elements.
static void BM_SimplifyForDisplay(benchmark::State &state)
{
    const QPainterPath path = denseZigZag(200000);
    for (auto _ : state)
        benchmark::DoNotOptimize(simplifyForDisplay(path, 0.125));
    state.SetItemsProcessed(state.iterations() * path.elementCount());
}
BENCHMARK(BM_SimplifyForDisplay)->Unit(benchmark::kMillisecond);

// Fill caches join open pieces: the worst case joins 3000 of them.
static void BM_JoinSubpaths(benchmark::State &state)
{
    const QPainterPath path = brokenRings(int(state.range(0)) / 4);
    for (auto _ : state)
        benchmark::DoNotOptimize(joinSubpaths(path, false, nullptr));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_JoinSubpaths)->Arg(400)->Arg(3000)->Unit(benchmark::kMillisecond);

// A group of outline-only members drawn at one zoom, with its batches
// cached after the first frame (the steady state of panning).
static void BM_GroupOutlinePaint(benchmark::State &state)
{
    QGraphicsScene scene;
    auto *group = new HV_GroupItem;
    QList<QGraphicsItem *> members;
    for (int i = 0; i < state.range(0); ++i) {
        QPainterPath star;
        const double x = (i % 100) * 2.0, y = (i / 100) * 2.0;
        star.moveTo(x, y);
        star.lineTo(x + 1.5, y + 0.5);
        star.lineTo(x + 0.5, y + 1.5);
        members.append(new HV_PathItem(star));
    }
    group->addMembers(members);
    scene.addItem(group);
    QImage image(800, 800, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        image.fill(Qt::white);
        QPainter painter(&image);
        scene.render(&painter, QRectF(0, 0, 800, 800), QRectF(0, 0, 200, 200));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_GroupOutlinePaint)->Arg(1499)->Arg(1500)->Arg(10000)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    return runQtBenchmarks<QApplication>(argc, argv);
}
