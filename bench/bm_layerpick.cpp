// Picking a cut layer in the layer table until the settings page shows it:
// the table's row change, the canvas selection of the layer's objects and
// the settings page's refresh, with 100 presets loaded.
#include "QtBenchmarkMain.h"
#include "document/HV_PathItem.h"
#include "document/HV_QGraphicsScene.h"
#include "document/PlotProperties.h"
#include "document/PresetFiles.h"
#include "view/panels/CutsLayersPanel.h"
#include "view/panels/SettingsPage.h"
#include "view/panels/SettingsPanelController.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QUndoStack>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// Two layers of `perLayer` paths each, so every pick changes the selection.
struct PickFixture
{
    // The presets are on disk before the page is given their folder, and the scene is filled
    // before the panel and the controller are attached, so the adding of the paths runs with no
    // view following it.
    explicit PickFixture(int perLayer)
    {
        for (int i = 0; i < 100; ++i) {
            PlotProperties preset = *defaultPlotProperties;
            // Padding to three digits gives "Preset 000" to "Preset 099"; the file takes the same
            // name, so the 100 files stay distinct.
            preset.name = QStringLiteral("Preset %1").arg(i, 3, 10, QLatin1Char('0'));
            preset.infill.engraveSpeed = 100 + i;
            savePlotPropertiesToFile(presets.filePath(preset.name + QStringLiteral(".ivp")), &preset, nullptr);
        }
        page = std::make_unique<SettingsPage>(nullptr, presets.path());
        controller = std::make_unique<SettingsPanelController>(page.get());
        panel = std::make_unique<CutsLayersPanel>();
        QObject::connect(panel.get(), &CutsLayersPanel::layerSelected, controller.get(),
                         &SettingsPanelController::scopeToLayer);
        panel->resize(400, 300);
        panel->show();

        for (int layer : {1, 2}) {
            QList<QGraphicsItem *> items;
            for (int i = 0; i < perLayer; ++i) {
                QPainterPath path;
                // Squares of 0.8 stand on a grid of 1.0, 300 to a row. 100,000 of them take 334
                // rows, less than the 400 between the layers, so the two layers do not overlap.
                path.addRect((i % 300) * 1.0, (i / 300) * 1.0 + layer * 400, 0.8, 0.8);
                auto *item = new HV_PathItem(path);
                item->paletteIndex = layer;
                scene.addItem(item);
                items.append(item);
            }
            scene.addItemsWithUndo(items, QStringLiteral("Add"));
        }
        // Clearing the stack drops the add commands without undoing them: the paths stay in the
        // scene, and the benchmarks start without undo history.
        scene.undoStack()->clear();
        panel->setScene(&scene);
        controller->setScene(&scene);
        settle();
    }

    // Three passes, so that work queued during an earlier pass also gets its turn inside the timed
    // click. A longer chain of queued work would need more passes.
    static void settle()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    // A left click in the middle of the row's Layers cell.
    void clickRow(int row)
    {
        QTableWidget *table = panel->table();
        QWidget *viewport = table->viewport();
        // Row positions are in viewport coordinates, and so is this point: a row at 30 that is 30
        // high is clicked at y = 45.
        const QPoint at(20, table->rowViewportPosition(row) + table->rowHeight(row) / 2);
        QMouseEvent press(QEvent::MouseButtonPress, at, viewport->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(viewport, &press);
        // The buttons argument is the state after the event, so the press reports the left button
        // held and the release reports none.
        QMouseEvent release(QEvent::MouseButtonRelease, at, viewport->mapToGlobal(at), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &release);
        settle();
    }

    QString scope() const { return page->findChild<QLabel *>(QStringLiteral("layerScopeLabel"))->text(); }

    // Members are destroyed in reverse order, so the panel and the controller go before the scene
    // they point to, and the controller before its page. Keep this order when adding members.
    QTemporaryDir presets;
    HV_QGraphicsScene scene;
    std::unique_ptr<SettingsPage> page;
    std::unique_ptr<SettingsPanelController> controller;
    std::unique_ptr<CutsLayersPanel> panel;
};

QList<QGraphicsItem *> itemsOf(const HV_QGraphicsScene &scene, int paletteIndex)
{
    QList<QGraphicsItem *> items;
    for (HV_PlotObject *object : scene.itemsOnLayer(paletteIndex))
        items.append(graphicsItemOf(object));
    return items;
}

} // namespace

// The whole pick: row click, canvas selection, settings page refresh.
static void BM_PickLayerRow(benchmark::State &state)
{
    PickFixture fixture(int(state.range(0)));
    // Rows 0 and 1 take turns, so each click after the first replaces the whole selection with the
    // other layer's; clicking one row again would leave nothing to change.
    int row = 0;
    for (auto _ : state) {
        fixture.clickRow(row);
        row = 1 - row;
    }
    // By now row names the next row to click, not the last one. After a single pass it is 1, the
    // click went to row 0, and the page must read "Layer 01" with the whole layer selected.
    if (fixture.scene.selectionCache().size() != state.range(0)
        || fixture.scope() != QStringLiteral("Layer %1").arg(row == 0 ? QStringLiteral("02") : QStringLiteral("01")))
        state.SkipWithError("the page did not show the picked layer");
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PickLayerRow)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The scene's own part of a pick: selecting the layer's objects, nothing connected.
static void BM_SceneSelectItems(benchmark::State &state)
{
    PickFixture fixture(int(state.range(0)));
    // Taking the scene away from both views leaves the selection change itself to be timed,
    // without the table or the settings page reacting.
    fixture.panel->setScene(nullptr);
    fixture.controller->setScene(nullptr);
    // Both lists are gathered before the loop, so the lookup by layer stays out of the timing.
    const QList<QGraphicsItem *> layers[2] = {itemsOf(fixture.scene, 1), itemsOf(fixture.scene, 2)};
    int layer = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(fixture.scene.selectItems(layers[layer]));
        layer = 1 - layer;
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SceneSelectItems)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The settings page's part: one refresh for a selection of a whole layer.
static void BM_SettingsRefresh(benchmark::State &state)
{
    PickFixture fixture(int(state.range(0)));
    // Only the panel lets go of the scene; the controller keeps it, since the refresh works from
    // that scene's selection. The selection is made once, so each pass refreshes for the same full
    // layer.
    fixture.panel->setScene(nullptr);
    fixture.scene.selectItems(itemsOf(fixture.scene, 1));
    for (auto _ : state)
        fixture.controller->refreshFromSelection();
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SettingsRefresh)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    return runQtBenchmarks<QApplication>(argc, argv);
}
