#pragma once

#include "update/BoundedDownload.h"
#include "update/DashboardRelease.h"
#include "update/DashboardReleaseStore.h"
#include "update/DashboardUpdateDialog.h"
#include "update/OtaAsset.h"

#include <QFutureWatcher>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

class BoundedDownload;
class PiTransfer;
class QMessageBox;
class QNetworkAccessManager;
class QTemporaryFile;
class QTimer;
class QWidget;

// Leads the user through the dashboard update of the machine's controller:
// Download brings the chosen Dashboard onto this PC (the legacy program, or a
// checked 3.x release), Check tests the controller's address, and Upgrade
// installs it there. Owns its dialog, which it shows and hides but never
// destroys.
class DashboardUpdateController : public QObject
{
    Q_OBJECT
public:
    DashboardUpdateController(QWidget *dialogParent, QObject *parent = nullptr);
    ~DashboardUpdateController() override;

    DashboardUpdateDialog *updateDialog() const { return dialog; }

    QString releaseStoreFolder() const;
    // Blocking, on the caller's thread. The dialog's steps never call these:
    // they unpack and check on the store's worker (runInStore).
    bool unpackRelease(const QString &zipPath, const QString &version, QString *error);
    bool checkRelease(const QString &folder, QString *error);

    QString currentReleaseVersion() const { return releaseVersion; }
    QString currentReleaseFolder() const { return releaseFolder; }
    DashboardBundleFiles currentReleaseFiles() const { return releaseFiles; }

    // The text in single quotes for the controller's shell: any text stays
    // one word there.
    static QString shellQuote(const QString &text);
    // "bash -lc " and the quoted script.
    static QString bashCommand(const QString &script);
    // Lower-case hex SHA-256 of a local file, read in pieces of 1 MiB; empty
    // and not ok when it cannot be read.
    static QString sha256OfFile(const QString &path, bool *ok);

    // The bash commands that put an uploaded Dashboard in place on the
    // controller, built from the upgrade's files (in upload order) and folders.
    static QString legacyInstallScript(const OtaAssets &assets, const QString &programName,
                                       const QString &remoteBackup);
    static QString legacyRollbackScript(const OtaAssets &assets, const QString &remoteBackup);
    static QString v3InstallScript(const OtaAssets &assets, const QString &remoteDir, const QString &remoteStage);

public slots:
    void openDashboardPage();
    void cancelDashboardOperations();
    void downloadDashboard();
    void otaUpgradeDashboard();
    void otaDetectRemoteDir();
    void otaStartTransfer();
    void otaVerifyTransfer();
    void setOtaStatus(const QString &text);
    void completeOtaStep(const QString &stepName);
    void otaStartFinalize();
    void otaSuccess();
    void otaFail(const QString &reason);
    void otaFinishCleanup();
    void checkIpAddress();
    void hostKeyReadOutput();
    void hostKeyReadError();
    void hostKeyProcessExitStatus(int exitCode, QProcess::ExitStatus exitStatus);
    void handleHostKeyError(QProcess::ProcessError error);
    void onPiModelChanged(int model);
    void onResolutionChanged(int res);
    void discardUpdateDashboardPanel();

protected:
    // The program's own folder, where TF.cmd, plink, pscp and the legacy
    // scripts are taken from (never from the search path).
    virtual QString programFolder() const;
    // The controller's SSH port, probed before the login test.
    virtual quint16 sshPort() const;
    // A fresh transfer object for one remote command or upload.
    virtual PiTransfer *createTransfer();
    // Starts the login test's command interpreter.
    virtual void startLoginTool(QProcess &process, const QString &program, const QStringList &arguments);

    // Time limits of the login test, of an upload's silence and of a remote command.
    int loginTimeoutMs = 10000;
    int uploadSilenceMs = 90000;
    int remoteCommandTimeoutMs = 300000;
    // How long a download on Qt's road may go without data, as curl's road
    // gives up below 1 KiB/s for 60 s.
    int downloadSilenceMs = 60000;

    // Whether downloads go through Qt's network access (TLS is available to
    // it) or through curl.
    virtual bool tlsAvailable() const;

private:
    using RemoteDone = std::function<void(bool ok, const QString &text)>;
    using DownloadDone = std::function<void(bool ok, const QString &error)>;

