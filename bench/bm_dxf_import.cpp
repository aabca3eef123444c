/*
 * Times a DXF import from bytes to model sets, and the joining of loose paths on its own. Both
 * benchmarks build their input before the timed loop, so generating it costs nothing in the
 * results. Each import pass uses a fresh reader, while each join pass works on a copy of one
 * prepared set.
 */
#include "QtBenchmarkMain.h"
#include "io/PathSet.h"
#include "io/readers/HV_DXF_Reader.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

namespace {

// A sheet of n x n squares drawn as loose lines in mixed directions, every
// other one twice, as exporters of nested parts write them.
QByteArray sheetOfSquares(int n)
{
    QByteArray out = "0\nSECTION\n2\nHEADER\n9\n$INSUNITS\n70\n4\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n";
    auto line = [&out](double x1, double y1, double x2, double y2) {
        out += "0\nLINE\n8\n0\n10\n" + QByteArray::number(x1) + "\n20\n" + QByteArray::number(y1) + "\n11\n"
            + QByteArray::number(x2) + "\n21\n" + QByteArray::number(y2) + "\n";
    };
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            const double x = i * 12.0, y = j * 12.0;
            line(x, y, x + 10, y);
            // The right side runs against the other three, so the sides do not chain head to tail.
            line(x + 10, y + 10, x + 10, y);
            line(x, y + 10, x + 10, y + 10);
            line(x, y, x, y + 10);
            // Repeats the bottom side backwards in half the squares: n = 20 gives 1600 + 200 =
            // 1800 lines.
            if ((i + j) % 2 == 0)
                line(x + 10, y, x, y);
        }
    }
    return out + "0\nENDSEC\n0\nEOF\n";
}

void BM_DxfImportSheet(benchmark::State &state)
{
    const QByteArray bytes = sheetOfSquares(int(state.range(0)));
    for (auto _ : state) {
        HV_DXF_Reader reader(QStringLiteral("sheet"));
        reader.readData(bytes);
        reader.finishImport();
        const QList<PathSet *> sets = reader.takeModelSets();
        benchmark::DoNotOptimize(sets.first()->paths.size());
        // The sets taken from the reader belong to the caller; freeing them is part of the timed
        // pass.
        qDeleteAll(sets);
    }
}
BENCHMARK(BM_DxfImportSheet)->Arg(20)->Arg(60)->Unit(benchmark::kMillisecond);

// The join alone over loose strokes: grid search, no pairwise comparison.
void BM_PathSetJoin(benchmark::State &state)
{
    const int n = int(state.range(0));
    PathSet source;
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            QPainterPath p;
            p.moveTo(i, j);
            p.lineTo(i + 1, j);
            source.paths.append(p);
            QPainterPath q;
            q.moveTo(i, j + 1);
            q.lineTo(i, j);
            source.paths.append(q);
        }
    }
    for (auto _ : state) {
        // join changes the set in place, so each pass needs an unjoined copy.
        PathSet set = source;
        set.join(1.0);
        benchmark::DoNotOptimize(set.paths.size());
    }
}
BENCHMARK(BM_PathSetJoin)->Arg(50)->Arg(150)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return runQtBenchmarks<QGuiApplication>(argc, argv);
}
