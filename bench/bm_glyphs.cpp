// Glyphs are repainted on every request: menus and tool bars build their
// icons at start-up, so every id must stay a cheap drawing.
#include "QtBenchmarkMain.h"
#include "app/Glyphs.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

static void BM_GlyphPixmapEveryId(benchmark::State &state)
{
    const QColor colour(0x3C, 0x44, 0x50);
    const int size = int(state.range(0));
    for (auto _ : state) {
        for (int glyph = 0; glyph < Glyphs::glyphCount; ++glyph)
            benchmark::DoNotOptimize(Glyphs::pixmap(glyph, colour, size, 1.0));
    }
    state.SetItemsProcessed(state.iterations() * Glyphs::glyphCount);
}
BENCHMARK(BM_GlyphPixmapEveryId)->Arg(18)->Arg(24)->Arg(48)->Unit(benchmark::kMillisecond);

static void BM_GlyphStateIcon(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(Glyphs::stateIcon(int(state.range(0)), QColor(0x1F, 0x29, 0x37),
                                                   QColor(0x1A, 0x73, 0xE8),
                                                   QColor(0xDC, 0xE0, 0xE6), 26));
}
// A painted glyph, a boolean glyph with its hatch, and an artwork-backed id.
BENCHMARK(BM_GlyphStateIcon)->Arg(13)->Arg(27)->Arg(71)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    return runQtBenchmarks<QGuiApplication>(argc, argv);
}
