/*
 * Brings a Dashboard program to this PC, by Qt's network when TLS is available and by curl
 * otherwise. Model choices other than 2 fetch a single file; choice 2 reads a manifest, reuses a
 * stored release that passes its check or downloads the bundle, verifies and unpacks it. When the
 * manifest or the bundle cannot be fetched, or the manifest cannot be used, an earlier release or
 * the one shipped with the program steps in. Starting a download drops the one before, and
 * starting a store job on the worker thread first stops the running one. Results return to the
 * controller's thread, where a cancelled step is meant to go no further.
 */
#include "update/DashboardUpdateController.h"

#include "app/SharedDataFolder.h"
#include "update/BoundedDownload.h"
#include "update/DownloadLimit.h"
#include "update/DownloadServer.h"
#include "update/UpdateStaging.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <QVersionNumber>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <memory>

namespace {

constexpr qint64 releaseManifestLimit = 65536;

// A piece of curl's output can hold several redraws of its progress bar, and the last one is
// current: "12.5%" followed by "13.0%" gives "13.0". Without a percentage the result is empty.
QString curlPercentMatch(const QString &piece)
{
    static const QRegularExpression percent(QStringLiteral("(\\d+(?:\\.\\d+)?)%"));
    QString last;
    auto matches = percent.globalMatch(piece);
    while (matches.hasNext())
        last = matches.next().captured(1);
    return last;
}

// Places a step's own share within its part of the whole bar: half of the stretch from 2 to 95 is
// 2 + int(46.5) = 48. Fractions outside 0 to 1 end at the nearer edge.
int mappedProgress(double fraction, int from, int to)
{
    if (fraction > 1)
        return to;
    if (fraction <= 0)
        return from;
    return from + int(fraction * (to - from));
}

// The flag tells a file that could not be opened from an empty one, since both give no bytes. A
// file longer than the limit is cut there and not refused, so the parser sees just its beginning.
QByteArray readAtMost(const QString &path, qint64 limit, bool *opened)
{
    QFile file(path);
    *opened = file.open(QIODevice::ReadOnly);
    return *opened ? file.read(limit) : QByteArray();
}

// A release on this PC, found on the thread that runs the store: the newest
// earlier release that passes its check, else the bundle shipped with the
// program, unpacked. `fromShipped` tells which.
DashboardReleaseStore::Release localRelease(const QString &store, const QString &shipped,
                                            const DashboardReleaseStore::Progress &progress, bool *fromShipped)
{
    const DashboardReleaseStore releases(store);
    QStringList candidates;
    const QStringList names = QDir(store).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        // Folder names ending in .new are passed over, as are names that are not whole versions,
        // so other content of the store is not taken for a release.
        if (!name.endsWith(QLatin1String(".new")) && isWholeVersion(name))
            candidates << name;
    }
    // Puts the newest version first, so the loop below can stop at the first release that passes.
    std::stable_sort(candidates.begin(), candidates.end(), isNewerVersion);
    // Calling progress with zeros asks only whether to go on, and a missing callback means yes.
    // This relies on the job having been started without progress display: with it, a total of 0
    // counts as finished and would move the bar to 99.
    const DashboardReleaseStore::GoOn goOn = [&progress] { return !progress || progress(0, 0); };
    for (const QString &name : qAsConst(candidates)) {
        const DashboardReleaseStore::Release release = releases.check(store + QLatin1Char('/') + name, goOn);
        // A damaged release leads on to the next older one, but a cancelled check returns at once;
        // otherwise a stop would go on to the remaining candidates.
        if (release.ok || release.cancelled)
            return release;
    }
    bool opened = false;
    const QByteArray data = readAtMost(shipped + QStringLiteral("/manifest.json"), releaseManifestLimit, &opened);
    DashboardReleaseManifest manifest;
    if (!opened || !parseReleaseManifest(data, &manifest, nullptr))
        return {};
    const QString zip = shipped + QLatin1Char('/') + manifest.bundle;
    // Size and hash are compared before anything is unpacked. The flag is set ahead of the
    // unpacking, so it has meaning only when the returned release is ok.
    if (!verifyDownload(zip, manifest.sha256, manifest.size, nullptr))
        return {};
    *fromShipped = true;
    return releases.unpack(zip, manifest.version, progress);
}

} // namespace

