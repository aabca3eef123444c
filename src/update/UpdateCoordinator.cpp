/*
 * Sits between an UpdateController, which checks, downloads and installs, and what the user sees:
 * the About dialog's update card, the version history dialog and the notifications. Controller
 * signals arrive in the handlers here, which store the latest outcome in members; refreshAboutCard
 * then rebuilds the card from those members and the controller's phase, so a dialog opened late
 * still shows the current state. Clicks travel the other way, to the controller directly or
 * through a short handler. At startup the verdict of a previous update is reported before recovery
 * and cleaning run.
 */
#include "update/UpdateCoordinator.h"

#include "app/DialogTheme.h"
#include "help/AboutDialog.h"
#include "help/Notification.h"
#include "help/NotificationCenter.h"
#include "help/VersionHistoryDialog.h"
#include "update/VersionList.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <memory>

namespace {

// Notices posted under these keys can be withdrawn by the same key later: the first when a check
// finds nothing newer or the user skips the version, the second when the controller leaves
// ReadyToInstall.
const QString updateAvailableKey = QStringLiteral("update-available");
const QString updateReadyKey = QStringLiteral("update-ready");
const QString openUpdateAction = QStringLiteral("open-update");
const QString licencesFileName = QStringLiteral("THIRD_PARTY_NOTICES.txt");
// Twelve hours: 43,200,000 ms / 3,600,000 ms per hour = 12.
constexpr int periodicCheckMs = 43200000;
constexpr int resultPollMs = 1000;
// With one tick per 1000 ms, 120 ticks bound the wait for a late verdict to about two minutes.
constexpr int resultPollTicks = 120;

// Looks the text up at run time in a fixed context. The QT_TRANSLATE_NOOP around the literals at
// the call sites only marks them for extraction, so the context named there must match this one or
// the lookup falls back to the source text.
QString coordinatorText(const char *text)
{
    return QCoreApplication::translate("UpdateCoordinator", text);
}

} // namespace

UpdateCoordinator::UpdateCoordinator(QWidget *window, NotificationCenter *notifications, QObject *parent)
    : QObject(parent)
    , m_mainWindow(window)
    , m_notifications(notifications)
    , m_controller(this)
{
    connect(&m_controller, &UpdateController::checkStarted, this, &UpdateCoordinator::onCheckStarted);
    connect(&m_controller, &UpdateController::checkFinished, this, &UpdateCoordinator::onCheckFinished);
    connect(&m_controller, &UpdateController::phaseChanged, this, &UpdateCoordinator::onPhaseChanged);
    connect(&m_controller, &UpdateController::installProgress, this, &UpdateCoordinator::onInstallProgress);
    connect(&m_controller, &UpdateController::installFinished, this, &UpdateCoordinator::onInstallFinished);
    connect(&m_controller, &UpdateController::closeRequested, this, &UpdateCoordinator::onCloseRequested);
    connect(&m_controller, &UpdateController::skipChanged, this, &UpdateCoordinator::refreshAboutCard);
}

AboutDialog *UpdateCoordinator::aboutDialog() const
{
    return m_aboutDialog;
}

VersionHistoryDialog *UpdateCoordinator::historyDialog() const
{
    return m_historyDialog;
}

void UpdateCoordinator::setPreInstallHook(std::function<QString()> hook)
{
    m_controller.setPreInstallHook(std::move(hook));
}

