#pragma once

#include "update/UpdateInformation.h"
#include "update/UpdateRelease.h"
#include "update/UpdateStaging.h"

#include <QDateTime>
#include <QFutureWatcher>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class HttpTransfer;

// The application's self-update client: checks the version list, downloads
// the chosen release and has it verified and staged on the thread pool, then
// hands it to the installer at quit and, at the next start, reads what the
// installer made of it (UpdateController_Handover.cpp).
class UpdateController : public QObject
{
    Q_OBJECT

public:
    enum Phase { Idle = 0, Downloading = 1, Preparing = 2, ReadyToInstall = 3, Failed = 4 };
    Q_ENUM(Phase)

    struct CheckResult
    {
        bool success = false;
        bool manual = false;
        bool networkFailure = false;
        QString message;
        bool updateAvailable = false;
        UpdateRelease release;
        bool skipped = false;
        QDateTime checkedAt;
    };

    // The installer's verdict on an earlier update; all empty when there is
    // nothing to report.
    struct UpdateResult
    {
        QString status;
        QString from;
        QString to;
        QString reason;
    };

    explicit UpdateController(QObject *parent = nullptr);
    ~UpdateController() override;

    void check(bool manual);
    void checkNow() { check(true); }
    void checkIfAutomatic();

    static QString updateUrl();
    static QString channel();
    static bool autoCheckEnabled();
    static QString skippedVersion();
    void setAutoCheck(bool on);
    void skipVersion(const QString &version);
    void clearSkippedVersion();

    void download(const UpdateRelease &release, bool olderVersion);
    void startPreparing(const QString &zipPath);
    void cancel();

    // True when the hand-over to the installer is armed for the quit.
    bool install();
    void disarmInstall() { m_installArmed = false; }
    bool isInstallArmed() const { return m_installArmed; }
    void handOverToInstaller();
    static void scheduleStartMarker(QObject *context, const QString &markerPath, int delayMs);
    // The verdict that the next start or the result poll is to tell; its
    // record stays until forgetUpdateResult.
    UpdateResult readUpdateResult();
    // Once the verdict's notice has been shown: its record goes (or, for a
    // roll-back whose journal could not be closed, is marked as told).
    void forgetUpdateResult(const UpdateResult &result);
    void recoverInterruptedUpdate();
    void cleanupUpdatesFolder();
    void syncUninstallDisplayVersion();

    // The program's command line; tests give one of their own.
    QStringList arguments() const { return m_arguments; }
    void setArguments(const QStringList &arguments) { m_arguments = arguments; }

    bool isInstalledFromPackage(QString *reason) const;
    QList<UpdateRelease> installableReleases() const;

    const UpdateInformation &information() const { return m_information; }
    bool hasInformation() const { return m_hasInformation; }
    Phase phase() const { return m_phase; }
    UpdateRelease pendingRelease() const { return m_pendingRelease; }
    bool pendingIsOlder() const { return m_pendingIsOlder; }
    UpdateStaging::Result staged() const { return m_staged; }
    QString installedVersion() const { return m_installedVersion; }
    QString platform() const { return m_platform; }

    QString programFolder() const { return m_programFolder; }
    void setProgramFolder(const QString &folder) { m_programFolder = folder; }
    QString updatesFolder() const { return m_updatesFolder; }
    void setUpdatesFolder(const QString &folder) { m_updatesFolder = folder; }
    QString downloadsFolder() const;
    QString backupsFolder() const;
    static QString presetsFolder();

    // Run before a download and before an install; a non-empty text refuses
    // the step with that text.
    void setPreInstallHook(std::function<QString()> hook) { m_preInstallHook = std::move(hook); }

signals:
    void checkStarted(bool manual);
    void checkFinished(const UpdateController::CheckResult &result);
    void skipChanged();
    void phaseChanged(UpdateController::Phase phase);
    void installProgress(int percent, const QString &text);
    void installFinished(bool ok, const QString &error);
    void closeRequested();

private:
    void onVersionListFetched(bool ok, const QByteArray &data, const QString &error);
    void onDownloadProgress(qint64 received, qint64 total);
    void onDownloadFinished(bool ok, const QString &path, const QString &error);
    void onPreparationFinished();
    void setPhase(Phase phase);
    void failWith(const QString &text);
    QString unfinishedUpdateRefusal() const;
    void removeResultFile();

    QString m_installedVersion;
    QString m_programFolder;
    QString m_updatesFolder;
    QString m_platform;
    QStringList m_arguments;
    std::function<QString()> m_preInstallHook;
    HttpTransfer *m_checkTransfer = nullptr;
    bool m_checking = false;
    bool m_checkIsManual = false;
    UpdateInformation m_information;
    bool m_hasInformation = false;
    Phase m_phase = Idle;
    UpdateRelease m_pendingRelease;
    bool m_pendingIsOlder = false;
    UpdateStaging::Result m_staged;
    QFutureWatcher<UpdateStaging::Result> *m_stagingWatcher = nullptr;
    HttpTransfer *m_downloadTransfer = nullptr;
    bool m_cancelRequested = false;
    bool m_installArmed = false;
    bool m_quitHookConnected = false;
};

Q_DECLARE_METATYPE(UpdateController::CheckResult)
