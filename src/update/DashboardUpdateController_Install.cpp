/*
 * Installs a Dashboard on the Pi over SSH as a chain of asynchronous steps: gather assets, prepare
 * a staging folder, upload, verify, install, clean up. The chosen model selects a v3 release or a
 * legacy bundle; both fill the shared asset list, after which one loop uploads an asset, compares
 * its SHA-256 on the Pi and advances currentAsset. Reaching the end of the list starts the install
 * script. Steps start their successor from their own callback, so the order lives in those
 * callbacks. The upload, verify and install callbacks stop once cancelRequested is set, and
 * failures end in otaFail.
 */
#include "update/DashboardUpdateController.h"

#include "app/MessageBoxes.h"
#include "app/SharedDataFolder.h"
#include "machine/PiTransfer.h"

#include <QAbstractButton>
#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMessageBox>
#include <QRegularExpression>

namespace {

// Files are hashed one MiB at a time, so a large program is not loaded into memory whole.
constexpr qint64 hashPieceBytes = 1024 * 1024;

// The name is fixed, so a new run finds and removes whatever an earlier run left in the same
// place.
const char v3StageFolder[] = "/home/pi/.inkvane_ota_v3";
// These two folders are the only candidates for a pi5 install; otaDetectRemoteDir picks one of
// them.
const char legacyReleaseFolder[] = "/home/pi/build-Dashboard-Desktop-Release";
const char legacyDebugFolder[] = "/home/pi/build-Dashboard-Desktop-Debug";

QString quotedArg(const QString &text)
{
    return DashboardUpdateController::shellQuote(text);
}

// Besides the program itself, only files under these three folders are installed from a v3
// release. Matching is case-sensitive, and prepareV3Assets skips other paths without reporting an
// error.
bool isV3ReleaseFile(const QString &path)
{
    return path.startsWith(QLatin1String("scripts/")) || path.startsWith(QLatin1String("Documents/"))
           || path.startsWith(QLatin1String("firmwareUpgrades/"));
}

} // namespace

// Returns the digest as lowercase hex. Callers must look at *ok, because a failed open or read
// gives only an empty string. An empty file is not a failure: it yields the digest of no data with
// *ok true, which is why prepareLegacyAssets tests sizes before hashing.
QString DashboardUpdateController::sha256OfFile(const QString &path, bool *ok)
{
    *ok = false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    while (!file.atEnd()) {
        const QByteArray piece = file.read(hashPieceBytes);
        // An empty piece has two meanings. With a file error the digest would cover only part of
        // the file, so the call fails; without one the data has simply ended.
        if (piece.isEmpty() && file.error() != QFileDevice::NoError)
            return QString();
        if (piece.isEmpty())
            break;
        hash.addData(piece);
    }
    *ok = true;
    return QString::fromLatin1(hash.result().toHex());
}

// Does nothing when the dialog is gone, so late callbacks may call it without a test of their own.
void DashboardUpdateController::setOtaStatus(const QString &text)
{
    if (dialog)
        dialog->setStatus(text);
}

// Entries are joined by newlines with none at the end: after two calls the log reads "Uploaded
// a.sh  ...  Done", a line break, then "Verified a.sh  ...  Done".
void DashboardUpdateController::completeOtaStep(const QString &stepName)
{
    if (!stepLog.isEmpty())
        stepLog += QLatin1Char('\n');
    stepLog += stepName + QStringLiteral("  ...  Done");
}

// Zeroing bytesTotal matters because the prepare methods add to it. Clearing remoteStage also
// turns cleanupRemote into a plain call of its continuation, so this must not run while a staging
// folder still has to be removed. The step log, target and remoteDir are left alone.
void DashboardUpdateController::resetOtaState()
{
    assets.clear();
    currentAsset = -1;
    bytesDone = 0;
    bytesTotal = 0;
    remoteStage.clear();
    remotePayload.clear();
    remoteBackup.clear();
}