// Expected to run once the notification centre can accept posts, since a verdict is posted
// straight from here. The same result object is reported and then passed to afterTelling, so what
// gets forgotten is exactly what was told.
void UpdateCoordinator::handleStartup(int firstCheckDelayMs)
{
    const UpdateController::UpdateResult result = m_controller.readUpdateResult();
    reportUpdateResult(result);
    const QStringList arguments = m_controller.arguments();
    const int marker = arguments.indexOf(QStringLiteral("--update-marker"));
    // The flag counts only with a value after it. With arguments {program, "--update-marker"},
    // marker is 1 and 1 + 1 < 2 is false, so the flag is ignored instead of reading past the end.
    if (marker >= 0 && marker + 1 < arguments.size()) {
        UpdateController::scheduleStartMarker(&m_controller, arguments.at(marker + 1), 3000);
        // The read above may have come too early for this start, so the verdict is looked for
        // again over the next two minutes.
        startResultPoll();
    }
    // With no verdict both calls run right here, before the rest of the startup; with one they
    // wait for the event loop. Recovery comes before the cleaning in either case.
    afterTelling(result, [this] {
        m_controller.recoverInterruptedUpdate();
        m_controller.cleanupUpdatesFolder();
    });
    m_controller.syncUninstallDisplayVersion();
    // The setting decides only about this first check. The periodic timer below starts regardless
    // and goes through checkIfAutomatic at its ticks, so it is in place when the setting is
    // changed during the session.
    if (UpdateController::autoCheckEnabled())
        QTimer::singleShot(firstCheckDelayMs, &m_controller, &UpdateController::checkIfAutomatic);
    // A second call must not add a second timer, which would double the checks.
    if (!m_periodicTimer) {
        m_periodicTimer = new QTimer(this);
        m_periodicTimer->setObjectName(QStringLiteral("updateCheckTimer"));
        m_periodicTimer->setInterval(periodicCheckMs);
        connect(m_periodicTimer, &QTimer::timeout, this, [this] {
            const UpdateController::Phase phase = m_controller.phase();
            // A tick during Downloading, Preparing or ReadyToInstall is dropped so that a check
            // does not cut across an update under way; the next chance comes one interval later.
            if (phase == UpdateController::Idle || phase == UpdateController::Failed)
                m_controller.checkIfAutomatic();
        });
        m_periodicTimer->start();
    }
}

// Reads the verdict once a second until one appears or the ticks run out, then reports it and
// removes its own timer. Both endings go through the same lines.
void UpdateCoordinator::startResultPoll()
{
    auto *poll = new QTimer(this);
    poll->setObjectName(QStringLiteral("updateResultPoll"));
    poll->setInterval(resultPollMs);
    // The count has to outlive this function and change between ticks. A lambda cannot modify an
    // int it captured by value unless it is mutable, so the count is held through a shared pointer
    // and freed along with the connection.
    auto ticksLeft = std::make_shared<int>(resultPollTicks);
    connect(poll, &QTimer::timeout, this, [this, poll, ticksLeft] {
        const UpdateController::UpdateResult result = m_controller.readUpdateResult();
        // A verdict passes at once without touching the count. Without one, the count falls from
        // 120, and the 120th empty read brings it from 1 to 0 and falls through as a timeout.
        if (result.status.isEmpty() && --*ticksLeft > 0)
            return;
        // deleteLater takes effect only when control is back in the event loop, so the timer is
        // stopped first.
        poll->stop();
        poll->deleteLater();
        // After a timeout the status is empty: no branch of reportUpdateResult matches, and
        // afterTelling runs the cleaning immediately.
        reportUpdateResult(result);
        afterTelling(result, [this] { m_controller.cleanupUpdatesFolder(); });
    });
    poll->start();
}

// Runs the follow-up work after the verdict has been told, and at once if there is none. The
// deferred lambda captures copies of both parameters, because the caller's references may be gone
// by the time it runs.
void UpdateCoordinator::afterTelling(const UpdateController::UpdateResult &result, const std::function<void()> &then)
{
    if (result.status.isEmpty()) {
        then();
        return;
    }
    // The verdict's record goes once the event loop has run and its notice
    // has been shown: a start cut short before that tells it at the next
    // start. What may write a new verdict (a recovery) or take away what
    // this one was read from (the cleaning removes the journal) comes after.
    QTimer::singleShot(0, this, [this, result, then] {
        m_controller.forgetUpdateResult(result);
        then();
    });
}

