// The hub's standing warnings and head position: open shapes set to Fill
// stay a keyed notice while they exist, the last head position the machine
// reported is kept and marked stale once the head may have moved, and the
// job-started position and notice actions become notices and status texts.
// The update coordinator is made here too, with its guard against updating
// while the machine runs a job.

#include "app/MainCentralWidget.h"

#include "app/TopPanel.h"
#include "document/HV_QGraphicsScene.h"
#include "help/NotificationCenter.h"
#include "job/RunController.h"
#include "machine/BedSize.h"
#include "machine/MachineController.h"
#include "machine/NetworkController.h"
#include "machine/panels/MachineControlBar.h"
#include "machine/panels/MachinePage.h"
#include "machine/panels/MovePage.h"
#include "update/UpdateCoordinator.h"
#include "view/panels/RightPanel.h"

#include <QTimer>

// Keeps two keyed notices, for open filled shapes and for a design that may not fit from the
// head's position, in step with the document and the machine. Position reports end in
// setHeadPosition, while jogs, framing, runs and disconnects only mark the last value stale. Both
// paths restart a short timer, and refreshStandingWarnings then recomputes both notices from
// current state. This function creates the timers, so scheduling a refresh before it has run does
// nothing.
void MainCentralWidget::wireStandingWarnings()
{
    warningsTimer = new QTimer(this);
    // Each start() restarts the countdown, so a burst collapses into one refresh: requests at 0,
    // 200 and 400 ms give a single run at about 1000 ms.
    warningsTimer->setSingleShot(true);
    warningsTimer->setInterval(600);
    connect(warningsTimer, &QTimer::timeout, this, &MainCentralWidget::refreshStandingWarnings);
    headTimer = new QTimer(this);
    headTimer->setSingleShot(true);
    headTimer->setInterval(700);
    connect(headTimer, &QTimer::timeout, this, &MainCentralWidget::readHeadPosition);

    if (MovePage *movePage = rightPanel ? rightPanel->movePage() : nullptr) {
        connect(movePage, &MovePage::positionRequested, this, &MainCentralWidget::readHeadPosition);
        // The old position is flagged as soon as a move is requested, without waiting for the
        // machine to report a new one.
        connect(movePage, &MovePage::jogRequested, this, &MainCentralWidget::markHeadStaleWhenFresh);
        connect(movePage, &MovePage::zJogRequested, this, &MainCentralWidget::markHeadStaleWhenFresh);
    }
    if (MachinePage *machinePage = rightPanel ? rightPanel->machinePage() : nullptr) {
        if (MachineControlBar *bar = machinePage->controlBar()) {
            connect(bar, &MachineControlBar::frameRequested, this, &MainCentralWidget::markHeadStaleWhenFresh);
            connect(bar, &MachineControlBar::runRequested, this, &MainCentralWidget::markHeadStaleWhenFresh);
        }
    }
    connect(topPanel->notificationCenter, &NotificationCenter::actionRequested, this,
            &MainCentralWidget::onNoticeAction);
    updateCoordinator = new UpdateCoordinator(this, topPanel->notificationCenter, this);
    // The busy state is looked up when the hook is called, not now. An empty string means the hub
    // has no objection.
    updateCoordinator->setPreInstallHook([this] {
        if (machineController && !machineController->busyReason().isEmpty())
            return tr("The machine is running a job. Finish or stop it, then update.");
        return QString();
    });
    // Comes after the hook is set, so the guard is already in place for whatever startup handling
    // begins.
    updateCoordinator->handleStartup(8000);
    warningsTimer->start();
}

// Both controllers must exist by now, since connecting from a null sender makes no connection.
void MainCentralWidget::wireHeadPosition()
{
    connect(machineController, &MachineController::getXYposistion, this, [this](const QString &x, const QString &y) {
        bool xOk = false;
        bool yOk = false;
        const double xMm = x.trimmed().toDouble(&xOk);
        const double yMm = y.trimmed().toDouble(&yOk);
        // Both numbers must parse or the report is dropped and the previous position stands: "
        // 12.5 " and "40" give (12.5, 40), but an empty Y changes nothing.
        if (xOk && yOk)
            setHeadPosition(QPointF(xMm, yMm));
    });
    connect(networkController, &NetworkController::headPositionReceived, this, &MainCentralWidget::setHeadPosition);
    connect(machineController, &MachineController::machineDisconnectedSignal, this,
            &MainCentralWidget::markHeadStaleWhenFresh);
}

void MainCentralWidget::scheduleStandingWarnings()
{
    if (warningsTimer)
        warningsTimer->start();
}

// Does nothing without a known position or when it is already stale, so repeated jogs don't keep
// restarting the warnings timer.
void MainCentralWidget::markHeadStaleWhenFresh()
{
    if (headKnown && !headStale)
        markHeadPositionStale();
}

void MainCentralWidget::setHeadPosition(const QPointF &position)
{
    headPosition = position;
    headKnown = true;
    // A new report is what clears the stale mark; the false passed to the page below says the
    // same.
    headStale = false;
    if (MovePage *movePage = rightPanel ? rightPanel->movePage() : nullptr)
        movePage->setHeadPosition(position, false);
    scheduleStandingWarnings();
}

