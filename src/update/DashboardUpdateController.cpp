#include "update/DashboardUpdateController.h"

#include "app/MessageBoxes.h"
#include "app/SharedDataFolder.h"

#include <QDebug>
#include <QFile>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslSocket>
#include <QTimer>
#include <QWidget>

namespace {

constexpr int dashboardProcessWaitMs = 300;
constexpr int dashboardStepDelayMs = 700;

QString legacyProgramName(const QString &model)
{
    return model == QLatin1String("pi4") ? QStringLiteral("Inkvane_DashBoard") : QStringLiteral("Dashboard");
}

} // namespace

DashboardUpdateController::DashboardUpdateController(QWidget *dialogParent, QObject *parent)
    : QObject(parent)
    , dialogParent(dialogParent)
{
    dialog = new DashboardUpdateDialog(dialogParent);

    connect(&sshProcess, &QProcess::readyReadStandardOutput, this, &DashboardUpdateController::hostKeyReadOutput);
    connect(&sshProcess, &QProcess::errorOccurred, this, &DashboardUpdateController::handleHostKeyError);
    connect(&sshProcess, &QProcess::readyReadStandardError, this, &DashboardUpdateController::hostKeyReadError);
    connect(&sshProcess, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            &DashboardUpdateController::hostKeyProcessExitStatus);
    connect(dialog, &DashboardUpdateDialog::startDownloadClicked, this, &DashboardUpdateController::downloadDashboard);
    connect(dialog, &DashboardUpdateDialog::checkIpClicked, this, &DashboardUpdateController::checkIpAddress);
    connect(dialog, &DashboardUpdateDialog::upgradeClicked, this, &DashboardUpdateController::otaUpgradeDashboard);
    connect(dialog, &DashboardUpdateDialog::cancelClicked, this,
            &DashboardUpdateController::cancelDashboardOperations);
    connect(dialog, &DashboardUpdateDialog::closeConfigPage, this,
            &DashboardUpdateController::discardUpdateDashboardPanel);
    connect(dialog, &DashboardUpdateDialog::piModelChanged, this, &DashboardUpdateController::onPiModelChanged);
    connect(dialog, &DashboardUpdateDialog::resolutionChanged, this,
            &DashboardUpdateController::onResolutionChanged);
}

DashboardUpdateController::~DashboardUpdateController()
{
    if (downloadProcess) {
        downloadProcess->disconnect(this);
        downloadProcess->kill();
        downloadProcess->waitForFinished(dashboardProcessWaitMs);
    }
    if (reply) {
        reply->disconnect(this);
        reply->abort();
    }
    sshProcess.disconnect(this);
    if (sshProcess.state() != QProcess::NotRunning) {
        sshProcess.kill();
        sshProcess.waitForFinished(dashboardProcessWaitMs);
    }
    // The main window takes its dialog along; without one nobody else would.
    if (!dialogParent)
        delete dialog;
}

bool DashboardUpdateController::tlsAvailable() const
{
    return QSslSocket::supportsSsl();
}