// Turns a verdict into one notification. An empty or unknown status posts nothing, so callers may
// pass whatever they read.
void UpdateCoordinator::reportUpdateResult(const UpdateController::UpdateResult &result)
{
    if (!m_notifications)
        return;
    if (result.status == QLatin1String("ok")) {
        m_notifications->post(Notification::Success, coordinatorText(QT_TRANSLATE_NOOP("UpdateCoordinator", "Inkvane updated")),
                              coordinatorText(QT_TRANSLATE_NOOP("UpdateCoordinator", "Inkvane is now version %1."))
                                  .arg(result.to),
                              QString());
    } else if (result.status == QLatin1String("rolled-back")) {
        // A version that had to be rolled back is marked as skipped, and onCheckFinished posts no
        // notice for a skipped release. Without this the next check could announce the same
        // version again. An empty target names no version to skip.
        if (!result.to.isEmpty())
            m_controller.skipVersion(result.to);
        m_notifications->post(
            Notification::Warning, coordinatorText(QT_TRANSLATE_NOOP("UpdateCoordinator", "The update was undone")),
            coordinatorText(QT_TRANSLATE_NOOP("UpdateCoordinator",
                                              "Inkvane could not finish updating to %1, so the previous version was put "
                                              "back and is running. Nothing was lost."))
                .arg(result.to),
            result.reason);
    } else if (result.status == QLatin1String("incomplete")) {
        // The version stays offered: installing it again is one way out.
        m_notifications->post(
            Notification::Problem, coordinatorText(QT_TRANSLATE_NOOP("UpdateCoordinator", "The update could not be undone")),
            coordinatorText(QT_TRANSLATE_NOOP("UpdateCoordinator",
                                              "Inkvane could not finish updating to %1 and could not put the whole "
                                              "previous version back. Start Inkvane again to try once more; if this "
                                              "message comes back, install Inkvane again."))
                .arg(result.to),
            result.reason);
    } else if (result.status == QLatin1String("failed")) {
        // Here the version is not skipped, unlike after a rollback, so it can be announced again
        // by a later check.
        m_notifications->post(
            Notification::Warning, coordinatorText(QT_TRANSLATE_NOOP("UpdateCoordinator", "The update did not start")),
            coordinatorText(QT_TRANSLATE_NOOP("UpdateCoordinator", "Inkvane could not update to %1 and was left as it was."))
                .arg(result.to),
            result.reason);
    }
}

// False tells the caller that the action belongs to someone else. The available and ready notices
// share one action id, since the About card picks its content from the current state anyway.
bool UpdateCoordinator::onNotificationAction(const QString &actionId)
{
    if (actionId != openUpdateAction)
        return false;
    showAbout();
    return true;
}

// An automatic check leaves the card as it is, so an open dialog does not flip to Checking without
// a click.
void UpdateCoordinator::onCheckStarted(bool manual)
{
    if (!manual)
        return;
    m_cardState = AboutDialog::Checking;
    refreshAboutCard();
}

// Stores the outcome of a manual or automatic check, then brings the card and, if it is waiting,
// the version history up to date.
void UpdateCoordinator::onCheckFinished(const UpdateController::CheckResult &result)
{
    m_lastChecked = result.checkedAt;
    if (result.success && result.updateAvailable) {
        m_cardState = AboutDialog::UpdateAvailable;
        m_offeredRelease = result.release;
        m_offeredSkipped = result.skipped;
        // A skipped release still becomes the offered one and shows on the card; only the
        // notification is held back.
        if (!result.skipped)
            postUpdateAvailable(result.release);
    } else if (result.success) {
        // An empty release replaces the old offer, so the update and page buttons have no outdated
        // release to act on.
        m_cardState = AboutDialog::UpToDate;
        m_offeredRelease = UpdateRelease();
        if (m_notifications)
            m_notifications->removeKeyed(updateAvailableKey);
    } else {
        m_cardState = result.networkFailure ? AboutDialog::CannotConnect : AboutDialog::CheckFailed;
        // Shown on the card while the controller is Idle, and in the version history when there is
        // no release information to list.
        m_statusMessage = result.message;
        m_offeredRelease = UpdateRelease();
    }
    if (result.manual || m_aboutDialog)
        refreshAboutCard();
    // Set by showVersionHistory when it opened without information. Any finished check answers it,
    // successful or not, and clearing the flag keeps later checks from refilling the list.
    if (m_historyAwaitingCheck) {
        m_historyAwaitingCheck = false;
        refreshVersionHistory();
    }
}

