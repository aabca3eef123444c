#include "QtBenchmarkMain.h"
#include "StarDocument.h"
#include "document/AssignCutLayerCommand.h"
#include "document/DeleteCutLayerCommand.h"
#include "document/HV_PlotObject.h"
#include "document/HV_QGraphicsScene.h"
#include "document/SceneClipboard.h"
#include "document/UpdateCutLayerCommand.h"
#include "io/FileController.h"
#include "io/ImportResult.h"

#include <QApplication>
#include <QGraphicsPathItem>
#include <QGraphicsScene>
#include <QUndoStack>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <random>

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

    // The selectable top-level items, as a rubber band over all of them finds them.
    QList<QGraphicsItem *> bandItems() const
    {
        QList<QGraphicsItem *> found;
        for (QGraphicsItem *item : scene.topLevelItems()) {
            if (item->flags() & QGraphicsItem::ItemIsSelectable)
                found.append(item);
        }
        return found;
    }
    QList<HV_PlotObject *> selectedObjects() const
    {
        QList<HV_PlotObject *> objects;
        for (QGraphicsItem *item : scene.selectionCache()) {
            if (HV_PlotObject *object = plotObjectOf(item))
                objects.append(object);
        }
        return objects;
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

// A layer of a fifth of the sheet, its stars spread among the others',
// deleted with the layer while the whole sheet is selected.
void pushDeleteLayer(StarSheet &sheet)
{
    sheet.scene.undoStack()->push(new DeleteCutLayerCommand(&sheet.scene, 0, QStringLiteral("Delete Layer")));
    QCoreApplication::processEvents();
}

void BM_DeleteLayer(benchmark::State &state)
{
    StarSheet sheet(int(state.range(0)));
    timeEdits(state, [&] { pushDeleteLayer(sheet); }, [&] { sheet.undo(); });
}

void BM_DeleteLayerUndo(benchmark::State &state)
{
    StarSheet sheet(int(state.range(0)));
    pushDeleteLayer(sheet);
    timeEdits(state, [&] { sheet.undo(); }, [&] { sheet.redo(); });
}

// Rubber-band selection of every star over an empty selection.
void BM_BandSelectReplace(benchmark::State &state)
{
    StarSheet sheet(int(state.range(0)));
    const QList<QGraphicsItem *> banded = sheet.bandItems();
    sheet.scene.clearSelection();
    sheet.scene.refreshSelection();
    QCoreApplication::processEvents();
    timeEdits(
        state, [&] { sheet.scene.applyBandSelection(banded, HV_QGraphicsScene::BandEffect::Replace); },
        [&] {
            sheet.scene.clearSelection();
            sheet.scene.refreshSelection();
            QCoreApplication::processEvents();
        });
}

// Half the stars selected by a band; a second band adds the other half.
void BM_BandSelectAdd(benchmark::State &state)
{
    StarSheet sheet(int(state.range(0)));
    const QList<QGraphicsItem *> banded = sheet.bandItems();
    const QList<QGraphicsItem *> first = banded.mid(0, banded.size() / 2);
    const QList<QGraphicsItem *> second = banded.mid(banded.size() / 2);
    const auto reset = [&] {
        sheet.scene.applyBandSelection(first, HV_QGraphicsScene::BandEffect::Replace);
        QCoreApplication::processEvents();
    };
    reset();
    timeEdits(state, [&] { sheet.scene.applyBandSelection(second, HV_QGraphicsScene::BandEffect::Add); }, reset);
}

void pushAssign(StarSheet &sheet, const QList<HV_PlotObject *> &objects)
{
    sheet.scene.undoStack()->push(
        new AssignCutLayerCommand(&sheet.scene, objects, 7, QStringLiteral("Assign to layer")));
    QCoreApplication::processEvents();
}

// All stars, from five layers, to one other.
void BM_AssignToLayer(benchmark::State &state)
{
    StarSheet sheet(int(state.range(0)));
    const QList<HV_PlotObject *> objects = sheet.selectedObjects();
    timeEdits(state, [&] { pushAssign(sheet, objects); }, [&] { sheet.undo(); });
}

void BM_AssignToLayerUndo(benchmark::State &state)
{
    StarSheet sheet(int(state.range(0)));
    pushAssign(sheet, sheet.selectedObjects());
    timeEdits(state, [&] { sheet.undo(); }, [&] { sheet.redo(); });
}

// A layer's eye or lock in the layers panel, over a sheet whose stars are
// all selected: the layer holds a fifth of them.
void pushLayerFlags(StarSheet &sheet, int paletteIndex, bool show, bool lock)
{
    CutLayer layer = *sheet.scene.cutLayer(paletteIndex);
    layer.show = show;
    layer.lock = lock;
    sheet.scene.undoStack()->push(
        new UpdateCutLayerCommand(&sheet.scene, paletteIndex, layer, QStringLiteral("Layer"), false));
    QCoreApplication::processEvents();
}

void BM_HideLayer(benchmark::State &state)
{
    StarSheet sheet(int(state.range(0)));
    timeEdits(state, [&] { pushLayerFlags(sheet, 0, false, false); }, [&] {
        sheet.undo();
        sheet.selectAll();
    });
}

// The layer comes back while the rest of the sheet stays selected.
void BM_HideLayerUndo(benchmark::State &state)
{
    StarSheet sheet(int(state.range(0)));
    pushLayerFlags(sheet, 0, false, false);
    timeEdits(state, [&] { sheet.undo(); }, [&] {
        sheet.redo();
        sheet.selectAll();
    });
}

void BM_LockLayer(benchmark::State &state)
{
    StarSheet sheet(int(state.range(0)));
    timeEdits(state, [&] { pushLayerFlags(sheet, 1, true, true); }, [&] {
        sheet.undo();
        sheet.selectAll();
    });
}

void BM_LockLayerUndo(benchmark::State &state)
{
    StarSheet sheet(int(state.range(0)));
    pushLayerFlags(sheet, 1, true, true);
    timeEdits(state, [&] { sheet.undo(); }, [&] {
        sheet.redo();
        sheet.selectAll();
    });
}

// A hidden layer that holds one star besides the sheet's five.
constexpr int hiddenLayer = 5;

void addHiddenLayer(StarSheet &sheet)
{
    auto *star = new HV_PathItem(benchStarAt(0, 1));
    star->paletteIndex = hiddenLayer;
    sheet.scene.addItem(star);
    sheet.scene.addItemsWithUndo({star}, QStringLiteral("Add"));
    pushLayerFlags(sheet, hiddenLayer, false, false);
    sheet.scene.undoStack()->clear();
    sheet.selectAll();
}

void pushAssignToHidden(StarSheet &sheet)
{
    sheet.scene.undoStack()->push(new AssignCutLayerCommand(&sheet.scene, sheet.selectedObjects(), hiddenLayer,
                                                            QStringLiteral("Assign to layer")));
    QCoreApplication::processEvents();
}

void BM_AssignToHiddenLayer(benchmark::State &state)
{
    StarSheet sheet(int(state.range(0)));
    addHiddenLayer(sheet);
    timeEdits(state, [&] { pushAssignToHidden(sheet); }, [&] {
        sheet.undo();
        sheet.selectAll();
    });
}

void BM_AssignToHiddenLayerUndo(benchmark::State &state)
{
    StarSheet sheet(int(state.range(0)));
    addHiddenLayer(sheet);
    pushAssignToHidden(sheet);
    timeEdits(state, [&] { sheet.undo(); }, [&] { sheet.redo(); });
}

// An imported drawing of `count` stars in one group, on `colours` layers.
ImportResult starImport(int count, int colours)
{
    ImportResult result;
    result.source = QStringLiteral("/bench/stars.svg");
    result.format = ImportFormat::Svg;
    ImportBlock block;
    block.groupPath = QStringList{QStringLiteral("stars")};
    for (int i = 0; i < count; ++i) {
        block.paths.append(benchStarAt(i, count));
        block.layers.append(i % colours);
    }
    result.blocks.append(block);
    result.planLayers();
    return result;
}

// From the finished reader's result to the items on the sheet, one undo step.
void BM_ImportCommit(benchmark::State &state)
{
    const ImportResult result = starImport(int(state.range(0)), int(state.range(1)));
    for (auto _ : state) {
        auto scene = std::make_unique<HV_QGraphicsScene>();
        FileController controller(nullptr, nullptr);
        const auto start = std::chrono::steady_clock::now();
        const QRectF placed = controller.commitImportResult(scene.get(), result, QPointF(5, 5), {});
        QCoreApplication::processEvents();
        const auto end = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(placed);
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        scene.reset();
        QCoreApplication::processEvents();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_DeleteSelection(benchmark::State &state)
{
    StarSheet sheet(int(state.range(0)));
    timeEdits(state, [&] { sheet.scene.deleteSelection(); }, [&] { sheet.undo(); });
}

void BM_DeleteSelectionUndo(benchmark::State &state)
{
    StarSheet sheet(int(state.range(0)));
    sheet.scene.deleteSelection();
    QCoreApplication::processEvents();
    timeEdits(state, [&] { sheet.undo(); }, [&] { sheet.redo(); });
}

// The whole sheet deleted or cut, on a sheet built fresh or on one where an
// edit of part of it was just undone: the undo is to leave the scene as
// quick to take items from as it found it. Each iteration has a sheet of
// its own, so that no earlier iteration's undo stands in for the fresh one.
enum class SheetPast { Fresh, FifthDeletedAndBack, LayerDeletedAndBack };

void wholeSheetRemoval(benchmark::State &state, SheetPast past, bool cut)
{
    const int count = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto sheet = std::make_unique<StarSheet>(count);
        if (past == SheetPast::FifthDeletedAndBack) {
            // A fifth spread over the sheet, as a band over mixed artwork takes it.
            std::mt19937 random(138);
            QList<QGraphicsItem *> fifth;
            for (QGraphicsItem *item : sheet->bandItems()) {
                if (random() % 5 == 0)
                    fifth.append(item);
            }
            sheet->scene.applyBandSelection(fifth, HV_QGraphicsScene::BandEffect::Replace);
            QCoreApplication::processEvents();
            sheet->scene.deleteSelection();
            QCoreApplication::processEvents();
            sheet->undo();
        } else if (past == SheetPast::LayerDeletedAndBack) {
            sheet->scene.undoStack()->push(
                new DeleteCutLayerCommand(&sheet->scene, 0, QStringLiteral("Delete Layer")));
            QCoreApplication::processEvents();
            sheet->undo();
        }
        sheet->selectAll();
        // A Cut starts from an empty clipboard, not from the last one's.
        clearSceneClipboard();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        if (cut)
            sheet->scene.cutSelection();
        else
            sheet->scene.deleteSelection();
        QCoreApplication::processEvents();
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        state.PauseTiming();
        sheet.reset();
        clearSceneClipboard();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_DeleteAllFresh(benchmark::State &state) { wholeSheetRemoval(state, SheetPast::Fresh, false); }
void BM_DeleteAllAfterFifthUndone(benchmark::State &state)
{
    wholeSheetRemoval(state, SheetPast::FifthDeletedAndBack, false);
}
void BM_CutAllFresh(benchmark::State &state) { wholeSheetRemoval(state, SheetPast::Fresh, true); }
void BM_CutAllAfterLayerDeleteUndone(benchmark::State &state)
{
    wholeSheetRemoval(state, SheetPast::LayerDeletedAndBack, true);
}

// What Qt itself spends removing the same stars from a scene of nothing
// else, indexed as the document's scene is (no index), top first as the
// document removes them: `added` more stars join after the first `count`,
// as a Paste or Duplicate adds them, and those added leave, or with none
// added all of them leave, as a Delete of everything does.
void bareSceneRemove(benchmark::State &state, bool added)
{
    const int count = int(state.range(0));
    QGraphicsScene scene;
    scene.setItemIndexMethod(QGraphicsScene::NoIndex);
    QList<QGraphicsItem *> items;
    for (int i = 0; i < (added ? 2 : 1) * count; ++i) {
        auto *item = new QGraphicsPathItem(benchStarAt(i % count, count));
        item->setFlag(QGraphicsItem::ItemIsSelectable);
        scene.addItem(item);
        items.append(item);
    }
    QCoreApplication::processEvents();
    QList<QGraphicsItem *> leaving = added ? items.mid(count) : items;
    std::reverse(leaving.begin(), leaving.end());
    timeEdits(
        state,
        [&] {
            for (QGraphicsItem *item : qAsConst(leaving))
                scene.removeItem(item);
        },
        [&] {
            for (auto it = leaving.crbegin(); it != leaving.crend(); ++it)
                scene.addItem(*it);
            QCoreApplication::processEvents();
        });
    qDeleteAll(items);
}

// What Qt itself spends removing a fifth of the stars spread over a scene
// of nothing else, the stars a layer of the sheet holds, top first: a
// scene built afresh for each iteration, so that no earlier removal leaves
// the fifth at the end of Qt's lists.
void BM_BareSceneRemoveFifth(benchmark::State &state)
{
    const int count = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto scene = std::make_unique<QGraphicsScene>();
        scene->setItemIndexMethod(QGraphicsScene::NoIndex);
        QList<QGraphicsItem *> items;
        QList<QGraphicsItem *> leaving;
        for (int i = 0; i < count; ++i) {
            auto *item = new QGraphicsPathItem(benchStarAt(i, count));
            item->setFlag(QGraphicsItem::ItemIsSelectable);
            scene->addItem(item);
            items.append(item);
            if (i % 5 == 0)
                leaving.prepend(item);
        }
        QCoreApplication::processEvents();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        for (QGraphicsItem *item : qAsConst(leaving))
            scene->removeItem(item);
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        state.PauseTiming();
        qDeleteAll(leaving);
        scene.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_BareSceneRemove(benchmark::State &state) { bareSceneRemove(state, false); }
void BM_BareSceneRemoveAdded(benchmark::State &state) { bareSceneRemove(state, true); }

// What Qt itself spends on a Paste of the whole sheet into a scene of
// nothing else, indexed as the document's scene is (no index): the copies
// made, added and selected in place of the selection, and the selection
// read once, as whatever shows it reads it.
void BM_BareScenePaste(benchmark::State &state)
{
    const int count = int(state.range(0));
    QGraphicsScene scene;
    scene.setItemIndexMethod(QGraphicsScene::NoIndex);
    QList<QGraphicsPathItem *> sheet;
    for (int i = 0; i < count; ++i) {
        auto *item = new QGraphicsPathItem(benchStarAt(i, count));
        item->setFlag(QGraphicsItem::ItemIsSelectable);
        scene.addItem(item);
        item->setSelected(true);
        sheet.append(item);
    }
    QCoreApplication::processEvents();
    QList<QGraphicsItem *> pasted;
    timeEdits(
        state,
        [&] {
            scene.clearSelection();
            for (const QGraphicsPathItem *source : qAsConst(sheet)) {
                auto *copy = new QGraphicsPathItem(source->path());
                copy->setPen(source->pen());
                copy->setBrush(source->brush());
                copy->setTransform(source->transform());
                copy->setPos(source->pos() + QPointF(5, 5));
                copy->setFlags(source->flags());
                scene.addItem(copy);
                copy->setSelected(true);
                pasted.append(copy);
            }
            benchmark::DoNotOptimize(scene.selectedItems());
        },
        [&] {
            for (auto it = pasted.crbegin(); it != pasted.crend(); ++it)
                scene.removeItem(*it);
            qDeleteAll(pasted);
            pasted.clear();
            for (QGraphicsPathItem *item : qAsConst(sheet))
                item->setSelected(true);
            QCoreApplication::processEvents();
        });
    qDeleteAll(sheet);
}

void BM_Duplicate(benchmark::State &state)
{
    StarSheet sheet(int(state.range(0)));
    timeEdits(state, [&] { sheet.scene.duplicateSelection(); }, [&] {
        sheet.undo();
        sheet.selectAll();
    });
}

void BM_DuplicateUndo(benchmark::State &state)
{
    StarSheet sheet(int(state.range(0)));
    sheet.scene.duplicateSelection();
    QCoreApplication::processEvents();
    timeEdits(state, [&] { sheet.undo(); }, [&] { sheet.redo(); });
}

void BM_Paste(benchmark::State &state)
{
    StarSheet sheet(int(state.range(0)));
    sheet.scene.copySelection();
    timeEdits(state, [&] { sheet.scene.pasteFromClipboard(true); }, [&] { sheet.undo(); });
}

void BM_PasteUndo(benchmark::State &state)
{
    StarSheet sheet(int(state.range(0)));
    sheet.scene.copySelection();
    sheet.scene.pasteFromClipboard(true);
    QCoreApplication::processEvents();
    timeEdits(state, [&] { sheet.undo(); }, [&] { sheet.redo(); });
}

void wholeSelectionCounts(benchmark::internal::Benchmark *benchmark)
{
    benchmark->Arg(1000)->Arg(10000)->Arg(20000)->Arg(40000)->Arg(80000);
    benchmark->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(0.2)->Repetitions(3);
    benchmark->ReportAggregatesOnly(true);
}

void importCounts(benchmark::internal::Benchmark *benchmark)
{
    for (const int colours : {1, 6}) {
        for (const int count : {1000, 10000, 20000, 40000, 80000})
            benchmark->Args({count, colours});
    }
    benchmark->ArgNames({"stars", "colours"});
    benchmark->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(0.2)->Repetitions(3);
    benchmark->ReportAggregatesOnly(true);
}

// A layer of a fifth of the sheet; the ratio of 40,000 to 10,000 tells the growth.
void layerEditCounts(benchmark::internal::Benchmark *benchmark)
{
    benchmark->Arg(1000)->Arg(10000)->Arg(40000);
    benchmark->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(0.2)->Repetitions(3);
    benchmark->ReportAggregatesOnly(true);
}

// Large sheets, each built anew for every iteration.
void restoreCounts(benchmark::internal::Benchmark *benchmark)
{
    benchmark->Arg(20000)->Arg(80000)->Arg(160000);
    benchmark->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(3);
    benchmark->ReportAggregatesOnly(true);
}

// Whole layers of large sheets: 160,000 against 80,000 and 40,000 tells the growth.
void layerDeleteCounts(benchmark::internal::Benchmark *benchmark)
{
    benchmark->Arg(40000)->Arg(80000)->Arg(160000);
    benchmark->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(3);
    benchmark->ReportAggregatesOnly(true);
}

// Ungroup of the whole sheet, up to the sizes of the other whole-sheet edits.
void ungroupCounts(benchmark::internal::Benchmark *benchmark)
{
    benchmark->Arg(1000)->Arg(10000)->Arg(20000)->Arg(40000)->Arg(80000);
    benchmark->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(0.2)->Repetitions(3);
    benchmark->ReportAggregatesOnly(true);
}

void starCounts(benchmark::internal::Benchmark *benchmark)
{
    benchmark->Arg(1000)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond)->UseManualTime();
}

} // namespace

BENCHMARK(BM_Group)->Apply(starCounts);
BENCHMARK(BM_GroupUndo)->Apply(starCounts);
BENCHMARK(BM_GroupRedo)->Apply(starCounts);
BENCHMARK(BM_Ungroup)->Apply(ungroupCounts);
BENCHMARK(BM_UngroupUndo)->Apply(ungroupCounts);
BENCHMARK(BM_UngroupRedo)->Apply(ungroupCounts);
BENCHMARK(BM_BreakApart)->Apply(starCounts);
BENCHMARK(BM_SelectAll)->Apply(starCounts);
BENCHMARK(BM_Move)->Apply(starCounts);
BENCHMARK(BM_DeleteLayerOfGroupMembers)->Apply(starCounts);
BENCHMARK(BM_DeleteLayerOfGroupMembersUndo)->Apply(starCounts);
BENCHMARK(BM_DeleteLayer)->Apply(layerDeleteCounts);
BENCHMARK(BM_DeleteLayerUndo)->Apply(layerDeleteCounts);
BENCHMARK(BM_BandSelectReplace)->Apply(wholeSelectionCounts);
BENCHMARK(BM_BandSelectAdd)->Apply(wholeSelectionCounts);
BENCHMARK(BM_AssignToLayer)->Apply(wholeSelectionCounts);
BENCHMARK(BM_AssignToLayerUndo)->Apply(wholeSelectionCounts);
BENCHMARK(BM_HideLayer)->Apply(layerEditCounts);
BENCHMARK(BM_HideLayerUndo)->Apply(layerEditCounts);
BENCHMARK(BM_LockLayer)->Apply(layerEditCounts);
BENCHMARK(BM_LockLayerUndo)->Apply(layerEditCounts);
BENCHMARK(BM_AssignToHiddenLayer)->Apply(layerEditCounts);
BENCHMARK(BM_AssignToHiddenLayerUndo)->Apply(layerEditCounts);
BENCHMARK(BM_ImportCommit)->Apply(importCounts);
BENCHMARK(BM_DeleteSelection)->Apply(wholeSelectionCounts);
BENCHMARK(BM_DeleteSelectionUndo)->Apply(wholeSelectionCounts);
BENCHMARK(BM_BareSceneRemove)->Apply(wholeSelectionCounts);
BENCHMARK(BM_BareSceneRemoveAdded)->Apply(wholeSelectionCounts);
BENCHMARK(BM_BareSceneRemoveFifth)->Apply(layerDeleteCounts);
BENCHMARK(BM_DeleteAllFresh)->Apply(restoreCounts);
BENCHMARK(BM_DeleteAllAfterFifthUndone)->Apply(restoreCounts);
BENCHMARK(BM_CutAllFresh)->Apply(restoreCounts);
BENCHMARK(BM_CutAllAfterLayerDeleteUndone)->Apply(restoreCounts);
BENCHMARK(BM_BareScenePaste)->Apply(wholeSelectionCounts);
BENCHMARK(BM_Duplicate)->Apply(wholeSelectionCounts);
BENCHMARK(BM_DuplicateUndo)->Apply(wholeSelectionCounts);
BENCHMARK(BM_Paste)->Apply(wholeSelectionCounts);
BENCHMARK(BM_PasteUndo)->Apply(wholeSelectionCounts);

int main(int argc, char **argv)
{
    return runQtBenchmarks<QApplication>(argc, argv);
}