// With --fail an HTTP error ends in a non-zero exit code instead of an error page saved as the
// program. The protocol options keep redirects on https as well, and the speed options end a
// transfer that stays below 1024 bytes a second for 60 seconds. The -# bar is what
// curlPercentMatch reads, so changing it would stop the progress display.
QStringList DashboardUpdateController::curlOptions()
{
    return QStringList{QStringLiteral("--fail"), QStringLiteral("--location"), QStringLiteral("--proto"),
                       QStringLiteral("=https"), QStringLiteral("--proto-redir"), QStringLiteral("=https"),
                       QStringLiteral("--max-redirs"), QStringLiteral("5"), QStringLiteral("--connect-timeout"),
                       QStringLiteral("30"), QStringLiteral("--speed-limit"), QStringLiteral("1024"),
                       QStringLiteral("--speed-time"), QStringLiteral("60"), QStringLiteral("--http1.1"),
                       QStringLiteral("-#"), QStringLiteral("--ssl-no-revoke")};
}

// Keeps what follows the last carriage return and then the last line break, because curl redraws
// its bar on one line before it writes the reason. "5.0%", a carriage return and "curl: (22)
// error" give "curl: (22) error". If the last line is empty or still holds a percentage, there is
// no reason to show and the exit code stands in.
QString DashboardUpdateController::curlFailureLine(const QString &log, int exitCode)
{
    QString line = log.trimmed();
    line = line.mid(line.lastIndexOf(QLatin1Char('\r')) + 1);
    line = line.mid(line.lastIndexOf(QLatin1Char('\n')) + 1).trimmed();
    if (line.isEmpty() || line.contains(QLatin1Char('%')))
        line = tr("curl exit code %1").arg(exitCode);
    return line;
}

void DashboardUpdateController::downloadDashboard()
{
    // Ends a store job of an earlier download first, which may wait for the worker to notice the
    // stop.
    stopUnpacking();
    cancelRequested = false;
    ++stateGeneration;
    dialog->setUiState(DashboardUpdateDialog::Downloading);
    dialog->setProgress(0);
    const int model = dialog->modelChoice();
    if (model == 2) {
        readLatestRelease();
        return;
    }
    QString path;
    if (model == 0)
        path = dialog->screenChoice() == 0 ? QStringLiteral("/downloadable-files/1024_800/Inkvane_DashBoard")
                                           : QStringLiteral("/downloadable-files/800_480/Inkvane_DashBoard");
    else
        path = QStringLiteral("/downloadable-files/Dashboard");
    const QString name = model == 0 ? QStringLiteral("Inkvane_DashBoard") : QStringLiteral("Dashboard");
    // A legacy file has no release version. Clearing it keeps a later check of the Pi from
    // comparing against a release chosen earlier.
    releaseVersion.clear();
    // Both screen sizes are saved under the same name, so the file of the later download replaces
    // the other.
    const QString savePath = sharedDataFolder() + QLatin1Char('/') + name;
    const QString url = downloadServerBase() + path;
    if (tlsAvailable())
        downloadLegacyWithQt(url, savePath);
    else
        downloadLegacyWithCurl(url, savePath);
}

// Drops the running download before making the new one, so two transfers do not write at once.
// Handlers compare their own object with the field before clearing it, so an old one cannot wipe
// out its successor.
BoundedDownload *DashboardUpdateController::newDownload()
{
    dropRunningDownload(false);
    download = new BoundedDownload(this);
    return download;
}

