// The Adjust panel's preview of a photo of 6000 x 4000 pixels engraved at
// 300, 600 or 1200 mm wide (Floyd-Steinberg at 254 lines an inch: 3000,
// 6000 or 12000 dots across): the GUI thread's longest gap between two
// turns of its event loop as a preview lands, at each view and zoom button
// and at resizes of the panel, each followed until its picture is shown and
// the view has been quiet for half a second (target: 100 ms at most). And
// the photo window's image box: what its paint of a picture just below the
// size it reduces on the pool costs, picture by picture format.
#include "BenchPhoto.h"
#include "GuiGapWatch.h"
#include "QtBenchmarkMain.h"
#include "engrave/EngravePipeline.h"
#include "engrave/ImageEngraveMode.h"
#include "engrave/ImageEngravePanel.h"
#include "engrave/ImageEngraveSettings.h"
#include "engrave/PreviewPane.h"

#include <QApplication>
#include <QGraphicsView>
#include <QPushButton>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <map>

namespace {

const QImage &photo24()
{
    static const QImage image = benchPhotoOf(QSize(6000, 4000));
    return image;
}

ImageEngraveSettings floydSteinberg()
{
    ImageEngraveSettings settings;
    settings.adjusted = true;
    settings.mode = EngraveFloydSteinberg;
    return settings;
}

QSizeF sizeAt(int widthMm)
{
    return QSizeF(widthMm, widthMm * 4000.0 / 6000.0);
}

// The pair the Adjust panel's driver delivers, rendered once per width.
struct Preview {
    QImage prepared;
    QImage engraved;
};

const Preview &previewAt(int widthMm)
{
    static std::map<int, Preview> previews;
    Preview &preview = previews[widthMm];
    if (preview.engraved.isNull()) {
        preview.prepared = prepareEngraveImage(photo24(), floydSteinberg());
        preview.engraved = renderEngraveImage(photo24(), QTransform(), sizeAt(widthMm), 254, floydSteinberg());
    }
    return preview;
}

// Whether the panel still makes its picture on the pool, on every build this
// is measured on: the oldest makes it at once.
template <typename Panel>
auto stillMaking(const Panel *panel, int) -> decltype(panel->previewPending(), bool())
{
    return panel->previewPending();
}
template <typename Panel>
bool stillMaking(const Panel *, ...)
{
    return false;
}

struct PanelRig {
    explicit PanelRig(int widthMm)
    {
        panel.setTarget(sizeAt(widthMm), 254, 100, QStringLiteral("C00"));
        panel.setSettings(floydSteinberg());
        panel.show();
        gaps.settle(working());
    }

    std::function<bool()> working() const
    {
        return [this] { return stillMaking(&panel, 0); };
    }

    qint64 gapOf(const std::function<void()> &step) { return gaps.during(step, working()); }

    qint64 click(const QString &text)
    {
        const QList<QPushButton *> buttons = panel.findChildren<QPushButton *>();
        const auto pressed = std::find_if(buttons.cbegin(), buttons.cend(),
                                          [&text](const QPushButton *button) { return button->text() == text; });
        return gapOf([pressed] { (*pressed)->click(); });
    }

    ImageEngravePanel panel;
    GuiGapWatch gaps{panel.findChild<QGraphicsView *>(QStringLiteral("previewView"))->viewport()};
};

void BM_EngravePanelGaps(benchmark::State &state)
{
    const int widthMm = int(state.range(0));
    const Preview &preview = previewAt(widthMm);
    qint64 landGap = 0;
    qint64 viewGap = 0;
    qint64 zoomGap = 0;
    qint64 resizeGap = 0;
    for (auto _ : state) {
        PanelRig rig(widthMm);
        landGap = std::max(landGap, rig.gapOf([&] { rig.panel.setPreview(preview.prepared, preview.engraved); }));
        // Each view at Fit, then each zoom in two views, then back to Fit.
        for (const char *view : {"Dots", "Original", "Engraved look"})
            viewGap = std::max(viewGap, rig.click(QString::fromUtf8(view)));
        for (const char *zoom : {"1:1", "2:1"})
            zoomGap = std::max(zoomGap, rig.click(QString::fromUtf8(zoom)));
        viewGap = std::max(viewGap, rig.click(QStringLiteral("Dots")));
        zoomGap = std::max(zoomGap, rig.click(QStringLiteral("1:1")));
        viewGap = std::max(viewGap, rig.click(QStringLiteral("Engraved look")));
        zoomGap = std::max(zoomGap, rig.click(QStringLiteral("Fit")));
        for (int step = 0; step < 4; ++step) {
            const int grow = step % 2 ? -60 : 60;
            resizeGap = std::max(resizeGap, rig.gapOf([&] {
                rig.panel.resize(rig.panel.width() + grow, rig.panel.height() + grow / 2);
            }));
        }
        // A new preview while the panel is at 1:1.
        rig.click(QStringLiteral("1:1"));
        const QImage engraved = preview.engraved.copy();
        landGap = std::max(landGap, rig.gapOf([&] { rig.panel.setPreview(preview.prepared, engraved); }));
    }
    state.counters["land_gap_ms"] = double(landGap);
    state.counters["view_gap_ms"] = double(viewGap);
    state.counters["zoom_gap_ms"] = double(zoomGap);
    state.counters["resize_gap_ms"] = double(resizeGap);
}

// The image box's paint of a picture of 7,999,999 pixels, in each format the
// photo window shows, after the picture was set: the first paint, which
// scales it to the screen.
void BM_PreviewPaneFirstPaint(benchmark::State &state)
{
    static const std::map<int, QImage::Format> formats{
        {0, QImage::Format_RGB32},     {1, QImage::Format_ARGB32}, {2, QImage::Format_ARGB32_Premultiplied},
        {3, QImage::Format_Grayscale8}, {4, QImage::Format_Indexed8}, {5, QImage::Format_Mono}};
    const QImage::Format format = formats.at(int(state.range(0)));
    // 3463 x 2310 is 7,999,530 pixels; 1142857 x 7 is 7,999,999.
    const QSize size = state.range(1) == 0 ? QSize(3463, 2310) : QSize(1142857, 7);
    const QImage picture = benchPhotoOf(size).convertToFormat(format);
    PreviewPane pane{QString()};
    pane.resize(int(state.range(2)), int(state.range(2)) * 2 / 3);
    pane.show();
    QApplication::processEvents();
    for (auto _ : state) {
        state.PauseTiming();
        pane.setImage(QImage());
        pane.setImage(picture);
        state.ResumeTiming();
        pane.repaint();
    }
}

} // namespace

BENCHMARK(BM_EngravePanelGaps)
    ->ArgNames({"mm"})
    ->Arg(300)
    ->Arg(600)
    ->Arg(1200)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// format: 0 RGB32, 1 ARGB32, 2 ARGB32 premultiplied, 3 grey, 4 indexed, 5 one bit;
// shape: 0 a photo's, 1 a strip; pane: its width on the screen.
BENCHMARK(BM_PreviewPaneFirstPaint)
    ->ArgNames({"format", "shape", "pane"})
    ->ArgsProduct({{0, 1, 2, 3, 4, 5}, {0}, {600, 1400}})
    ->Args({0, 1, 600})
    ->Args({3, 1, 600})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

int main(int argc, char **argv)
{
    return runQtBenchmarks<QApplication>(argc, argv);
}
