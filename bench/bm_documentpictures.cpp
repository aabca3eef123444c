#include "QtBenchmarkMain.h"

#include "io/DocumentFileSupport.h"

#include "document/HV_ImageItem.h"
#include "document/HV_QGraphicsScene.h"
#include "io/DocumentBackups.h"
#include "io/DocumentBytes.h"
#include "io/DocumentFormat.h"
#include "io/FileController.h"
#include "io/ItemRecords.h"
#include "io/SizedInputFile.h"

#include <QApplication>
#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>

// Documents of big pictures. Saving one 8000 x 6000 photo, unedited,
// against streaming the item's two pictures one after the other as the
// writer did before it encoded each picture once, timed in turns; and the
// PNG encoder's one pass, which bounds the save. Opening seven items of
// fourteen different 8192 x 8192 pictures, with the GUI thread's longest
// gap between two turns of its event loop, against reading them as the
// reader did before it decoded them off the GUI thread: each picture
// decoded where its record is read.

namespace {

QTemporaryDir &workDir()
{
    static QTemporaryDir dir;
    return dir;
}

// A smooth gradient with sensor noise of +-8 levels: about as hard to pack
// as a photo.
QImage photoLike(const QSize &size)
{
    QImage photo(size, QImage::Format_RGB32);
    std::mt19937 noise(7);
    std::uniform_int_distribution<int> level(-8, 8);
    const auto clamp = [](int v) { return std::min(255, std::max(0, v)); };
    for (int y = 0; y < size.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(photo.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const int r = x * 200 / size.width() + 30;
            const int g = y * 200 / size.height() + 20;
            const int b = (x + y) * 150 / (size.width() + size.height()) + 60;
            row[x] = qRgb(clamp(r + level(noise)), clamp(g + level(noise)), clamp(b + level(noise)));
        }
    }
    return photo;
}

const QImage &bigPhoto()
{
    static const QImage photo = photoLike(QSize(8000, 6000));
    return photo;
}

HV_QGraphicsScene &photoScene()
{
    static HV_QGraphicsScene *scene = [] {
        auto *s = new HV_QGraphicsScene;
        s->addItem(new HV_ImageItem(bigPhoto(), QStringLiteral("photo.jpg"), QTransform::fromScale(0.05, 0.05)));
        return s;
    }();
    return *scene;
}

// Saving the document, against streaming its item's two pictures as the
// writer did before: each encoded where it is written. The two are timed
// in turn within each iteration, first one then the other first, so that
// a machine whose speed drifts slows both alike; `ratio` is the save's
// time over the streaming's.
void BM_SaveBigPhotoAgainstStreaming(benchmark::State &state)
{
    FileController controller(nullptr, nullptr);
    controller.setCurrentDocument(&photoScene(), QString());
    const QImage &photo = bigPhoto();
    const auto save = [&](const QString &path) { return controller.writeDocument(path); };
    const auto stream = [&](const QString &path) {
        QSaveFile file(path);
        file.open(QIODevice::WriteOnly);
        QDataStream out(&file);
        out.setVersion(DocumentFormat::streamVersion);
        out.setByteOrder(QDataStream::BigEndian);
        out << photo << photo;
        return file.commit();
    };
    // Each to a new file, so that no backup is kept of the last.
    const auto timed = [&state](const QString &name, const std::function<bool(const QString &)> &write, qint64 *bytes) {
        const QString path = workDir().filePath(name);
        QFile::remove(path);
        QElapsedTimer clock;
        clock.start();
        if (!write(path))
            state.SkipWithError("the document was not written");
        const qint64 ms = clock.elapsed();
        *bytes = QFileInfo(path).size();
        return ms;
    };
    qint64 saved = 0;
    qint64 streamed = 0;
    qint64 savedBytes = 0;
    qint64 streamedBytes = 0;
    int turn = 0;
    for (auto _ : state) {
        if (turn++ % 2 == 0) {
            saved += timed(QStringLiteral("photo.ivd"), save, &savedBytes);
            streamed += timed(QStringLiteral("streamed.ivd"), stream, &streamedBytes);
        } else {
            streamed += timed(QStringLiteral("streamed.ivd"), stream, &streamedBytes);
            saved += timed(QStringLiteral("photo.ivd"), save, &savedBytes);
        }
    }
    const double iterations = double(state.iterations());
    state.counters["save_ms"] = saved / iterations;
    state.counters["streamed_ms"] = streamed / iterations;
    state.counters["ratio"] = streamed > 0 ? double(saved) / double(streamed) : 0.0;
    state.counters["save_MB"] = savedBytes / 1e6;
    state.counters["streamed_MB"] = streamedBytes / 1e6;
}
BENCHMARK(BM_SaveBigPhotoAgainstStreaming)->Unit(benchmark::kMillisecond)->Iterations(4)->UseRealTime();

// What bounds the save: the PNG encoder's one pass over the picture.
void BM_EncodePhotoOnce(benchmark::State &state)
{
    const QImage &photo = bigPhoto();
    for (auto _ : state)
        benchmark::DoNotOptimize(DocumentBytes::encodedPng(photo));
}
BENCHMARK(BM_EncodePhotoOnce)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Seven items of two different RGB pictures of 8192 x 8192 each.
QString fourteenPictures()
{
    static const QString path = [] {
        const QString file = workDir().filePath(QStringLiteral("fourteen.ivd"));
        const QByteArray bytes = documentOfDifferentPictures(7, 8192);
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
            return QString();
        return file;
    }();
    return path;
}

// The longest time between two turns of the GUI thread's event loop while
// `open` runs, in milliseconds.
class GapWatch
{
public:
    GapWatch()
    {
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            m_longest = std::max(m_longest, m_since.restart());
        });
    }
    qint64 during(const std::function<void()> &open)
    {
        m_longest = 0;
        m_since.start();
        m_timer.start();
        open();
        m_longest = std::max(m_longest, m_since.elapsed());
        m_timer.stop();
        return m_longest;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_since;
    qint64 m_longest = 0;
};