// Describes the transfer without starting it: the bytes go to a .part file beside the target, and
// bound limits their size. On the curl road the program path is empty when curl is not installed;
// the callers test for that before they start.
BoundedDownload::Request DashboardUpdateController::fileRequest(const QString &url, const QString &destination,
                                                                qint64 bound)
{
    BoundedDownload::Request request;
    request.url = QUrl(url);
    request.bound = bound;
    request.partPath = destination + QStringLiteral(".part");
    request.targetPath = destination;
    if (tlsAvailable()) {
        // Made on first need and kept for the downloads that follow.
        if (!network)
            network = new QNetworkAccessManager(this);
        request.network = network;
        request.headers = {{QByteArrayLiteral("User-Agent"), QByteArrayLiteral("Inkvane-Updater/1.0")}};
        // A server that goes silent would hold the step until Cancel.
        request.transferTimeoutMs = downloadSilenceMs;
    } else {
        request.road = BoundedDownload::CurlRoad;
        request.curlProgram = QStandardPaths::findExecutable(QStringLiteral("curl"));
        request.curlOptions = curlOptions();
        // curl ending well with nothing to show is no download either.
        request.emptyBodyFails = true;
    }
    return request;
}

// For a failed curl run the reason is in its error output, which the caller must have collected;
// on the Qt road the download object holds it. The remaining outcomes concern the local file or
// the start of curl and have their own wording.
QString DashboardUpdateController::downloadError(const BoundedDownload &finished, const QString &curlLog) const
{
    switch (finished.outcome()) {
    case BoundedDownload::Failed:
        return finished.road() == BoundedDownload::CurlRoad ? curlFailureLine(curlLog, finished.curlExitCode())
                                                            : finished.errorText();
    case BoundedDownload::CannotOpen:
        return tr("cannot write %1: %2").arg(finished.request().partPath, finished.errorText());
    case BoundedDownload::WriteFailed:
        return tr("the file could not be written (is the disk full?)");
    case BoundedDownload::SaveFailed:
        return tr("the download could not be saved");
    case BoundedDownload::CurlNotStarted:
        return tr("curl could not be started");
    default:
        return finished.errorText();
    }
}

// The legacy program goes through the same partial file as every other
// download, so a failed or cut-short transfer leaves the earlier program
// file as it was.
void DashboardUpdateController::downloadLegacyWithQt(const QString &url, const QString &savePath)
{
    // The network handler stores just the latest figure and the timer shows it, at most five times
    // a second, however often data arrives. The flag keeps the timer from rewriting the status
    // when nothing has changed. Both values are shared because the two handlers outlive this call.
    auto percent = std::make_shared<int>(0);
    auto changed = std::make_shared<bool>(false);
    if (progressTimer) {
        progressTimer->stop();
        progressTimer->deleteLater();
        progressTimer = nullptr;
    }
    progressTimer = new QTimer(this);
    progressTimer->setInterval(200);
    connect(progressTimer, &QTimer::timeout, this, [this, percent, changed] {
        if (!*changed)
            return;
        *changed = false;
        dialog->setProgress(*percent);
        dialog->setStatus(tr("Downloading..."));
    });
    progressTimer->start();
    qDebug() << "Starting download from:" << url;
    qDebug() << "Saving to:" << savePath;

    // The finished handler keeps its own timer in a guarded pointer: it is null if the timer has
    // been deleted, and progressTimer is cleared only if it still means this one, not that of a
    // newer download.
    const QPointer<QTimer> timer = progressTimer;
    BoundedDownload *current = newDownload();
    connect(current, &BoundedDownload::progress, this, [percent, changed](qint64 received, qint64 total) {
        // A server that announces no size gives no total, so the bar stays where it is. Otherwise
        // 512 of 2048 bytes give 25.
        if (total <= 0)
            return;
        *percent = std::clamp(int(double(received) * 100.0 / double(total)), 0, 100);
        *changed = true;
    });
    connect(current, &BoundedDownload::finished, this, [this, current, timer] {
        if (download == current)
            download.clear();
        current->deleteLater();
        // The download is released before this test, so a cancelled one is tidied up too but shows
        // neither success nor failure.
        if (cancelRequested)
            return;
        if (timer) {
            timer->stop();
            timer->deleteLater();
            if (progressTimer == timer)
                progressTimer = nullptr;
        }
        if (current->outcome() == BoundedDownload::Completed) {
            legacyDownloadReady();
            return;
        }
        if (current->outcome() == BoundedDownload::CannotOpen) {
            showFailure(tr("Cannot write file: ") + current->errorText());
            return;
        }
        const QString error = downloadError(*current, QString());
        qDebug() << "Download failed:" << error;
        showFailure(tr("Download failed: ") + error);
    });
    current->start(fileRequest(url, savePath, DownloadLimit::unannouncedFile));
}