// The coordinates are kept so the page and the fit check can go on using them. It doesn't test
// headKnown itself, so go through markHeadStaleWhenFresh.
void MainCentralWidget::markHeadPositionStale()
{
    headStale = true;
    if (MovePage *movePage = rightPanel ? rightPanel->movePage() : nullptr)
        movePage->setHeadPosition(headPosition, true);
    scheduleStandingWarnings();
}

// Only sends the request. The answer arrives later through the signals connected in
// wireHeadPosition.
void MainCentralWidget::readHeadPosition()
{
    const QString connectFirst = tr("Connect a machine to read the head position.");
    if (!machineController || !networkController) {
        emit statusNotice(connectFirst);
        return;
    }
    // Returns without a message; callers that need the reason use requestHeadPositionText.
    if (networkController->isCommandInFlight() || !machineController->busyReason().isEmpty())
        return;
    // Without a machine page the mode counts as 0, which takes the machineController path. Modes 1
    // and 2 go through the network controller.
    const int mode = rightPanel && rightPanel->machinePage() ? rightPanel->machinePage()->communicationMode() : 0;
    if (mode == 1 || mode == 2) {
        if (networkController->isConnected())
            networkController->requestHeadPosition();
        else
            emit statusNotice(connectFirst);
        return;
    }
    if (machineController->isConnected())
        machineController->requestPosition();
    else
        emit statusNotice(connectFirst);
}

// Repeats the checks of readHeadPosition in the same order, but returns the reason as text. An
// empty result means the request went out, not that a position has arrived. Keep the two functions
// in step, or a refusal could be reported here as success.
QString MainCentralWidget::requestHeadPositionText()
{
    if (!machineController || !networkController)
        return tr("Connect a machine to read the head position.");
    if (networkController->isCommandInFlight() || !machineController->busyReason().isEmpty())
        return tr("The machine is busy.");
    const int mode = rightPanel && rightPanel->machinePage() ? rightPanel->machinePage()->communicationMode() : 0;
    const bool connected =
        mode == 1 || mode == 2 ? networkController->isConnected() : machineController->isConnected();
    if (!connected)
        return tr("Connect a machine to read the head position.");
    readHeadPosition();
    return QString();
}

void MainCentralWidget::refreshStandingWarnings()
{
    NotificationCenter *centre = topPanel ? topPanel->notificationCenter : nullptr;
    HV_QGraphicsScene *shown = scene();
    if (!centre || !shown)
        return;
    const QString key = QStringLiteral("open-fill-shapes");
    const int n = shown->openFilledShapeCount();
    if (n <= 0) {
        // Removing by key clears the notice once the last open shape is closed or no longer
        // filled.
        centre->removeKeyed(key);
    } else {
        // The action id passed here must match the one compared in onNoticeAction, or Show Me
        // would do nothing.
        centre->postKeyed(key, Notification::Warning, tr("Open shapes won't engrave"),
                          tr("%n shape(s) set to Fill are not closed, so they are skipped when you Run, Send or "
                             "Preview. Close the gaps, or set the layer to Line to cut them.",
                             nullptr, n),
                          QStringLiteral("select-open-fill"), tr("Show Me"));
    }
    // A separate key lets this notice come and go independently of the open shapes one.
    const QString fitKey = QStringLiteral("head-fit");
    QString fit;
    // With no known position or no run controller, fit stays empty and an earlier notice is
    // removed. A stale position is still checked; only the title changes.
    if (headKnown && runController) {
        const int model = runController->machineModel;
        fit = RunController::checkHeadReach(runController->visibleDesignBounds(), headPosition.x(), headPosition.y(),
                                            bedWidthForModel(model), bedHeightForModel(model));
    }
    if (fit.isEmpty())
        centre->removeKeyed(fitKey);
    else
        centre->postKeyed(fitKey, Notification::Warning,
                          headStale ? tr("Job may not fit (head position is old)")
                                    : tr("Job may not fit from the head's position"),
                          fit, QString(), QString());
}

void MainCentralWidget::onNoticeAction(const QString &actionId)
{
    // The coordinator gets the first look at every action id, and a true result ends the handling
    // here.
    if (updateCoordinator && updateCoordinator->onNotificationAction(actionId))
        return;
    HV_QGraphicsScene *shown = scene();
    if (!shown || actionId != QLatin1String("select-open-fill"))
        return;
    // Shapes are searched again at the click, so the count can differ from the notice, and zero is
    // possible if they were closed in the meantime.
    const int n = shown->selectOpenFilledShapes();
    if (n <= 0)
        emit statusNotice(tr("No open shapes found."));
    else
        emit statusNotice(tr("%n open shape(s) selected. Close the gaps, or set their layer to Line.", nullptr, n));
}

void MainCentralWidget::onLastRunPosition(const QString &x, const QString &y)
{
    // The head ran the job from there; what was read before is old now.
    markHeadStaleWhenFresh();
    if (MachinePage *machinePage = rightPanel ? rightPanel->machinePage() : nullptr)
        machinePage->setLastRunOrigin(x, y);
    // The two-argument arg() fills both places in one pass, so text from X can't be taken for a
    // place marker.
    topPanel->notificationCenter->post(Notification::Info, tr("Job started"),
                                       tr("The job started at X %1, Y %2 mm.").arg(x.trimmed(), y.trimmed()),
                                       QString());
}
