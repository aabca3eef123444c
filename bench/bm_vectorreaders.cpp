// Reading speed of the plotter-file and Illustrator artwork readers on
// large generated inputs, to catch work that grows faster than the file.
#include "io/readers/AiReader.h"
#include "io/readers/HpglReader.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

// Each polyline is a pen-up move followed by one pen-down command with 20 points. Starts lie on a
// grid 400 wide with a step of 40: p = 401 begins at 40,40.
QByteArray plotterFile(int polylines)
{
    QByteArray file("IN;SP1;");
    for (int p = 0; p < polylines; ++p) {
        file += "PU" + QByteArray::number(p % 400 * 40) + ',' + QByteArray::number(p / 400 * 40) + ";PD";
        for (int k = 1; k <= 20; ++k) {
            // The remainder makes the line jagged: k = 5 is 25 above the start, k = 6 only 6.
            file += QByteArray::number(p % 400 * 40 + k) + ',' + QByteArray::number(p / 400 * 40 + (k * k) % 30);
            file += k < 20 ? ',' : ';';
        }
        // Every tenth polyline adds a circle and an arc, so the curve commands are exercised too.
        if (p % 10 == 0)
            file += "CI12;AA0,0,45;";
    }
    return file;
}

QByteArray artwork(int paths)
{
    QByteArray data("%!PS-Adobe-3.0\n%%BoundingBox: 0 0 612 792\n");
    for (int p = 0; p < paths; ++p) {
        const double x = p % 100 * 6.0;
        // p / 100 is an integer division, so y steps once per 100 paths: p = 250 gives x = 300, y
        // = 12. Even p = 9999 stays inside the bounding box.
        const double y = p / 100 * 6.0;
        data += QByteArray::number(x) + ' ' + QByteArray::number(y) + " m\n";
        data += QByteArray::number(x + 4) + ' ' + QByteArray::number(y) + " l\n";
        data += QByteArray::number(x + 4) + ' ' + QByteArray::number(y + 1) + ' ' + QByteArray::number(x + 1)
                + ' ' + QByteArray::number(y + 4) + ' ' + QByteArray::number(x) + ' '
                + QByteArray::number(y + 4) + " c\n";
        // Two paths in three are filled; those with p divisible by 3 are stroked.
        data += p % 3 ? "f\n" : "S\n";
    }
    return data;
}

void BM_ParseHpgl(benchmark::State &state)
{
    const QByteArray file = plotterFile(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(parseHpgl(file));
    // Reported as bytes per second, a rate that drops from the small input to the large one shows
    // work growing faster than the file.
    state.SetBytesProcessed(state.iterations() * file.size());
}
BENCHMARK(BM_ParseHpgl)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_ParseAiArtwork(benchmark::State &state)
{
    const QByteArray data = artwork(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(parseAiArtwork(data));
    state.SetBytesProcessed(state.iterations() * data.size());
}
BENCHMARK(BM_ParseAiArtwork)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
