// Pictures from outside decoded by the picture reader process, against
// decoding them in the program as it did before: a 24-megapixel photo
// imported, and a document of ten such photos opened (target: at most 1.2
// times the time in the program). The decode alone is measured both ways;
// the import and the open through the reader are reported whole beside it.
// The same photo and ten different stored photos are also decoded by the
// reader as it ran before it confined itself ("confined:0", built beside
// this benchmark) and by the confined reader ("confined:1"; target: at most
// 1.1 times the other), by one running reader, and the cost of starting a
// reader never started before. Last, what one reader for each source costs
// beside one reader for many, and an SVG of empty data links.
#include "QtBenchmarkMain.h"

#include "document/HV_ImageItem.h"
#include "document/HV_QGraphicsScene.h"
#include "io/ArtworkImport.h"
#include "io/BoundedPicture.h"
#include "io/FileController.h"
#include "io/ImportRequest.h"
#include "io/ImportResult.h"
#include "io/PictureReader.h"

#include <QApplication>
#include <QFile>
#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <unistd.h>

namespace {

constexpr int photoWidth = 6000;
constexpr int photoHeight = 4000;
constexpr int documentPhotos = 10;

QTemporaryDir &workDir()
{
    static QTemporaryDir dir;
    return dir;
}

// A photo-like picture: smooth light with fine texture.
QImage photo(int seed)
{
    QImage image(photoWidth, photoHeight, QImage::Format_RGB32);
    for (int y = 0; y < photoHeight; ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < photoWidth; ++x) {
            const int texture = ((x * 7 + y * 13 + seed) % 17) - 8;
            row[x] = qRgb(qBound(0, x * 255 / photoWidth + texture, 255), qBound(0, y * 255 / photoHeight + texture, 255),
                          qBound(0, 128 + texture * 3, 255));
        }
    }
    return image;
}

const QString &photoFile()
{
    static const QString path = [] {
        const QString file = workDir().filePath(QStringLiteral("photo.jpg"));
        photo(0).save(file, "JPG", 90);
        return file;
    }();
    return path;
}

// The picture as a document stores it.
const QByteArray &storedPng()
{
    static const QByteArray png = [] {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        photo(1).save(&buffer, "PNG");
        return bytes;
    }();
    return png;
}

const QString &photoDocument()
{
    static const QString path = [] {
        const QString file = workDir().filePath(QStringLiteral("photos.ivd"));
        HV_QGraphicsScene scene;
        for (int i = 0; i < documentPhotos; ++i) {
            auto *item = new HV_ImageItem(photo(i), QStringLiteral("photo %1").arg(i), QTransform());
            scene.addItem(item);
        }
        FileController controller(nullptr, nullptr);
        controller.setCurrentDocument(&scene, QString());
        controller.writeDocument(file);
        return file;
    }();
    return path;
}

void BM_DecodePhotoInProgram(benchmark::State &state)
{
    const QString path = photoFile();
    for (auto _ : state) {
        QImageReader reader(path);
        reader.setAutoTransform(true);
        const BoundedPicture read = BoundedPicture::read(reader);
        if (read.outcome != BoundedPicture::Read)
            state.SkipWithError("not read");
        benchmark::DoNotOptimize(read.image.constBits());
    }
}
BENCHMARK(BM_DecodePhotoInProgram)->Unit(benchmark::kMillisecond)->UseRealTime();

// A reader started for the one photo, as an import starts one.
void BM_DecodePhotoThroughReader(benchmark::State &state)
{
    const QString path = photoFile();
    PictureReader::Source source;
    source.path = path;
    source.autoTransform = true;
    for (auto _ : state) {
        const BoundedPicture read = PictureReader().readBounded(source);
        if (read.outcome != BoundedPicture::Read)
            state.SkipWithError("not read");
        benchmark::DoNotOptimize(read.image.constBits());
    }
}
BENCHMARK(BM_DecodePhotoThroughReader)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ImportPhotoThroughReader(benchmark::State &state)
{
    const QString path = photoFile();
    for (auto _ : state) {
        const ImportResult result = importArtworkFile(path, nullptr, ImportOptions());
        if (result.hasErrors() || result.images.isEmpty())
            state.SkipWithError("not imported");
        benchmark::DoNotOptimize(result.images.constFirst().image.constBits());
    }
}
BENCHMARK(BM_ImportPhotoThroughReader)->Unit(benchmark::kMillisecond)->UseRealTime();

