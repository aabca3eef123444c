/*
 * Connects the update dialog to the steps behind it, and sets up, cancels and tears down what
 * those steps run: a download, the store's worker, remote transfers and the login process.
 * Cancelling silences each of them before or while stopping it, so that no late signal is taken
 * for a failure. Delayed calls are not tracked; they carry the generation number they were made
 * with and do nothing once it has moved on. A cancelled step shows as Cancelled for a moment
 * before the dialog returns to Idle.
 */
#include "update/DashboardUpdateController.h"

#include "app/MessageBoxes.h"
#include "app/SharedDataFolder.h"
#include "machine/PiTransfer.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QSignalBlocker>
#include <QSslSocket>
#include <QTemporaryFile>
#include <QTimer>
#include <QWidget>

namespace {

// Limits how long the thread stands still after killing the login process, both on cancelling and
// on destruction.
constexpr int dashboardProcessWaitMs = 300;
constexpr int dashboardStepDelayMs = 700;

// Only "pi4" has a name of its own; "pi5" and "pi5v3" share the other. Cancelling derives the name
// of curl's ".part" file from this too.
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

    // The login process is a member used again for each test, so it is connected once here, while
    // transfers are created afresh for each command.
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
    // Its own destructor stops curl within 500 ms.
    delete download.data();
    // Waits for the worker, so it cannot outlive the object that started it.
    stopUnpacking();
    // Killing the process would otherwise emit its error and exit signals into slots of an object
    // being destroyed.
    sshProcess.disconnect(this);
    // Pointers to the members, because dropTransfer() takes the slot itself by reference.
    // cancelDashboardOperations() holds the same list, so a new slot belongs in both.
    for (PiTransfer **slot : {&inspectProcess, &stagingProcess, &uploadProcess, &verifyProcess, &installProcess,
                              &rollbackProcess, &cleanupProcess})
        dropTransfer(*slot);
    if (sshProcess.state() != QProcess::NotRunning) {
        sshProcess.kill();
        sshProcess.waitForFinished(dashboardProcessWaitMs);
    }
    // The main window takes its dialog along; without one nobody else would.
    if (!dialogParent)
        delete dialog;
}

QString DashboardUpdateController::programFolder() const
{
    return QCoreApplication::applicationDirPath();
}

quint16 DashboardUpdateController::sshPort() const
{
    return 22;
}

PiTransfer *DashboardUpdateController::createTransfer()
{
    return new PiTransfer(this);
}

void DashboardUpdateController::startLoginTool(QProcess &process, const QString &program,
                                               const QStringList &arguments)
{
    process.start(program, arguments, QIODevice::ReadWrite);
}

bool DashboardUpdateController::tlsAvailable() const
{
    // False when Qt finds no usable TLS library at run time; downloads then take the curl road.
    return QSslSocket::supportsSsl();
}

void DashboardUpdateController::openDashboardPage()
{
    // Opening the page again during a running step must not wipe what that step shows.
    if (!dialog->isBusy())
        dialog->resetUi();
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

void DashboardUpdateController::setStateLater(int delayMs, DashboardUpdateDialog::UiState state)
{
    // If 4 is noted here and a cancel raises the counter to 5, the timer finds 4 against 5 and
    // leaves the dialog alone. With this object as context, the timer's call is also dropped on
    // destruction.
    const int generation = stateGeneration;
    QTimer::singleShot(delayMs, this, [this, generation, state] {
        if (generation != stateGeneration)
            return;
        dialog->setUiState(state);
        if (state == DashboardUpdateDialog::Idle)
            resetOtaState();
    });
}

void DashboardUpdateController::cancelDashboardOperations()
{
    cancelRequested = true;
    // Must come before setStateLater() at the end: that call notes the new number, and raising it
    // afterwards would drop the return to Idle as well.
    ++stateGeneration;
    dialog->setUiState(DashboardUpdateDialog::Cancelled);
    if (successBox)
        successBox->hide();
    // Asked now, because dropRunningDownload() empties `download`.
    const bool curlRunning = download && download->isRunning() && download->road() == BoundedDownload::CurlRoad;
    dropRunningDownload(true);
    // The worker stops at its next piece; its end is told nowhere.
    if (unpackStop)
        unpackStop->store(true);
    if (network) {
        network->deleteLater();
        network = nullptr;
    }
    // dropRunningDownload() removes a part file on the Qt road only, so curl's is removed here,
    // after its download was abandoned.
    if (curlRunning)
        QFile::remove(sharedDataFolder() + QLatin1Char('/') + legacyProgramName(piModel) + QStringLiteral(".part"));
    for (PiTransfer **slot : {&inspectProcess, &stagingProcess, &uploadProcess, &verifyProcess, &installProcess,
                              &rollbackProcess, &cleanupProcess})
        dropTransfer(*slot);
    if (progressTimer) {
        progressTimer->stop();
        progressTimer->deleteLater();
        progressTimer = nullptr;
    }
    ++checkGeneration;
    ++loginGeneration;
    if (sshProcess.state() != QProcess::NotRunning) {
        // The wait below would deliver the exit signal and have the cancel judged as a failed
        // login. Blocking lasts for this scope only, so the connections serve the next test.
        const QSignalBlocker quiet(&sshProcess);
        sshProcess.kill();
        sshProcess.waitForFinished(dashboardProcessWaitMs);
    }
    // Deleted only after the login process was killed; by QTemporaryFile's default the file on
    // disk goes too.
    delete loginPasswordFile;
    loginPasswordFile = nullptr;
    // While the legacy install script may still be working on the controller,
    // its staging folder holds the only copies of the files it replaces.
    if (!legacyInstallRunning)
        cleanupRemote({}, true);
    // Cleared only after the test above has read it.
    legacyInstallRunning = false;
    setStateLater(dashboardStepDelayMs, DashboardUpdateDialog::Idle);
}

void DashboardUpdateController::dropRunningDownload(bool removePart)
{
    // Kept as a plain pointer, since the member is emptied before the object is done with.
    BoundedDownload *running = download;
    if (!running)
        return;
    // Emptied and disconnected first, so nothing that abandon() sets off can reach this object or
    // find a download still current.
    download.clear();
    running->disconnect(this);
    // Has to be settled before abandon(), which ends the run that isRunning() asks about.
    const bool removeIt = removePart && running->isRunning() && running->road() == BoundedDownload::QtRoad;
    running->abandon();
    if (removeIt)
        QFile::remove(running->request().partPath);
    // Deferred, so a download can be dropped even from within one of its own signals.
    running->deleteLater();
}

void DashboardUpdateController::showFailure(const QString &text)
{
    // The state is set first, so that the reason is the last text written.
    dialog->setUiState(DashboardUpdateDialog::Failed);
    dialog->setStatus(text);
}

void DashboardUpdateController::onPiModelChanged(int model)
{
    // Any index other than 0 and 1 counts as "pi5v3".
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
    // Closing the window during a step cancels that step; the dialog is only hidden and can be
    // opened again.
    if (dialog->isBusy())
        cancelDashboardOperations();
    dialog->hide();
}

// The three fields describe one release and are emptied together, so no file list outlasts its
// version. The folder on disk stays.
void DashboardUpdateController::clearCurrentRelease()
{
    releaseVersion.clear();
    releaseFolder.clear();
    releaseFiles.clear();
}

