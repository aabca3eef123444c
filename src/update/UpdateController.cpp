/*
 * Runs an update's check, download and preparation as a chain of asynchronous callbacks. A check
 * fetches the version list and ends in one CheckResult; it keeps its own state and can run beside
 * a download. A download passes its file to startPreparing, whose thread-pool job ends in
 * onPreparationFinished. m_phase tells which step is current and shuts out a second download,
 * while m_pendingRelease carries the chosen release from step to step. A cancel during the work
 * sets m_cancelRequested, and the callback that ends the step then returns to Idle.
 */
#include "update/UpdateController.h"

#include "app/AppSettings.h"
#include "update/HttpTransfer.h"
#include "update/VersionList.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>
#include <QtDebug>

namespace {

// Translates when called; the QT_TRANSLATE_NOOP around the literals only marks them for the
// translation tools.
QString controllerText(const char *text)
{
    return QCoreApplication::translate("UpdateController", text);
}

QString megabytes(qint64 bytes)
{
    return QString::number(double(bytes) / 1048576.0, 'f', 1);
}

const char *notFromPackageText =
    QT_TRANSLATE_NOOP("UpdateController",
                      "This copy of Inkvane was not installed from a release package, so it cannot replace itself.");

} // namespace

UpdateController::UpdateController(QObject *parent)
    : QObject(parent)
    , m_installedVersion(QCoreApplication::applicationVersion())
    , m_programFolder(QCoreApplication::applicationDirPath())
    , m_updatesFolder(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/updates"))
    , m_platform(platformTag())
    , m_arguments(QCoreApplication::arguments())
{
    // Queued connections look argument types up by name, so these names must match the spelling in
    // the signals.
    qRegisterMetaType<UpdateController::CheckResult>("UpdateController::CheckResult");
    qRegisterMetaType<UpdateController::Phase>("UpdateController::Phase");
}

UpdateController::~UpdateController()
{
    // The staging job cannot be stopped from here, so destruction blocks until it has ended.
    if (m_stagingWatcher)
        m_stagingWatcher->waitForFinished();
}

QString UpdateController::updateUrl() { return AppSettings::updateUrl(); }
QString UpdateController::channel() { return AppSettings::updateChannel(); }
bool UpdateController::autoCheckEnabled() { return AppSettings::updateAutoCheck(); }
QString UpdateController::skippedVersion() { return AppSettings::updateSkippedVersion(); }
void UpdateController::setAutoCheck(bool on) { AppSettings::setUpdateAutoCheck(on); }

void UpdateController::checkIfAutomatic()
{
    if (autoCheckEnabled())
        check(false);
}

void UpdateController::check(bool manual)
{
    // A second request joins the running check. A manual one turns it into a manual check, but an
    // automatic one never turns a manual check back.
    if (m_checking) {
        if (manual)
            m_checkIsManual = true;
        return;
    }
    m_checking = true;
    m_checkIsManual = manual;
    if (!m_checkTransfer)
        m_checkTransfer = new HttpTransfer(this);
    m_checkTransfer->setBackend(HttpTransfer::Automatic);
    m_checkTransfer->setAllowPlainHttp(false);
    m_checkTransfer->setStallSeconds(20);
    // The transfer object is reused; without this, a second check would deliver its reply to the
    // slot twice.
    m_checkTransfer->disconnect(this);
    connect(m_checkTransfer, &HttpTransfer::finishedBytes, this, &UpdateController::onVersionListFetched);
    emit checkStarted(manual);
    m_checkTransfer->fetch(QUrl(updateUrl(), QUrl::TolerantMode));
}

void UpdateController::onVersionListFetched(bool ok, const QByteArray &data, const QString &error)
{
    // Cleared before checkFinished goes out, so that a slot of that signal can start the next
    // check.
    m_checking = false;
    CheckResult result;
    result.manual = m_checkIsManual;
    result.checkedAt = QDateTime::currentDateTime();

    if (!ok && m_checkTransfer->bodyRefused()) {
        // The server answered, with more than any version list holds or in a
        // compressed form.
        result.message = error;
        qInfo().noquote() << "update check: transfer stopped:" << error;
    } else if (!ok) {
        result.networkFailure = true;
        // A 404 is known only by the error's text. It gets a message of its own, but
        // networkFailure stays set for it too.
        if (error.contains(QLatin1String("404")) || error.contains(QLatin1String("Not Found"), Qt::CaseInsensitive))
            result.message = controllerText(QT_TRANSLATE_NOOP(
                "UpdateController", "No update information has been published yet. You have the latest version available."));
        else
            result.message = controllerText(QT_TRANSLATE_NOOP(
                "UpdateController", "Can't reach the update server. Check your internet connection."));
        qInfo().noquote() << "update check: transfer failed:" << error;
    } else {
        UpdateInformation parsed;
        QString reason;
        if (parseUpdateInformation(data, &parsed, &reason))
            reason = checkFreshness(parsed, AppSettings::updateManifestCounter(), QDateTime::currentDateTimeUtc());
        // An empty reason means accepted, so a list that parses must still pass checkFreshness
        // against the stored counter and the current UTC time.
        if (!reason.isEmpty()) {
            result.message = controllerText(QT_TRANSLATE_NOOP(
                "UpdateController", "The update information could not be read. Try again later."));
            qInfo().noquote() << "update check: rejected the manifest:" << reason;
        } else {
            // Raised only for an accepted list, so a rejected one cannot shift the counter that
            // later lists are checked against.
            AppSettings::raiseUpdateManifestCounter(parsed.counter);
            AppSettings::setUpdateLastCheck(result.checkedAt);
            m_information = parsed;
            m_hasInformation = true;
            result.success = true;
            const QString skipped = skippedVersion();
            // A manual check passes false as the last argument and reports an earlier skip through
            // result.skipped instead, except for a critical release.
            const UpdateRelease *chosen = chooseRelease(m_information, channel(), m_installedVersion, m_platform,
                                                        skipped, !result.manual);
            if (chosen) {
                result.updateAvailable = true;
                result.release = *chosen;
                if (result.manual && !chosen->critical)
                    result.skipped = isSkippedVersion(*chosen, skipped);
            }
        }
    }
    // A failed check also withdraws what an earlier one had found: installableReleases then
    // returns an empty list.
    if (!result.success)
        m_hasInformation = false;
    emit checkFinished(result);
}

void UpdateController::skipVersion(const QString &version)
{
    const QString stored = skippedVersion();
    // The stored version only moves up: with 1.4 stored, skipping 1.3 changes nothing and emits
    // nothing, while 1.5 replaces it.
    if (!stored.isEmpty() && compareVersions(stored, version) >= 0)
        return;
    AppSettings::setUpdateSkippedVersion(version);
    emit skipChanged();
}

void UpdateController::clearSkippedVersion()
{
    QSettings().remove(QStringLiteral("update/skippedVersion"));
    emit skipChanged();
}

// The package's files.json in the program folder is the sole test. `reason` may be null and is
// written only when the answer is false.
bool UpdateController::isInstalledFromPackage(QString *reason) const
{
    if (QFileInfo::exists(m_programFolder + QStringLiteral("/files.json")))
        return true;
    if (reason)
        *reason = controllerText(notFromPackageText);
    return false;
}

QList<UpdateRelease> UpdateController::installableReleases() const
{
    if (!m_hasInformation)
        return {};
    return olderReleases(m_information, m_installedVersion, m_platform);
}

QString UpdateController::downloadsFolder() const
{
    return m_updatesFolder + QStringLiteral("/downloads");
}

// A sibling of the updates folder: /data/app/updates gives /data/app/backups. It is not the
// `backup` folder inside the updates folder, which cleanupUpdatesFolder deletes.
QString UpdateController::backupsFolder() const
{
    return QFileInfo(m_updatesFolder).absolutePath() + QStringLiteral("/backups");
}

QString UpdateController::presetsFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/savedPlotProperties");
}

