#include "QtBenchmarkMain.h"
#include "StarDocument.h"
#include "document/HV_PathItem.h"
#include "document/HV_QGraphicsScene.h"
#include "view/HV_QGraphicsView.h"

#include <QApplication>
#include <QGraphicsPathItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QScrollBar>
#include <QUndoStack>

#include <benchmark/benchmark.h>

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

int main(int argc, char **argv)
{
    return runQtBenchmarks<QApplication>(argc, argv, [] {
        plainCanvases().clear();
        documentCanvases().clear();
    });
}
