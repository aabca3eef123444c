#include "QtBenchmarkMain.h"
#include "StarDocument.h"
#include "document/DeleteCutLayerCommand.h"
#include "document/HV_QGraphicsScene.h"

#include <QApplication>
#include <QUndoStack>

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>

// The whole-selection edits a user makes on a large imported design: the
// stars of a sheet grouped as an import leaves them, then ungrouped to edit
// one part. Each iteration times one edit with the events it queues, then
// puts the document back untimed.

namespace {

// `count` stars on five layers, all of them selected.
struct StarSheet
{
    explicit StarSheet(int count)
    {
        addBenchStars(scene, count);
        selectAll();
    }

    void selectAll()
    {
        scene.clearSelection();
        scene.selectAll();
        QCoreApplication::processEvents();
    }
    void group()
    {
        scene.groupSelection();
        QCoreApplication::processEvents();
    }
    void ungroup()
    {
        scene.ungroupSelection();
        QCoreApplication::processEvents();
    }
    void undo()
    {
        scene.undoStack()->undo();
        QCoreApplication::processEvents();
    }
    void redo()
    {
        scene.undoStack()->redo();
        QCoreApplication::processEvents();
    }

    HV_QGraphicsScene scene;
};

void timeEdits(benchmark::State &state, const std::function<void()> &edit, const std::function<void()> &reset)
{
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        edit();
        QCoreApplication::processEvents();
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        reset();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_Group(benchmark::State &state)
{
    StarSheet sheet(int(state.range(0)));
    timeEdits(state, [&] { sheet.group(); }, [&] { sheet.undo(); });
}

void BM_GroupUndo(benchmark::State &state)
{
    StarSheet sheet(int(state.range(0)));
    sheet.group();
    timeEdits(state, [&] { sheet.undo(); }, [&] { sheet.redo(); });
}

void BM_GroupRedo(benchmark::State &state)
{
    StarSheet sheet(int(state.range(0)));
    sheet.group();
    sheet.undo();
    timeEdits(state, [&] { sheet.redo(); }, [&] { sheet.undo(); });
}

void BM_Ungroup(benchmark::State &state)
{
    StarSheet sheet(int(state.range(0)));
    sheet.group();
    timeEdits(state, [&] { sheet.ungroup(); }, [&] { sheet.undo(); });
}

void BM_UngroupUndo(benchmark::State &state)
{
    StarSheet sheet(int(state.range(0)));
    sheet.group();
    sheet.ungroup();
    timeEdits(state, [&] { sheet.undo(); }, [&] { sheet.redo(); });
}

void BM_UngroupRedo(benchmark::State &state)
{
    StarSheet sheet(int(state.range(0)));
    sheet.group();
    sheet.ungroup();
    sheet.undo();
    timeEdits(state, [&] { sheet.redo(); }, [&] { sheet.undo(); });
}

void BM_BreakApart(benchmark::State &state)
{
    StarSheet sheet(int(state.range(0)));
    sheet.group();
    timeEdits(state, [&] { sheet.scene.breakApartSelection(); }, [&] { sheet.undo(); });
}

void BM_SelectAll(benchmark::State &state)
{
    StarSheet sheet(int(state.range(0)));
    timeEdits(state, [&] { sheet.scene.selectAll(); }, [&] {
        sheet.scene.clearSelection();
        sheet.scene.refreshSelection();
        QCoreApplication::processEvents();
    });
}

void BM_Move(benchmark::State &state)
{
    StarSheet sheet(int(state.range(0)));
    double dx = 1.0;
    timeEdits(state, [&] { sheet.scene.moveSelection(QPointF(dx, 0)); }, [&] { dx = -dx; });
}

// A layer whose stars are a fifth of the members of one big group.
void BM_DeleteLayerOfGroupMembers(benchmark::State &state)
{
    StarSheet sheet(int(state.range(0)));
    sheet.group();
    timeEdits(
        state,
        [&] {
            sheet.scene.undoStack()->push(
                new DeleteCutLayerCommand(&sheet.scene, 0, QStringLiteral("Delete Layer")));
        },
        [&] { sheet.undo(); });
}

void BM_DeleteLayerOfGroupMembersUndo(benchmark::State &state)
{
    StarSheet sheet(int(state.range(0)));
    sheet.group();
    sheet.scene.undoStack()->push(new DeleteCutLayerCommand(&sheet.scene, 0, QStringLiteral("Delete Layer")));
    QCoreApplication::processEvents();
    timeEdits(state, [&] { sheet.undo(); }, [&] { sheet.redo(); });
}

void starCounts(benchmark::internal::Benchmark *benchmark)
{
    benchmark->Arg(1000)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond)->UseManualTime();
}

} // namespace

BENCHMARK(BM_Group)->Apply(starCounts);
BENCHMARK(BM_GroupUndo)->Apply(starCounts);
BENCHMARK(BM_GroupRedo)->Apply(starCounts);
BENCHMARK(BM_Ungroup)->Apply(starCounts);
BENCHMARK(BM_UngroupUndo)->Apply(starCounts);
BENCHMARK(BM_UngroupRedo)->Apply(starCounts);
BENCHMARK(BM_BreakApart)->Apply(starCounts);
BENCHMARK(BM_SelectAll)->Apply(starCounts);
BENCHMARK(BM_Move)->Apply(starCounts);
BENCHMARK(BM_DeleteLayerOfGroupMembers)->Apply(starCounts);
BENCHMARK(BM_DeleteLayerOfGroupMembersUndo)->Apply(starCounts);

int main(int argc, char **argv)
{
    return runQtBenchmarks<QApplication>(argc, argv);
}
