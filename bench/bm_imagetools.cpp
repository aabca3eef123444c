// One step of an open erase stroke, as a drag delivers it: the whole picture
// goes grey, a 10 mm disc turns white and the item takes the result. A
// 4000 x 3000 photo lies above the limit where pictures are drawn piecewise,
// a 2800 x 2800 one below it, drawn from a pixmap.
#include "QtBenchmarkMain.h"
#include "app/ToolButton.h"
#include "document/HV_ImageItem.h"
#include "document/HV_QGraphicsScene.h"
#include "engrave/ImageToolController.h"
#include "view/panels/ImageToolBar.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QSpinBox>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// A photo-like picture: soft gradients under some shapes.
QImage photo(int width, int height)
{
    QImage picture(width, height, QImage::Format_RGB32);
    QLinearGradient sky(0, 0, width, height);
    sky.setColorAt(0, QColor(30, 80, 160));
    sky.setColorAt(1, QColor(230, 190, 120));
    QPainter painter(&picture);
    painter.fillRect(picture.rect(), sky);
    painter.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < 40; ++i) {
        painter.setBrush(QColor(40 + 5 * i, 200 - 4 * i, 90));
        painter.drawEllipse(QPointF(width * (i % 8) / 8.0, height * (i / 8) / 5.0), width / 12.0, height / 14.0);
    }
    return picture;
}

struct EraseRig
{
    EraseRig(int width, int height, bool adjusted)
    {
        // 0.1 mm a pixel: the 10 mm brush covers a disc 100 pixels across.
        image = new HV_ImageItem(photo(width, height), QStringLiteral("photo.jpg"), QTransform::fromScale(0.1, 0.1));
        scene.addItem(image);
        scene.addItemsWithUndo({image}, QStringLiteral("Add"));
        if (adjusted) {
            ImageEngraveSettings settings = image->engraveSettings;
            settings.adjusted = true;
            image->setEngraveSettings(settings);
        }
        scene.selectItems({image});
        scene.refreshSelectionNow();
        bar.brushSizeSpin()->setValue(10);
        bar.eraseButton()->click();
        // The stroke is open and the picture grey already, as after the
        // first step of a drag.
        tools->onEraseStroked(QPointF(20, 20), true);
    }

    ImageToolBar bar;
    HV_QGraphicsScene scene;
    HV_ImageItem *image = nullptr;
    std::unique_ptr<ImageToolController> tools{new ImageToolController(&bar, &scene)};
};

void BM_EraseStep(benchmark::State &state)
{
    const int width = int(state.range(0));
    const int height = int(state.range(1));
    EraseRig rig(width, height, state.range(2) != 0);
    if (rig.tools->toolTarget() != rig.image) {
        state.SkipWithError("the erase tool did not start");
        return;
    }
    double x = 20;
    for (auto _ : state) {
        x += 2;
        if (x > width * 0.1 - 20)
            x = 20;
        rig.tools->onEraseStroked(QPointF(x, 20 + x / 4), false);
        benchmark::DoNotOptimize(rig.image->currentImage().constBits());
    }
    state.SetLabel(rig.image->isLargeImage() ? "drawn piecewise" : "drawn from a pixmap");
}

} // namespace

BENCHMARK(BM_EraseStep)
    ->Args({4000, 3000, 0})
    ->Args({2800, 2800, 0})
    ->Args({4000, 3000, 1})
    ->Args({2800, 2800, 1})
    ->ArgNames({"width", "height", "adjusted"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

int main(int argc, char **argv)
{
    return runQtBenchmarks<QApplication>(argc, argv);
}