// Fixes all choices for one run before any asset is gathered: installV3, programName, remoteDir
// and appDir are read by the prepare methods, so they must be set before prepareOtaAssets is
// called. A missing address ends the run before the generation counter or the dialog state
// changes.
void DashboardUpdateController::otaUpgradeDashboard()
{
    const QString address = dialog->ipAddress();
    cancelRequested = false;
    resetOtaState();
    if (address.isEmpty()) {
        MessageBoxes::warning(dialogParent, tr("IP Missing"), tr("Please enter Dashboard IP."));
        return;
    }
    ++stateGeneration;
    legacyInstallRunning = false;
    dialog->setUiState(DashboardUpdateDialog::Upgrading);
    const int model = dialog->modelChoice();
    // Choice 0 is pi4, 1 is pi5, and any other value falls through to pi5v3, the only one that
    // takes the v3 path.
    const QString modelWord =
        model == 0 ? QStringLiteral("pi4") : model == 1 ? QStringLiteral("pi5") : QStringLiteral("pi5v3");
    qDebug().noquote() << "OTA Upgrade - Pi Model:" << modelWord << "Resolution:"
                       << (dialog->screenChoice() == 0 ? QStringLiteral("1024x600") : QStringLiteral("800x480"));

    installV3 = modelWord == QLatin1String("pi5v3");
    programName = model == 0 ? QStringLiteral("Inkvane_DashBoard") : QStringLiteral("Dashboard");
    // The "pi@" prefix is exactly three characters, and otaStartTransfer cuts that many off again
    // to get the host.
    sshTarget = QStringLiteral("pi@") + address;
    // For pi5 the debug folder is only a starting value; otaDetectRemoteDir replaces it before
    // staging is prepared.
    remoteDir = model == 0   ? QStringLiteral("/home/pi/Inkvane_DashBoard")
                : model == 1 ? QLatin1String(legacyDebugFolder)
                             : QStringLiteral("/home/pi/Dashboard");
    appDir = programFolder();
    stepLog.clear();

    // The v3 check can answer much later. If stateGeneration has moved on by then, the answer
    // belongs to an abandoned run and must not touch the current one.
    const int generation = stateGeneration;
    prepareOtaAssets([this, model, generation](const QString &reason) {
        if (generation != stateGeneration)
            return;
        if (!reason.isEmpty()) {
            otaFail(reason);
            return;
        }
        if (model == 1) {
            setOtaStatus(tr("Detecting remote directory..."));
            otaDetectRemoteDir();
        } else {
            prepareRemoteStaging();
        }
    });
}

// Reports through ready, where an empty reason means success. The legacy path calls ready before
// this method returns, while a v3 release answers from the store's callback, so callers must have
// their state in place beforehand.
void DashboardUpdateController::prepareOtaAssets(const AssetsReady &ready)
{
    resetOtaState();
    QString reason;
    if (!installV3) {
        ready(prepareLegacyAssets(&reason) ? QString() : reason);
        return;
    }
    remoteStage = QLatin1String(v3StageFolder);
    remotePayload = remoteStage + QStringLiteral("/payload");
    remoteBackup = remoteStage + QStringLiteral("/backup");
    if (releaseFolder.isEmpty() || releaseFiles.isEmpty()) {
        ready(tr("No Dashboard 3.x release is ready. Press Download first."));
        return;
    }
    // The release is checked again, its files hashed in full, on the
    // store's worker: the window stays live, and a cancel or a quit stops
    // the check.
    checkInStore(releaseFolder, [this, ready](const DashboardReleaseStore::Release &release) {
        // adoptRelease has to succeed first, since prepareV3Assets builds its list from
        // releaseFolder and releaseFiles.
        QString reason;
        if (!adoptRelease(release, &reason))
            reason += tr(" Please download again.");
        else
            prepareV3Assets(&reason);
        ready(reason);
    });
}

