#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <benchmark/benchmark.h>

#include <functional>

// Runs the benchmarks of one program inside a Qt application of the given
// kind, on the offscreen platform unless the caller's environment names one.
// `beforeExit` runs while the application still lives: what the benchmarks
// keep from one run to the next and holds widgets or scenes is freed there,
// not by the destructors of statics, which run after the application is gone.
template <typename Application>
int runQtBenchmarks(int argc, char **argv, const std::function<void()> &beforeExit = {})
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    Application app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (beforeExit)
        beforeExit();
    return 0;
}
