#include "QtBenchmarkMain.h"
#include "BenchPhoto.h"
#include "GuiGapWatch.h"
#include "StarDocument.h"
#include "document/HV_ImageItem.h"
#include "document/HV_PathItem.h"
#include "document/HV_QGraphicsScene.h"
#include "document/ImageEngraveSettingsCommand.h"
#include "engrave/ImageEngraveMode.h"
#include "view/HV_QGraphicsView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGraphicsPathItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QScrollBar>
#include <QTimer>
#include <QUndoStack>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>

namespace {

// The document canvas: a shown view with the grid over a document of
// `count` stars on five layers, one of them selected and moved once so an
// undo step is at hand.
struct DocumentCanvas
{
    explicit DocumentCanvas(int count)
    {
        first = addBenchStars(scene, count);
        view.resize(1600, 1000);
        view.setDocumentScene(&scene);
        view.setGridVisible(true);
        view.show();
        QApplication::processEvents();
        view.zoomToSheet();
        scene.selectItems({first});
        scene.moveSelection(QPointF(1, 1));
        scene.clearSelection();
        scene.refreshSelection();
        QApplication::processEvents();
    }

    HV_QGraphicsScene scene;
    HV_QGraphicsView view;
    QGraphicsItem *first = nullptr;
};

// The same stars as plain Qt path items with the pens the document gives
// them, in a plain view with the same rendering settings.
struct PlainCanvas
{
    explicit PlainCanvas(const DocumentCanvas &document)
    {
        const QList<QGraphicsItem *> items = document.scene.topLevelItems();
        for (const QGraphicsItem *item : items) {
            const auto *source = static_cast<const HV_PathItem *>(item);
            auto *copy = new QGraphicsPathItem(source->path());
            QPen pen = source->pen();
            pen.setColor(source->layerColour());
            copy->setPen(pen);
            copy->setBrush(source->brush());
            copy->setTransform(source->sceneTransform());
            scene.addItem(copy);
        }
        first = scene.items().isEmpty() ? nullptr : scene.items().first();
        view.setScene(&scene);
        view.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
        view.setViewportUpdateMode(QGraphicsView::MinimalViewportUpdate);
        view.setOptimizationFlag(QGraphicsView::DontSavePainterState, true);
        view.setFrameShape(QFrame::NoFrame);
        view.setBackgroundBrush(QColor(0xF4, 0xF4, 0xF4));
        view.setSceneRect(-10000, -10000, 20000, 20000);
        view.resize(1600, 1000);
        view.show();
        QApplication::processEvents();
        view.setTransform(document.view.transform());
        view.centerOn(document.view.mapToScene(document.view.viewport()->rect().center()));
        QApplication::processEvents();
    }