// Turns the release's file list into assets with the program in front. On failure the asset list
// and bytesTotal stay untouched, because both are written only after all files have passed.
bool DashboardUpdateController::prepareV3Assets(QString *reason)
{
    OtaAssets others;
    OtaAsset program;
    bool programFound = false;
    // Paths become single names in the payload folder; two that meet there
    // would upload one file over the other.
    QHash<QString, QString> stagedNames;
    for (const DashboardBundleFile &file : qAsConst(releaseFiles)) {
        const bool isProgram = file.path == QLatin1String("Dashboard");
        if (!isProgram && !isV3ReleaseFile(file.path))
            continue;
        // The prefix test alone would accept "/home/pi/../x", which the second test refuses. A
        // trailing slash would name a folder instead of a file.
        if (!file.dest.startsWith(QLatin1String("/home/pi/")) || file.dest.contains(QLatin1String("/../"))
            || file.dest.contains(QLatin1String("/./")) || file.dest.endsWith(QLatin1Char('/'))) {
            *reason = tr("The Dashboard 3.x release names an unsafe place on the Pi (%1), so it was not used.")
                          .arg(file.dest);
            return false;
        }
        OtaAsset asset;
        asset.name = file.path;
        asset.localPath = releaseFolder + QLatin1Char('/') + file.path;
        // "scripts/run.sh" is staged as "scripts__run.sh", so the payload folder needs no
        // subfolders. The mapping can collide: "scripts/a/b" and "scripts/a__b" both become
        // "scripts__a__b", and the release is then refused.
        const QString stagedName = QString(file.path).replace(QLatin1Char('/'), QLatin1String("__"));
        if (stagedNames.contains(stagedName)) {
            *reason = tr("The Dashboard 3.x release names two files that cannot be told apart (%1), so it was not "
                         "used.")
                          .arg(stagedNames.value(stagedName) + tr(" and ") + file.path);
            return false;
        }
        stagedNames.insert(stagedName, file.path);
        asset.stagedPath = remotePayload + QLatin1Char('/') + stagedName;
        asset.destination = file.dest;
        asset.sha256 = file.sha256;
        asset.size = file.size;
        asset.mode = file.mode;
        asset.isProgram = isProgram;
        if (isProgram && !programFound) {
            program = asset;
            programFound = true;
        } else {
            others.append(asset);
        }
    }
    if (!programFound) {
        *reason = tr("The Dashboard 3.x release has no program in it. Please download again.");
        return false;
    }
    // The program is uploaded and verified first, whatever its position in the release.
    assets = OtaAssets{program} + others;
    for (const OtaAsset &asset : qAsConst(assets))
        bytesTotal += asset.size;
    return true;
}

