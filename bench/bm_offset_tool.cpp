// The offset tool on 10,000 closed 12-corner shapes at a round 0.4 mm: from
// opening the dialog to the preview, and a distance change on the prepared
// selection, each beside the kernel calls it makes timed alone on the same
// input (the shape grouping and the polygon offset; the raster engine
// declines a raster of this size at once).
#include "QtBenchmarkMain.h"
#include "document/HV_PathItem.h"
#include "document/HV_QGraphicsScene.h"
#include "geometry/HV_Clipper.h"
#include "tools/OffsetPopup.h"
#include "tools/PolygonThread.h"
#include "tools/VectorToolController.h"
#include "view/panels/LeftPanel.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPainterPath>
#include <QUndoStack>

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

constexpr int offsetBenchShapes = 10000;
constexpr int offsetBenchCorners = 12;

// A 12-corner shape of 1 mm radius on a 3 mm grid, 100 to a row: 300 mm
// across, far more raster than the raster engine takes at 0.4 mm.
QPolygonF offsetBenchShape(int index)
{
    const QPointF centre((index % 100) * 3.0, (index / 100) * 3.0);
    QPolygonF shape;
    for (int i = 0; i <= offsetBenchCorners; ++i) {
        const double angle = 2 * M_PI * (i % offsetBenchCorners) / offsetBenchCorners + index * 0.01;
        shape << centre + QPointF(std::cos(angle), std::sin(angle));
    }
    return shape;
}

// The kernel's input as the worker converts it, before the grouping.
HV_Clipper::OffsetContours offsetBenchKernelInput()
{
    QList<OffsetContour> contours;
    for (int i = 0; i < offsetBenchShapes; ++i)
        contours.append(OffsetContour{offsetBenchShape(i), true});
    HV_Clipper::OffsetContours input;
    for (const OffsetContour &contour : qAsConst(contours)) {
        ClipperLib::Path path;
        for (const QPointF &p : contour.points)
            path.emplace_back(HV_Clipper::toUnits(p.x()), HV_Clipper::toUnits(p.y()));
        input.closed.push_back(std::move(path));
    }
    return input;
}

struct OffsetBenchDocument
{
    OffsetBenchDocument()
    {
        QList<QGraphicsItem *> items;
        for (int i = 0; i < offsetBenchShapes; ++i) {
            QPainterPath path;
            path.addPolygon(offsetBenchShape(i));
            auto *item = new HV_PathItem(path);
            item->setFlag(QGraphicsItem::ItemIsSelectable);
            scene.addItem(item);
            items.append(item);
        }
        scene.addItemsWithUndo(items, QStringLiteral("Add"));
        scene.undoStack()->clear();
        scene.selectItems(items);
        panel.offsetPopup()->findChild<QLineEdit *>(QStringLiteral("offsetValueEdit"))->setText(QStringLiteral("0.4"));
    }

    QString status() const { return panel.offsetPopup()->findChild<QLabel *>(QStringLiteral("dialogStatus"))->text(); }
    // Until the preview of the latest request is on the canvas.
    bool waitForPreview(const VectorToolController &tools) const
    {
        while (tools.offsetThread() || status() != QLatin1String("Preview ready")) {
            if (status().startsWith(QLatin1String("No outline")) || status().startsWith(QLatin1String("Select")))
                return false;
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        return true;
    }

    HV_QGraphicsScene scene;
    LeftPanel panel;
};

} // namespace

// The kernel's share of opening: grouping the shapes and offsetting them.
static void BM_OffsetKernelGroupAndOffset(benchmark::State &state)
{
    const HV_Clipper::OffsetContours input = offsetBenchKernelInput();
    for (auto _ : state) {
        state.PauseTiming();
        HV_Clipper::OffsetContours prepared = input;
        state.ResumeTiming();
        prepared.groupShapes();
        benchmark::DoNotOptimize(HV_Clipper().offset(prepared, 0.4f, HV_Clipper::RoundCorners, false, 3.0, -1.0));
    }
}
BENCHMARK(BM_OffsetKernelGroupAndOffset)->Unit(benchmark::kMillisecond)->UseRealTime();

// Opening the dialog: the selection fetched, prepared and offset, and the
// preview shown. Goal: at most 20 % above the kernel's share.
static void BM_OffsetToolOpenToPreview(benchmark::State &state)
{
    OffsetBenchDocument document;
    VectorToolController tools(&document.panel, &document.scene);
    for (auto _ : state) {
        tools.onOffsetOpened();
        if (!document.waitForPreview(tools)) {
            state.SkipWithError(qPrintable(document.status()));
            break;
        }
    }
}
BENCHMARK(BM_OffsetToolOpenToPreview)->Unit(benchmark::kMillisecond)->UseRealTime();

// The offset of the prepared input alone, at the two distances below.
static void BM_OffsetKernelOffsetOnly(benchmark::State &state)
{
    HV_Clipper::OffsetContours prepared = offsetBenchKernelInput();
    prepared.groupShapes();
    bool wider = false;
    for (auto _ : state) {
        wider = !wider;
        benchmark::DoNotOptimize(
            HV_Clipper().offset(prepared, wider ? 0.5f : 0.4f, HV_Clipper::RoundCorners, false, 3.0, -1.0));
    }
}
BENCHMARK(BM_OffsetKernelOffsetOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

// A new distance on the prepared selection: only the offset runs again, and
// the preview is replaced. Alternating values never come from the cache,
// which keeps one result per setting. Goal: within 1.1 times the offset alone.
static void BM_OffsetToolDistanceChange(benchmark::State &state)
{
    OffsetBenchDocument document;
    VectorToolController tools(&document.panel, &document.scene);
    tools.onOffsetOpened();
    if (!document.waitForPreview(tools)) {
        state.SkipWithError(qPrintable(document.status()));
        return;
    }
    auto *edit = document.panel.offsetPopup()->findChild<QLineEdit *>(QStringLiteral("offsetValueEdit"));
    bool wider = false;
    for (auto _ : state) {
        wider = !wider;
        edit->setText(wider ? QStringLiteral("0.5") : QStringLiteral("0.4"));
        tools.commitOffset();
        if (!document.waitForPreview(tools)) {
            state.SkipWithError(qPrintable(document.status()));
            break;
        }
    }
    if (tools.offsetWorkerStarts() < int(state.iterations()))
        state.SkipWithError("a distance change was answered without a worker");
}
BENCHMARK(BM_OffsetToolDistanceChange)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    return runQtBenchmarks<QApplication>(argc, argv);
}
