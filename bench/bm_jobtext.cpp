/*
 * Measures the text form of a job in both directions: the JobText writers that turn contours, fill
 * rows and single numbers into a string, and FirmwareJob::parse, which reads a whole job back. The
 * helpers make the data of a block before its header, because the header call takes the data's
 * length. The write benchmarks time the growth of a new string along with the writing, except for
 * the one that reuses reserved memory. The parse benchmark makes its text before the loop and
 * times the reading alone.
 */
#include "document/InfillSettings.h"
#include "document/OutlineSettings.h"
#include "firmware/FirmwareJob.h"
#include "job/JobText.h"

#include <benchmark/benchmark.h>

#include <QPolygonF>
#include <QRectF>

#include <cmath>
#include <vector>

namespace {

QPolygonF wavyPolyline(int points)
{
    QPolygonF polyline;
    polyline.reserve(points);
    for (int i = 0; i < points; ++i) {
        // Each point moves x forward by 0.003 to 0.017 and y stays between 40 and 80, so no two
        // neighbours coincide.
        const double t = i * 0.001;
        polyline.append(QPointF(t * 10 + std::cos(t * 7) + 50, 20 * std::sin(t) + 60));
    }
    return polyline;
}

// A fill block as the builder writes it: one row header and its pairs a row.
void writeFillBlock(QString &text, int rows, int pairsPerRow)
{
    const QRectF bounds(10, 10, 300, 200);
    JobText::appendFillBlockHeader(text, bounds, InfillSettings());
    QString pairs;
    for (int row = 0; row < rows; ++row) {
        pairs.clear();
        for (int pair = 0; pair < pairsPerRow; ++pair)
            JobText::appendSegmentPair(pairs, 10 + pair * 7.25 + row * 0.001, 13 + pair * 7.25);
        // The row header stands ahead of its pairs but needs their length in characters, so the
        // pairs are collected in a string of their own first.
        JobText::appendScanRowHeader(text, row * 0.0962, 0, 300, 500, pairs.size());
        text += pairs;
    }
    JobText::appendBlockEnd(text);
}

QString fillBlock(int rows, int pairsPerRow)
{
    QString text;
    writeFillBlock(text, rows, pairsPerRow);
    return text;
}

QString cutBlock(const QPolygonF &polyline)
{
    QString data;
    JobText::appendContourRecords(data, polyline);
    QString text;
    JobText::appendCutBlockHeader(text, polyline.boundingRect(), OutlineSettings(), data.size());
    text += data;
    JobText::appendBlockEnd(text);
    return text;
}

void BM_ContourRecords(benchmark::State &state)
{
    const QPolygonF polyline = wavyPolyline(int(state.range(0)));
    for (auto _ : state) {
        QString data;
        JobText::appendContourRecords(data, polyline);
        benchmark::DoNotOptimize(data.constData());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ContourRecords)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_FillRows(benchmark::State &state)
{
    for (auto _ : state) {
        const QString text = fillBlock(int(state.range(0)), 20);
        benchmark::DoNotOptimize(text.constData());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FillRows)->Arg(100000)->Unit(benchmark::kMillisecond);

// The same into memory that is already in use: the writers' own share, without
// the first touch of fresh pages that dominates a new 70 MB string.
void BM_FillRowsReserved(benchmark::State &state)
{
    QString text;
    // At 400 characters a row, 100,000 rows reserve 40 million characters, or 80 MB at two bytes
    // each, which holds the 70 MB text without growing.
    text.reserve(int(state.range(0)) * 400);
    for (auto _ : state) {
        // resize(0) keeps the reserved memory, whereas clear() would give it up and bring the cost
        // of fresh pages back into each pass.
        text.resize(0);
        writeFillBlock(text, int(state.range(0)), 20);
        benchmark::DoNotOptimize(text.constData());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FillRowsReserved)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_HeaderNumbers(benchmark::State &state)
{
    std::vector<double> values;
    // The values run from -500 to 36,499.63, so the writers meet both signs and different numbers
    // of digits; the first 1,352 are negative.
    for (int i = 0; i < 100000; ++i)
        values.push_back(i * 0.37 - 500.0);
    for (auto _ : state) {
        QString text;
        for (double value : values) {
            JobText::appendF4(text, value);
            JobText::appendG(text, value);
        }
        benchmark::DoNotOptimize(text.constData());
    }
    // Both writers run on each value, so one pass over 100,000 values counts as 200,000 items.
    state.SetItemsProcessed(state.iterations() * 2 * qint64(values.size()));
}
BENCHMARK(BM_HeaderNumbers)->Unit(benchmark::kMillisecond);

void BM_ParseJob(benchmark::State &state)
{
    QString text;
    JobText::appendHomeCommand(text);
    text += cutBlock(wavyPolyline(1000000));
    text += fillBlock(100000, 20);
    JobText::appendReturnCommand(text);
    for (auto _ : state) {
        const FirmwareJob::Job job = FirmwareJob::parse(text);
        benchmark::DoNotOptimize(job.blocks.constData());
    }
    // Counts one byte a character, although a QString holds two, so the rate is in characters of
    // job text.
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_ParseJob)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