void DashboardUpdateController::downloadLegacyWithCurl(const QString &url, const QString &savePath)
{
    // Tested before newDownload, so a missing curl is reported without a transfer object being
    // made.
    if (QStandardPaths::findExecutable(QStringLiteral("curl")).isEmpty()) {
        showFailure(tr("Download failed: curl was not found"));
        return;
    }
    BoundedDownload *current = newDownload();
    // Removes a partial file left by an earlier attempt before curl gets the path.
    QFile::remove(savePath + QStringLiteral(".part"));
    legacyCurlLog.clear();
    connect(current, &BoundedDownload::curlErrorOutput, this, [this](const QByteArray &output) {
        const QString piece = QString::fromLocal8Bit(output);
        const QString percent = curlPercentMatch(piece);
        // Keeps the last 400 characters of each piece; the bar's redraws fill the front, and
        // curlFailureLine needs the end.
        legacyCurlLog += piece.right(400);
        if (!percent.isEmpty()) {
            // The legacy file is the whole job, so curl's percentage goes on the bar unmapped.
            dialog->setProgress(int(percent.toDouble()));
            dialog->setStatus(tr("Downloading..."));
        }
    });
    connect(current, &BoundedDownload::finished, this, [this, current] {
        if (download == current)
            download.clear();
        current->deleteLater();
        switch (current->outcome()) {
        case BoundedDownload::Completed:
            legacyDownloadReady();
            return;
        case BoundedDownload::CurlNotStarted:
            showFailure(tr("Download failed: could not start curl"));
            return;
        case BoundedDownload::CannotOpen:
            showFailure(tr("Cannot write file: ") + current->errorText());
            return;
        case BoundedDownload::Failed:
            showFailure(tr("Download failed: ") + curlFailureLine(legacyCurlLog, current->curlExitCode()));
            return;
        default:
            showFailure(tr("Download failed: ") + downloadError(*current, legacyCurlLog));
            return;
        }
    });
    current->start(fileRequest(url, savePath, DownloadLimit::unannouncedFile));
}

// Both legacy roads end here. The short delay leaves the completed status visible before the
// dialog moves on to the address.
void DashboardUpdateController::legacyDownloadReady()
{
    releaseVersion.clear();
    dialog->setProgress(100);
    dialog->setStatus(tr("Download completed"));
    setStateLater(700, DashboardUpdateDialog::EnterIp);
}

// Starts the release path, whose steps share one bar: the manifest has 0 to 2, the bundle 2 to 95,
// unpacking 95 to 99, and releaseReady sets 100. The previous release is cleared first, so a
// failure along the way does not leave it selected.
void DashboardUpdateController::readLatestRelease()
{
    clearCurrentRelease();
    dialog->setVersionInfo(QString(), QStringLiteral("-"));
    dialog->setStatus(tr("Reading the latest Dashboard 3.x release..."));
    const QString manifestPath = releaseStoreFolder() + QStringLiteral("/manifest.json");
    downloadFile(downloadServerBase() + QStringLiteral("/downloadable-files/pi5-v3/manifest.json"), manifestPath, 0, 2,
                 DownloadLimit::fetchedBody, [this, manifestPath](bool ok, const QString &error) {
                     if (cancelRequested)
                         return;
                     if (ok)
                         useReleaseManifest(manifestPath);
                     else
                         useLocalRelease(tr("Could not read the release information (%1).").arg(error));
                 });
}