void DashboardUpdateController::openDashboardPage()
{
    if (!dialog->isBusy())
        dialog->resetUi();
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

void DashboardUpdateController::setStateLater(int delayMs, DashboardUpdateDialog::UiState state)
{
    const int generation = stateGeneration;
    QTimer::singleShot(delayMs, this, [this, generation, state] {
        if (generation != stateGeneration)
            return;
        dialog->setUiState(state);
        if (state == DashboardUpdateDialog::Idle)
            resetInstallState();
    });
}

void DashboardUpdateController::cancelDashboardOperations()
{
    cancelRequested = true;
    ++stateGeneration;
    dialog->setUiState(DashboardUpdateDialog::Cancelled);
    if (completionBox)
        completionBox->hide();
    dropRunningReply();
    if (network) {
        network->deleteLater();
        network = nullptr;
    }
    if (downloadProcess) {
        downloadProcess->disconnect(this);
        downloadProcess->kill();
        downloadProcess->waitForFinished(dashboardProcessWaitMs);
        QFile::remove(sharedDataFolder() + QLatin1Char('/') + legacyProgramName(piModel) + QStringLiteral(".part"));
        downloadProcess->deleteLater();
        downloadProcess = nullptr;
    }
    for (QProcess **handle : {&detectProcess, &prepareProcess, &uploadProcess, &verifyProcess, &finalizeProcess,
                              &cleanupProcess, &versionProcess}) {
        if (!*handle)
            continue;
        if ((*handle)->state() != QProcess::NotRunning) {
            (*handle)->kill();
            (*handle)->waitForFinished(dashboardProcessWaitMs);
        }
        (*handle)->deleteLater();
        *handle = nullptr;
    }
    if (progressTimer) {
        progressTimer->stop();
        progressTimer->deleteLater();
        progressTimer = nullptr;
    }
    if (sshProcess.state() != QProcess::NotRunning) {
        sshProcess.kill();
        sshProcess.waitForFinished(dashboardProcessWaitMs);
    }
    setStateLater(dashboardStepDelayMs, DashboardUpdateDialog::Idle);
}

void DashboardUpdateController::dropRunningReply()
{
    if (reply) {
        reply->disconnect(this);
        if (reply->isRunning())
            reply->abort();
        reply->deleteLater();
        reply = nullptr;
    }
    if (downloadOutput) {
        if (downloadOutput->isOpen())
            downloadOutput->close();
        if (cancelRequested)
            downloadOutput->remove();
        downloadOutput->deleteLater();
        downloadOutput = nullptr;
    }
}

void DashboardUpdateController::dropRunningCurl()
{
    if (!downloadProcess)
        return;
    downloadProcess->disconnect(this);
    downloadProcess->kill();
    downloadProcess->deleteLater();
    downloadProcess = nullptr;
}

void DashboardUpdateController::showFailure(const QString &text)
{
    dialog->setUiState(DashboardUpdateDialog::Failed);
    dialog->setStatus(text);
}

void DashboardUpdateController::onPiModelChanged(int model)
{
    piModel = model == 0 ? QStringLiteral("pi4") : model == 1 ? QStringLiteral("pi5") : QStringLiteral("pi5v3");
    qDebug() << "Pi Model selected:" << piModel;
}

void DashboardUpdateController::onResolutionChanged(int res)
{
    screenResolution = res != 0 ? QStringLiteral("800x480") : QStringLiteral("1024x600");
    qDebug() << "Resolution selected:" << screenResolution;
}

void DashboardUpdateController::discardUpdateDashboardPanel()
{
    if (dialog->isBusy())
        cancelDashboardOperations();
    dialog->hide();
}

void DashboardUpdateController::resetInstallState()
{
    installStep.clear();
    uploadFiles.clear();
    uploadIndex = -1;
    uploadedBytes = 0;
    totalUploadBytes = 0;
}

void DashboardUpdateController::clearCurrentRelease()
{
    releaseVersion.clear();
    releaseFolder.clear();
    releaseFiles.clear();
}

// The controller check and the install come with the Check and Upgrade
// steps; until then Check does nothing and Upgrade stops at the address.
void DashboardUpdateController::otaUpgradeDashboard()
{
    cancelRequested = false;
    resetInstallState();
    if (dialog->ipAddress().isEmpty()) {
        MessageBoxes::warning(dialogParent, tr("IP Missing"), tr("Please enter Dashboard IP."));
        return;
    }
}

void DashboardUpdateController::otaDetectRemoteDir() {}
void DashboardUpdateController::otaStartTransfer() {}
void DashboardUpdateController::otaVerifyTransfer() {}
void DashboardUpdateController::setOtaStatus(const QString &) {}
void DashboardUpdateController::completeOtaStep(const QString &) {}
void DashboardUpdateController::otaStartFinalize() {}
void DashboardUpdateController::otaSuccess() {}
void DashboardUpdateController::otaFail(const QString &) {}

void DashboardUpdateController::otaFinishCleanup()
{
    if (completionBox) {
        completionBox->deleteLater();
        completionBox = nullptr;
    }
    dialog->setUiState(DashboardUpdateDialog::Idle);
    resetInstallState();
}

void DashboardUpdateController::checkIpAddress() {}
void DashboardUpdateController::hostKeyReadOutput() {}
void DashboardUpdateController::hostKeyReadError() {}
void DashboardUpdateController::hostKeyProcessExitStatus(int, QProcess::ExitStatus) {}
void DashboardUpdateController::handleHostKeyError(QProcess::ProcessError) {}