void UpdateController::setPhase(Phase phase)
{
    if (m_phase == phase)
        return;
    // Set before the signal, so that a slot asking phase() gets the new value.
    m_phase = phase;
    emit phaseChanged(phase);
}

void UpdateController::failWith(const QString &text)
{
    setPhase(Failed);
    emit installFinished(false, text);
}

void UpdateController::download(const UpdateRelease &release, bool olderVersion)
{
    // A running transfer or staging job still relies on m_pendingRelease, so it must not be
    // replaced now. Failed and ReadyToInstall do let a new download in.
    if (m_phase == Downloading || m_phase == Preparing)
        return;
    m_pendingRelease = release;
    m_pendingIsOlder = olderVersion;
    m_cancelRequested = false;
    if (m_preInstallHook) {
        const QString refusal = m_preInstallHook();
        if (!refusal.isEmpty()) {
            failWith(refusal);
            return;
        }
    }
    QString reason;
    if (!isInstalledFromPackage(&reason)) {
        failWith(reason);
        return;
    }
    // Asked before anything is fetched, and again in startPreparing, because an installer may
    // begin its work while the download runs.
    const QString unfinished = unfinishedUpdateRefusal();
    if (!unfinished.isEmpty()) {
        failWith(unfinished);
        return;
    }
    // A platform that the release does not list yields a default package, whose empty url ends the
    // download here. A SHA-256 written in hexadecimal has 64 characters; only that length is
    // tested at this point.
    const UpdatePackage package = release.packages.value(m_platform);
    if (package.url.isEmpty() || package.sha256.size() != 64) {
        failWith(controllerText(QT_TRANSLATE_NOOP("UpdateController", "There is no update for this system.")));
        return;
    }
    setPhase(Downloading);
    // A percentage of -1 stands for progress of unknown extent.
    emit installProgress(-1, controllerText(QT_TRANSLATE_NOOP("UpdateController", "Connecting…")));
    if (!m_downloadTransfer)
        m_downloadTransfer = new HttpTransfer(this);
    m_downloadTransfer->setBackend(HttpTransfer::Automatic);
    m_downloadTransfer->setAllowPlainHttp(false);
    m_downloadTransfer->setStallSeconds(30);
    m_downloadTransfer->disconnect(this);
    connect(m_downloadTransfer, &HttpTransfer::progress, this, &UpdateController::onDownloadProgress);
    connect(m_downloadTransfer, &HttpTransfer::finishedFile, this, &UpdateController::onDownloadFinished);
    const QString fileName = QStringLiteral("Inkvane-%1-%2.zip").arg(release.version, m_platform);
    m_downloadTransfer->download(QUrl(package.url, QUrl::TolerantMode), downloadsFolder() + QLatin1Char('/') + fileName,
                                 package.size);
}

