// The library panel of 200 designs whose card pictures are cached, as the
// program opens it: from the controller's start until every card shows its
// picture, with the GUI thread's longest gap between two turns of its event
// loop meanwhile (targets: 0.8 s, and at most 50 ms).
#include "QtBenchmarkMain.h"

#include "io/FileController.h"
#include "library/LibraryController.h"
#include "library/LibraryPanel.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListWidget>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

constexpr int cards = 200;

QTemporaryDir &root()
{
    static QTemporaryDir dir;
    return dir;
}

// The entries, their 264 x 192 card pictures and the index that names them.
void writeLibrary()
{
    const QString folder = LibraryController::collectionFolder(0);
    QDir().mkpath(folder);
    QDir().mkpath(LibraryController::cacheFolder());
    QJsonArray index;
    for (int i = 0; i < cards; ++i) {
        const QString entry = QDir(folder).filePath(QStringLiteral("design-%1.ivl").arg(i, 3, 10, QLatin1Char('0')));
        QFile file(entry);
        file.open(QIODevice::WriteOnly);
        file.write("entry");
        file.close();
        const QString picture = QDir(LibraryController::cacheFolder()).filePath(QStringLiteral("card-%1.png").arg(i));
        QImage image(264, 192, QImage::Format_ARGB32);
        image.fill(qRgba(i, 255 - i, 90, 200));
        image.save(picture);
        const QFileInfo info(entry);
        QJsonObject record;
        record.insert(QStringLiteral("path"), info.absoluteFilePath());
        record.insert(QStringLiteral("size"), double(info.size()));
        record.insert(QStringLiteral("mtime"), double(info.lastModified().toMSecsSinceEpoch()));
        record.insert(QStringLiteral("w"), 40.0);
        record.insert(QStringLiteral("h"), 30.0);
        record.insert(QStringLiteral("preview"), picture);
        index.append(record);
    }
    QFile file(LibraryController::indexPath(0));
    file.open(QIODevice::WriteOnly);
    file.write(QJsonDocument(index).toJson());
}

// Cards still waiting for their picture, where the controller reads them
// off the GUI thread; the older one reads them before it returns.
template <typename Controller>
auto waiting(const Controller *controller, int) -> decltype(controller->cardPicturesPending(), int())
{
    return controller->cardPicturesPending();
}
template <typename Controller>
int waiting(const Controller *, ...)
{
    return 0;
}

void BM_LibraryPanelOf200Cards(benchmark::State &state)
{
    qputenv("INKVANE_LIBRARY_TEST_ROOT", root().path().toUtf8());
    writeLibrary();
    qint64 longest = 0;
    for (auto _ : state) {
        LibraryPanel panel;
        FileController files(nullptr, nullptr);
        QTimer tick;
        tick.setInterval(1);
        QElapsedTimer since;
        qint64 gap = 0;
        QObject::connect(&tick, &QTimer::timeout, [&] { gap = std::max(gap, since.restart()); });
        since.start();
        tick.start();
        LibraryController controller(&files, &panel);
        gap = std::max(gap, since.restart());
        while (waiting(&controller, 0) > 0)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        gap = std::max(gap, since.elapsed());
        tick.stop();
        longest = std::max(longest, gap);
        if (panel.cardList()->count() != cards)
            state.SkipWithError("the cards were not all shown");
    }
    state.counters["gui_gap_ms"] = double(longest);
}
BENCHMARK(BM_LibraryPanelOf200Cards)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QStandardPaths::setTestModeEnabled(true);
    return runQtBenchmarks<QApplication>(argc, argv);
}
