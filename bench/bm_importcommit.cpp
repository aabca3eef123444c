#include "QtBenchmarkMain.h"
#include "common/NestedUseSvg.h"
#include "document/HV_PathItem.h"
#include "document/HV_QGraphicsScene.h"
#include "io/ArtworkImport.h"
#include "io/FileController.h"
#include "io/ImportRequest.h"
#include "io/ImportResult.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>

namespace {

constexpr int kBlocks = 300;
constexpr int kPathsPerBlock = 100;

// 30,000 small closed shapes in 300 blocks spread over six layers.
ImportResult manyPaths()
{
    ImportResult result;
    result.source = QStringLiteral("/bench/drawing.svg");
    result.format = ImportFormat::Svg;
    for (int b = 0; b < kBlocks; ++b) {
        ImportBlock block;
        for (int i = 0; i < kPathsPerBlock; ++i) {
            QPainterPath path;
            const double x = (i % 10) * 6.0 + (b % 15) * 62.0;
            const double y = (i / 10) * 6.0 + (b / 15) * 62.0;
            path.moveTo(x, y);
            path.lineTo(x + 4, y);
            path.cubicTo(x + 5, y + 1, x + 5, y + 3, x + 4, y + 4);
            path.lineTo(x, y + 4);
            path.closeSubpath();
            block.paths.append(path);
            block.layers.append(b % 6);
        }
        result.blocks.append(block);
    }
    result.planLayers();
    return result;
}

void BM_CommitImportResult(benchmark::State &state)
{
    const ImportResult result = manyPaths();
    for (auto _ : state) {
        state.PauseTiming();
        auto scene = std::make_unique<HV_QGraphicsScene>();
        FileController controller(nullptr, nullptr);
        state.ResumeTiming();
        const QRectF placed = controller.commitImportResult(scene.get(), result, QPointF(5, 5), {});
        benchmark::DoNotOptimize(placed);
        state.PauseTiming();
        scene.reset();
        state.ResumeTiming();
    }
    state.counters["paths"] = result.pathCount();
}

// The same items made, put on their layers and added as one undo step by hand.
void BM_AddPathItemsBaseline(benchmark::State &state)
{
    const ImportResult result = manyPaths();
    for (auto _ : state) {
        state.PauseTiming();
        auto scene = std::make_unique<HV_QGraphicsScene>();
        state.ResumeTiming();
        QList<QGraphicsItem *> items;
        items.reserve(result.pathCount());
        for (const ImportBlock &block : result.blocks) {
            for (int i = 0; i < block.paths.size(); ++i) {
                auto *item = new HV_PathItem(block.paths.at(i).translated(5, 5));
                scene->addItem(item);
                scene->assignItemToLayer(item, block.layers.at(i));
                items.append(item);
            }
        }
        scene->addItemsWithUndo(items, QStringLiteral("Import drawing.svg"));
        state.PauseTiming();
        scene.reset();
        state.ResumeTiming();
    }
}

// The file of nestedUseSvg with `levels` levels, written once per level.
QString nestedUseFile(int levels)
{
    static QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("nested%1.svg").arg(levels));
    if (!QFile::exists(path)) {
        QFile out(path);
        if (out.open(QIODevice::WriteOnly))
            out.write(nestedUseSvg(levels));
    }
    return path;
}

// Times, with the events it queues, the placement of a read result on a
// fresh sheet, and with `read` the reading of the file before it.
void timeNestedPlacement(benchmark::State &state, bool read)
{
    const QString path = nestedUseFile(int(state.range(0)));
    const ImportResult once = importArtworkFile(path, nullptr, ImportOptions());
    for (auto _ : state) {
        auto scene = std::make_unique<HV_QGraphicsScene>();
        FileController controller(nullptr, nullptr);
        const auto start = std::chrono::steady_clock::now();
        const ImportResult result = read ? importArtworkFile(path, nullptr, ImportOptions()) : once;
        const QRectF placed = controller.commitImportResult(scene.get(), result, QPointF(5, 5), {});
        scene->refreshSelection();
        QCoreApplication::processEvents();
        const auto end = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(placed);
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        scene.reset();
        QCoreApplication::processEvents();
    }
    state.counters["paths"] = once.pathCount();
}

// A drawing of groups of ten <use> nested `levels` deep, from the file to
// its groups on the sheet: read as the pool reads it, placed as the GUI
// thread does.
void BM_ImportNestedUses(benchmark::State &state)
{
    timeNestedPlacement(state, true);
}

// The placement alone, from the finished reader's result.
void BM_PlaceNestedUses(benchmark::State &state)
{
    timeNestedPlacement(state, false);
}

} // namespace

// Five levels against four tell how the placement grows with the depth.
void nestingLevels(benchmark::internal::Benchmark *benchmark)
{
    benchmark->DenseRange(3, 5)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(0.5)->Repetitions(3);
    benchmark->ReportAggregatesOnly(true);
}

BENCHMARK(BM_ImportNestedUses)->Apply(nestingLevels);
BENCHMARK(BM_PlaceNestedUses)->Apply(nestingLevels);
BENCHMARK(BM_CommitImportResult)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_AddPathItemsBaseline)->Unit(benchmark::kMillisecond)->MinTime(3.0);

int main(int argc, char **argv)
{
    return runQtBenchmarks<QApplication>(argc, argv);
}