    QGraphicsScene scene;
    QGraphicsView view;
    QGraphicsItem *first = nullptr;
};

enum class Frame { Fit, Zoomed, Pan, AfterUndo };

void zoomTenfold(QGraphicsView &view, double baseScale)
{
    view.setTransform(QTransform::fromScale(10 * baseScale, 10 * baseScale));
    view.centerOn(305, 229);
    QApplication::processEvents();
}

void runFrames(benchmark::State &state, QGraphicsView &view, Frame frame, double baseScale,
               const std::function<void(bool)> &undoStep)
{
    if (frame == Frame::Zoomed || frame == Frame::Pan)
        zoomTenfold(view, baseScale);
    QWidget *port = view.viewport();
    bool forward = true;
    for (auto _ : state) {
        switch (frame) {
        case Frame::Fit:
        case Frame::Zoomed:
            port->repaint();
            break;
        case Frame::Pan: {
            QScrollBar *bar = view.horizontalScrollBar();
            bar->setValue(bar->value() + (forward ? 20 : -20));
            forward = !forward;
            // The scrolled-in strip is painted as the window flushes.
            QApplication::processEvents();
            break;
        }
        case Frame::AfterUndo:
            state.PauseTiming();
            undoStep(forward);
            forward = !forward;
            state.ResumeTiming();
            QApplication::processEvents();
            port->repaint();
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

// Canvases are built once per size and kept for every benchmark; they are
// freed before the application ends.
std::map<int, std::unique_ptr<DocumentCanvas>> &documentCanvases()
{
    static std::map<int, std::unique_ptr<DocumentCanvas>> canvases;
    return canvases;
}

std::map<int, std::unique_ptr<PlainCanvas>> &plainCanvases()
{
    static std::map<int, std::unique_ptr<PlainCanvas>> canvases;
    return canvases;
}

DocumentCanvas &documentCanvas(int count)
{
    std::unique_ptr<DocumentCanvas> &canvas = documentCanvases()[count];
    if (!canvas)
        canvas = std::make_unique<DocumentCanvas>(count);
    canvas->view.zoomToSheet();
    QApplication::processEvents();
    return *canvas;
}

PlainCanvas &plainCanvas(int count)
{
    std::unique_ptr<PlainCanvas> &canvas = plainCanvases()[count];
    if (!canvas)
        canvas = std::make_unique<PlainCanvas>(documentCanvas(count));
    return *canvas;
}

void documentFrame(benchmark::State &state, Frame frame)
{
    DocumentCanvas &canvas = documentCanvas(int(state.range(0)));
    runFrames(state, canvas.view, frame, canvas.view.baseScale(), [&canvas](bool forward) {
        if (forward)
            canvas.scene.undoStack()->undo();
        else
            canvas.scene.undoStack()->redo();
    });
}

void plainFrame(benchmark::State &state, Frame frame)
{
    const DocumentCanvas &document = documentCanvas(int(state.range(0)));
    PlainCanvas &canvas = plainCanvas(int(state.range(0)));
    canvas.view.setTransform(document.view.transform());
    canvas.view.centerOn(305, 229);
    QApplication::processEvents();
    runFrames(state, canvas.view, frame, document.view.baseScale(), [&canvas](bool forward) {
        canvas.first->moveBy(forward ? -1 : 1, forward ? -1 : 1);
    });
}

} // namespace

static void BM_CanvasRepaintFit(benchmark::State &state) { documentFrame(state, Frame::Fit); }
static void BM_CanvasRepaintZoom10(benchmark::State &state) { documentFrame(state, Frame::Zoomed); }
static void BM_CanvasPanFrame(benchmark::State &state) { documentFrame(state, Frame::Pan); }
static void BM_CanvasPaintAfterUndo(benchmark::State &state) { documentFrame(state, Frame::AfterUndo); }
static void BM_PlainRepaintFit(benchmark::State &state) { plainFrame(state, Frame::Fit); }
static void BM_PlainRepaintZoom10(benchmark::State &state) { plainFrame(state, Frame::Zoomed); }
static void BM_PlainPanFrame(benchmark::State &state) { plainFrame(state, Frame::Pan); }
static void BM_PlainPaintAfterMove(benchmark::State &state) { plainFrame(state, Frame::AfterUndo); }

BENCHMARK(BM_CanvasRepaintFit)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainRepaintFit)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CanvasRepaintZoom10)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainRepaintZoom10)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CanvasPanFrame)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainPanFrame)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CanvasPaintAfterUndo)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainPaintAfterMove)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// A plain Qt view over the document scene: what the document's items and
// scene cost in a pan frame without the view's sheet, grid and fills.
static void BM_QtViewOverDocumentPanFrame(benchmark::State &state)
{
    DocumentCanvas &canvas = documentCanvas(int(state.range(0)));
    QGraphicsView view(&canvas.scene);
    view.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    view.setViewportUpdateMode(QGraphicsView::MinimalViewportUpdate);
    view.setOptimizationFlag(QGraphicsView::DontSavePainterState, true);
    view.setFrameShape(QFrame::NoFrame);
    view.setSceneRect(-10000, -10000, 20000, 20000);
    view.resize(1600, 1000);
    view.show();
    QApplication::processEvents();
    runFrames(state, view, Frame::Pan, canvas.view.baseScale(), {});
}
BENCHMARK(BM_QtViewOverDocumentPanFrame)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// A photo of 6000 x 4000 pixels on the canvas, 300, 600 or 1200 mm wide
// and engraved (Floyd-Steinberg at the item's 254 lines an inch: 3000,
// 6000 or 12000 engraving pixels across), or the photo as it is, or one of
// 2800 x 2500 pixels (drawn from a pixmap): the GUI thread's longest gap
// between two turns of its event loop at Apply, Undo and Redo, at each of
// seven zoom steps of 1.25 in from the photo filling the view and seven
// out again, and at pans, each until what it started has been painted
// (target: 100 ms at most). Each step is followed until nothing renders or
// reduces any more and the view has been quiet for half a second.
namespace photo {

const QImage &photo24()
{
    static const QImage image = benchPhotoOf(QSize(6000, 4000));
    return image;
}

const QImage &photo7()
{
    static const QImage image = benchPhotoOf(QSize(2800, 2500));
    return image;
}

// Whether the item still renders or reduces on the thread pool, on every
// build this is measured on: the oldest renders at once.
template <typename Item>
auto stillWorking(const Item *item, int) -> decltype(item->reductionPending(), bool())
{
    return item->processedRenderPending() || item->reductionPending();
}
template <typename Item>
auto stillWorking(const Item *item, long) -> decltype(item->processedRenderPending(), bool())
{
    return item->processedRenderPending();
}
template <typename Item>
bool stillWorking(const Item *, ...)
{
    return false;
}

template <typename Item>
auto keptBytes(const Item *item, int) -> decltype(item->reductionBytes(), qint64())
{
    return item->reductionBytes();
}
template <typename Item>
qint64 keptBytes(const Item *, ...)
{
    return -1;
}

struct PhotoCanvas
{
    PhotoCanvas(const QImage &picture, double widthMm)
    {
        view.resize(1600, 1000);
        view.setDocumentScene(&scene);
        view.show();
        QApplication::processEvents();
        const double mmPerPixel = widthMm / picture.width();
        item = new HV_ImageItem(picture, QStringLiteral("photo.jpg"), QTransform::fromScale(mmPerPixel, mmPerPixel));
        scene.addItem(item);
    }