void UpdateController::onDownloadProgress(qint64 received, qint64 total)
{
    // A late report must not overwrite the text of the step that followed.
    if (m_phase != Downloading)
        return;
    if (total <= 0) {
        emit installProgress(-1, controllerText(QT_TRANSLATE_NOOP("UpdateController", "Downloading %1 MB")).arg(megabytes(received)));
        return;
    }
    // Multiplied before the integer division: 3145728 of 12582912 bytes gives 25, shown as 3.0 of
    // 12.0 MB.
    emit installProgress(int(received * 100 / total),
                         controllerText(QT_TRANSLATE_NOOP("UpdateController", "Downloading %1 of %2 MB"))
                             .arg(megabytes(received), megabytes(total)));
}

void UpdateController::onDownloadFinished(bool ok, const QString &path, const QString &error)
{
    // Looked at before `ok`, so a download that completes just as it is cancelled is not staged. A
    // cancel emits no installFinished, only the change to Idle.
    if (m_cancelRequested) {
        m_cancelRequested = false;
        setPhase(Idle);
        return;
    }
    if (ok) {
        startPreparing(path);
        return;
    }
    qInfo().noquote() << "update download failed:" << error;
    // A server that sends more than it published, or compressed, is no
    // connection problem.
    if (m_downloadTransfer->bodyRefused()) {
        failWith(error);
        return;
    }
    failWith(controllerText(QT_TRANSLATE_NOOP("UpdateController",
                                              "The download failed. Check your internet connection and try again.")));
}

void UpdateController::startPreparing(const QString &zipPath)
{
    // Staging replaces the plan, the installer's copy and the backups, which
    // an unfinished update still needs.
    const QString unfinished = unfinishedUpdateRefusal();
    if (!unfinished.isEmpty()) {
        failWith(unfinished);
        return;
    }
    setPhase(Preparing);
    emit installProgress(-1, controllerText(QT_TRANSLATE_NOOP("UpdateController", "Checking the download…")));
    const UpdatePackage package = m_pendingRelease.packages.value(m_platform);
    // Filled here and captured by value, so the pool thread reads no member of this object.
    UpdateStaging::Request request;
    request.zipPath = zipPath;
    request.packageUrl = package.url;
    request.sha256 = package.sha256;
    request.size = package.size;
    request.version = m_pendingRelease.version;
    request.installDir = m_programFolder;
    request.updatesDir = m_updatesFolder;
    request.fromVersion = m_installedVersion;
    request.pid = QCoreApplication::applicationPid();
    // Created and connected once, then given a new future for each preparation; a second
    // connection would handle one result twice.
    if (!m_stagingWatcher) {
        m_stagingWatcher = new QFutureWatcher<UpdateStaging::Result>(this);
        connect(m_stagingWatcher, &QFutureWatcher<UpdateStaging::Result>::finished, this,
                &UpdateController::onPreparationFinished);
    }
    m_stagingWatcher->setFuture(QtConcurrent::run([request]() { return UpdateStaging::prepare(request); }));
}

void UpdateController::onPreparationFinished()
{
    const UpdateStaging::Result result = m_stagingWatcher->result();
    // Cancelling does not interrupt the job: the phase stays Preparing until it ends, and even a
    // good result is then dropped without reaching m_staged.
    if (m_cancelRequested) {
        m_cancelRequested = false;
        setPhase(Idle);
        return;
    }
    if (result.ok) {
        // Stored before the phase changes, since ReadyToInstall is what lets install and
        // handOverToInstaller go on to use it.
        m_staged = result;
        setPhase(ReadyToInstall);
        emit installProgress(100, controllerText(QT_TRANSLATE_NOOP("UpdateController", "Ready to install.")));
        emit installFinished(true, QString());
        return;
    }
    qInfo().noquote() << "update preparation failed:" << result.error;
    failWith(result.error);
}

void UpdateController::cancel()
{
    switch (m_phase) {
    case Downloading:
        if (m_downloadTransfer) {
            // Set before the transfer is told to stop, so that onDownloadFinished sees a cancel
            // rather than a failure even if the end is reported from within that call.
            m_cancelRequested = true;
            m_downloadTransfer->cancel();
        }
        break;
    case Preparing:
        m_cancelRequested = true;
        break;
    case ReadyToInstall:
    case Failed:
        // No work is running in these two phases, so Idle is set at once. Disarming keeps the quit
        // hook, which stays connected, from starting the installer.
        m_installArmed = false;
        setPhase(Idle);
        break;
    case Idle:
        break;
    }
}