// Builds the legacy list in a fixed order: shell scripts by name, then the program, then the
// firmware zip. Scripts and zip come from the application's scripts folder, the program from the
// shared data folder. Any missing, empty or unreadable file stops the run here, before the Pi is
// contacted.
bool DashboardUpdateController::prepareLegacyAssets(QString *reason)
{
    const QDir scripts(appDir + QStringLiteral("/scripts"));
    if (!scripts.exists()) {
        *reason = tr("Local OTA script bundle is missing. Rebuild Inkvane so appDir/scripts is packaged.");
        return false;
    }
    const QFileInfoList scriptFiles =
        scripts.entryInfoList({QStringLiteral("*.sh")}, QDir::Files, QDir::Name);
    if (scriptFiles.isEmpty()) {
        *reason = tr("No OTA shell scripts were found in appDir/scripts.");
        return false;
    }
    // The program name is part of the folder, so "Dashboard" and "Inkvane_DashBoard" installs use
    // separate staging folders.
    remoteStage = QStringLiteral("/home/pi/.inkvane_ota_") + programName;
    remotePayload = remoteStage + QStringLiteral("/payload");
    remoteBackup = remoteStage + QStringLiteral("/backup");

    OtaAssets list;
    bool ok = false;
    for (const QFileInfo &info : scriptFiles) {
        const QString name = info.fileName();
        if (!info.isFile()) {
            *reason = tr("Required OTA script is missing: ") + name;
            return false;
        }
        if (info.size() == 0) {
            *reason = tr("OTA script is empty: ") + name;
            return false;
        }
        OtaAsset asset;
        asset.sha256 = sha256OfFile(info.absoluteFilePath(), &ok);
        if (!ok) {
            *reason = tr("Failed to read OTA script for hashing: ") + name;
            return false;
        }
        asset.name = name;
        asset.localPath = info.absoluteFilePath();
        asset.stagedPath = remotePayload + QLatin1Char('/') + name;
        // Scripts go straight into the home folder and do not depend on remoteDir, so
        // refreshAssetDestinations leaves them as they are.
        asset.destination = QStringLiteral("/home/pi/") + name;
        asset.size = info.size();
        list.append(asset);
    }

    const QFileInfo programInfo(sharedDataFolder() + QLatin1Char('/') + programName);
    const QString quotedName = QLatin1Char('"') + programName + QLatin1Char('"');
    if (!programInfo.isFile()) {
        *reason = tr("Local file %1 is missing. Please re-download.").arg(quotedName);
        return false;
    }
    if (programInfo.size() == 0) {
        *reason = tr("Local file %1 is empty (0 KB). Please re-download.").arg(quotedName);
        return false;
    }
    OtaAsset program;
    program.sha256 = sha256OfFile(programInfo.absoluteFilePath(), &ok);
    if (!ok) {
        *reason = tr("Failed to read local file %1 for hashing.").arg(quotedName);
        return false;
    }
    program.name = programName;
    program.localPath = programInfo.absoluteFilePath();
    program.stagedPath = remotePayload + QLatin1Char('/') + programName;
    // Provisional for pi5, because remoteDir may still change; refreshAssetDestinations computes
    // it again.
    program.destination = remoteDir + QLatin1Char('/') + programName;
    program.size = programInfo.size();
    program.isProgram = true;
    list.append(program);

    const QFileInfo payloadInfo(appDir + QStringLiteral("/scripts/firmwareUpgrades.zip"));
    if (!payloadInfo.isFile()) {
        *reason = tr("Required firmware payload is missing: scripts/firmwareUpgrades.zip");
        return false;
    }
    if (payloadInfo.size() == 0) {
        *reason = tr("Firmware payload is empty: scripts/firmwareUpgrades.zip");
        return false;
    }
    OtaAsset payload;
    payload.sha256 = sha256OfFile(payloadInfo.absoluteFilePath(), &ok);
    if (!ok) {
        *reason = tr("Failed to read firmwareUpgrades.zip for hashing.");
        return false;
    }
    payload.name = QStringLiteral("firmwareUpgrades.zip");
    payload.localPath = payloadInfo.absoluteFilePath();
    payload.stagedPath = remotePayload + QStringLiteral("/firmwareUpgrades.zip");
    payload.destination = remoteDir + QStringLiteral("/firmwareUpgrades.zip");
    payload.size = payloadInfo.size();
    payload.isPayloadZip = true;
    payload.unzipDir = remoteDir;
    list.append(payload);

    assets = list;
    // Relies on resetOtaState having set bytesTotal to zero; a second pass without it would count
    // the files twice and halve the progress shown.
    for (const OtaAsset &asset : qAsConst(assets))
        bytesTotal += asset.size;
    return true;
}

// Asks the Pi where the pi5 program lives. A running process is preferred, through its /proc exe
// link; if none is found readlink fails and find searches both build folders. Detection never ends
// the run: a failed command or empty answer selects the debug folder.
void DashboardUpdateController::otaDetectRemoteDir()
{
    if (cancelRequested)
        return;
    const QString command = QStringLiteral("readlink /proc/$(pgrep -x ") + quotedArg(programName)
                            + QStringLiteral(" | head -1)/exe 2>/dev/null || find ")
                            + quotedArg(QLatin1String(legacyReleaseFolder)) + QLatin1Char(' ')
                            + quotedArg(QLatin1String(legacyDebugFolder)) + QStringLiteral(" -maxdepth 1 -name ")
                            + quotedArg(programName) + QStringLiteral(" -type f 2>/dev/null | head -1");
    runRemoteCommand(stagingProcess, sshTarget, bashCommand(command),
                     [this](bool ok, const QString &text) {
                         if (cancelRequested)
                             return;
                         // An answer such as "/home/pi/build-Dashboard-Desktop-Release/Dashboard"
                         // selects the release folder. Only the word is tested, and the result is
                         // one of the two constants, never the text sent by the Pi.
                         remoteDir = ok && text.trimmed().contains(QLatin1String("Release"))
                                         ? QLatin1String(legacyReleaseFolder)
                                         : QLatin1String(legacyDebugFolder);
                         qDebug().noquote() << "Detected remote dir:" << remoteDir;
                         completeOtaStep(tr("Detecting remote directory"));
                         prepareRemoteStaging();
                     },
                     false);
}