// The twenty stored pictures of the ten items (each keeps its first and its
// current picture), decoded one after another.
void BM_DecodeDocumentPicturesInProgram(benchmark::State &state)
{
    QByteArray png = storedPng();
    for (auto _ : state) {
        for (int i = 0; i < 2 * documentPhotos; ++i) {
            QBuffer buffer(&png);
            buffer.open(QIODevice::ReadOnly);
            QImageReader reader(&buffer, "png");
            const BoundedPicture read = BoundedPicture::read(reader);
            if (read.outcome != BoundedPicture::Read)
                state.SkipWithError("not read");
            benchmark::DoNotOptimize(read.image.constBits());
        }
    }
}
BENCHMARK(BM_DecodeDocumentPicturesInProgram)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DecodeDocumentPicturesThroughReader(benchmark::State &state)
{
    PictureReader::Source source;
    source.bytes = storedPng();
    source.format = "png";
    for (auto _ : state) {
        PictureReader reader;
        for (int i = 0; i < 2 * documentPhotos; ++i) {
            const BoundedPicture read = reader.readBounded(source);
            if (read.outcome != BoundedPicture::Read)
                state.SkipWithError("not read");
            benchmark::DoNotOptimize(read.image.constBits());
        }
    }
}
BENCHMARK(BM_DecodeDocumentPicturesThroughReader)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenPhotoDocumentThroughReader(benchmark::State &state)
{
    const QString path = photoDocument();
    for (auto _ : state) {
        auto scene = std::make_unique<HV_QGraphicsScene>();
        FileController controller(nullptr, nullptr);
        controller.setCurrentDocument(scene.get(), QString());
        if (!controller.readDocument(path))
            state.SkipWithError("not opened");
        state.PauseTiming();
        scene.reset();
        state.ResumeTiming();
    }
    state.counters["MB"] = QFileInfo(path).size() / 1e6;
}
BENCHMARK(BM_OpenPhotoDocumentThroughReader)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The reader that confines itself, or the one built as it was before.
QString readerProgram(benchmark::State &state)
{
    return state.range(0) ? PictureReader::programPath()
                          : QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("InkvanePictureReaderAsBefore"));
}

// Ten different photos as a document stores them.
const QList<QByteArray> &storedPngs()
{
    static const QList<QByteArray> pngs = [] {
        QList<QByteArray> all;
        for (int i = 0; i < documentPhotos; ++i) {
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            photo(100 + i).save(&buffer, "PNG");
            all << bytes;
        }
        return all;
    }();
    return pngs;
}

// One running reader serves every round: the decode alone, without a
// reader's start.
void BM_ImportPhotoByReader(benchmark::State &state)
{
    const QString program = readerProgram(state);
    PictureReader::Source source;
    source.path = photoFile();
    source.autoTransform = true;
    PictureReader batch(program);
    for (auto _ : state) {
        const BoundedPicture read = batch.readBounded(source);
        if (read.outcome != BoundedPicture::Read)
            state.SkipWithError("not read");
        benchmark::DoNotOptimize(read.image.constBits());
    }
}
BENCHMARK(BM_ImportPhotoByReader)->ArgName("confined")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenTenPhotosByReader(benchmark::State &state)
{
    const QString program = readerProgram(state);
    const QList<QByteArray> &pngs = storedPngs();
    PictureReader batch(program);
    for (auto _ : state) {
        for (const QByteArray &png : pngs) {
            PictureReader::Source source;
            source.bytes = png;
            source.format = "png";
            const BoundedPicture read = batch.readBounded(source);
            if (read.outcome != BoundedPicture::Read)
                state.SkipWithError("not read");
            benchmark::DoNotOptimize(read.image.constBits());
        }
    }
}
BENCHMARK(BM_OpenTenPhotosByReader)->ArgName("confined")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A reader started for a 16 x 16 picture under a name never started before,
// so that no reader kept ready serves it: what a batch waits for when none
// is ready (the confined reader loads every plugin and its fonts first).
void BM_StartReader(benchmark::State &state)
{
    const QString program = readerProgram(state);
    PictureReader::Source source;
    QImage tiny(16, 16, QImage::Format_RGB32);
    tiny.fill(Qt::red);
    QBuffer buffer(&source.bytes);
    buffer.open(QIODevice::WriteOnly);
    tiny.save(&buffer, "PNG");
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString link = workDir().filePath(QStringLiteral("reader-%1-%2").arg(state.range(0)).arg(round++));
        QFile::link(program, link);
        state.ResumeTiming();
        {
            PictureReader fresh(link);
            benchmark::DoNotOptimize(fresh.readBounded(source).image.constBits());
        }
    }
}
BENCHMARK(BM_StartReader)->ArgName("confined")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

