/*
 * Times how a VectorNetwork builds its outline and stroke paths and how it passes through
 * QDataStream. The benchmarks share one generator of separate squares, whose count comes from the
 * benchmark argument, and build the network before the timed loop. The outline is measured twice:
 * with the loops and fills declared, and with the fills removed and the path loop count at zero.
 */
#include "geometry/VectorNetwork.h"

#include <QDataStream>
#include <QPainterPath>

#include <benchmark/benchmark.h>

namespace {

// A grid of separate squares, each a path loop with one fill seed inside.
VectorNetwork seededSquares(int count)
{
    VectorNetwork network;
    for (int i = 0; i < count; ++i) {
        // Squares of side 2 stand 3 apart, 50 to a row, so neighbours never touch: i = 51 lands at
        // (3, 3).
        const double x = (i % 50) * 3;
        const double y = (i / 50) * 3;
        // Both offsets must be read before this square's nodes and segments are appended, as they
        // are its first indices.
        const int node = network.nodes.size();
        const int segment = network.segments.size();
        network.nodes << VectorNode{{x, y}} << VectorNode{{x + 2, y}} << VectorNode{{x + 2, y + 2}}
                      << VectorNode{{x, y + 2}};
        QVector<qint32> loop;
        for (int k = 0; k < 4; ++k) {
            // The modulo closes the square: for k = 3 the segment runs back to the first node.
            network.segments << VectorSegment{node + k, node + (k + 1) % 4, {}, {}};
            // Loop entries are segment indices plus one, so none is zero: the second square, whose
            // segments are 4 to 7, gets 5, 6, 7, 8.
            loop << segment + k + 1;
        }
        network.loops << loop;
        network.fills << VectorFill{{x + 1, y + 1}, i % 2 == 0};
    }
    // Set after the last append, so that it covers each loop in the list.
    network.pathLoopCount = network.loops.size();
    return network;
}

} // namespace

// Opening a document rebuilds each network's outline: a hostile one must stay
// within the outline's work bound instead of stalling the reader.
static void BM_OutlineSeededSquares(benchmark::State &state)
{
    const VectorNetwork network = seededSquares(int(state.range(0)));
    for (auto _ : state) {
        QString message;
        benchmark::DoNotOptimize(network.outlinePath(&message));
    }
}
BENCHMARK(BM_OutlineSeededSquares)->Arg(20)->Arg(200)->Arg(5000)->Unit(benchmark::kMillisecond);

static void BM_OutlineManyCycles(benchmark::State &state)
{
    VectorNetwork network = seededSquares(int(state.range(0)));
    // Nodes, segments and the loops list stay; just the fills and the count of path loops are
    // taken away.
    network.fills.clear();
    network.pathLoopCount = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(network.outlinePath());
}
BENCHMARK(BM_OutlineManyCycles)->Arg(100)->Arg(5000)->Unit(benchmark::kMillisecond);

static void BM_StreamRoundTrip(benchmark::State &state)
{
    const VectorNetwork network = seededSquares(int(state.range(0)));
    for (auto _ : state) {
        QByteArray bytes;
        {
            // The writing stream ends with this scope, before the bytes are read back.
            QDataStream out(&bytes, QIODevice::WriteOnly);
            out << network;
        }
        QDataStream in(bytes);
        VectorNetwork read;
        in >> read;
        benchmark::DoNotOptimize(read);
    }
}
BENCHMARK(BM_StreamRoundTrip)->Arg(10000)->Unit(benchmark::kMillisecond);

static void BM_StrokePath(benchmark::State &state)
{
    const VectorNetwork network = seededSquares(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(network.strokePath());
}
BENCHMARK(BM_StrokePath)->Arg(10000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
