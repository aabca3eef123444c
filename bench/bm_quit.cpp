// How soon the real program ends after Ctrl+Q on a document of one large
// picture (16000 x 16000 with alpha, 1 GB decoded from 1 MB), shown on an X
// server of its own with no window manager: while the picture's canvas
// preview still renders after the open, and while a save writes the
// document. Each iteration starts the program and waits until the open has
// read its file; only the quit is timed, from the key to the program's end.
// INKVANE_QUIT_PROGRAM names another build's Inkvane_v6 to measure.
//
// Without a DISPLAY the benchmark runs itself again under tests/run-xvfb.sh.

#include "QtBenchmarkMain.h"

#include "common/ProgramUnderX.h"
#include "io/DocumentFileSupport.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <functional>
#include <vector>

#include <unistd.h>

namespace {

QString programUnderTest()
{
    const QString chosen = qEnvironmentVariable("INKVANE_QUIT_PROGRAM");
    return chosen.isEmpty() ? QStringLiteral(INKVANE_BENCH_PROGRAM) : chosen;
}

bool waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(10);
    }
    return true;
}

void pressKeys(const QString &keys)
{
    const QStringList windows = visibleWindows(QStringLiteral("Inkvane v6.0.0"));
    if (!windows.isEmpty())
        runTool(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QStringLiteral("--sync"), windows.first()});
    runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("--clearmodifiers"), keys});
}

// One start of the program on the document, up to the moment the open has
// read it whole; false, with the reason, when it did not get that far.
bool startOnTheDocument(QProcess &program, const QString &home, const QString &document, QString *problem)
{
    program.setProcessEnvironment(programEnvironment(home));
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.setWorkingDirectory(home);
    program.start(programUnderTest(), {document});
    const QString folder = QFileInfo(document).absolutePath();
    if (!program.waitForStarted(20000))
        *problem = program.errorString();
    else if (!waitUntil([] { return !visibleWindows(QStringLiteral("Inkvane v6.0.0")).isEmpty(); }, 120000))
        *problem = QStringLiteral("the main window did not show");
    else if (!waitUntil([&] { return filesHeldIn(program.processId(), folder).contains(document); }, 60000)
             || !waitUntil([&] { return filesHeldIn(program.processId(), folder).isEmpty(); }, 300000))
        *problem = QStringLiteral("the document was not read");
    return problem->isEmpty();
}

// Ctrl+Q, right after the open or once a save of the document writes.
void measureQuit(benchmark::State &state, bool duringASave)
{
    QTemporaryDir home;
    const QString document = QDir(home.path()).filePath(QStringLiteral("photo.ivd"));
    const QByteArray stored = documentOfALargePicture();
    {
        QFile file(document);
        if (!file.open(QIODevice::WriteOnly) || file.write(stored) != stored.size()) {
            state.SkipWithError("the document could not be written");
            return;
        }
    }
    std::vector<double> seconds;
    for (auto _ : state) {
        QProcess program;
        QString problem;
        if (startOnTheDocument(program, home.path(), document, &problem) && duringASave) {
            pressKeys(QStringLiteral("ctrl+s"));
            if (!waitUntil([&] { return !filesHeldIn(program.processId(), home.path()).isEmpty(); }, 60000))
                problem = QStringLiteral("the save did not start");
        }
        if (!problem.isEmpty()) {
            stopProgram(program);
            state.SkipWithError(qPrintable(problem));
            return;
        }
        QElapsedTimer clock;
        clock.start();
        pressKeys(QStringLiteral("ctrl+q"));
        const bool ended = program.waitForFinished(120000);
        const double taken = double(clock.nsecsElapsed()) / 1e9;
        stopProgram(program);
        if (!ended) {
            state.SkipWithError("the program did not end within two minutes");
            return;
        }
        state.SetIterationTime(taken);
        seconds.push_back(taken);
    }
    if (!seconds.empty()) {
        const auto [least, most] = std::minmax_element(seconds.cbegin(), seconds.cend());
        state.counters["least_ms"] = *least * 1000;
        state.counters["most_ms"] = *most * 1000;
    }
}

void BM_QuitWhileTheCanvasPreviewRenders(benchmark::State &state)
{
    measureQuit(state, false);
}
BENCHMARK(BM_QuitWhileTheCanvasPreviewRenders)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_QuitDuringASave(benchmark::State &state)
{
    measureQuit(state, true);
}
BENCHMARK(BM_QuitDuringASave)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::vector<char *> again{const_cast<char *>("sh"), const_cast<char *>(INKVANE_RUN_XVFB)};
        for (int i = 0; i < argc; ++i)
            again.push_back(argv[i]);
        again.push_back(nullptr);
        execv("/bin/sh", again.data());
        return 1;
    }
    return runQtBenchmarks<QApplication>(argc, argv);
}
