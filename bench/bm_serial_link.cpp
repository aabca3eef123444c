// The serial link against the test firmware behind a pseudo-terminal, the
// firmware reading no faster than a 115200 baud 8N1 line carries (11,520
// characters a second).

#include "QtBenchmarkMain.h"

#include "common/SerialLinkRig.h"

#include "machine/MachineController.h"
#include "machine/MachineReplyTokenizer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTest>

#include <algorithm>
#include <vector>

namespace {

constexpr double kLineCharactersPerSecond = 115200.0 / 10.0;

// A connected link whose firmware reads at the line's rate; nullptr after
// skipping the benchmark with the reason.
std::unique_ptr<SerialLinkRig> lineRateRig(benchmark::State &state)
{
    auto rig = std::make_unique<SerialLinkRig>();
    if (!rig->start() || !rig->connectLink() || !rig->firmware().order(QStringLiteral("rate 115200"))) {
        state.SkipWithError(qPrintable(rig->errorString()));
        return nullptr;
    }
    return rig;
}

template <typename Done>
bool waitFor(Done done, int timeoutMs)
{
    return QTest::qWaitFor(done, timeoutMs);
}

void BM_JobTransferAtLineRate(benchmark::State &state)
{
    auto rig = lineRateRig(state);
    if (!rig)
        return;
    MachineController *controller = rig->controller();
    // The job ends at once, so that the next one can start.
    rig->firmware().order(QStringLiteral("job progress 1 100"));
    QString job;
    job.reserve(153600);
    for (int i = 0; i < 153600; ++i)
        job.append(QChar(ushort(32 + i % 95)));

    bool lastChunk = false;
    QObject::connect(controller, &MachineController::occupiedChanged, controller,
                     [&lastChunk](bool occupied) { lastChunk = lastChunk || occupied; });
    double seconds = 0;
    for (auto _ : state) {
        lastChunk = false;
        QElapsedTimer clock;
        clock.start();
        controller->runProcess(job);
        // The last chunk's "A" makes the machine busy with the running job.
        if (!waitFor([&] { return lastChunk; }, 60000)) {
            state.SkipWithError("the transfer did not finish");
            return;
        }
        const double elapsed = clock.nsecsElapsed() / 1e9;
        state.SetIterationTime(elapsed);
        seconds += elapsed;
        waitFor([controller] { return controller->busyReason().isEmpty(); }, 10000);
    }
    const double rate = double(job.size()) * double(state.iterations()) / seconds;
    state.counters["chars_per_s"] = rate;
    state.counters["of_line_rate"] = rate / kLineCharactersPerSecond;
}
BENCHMARK(BM_JobTransferAtLineRate)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_PositionRoundTrip(benchmark::State &state)
{
    auto rig = lineRateRig(state);
    if (!rig)
        return;
    MachineController *controller = rig->controller();
    bool answered = false;
    QObject::connect(controller, &MachineController::getXYposistion, controller,
                     [&answered](const QString &, const QString &) { answered = true; });
    std::vector<double> times;
    for (auto _ : state) {
        answered = false;
        QElapsedTimer clock;
        clock.start();
        controller->requestPosition();
        while (!answered)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        const double elapsed = clock.nsecsElapsed() / 1e9;
        state.SetIterationTime(elapsed);
        times.push_back(elapsed * 1000.0);
        // Its "A" follows the position; let it come before the next "@".
        QTest::qWait(5);
    }
    std::sort(times.begin(), times.end());
    state.counters["median_ms"] = times.empty() ? 0.0 : times.at(times.size() / 2);
}
BENCHMARK(BM_PositionRoundTrip)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);

QByteArray lineNoise(int size)
{
    QByteArray bytes(size, '\0');
    QRandomGenerator random(7);
    for (char &b : bytes)
        b = char(random.bounded(256));
    return bytes;
}

QByteArray mixedReplies(int size)
{
    const QList<QByteArray> replies{"A", "p050e", "X123.45Y-67.89e", "b1a0e1z0e", "motor idle\r\n", "AP", "x10y20e",
                                    "f", "Q", "U", "status: ready\n"};
    QByteArray bytes;
    QRandomGenerator random(11);
    while (bytes.size() < size)
        bytes += replies.at(int(random.bounded(quint32(replies.size()))));
    bytes.truncate(size);
    return bytes;
}

void BM_TokenizerFeed(benchmark::State &state, const QByteArray &bytes)
{
    for (auto _ : state) {
        MachineReplyTokenizer tokenizer;
        tokenizer.feed(bytes);
        benchmark::DoNotOptimize(tokenizer.takeTokens());
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK_CAPTURE(BM_TokenizerFeed, noise, lineNoise(115200))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TokenizerFeed, mixed_replies, mixedReplies(115200))->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // The controller writes its session marker and port locks; keep them out
    // of the user's own folders.
    QStandardPaths::setTestModeEnabled(true);
    return runQtBenchmarks<QCoreApplication>(argc, argv);
}