namespace {
const QByteArray &tinyPng()
{
    static const QByteArray png = [] {
        QImage image(16, 16, QImage::Format_RGB32);
        image.fill(Qt::red);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    }();
    return png;
}
// What starting a reader costs: a picture of 16 x 16 pixels by a new reader
// each time, and by one running reader.
void BM_TinyPictureNewReader(benchmark::State &state)
{
    PictureReader::Source source;
    source.bytes = tinyPng();
    for (auto _ : state)
        benchmark::DoNotOptimize(PictureReader().readBounded(source).image.constBits());
}
BENCHMARK(BM_TinyPictureNewReader)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_TinyPictureRunningReader(benchmark::State &state)
{
    PictureReader::Source source;
    source.bytes = tinyPng();
    PictureReader reader;
    for (auto _ : state)
        benchmark::DoNotOptimize(reader.readBounded(source).image.constBits());
}
BENCHMARK(BM_TinyPictureRunningReader)->Unit(benchmark::kMillisecond)->UseRealTime();

// What one reader for each source costs, beside one reader serving many:
// a picture each, 50 small pictures imported as a batch imports them, and
// a library panel's 200 cards. "ready:1": the readers' server was started
// ahead (as the program starts it), "ready:0": the first source starts it;
// the runs of ready:1 come last, once it runs for the rest of the process.
// "perSource:0" is one reader for every source, as before.
const QStringList &smallPictureFiles()
{
    static const QStringList files = [] {
        QStringList all;
        for (int i = 0; i < 200; ++i) {
            QImage image(64, 48, QImage::Format_RGB32);
            image.fill(qRgb(i, 255 - i, 90));
            const QString path = workDir().filePath(QStringLiteral("small-%1.png").arg(i));
            image.save(path, "PNG");
            all << path;
        }
        return all;
    }();
    return files;
}

void keepReaderReady(benchmark::State &state)
{
    if (state.range(1))
        PictureReader::prepare();
}

void BM_PictureEachSource(benchmark::State &state)
{
    keepReaderReady(state);
    PictureReader::Source source;
    source.bytes = tinyPng();
    PictureReader shared;
    for (auto _ : state) {
        if (state.range(0)) {
            PictureReader own;
            benchmark::DoNotOptimize(own.readBounded(source).image.constBits());
        } else {
            benchmark::DoNotOptimize(shared.readBounded(source).image.constBits());
        }
    }
}
BENCHMARK(BM_PictureEachSource)
    ->ArgNames({"perSource", "ready"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_ImportBatchOf50(benchmark::State &state)
{
    keepReaderReady(state);
    const QStringList files = smallPictureFiles().mid(0, 50);
    for (auto _ : state) {
        PictureReader shared;
        for (const QString &file : files) {
            PictureReader own;
            ImportOptions options;
            options.pictures = state.range(0) ? &own : &shared;
            const ImportResult result = importArtworkFile(file, nullptr, options);
            if (result.images.size() != 1)
                state.SkipWithError("not imported");
        }
    }
}
BENCHMARK(BM_ImportBatchOf50)
    ->ArgNames({"perSource", "ready"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_LibraryPanelOf200(benchmark::State &state)
{
    keepReaderReady(state);
    const QStringList &files = smallPictureFiles();
    for (auto _ : state) {
        PictureReader shared;
        for (const QString &file : files) {
            PictureReader::Source source;
            source.path = file;
            PictureReader own;
            const BoundedPicture read = (state.range(0) ? own : shared).readBounded(source);
            if (read.outcome != BoundedPicture::Read)
                state.SkipWithError("not read");
        }
    }
}
BENCHMARK(BM_LibraryPanelOf200)
    ->ArgNames({"perSource", "ready"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A GIF of one colour, which Qt reads but cannot write: LZW at its widest
// codes, a clear code before the table would grow, so that every pixel is
// a code of its own.
QByteArray plainGif(int width, int height, QRgb colour)
{
    QByteArray gif("GIF89a");
    const auto word = [&gif](int value) {
        gif += char(value & 0xff);
        gif += char((value >> 8) & 0xff);
    };
    word(width);
    word(height);
    gif += char(0xf7); // a global table of 256 colours
    gif += char(0);
    gif += char(0);
    for (int i = 0; i < 256; ++i) {
        gif += char(i == 1 ? qRed(colour) : 0);
        gif += char(i == 1 ? qGreen(colour) : 0);
        gif += char(i == 1 ? qBlue(colour) : 0);
    }
    gif += ',';
    word(0);
    word(0);
    word(width);
    word(height);
    gif += char(0);
    gif += char(8); // the minimum code size
    QByteArray codes;
    quint32 bits = 0;
    int held = 0;
    const auto put = [&](int code) {
        bits |= quint32(code) << held;
        held += 9;
        while (held >= 8) {
            codes += char(bits & 0xff);
            bits >>= 8;
            held -= 8;
        }
    };
    const qint64 pixels = qint64(width) * height;
    for (qint64 i = 0; i < pixels; ++i) {
        if (i % 250 == 0)
            put(256);
        put(1);
    }
    put(257);
    if (held > 0)
        codes += char(bits & 0xff);
    for (int at = 0; at < codes.size(); at += 255) {
        const QByteArray block = codes.mid(at, 255);
        gif += char(block.size());
        gif += block;
    }
    gif += char(0);
    gif += ';';
    return gif;
}

// 417 pictures of every format a batch brings and of many sizes, each
// file with a reader of its own ("perSource:1", as an import batch reads
// them) or all of them through one ("perSource:0", as 3f6be0c did).
const QStringList &variedPictureFiles()
{
    static const QStringList files = [] {
        const char *const formats[] = {"png", "jpg", "gif", "bmp", "tiff", "webp", "ico", "ppm", "pgm", "pbm", "xpm"};
        QStringList all;
        for (int i = 0; i < 417; ++i) {
            const QByteArray format = formats[i % 11];
            int width = 16 + (i * 53) % 1200;
            int height = 16 + (i * 29) % 900;
            if (format == "ico" || format == "xpm") {
                width = std::min(width, 256);
                height = std::min(height, 256);
            }
            QImage image(width, height, QImage::Format_RGB32);
            for (int y = 0; y < height; ++y) {
                auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
                for (int x = 0; x < width; ++x)
                    row[x] = qRgb((x + i) % 256, (y * 3) % 256, (x ^ y) % 256);
            }
            const QString path = workDir().filePath(QStringLiteral("varied-%1.%2").arg(i).arg(QString::fromLatin1(format)));
            if (format == "gif") {
                QFile file(path);
                const QByteArray gif = plainGif(width, height, qRgb(i % 256, 40, 200));
                if (!file.open(QIODevice::WriteOnly) || file.write(gif) != gif.size())
                    continue;
            } else if (!image.save(path, format.constData())) {
                continue;
            }
            all << path;
        }
        return all;
    }();
    return files;
}

void BM_ImportVariedBatchOf417(benchmark::State &state)
{
    const QStringList &files = variedPictureFiles();
    if (files.size() != 417)
        state.SkipWithError("not every picture could be made");
    for (auto _ : state) {
        PictureReader shared;
        for (const QString &file : files) {
            ImportOptions options;
            PictureReader own;
            options.pictures = state.range(0) ? &own : &shared;
            const ImportResult result = importArtworkFile(file, nullptr, options);
            if (result.images.size() != 1)
                state.SkipWithError(qPrintable(QStringLiteral("%1 not imported").arg(file)));
        }
    }
}
BENCHMARK(BM_ImportVariedBatchOf417)
    ->ArgName("perSource")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Bytes of a /proc/<pid>/status field ("VmRSS", "RssShmem"); 0 when gone.
double statusMiB(qint64 pid, const QByteArray &field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').first().toDouble() / 1024;
    }
    return 0;
}

// A day of use: a 12 Mpx photo imported (a reader for the file), saved,
// the document closed and opened again (a reader for the document), 20
// times; the program's memory and its readers' server's at cycles 3, 10 and
// 20 (they are to level off), and the readers left running.
void BM_DayOfUse(benchmark::State &state)
{
    const QString photo12 = workDir().filePath(QStringLiteral("photo12.jpg"));
    {
        QImage large = photo(7).scaled(4000, 3000);
        large.save(photo12, "JPG", 90);
    }
    const QString document = workDir().filePath(QStringLiteral("day.ivd"));
    const qint64 server = PictureReader::serverProcessId();
    for (auto _ : state) {
        for (int cycle = 1; cycle <= 20; ++cycle) {
            {
                PictureReader reader;
                ImportOptions options;
                options.pictures = &reader;
                ImportResult result = importArtworkFile(photo12, nullptr, options);
                if (result.images.size() != 1) {
                    state.SkipWithError("not imported");
                    return;
                }
                HV_QGraphicsScene scene;
                scene.addItem(new HV_ImageItem(result.images.first().image, QStringLiteral("photo"), QTransform()));
                result.images.clear();
                FileController controller(nullptr, nullptr);
                controller.setCurrentDocument(&scene, QString());
                if (!controller.writeDocument(document)) {
                    state.SkipWithError("not saved");
                    return;
                }
            }
            {
                HV_QGraphicsScene scene;
                FileController controller(nullptr, nullptr);
                controller.setCurrentDocument(&scene, QString());
                if (!controller.readDocument(document)) {
                    state.SkipWithError("not opened");
                    return;
                }
            }
            if (cycle == 3 || cycle == 10 || cycle == 20) {
                const std::string at = std::to_string(cycle);
                state.counters[std::string("rss") + at] = statusMiB(getpid(), "VmRSS");
                state.counters[std::string("shmem") + at] = statusMiB(getpid(), "RssShmem");
                state.counters[std::string("serverRss") + at] = statusMiB(server, "VmRSS");
                // A child that has just read the photo, as it waits for its
                // source's next picture.
                PictureReader::Source source;
                source.path = photo12;
                PictureReader reader;
                if (reader.readBounded(source).outcome == BoundedPicture::Read)
                    state.counters[std::string("childRss") + at] = statusMiB(reader.processId(), "VmRSS");
            }
        }
    }
}
BENCHMARK(BM_DayOfUse)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// An SVG of 1,000 pictures in data links, each empty ("empty:1") or a
// small real one ("empty:0"): an empty picture is answered unreadable
// without a reader (target: at most twice the time of the real ones).
void BM_SvgOfThousandDataLinks(benchmark::State &state)
{
    const QByteArray link = state.range(0) ? QByteArray() : tinyPng().toBase64();
    QByteArray drawing = "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
                         "width='100mm' height='100mm' viewBox='0 0 100 100'><rect width='10' height='10'/>";
    for (int i = 0; i < 1000; ++i)
        drawing += "<image x='" + QByteArray::number(i % 100) + "' width='1' height='1' xlink:href='data:image/png;base64,"
            + link + "'/>";
    drawing += "</svg>";
    const QString path = workDir().filePath(QStringLiteral("links-%1.svg").arg(state.range(0)));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(drawing) != drawing.size())
        state.SkipWithError("not written");
    file.close();
    for (auto _ : state) {
        const ImportResult result = importArtworkFile(path, nullptr, ImportOptions());
        if (result.images.size() != (state.range(0) ? 0 : 1000))
            state.SkipWithError("not imported as expected");
    }
}
BENCHMARK(BM_SvgOfThousandDataLinks)->ArgName("empty")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same with a reader kept ready: registered after every run without
// one, since keeping one ready holds for the rest of the process.
BENCHMARK(BM_PictureEachSource)->ArgNames({"perSource", "ready"})->Args({0, 1})->Args({1, 1})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ImportBatchOf50)->ArgNames({"perSource", "ready"})->Args({0, 1})->Args({1, 1})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LibraryPanelOf200)->ArgNames({"perSource", "ready"})->Args({0, 1})->Args({1, 1})->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    return runQtBenchmarks<QApplication>(argc, argv);
}