// Needed because the asset list is built before remoteDir is final. A v3 program keeps the
// destination given by its release.
void DashboardUpdateController::refreshAssetDestinations()
{
    for (OtaAsset &asset : assets) {
        if (asset.isProgram && !installV3)
            asset.destination = remoteDir + QLatin1Char('/') + programName;
        if (asset.isPayloadZip) {
            asset.destination = remoteDir + QStringLiteral("/firmwareUpgrades.zip");
            asset.unzipDir = remoteDir;
        }
    }
}

// Creates an empty staging folder, then starts the transfer loop. Destinations are refreshed
// first, since this is the point where remoteDir is settled for all models.
void DashboardUpdateController::prepareRemoteStaging()
{
    if (cancelRequested)
        return;
    refreshAssetDestinations();
    setOtaStatus(tr("Preparing remote staging..."));
    // Stops at the first failing command, so a folder that could not be created is reported here
    // and not as a later upload error.
    QStringList lines{QStringLiteral("set -e")};
    if (installV3) {
        // Counted in KiB, like the df output: three times the upload plus 10 MiB. For a 100 MiB
        // release that is 102400 * 3 + 10240 = 317440 KiB, shown as 317440 / 1024 + 1 = 311 MB.
        const qint64 needed = bytesTotal / 1024 * 3 + 10240;
        // A v3 install requires its folder to exist already, whereas the legacy branch creates it.
        // The old staging folder is removed before df runs, so its space counts as free.
        lines << QStringLiteral("[ -d %1 ] || { echo 'The Pi has no %2 folder.' >&2; exit 1; }")
                     .arg(quotedArg(remoteDir), remoteDir)
              << QStringLiteral("rm -rf ") + quotedArg(remoteStage)
              << QStringLiteral("mkdir -p ") + quotedArg(remotePayload) + QLatin1Char(' ') + quotedArg(remoteBackup)
              << QStringLiteral("avail=$(df -Pk /home/pi | awk 'NR==2{print $4}')")
              << QStringLiteral("[ \"$avail\" -gt %1 ] || { echo 'Not enough free space on the Pi (%2 MB needed).' "
                                ">&2; exit 1; }")
                     .arg(needed)
                     .arg(needed / 1024 + 1);
    } else {
        // The folders are made with sudo and thus belong to root; without the chown the upload,
        // which logs in as pi, could not write into them.
        lines << QStringLiteral("sudo mkdir -p ") + quotedArg(remoteDir)
              << QStringLiteral("sudo rm -rf ") + quotedArg(remoteStage)
              << QStringLiteral("sudo mkdir -p ") + quotedArg(remotePayload) + QLatin1Char(' ')
                     + quotedArg(remoteBackup)
              << QStringLiteral("sudo chown -R pi:pi ") + quotedArg(remoteStage);
    }
    runRemoteCommand(stagingProcess, sshTarget, bashCommand(lines.join(QLatin1Char('\n'))),
                     [this](bool ok, const QString &text) {
                         if (cancelRequested)
                             return;
                         if (!ok) {
                             otaFail(tr("Preparation failed: ") + text);
                             return;
                         }
                         completeOtaStep(tr("Preparing remote staging"));
                         currentAsset = 0;
                         bytesDone = 0;
                         otaStartTransfer();
                     },
                     false);
}

