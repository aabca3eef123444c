// The installer's recovery of an update whose backups were lost: a journal of
// N "B" lines, each for a file that the update replaced and whose backup copy
// is gone. Timed through the installer program itself ("--recover"), which
// reads the journal, looks for each backup, writes its verdict and leaves
// the journal open. INKVANE_BENCH_INSTALLER names another installer to time
// (an earlier build's) in its place.

#include "QtBenchmarkMain.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

namespace {

bool writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(path.left(path.lastIndexOf(QLatin1Char('/'))));
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

QString installer()
{
    const QString chosen = qEnvironmentVariable("INKVANE_BENCH_INSTALLER");
    return chosen.isEmpty() ? QStringLiteral(INKVANE_UPDATER_PROGRAM) : chosen;
}

// A program folder of N replaced files beside an updates folder whose
// backup folder is gone. The recovery changes none of it, so one fixture
// serves every run.
struct LostBackups
{
    QTemporaryDir folder;
    QString plan;
    QString result;
    bool ready = false;

    explicit LostBackups(int names)
    {
        const QString install = folder.filePath(QStringLiteral("install"));
        const QString updates = folder.filePath(QStringLiteral("updates"));
        QByteArray journal = "BEGIN\nS 0123456789abcdef\n";
        for (int i = 0; i < names; ++i) {
            const QByteArray name = "lib/part" + QByteArray::number(i / 500) + "/file-" + QByteArray::number(i) + ".so";
            if (!writeFile(install + QLatin1Char('/') + QString::fromUtf8(name), "new"))
                return;
            journal += "B " + name + "\nR " + name + "\n";
        }
        plan = updates + QStringLiteral("/plan.txt");
        result = updates + QStringLiteral("/result.txt");
        const QByteArray base = updates.toUtf8();
        ready = writeFile(install + QStringLiteral("/Inkvane_v6"), "#!/bin/sh\n")
            && writeFile(updates + QStringLiteral("/journal.txt"), journal)
            && writeFile(plan, "install=" + install.toUtf8() + "\nstage=" + base + "/stage_6.1.0\nbackup=" + base
                                   + "/backup\njournal=" + base + "/journal.txt\nresult=" + base
                                   + "/result.txt\nexe=Inkvane_v6\nfrom=6.0.0\nto=6.1.0\n");
    }
};

const LostBackups &lostBackups(int names)
{
    static std::map<int, std::unique_ptr<LostBackups>> made;
    std::unique_ptr<LostBackups> &fixture = made[names];
    if (!fixture)
        fixture = std::make_unique<LostBackups>(names);
    return *fixture;
}

void BM_RollBackWithoutBackups(benchmark::State &state)
{
    const int names = int(state.range(0));
    const LostBackups &fixture = lostBackups(names);
    if (!fixture.ready) {
        state.SkipWithError("the fixture could not be written");
        return;
    }
    const QString program = installer();
    for (auto _ : state) {
        QProcess recovery;
        recovery.start(program, {QStringLiteral("--recover"), fixture.plan});
        if (!recovery.waitForFinished(-1) || recovery.exitStatus() != QProcess::NormalExit || recovery.exitCode() != 1) {
            state.SkipWithError("the recovery did not end as one that could not undo the update");
            return;
        }
        QFile result(fixture.result);
        if (!result.open(QIODevice::ReadOnly) || !result.readAll().startsWith("status=incomplete\n")) {
            state.SkipWithError("the recovery's verdict is not \"incomplete\"");
            return;
        }
    }
    state.counters["per name"] = benchmark::Counter(
        double(names), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
// Four names are enough to time an installer that waits for each lost backup.
BENCHMARK(BM_RollBackWithoutBackups)->Arg(4)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    return runQtBenchmarks<QCoreApplication>(argc, argv);
}