    void showFailure(const QString &text);
    void downloadLegacyWithQt(const QString &url, const QString &savePath);
    void downloadLegacyWithCurl(const QString &url, const QString &savePath);
    void legacyDownloadReady();
    void readLatestRelease();
    void useReleaseManifest(const QString &manifestPath);
    void downloadBundle(const DashboardReleaseManifest &manifest);
    // Verifies, unpacks and checks a downloaded bundle on the store's
    // thread; the result is adopted here, on this object's thread.
    void installDownloadedRelease(const QString &zipPath, const DashboardReleaseManifest &manifest);
    void installUnpackedRelease(const DashboardReleaseStore::Release &release);
    using StoreWork = std::function<DashboardReleaseStore::Release(const DashboardReleaseStore::Progress &progress)>;
    using StoreDone = std::function<void(const DashboardReleaseStore::Release &release)>;
    // Runs work that unpacks or hashes on a worker thread, one at a time,
    // stoppable through its progress (shown between 95 and 99 % when
    // `showsProgress`); `done` runs here once it ended, unless the step was
    // cancelled or replaced meanwhile.
    void runInStore(StoreWork work, bool showsProgress, StoreDone done);
    // Checks the release in `folder` on the store's worker (its files are
    // hashed in full), stoppable at its next piece; `done` runs here with
    // what the check found, as runInStore tells it.
    void checkInStore(const QString &folder, StoreDone done);
    // Stops the store's work under way and waits for its worker: it never
    // writes into a folder a later step uses. A check or an unpacking hears
    // the stop within a piece.
    void stopUnpacking();
    // Makes a checked release current (the release that clears it, clears it).
    bool adoptRelease(const DashboardReleaseStore::Release &release, QString *error);
    void useLocalRelease(const QString &reason);
    void releaseReady(const QString &message);
    // Every download goes to destination + ".part" first, replaces
    // destination once complete and stops past `bound`, whatever length the
    // server announced.
    void downloadFile(const QString &url, const QString &destination, int progressFrom, int progressTo, qint64 bound,
                      DownloadDone done);
    // A fresh download in `download`, on the road tlsAvailable() picks, for
    // the caller to connect and start with fileRequest().
    BoundedDownload *newDownload();
    BoundedDownload::Request fileRequest(const QString &url, const QString &destination, qint64 bound);
    // The failure of a finished download as the 3.x steps tell it.
    QString downloadError(const BoundedDownload &finished, const QString &curlLog) const;
    // Stops the running download without a word; `removePart` takes its
    // ".part" along when it ran on the Qt road.
    void dropRunningDownload(bool removePart);
    void clearCurrentRelease();
    void setStateLater(int delayMs, DashboardUpdateDialog::UiState state);
    static QStringList curlOptions();
    static QString curlFailureLine(const QString &log, int exitCode);

    // Controller check
    void startLoginTest(bool probeOk);
    void runLoginTool();
    void continueAfterLogin(const QString &message);
    void detectInstalledDashboard();
    void reportInstalledDashboard(bool ok, const QString &text);
    void runRemoteCommand(PiTransfer *&slot, const QString &target, const QString &command, RemoteDone done,
                          bool force);
    void dropTransfer(PiTransfer *&slot);
    QString checkedAddress() const;
    QString loginFirstContactKey() const;

    // Transfer and install
    // `ready` gets an empty reason once the upgrade's files are known and
    // checked, else the reason they are not: at once for the legacy
    // program, and once the 3.x release's check on the store's worker has
    // ended (never, when it was stopped).
    using AssetsReady = std::function<void(const QString &reason)>;
    void prepareOtaAssets(const AssetsReady &ready);
    // The assets of the current 3.x release, checked already.
    bool prepareV3Assets(QString *reason);
    bool prepareLegacyAssets(QString *reason);
    void prepareRemoteStaging();
    void refreshAssetDestinations();
    void updateUploadProgress(qint64 bytes);
    void cleanupRemote(const std::function<void()> &continuation, bool force);
    QString remoteCleanupCommand() const;
    void failDeployment(const QString &reason);
    void rollbackLegacyInstall(const QString &reason);
    void resetOtaState();

    QWidget *dialogParent = nullptr;
    DashboardUpdateDialog *dialog = nullptr;
    QPointer<BoundedDownload> download;
    QFutureWatcher<DashboardReleaseStore::Release> *unpackWatcher = nullptr;
    std::shared_ptr<std::atomic<bool>> unpackStop;
    QString legacyCurlLog;
    QProcess sshProcess;
    QNetworkAccessManager *network = nullptr;
    QTimer *progressTimer = nullptr;
    bool cancelRequested = false;
    // Controller check
    bool sshErrorSeen = false;
    QString sshOutput;
    QString sshErrors;
    QString lastCheckAddress;
    bool loginKeyRetried = false;
    int checkGeneration = 0;
    // Drops the time limit of a login test that was replaced.
    int loginGeneration = 0;
    QTemporaryFile *loginPasswordFile = nullptr;
    // One slot per kind of remote command; a new command replaces its kind's.
    PiTransfer *inspectProcess = nullptr;
    PiTransfer *stagingProcess = nullptr;
    PiTransfer *uploadProcess = nullptr;
    PiTransfer *verifyProcess = nullptr;
    PiTransfer *installProcess = nullptr;
    PiTransfer *rollbackProcess = nullptr;
    PiTransfer *cleanupProcess = nullptr;
    // Transfer and install
    bool installV3 = false;
    // The legacy install script runs: its backups must stay for a rollback.
    bool legacyInstallRunning = false;
    QString releaseVersion;
    QString releaseFolder;
    DashboardBundleFiles releaseFiles;
    OtaAssets assets;
    int currentAsset = -1;
    qint64 bytesDone = 0;
    qint64 bytesTotal = 0;
    QString stepLog;
    QPointer<QMessageBox> successBox;
    QString sshTarget;
    QString remoteDir;
    QString programName;
    QString appDir;
    QString remoteStage;
    QString remotePayload;
    QString remoteBackup;
    QString piModel = QStringLiteral("pi4");
    QString screenResolution = QStringLiteral("1024x600");
    // Drops a pending state change once the step it ended is replaced.
    int stateGeneration = 0;
};
