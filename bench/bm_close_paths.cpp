// Close Paths' reading of the selection: many short pieces whose ends meet,
// as imported drawings often come, at two sizes to show that the cost grows
// about linearly; and round shapes whose curves are flattened finely.
#include "tools/JoinInput.h"

#include <QPainterPath>

#include <benchmark/benchmark.h>

namespace {

// `count` straight 1 mm pieces, one path each, meeting end to end in
// staircases of ten, the staircases 20 mm apart on a grid.
QList<QPainterPath> staircasePieces(int count)
{
    QList<QPainterPath> paths;
    paths.reserve(count);
    const int perRow = 300;
    for (int i = 0; i < count; ++i) {
        const int chain = i / 10;
        const int step = i % 10;
        const QPointF origin((chain % perRow) * 20.0, (chain / perRow) * 20.0);
        const QPointF from = origin + QPointF((step + 1) / 2, step / 2);
        const QPointF to = from + (step % 2 == 0 ? QPointF(1, 0) : QPointF(0, 1));
        QPainterPath path;
        path.moveTo(from);
        path.lineTo(to);
        paths.append(path);
    }
    return paths;
}

QList<QPainterPath> circles(int count)
{
    QList<QPainterPath> paths;
    paths.reserve(count);
    for (int i = 0; i < count; ++i) {
        QPainterPath path;
        path.addEllipse(QPointF((i % 50) * 12.0, (i / 50) * 12.0), 5, 5);
        paths.append(path);
    }
    return paths;
}

void BM_ReadStaircasePieces(benchmark::State &state)
{
    const QList<QPainterPath> paths = staircasePieces(int(state.range(0)));
    for (auto _ : state) {
        const JoinInput input = buildJoinInput(paths);
        if (input.openShapes.size() != paths.size() / 10)
            state.SkipWithError("the pieces did not chain in tens");
        benchmark::DoNotOptimize(input);
    }
    state.counters["pieces"] = double(paths.size());
}
BENCHMARK(BM_ReadStaircasePieces)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_ReadCircles(benchmark::State &state)
{
    const QList<QPainterPath> paths = circles(int(state.range(0)));
    for (auto _ : state) {
        const JoinInput input = buildJoinInput(paths);
        if (input.closedShapes.size() != paths.size())
            state.SkipWithError("the circles did not come back closed");
        benchmark::DoNotOptimize(input);
    }
}
BENCHMARK(BM_ReadCircles)->Arg(2000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