void UpdateCoordinator::postUpdateAvailable(const UpdateRelease &release)
{
    if (!m_notifications)
        return;
    const QString title =
        release.critical ? coordinatorText(QT_TRANSLATE_NOOP("UpdateCoordinator", "Important update: Inkvane %1"))
                         : coordinatorText(QT_TRANSLATE_NOOP("UpdateCoordinator", "Inkvane %1 is available"));
    // Only the first note fits the notice. The emptiness test is required, as first() must not be
    // called on an empty list.
    const QString text = release.notes.isEmpty()
                             ? coordinatorText(QT_TRANSLATE_NOOP("UpdateCoordinator",
                                                                 "A new version of Inkvane is ready to download."))
                             : release.notes.first();
    m_notifications->postKeyed(updateAvailableKey, release.critical ? Notification::Warning : Notification::Info,
                               title.arg(release.version), text, openUpdateAction,
                               coordinatorText(QT_TRANSLATE_NOOP("UpdateCoordinator", "View Update")));
}

void UpdateCoordinator::onPhaseChanged()
{
    const UpdateController::Phase phase = m_controller.phase();
    // The ready notice is valid only while an update waits to be installed; a cancel, an install
    // or a new download makes it outdated.
    if (phase != UpdateController::ReadyToInstall && m_notifications)
        m_notifications->removeKeyed(updateReadyKey);
    if (phase == UpdateController::Downloading) {
        // Clears what the previous download left behind; -1 stands for no progress reported yet,
        // until onInstallProgress brings a figure.
        m_progressPercent = -1;
        m_progressText.clear();
        m_lastError.clear();
    }
    refreshAboutCard();
}

void UpdateCoordinator::onInstallProgress(int percent, const QString &text)
{
    m_progressPercent = percent;
    m_progressText = text;
    refreshAboutCard();
}

// Success here means that the update is prepared, not that it is in place: the notice asks for a
// restart, and the version comes from the pending release.
void UpdateCoordinator::onInstallFinished(bool ok, const QString &error)
{
    m_lastError = ok ? QString() : error;
    if (ok && m_notifications) {
        m_notifications->postKeyed(
            updateReadyKey, Notification::Info,
            coordinatorText(QT_TRANSLATE_NOOP("UpdateCoordinator", "Inkvane %1 is ready to install"))
                .arg(m_controller.pendingRelease().version),
            coordinatorText(QT_TRANSLATE_NOOP("UpdateCoordinator", "Restart Inkvane to finish updating.")),
            openUpdateAction, coordinatorText(QT_TRANSLATE_NOOP("UpdateCoordinator", "View Update")));
    }
    refreshAboutCard();
}

void UpdateCoordinator::onCloseRequested()
{
    if (!m_mainWindow)
        return;
    // The stored widget may sit inside a larger window, so the top-level one is closed. close()
    // delivers the close event before it returns, which gives the window a chance to refuse and
    // lets the visibility test below read the answer right away.
    QWidget *window = m_mainWindow->window();
    window->close();
    if (window->isVisible()) {
        // The user kept the window open, unsaved work most likely.
        m_controller.disarmInstall();
        refreshAboutCard();
    }
}

// The release stays on the card, now flagged as skipped, while its notice is withdrawn. The flag
// is set here because the next check result may be hours away.
void UpdateCoordinator::skipOfferedVersion()
{
    m_controller.skipVersion(m_offeredRelease.version);
    m_offeredSkipped = true;
    if (m_notifications)
        m_notifications->removeKeyed(updateAvailableKey);
    refreshAboutCard();
}

