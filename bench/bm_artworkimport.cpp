/*
 * Times the import of a generated SVG, PDF and EPS file through importArtworkFile, and sets two
 * baselines beside it: the SVG reader alone and the PDF converter programs alone. The inputs are
 * written on first use into one temporary folder and reused, so each benchmark fetches its path
 * before its timed loop. The path counts reported as counters come from the last pass.
 */
#include "QtBenchmarkMain.h"
#include "SvgBenchDocument.h"

#include "io/ArtworkImport.h"
#include "io/ImportRequest.h"
#include "io/readers/SvgReader.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

constexpr int kSvgPaths = 100000;
constexpr int kPdfPages = 50;

QTemporaryDir &workFolder()
{
    // Lives until the program exits, when the folder is deleted with the files in it; the paths
    // handed out are valid until then.
    static QTemporaryDir folder;
    return folder;
}

QString svgFile()
{
    // The initialiser runs once, at the first call. The file is closed as the lambda returns, so
    // its data is written out before a caller sees the path.
    static const QString path = [] {
        const QString file = workFolder().filePath(QStringLiteral("drawing.svg"));
        QFile out(file);
        if (out.open(QIODevice::WriteOnly))
            out.write(generateSvgBenchDocument(kSvgPaths));
        return file;
    }();
    return path;
}

// Fifty A4 pages, each with a few hundred stroked and filled shapes.
QString pdfFile()
{
    static const QString path = [] {
        const QString file = workFolder().filePath(QStringLiteral("pages.pdf"));
        QPdfWriter writer(file);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        // At 72 dots an inch one painter unit is one point, so an A4 page is about 595 x 842
        // units.
        writer.setResolution(72);
        QPainter painter(&writer);
        for (int page = 0; page < kPdfPages; ++page) {
            // The writer starts with its first page open; a newPage() there would leave an empty
            // page in front.
            if (page > 0)
                writer.newPage();
            for (int i = 0; i < 300; ++i) {
                // Twenty columns by fifteen rows: shape 299 starts at x 533, y 740 and ends at y
                // 770, still on the page. The width changes from 20 to 24 with the page and stays
                // under the column pitch of 27, so neighbours do not overlap.
                const QRectF box(20 + (i % 20) * 27, 40 + (i / 20) * 50, 20 + page % 5, 30);
                painter.setPen(QPen(QColor::fromHsv((i * 37 + page) % 360, 200, 200), 0.5));
                painter.setBrush(i % 3 == 0 ? QBrush(QColor::fromHsv(i % 360, 120, 230)) : QBrush());
                painter.drawEllipse(box);
            }
        }
        // Finishes the PDF, which has to be complete before the path is returned.
        painter.end();
        return file;
    }();
    return path;
}

// An EPS of one page with a few hundred stroked shapes and some text.
QString epsFile()
{
    static const QString path = [] {
        const QString file = workFolder().filePath(QStringLiteral("drawing.eps"));
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly))
            return file;
        QByteArray text = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 595 842\n0.5 setlinewidth\n";
        for (int i = 0; i < 300; ++i) {
            // Closed rectangles of 20 x 30 points on the grid the PDF uses. PostScript's y axis
            // points up, so the top row ends at 770, below the text at 800.
            text += QByteArray::number(20 + (i % 20) * 27) + ' ' + QByteArray::number(40 + (i / 20) * 50)
                + " moveto 20 0 rlineto 0 30 rlineto -20 0 rlineto closepath stroke\n";
        }
        text += "/Helvetica findfont 24 scalefont setfont 40 800 moveto (Inkvane) show\nshowpage\n";
        out.write(text);
        return file;
    }();
    return path;
}

void BM_ImportSvgFile(benchmark::State &state)
{
    const QString path = svgFile();
    const ImportOptions options;
    int paths = 0;
    for (auto _ : state) {
        const ImportResult result = importArtworkFile(path, nullptr, options);
        paths = result.pathCount();
        benchmark::DoNotOptimize(paths);
    }
    state.counters["paths"] = paths;
    state.counters["fileMB"] = QFileInfo(path).size() / 1e6;
}

