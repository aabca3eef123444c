// The vector tools' button check, which runs on every selection and undo
// change: beside the scene's own selection of the same items, and for paths
// whose open subpaths spend the whole joinability budget.
#include "QtBenchmarkMain.h"
#include "app/ToolButton.h"
#include "document/HV_PathItem.h"
#include "document/HV_QGraphicsScene.h"
#include "tools/VectorToolController.h"
#include "view/panels/LeftPanel.h"

#include <QApplication>
#include <QUndoStack>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// A square as two open halves that join closed, exactly `elements` in all:
// each half runs along one side in small steps and turns the corner.
QPainterPath joinableSquare(double x, int elements)
{
    QPainterPath path;
    const int perHalf = elements / 2;
    const auto half = [&path, perHalf](const QPointF &from, const QPointF &corner, const QPointF &to) {
        path.moveTo(from);
        for (int i = 1; i < perHalf - 1; ++i)
            path.lineTo(from + (corner - from) * i / (perHalf - 2));
        path.lineTo(to);
    };
    half(QPointF(x, 0), QPointF(x + 0.8, 0), QPointF(x + 0.8, 0.8));
    half(QPointF(x + 0.8, 0.8), QPointF(x, 0.8), QPointF(x, 0));
    return path;
}

struct ToolsFixture
{
    // count items; with `elements` above 0 each is a joinable square of
    // that many elements, else a closed rectangle.
    ToolsFixture(int count, int elements)
    {
        for (int i = 0; i < count; ++i) {
            QPainterPath path;
            if (elements > 0)
                path = joinableSquare(i * 1.0, elements);
            else
                path.addRect((i % 300) * 1.0, (i / 300) * 1.0, 0.8, 0.8);
            auto *item = new HV_PathItem(path);
            scene.addItem(item);
            items.append(item);
        }
        scene.addItemsWithUndo(items, QStringLiteral("Add"));
        scene.undoStack()->clear();
    }

    HV_QGraphicsScene scene;
    QList<QGraphicsItem *> items;
    LeftPanel panel;
};

} // namespace

// The scene's own selection of the items, nothing connected to it.
static void BM_SceneSelectClosedPaths(benchmark::State &state)
{
    ToolsFixture fixture(int(state.range(0)), 0);
    for (auto _ : state) {
        fixture.scene.clearSelection();
        benchmark::DoNotOptimize(fixture.scene.selectItems(fixture.items));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SceneSelectClosedPaths)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The buttons' check for the same selection.
static void BM_ActionStatesClosedPaths(benchmark::State &state)
{
    ToolsFixture fixture(int(state.range(0)), 0);
    fixture.scene.selectItems(fixture.items);
    VectorToolController tools(&fixture.panel, &fixture.scene);
    for (auto _ : state)
        tools.updateActionStates();
    if (!fixture.panel.boundaryButton()->isEnabled() || fixture.panel.booleanButton()->isEnabled())
        state.SkipWithError("the buttons do not show the selection");
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ActionStatesClosedPaths)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Paths with open subpaths that join closed, 200,000 elements in all: the
// most the check joins and flattens. Goal: under 100 ms.
static void BM_ActionStatesJoinBudget(benchmark::State &state)
{
    const int elements = int(state.range(0));
    ToolsFixture fixture(200000 / elements, elements);
    fixture.scene.selectItems(fixture.items);
    VectorToolController tools(&fixture.panel, &fixture.scene);
    for (auto _ : state)
        tools.updateActionStates();
    if (!fixture.panel.boundaryButton()->isEnabled())
        state.SkipWithError("the joined paths did not count");
    state.SetItemsProcessed(state.iterations() * 200000);
}
BENCHMARK(BM_ActionStatesJoinBudget)->Arg(20)->Arg(2000)->Arg(200000)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    return runQtBenchmarks<QApplication>(argc, argv);
}
