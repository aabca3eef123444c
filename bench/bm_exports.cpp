/*
 * Times the DXF and picture exports, each beside a plainer baseline that does the core of the same
 * work. Generated rectangles, circles and stars feed all four benchmarks: as bare export paths for
 * DXF, and as items of a scene for pictures. Inputs are built before the timed loops, and each
 * rate is in shapes per second, so an export and its baseline can be compared directly.
 */
#include "QtBenchmarkMain.h"
#include "document/CutLayer.h"
#include "document/HV_PathItem.h"
#include "document/HV_QGraphicsScene.h"
#include "document/LayerPalette.h"
#include "geometry/PathFlattening.h"
#include "io/DxfExport.h"
#include "io/ExportGeometry.h"
#include "io/PictureExport.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

// Rectangles, circles and five-pointed stars in cells of a grid, side by
// side as parts laid out on a sheet.
QPainterPath shape(int i, double cellWidth, double cellHeight, int columns)
{
    // Cells fill row by row: with 200 columns of width 6, shape 205 falls in column 5 of row 1, at
    // x = 30.
    const double x = (i % columns) * cellWidth;
    const double y = (i / columns) * cellHeight;
    // Taking 0.8 of the shorter side keeps neighbours apart: a 6 x 6 cell holds a shape 4.8 wide
    // and leaves 1.2 free.
    const double size = std::min(cellWidth, cellHeight) * 0.8;
    QPainterPath path;
    switch (i % 3) {
    case 0:
        path.addRect(QRectF(x, y, size, size * 0.7));
        break;
    case 1:
        path.addEllipse(QRectF(x, y, size, size));
        break;
    default: {
        const QPointF centre(x + size / 2, y + size / 2);
        // Ten corners 36 degrees apart alternate between the outer and inner radius, 2.4 and 0.96
        // for a size of 4.8. The minus before the cosine puts the first tip at the top, since y
        // grows downwards in Qt.
        for (int k = 0; k < 10; ++k) {
            const double radius = (k % 2 ? 0.4 : 1.0) * size / 2;
            const double angle = k * M_PI / 5;
            const QPointF p = centre + QPointF(radius * std::sin(angle), -radius * std::cos(angle));
            k == 0 ? path.moveTo(p) : path.lineTo(p);
        }
        path.closeSubpath();
        break;
    }
    }
    return path;
}

QList<ExportPath> generatedShapes(int count)
{
    QList<ExportPath> paths;
    for (int i = 0; i < count; ++i)
        paths.append({shape(i, 6.0, 6.0, 200), 2, false});
    return paths;
}

// The DXF export: flattening by role, union and travel order, framing and the text.
void BM_DxfExport(benchmark::State &state)
{
    const QList<ExportPath> paths = generatedShapes(int(state.range(0)));
    for (auto _ : state) {
        // The outlines are prepared anew in each pass, then framed and written out as text from
        // the same object, so the order of these three calls matters.
        DxfExportOutlines outlines = prepareDxfOutlines(paths);
        frameDxfOutlines(outlines);
        const QByteArray bytes = dxfExportDocument(outlines);
        benchmark::DoNotOptimize(bytes.size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DxfExport)->Arg(20000)->Unit(benchmark::kMillisecond);

// What the export cannot do without: flatten every path, unite and order them.
void BM_DxfFlattenUniteOrder(benchmark::State &state)
{
    const QList<ExportPath> paths = generatedShapes(int(state.range(0)));
    for (auto _ : state) {
        // All paths go into one list before the union, so that outlines of different shapes are
        // ordered together.
        QList<QPolygonF> polylines;
        for (const ExportPath &p : paths)
            polylines += flattenPathAdaptive(p.path);
        const QList<QPolygonF> ordered = uniteAndOrderOutlines(polylines);
        benchmark::DoNotOptimize(ordered.size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DxfFlattenUniteOrder)->Arg(20000)->Unit(benchmark::kMillisecond);

// 5,000 filled shapes over 600 x 400 mm on three Fill layers.
class PictureScene
{
public:
    explicit PictureScene(int count)
    {
        for (int i = 0; i < count; ++i) {
            auto *item = new HV_PathItem(shape(i, 6.0, 8.0, 100));
            // The same remainder picks the shape, so rectangles land on layer 0, circles on layer
            // 1 and stars on layer 2.
            item->paletteIndex = i % 3;
            scene.addItem(item);
            items.append(item);
        }
        scene.addItemsWithUndo(items, QStringLiteral("Add"));
        for (int index = 0; index < 3; ++index) {
            // Works on a copy of the layer and sets it back, so that its other settings stay as
            // they were.
            CutLayer layer = *scene.cutLayer(index);
            layer.mode = CutLayerFill;
            scene.setCutLayer(index, layer);
        }
    }

    HV_QGraphicsScene scene;
    // Plain pointers to items the scene owns; they must not be used after the scene is gone.
    QList<QGraphicsItem *> items;
};

void BM_PictureExport(benchmark::State &state)
{
    PictureScene picture(int(state.range(0)));
    const QList<QGraphicsItem *> items = visibleExportItems(&picture.scene);
    for (auto _ : state) {
        const QImage image = renderExportPicture(&picture.scene, items);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PictureExport)->Arg(5000)->Unit(benchmark::kMillisecond);

// The same paths filled by one painter into a picture of the same size.
void BM_PicturePainterFill(benchmark::State &state)
{
    PictureScene picture(int(state.range(0)));
    // Rendered once, untimed, for its size alone, so both benchmarks fill equally many pixels.
    const QImage reference = renderExportPicture(&picture.scene, visibleExportItems(&picture.scene));
    QRectF bounds;
    for (const QGraphicsItem *item : qAsConst(picture.items))
        bounds |= item->sceneBoundingRect();
    for (auto _ : state) {
        QImage image(reference.size(), QImage::Format_RGB32);
        // A new QImage holds undefined pixels, so it must be filled before anything is blended
        // onto it.
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        // Scale comes before translate because QPainter applies the later call to coordinates
        // first. The offset is therefore in scene units, and the top left of the bounds lands on
        // pixel (0, 0).
        painter.scale(exportPicturePixelsPerMm, exportPicturePixelsPerMm);
        painter.translate(-bounds.topLeft());
        painter.setPen(Qt::NoPen);
        for (const QGraphicsItem *item : qAsConst(picture.items)) {
            // The cast needs no check because PictureScene puts nothing but HV_PathItem objects in
            // this list.
            const auto *pathItem = static_cast<const HV_PathItem *>(item);
            painter.setBrush(layerColor(pathItem->paletteIndex));
            painter.drawPath(pathItem->path());
        }
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PicturePainterFill)->Arg(5000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return runQtBenchmarks<QApplication>(argc, argv);
}
