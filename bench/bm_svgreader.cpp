#include "io/readers/SvgReader.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QRandomGenerator>
#include <QXmlStreamReader>

#include <sys/resource.h>

namespace {

// A drawing of stroked paths in the form drawing programs write: one element
// per line, style attributes, groups of 1000; 100,000 paths make about 20 MB.
QByteArray generateDocument(int pathCount)
{
    {
        QRandomGenerator random(7);
        auto coordinate = [&random]() { return QByteArray::number(random.bounded(20000) / 100.0, 'f', 2); };
        QByteArray svg;
        svg.reserve(21 * 1024 * 1024);
        svg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"200mm\" height=\"200mm\" viewBox=\"0 0 200 200\">\n";
        for (int i = 0; i < pathCount; ++i) {
            if (i % 1000 == 0)
                svg += i == 0 ? "<g id=\"layer0\">\n" : "</g>\n<g id=\"layer" + QByteArray::number(i / 1000) + "\">\n";
            svg += "  <path id=\"p" + QByteArray::number(i) + "\" style=\"fill:none;stroke:#"
                + QByteArray::number(0x100000 + random.bounded(0xefffff), 16)
                + ";stroke-width:0.1\" d=\"M" + coordinate() + ',' + coordinate();
            for (int segment = 0; segment < 3; ++segment) {
                svg += " C" + coordinate() + ',' + coordinate() + ' ' + coordinate() + ',' + coordinate() + ' '
                    + coordinate() + ',' + coordinate();
            }
            svg += " L" + coordinate() + ',' + coordinate() + " Z\"/>\n";
        }
        svg += "</g>\n</svg>\n";
        return svg;
    }
}

void readDocument(benchmark::State &state, bool cleanup)
{
    const QByteArray document = generateDocument(int(state.range(0)));
    SvgReadOptions options;
    options.cleanup = cleanup;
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
    const QByteArray document = generateDocument(int(state.range(0)));
    qint64 tokens = 0;
    for (auto _ : state) {
        QXmlStreamReader reader(document);
        while (!reader.atEnd()) {
            reader.readNext();
            ++tokens;
        }
        benchmark::DoNotOptimize(tokens);
    }
    state.SetBytesProcessed(state.iterations() * document.size());
}

} // namespace

BENCHMARK(BM_XmlStreamPass)->Arg(50000)->Unit(benchmark::kMillisecond)->MinWarmUpTime(1.0)->MinTime(3.0);
BENCHMARK(BM_ReadSvg)->Arg(50000)->Unit(benchmark::kMillisecond)->MinWarmUpTime(1.0)->MinTime(3.0);
BENCHMARK(BM_ReadSvgWithCleanup)->Arg(50000)->Unit(benchmark::kMillisecond)->MinWarmUpTime(1.0)->MinTime(3.0);
// A small document for instruction-count profiling.
BENCHMARK(BM_ReadSvg)->Arg(5000)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
