/*
 * Times two document helpers, the stream form of PlotProperties and the assignment of layers to
 * colours, on inputs prepared before the loop.
 */
#include "document/LayerPalette.h"
#include "document/PlotProperties.h"

#include <QColor>
#include <QDataStream>

#include <benchmark/benchmark.h>

// Documents stream one record per item: keep the record form cheap.
static void BM_PlotPropertiesRoundTrip(benchmark::State &state)
{
    const PlotProperties record = *defaultPlotProperties;
    for (auto _ : state) {
        QByteArray bytes;
        {
            // The block ends the writing stream before the reader opens the same bytes.
            QDataStream out(&bytes, QIODevice::WriteOnly);
            // Writer and reader must set the same version, as Qt's encoding of its types depends
            // on it.
            out.setVersion(19);
            for (int i = 0; i < 1000; ++i)
                out << record;
        }
        QDataStream in(bytes);
        in.setVersion(19);
        PlotProperties read;
        for (int i = 0; i < 1000; ++i)
            in >> read;
        benchmark::DoNotOptimize(read);
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_PlotPropertiesRoundTrip);

// Imports with many colours spread them over the palette.
static void BM_AssignLayersByColour(benchmark::State &state)
{
    QList<QColor> colours;
    // The remainders keep hue below 360 and the rest within 255: i = 10 gives hue 10, saturation
    // 170, value 130.
    for (int i = 0; i < state.range(0); ++i)
        colours << QColor::fromHsv((i * 37) % 360, 40 + (i * 13) % 215, 60 + (i * 7) % 195);
    for (auto _ : state)
        benchmark::DoNotOptimize(assignLayersByColour(colours));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AssignLayersByColour)->Arg(30)->Arg(1000);

BENCHMARK_MAIN();