    // The longest gap while `step` and what it started run.
    qint64 gapOf(const std::function<void()> &step)
    {
        return gaps.during(step, [this] { return stillWorking(item, 0); });
    }

    HV_QGraphicsScene scene;
    HV_QGraphicsView view;
    GuiGapWatch gaps{view.viewport()};
    HV_ImageItem *item = nullptr;
};

void BM_PhotoCanvasGaps(benchmark::State &state)
{
    const int widthMm = int(state.range(0));
    const int kind = int(state.range(1)); // 1 engraved, 0 as it is, 2 the smaller photo
    const QImage &picture = kind == 2 ? photo7() : photo24();
    qint64 applyGap = 0;
    qint64 undoGap = 0;
    qint64 redoGap = 0;
    qint64 zoomGap = 0;
    qint64 panGap = 0;
    qint64 bytes = -1;
    for (auto _ : state) {
        PhotoCanvas canvas(picture, widthMm);
        canvas.gapOf([&] {
            canvas.view.fitInView(canvas.item->sceneBoundingRect(), Qt::KeepAspectRatio);
        });
        if (kind == 1) {
            const ImageEngraveSettings before = canvas.item->engraveSettings;
            ImageEngraveSettings settings = before;
            settings.adjusted = true;
            settings.mode = EngraveFloydSteinberg;
            applyGap = std::max(applyGap, canvas.gapOf([&] {
                canvas.item->setEngraveSettings(settings);
                canvas.scene.undoStack()->push(
                    new ImageEngraveSettingsCommand(canvas.item, before, QStringLiteral("Adjust Image")));
            }));
            undoGap = std::max(undoGap, canvas.gapOf([&] { canvas.scene.undoStack()->undo(); }));
            redoGap = std::max(redoGap, canvas.gapOf([&] { canvas.scene.undoStack()->redo(); }));
        }
        for (int step = 0; step < 7; ++step)
            zoomGap = std::max(zoomGap, canvas.gapOf([&] { canvas.view.scale(1.25, 1.25); }));
        for (int step = 0; step < 4; ++step) {
            panGap = std::max(panGap, canvas.gapOf([&] {
                QScrollBar *bar = canvas.view.horizontalScrollBar();
                bar->setValue(bar->value() + (step % 2 ? -300 : 300));
            }));
        }
        for (int step = 0; step < 7; ++step)
            zoomGap = std::max(zoomGap, canvas.gapOf([&] { canvas.view.scale(0.8, 0.8); }));
        bytes = keptBytes(canvas.item, 0);
    }
    if (kind == 1) {
        state.counters["apply_gap_ms"] = double(applyGap);
        state.counters["undo_gap_ms"] = double(undoGap);
        state.counters["redo_gap_ms"] = double(redoGap);
    }
    state.counters["zoom_gap_ms"] = double(zoomGap);
    state.counters["pan_gap_ms"] = double(panGap);
    if (bytes >= 0)
        state.counters["kept_MB"] = double(bytes) / 1e6;
}

} // namespace photo

BENCHMARK(photo::BM_PhotoCanvasGaps)
    ->ArgNames({"mm", "engraved"})
    ->Args({300, 1})
    ->Args({600, 1})
    ->Args({1200, 1})
    ->Args({600, 0})
    ->Args({600, 2})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

int main(int argc, char **argv)
{
    return runQtBenchmarks<QApplication>(argc, argv, [] {
        plainCanvases().clear();
        documentCanvases().clear();
    });
}