void DashboardUpdateController::useReleaseManifest(const QString &manifestPath)
{
    bool opened = false;
    const QByteArray data = readAtMost(manifestPath, releaseManifestLimit, &opened);
    if (!opened) {
        useLocalRelease(tr("The release information could not be read."));
        return;
    }
    DashboardReleaseManifest manifest;
    QString error;
    if (!parseReleaseManifest(data, &manifest, &error)) {
        useLocalRelease(tr("On the server: ") + error);
        return;
    }
    const QString appVersionText = QCoreApplication::applicationVersion();
    const QVersionNumber appVersion = QVersionNumber::fromString(appVersionText);
    // The test is skipped when the manifest names no minimum or this program's version cannot be
    // parsed. Versions compare number by number, so 2.9 is below 2.10 although it sorts after it
    // as text. A program that is too old stops here with a message and does not turn to a local
    // release.
    if (!manifest.minAppVersion.isEmpty() && !appVersion.isNull()
        && appVersion < QVersionNumber::fromString(manifest.minAppVersion)) {
        showFailure(tr("Dashboard %1 needs Inkvane %2 or later; this is Inkvane %3. Update Inkvane first.")
                        .arg(manifest.version, manifest.minAppVersion, appVersionText));
        return;
    }
    const QString store = releaseStoreFolder();
    const QString folder = store + QLatin1Char('/') + manifest.version;
    // A bundle.json in the version's folder only hints at an earlier unpacking; the check that
    // follows decides whether the folder can be used.
    if (!QFileInfo(folder + QStringLiteral("/bundle.json")).isFile()) {
        downloadBundle(manifest);
        return;
    }
    checkInStore(folder, [this, manifest](const DashboardReleaseStore::Release &release) {
        // A stored release must pass and also carry the manifest's version. If either fails, the
        // bundle is downloaded afresh.
        if (adoptRelease(release, nullptr) && releaseVersion == manifest.version)
            releaseReady(tr("Dashboard %1 was downloaded before and is ready.").arg(releaseVersion));
        else
            downloadBundle(manifest);
    });
}

// The size in the manifest sets the bound for the transfer, so a far longer reply than announced
// is not stored to its end. The callback holds its own copy of the manifest, because the caller's
// is gone when the download finishes.
void DashboardUpdateController::downloadBundle(const DashboardReleaseManifest &manifest)
{
    dialog->setStatus(tr("Downloading Dashboard %1...").arg(manifest.version));
    const QString zip = releaseStoreFolder() + QLatin1Char('/') + manifest.bundle;
    downloadFile(downloadServerBase() + QStringLiteral("/downloadable-files/pi5-v3/") + manifest.bundle, zip, 2, 95,
                 DownloadLimit::forFile(manifest.size), [this, zip, manifest](bool ok, const QString &error) {
                     if (cancelRequested)
                         return;
                     if (!ok) {
                         useLocalRelease(tr("The download failed (%1).").arg(error));
                         return;
                     }
                     dialog->setStatus(tr("Checking the download..."));
                     installDownloadedRelease(zip, manifest);
                 });
}

void DashboardUpdateController::installDownloadedRelease(const QString &zipPath,
                                                         const DashboardReleaseManifest &manifest)
{
    // The download's share of the bar has ended, however its last figure fell.
    dialog->setProgress(95);
    const QString store = releaseStoreFolder();
    // The texts are translated here, on the controller's thread, and copied into the work, which
    // runs on the worker and does not touch this object.
    const QString damaged = tr("The downloaded release is damaged: ");
    const QString tryAgain = tr(" Try again.");
    runInStore(
        [store, zipPath, manifest, damaged, tryAgain](const DashboardReleaseStore::Progress &progress) {
            DashboardReleaseStore::Release release;
            QString checkError;
            // Nothing is unpacked unless size and hash match the manifest; otherwise the release
            // carries only an error, which adoptRelease is then given to judge.
            if (verifyDownload(zipPath, manifest.sha256, manifest.size, &checkError))
                release = DashboardReleaseStore(store).unpack(zipPath, manifest.version, progress);
            else
                release.error = damaged + checkError + tryAgain;
            // Whatever came of it, stopped too: the next download brings it anew.
            QFile::remove(zipPath);
            return release;
        },
        true, [this](const DashboardReleaseStore::Release &release) { installUnpackedRelease(release); });
}

