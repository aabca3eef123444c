#include "update/DashboardUpdateController.h"

#include "app/SharedDataFolder.h"
#include "update/CurlOutputGuard.h"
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
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <QVersionNumber>

#include <algorithm>
#include <memory>

namespace {

constexpr qint64 releaseManifestLimit = 65536;

QNetworkRequest dashboardRequest(const QString &url)
{
    QNetworkRequest request{QUrl(url)};
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setHeader(QNetworkRequest::UserAgentHeader, QByteArrayLiteral("Inkvane-Updater/1.0"));
    return request;
}

QString curlPercentMatch(const QString &piece)
{
    static const QRegularExpression percent(QStringLiteral("(\\d+(?:\\.\\d+)?)%"));
    QString last;
    auto matches = percent.globalMatch(piece);
    while (matches.hasNext())
        last = matches.next().captured(1);
    return last;
}

int mappedProgress(double fraction, int from, int to)
{
    if (fraction > 1)
        return to;
    if (fraction <= 0)
        return from;
    return from + int(fraction * (to - from));
}

QByteArray readAtMost(const QString &path, qint64 limit, bool *opened)
{
    QFile file(path);
    *opened = file.open(QIODevice::ReadOnly);
    return *opened ? file.read(limit) : QByteArray();
}

} // namespace

QStringList DashboardUpdateController::curlArguments(const QString &part, const QString &url,
                                                     const DownloadLimit &limit)
{
    return QStringList{QStringLiteral("--fail"), QStringLiteral("--location"), QStringLiteral("--proto"),
                       QStringLiteral("=https"), QStringLiteral("--proto-redir"), QStringLiteral("=https"),
                       QStringLiteral("--max-redirs"), QStringLiteral("5"), QStringLiteral("--connect-timeout"),
                       QStringLiteral("30"), QStringLiteral("--speed-limit"), QStringLiteral("1024"),
                       QStringLiteral("--speed-time"), QStringLiteral("60"), QStringLiteral("--http1.1"),
                       QStringLiteral("-#"), QStringLiteral("--ssl-no-revoke")}
           + limit.curlArguments() + QStringList{QStringLiteral("--output"), part, QStringLiteral("--"), url};
}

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
    releaseVersion.clear();
    const QString savePath = sharedDataFolder() + QLatin1Char('/') + name;
    const QString url = downloadServerBase() + path;
    if (tlsAvailable())
        downloadLegacyWithQt(url, savePath);
    else
        downloadLegacyWithCurl(url, savePath);
}

// The legacy program goes through the same partial file as every other
// download, so a failed or cut-short transfer leaves the earlier program
// file as it was.
void DashboardUpdateController::downloadLegacyWithQt(const QString &url, const QString &savePath)
{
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

    const QPointer<QTimer> timer = progressTimer;
    const DownloadCompletion completion{savePath + QStringLiteral(".part"), savePath,
                                        [this, timer](bool ok, const QString &error) {
                                            if (cancelRequested)
                                                return;
                                            if (timer) {
                                                timer->stop();
                                                timer->deleteLater();
                                                if (progressTimer == timer)
                                                    progressTimer = nullptr;
                                            }
                                            if (ok) {
                                                legacyDownloadReady();
                                                return;
                                            }
                                            qDebug() << "Download failed:" << error;
                                            showFailure(tr("Download failed: ") + error);
                                        }};
    QFile::remove(completion.part);
    {
        QFile probe(completion.part);
        if (!probe.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            progressTimer->stop();
            progressTimer->deleteLater();
            progressTimer = nullptr;
            showFailure(tr("Cannot write file: ") + probe.errorString());
            return;
        }
    }
    downloadFileWithQt(url, completion, 0, 0, DownloadLimit(DownloadLimit::unannouncedFile));
    if (reply) {
        connect(reply, &QNetworkReply::downloadProgress, this, [percent, changed](qint64 received, qint64 total) {
            if (total <= 0)
                return;
            *percent = std::clamp(int(double(received) * 100.0 / double(total)), 0, 100);
            *changed = true;
        });
    }
}

