// A day of use, twenty times over: a new document in a shown view, a photo
// of 4000 x 3000 pixels imported through the picture reader, engraved, the
// view zoomed in four steps and out again (each step let land), saved, and
// the document closed. The program's memory (VmRSS and RssShmem of this
// process) after the third and the twentieth cycle: it must level off.
#include "QtBenchmarkMain.h"

#include "document/HV_ImageItem.h"
#include "document/HV_QGraphicsScene.h"
#include "document/ImageEngraveSettingsCommand.h"
#include "engrave/ImageEngraveMode.h"
#include "io/ArtworkImport.h"
#include "io/FileController.h"
#include "io/ImportRequest.h"
#include "io/ImportResult.h"
#include "view/HV_QGraphicsView.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUndoStack>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// Made at the first call and removed with its contents when the process ends; the photo and the
// saved documents share it.
QTemporaryDir &workDir()
{
    static QTemporaryDir dir;
    return dir;
}

QString photoFile()
{
    // The lambda runs once, so the photo is drawn and encoded in the first cycle only and later
    // cycles import the same file.
    static const QString path = [] {
        QImage photo(4000, 3000, QImage::Format_RGB32);
        for (int y = 0; y < photo.height(); ++y) {
            auto *row = reinterpret_cast<QRgb *>(photo.scanLine(y));
            for (int x = 0; x < photo.width(); ++x) {
                // Runs from -8 to 8, so red and green can leave 0..255 near the edges and are
                // clamped: at x = 0 a texture of -8 gives 0, not -8. Blue stays within 104..152.
                const int texture = ((x * 7 + y * 13) % 17) - 8;
                row[x] = qRgb(qBound(0, x * 255 / photo.width() + texture, 255),
                              qBound(0, y * 255 / photo.height() + texture, 255), qBound(0, 128 + texture * 3, 255));
            }
        }
        const QString file = workDir().filePath(QStringLiteral("photo.jpg"));
        photo.save(file, "JPG", 90);
        return file;
    }();
    return path;
}

// The process's figure of /proc/self/status, in megabytes.
double statusMb(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // The field is passed with its colon. A line "VmRSS: 204800 kB" leaves "204800 kB", whose
        // first word divided by 1024 gives 200.
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

// Turns the loop until `done`, at most a minute.
template <typename Done>
bool settle(Done done)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // One more turn before the condition is asked a last time; after a timeout the result is
    // therefore still the true state, not a fixed false.
    QCoreApplication::processEvents();
    return done();
}

// One cycle from new document to closed one. It returns false at the first step that fails, and
// the unique_ptrs then destroy the view before the scene, as the explicit resets at the end do.
bool oneDay(int cycle)
{
    auto scene = std::make_unique<HV_QGraphicsScene>();
    auto view = std::make_unique<HV_QGraphicsView>();
    view->resize(1600, 1000);
    view->setDocumentScene(scene.get());
    view->show();
    FileController files(nullptr, nullptr);
    files.setCurrentDocument(scene.get(), QString());
    const ImportResult read = importArtworkFile(photoFile(), nullptr, ImportOptions());
    if (read.images.size() != 1 || files.commitImportResult(scene.get(), read, QPointF(), {}).isNull())
        return false;
    HV_ImageItem *photo = nullptr;
    for (QGraphicsItem *item : scene->items()) {
        // The type check is what makes the static_cast valid.
        if (item->type() == HV_ImageItem::Type)
            photo = static_cast<HV_ImageItem *>(item);
    }
    if (!photo)
        return false;
    // Copied before the item changes: the undo command is given these old settings, while the item
    // already carries the new ones when the command is pushed.
    const ImageEngraveSettings before = photo->engraveSettings;
    ImageEngraveSettings settings = before;
    settings.adjusted = true;
    settings.mode = EngraveFloydSteinberg;
    photo->setEngraveSettings(settings);
    scene->undoStack()->push(new ImageEngraveSettingsCommand(photo, before, QStringLiteral("Adjust Image")));
    // Both conditions are needed, since an image may be present while another render is still
    // pending.
    if (!settle([photo] { return !photo->processedImage().isNull() && !photo->processedRenderPending(); }))
        return false;
    view->fitInView(photo->sceneBoundingRect(), Qt::KeepAspectRatio);
    // Four steps of 1.25 reach about 2.44 times the fitted scale, and since 1.25 x 0.8 = 1 the
    // four of 0.8 lead back to it.
    for (double factor : {1.25, 1.25, 1.25, 1.25, 0.8, 0.8, 0.8, 0.8}) {
        view->scale(factor, factor);
        // Paints at once rather than queueing an update, so the wait below looks at the item after
        // it was drawn at this scale.
        view->viewport()->repaint();
        if (!settle([photo] { return !photo->reductionPending(); }))
            return false;
    }
    const QString saved = workDir().filePath(QStringLiteral("day-%1.ivd").arg(cycle));
    if (!files.writeDocument(saved))
        return false;
    QFile::remove(saved);
    view.reset();
    scene.reset();
    QCoreApplication::processEvents();
    return true;
}

void BM_DayOfUse(benchmark::State &state)
{
    // All twenty cycles form one iteration, which is why the benchmark is registered with
    // Iterations(1); another would overwrite the counters.
    for (auto _ : state) {
        for (int cycle = 1; cycle <= 20; ++cycle) {
            if (!oneDay(cycle)) {
                state.SkipWithError("a cycle did not complete");
                return;
            }
            // By the third cycle the one-off work, such as making the photo, is done, so growth
            // from there to the twentieth comes from repeating the cycle.
            if (cycle == 3 || cycle == 20) {
                const QString at = QString::number(cycle);
                state.counters[("rss_MB_" + at).toStdString()] = statusMb("VmRSS:");
                state.counters[("shmem_MB_" + at).toStdString()] = statusMb("RssShmem:");
            }
        }
    }
}
BENCHMARK(BM_DayOfUse)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    // Points the standard paths at Qt's test folders, so it has to come before anything looks one
    // up.
    QStandardPaths::setTestModeEnabled(true);
    return runQtBenchmarks<QApplication>(argc, argv);
}