// A failure here is shown as it is, without falling back to a local release as a failed download
// does.
void DashboardUpdateController::installUnpackedRelease(const DashboardReleaseStore::Release &release)
{
    QString error;
    if (adoptRelease(release, &error))
        releaseReady(QString());
    else
        showFailure(error);
}

// Runs work on another thread and calls done with its result on this one. The progress function is
// handed to the work, which learns of a stop when it returns false, so long work has to call it
// regularly. If the job is stopped or cancelled, done is not called.
void DashboardUpdateController::runInStore(StoreWork work, bool showsProgress, StoreDone done)
{
    stopUnpacking();
    auto stop = std::make_shared<std::atomic<bool>>(false);
    // Starts at -1, which no percentage equals, so the first figure is shown as well.
    auto shown = std::make_shared<std::atomic<int>>(-1);
    unpackStop = stop;
    // Between the download's share of the bar and its end; told only when
    // the figure changes, from the worker to this thread.
    const DashboardReleaseStore::Progress progress = [this, stop, shown, showsProgress](qint64 written, qint64 total) {
        if (stop->load())
            return false;
        if (!showsProgress)
            return true;
        // Unpacking has the stretch from 95 to 99: half done gives 95 + int(2.0) = 97. Large
        // bundles thus post a handful of updates, not one for each block written.
        const int percent = mappedProgress(total > 0 ? double(written) / double(total) : 1.0, 95, 99);
        if (shown->exchange(percent) != percent) {
            // The dialog belongs to the controller's thread, so the worker queues the change. The
            // stop flag is tested again on arrival, because the job may have been stopped while
            // the call was waiting.
            QMetaObject::invokeMethod(
                this,
                [this, stop, percent] {
                    if (!stop->load())
                        dialog->setProgress(percent);
                },
                Qt::QueuedConnection);
        }
        return true;
    };
    auto *watcher = new QFutureWatcher<DashboardReleaseStore::Release>(this);
    unpackWatcher = watcher;
    // Connected before the future is set below, so even work that ends at once is noticed.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, stop, done = std::move(done)] {
        const DashboardReleaseStore::Release release = watcher->result();
        // Cleared before done runs, so done may start another store job without stopUnpacking
        // finding this finished one.
        unpackWatcher = nullptr;
        watcher->deleteLater();
        if (cancelRequested || stop->load() || release.cancelled)
            return;
        done(release);
    });
    // The progress function uses this object from the worker, so the worker must have ended before
    // the controller is destroyed; stopUnpacking waits for that.
    watcher->setFuture(QtConcurrent::run([work = std::move(work), progress] { return work(progress); }));
}

// Runs without progress display, so the zeros handed to progress serve purely to read the stop
// flag and leave the bar alone.
void DashboardUpdateController::checkInStore(const QString &folder, StoreDone done)
{
    const QString store = releaseStoreFolder();
    runInStore(
        [store, folder](const DashboardReleaseStore::Progress &progress) {
            return DashboardReleaseStore(store).check(folder, [&progress] { return progress(0, 0); });
        },
        false, std::move(done));
}

// The order matters: the flag is raised before the wait, or the wait would last until the work was
// complete. Disconnecting keeps the finished handler from running. The calling thread is held
// until the worker next asks whether to go on; afterwards no work touches the store, and a new job
// may begin.
void DashboardUpdateController::stopUnpacking()
{
    QFutureWatcher<DashboardReleaseStore::Release> *watcher = unpackWatcher;
    if (!watcher)
        return;
    unpackWatcher = nullptr;
    unpackStop->store(true);
    watcher->disconnect(this);
    watcher->waitForFinished();
    watcher->deleteLater();
}