// Each open goes into a new scene; the pictures are let go untimed.
void timeOpens(benchmark::State &state, const std::function<bool(HV_QGraphicsScene &)> &open)
{
    GapWatch watch;
    qint64 longest = 0;
    for (auto _ : state) {
        auto scene = std::make_unique<HV_QGraphicsScene>();
        bool read = false;
        longest = std::max(longest, watch.during([&] { read = open(*scene); }));
        if (!read)
            state.SkipWithError("the document did not open");
        state.PauseTiming();
        scene.reset();
        state.ResumeTiming();
    }
    state.counters["gui_gap_ms"] = double(longest);
}

void BM_OpenFourteenPictures(benchmark::State &state)
{
    const QString path = fourteenPictures();
    timeOpens(state, [&path](HV_QGraphicsScene &scene) {
        FileController controller(nullptr, nullptr);
        controller.setCurrentDocument(&scene, QString());
        // The progress of the open's own dialog turns the loop as it moves.
        return controller.readDocument(path, nullptr, [](qint64) {
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        });
    });
}
BENCHMARK(BM_OpenFourteenPictures)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// As the reader read them before: each picture decoded on this thread where
// its record is read, the loop turned after each record.
void BM_OpenFourteenPicturesAsBefore(benchmark::State &state)
{
    const QString path = fourteenPictures();
    timeOpens(state, [&path](HV_QGraphicsScene &scene) {
        SizedInputFile file(path);
        bool read = file.openForReading();
        QDataStream in(&file);
        in.setVersion(DocumentFormat::streamVersion);
        in.setByteOrder(QDataStream::BigEndian);
        qint32 magic = 0;
        quint16 version = 0;
        qint32 layers = 0;
        qint32 active = 0;
        in >> magic >> version >> layers >> active;
        QList<QGraphicsItem *> items;
        while (read && !in.atEnd()) {
            qint32 type = 0;
            in >> type;
            QGraphicsItem *item = readItemRecord(in, type, version);
            read = item != nullptr;
            if (item)
                items.append(item);
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        }
        for (QGraphicsItem *item : qAsConst(items))
            scene.addItem(item);
        return read;
    });
}
BENCHMARK(BM_OpenFourteenPicturesAsBefore)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// A document of ten different photos of 6000 x 4000 pixels, as the program
// writes them.
QString tenPhotos()
{
    static const QString path = [] {
        const QString file = workDir().filePath(QStringLiteral("ten-photos.ivd"));
        HV_QGraphicsScene scene;
        for (int i = 0; i < 10; ++i) {
            QImage photo(6000, 4000, QImage::Format_RGB32);
            for (int y = 0; y < photo.height(); ++y) {
                auto *row = reinterpret_cast<QRgb *>(photo.scanLine(y));
                for (int x = 0; x < photo.width(); ++x) {
                    const int texture = ((x * 7 + y * 13 + i) % 17) - 8;
                    row[x] = qRgb(qBound(0, x * 255 / photo.width() + texture, 255),
                                  qBound(0, y * 255 / photo.height() + texture, 255), qBound(0, 128 + texture * 3, 255));
                }
            }
            scene.addItem(new HV_ImageItem(photo, QStringLiteral("photo %1.jpg").arg(i), QTransform()));
        }
        FileController controller(nullptr, nullptr);
        controller.setCurrentDocument(&scene, QString());
        return controller.writeDocument(file) ? file : QString();
    }();
    return path;
}

