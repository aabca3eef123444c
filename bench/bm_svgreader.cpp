/*
 * Times the reading of a generated SVG drawing as a whole and in parts. The full reader runs with
 * and without cleanup, while a bare XML pass and a parse of the path data alone show how much of
 * that time each stage could account for. Documents are generated before the timed loops, and
 * sizes come from the benchmark argument.
 */
#include "QtBenchmarkMain.h"
#include "SvgBenchDocument.h"

#include "io/readers/SvgPathData.h"
#include "io/readers/SvgReader.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QPainterPath>
#include <QXmlStreamReader>

#include <sys/resource.h>

namespace {

void readDocument(benchmark::State &state, bool cleanup)
{
    const QByteArray document = generateSvgBenchDocument(int(state.range(0)));
    SvgReadOptions options;
    options.cleanup = cleanup;
    // Summed over all iterations and divided by their number at the end, which gives the paths of
    // one read.
    qint64 paths = 0;
    for (auto _ : state) {
        const SvgReadResult result = readSvgDocument(document, options);
        for (const SvgPathGroup &group : result.groups)
            paths += group.paths.size();
        benchmark::DoNotOptimize(paths);
    }
    state.SetBytesProcessed(state.iterations() * document.size());
    state.counters["paths"] = double(paths) / double(state.iterations());
    state.counters["documentMB"] = document.size() / 1e6;
    // The peak belongs to the whole process and never falls, so a small document run after a large
    // one still reports the large one's peak. Linux gives ru_maxrss in kilobytes, hence the
    // division by 1024.
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peakMemoryMB"] = usage.ru_maxrss / 1024.0;
}

void BM_ReadSvg(benchmark::State &state)
{
    readDocument(state, false);
}

void BM_ReadSvgWithCleanup(benchmark::State &state)
{
    readDocument(state, true);
}

// The floor under any reader: Qt's XML stream reader over the same bytes,
// touching every token and nothing else.
void BM_XmlStreamPass(benchmark::State &state)
{
    const QByteArray document = generateSvgBenchDocument(int(state.range(0)));
    qint64 tokens = 0;
    for (auto _ : state) {
        QXmlStreamReader reader(document);
        // atEnd() also turns true on a parse error, so the loop ends on malformed input too.
        while (!reader.atEnd()) {
            reader.readNext();
            ++tokens;
        }
        benchmark::DoNotOptimize(tokens);
    }
    state.SetBytesProcessed(state.iterations() * document.size());
}

// The path data of the same drawing alone: every "d" attribute parsed into a
// painter path, the numbers counted as items.
void BM_ParsePathData(benchmark::State &state)
{
    const QString document = QString::fromUtf8(generateSvgBenchDocument(int(state.range(0))));
    QVector<QString> data;
    qint64 numbers = 0;
    // The leading space keeps id=" from matching. With a match at 10 the data starts at 14, and a
    // closing quote at 18 gives a length of 18 - 10 - 4 = 4.
    for (int pos = 0; (pos = document.indexOf(QLatin1String(" d=\""), pos)) >= 0;) {
        const int end = document.indexOf(QLatin1Char('"'), pos + 4);
        data.append(document.mid(pos + 4, end - pos - 4));
        // Counted here, outside the timed loop, only to give the item rate its unit.
        numbers += parsePathNumbers(data.constLast()).size();
        pos = end;
    }
    qint64 elements = 0;
    for (auto _ : state) {
        // qAsConst keeps the range loop from detaching the vector.
        for (const QString &d : qAsConst(data)) {
            const QPainterPath path = parsePathData(QStringView(d));
            elements += path.elementCount();
        }
        benchmark::DoNotOptimize(elements);
    }
    state.SetItemsProcessed(state.iterations() * numbers);
}

} // namespace

// The warm-up runs are discarded, and MinTime then sets how long the measured runs must last in
// total.
BENCHMARK(BM_ParsePathData)->Arg(50000)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5)->MinTime(2.0);
BENCHMARK(BM_XmlStreamPass)->Arg(50000)->Unit(benchmark::kMillisecond)->MinWarmUpTime(1.0)->MinTime(3.0);
BENCHMARK(BM_ReadSvg)->Arg(50000)->Unit(benchmark::kMillisecond)->MinWarmUpTime(1.0)->MinTime(3.0);
BENCHMARK(BM_ReadSvgWithCleanup)->Arg(50000)->Unit(benchmark::kMillisecond)->MinWarmUpTime(1.0)->MinTime(3.0);
// A small document for instruction-count profiling.
BENCHMARK(BM_ReadSvg)->Arg(5000)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    return runQtBenchmarks<QGuiApplication>(argc, argv);
}