void DashboardUpdateController::downloadLegacyWithCurl(const QString &url, const QString &savePath)
{
    const QString curl = QStandardPaths::findExecutable(QStringLiteral("curl"));
    if (curl.isEmpty()) {
        showFailure(tr("Download failed: curl was not found"));
        return;
    }
    dropRunningCurl();
    const QString part = savePath + QStringLiteral(".part");
    QFile::remove(part);
    auto *process = new QProcess(this);
    downloadProcess = process;
    legacyCurlLog.clear();
    const DownloadLimit limit(DownloadLimit::unannouncedFile);
    auto *guard = new CurlOutputGuard(process, part, limit.bytes());
    connect(process, &QProcess::readyReadStandardError, this, [this, process] {
        const QString piece = QString::fromLocal8Bit(process->readAllStandardError());
        const QString percent = curlPercentMatch(piece);
        legacyCurlLog += piece.right(400);
        if (!percent.isEmpty()) {
            dialog->setProgress(int(percent.toDouble()));
            dialog->setStatus(tr("Downloading..."));
        }
    });
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        if (downloadProcess == process)
            downloadProcess = nullptr;
        process->deleteLater();
        showFailure(tr("Download failed: could not start curl"));
    });
    connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            [this, process, part, savePath, guard, limit](int exitCode, QProcess::ExitStatus exitStatus) {
                if (downloadProcess == process)
                    downloadProcess = nullptr;
                process->deleteLater();
                if (cancelRequested) {
                    QFile::remove(part);
                    return;
                }
                if (guard->exceeded()
                    || (exitStatus == QProcess::NormalExit && exitCode == DownloadLimit::curlFileTooLarge)) {
                    QFile::remove(part);
                    showFailure(tr("Download failed: ") + limit.message());
                    return;
                }
                if (exitStatus == QProcess::NormalExit && exitCode == 0 && QFileInfo(part).size() > 0) {
                    QFile::remove(savePath);
                    if (QFile::rename(part, savePath)) {
                        legacyDownloadReady();
                        return;
                    }
                }
                QFile::remove(part);
                showFailure(tr("Download failed: ") + curlFailureLine(legacyCurlLog, exitCode));
            });
    process->start(curl, curlArguments(part, url, limit), QIODevice::ReadWrite);
}

void DashboardUpdateController::legacyDownloadReady()
{
    releaseVersion.clear();
    dialog->setProgress(100);
    dialog->setStatus(tr("Download completed"));
    setStateLater(700, DashboardUpdateDialog::EnterIp);
}