// The reader alone on the same bytes, with the options the import passes
// for the user's own SVG file.
void BM_ReadSvgDocumentBaseline(benchmark::State &state)
{
    QFile file(svgFile());
    file.open(QIODevice::ReadOnly);
    // Read ahead of the loop, so that only parsing is timed and no disk access.
    const QByteArray bytes = file.readAll();
    SvgReadOptions options;
    options.pixelsPerInch = 96;
    options.cleanup = true;
    options.baseFolder = workFolder().path();
    options.groupKeys = true;
    for (auto _ : state) {
        const SvgReadResult result = readSvgDocument(bytes, options);
        benchmark::DoNotOptimize(result.groups.size());
    }
}

void BM_ImportPdfPages(benchmark::State &state)
{
    const QString path = pdfFile();
    ImportOptions options;
    // Page numbers count from 1, so the list holds 1 to 50.
    for (int page = 1; page <= kPdfPages; ++page)
        options.pages.append(page);
    int paths = 0;
    for (auto _ : state) {
        const ImportResult result = importArtworkFile(path, nullptr, options);
        paths = result.pathCount();
        benchmark::DoNotOptimize(paths);
    }
    state.counters["paths"] = paths;
}

// Ghostscript's conversion to PDF, then pdfinfo and pdftocairo on its page.
void BM_ImportEpsFile(benchmark::State &state)
{
    const QString path = epsFile();
    const ImportOptions options;
    int paths = 0;
    for (auto _ : state) {
        const ImportResult result = importArtworkFile(path, nullptr, options);
        paths = result.pathCount();
        benchmark::DoNotOptimize(paths);
    }
    state.counters["paths"] = paths;
}

bool runTool(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    // -1 waits without a limit, where the default would give up after 30 seconds. A program that
    // cannot be started gives false.
    return process.waitForFinished(-1) && process.exitCode() == 0;
}

// What the converters alone cost: one pdfinfo and one pdftocairo run per page.
void BM_PdfConvertersBaseline(benchmark::State &state)
{
    const QString path = pdfFile();
    const QString pdfinfo = QStandardPaths::findExecutable(QStringLiteral("pdfinfo"));
    const QString pdftocairo = QStandardPaths::findExecutable(QStringLiteral("pdftocairo"));
    for (auto _ : state) {
        // One pass starts 51 processes: pdfinfo once for the whole document, then pdftocairo for
        // each of the 50 pages.
        runTool(pdfinfo, {path});
        for (int page = 1; page <= kPdfPages; ++page) {
            // A new folder for each page, removed at the end of its turn; making and deleting it
            // counts in the measured time.
            QTemporaryDir pageFolder;
            const QString number = QString::number(page);
            // The same number as first and last page limits the run to that page.
            runTool(pdftocairo, {QStringLiteral("-svg"), QStringLiteral("-f"), number, QStringLiteral("-l"), number,
                                 path, pageFolder.filePath(QStringLiteral("page.svg"))});
        }
    }
}

} // namespace

BENCHMARK(BM_ImportSvgFile)->Unit(benchmark::kMillisecond)->MinWarmUpTime(1.0)->MinTime(5.0);
BENCHMARK(BM_ReadSvgDocumentBaseline)->Unit(benchmark::kMillisecond)->MinWarmUpTime(1.0)->MinTime(5.0);
// Three passes, fixed, because each one imports all fifty pages.
BENCHMARK(BM_ImportPdfPages)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ImportEpsFile)->Unit(benchmark::kMillisecond)->MinWarmUpTime(1.0)->MinTime(5.0);
// The converters work in child processes, so their cost shows in the wall-clock time, not in this
// process's CPU time.
BENCHMARK(BM_PdfConvertersBaseline)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char **argv)
{
    return runQtBenchmarks<QGuiApplication>(argc, argv);
}