// Opening them as the window does, its loop turned as the open's progress
// moves (target: the longest gap at most 100 ms).
void BM_OpenTenPhotos(benchmark::State &state)
{
    const QString path = tenPhotos();
    if (path.isEmpty()) {
        state.SkipWithError("the document was not written");
        return;
    }
    timeOpens(state, [&path](HV_QGraphicsScene &scene) {
        FileController controller(nullptr, nullptr);
        controller.setCurrentDocument(&scene, QString());
        return controller.readDocument(path, nullptr, [](qint64) {
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        });
    });
}
BENCHMARK(BM_OpenTenPhotos)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// A document of `count` different 4 x 4 pictures whose PNG files are all
// of one length (stored without compression), each item's two pictures the
// same file: Open shares each item's two and tells the items' apart.
QString distinctSmallPictures(int count)
{
    const QString file = workDir().filePath(QStringLiteral("distinct-%1.ivd").arg(count));
    if (QFileInfo::exists(file))
        return file;
    HandMadeDocument document;
    document.header(DocumentFormat::formatVersion, {}, 0);
    for (int item = 0; item < count; ++item) {
        const QByteArray png = storedSmallPng(qRgb(item % 256, item / 256 % 256, item / 65536));
        document.imageRecord(png, png, QPointF(item, 0), item);
    }
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(document.bytes) != document.bytes.size())
        return QString();
    return file;
}

// Opening 1,000 / 4,000 / 16,000 different small pictures; `pictures_per_s`
// stays flat where the open is linear in its pictures.
void BM_OpenDistinctSmallPictures(benchmark::State &state)
{
    const int count = int(state.range(0));
    const QString path = distinctSmallPictures(count);
    if (path.isEmpty()) {
        state.SkipWithError("the document was not written");
        return;
    }
    timeOpens(state, [&path](HV_QGraphicsScene &scene) {
        FileController controller(nullptr, nullptr);
        controller.setCurrentDocument(&scene, QString());
        return controller.readDocument(path);
    });
    state.counters["pictures_per_s"] = benchmark::Counter(double(count), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_OpenDistinctSmallPictures)
    ->Arg(1000)
    ->Arg(4000)
    ->Arg(16000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QStandardPaths::setTestModeEnabled(true);
    const int result = runQtBenchmarks<QApplication>(argc, argv, [] { delete &photoScene(); });
    QDir(DocumentBackups::folder()).removeRecursively();
    return result;
}
