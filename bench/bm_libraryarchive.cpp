#include "io/LibraryArchive.h"
#include "io/ZipArchive.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <private/qzipwriter_p.h>

#include <benchmark/benchmark.h>

#include <unistd.h>

namespace {

constexpr int kEntries = 2000;
constexpr int kEntrySize = 100 * 1000; // 200 MB in all
constexpr int kGroups = 20;

// Library entries are streams of numbers and short records: text with
// varying coordinates deflates about as well as they do.
QByteArray entryContent(QRandomGenerator &random)
{
    QByteArray data;
    data.reserve(kEntrySize + 64);
    while (data.size() < kEntrySize) {
        data += "L ";
        data += QByteArray::number(random.bounded(100000) / 100.0, 'f', 2);
        data += ' ';
        data += QByteArray::number(random.bounded(100000) / 100.0, 'f', 2);
        data += random.bounded(8) ? " " : "\nitem\n";
    }
    data.truncate(kEntrySize);
    return data;
}

// Written once and shared by the benchmarks.
struct Archive
{
    QTemporaryDir folder;
    QString path;
    qint64 contentBytes = 0;

    Archive()
    {
        path = folder.filePath(QStringLiteral("collection.zip"));
        QZipWriter writer(path);
        writer.setCompressionPolicy(QZipWriter::AlwaysCompress);
        QRandomGenerator random(2000);
        // Folder entries first, as tools write them.
        for (int group = 0; group < kGroups; ++group)
            writer.addDirectory(QStringLiteral("designs/group%1").arg(group));
        for (int i = 0; i < kEntries; ++i) {
            writer.addFile(QStringLiteral("designs/group%1/entry%2.ivl").arg(i % kGroups).arg(i), entryContent(random));
            contentBytes += kEntrySize;
        }
        writer.close();
        // Flush the archive now, so that its write-back does not fall into
        // whichever benchmark runs first.
        ::sync();
    }
};

const Archive &archive()
{
    static const Archive shared;
    return shared;
}

template<typename Unpack>
void runUnpack(benchmark::State &state, Unpack unpack)
{
    const Archive &source = archive();
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir destination;
        const QString folder = destination.filePath(QStringLiteral("library"));
        state.ResumeTiming();
        const bool unpacked = unpack(source.path, folder);
        state.PauseTiming();
        if (!unpacked) {
            state.SkipWithError("unpacking failed");
            break;
        }
        destination.remove();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * source.contentBytes);
    state.counters["archive MB"] = double(QFileInfo(source.path).size()) / 1e6;
}

} // namespace

// The library unpacks a downloaded collection on the GUI thread.
static void BM_UnzipLibraryArchive(benchmark::State &state)
{
    runUnpack(state, [](const QString &path, const QString &folder) {
        QStringList files;
        const bool ok = unzipLibraryArchive(path, folder, {QStringLiteral("ivl")}, qint64(1) << 30, &files,
                                            nullptr);
        return ok && files.size() == kEntries;
    });
}
BENCHMARK(BM_UnzipLibraryArchive)->Unit(benchmark::kMillisecond)->UseRealTime();

// The bounded reader alone, every entry inflated into memory and dropped:
// what the unpacking costs besides writing the files.
static void BM_ZipArchiveReadAll(benchmark::State &state)
{
    const Archive &source = archive();
    for (auto _ : state) {
        ZipArchive zip;
        if (zip.open(source.path) != ZipArchive::Status::Ok) {
            state.SkipWithError("not readable");
            break;
        }
        for (int i = 0; i < zip.entries().size(); ++i) {
            QBuffer sink;
            sink.open(QIODevice::WriteOnly);
            if (zip.read(i, &sink) != ZipArchive::EntryStatus::Ok) {
                state.SkipWithError("entry not readable");
                return;
            }
            benchmark::DoNotOptimize(sink.data().constData());
        }
    }
    state.SetBytesProcessed(state.iterations() * source.contentBytes);
}
BENCHMARK(BM_ZipArchiveReadAll)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