// One turn of the upload loop. otaVerifyTransfer advances currentAsset and calls this again; with
// three assets the indices 0, 1 and 2 are uploaded and index 3 leads to otaStartFinalize.
void DashboardUpdateController::otaStartTransfer()
{
    if (cancelRequested)
        return;
    if (currentAsset < 0 || currentAsset >= assets.size()) {
        otaStartFinalize();
        return;
    }
    // A copy, since the callbacks below run later and must not depend on the list staying
    // unchanged.
    const OtaAsset asset = assets.at(currentAsset);
    setOtaStatus(tr("Uploading %1...").arg(asset.name));
    dropTransfer(uploadProcess);
    dialog->setBusy(false);
    dialog->showProgress(true);
    updateUploadProgress(0);

    const QString pscp = appDir + QStringLiteral("/pscp");
    if (!QFileInfo(pscp).isExecutable()) {
        failDeployment(tr("Upload failed for %1.").arg(asset.name));
        return;
    }
    PiTransfer *transfer = createTransfer();
    transfer->setToolFolder(appDir);
    uploadProcess = transfer;
    connect(transfer, &PiTransfer::progress, this, [this, asset](int percent) {
        // Turns the percentage of this file into bytes: 50 percent of a 4000000 byte file adds
        // 2000000 to what earlier files contributed.
        updateUploadProgress(qBound(0, percent, 100) * asset.size / 100);
        setOtaStatus(tr("Uploading %1...").arg(asset.name));
    });
    connect(transfer, &PiTransfer::finished, this,
            [this, transfer, asset](PiTransfer::Operation, bool ok, const QString &, const QString &error) {
                // Clears the pointer only if it still names this transfer, so a newer one is not
                // lost. Deletion is deferred because the object is still emitting its signal.
                if (uploadProcess == transfer)
                    uploadProcess = nullptr;
                transfer->disconnect(this);
                transfer->deleteLater();
                if (cancelRequested)
                    return;
                if (!error.isEmpty())
                    qDebug().noquote() << "TRANSFER ERR:" << error;
                // A true ok is not enough: "Permission denied" or "FATAL ERROR" in the error text
                // also counts as failure. The timeout is tested before both, so it gets its own
                // message.
                const bool refused = error.contains(QLatin1String("Permission denied"), Qt::CaseInsensitive);
                if (transfer->timedOut()) {
                    failDeployment(tr("Upload failed for %1: the machine stopped responding.").arg(asset.name));
                } else if (ok && !refused && !error.contains(QLatin1String("FATAL ERROR"), Qt::CaseInsensitive)) {
                    bytesDone += asset.size;
                    // The file is already in bytesDone, so passing its size again would count it
                    // twice.
                    updateUploadProgress(0);
                    completeOtaStep(tr("Uploaded ") + asset.name);
                    otaVerifyTransfer();
                } else if (refused) {
                    failDeployment(tr("Upload failed for %1: Permission denied on remote host.").arg(asset.name));
                } else if (!error.trimmed().isEmpty()) {
                    failDeployment(tr("Upload failed for %1: %2").arg(asset.name, error.trimmed()));
                } else {
                    failDeployment(tr("Upload failed for %1.").arg(asset.name));
                }
            });
    const QString host = sshTarget.mid(3);
    transfer->copyFile(host, asset.localPath, asset.stagedPath, uploadSilenceMs);
}

// The argument covers only the current file; finished files come from bytesDone. With 50 of 200 MB
// done and 25 MB sent, the bar shows 37. It stops at 99 because 100 is reserved for otaSuccess,
// after installation and cleanup.
void DashboardUpdateController::updateUploadProgress(qint64 bytes)
{
    if (!dialog || bytesTotal <= 0)
        return;
    dialog->setBusy(false);
    dialog->showProgress(true);
    const double share = double(bytesDone + qMax<qint64>(0, bytes)) * 100.0 / double(bytesTotal);
    dialog->setProgress(qBound(0, int(share), 99));
}