// Builds the complete view from scratch at each call and hands it over in one piece, so callers
// just change a member and call this. Without a dialog it does nothing; showAbout calls it again
// when one exists.
void UpdateCoordinator::refreshAboutCard()
{
    if (!m_aboutDialog)
        return;
    const UpdateController::Phase phase = m_controller.phase();
    AboutDialog::UpdateView view;
    // The controller's phase takes precedence over the last check result, which counts only in
    // Idle. If a manual check sets m_cardState to Checking during a download, the card still shows
    // Downloading.
    switch (phase) {
    case UpdateController::Downloading:
        view.state = AboutDialog::Downloading;
        break;
    case UpdateController::Preparing:
        view.state = AboutDialog::VerifyingDownload;
        break;
    case UpdateController::ReadyToInstall:
        view.state = AboutDialog::ReadyToInstall;
        break;
    case UpdateController::Failed:
        view.state = AboutDialog::InstallFailed;
        break;
    case UpdateController::Idle:
        view.state = m_cardState;
        break;
    }
    view.installedVersion = m_controller.installedVersion();
    if (view.state == AboutDialog::UpdateAvailable)
        view.latestVersion = m_offeredRelease.version;
    else if (view.state == AboutDialog::UpToDate)
        view.latestVersion = view.installedVersion;
    // A range test on enum values: it relies on the order in which AboutDialog declares its
    // states, so inserting or moving one can change the result. In these states the card describes
    // the release being fetched, which may be an older one picked from the history and not the
    // offered one.
    const bool pendingState = view.state >= AboutDialog::Downloading && view.state <= AboutDialog::ReadyToInstall;
    view.release = pendingState ? m_controller.pendingRelease() : m_offeredRelease;
    view.older = pendingState && m_controller.pendingIsOlder();
    view.skipped = m_offeredSkipped;
    QString blocked;
    // The call can fill in a reason through the pointer; it is passed on only when installing in
    // place is ruled out.
    view.canInstallInPlace = m_controller.isInstalledFromPackage(&blocked);
    view.inPlaceNote = view.canInstallInPlace ? QString() : blocked;
    // Install errors and check errors are kept apart: a failed install shows its own message, Idle
    // shows that of the check, and the phases in between show none.
    if (view.state == AboutDialog::InstallFailed)
        view.errorText = m_lastError;
    else if (phase == UpdateController::Idle)
        view.errorText = m_statusMessage;
    if (view.state == AboutDialog::Downloading) {
        view.progressPercent = m_progressPercent;
        view.progressText = m_progressText;
    }
    view.lastCheck = m_lastChecked;
    view.autoCheck = UpdateController::autoCheckEnabled();
    // Looked up at each refresh, in the same place showLicences reads from, so the card knows
    // whether there is a file to open.
    view.licencesAvailable = QFileInfo::exists(m_controller.programFolder() + QLatin1Char('/') + licencesFileName);
    m_aboutDialog->applyUpdateState(view);
}

QWidget *UpdateCoordinator::dialogParent() const
{
    return m_mainWindow ? m_mainWindow->window() : nullptr;
}

// Creates the dialog and its connections on first use. The early return matters: connecting again
// would make one click act twice.
void UpdateCoordinator::ensureAboutDialog()
{
    if (m_aboutDialog)
        return;
    m_aboutDialog = new AboutDialog(dialogParent());
    AboutDialog *about = m_aboutDialog;
    connect(about, &AboutDialog::checkClicked, &m_controller, &UpdateController::checkNow);
    // The false argument marks this as the regular offer; installOlderVersion passes true. The old
    // error goes first so that a retry does not start with it.
    connect(about, &AboutDialog::updateClicked, this, [this] {
        m_lastError.clear();
        m_controller.download(m_offeredRelease, false);
    });
    connect(about, &AboutDialog::openPageClicked, this, &UpdateCoordinator::openOfferedPage);
    connect(about, &AboutDialog::skipClicked, this, &UpdateCoordinator::skipOfferedVersion);
    connect(about, &AboutDialog::restartClicked, &m_controller, &UpdateController::install);
    // Closing loses nothing, as the state lives in this object and the controller, and the next
    // showAbout restores the card from them.
    connect(about, &AboutDialog::laterClicked, about, &QWidget::close);
    connect(about, &AboutDialog::cancelClicked, &m_controller, &UpdateController::cancel);
    connect(about, &AboutDialog::olderVersionsClicked, this, &UpdateCoordinator::showVersionHistory);
    connect(about, &AboutDialog::licencesClicked, this, &UpdateCoordinator::showLicences);
    connect(about, &AboutDialog::autoCheckToggled, &m_controller, &UpdateController::setAutoCheck);
}

void UpdateCoordinator::showAbout()
{
    ensureAboutDialog();
    // Filled before it is shown, so the dialog does not appear with outdated content.
    refreshAboutCard();
    m_aboutDialog->show();
    m_aboutDialog->raise();
    m_aboutDialog->activateWindow();
}

void UpdateCoordinator::openOfferedPage()
{
    // The address comes from the server: only a web page goes to the browser.
    const QString page = m_offeredRelease.pageUrl;
    if (!page.isEmpty() && isWebAddress(page))
        QDesktopServices::openUrl(QUrl(page, QUrl::TolerantMode));
}

