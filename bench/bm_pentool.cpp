#include "QtBenchmarkMain.h"
#include "StarDocument.h"
#include "document/DrawingTool.h"
#include "document/HV_PathItem.h"
#include "document/HV_QGraphicsScene.h"
#include "tools/PenOverlay.h"
#include "tools/PenTool.h"
#include "view/HV_QGraphicsView.h"

#include <QApplication>
#include <QGraphicsSceneMouseEvent>
#include <QImage>
#include <QPainter>
#include <QUndoStack>

#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <memory>

namespace {

// The document canvas at 3 px/mm with `count` stars, the pen drawing a new
// shape whose first point is placed: every move snaps, looks for join
// targets and draws the rubber band. At this zoom a few stars lie within
// the pen's snap square.
struct PenCanvas
{
    explicit PenCanvas(int count)
        : overlayImage(1600, 1000, QImage::Format_ARGB32_Premultiplied)
    {
        addBenchStars(scene, count);
        view.resize(1600, 1000);
        view.setDocumentScene(&scene);
        view.setTransform(QTransform::fromScale(3, 3));
        view.centerOn(300, 225);
        scene.drawingTool()->setMode(DrawingTool::Pen);
        send(QEvent::GraphicsSceneMousePress, QPointF(300, 225), Qt::LeftButton);
        send(QEvent::GraphicsSceneMouseRelease, QPointF(300, 225), Qt::NoButton);
        overlayImage.fill(Qt::white);
    }

    void send(QEvent::Type type, const QPointF &scenePos, Qt::MouseButtons buttons)
    {
        QGraphicsSceneMouseEvent event(type);
        event.setScenePos(scenePos);
        event.setButton(type == QEvent::GraphicsSceneMouseMove ? Qt::NoButton : Qt::LeftButton);
        event.setButtons(buttons);
        QApplication::sendEvent(&scene, &event);
    }

    void paintOverlay()
    {
        QPainter painter(&overlayImage);
        painter.setTransform(view.viewportTransform());
        scene.penTool()->overlay()->paint(&painter, nullptr, nullptr);
    }

    HV_QGraphicsScene scene;
    HV_QGraphicsView view;
    QImage overlayImage;
};

// Freed before the application ends.
std::map<int, std::unique_ptr<PenCanvas>> &penCanvases()
{
    static std::map<int, std::unique_ptr<PenCanvas>> canvases;
    return canvases;
}

PenCanvas &penCanvas(int count)
{
    std::unique_ptr<PenCanvas> &canvas = penCanvases()[count];
    if (!canvas)
        canvas = std::make_unique<PenCanvas>(count);
    return *canvas;
}

void BM_PenMoveAndOverlay(benchmark::State &state)
{
    PenCanvas &canvas = penCanvas(int(state.range(0)));
    // The pointer wanders over the stars round the placed point.
    int step = 0;
    for (auto _ : state) {
        const double t = (step++ % 64) * 0.37;
        canvas.send(QEvent::GraphicsSceneMouseMove, QPointF(310 + 12 * std::cos(t), 230 + 9 * std::sin(t)),
                    Qt::NoButton);
        canvas.paintOverlay();
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_PenMoveAndOverlay)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The first move after the document changed (here: a step of another tool
// pushed), which finds the items near the pointer afresh.
void BM_PenMoveAfterAnEdit(benchmark::State &state)
{
    PenCanvas &canvas = penCanvas(int(state.range(0)));
    int step = 0;
    for (auto _ : state) {
        state.PauseTiming();
        canvas.scene.undoStack()->push(new QUndoCommand(QStringLiteral("Other tool")));
        state.ResumeTiming();
        const double t = (step++ % 64) * 0.37;
        canvas.send(QEvent::GraphicsSceneMouseMove, QPointF(310 + 12 * std::cos(t), 230 + 9 * std::sin(t)),
                    Qt::NoButton);
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_PenMoveAfterAnEdit)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return runQtBenchmarks<QApplication>(argc, argv, [] { penCanvases().clear(); });
}