// Hashes the staged copy on the Pi and compares it with the digest taken from the release or
// computed locally. Only a match moves the loop on, so installation never starts with an
// unverified asset.
void DashboardUpdateController::otaVerifyTransfer()
{
    if (cancelRequested)
        return;
    if (currentAsset < 0 || currentAsset >= assets.size()) {
        otaFail(tr("Verification failed: no OTA asset is active."));
        return;
    }
    const OtaAsset asset = assets.at(currentAsset);
    setOtaStatus(tr("Verifying %1...").arg(asset.name));
    runRemoteCommand(verifyProcess, sshTarget,
                     bashCommand(QStringLiteral("sha256sum ") + quotedArg(asset.stagedPath)
                                 + QStringLiteral(" | awk '{print $1}'")),
                     [this, asset](bool ok, const QString &text) {
                         if (cancelRequested)
                             return;
                         if (!ok) {
                             failDeployment(tr("Verification failed for ") + asset.name + QLatin1Char('.'));
                             return;
                         }
                         const QString digest =
                             text.trimmed().split(QRegularExpression(QStringLiteral("\\s+"))).value(0);
                         // An empty digest is tested separately: in a shell without pipefail the
                         // pipeline returns awk's status, so a failed sha256sum could still arrive
                         // here as ok.
                         if (digest.isEmpty() || digest.compare(asset.sha256, Qt::CaseInsensitive) != 0) {
                             failDeployment(tr("Verification failed for ") + asset.name + tr(": SHA-256 mismatch."));
                             return;
                         }
                         completeOtaStep(tr("Verified ") + asset.name);
                         ++currentAsset;
                         otaStartTransfer();
                     },
                     false);
}

// Runs after the last asset has been verified. The v3 branch reads its result from the script's
// output, while the legacy branch relies on the command's status and starts a rollback when it
// fails.
void DashboardUpdateController::otaStartFinalize()
{
    if (cancelRequested)
        return;
    if (installV3) {
        setOtaStatus(tr("Installing the Dashboard and restarting it on the Pi (about 30 s)..."));
        dialog->setBusy(true);
        runRemoteCommand(installProcess, sshTarget, v3InstallScript(assets, remoteDir, remoteStage),
                         [this](bool ok, const QString &text) {
                             if (cancelRequested)
                                 return;
                             const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
                             if (!ok) {
                                 // The last output line is taken as the cause, without its
                                 // "ERROR:" mark, so progress lines printed earlier do not reach
                                 // the user.
                                 QString reason = lines.isEmpty() ? text.trimmed() : lines.last().trimmed();
                                 reason.remove(QRegularExpression(QStringLiteral("^ERROR:\\s*")));
                                 failDeployment(tr("Installation failed: ") + reason + QLatin1Char('.'));
                                 return;
                             }
                             QString version;
                             for (const QString &line : lines) {
                                 const QString trimmed = line.trimmed();
                                 // "INSTALLED=" has ten characters, so "INSTALLED=3.1" gives
                                 // "3.1". If several such lines appear the last one wins; with
                                 // none the version stays empty and the general success text is
                                 // used.
                                 if (trimmed.startsWith(QLatin1String("INSTALLED=")))
                                     version = trimmed.mid(10);
                             }
                             if (dialog && !version.isEmpty())
                                 dialog->setVersionInfo(version, QString());
                             completeOtaStep(tr("Installing Dashboard ") + version);
                             cleanupRemote(
                                 [this, version] {
                                     // otaSuccess writes its own status text, so the more precise
                                     // one has to be set after it.
                                     otaSuccess();
                                     setOtaStatus(version.isEmpty()
                                                      ? tr("The new Dashboard is installed and running.")
                                                      : tr("Dashboard %1 is installed and running.").arg(version));
                                 },
                                 true);
                         },
                         false);
        return;
    }
    setOtaStatus(tr("Installing %1 scripts and %2...").arg(qMax(0, int(assets.size()) - 1)).arg(programName));
    // Set before the command starts, because the callback that clears it may run before
    // runRemoteCommand returns.
    legacyInstallRunning = true;
    runRemoteCommand(installProcess, sshTarget, legacyInstallScript(assets, programName, remoteBackup),
                     [this](bool ok, const QString &text) {
                         legacyInstallRunning = false;
                         if (cancelRequested)
                             return;
                         if (!ok) {
                             rollbackLegacyInstall(text);
                             return;
                         }
                         completeOtaStep(tr("Installing payload"));
                         cleanupRemote([this] { otaSuccess(); }, true);
                     },
                     false);
    // A tool that could not start answers at once.
    if (!installProcess)
        legacyInstallRunning = false;
}