void DashboardUpdateController::readLatestRelease()
{
    clearCurrentRelease();
    dialog->setVersionInfo(QString(), QStringLiteral("-"));
    dialog->setStatus(tr("Reading the latest Dashboard 3.x release..."));
    const QString manifestPath = releaseStoreFolder() + QStringLiteral("/manifest.json");
    downloadFile(downloadServerBase() + QStringLiteral("/downloadable-files/pi5-v3/manifest.json"), manifestPath, 0, 2,
                 DownloadLimit(DownloadLimit::fetchedBody), [this, manifestPath](bool ok, const QString &error) {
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
    if (!manifest.minAppVersion.isEmpty() && !appVersion.isNull()
        && appVersion < QVersionNumber::fromString(manifest.minAppVersion)) {
        showFailure(tr("Dashboard %1 needs Inkvane %2 or later; this is Inkvane %3. Update Inkvane first.")
                        .arg(manifest.version, manifest.minAppVersion, appVersionText));
        return;
    }
    const QString store = releaseStoreFolder();
    const QString folder = store + QLatin1Char('/') + manifest.version;
    if (QFileInfo(folder + QStringLiteral("/bundle.json")).isFile() && checkRelease(folder, nullptr)
        && releaseVersion == manifest.version) {
        releaseReady(tr("Dashboard %1 was downloaded before and is ready.").arg(releaseVersion));
        return;
    }
    dialog->setStatus(tr("Downloading Dashboard %1...").arg(manifest.version));
    const QString zip = store + QLatin1Char('/') + manifest.bundle;
    downloadFile(downloadServerBase() + QStringLiteral("/downloadable-files/pi5-v3/") + manifest.bundle, zip, 2, 95,
                 DownloadLimit::forFile(manifest.size), [this, zip, manifest](bool ok, const QString &error) {
                     if (cancelRequested)
                         return;
                     if (!ok) {
                         useLocalRelease(tr("The download failed (%1).").arg(error));
                         return;
                     }
                     dialog->setStatus(tr("Checking the download..."));
                     QString checkError;
                     if (!verifyDownload(zip, manifest.sha256, manifest.size, &checkError)) {
                         QFile::remove(zip);
                         showFailure(tr("The downloaded release is damaged: ") + checkError + tr(" Try again."));
                         return;
                     }
                     installDownloadedRelease(zip, manifest.version);
                 });
}

void DashboardUpdateController::installDownloadedRelease(const QString &zipPath, const QString &version)
{
    QString error;
    const bool unpacked = unpackRelease(zipPath, version, &error);
    QFile::remove(zipPath);
    if (unpacked)
        releaseReady(QString());
    else
        showFailure(error);
}

void DashboardUpdateController::useLocalRelease(const QString &reason)
{
    const QString store = releaseStoreFolder();
    QStringList candidates;
    const QStringList names = QDir(store).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        if (!name.endsWith(QLatin1String(".new")) && isWholeVersion(name))
            candidates << name;
    }
    std::stable_sort(candidates.begin(), candidates.end(), isNewerVersion);
    for (const QString &name : qAsConst(candidates)) {
        if (checkRelease(store + QLatin1Char('/') + name, nullptr)) {
            releaseReady(reason + tr(" Using Dashboard %1, downloaded before.").arg(releaseVersion));
            return;
        }
    }

    const QString shipped = QCoreApplication::applicationDirPath() + QStringLiteral("/pi5-v3");
    bool opened = false;
    const QByteArray data = readAtMost(shipped + QStringLiteral("/manifest.json"), releaseManifestLimit, &opened);
    DashboardReleaseManifest manifest;
    if (opened && parseReleaseManifest(data, &manifest, nullptr)) {
        const QString zip = shipped + QLatin1Char('/') + manifest.bundle;
        if (verifyDownload(zip, manifest.sha256, manifest.size, nullptr)
            && unpackRelease(zip, manifest.version, nullptr)) {
            releaseReady(reason + tr(" Using Dashboard %1, which came with Inkvane.").arg(releaseVersion));
            return;
        }
    }

    clearCurrentRelease();
    showFailure(reason + tr(" No Dashboard 3.x release is on this PC yet, so there is nothing to install. Connect "
                            "this PC to the internet and press Download again."));
}

void DashboardUpdateController::releaseReady(const QString &message)
{
    dialog->setVersionInfo(QString(), releaseVersion);
    dialog->setProgress(100);
    dialog->setStatus(message.isEmpty() ? tr("Downloaded Dashboard %1").arg(releaseVersion) : message);
    setStateLater(message.isEmpty() ? 700 : 2500, DashboardUpdateDialog::EnterIp);
}

void DashboardUpdateController::DownloadCompletion::finish(bool ok, const QString &error) const
{
    if (!ok) {
        QFile::remove(part);
        done(false, error);
        return;
    }
    QFile::remove(destination);
    if (QFile::rename(part, destination)) {
        done(true, QString());
        return;
    }
    QFile::remove(part);
    done(false, QCoreApplication::translate("DashboardUpdateController", "the download could not be saved"));
}

void DashboardUpdateController::downloadFile(const QString &url, const QString &destination, int progressFrom,
                                             int progressTo, const DownloadLimit &limit, DownloadDone done)
{
    const DownloadCompletion completion{destination + QStringLiteral(".part"), destination, std::move(done)};
    QDir().mkpath(QFileInfo(destination).absolutePath());
    QFile::remove(completion.part);
    if (tlsAvailable())
        downloadFileWithQt(url, completion, progressFrom, progressTo, limit);
    else
        downloadFileWithCurl(url, completion, progressFrom, progressTo, limit);
}

void DashboardUpdateController::stopOversizedReply(QNetworkReply *current, const DownloadCompletion &completion,
                                                   const DownloadLimit &limit)
{
    reply = nullptr;
    current->disconnect(this);
    current->abort();
    current->deleteLater();
    if (QFile *file = downloadOutput) {
        downloadOutput = nullptr;
        file->close();
        file->deleteLater();
    }
    completion.finish(false, limit.message());
}

void DashboardUpdateController::downloadFileWithQt(const QString &url, const DownloadCompletion &completion,
                                                   int progressFrom, int progressTo, const DownloadLimit &limit)
{
    dropRunningReply();
    if (!network)
        network = new QNetworkAccessManager(this);
    auto *output = new QFile(completion.part, this);
    if (!output->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        const QString error = tr("cannot write %1: %2").arg(completion.part, output->errorString());
        delete output;
        completion.finish(false, error);
        return;
    }
    downloadOutput = output;
    QNetworkRequest request = dashboardRequest(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    QNetworkReply *current = network->get(request);
    current->setReadBufferSize(DownloadLimit::replyBuffer);
    reply = current;
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    auto received = std::make_shared<qint64>(0);
    connect(current, &QNetworkReply::metaDataChanged, this, [this, current, completion, limit, received] {
        if (current == reply && limit.exceededBy(current, *received))
            stopOversizedReply(current, completion, limit);
    });
    connect(current, &QIODevice::readyRead, this, [this, current, completion, limit, received] {
        if (current != reply || !downloadOutput)
            return;
        const QByteArray data = current->readAll();
        *received += data.size();
        if (limit.exceededBy(current, *received))
            stopOversizedReply(current, completion, limit);
        else
            downloadOutput->write(data);
    });
    if (progressTo > progressFrom) {
        connect(current, &QNetworkReply::downloadProgress, this,
                [this, clock, progressFrom, progressTo](qint64 received, qint64 total) {
                    if (total < 1 || clock->elapsed() < 150)
                        return;
                    clock->restart();
                    dialog->setProgress(mappedProgress(double(received) / double(total), progressFrom, progressTo));
                });
    }
    connect(current, &QNetworkReply::finished, this, [this, current, completion, limit, received] {
        if (current != reply)
            return;
        reply = nullptr;
        bool ok = current->error() == QNetworkReply::NoError;
        QString error = current->errorString();
        if (QFile *file = downloadOutput) {
            downloadOutput = nullptr;
            const QByteArray rest = current->readAll();
            *received += rest.size();
            const bool tooLarge = limit.exceededBy(*received);
            if (tooLarge) {
                ok = false;
                error = limit.message();
            }
            const bool written = tooLarge || rest.isEmpty() || file->write(rest) == rest.size();
            const bool flushed = file->flush();
            file->close();
            file->deleteLater();
            if (!written || !flushed) {
                ok = false;
                error = tr("the file could not be written (is the disk full?)");
            }
        }
        current->deleteLater();
        completion.finish(ok, ok ? QString() : error);
    });
}

void DashboardUpdateController::downloadFileWithCurl(const QString &url, const DownloadCompletion &completion,
                                                     int progressFrom, int progressTo, const DownloadLimit &limit)
{
    const QString curl = QStandardPaths::findExecutable(QStringLiteral("curl"));
    if (curl.isEmpty()) {
        completion.finish(false, tr("curl was not found"));
        return;
    }
    dropRunningCurl();
    auto *process = new QProcess(this);
    downloadProcess = process;
    auto *guard = new CurlOutputGuard(process, completion.part, limit.bytes());
    auto log = std::make_shared<QString>();
    connect(process, &QProcess::readyReadStandardError, this, [this, process, log, progressFrom, progressTo] {
        const QString piece = QString::fromLocal8Bit(process->readAllStandardError());
        *log = (*log + piece).right(600);
        const QString percent = curlPercentMatch(piece);
        if (!percent.isEmpty() && progressTo > progressFrom)
            dialog->setProgress(mappedProgress(percent.toDouble() / 100.0, progressFrom, progressTo));
    });
    connect(process, &QProcess::errorOccurred, this, [this, process, completion](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        if (downloadProcess == process)
            downloadProcess = nullptr;
        process->deleteLater();
        completion.finish(false, tr("curl could not be started"));
    });
    connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            [this, process, log, completion, guard, limit](int exitCode, QProcess::ExitStatus exitStatus) {
                if (downloadProcess == process)
                    downloadProcess = nullptr;
                process->deleteLater();
                if (cancelRequested) {
                    QFile::remove(completion.part);
                    return;
                }
                if (guard->exceeded()
                    || (exitStatus == QProcess::NormalExit && exitCode == DownloadLimit::curlFileTooLarge)) {
                    completion.finish(false, limit.message());
                    return;
                }
                if (exitStatus == QProcess::NormalExit && exitCode == 0 && QFileInfo(completion.part).size() > 0) {
                    completion.finish(true, QString());
                    return;
                }
                completion.finish(false, curlFailureLine(*log, exitCode));
            });
    process->start(curl, curlArguments(completion.part, url, limit), QIODevice::ReadWrite);
}
