#include "QtBenchmarkMain.h"
#include "document/HV_PathItem.h"
#include "document/HV_QGraphicsScene.h"
#include "document/LayerPalette.h"
#include "document/PlotProperties.h"
#include "io/DocumentBackups.h"
#include "io/DocumentFormat.h"
#include "io/FileController.h"

#include <QApplication>
#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cmath>
#include <memory>

// A document of 100,000 closed paths of twelve segments each on all 30
// layers (about 50 MB), saved and opened through the file controller, against
// one plain QDataStream pass over the same fields.

namespace {

constexpr int itemCount = 100000;

QPainterPath twelveSegmentPath(int i)
{
    const QPointF centre((i % 400) * 1.5, (i / 400) * 1.5);
    QPolygonF polygon;
    for (int k = 0; k <= 12; ++k) {
        const double a = 2 * M_PI * (k % 12) / 12;
        polygon << centre + QPointF(0.6 * std::cos(a), 0.6 * std::sin(a));
    }
    QPainterPath path;
    path.addPolygon(polygon);
    return path;
}

QTemporaryDir &workDir()
{
    static QTemporaryDir dir;
    return dir;
}

QString documentFile()
{
    return workDir().filePath(QStringLiteral("Bench/large.ivd"));
}

HV_QGraphicsScene &sourceScene()
{
    static HV_QGraphicsScene *scene = [] {
        auto *s = new HV_QGraphicsScene;
        QList<QGraphicsItem *> items;
        items.reserve(itemCount);
        for (int i = 0; i < itemCount; ++i) {
            auto *item = new HV_PathItem(twelveSegmentPath(i));
            item->paletteIndex = i % paletteSize;
            s->addItem(item);
            items.append(item);
        }
        s->addItemsWithUndo(items, QStringLiteral("Add"));
        return s;
    }();
    return *scene;
}

void ensureSaved()
{
    if (QFileInfo::exists(documentFile()))
        return;
    QDir().mkpath(QFileInfo(documentFile()).absolutePath());
    FileController controller(nullptr, nullptr);
    controller.setCurrentDocument(&sourceScene(), QString());
    controller.writeDocument(documentFile());
}

double peakMegabytes()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

void BM_WriteDocument(benchmark::State &state)
{
    HV_QGraphicsScene &scene = sourceScene();
    FileController controller(nullptr, nullptr);
    controller.setCurrentDocument(&scene, QString());
    const QString path = workDir().filePath(QStringLiteral("written.ivd"));
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(path);
        state.ResumeTiming();
        if (!controller.writeDocument(path))
            state.SkipWithError("save failed");
    }
    state.counters["MB"] = QFileInfo(path).size() / 1e6;
    state.counters["peak_MB"] = peakMegabytes();
}
BENCHMARK(BM_WriteDocument)->Unit(benchmark::kMillisecond)->Iterations(5);

// Saving over the file of the previous save copies it into the backups first.
void BM_SaveOverFileWithBackup(benchmark::State &state)
{
    ensureSaved();
    FileController controller(nullptr, nullptr);
    controller.setCurrentDocument(&sourceScene(), documentFile());
    for (auto _ : state) {
        if (!controller.writeDocument(documentFile()))
            state.SkipWithError("save failed");
    }
    state.counters["backups"] = QDir(DocumentBackups::folder()).entryList(QDir::Files).size();
    state.counters["peak_MB"] = peakMegabytes();
}
BENCHMARK(BM_SaveOverFileWithBackup)->Unit(benchmark::kMillisecond)->Iterations(5);

// Opening into a new tab's empty scene: reading, building the items and
// putting them on the scene and its layers. The event loop then polishes the
// new items, as it does after a real open, and the scene is torn down as a
// closed tab's is; neither is timed. Returns the time of the open in ms.
double openIntoNewScene(benchmark::State *state)
{
    auto scene = std::make_unique<HV_QGraphicsScene>();
    FileController controller(nullptr, nullptr);
    controller.setCurrentDocument(scene.get(), QString());
    QElapsedTimer timer;
    if (state)
        state->ResumeTiming();
    timer.start();
    const bool ok = controller.readDocument(documentFile());
    const double ms = timer.nsecsElapsed() / 1e6;
    if (state)
        state->PauseTiming();
    if (!ok && state)
        state->SkipWithError("open failed");
    QCoreApplication::processEvents();
    scene.reset();
    return ms;
}