// Restores the backed-up files after a failed legacy install. The run still ends as failed when
// this succeeds, with the first error kept in the message.
void DashboardUpdateController::rollbackLegacyInstall(const QString &reason)
{
    setOtaStatus(tr("Install failed. Rolling back..."));
    runRemoteCommand(rollbackProcess, sshTarget, legacyRollbackScript(assets, remoteBackup),
                     [this, reason](bool ok, const QString &text) {
                         if (cancelRequested)
                             return;
                         if (!ok) {
                             // Staging is deliberately not cleaned here: it contains the backup
                             // folder, which is now needed for recovery by hand.
                             otaFail(tr("Installation failed: ") + reason + tr(". Rollback also failed: ") + text
                                     + tr(". Remote recovery files were left in ") + remoteStage
                                     + QLatin1Char('.'));
                             return;
                         }
                         completeOtaStep(tr("Rolling back installed files"));
                         cleanupRemote(
                             [this, reason] {
                                 otaFail(tr("Installation failed: ") + reason + tr(". Previous files were restored."));
                             },
                             true);
                     },
                     true);
}

// Legacy staging was created with sudo and is removed the same way; v3 staging was created without
// it.
QString DashboardUpdateController::remoteCleanupCommand() const
{
    return bashCommand((installV3 ? QStringLiteral("rm -rf ") : QStringLiteral("sudo rm -rf "))
                       + quotedArg(remoteStage));
}

// Removes the staging folder, then runs the continuation. A failed removal is only logged, so
// leftover files cannot hide the real outcome of the run. Without a staging folder or target the
// continuation runs at once.
void DashboardUpdateController::cleanupRemote(const std::function<void()> &continuation, bool force)
{
    if (remoteStage.isEmpty() || sshTarget.isEmpty()) {
        if (continuation)
            continuation();
        return;
    }
    runRemoteCommand(cleanupProcess, sshTarget, remoteCleanupCommand(),
                     [continuation](bool ok, const QString &text) {
                         if (!ok)
                             qDebug().noquote() << "Remote OTA cleanup failed:" << text;
                         if (continuation)
                             continuation();
                     },
                     force);
}

// Used once staging exists: the failure is shown only after the cleanup has answered. Errors
// before that point go to otaFail directly.
void DashboardUpdateController::failDeployment(const QString &reason)
{
    setOtaStatus(tr("Cleaning up failed deployment..."));
    cleanupRemote([this, reason] { otaFail(reason); }, true);
}

// Only updates the dialog. It leaves the Pi untouched, so remote files must have been dealt with
// before the call.
void DashboardUpdateController::otaFail(const QString &reason)
{
    if (!dialog)
        return;
    dialog->setUiState(DashboardUpdateDialog::Failed);
    dialog->setStatus(tr("Failed: ") + reason);
}

void DashboardUpdateController::otaSuccess()
{
    if (!dialog)
        return;
    dialog->setProgress(100);
    dialog->setStatus(tr("Deployment Complete!"));
    dialog->showProgress(true);
    // The box is kept in a member and reused if it is still open, so a second success does not
    // stack another window. It is not modal and leaves the main window usable.
    if (!successBox) {
        successBox = new QMessageBox(QMessageBox::Information, tr("Deployment Complete"), tr("Deployment Complete!"),
                                     QMessageBox::Ok, dialogParent ? dialogParent->window() : nullptr,
                                     Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
        successBox->setModal(false);
    } else {
        successBox->setIcon(QMessageBox::Information);
        successBox->setWindowTitle(tr("Deployment Complete"));
        successBox->setText(tr("Deployment Complete!"));
        successBox->setStandardButtons(QMessageBox::Ok);
    }
    // The connection is requested on each success; without UniqueConnection a reused box would
    // call otaFinishCleanup several times for one click.
    connect(successBox.data(), &QMessageBox::buttonClicked, this, &DashboardUpdateController::otaFinishCleanup,
            Qt::UniqueConnection);
    successBox->show();
}

// Ends a successful run when the user presses the box's button. Clearing the pointer at once
// matters because deleteLater destroys the box only later, and otaSuccess must not reuse it in
// between.
void DashboardUpdateController::otaFinishCleanup()
{
    if (successBox) {
        successBox->deleteLater();
        successBox = nullptr;
    }
    dialog->setUiState(DashboardUpdateDialog::Idle);
    resetOtaState();
}
