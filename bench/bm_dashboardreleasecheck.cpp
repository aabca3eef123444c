// The check of a Dashboard 3.x release kept on this PC, whose files are
// hashed in full, and how long a quit waits for one under way: the dashboard
// controller's end (what the main window's end brings) while its Download
// step checks a release of a 4 GiB file on the store's worker.

#include "QtBenchmarkMain.h"

#include "update/DashboardReleaseStore.h"
#include "update/DashboardUpdateController.h"
#include "update/DashboardUpdateDialog.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QStandardPaths>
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

QString digestOf(const QByteArray &data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

// The digest of `bytes` zero bytes, as a file of holes reads.
QString digestOfZeros(qint64 bytes)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const QByteArray piece(1 << 20, '\0');
    for (qint64 done = 0; done < bytes; done += piece.size())
        hash.addData(piece.constData(), int(std::min<qint64>(piece.size(), bytes - done)));
    return QString::fromLatin1(hash.result().toHex());
}

QByteArray dashboardProgram()
{
    return QByteArray("#!/bin/sh\n# HALVIK_DASHBOARD_VERSION=3.3.0\nexit 0\n").leftJustified(64 * 1024, '#');
}

// A release "3.3.0" in `folder`: the program and one file of `bytes` zero
// bytes (a hole), listed with its size and digest, or with a digest it does
// not have.
bool writeRelease(const QString &folder, qint64 bytes, bool digestMatches)
{
    const QByteArray program = dashboardProgram();
    const QString large = folder + QStringLiteral("/firmwareUpgrades/large.bin");
    const QJsonArray files{
        QJsonObject{{"path", "Dashboard"},
                    {"dest", "/home/pi/Dashboard/Dashboard"},
                    {"mode", "0755"},
                    {"size", double(program.size())},
                    {"sha256", digestOf(program)}},
        QJsonObject{{"path", "firmwareUpgrades/large.bin"},
                    {"dest", "/home/pi/firmwareUpgrades/large.bin"},
                    {"mode", "0644"},
                    {"size", double(bytes)},
                    {"sha256", digestMatches ? digestOfZeros(bytes) : QString(64, QLatin1Char('a'))}}};
    return writeFile(folder + QStringLiteral("/Dashboard"), program) && writeFile(large, QByteArray())
        && QFile(large).resize(bytes)
        && writeFile(folder + QStringLiteral("/bundle.json"),
                     QJsonDocument(QJsonObject{{"version", "3.3.0"}, {"files", files}}).toJson());
}

QString storeFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/dashboard-v3");
}

void BM_ReleaseCheck(benchmark::State &state)
{
    const qint64 bytes = state.range(0) << 20;
    static std::map<qint64, std::unique_ptr<QTemporaryDir>> releases;
    std::unique_ptr<QTemporaryDir> &folder = releases[bytes];
    if (!folder) {
        folder = std::make_unique<QTemporaryDir>();
        if (!writeRelease(folder->path(), bytes, true)) {
            state.SkipWithError("the release could not be written");
            return;
        }
    }
    const DashboardReleaseStore store(storeFolder());
    for (auto _ : state) {
        const DashboardReleaseStore::Release release = store.check(folder->path());
        if (!release.ok) {
            state.SkipWithError(qPrintable(release.error));
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_ReleaseCheck)->Arg(1024)->Unit(benchmark::kMillisecond)->UseRealTime();

// True while this process holds the file open: the check reads it.
bool holdsOpen(const QString &path)
{
    const QDir descriptors(QStringLiteral("/proc/self/fd"));
    for (const QString &entry : descriptors.entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System)) {
        if (QFile::symLinkTarget(descriptors.filePath(entry)) == path)
            return true;
    }
    return false;
}

// The dialog's button that shows `text`, clicked.
void click(DashboardUpdateController &controller, const char *text)
{
    for (QPushButton *button : controller.updateDialog()->findChildren<QPushButton *>()) {
        if (button->text() == QLatin1String(text)) {
            button->click();
            return;
        }
    }
}

// Pi 5, 3.0 and above, Download: the download server of these builds cannot
// be reached, so the release kept in the store is checked on its worker.
// Once the check reads its 4 GiB file, the controller ends.
void BM_QuitDuringReleaseCheck(benchmark::State &state)
{
    const QString release = storeFolder() + QStringLiteral("/3.3.0");
    if (!QFileInfo::exists(release + QStringLiteral("/bundle.json")) && !writeRelease(release, qint64(4) << 30, false)) {
        state.SkipWithError("the release could not be written");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        auto controller = std::make_unique<DashboardUpdateController>(nullptr);
        // "3.0 and above" is the Pi 5's choice from the start.
        controller->openDashboardPage();
        click(*controller, "Pi 5");
        click(*controller, "Download");
        const QString large = release + QStringLiteral("/firmwareUpgrades/large.bin");
        QElapsedTimer waited;
        waited.start();
        while (!holdsOpen(large) && waited.elapsed() < 120000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (!holdsOpen(large)) {
            state.SkipWithError("the check did not begin");
            return;
        }
        state.ResumeTiming();
        controller.reset();
    }
}
BENCHMARK(BM_QuitDuringReleaseCheck)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    // The store lies in folders of this run's own, never the user's.
    QTemporaryDir home;
    for (const char *folder : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
        qputenv(folder, QFile::encodeName(home.filePath(QLatin1String(folder))));
    return runQtBenchmarks<QApplication>(argc, argv);
}