void DashboardUpdateController::useLocalRelease(const QString &reason)
{
    // Earlier releases are hashed in full and the shipped bundle unpacked:
    // on the store's thread.
    const QString store = releaseStoreFolder();
    const QString shipped = QCoreApplication::applicationDirPath() + QStringLiteral("/pi5-v3");
    // The worker writes this flag and the done callback reads it after the work has ended, so the
    // two never use it at the same time.
    auto fromShipped = std::make_shared<bool>(false);
    runInStore(
        [store, shipped, fromShipped](const DashboardReleaseStore::Progress &progress) {
            return localRelease(store, shipped, progress, fromShipped.get());
        },
        false, [this, reason, fromShipped](const DashboardReleaseStore::Release &release) {
            if (adoptRelease(release, nullptr)) {
                // The version is filled into the added sentence alone. The reason stays outside
                // arg, so a percent sign in a server or curl message is not taken for a
                // placeholder.
                releaseReady(reason
                             + (*fromShipped ? tr(" Using Dashboard %1, which came with Inkvane.")
                                             : tr(" Using Dashboard %1, downloaded before."))
                                   .arg(releaseVersion));
                return;
            }
            // Nothing usable was found, so no half-chosen release may remain for a later upgrade;
            // the message gives the original reason first.
            clearCurrentRelease();
            showFailure(reason + tr(" No Dashboard 3.x release is on this PC yet, so there is nothing to install. "
                                    "Connect this PC to the internet and press Download again."));
        });
}

// A longer message, such as why a local release is used, stays for 2500 ms before the dialog moves
// on; the plain one stays for 700 ms.
void DashboardUpdateController::releaseReady(const QString &message)
{
    dialog->setVersionInfo(QString(), releaseVersion);
    dialog->setProgress(100);
    dialog->setStatus(message.isEmpty() ? tr("Downloaded Dashboard %1").arg(releaseVersion) : message);
    setStateLater(message.isEmpty() ? 700 : 2500, DashboardUpdateDialog::EnterIp);
}

// Fetches one file and reports through done, with its progress mapped to the given part of the
// bar. It does not look at cancelRequested, so the callbacks given to it have to. When curl is
// missing, done runs before this function returns.
void DashboardUpdateController::downloadFile(const QString &url, const QString &destination, int progressFrom,
                                             int progressTo, qint64 bound, DownloadDone done)
{
    // The target's folder may not exist on a first run, and a .part file from an earlier attempt
    // must not be mixed with the new one.
    QDir().mkpath(QFileInfo(destination).absolutePath());
    const BoundedDownload::Request request = fileRequest(url, destination, bound);
    QFile::remove(request.partPath);
    if (request.road == BoundedDownload::CurlRoad && request.curlProgram.isEmpty()) {
        done(false, tr("curl was not found"));
        return;
    }
    BoundedDownload *current = newDownload();
    auto log = std::make_shared<QString>();
    if (request.road == BoundedDownload::QtRoad && progressTo > progressFrom) {
        auto clock = std::make_shared<QElapsedTimer>();
        clock->start();
        connect(current, &BoundedDownload::progress, this,
                [this, clock, progressFrom, progressTo](qint64 received, qint64 total) {
                    // Shows a figure at most every 150 ms and skips replies without a size. The
                    // last figure may be dropped by this, so the following step sets the bar
                    // itself.
                    if (total < 1 || clock->elapsed() < 150)
                        return;
                    clock->restart();
                    dialog->setProgress(mappedProgress(double(received) / double(total), progressFrom, progressTo));
                });
    }
    connect(current, &BoundedDownload::curlErrorOutput, this,
            [this, log, progressFrom, progressTo](const QByteArray &output) {
                const QString piece = QString::fromLocal8Bit(output);
                *log = (*log + piece).right(600);
                const QString percent = curlPercentMatch(piece);
                // An empty range switches the bar off for this download. Otherwise curl's 50.0 in
                // the range 2 to 95 becomes 48.
                if (!percent.isEmpty() && progressTo > progressFrom)
                    dialog->setProgress(mappedProgress(percent.toDouble() / 100.0, progressFrom, progressTo));
            });
    connect(current, &BoundedDownload::finished, this, [this, current, log, done = std::move(done)] {
        // The field is released before done runs, because done may start the next download. The
        // object itself lives until the event loop returns, so its outcome and error can still be
        // read.
        if (download == current)
            download.clear();
        current->deleteLater();
        if (current->outcome() == BoundedDownload::Completed)
            done(true, QString());
        else
            done(false, downloadError(*current, *log));
    });
    // Started last, when the handlers are connected, so an outcome reported at once is not lost.
    current->start(request);
}
