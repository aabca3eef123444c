#pragma once

#include "update/DashboardRelease.h"
#include "update/DashboardUpdateDialog.h"

#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>

class QFile;
class QMessageBox;
class QNetworkAccessManager;
class QNetworkReply;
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
    bool unpackRelease(const QString &zipPath, const QString &version, QString *error);
    bool checkRelease(const QString &folder, QString *error);

    QString currentReleaseVersion() const { return releaseVersion; }
    QString currentReleaseFolder() const { return releaseFolder; }
    DashboardBundleFiles currentReleaseFiles() const { return releaseFiles; }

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
    // Whether downloads go through Qt's network access (TLS is available to
    // it) or through curl.
    virtual bool tlsAvailable() const;

private:
    using DownloadDone = std::function<void(bool ok, const QString &error)>;
    struct DownloadCompletion
    {
        QString part;
        QString destination;
        DownloadDone done;
        void finish(bool ok, const QString &error) const;
    };

    void showFailure(const QString &text);
    void downloadLegacyWithQt(const QString &url, const QString &savePath);
    void downloadLegacyWithCurl(const QString &url, const QString &savePath);
    void legacyDownloadReady();
    void readLatestRelease();
    void useReleaseManifest(const QString &manifestPath);
    void installDownloadedRelease(const QString &zipPath, const QString &version);
    void useLocalRelease(const QString &reason);
    void releaseReady(const QString &message);
    void downloadFile(const QString &url, const QString &destination, int progressFrom, int progressTo,
                      DownloadDone done);
    void downloadFileWithQt(const QString &url, const DownloadCompletion &completion, int progressFrom,
                            int progressTo);
    void downloadFileWithCurl(const QString &url, const DownloadCompletion &completion, int progressFrom,
                              int progressTo);
    void dropRunningReply();
    void dropRunningCurl();
    void clearCurrentRelease();
    void resetInstallState();
    void setStateLater(int delayMs, DashboardUpdateDialog::UiState state);
    static QStringList curlArguments(const QString &part, const QString &url);
    static QString curlFailureLine(const QString &log, int exitCode);

    QWidget *dialogParent = nullptr;
    DashboardUpdateDialog *dialog = nullptr;
    QProcess *downloadProcess = nullptr;
    QString legacyCurlLog;
    QProcess sshProcess;
    QNetworkAccessManager *network = nullptr;
    QNetworkReply *reply = nullptr;
    QFile *downloadOutput = nullptr;
    QTimer *progressTimer = nullptr;
    bool hostKeyChecking = false;
    bool cancelRequested = false;
    QString hostKeyOutput;
    QString hostKeyError;
    QProcess *detectProcess = nullptr;
    QProcess *prepareProcess = nullptr;
    QProcess *uploadProcess = nullptr;
    QProcess *verifyProcess = nullptr;
    QProcess *finalizeProcess = nullptr;
    QProcess *cleanupProcess = nullptr;
    QProcess *versionProcess = nullptr;
    bool installV3 = false;
    QString releaseVersion;
    QString releaseFolder;
    DashboardBundleFiles releaseFiles;
    QString installStep;
    QStringList uploadFiles;
    int uploadIndex = -1;
    qint64 uploadedBytes = 0;
    qint64 totalUploadBytes = 0;
    QPointer<QMessageBox> completionBox;
    QString sshTarget;
    QString remoteDir;
    QString programName;
    QString appDir;
    QString remoteStageDir;
    QString remoteBackupDir;
    QString remoteBundleDir;
    QString piModel = QStringLiteral("pi4");
    QString screenResolution = QStringLiteral("1024x600");
    // Drops a pending state change once the step it ended is replaced.
    int stateGeneration = 0;
};