// The first open of a process also grows the heap; it is reported on its
// own (first_open_ms), the loop measures the opens after it.
void BM_ReadDocument(benchmark::State &state)
{
    ensureSaved();
    const double firstMs = openIntoNewScene(nullptr);
    for (auto _ : state) {
        state.PauseTiming();
        openIntoNewScene(&state);
        state.ResumeTiming();
    }
    state.counters["first_open_ms"] = firstMs;
    state.counters["MB"] = QFileInfo(documentFile()).size() / 1e6;
    state.counters["peak_MB"] = peakMegabytes();
}
BENCHMARK(BM_ReadDocument)->Unit(benchmark::kMillisecond)->Iterations(5);

// The reference: the same values through one QDataStream, without items.
void writeReferenceFields(QDataStream &out, const QVector<QPainterPath> &paths)
{
    out.setVersion(DocumentFormat::streamVersion);
    const quint16 version = DocumentFormat::formatVersion;
    out << DocumentFormat::documentMagic << version << qint32(paletteSize);
    for (int i = 0; i < paletteSize; ++i)
        writeCutLayer(out, CutLayer::newLayer(i), &version);
    out << qint32(0);
    const PlotProperties &properties = *defaultPlotProperties;
    for (int i = 0; i < paths.size(); ++i) {
        out << qint32(DocumentFormat::pathType) << QPointF() << QTransform() << 0.0 << true << true
            << qint32(i % paletteSize) << true << properties << false << false << paths[i] << false;
    }
}

QVector<QPainterPath> referencePaths()
{
    QVector<QPainterPath> paths;
    for (int i = 0; i < itemCount; ++i)
        paths.append(twelveSegmentPath(i));
    return paths;
}

void BM_ReferenceWrite(benchmark::State &state)
{
    // The paths exist before the pass, as the scene's do.
    const QVector<QPainterPath> paths = referencePaths();
    const QString path = workDir().filePath(QStringLiteral("reference.ivd"));
    for (auto _ : state) {
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        QDataStream out(&file);
        writeReferenceFields(out, paths);
        file.close();
    }
    state.counters["MB"] = QFileInfo(path).size() / 1e6;
}
BENCHMARK(BM_ReferenceWrite)->Unit(benchmark::kMillisecond)->Iterations(5);

// Reads every field back into plain values; the paths are kept, as items
// would keep them.
int readReferenceFields(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    QDataStream in(&file);
    in.setVersion(DocumentFormat::streamVersion);
    qint32 magic = 0;
    quint16 version = 0;
    qint32 layers = 0;
    in >> magic >> version >> layers;
    for (int i = 0; i < layers; ++i) {
        CutLayer layer;
        readCutLayer(in, layer, &version);
    }
    qint32 active = 0;
    in >> active;
    QVector<QPainterPath> paths;
    while (!in.atEnd()) {
        qint32 type = 0;
        QPointF pos;
        QTransform transform;
        double z = 0;
        bool visible = false, selectable = false, hasProperties = false, hidden = false, locked = false,
             network = false;
        qint32 palette = 0;
        PlotProperties properties;
        QPainterPath shape;
        in >> type >> pos >> transform >> z >> visible >> selectable >> palette >> hasProperties >> properties
            >> hidden >> locked >> shape >> network;
        paths.append(shape);
    }
    return paths.size();
}

void BM_ReferenceRead(benchmark::State &state)
{
    const QString path = workDir().filePath(QStringLiteral("reference.ivd"));
    {
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        QDataStream out(&file);
        writeReferenceFields(out, referencePaths());
    }
    QElapsedTimer first;
    first.start();
    benchmark::DoNotOptimize(readReferenceFields(path));
    state.counters["first_read_ms"] = double(first.elapsed());
    for (auto _ : state)
        benchmark::DoNotOptimize(readReferenceFields(path));
}
BENCHMARK(BM_ReferenceRead)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    QStandardPaths::setTestModeEnabled(true);
    const int result = runQtBenchmarks<QApplication>(argc, argv);
    QDir(DocumentBackups::folder()).removeRecursively();
    return result;
}