// Opens the list at once in both cases: filled if release information is at hand, otherwise in a
// loading state until a check ends and onCheckFinished fills it.
void UpdateCoordinator::showVersionHistory()
{
    if (!m_historyDialog) {
        m_historyDialog = new VersionHistoryDialog(m_aboutDialog ? static_cast<QWidget *>(m_aboutDialog) : dialogParent());
        m_historyDialog->setAttribute(Qt::WA_DeleteOnClose);
        connect(m_historyDialog, &VersionHistoryDialog::installRequested, this, &UpdateCoordinator::installOlderVersion);
    }
    if (m_controller.hasInformation()) {
        refreshVersionHistory();
    } else {
        // The flag and the loading view are both set before checkNow. Were the check to finish
        // within that call, a later flag would miss the result and a later loading view would
        // cover it.
        m_historyAwaitingCheck = true;
        VersionHistoryDialog::Listing listing;
        listing.installedVersion = m_controller.installedVersion();
        listing.loading = true;
        m_historyDialog->setReleases(listing);
        m_controller.checkNow();
    }
    // open() returns immediately, unlike exec(), so the handlers here carry on as usual while the
    // list is shown.
    m_historyDialog->open();
}

// Also reached from onCheckFinished, when the user may have closed the list before the check
// ended.
void UpdateCoordinator::refreshVersionHistory()
{
    if (!m_historyDialog)
        return;
    VersionHistoryDialog::Listing listing;
    listing.installedVersion = m_controller.installedVersion();
    if (m_controller.hasInformation()) {
        listing.releases = m_controller.installableReleases();
        const UpdateInformation &information = m_controller.information();
        // The link prefers the page of the installed version. If that is empty, the loop takes the
        // first page it finds: with pages "", "b", "c" it stops at "b", because the condition
        // tests the link before each step.
        if (const UpdateRelease *installed = findRelease(information, listing.installedVersion))
            listing.pageUrl = installed->pageUrl;
        for (int i = 0; listing.pageUrl.isEmpty() && i < information.releases.size(); ++i)
            listing.pageUrl = information.releases.at(i).pageUrl;
    } else {
        // A failed check may have left a specific message; the general connection text stands in
        // when there is none.
        listing.errorText = m_statusMessage.isEmpty()
                                ? coordinatorText(QT_TRANSLATE_NOOP(
                                      "UpdateCoordinator", "Can't reach the update server. Check your internet connection."))
                                : m_statusMessage;
    }
    m_historyDialog->setReleases(listing);
}

// The dialog hands back only a version string, so the release is looked up again among the
// installable ones. A version no longer in that list starts nothing.
void UpdateCoordinator::installOlderVersion(const QString &version)
{
    for (const UpdateRelease &release : m_controller.installableReleases()) {
        if (compareVersions(release.version, version) == 0) {
            m_lastError.clear();
            m_controller.download(release, true);
            return;
        }
    }
}

// Shows the notices file in a dialog that deletes itself on closing. If the file cannot be opened,
// no dialog appears.
void UpdateCoordinator::showLicences()
{
    QFile file(m_controller.programFolder() + QLatin1Char('/') + licencesFileName);
    if (!file.open(QIODevice::ReadOnly))
        return;
    auto *dialog = new QDialog(m_aboutDialog ? static_cast<QWidget *>(m_aboutDialog) : dialogParent());
    dialog->setObjectName(QStringLiteral("licencesDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(coordinatorText(QT_TRANSLATE_NOOP("UpdateCoordinator", "Licences")));
    dialog->resize(620, 480);
    DialogTheme::applyDialogStyleSheet(dialog);
    auto *text = new QPlainTextEdit(dialog);
    text->setObjectName(QStringLiteral("licencesText"));
    text->setReadOnly(true);
    // The whole text is copied into the widget, so the file can close when this function returns
    // while the dialog stays open.
    text->setPlainText(QString::fromUtf8(file.readAll()));
    auto *close = new QPushButton(coordinatorText(QT_TRANSLATE_NOOP("UpdateCoordinator", "Close")), dialog);
    DialogTheme::styleDialogButton(close, true);
    connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(18, 18, 18, 14);
    layout->setSpacing(12);
    // The stretch factor gives the text the spare height when the dialog grows, and the button row
    // keeps its own.
    layout->addWidget(text, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    dialog->open();
}
