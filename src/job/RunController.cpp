/*
 * Takes the design in the current scene to the machine as a frame, a run or a stored file, over
 * serial or the network. A request passes its checks on the GUI thread, then a Performer thread
 * builds the job text from a snapshot; when that text arrives, the open questions are asked, the
 * link is checked again and the job is dispatched. The stages share a few flags: builder and
 * preparing cover the build, asking covers open questions, heldJob a serial job waiting for
 * earlier commands, and networkJobActive a job the network link is working on. Each stage clears
 * its own flag before it reports an end, because a new request is judged by them. Reports from the
 * link are ignored unless networkJobActive is set.
 */
#include "job/RunController.h"

#include "job/OpenFillPrompt.h"

#include "app/MessageBoxes.h"
#include "document/HV_PlotObject.h"
#include "document/HV_QGraphicsScene.h"
#include "engrave/EngravePipeline.h"
#include "firmware/FirmwareJob.h"
#include "firmware/ReplayMachine.h"
#include "firmware/ScanLineReplay.h"
#include "job/Performer.h"
#include "job/Preferences.h"
#include "job/PreviewController.h"
#include "machine/BedSize.h"
#include "machine/HV_QSerialPort.h"
#include "machine/Machine.h"
#include "machine/MachineController.h"
#include "machine/NetworkController.h"
#include "machine/panels/MachineControlBar.h"
#include "machine/panels/MachinePage.h"

#include <QComboBox>
#include <QGraphicsItem>
#include <QLoggingCategory>
#include <QProgressDialog>
#include <QSlider>
#include <QTimer>
#include <QtDebug>

#include <algorithm>
#include <chrono>

namespace {

constexpr int CalibrationDotKey = 367;
constexpr int PassThroughMode = 8;
// Same limit as maxRasterBlockWidth in the raster encoder, which returns an empty block for a
// wider picture. Checking it before the build tells the user instead of losing the image from the
// job.
constexpr int MaxImagePixels = 8000;
// How long a job waits for the commands before it to be written.
constexpr int HeldJobPollMs = 10;
constexpr int HeldJobLimitMs = 3000;
const char CalibrationFileName[] = "inkvane-camera-calibration.txt";

// For measured distances in messages: 12.34 becomes "12.3".
QString oneDecimal(double v)
{
    return QString::number(v, 'f', 1);
}

// For bed sizes: a whole number is shown without decimals, so 400.0 becomes "400".
QString shortest(double v)
{
    return QString::number(v);
}

// Unites what each item will really engrave or cut. The start rectangle at (0, 0) does not pull
// the result to the origin, since QRectF drops a rectangle with zero width and height from a
// union. The result keeps zero size when nothing has any extent, and the bed checks read that as
// nothing to run.
QRectF runSnapshotBounds(const QList<JobItem> &snapshot)
{
    QRectF bounds(0, 0, 0, 0);
    for (const JobItem &entry : snapshot) {
        if (entry.isRaster) {
            const QRectF r = entry.imageSceneRect;
            // One side may be zero, so a perfectly straight line still counts; a rectangle is
            // skipped when both are.
            if (r.width() != 0 || r.height() != 0)
                bounds |= r;
            continue;
        }
        QRectF r;
        if (!entry.fillPath.isEmpty())
            r |= entry.fillPath.boundingRect();
        if (!entry.outlinePath.isEmpty())
            r |= entry.outlinePath.boundingRect();
        // An item whose paths are empty or have no extent falls back to the bounds stored with it,
        // so it is not missed by the bed check.
        if (r.width() == 0 && r.height() == 0)
            r = entry.sceneBounds;
        if (r.width() != 0 || r.height() != 0)
            bounds |= r;
    }
    return bounds;
}

} // namespace

RunController::RunController(QObject *parent)
    : QObject(parent)
    , clockMs([] {
        // The steady clock does not jump when the system time is changed, so the elapsed seconds
        // shown to the user keep rising evenly.
        return qint64(std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count());
    })
{
}

RunController::~RunController()
{
    // Disconnected before it is deleted, so that no signal sent while it goes down can start
    // cancelPreparation in a half-destroyed controller.
    if (preparationDialog) {
        preparationDialog->disconnect(this);
        delete preparationDialog;
    }
    delete networkJobDialog;
    // A QThread must not be destroyed while it runs. The interruption request asks the build to
    // stop early, and wait() then blocks until the thread has ended, so closing can take as long
    // as the build needs to notice the request.
    auto stop = [](Performer *thread) {
        thread->requestInterruption();
        thread->quit();
        thread->wait();
    };
    if (builder)
        stop(builder);
    // Cancelled builders may still be winding down. Those already deleted have turned their
    // QPointer to null and are skipped.
    for (const QPointer<Performer> &old : qAsConst(abandonedBuilders)) {
        if (old)
            stop(old.data());
    }
}

void RunController::setScene(HV_QGraphicsScene *newScene)
{
    scene = newScene;
}

void RunController::setMachineController(MachineController *controller)
{
    machineController = controller;
}

void RunController::setNetworkController(NetworkController *controller)
{
    // The old controller is cut off first; otherwise its late reports would be taken for the
    // progress or failure of a job on the new one.
    if (networkController)
        disconnect(networkController, nullptr, this, nullptr);
    networkController = controller;
    if (!controller)
        return;
    connect(controller, &NetworkController::jobStage, this, &RunController::onNetworkJobStage);
    connect(controller, &NetworkController::commandFailed, this, &RunController::onNetworkCommandFailed);
    connect(controller, &NetworkController::commandSucceeded, this, &RunController::onNetworkCommandSucceeded);
    connect(controller, &NetworkController::linkStateChanged, this,
            [this](NetworkController::LinkState state, const QString &message) {
                onNetworkLinkStateChanged(int(state), message);
            });
}

void RunController::setMachinePage(MachinePage *page)
{
    // controlBar() reads machinePage, so the old bar has to be fetched and disconnected before the
    // page is replaced.
    if (MachineControlBar *old = controlBar())
        disconnect(old, nullptr, this, nullptr);
    machinePage = page;
    if (MachineControlBar *bar = controlBar())
        connect(bar, &MachineControlBar::jobCancelRequested, this, &RunController::onCancelRequested);
}

void RunController::setCentralWidget(QWidget *widget)
{
    dialogParent = widget;
}

MachineControlBar *RunController::controlBar() const
{
    return machinePage ? machinePage->controlBar() : nullptr;
}

// Decides where progress appears: a bar the user can see is used, and with null the callers open a
// dialog instead.
MachineControlBar *RunController::visibleControlBar() const
{
    MachineControlBar *bar = controlBar();
    return bar && bar->isVisible() ? bar : nullptr;
}

// Modes 1 and 2 are the network ones. Any other mode, or having no machine page, means the serial
// link.
bool RunController::isNetworkMode() const
{
    return machinePage && (machinePage->communicationMode() == 1 || machinePage->communicationMode() == 2);
}

bool RunController::isFeedbackShowing() const
{
    return feedbackOnBar || (preparationDialog && preparationDialog->isVisible());
}

QList<JobItem> RunController::currentSnapshot() const
{
    return scene ? takeJobSnapshot(*scene) : QList<JobItem>();
}

// The prompt returns 0 to go on with the open shapes left as they are; another answer stops the
// job.
bool RunController::askOpenFillShapes(int count, const QList<QLineF> &gaps)
{
    return promptOpenFillShapes(dialogParent, scene, count, gaps, false) == 0;
}

// Just the link that the chosen mode uses is asked, so an open serial port does not count while a
// network mode is selected.
bool RunController::isLinkConnected() const
{
    if (isNetworkMode())
        return networkController && networkController->isConnected();
    return machineController && machineController->isConnected();
}

// Bounds of the visible output objects in scene coordinates, used by jobs that are not aligned to
// registration marks. The cross cast is needed because HV_PlotObject is not itself used as a
// graphics item here; an object that is not one is skipped.
QRectF RunController::visibleDesignBounds() const
{
    QRectF bounds(0, 0, 0, 0);
    if (!scene)
        return bounds;
    for (HV_PlotObject *object : scene->outputPlotObjects()) {
        const QGraphicsItem *item = dynamic_cast<const QGraphicsItem *>(object);
        if (item && item->isVisible())
            bounds |= scene->itemSceneBounds(item);
    }
    return bounds;
}

// Tells whether a job started from the head position would run past the right or bottom edge; an
// empty string means it fits or has no area. With a job at x 10 and 100 wide, the head at 300 and
// a bed of 400, the job reaches 410, which is over 400.5, and the advice is to move the head to
// 400 - 110 = 290 or less.
QString RunController::checkHeadReach(const QRectF &r, double headX, double headY, double bedWidth,
                                      double bedHeight)
{
    if (r.width() <= 0 || r.height() <= 0)
        return QString();
    const double rx = r.x() + headX + r.width();
    const double ry = headY + r.y() + r.height();
    const bool overX = bedWidth + 0.5 < rx;
    const bool overY = bedHeight + 0.5 < ry;
    if (!overX && !overY)
        return QString();
    QString text = tr("The head was last at X %1, Y %2 mm. From there the job would reach X %3 and Y %4 mm, but "
                      "the bed is %5 x %6 mm. ")
                       .arg(oneDecimal(headX), oneDecimal(headY), oneDecimal(rx), oneDecimal(ry),
                            shortest(bedWidth), shortest(bedHeight));
    // The suggested position is held at 0 or above, so a job larger than the bed does not yield a
    // negative coordinate.
    if (overX)
        text += tr("Move the head left to X %1 or less. ")
                    .arg(oneDecimal(std::max(0.0, bedWidth - (r.x() + r.width()))));
    if (overY)
        text += tr("Move the head up to Y %1 or less. ")
                    .arg(oneDecimal(std::max(0.0, bedHeight - (r.y() + r.height()))));
    return text.trimmed();
}

void RunController::info(const QString &title, const QString &text)
{
    MessageBoxes::information(dialogParent, title, text);
}

// The signal goes out before the box, so listeners learn that the run has ended however long the
// box stays open.
void RunController::fail(const QString &reason, const QString &title, const QString &text)
{
    emit runFailed(reason);
    info(title, text);
}

// Guards the calibration document, where a stray object or the wrong kind of run would spoil the
// camera calibration. Other documents pass at once. A refusal is told through jobNotice rather
// than a message box.
bool RunController::checkCalibration(Action action)
{
    if (!scene || !scene->isCalibration())
        return true;
    // Any plan name other than Modern, in any letter case, is treated as Classic. Over serial this
    // is false, so the plan has no effect there.
    const bool classic = isNetworkMode() && networkController
                         && networkController->runPlan().compare(QLatin1String("Modern"), Qt::CaseInsensitive) != 0;
    const QList<HV_PlotObject *> objects = scene->outputPlotObjects();
    bool dotOnly = false;
    if (objects.size() == 1) {
        const QGraphicsItem *item = dynamic_cast<const QGraphicsItem *>(objects.first());
        // The single object must be a graphics item that carries the calibration mark and has the
        // lowest render flag set, which the message below describes as an enabled dot on a Fill
        // layer.
        dotOnly = item && item->data(CalibrationDotKey).toBool() && (objects.first()->renderFlags & 1);
    }
    QString reason;
    // The order picks the most useful message: wrong content first, then Send, with the Classic
    // wording when both problems apply. The last case is reached by Frame and Run on a Classic
    // plan.
    if (!dotOnly)
        reason = tr("The calibration job must contain just the enabled calibration dot on a Fill layer.");
    else if (action == Action::Send && classic)
        reason = tr("Send File doesn't work for the calibration dot. In Machine Configuration choose Modern, then "
                    "press Run to engrave the dot.");
    else if (action == Action::Send)
        reason = tr("Send File doesn't work for the calibration dot. Press Run to engrave it.");
    else if (classic)
        reason = tr("The calibration dot needs the Modern plan over the network: Classic frames and runs the file "
                    "already stored on the machine, not this dot. In Machine Configuration choose Modern, then try "
                    "again.");
    if (reason.isEmpty())
        return true;
    emit runFailed(reason);
    emit jobNotice(tr("Camera Calibration"), reason);
    return false;
}

// The action changes just the wording for framing. Sending a file uses the Run wording, as
// prepareJob passes Run for both.
bool RunController::checkLink(Action action)
{
    if (isLinkConnected())
        return true;
    fail(QStringLiteral("No machine connected"), tr("Not Connected"),
         action == Action::Frame ? tr("Connect a machine before framing.") : tr("Connect a machine before running."));
    return false;
}

// Fills the output with a default, unaligned value first, so callers can read valid even when no
// provider is set. An alignment with an error stops the job rather than letting it run unaligned
// in the wrong place.
bool RunController::fetchAlignment(RegistrationAlignment *alignment)
{
    *alignment = RegistrationAlignment();
    if (!alignmentProvider)
        return true;
    *alignment = alignmentProvider();
    if (alignment->error.isEmpty())
        return true;
    fail(QStringLiteral("Registration alignment incomplete"), tr("Registration Alignment"), alignment->error);
    return false;
}

// Checks a design that runs where it was drawn, so its coordinates are bed coordinates. The tests
// go from nothing to run, over the top or left edge and larger than the bed, to past the right or
// bottom edge. A difference of up to 0.01 mm is taken as rounding.
bool RunController::checkBed(const QRectF &r)
{
    const double bedW = bedWidthForModel(machineModel);
    const double bedH = bedHeightForModel(machineModel);
    if (r.width() <= 0 || r.height() <= 0) {
        fail(QStringLiteral("There is nothing to run."), tr("Nothing to Run"), tr("There is nothing to run."));
        return false;
    }
    if (r.x() < -0.01 || r.y() < -0.01) {
        QStringList sides;
        if (r.x() < -0.01)
            sides << tr("%1 mm to the left of").arg(oneDecimal(-r.x()));
        if (r.y() < -0.01)
            sides << tr("%1 mm above").arg(oneDecimal(-r.y()));
        fail(QStringLiteral("Design is off the bed"), tr("Design Is Off the Bed"),
             tr("Part of your design is %1 the bed's top-left corner, where the machine cannot go.\n\nMove the "
                "whole design onto the bed (Move to Origin, then position it) and try again.")
                 .arg(sides.join(tr(" and "))));
        return false;
    }
    // Size comes before the far edges because a design larger than the bed also overhangs them,
    // and advice to move it would not help.
    if (bedW < r.width() || bedH < r.height()) {
        fail(QStringLiteral("Workspace exceeded"), tr("Workspace Exceeded"),
             tr("The design is %1 x %2 mm, but the bed is only %3 x %4 mm.\n\nMake the design smaller to fit the "
                "bed.")
                 .arg(oneDecimal(r.width()), oneDecimal(r.height()), shortest(bedW), shortest(bedH)));
        return false;
    }
    // Overhang past the far edges: a design at x 250 and 60 wide on a 300 mm bed gives 250 + 60 -
    // 300 = 10, reported as 10.0 mm past the right edge.
    const double c = r.x() + r.width() - bedW;
    const double d = r.y() + r.height() - bedH;
    if (c > 0.01 || d > 0.01) {
        QStringList sides;
        if (c > 0.01)
            sides << tr("%1 mm past the right edge of").arg(oneDecimal(c));
        if (d > 0.01)
            sides << tr("%1 mm past the bottom edge of").arg(oneDecimal(d));
        fail(QStringLiteral("Design is off the bed"), tr("Design Is Off the Bed"),
             tr("Part of your design is %1 the bed (%2 x %3 mm), where the machine cannot go.\n\nMove the design "
                "onto the bed and try again.")
                 .arg(sides.join(tr(" and ")), shortest(bedW), shortest(bedH)));
        return false;
    }
    return true;
}

// Like checkBed, but for a rectangle measured from marker A, whose place on the bed is passed as
// the second argument. Negative coordinates are therefore allowed down to -9.5 mm, and the
// position on the bed is tested separately at the end.
bool RunController::checkAlignedBed(const QRectF &r, const QPointF &a)
{
    const double bedW = bedWidthForModel(machineModel);
    const double bedH = bedHeightForModel(machineModel);
    if (r.width() <= 0 || r.height() <= 0) {
        fail(QStringLiteral("There is nothing to run."), tr("Nothing to Run"), tr("There is nothing to run."));
        return false;
    }
    if (r.x() < -9.5 || r.y() < -9.5) {
        QStringList sides;
        if (r.x() < -9.5)
            sides << tr("%1 mm to the left of").arg(oneDecimal(-r.x()));
        if (r.y() < -9.5)
            sides << tr("%1 mm above").arg(oneDecimal(-r.y()));
        fail(QStringLiteral("Aligned job starts too far from marker A"), tr("Registration Alignment"),
             tr("Part of the aligned job is %1 marker A. An aligned job starts from marker A and can reach at most "
                "%2 mm to the left of or above it.\n\nTag the top-left printed mark as A, capture it again, and try "
                "again.")
                 .arg(sides.join(tr(" and ")), QStringLiteral("9.5")));
        return false;
    }
    if (bedW < r.width() || bedH < r.height()) {
        fail(QStringLiteral("Workspace exceeded"), tr("Workspace Exceeded"),
             tr("The aligned job is %1 x %2 mm, but the bed is only %3 x %4 mm.")
                 .arg(oneDecimal(r.width()), oneDecimal(r.height()), shortest(bedW), shortest(bedH)));
        return false;
    }
    // Moves the job to bed coordinates with half a millimetre of tolerance on each side. A job
    // starting at x -5 with marker A at 40 begins at 35 and fits on that side; with marker A at 3
    // it would begin at -2 and is refused.
    const double x = r.x() + a.x();
    const double y = r.y() + a.y();
    if (x >= -0.5 && y >= -0.5 && x + r.width() <= bedW + 0.5 && y + r.height() <= bedH + 0.5)
        return true;
    fail(QStringLiteral("Design is off the bed"), tr("Design Is Off the Bed"),
         tr("Aligned to the registration marks, the job would cover X %1 to %2 and Y %3 to %4 mm, but the bed is %5 "
            "x %6 mm.\n\nCheck the captured marks in the Camera tab, or move the sheet onto the bed and capture them "
            "again.")
             .arg(oneDecimal(x), oneDecimal(x + r.width()), oneDecimal(y), oneDecimal(y + r.height()),
                  shortest(bedW), shortest(bedH)));
    return false;
}

bool RunController::checkImageWidths(const QList<JobItem> &snapshot)
{
    for (const JobItem &entry : snapshot) {
        if (!entry.isRaster)
            continue;
        const int lpi = entry.infill.scanlinesPerInch;
        // A pass-through image is engraved with its own pixels, so its stored width counts. Other
        // images are resampled to the layer's resolution, so their width follows from millimetres
        // and lines per inch.
        const int pixels = entry.engrave.mode == PassThroughMode ? entry.image.width()
                                                                 : mmToPixels(entry.imageSize.width(), lpi);
        if (pixels <= MaxImagePixels)
            continue;
        // 203200 is 8000 pixels times 25.4 mm per inch. At 508 DPI the widest image is 203200 /
        // 508 = 400 mm. The lower bound of 1 avoids a division by zero.
        const QString widest = QString::number(203200.0 / std::max(lpi, 1), 'f', 0);
        fail(QStringLiteral("Image too wide"), tr("Image Too Wide"),
             tr("This image is too wide to engrave at %1 DPI. At that detail the machine can engrave an image up to "
                "%2 mm wide.\n\nMake the image narrower than %2 mm, or lower the DPI of its layer.")
                 .arg(QString::number(lpi), widest));
        return false;
    }
    return true;
}

// An aligned job starts wherever the head stands, so a head that has left marker A would shift the
// whole job. The question is skipped while the alignment says that the head is on the marker. It
// may run an event loop, so callers must check afterwards that they still exist.
bool RunController::confirmMarkerA(const RegistrationAlignment &alignment, const QString &actionText)
{
    if (alignment.headOnMarkerA)
        return true;
    MessageBoxes::Request request;
    request.icon = QMessageBox::Question;
    request.parent = dialogParent;
    request.title = tr("Aligned to Registration Marks");
    request.text = tr("This job is aligned to the printed registration marks and starts from marker A, at X %1, Y %2 "
                      "mm.")
                       .arg(QString::number(alignment.markerA.x(), 'f', 2),
                            QString::number(alignment.markerA.y(), 'f', 2));
    request.informativeText =
        tr("The head may not be on marker A any more: it was moved (a jog, a job) after Move Laser to A, or was "
           "never sent there. In the Camera window press Move Laser to A, wait for the head to stop, then press %1 "
           "again. If you put the laser on A yourself, press %1 now.\n\n%2")
            .arg(actionText, alignment.fitReport);
    request.buttons = QMessageBox::NoButton;
    request.namedButtons = {{actionText, QMessageBox::AcceptRole, {}, {}},
                            {tr("Cancel"), QMessageBox::RejectRole, {}, {}}};
    // Index 1 is Cancel. Making it both the default and the escape button means that a stray Enter
    // or Escape does not start the machine.
    request.defaultNamedButton = 1;
    request.escapeNamedButton = 1;
    if (MessageBoxes::choose(request).namedButton == 0)
        return true;
    emit runFailed(QStringLiteral("Cancelled"));
    return false;
}

// Lets the host commit a value still being typed before the design is read. Without such a hook
// the job goes on; a false answer ends it.
bool RunController::confirmTyped()
{
    if (!confirmTypedValues || confirmTypedValues())
        return true;
    emit runFailed(QStringLiteral("A typed value was refused"));
    return false;
}

void RunController::frameJob()
{
    // A held job is about to go out on the serial link, so a frame is not let in ahead of it.
    if (heldJob || !confirmTyped())
        return;
    if (!checkCalibration(Action::Frame) || !checkLink(Action::Frame))
        return;
    RegistrationAlignment alignment;
    if (!fetchAlignment(&alignment))
        return;
    QRectF r;
    if (alignment.valid) {
        // The mapped snapshot is measured from marker A, which is the coordinate system that
        // checkAlignedBed expects.
        r = runSnapshotBounds(mapJobSnapshot(currentSnapshot(), alignment.documentToMachine));
        if (!checkAlignedBed(r, alignment.markerA))
            return;
        // The link may have dropped while the question waited.
        const QPointer<RunController> self(this);
        // The order of the tests matters: the controller may have been destroyed while the
        // question was open, so self is looked at before checkLink reads any member.
        if (!confirmMarkerA(alignment, tr("Frame")) || !self || !checkLink(Action::Frame))
            return;
    } else {
        r = visibleDesignBounds();
        if (!checkBed(r))
            return;
    }
    dispatchFrame(r);
}

void RunController::runJob()
{
    prepareJob(false, QString());
}

void RunController::sendJobToHardware()
{
    prepareJob(true, QString());
}

// The name is checked before any work starts. The validated form, not the typed text, is passed on
// and reaches the upload as the job name; the plain Run and Send commands pass an empty name.
void RunController::storeJobAs(const QString &typed)
{
    if (!isNetworkMode()) {
        emit runFailed(tr("Storing a named job works over Ethernet or Wi-Fi."));
        return;
    }
    QString fileName;
    QString reason;
    if (!NetworkController::validateJobFileName(typed, &fileName, &reason)) {
        emit runFailed(reason);
        return;
    }
    prepareJob(true, fileName);
}

// Common start of Run, Send and Store. It checks everything that can be judged without the job
// text, takes the snapshot on the GUI thread, and hands it to a new Performer. The outcome arrives
// later in onRunDataPrepared or onRunDataFailed, and onPerformerFinished cleans up.
void RunController::prepareJob(bool send, const QString &name)
{
    // Both flags are needed: builder goes back to null when its thread ends, while the questions
    // about its result may still be open, and asking covers that time.
    if (builder || asking) {
        qDebug() << "RunController: a job is already being prepared.";
        if (preparationDialog) {
            preparationDialog->show();
            preparationDialog->raise();
        }
        return;
    }
    if (heldJob || !confirmTyped())
        return;
    if (!checkCalibration(send ? Action::Send : Action::Run) || !checkLink(Action::Run))
        return;
    RegistrationAlignment alignment;
    if (!fetchAlignment(&alignment))
        return;
    QList<JobItem> snapshot;
    QRectF bounds;
    // Aligned bounds come from the mapped snapshot, so it has to be taken before the bed check. An
    // unaligned design is measured straight in the scene, and the snapshot is put off until the
    // check has passed.
    if (alignment.valid) {
        snapshot = mapJobSnapshot(currentSnapshot(), alignment.documentToMachine);
        bounds = runSnapshotBounds(snapshot);
        if (!checkAlignedBed(bounds, alignment.markerA))
            return;
    } else {
        bounds = visibleDesignBounds();
        if (!checkBed(bounds))
            return;
        snapshot = currentSnapshot();
    }
    // The bounds may have been fine and still no item be left to output, for instance when the
    // visible objects yield no job items.
    if (snapshot.isEmpty()) {
        fail(QStringLiteral("Nothing to run"), tr("Nothing to Run"), tr("No visible geometry on a layer that outputs."));
        return;
    }
    if (!checkImageWidths(snapshot))
        return;
    // Scene and calibration state are read before the marker question, because the user can switch
    // documents while it is open. The job must stay tied to the document its snapshot came from.
    const bool calibration = scene && scene->isCalibration();
    const QPointer<HV_QGraphicsScene> from = scene;
    if (alignment.valid) {
        const QPointer<RunController> self(this);
        // Keeps a second Run or Send out while the question's event loop is running. It is reset
        // once self shows that the controller still exists.
        asking = true;
        const bool confirmed = confirmMarkerA(alignment, send ? tr("Send") : tr("Run"));
        if (!self)
            return;
        asking = false;
        if (!confirmed)
            return;
    }

    // These fields travel alongside the builder, since its signal brings back just the text.
    // onRunDataPrepared copies them into the PreparedJob. The guard at the top keeps a second
    // request from overwriting them before that.
    pendingSend = send;
    pendingCalibration = calibration;
    calibrationScene = calibration ? from : nullptr;
    preparedFrom = from;
    jobBounds = bounds;
    pendingJobName = name;
    const Preferences preferences = Preferences::load();
    builder = new Performer(this, snapshot, preferences.jobOrder());
    connect(builder, &Performer::runProcessPrepared, this, &RunController::onRunDataPrepared);
    connect(builder, &Performer::runProcessFailed, this, &RunController::onRunDataFailed);
    connect(builder, &QThread::finished, this, &RunController::onPerformerFinished);
    // preparing says that a result is still wanted, while builder says that a thread exists. They
    // part when the text has arrived but the thread has not yet ended.
    preparing = true;
    if (!feedbackDelayTimer) {
        feedbackDelayTimer = new QTimer(this);
        feedbackDelayTimer->setSingleShot(true);
        connect(feedbackDelayTimer, &QTimer::timeout, this, &RunController::showFeedback);
    }
    // Feedback is delayed, so a job that is ready sooner does not flash a dialog at the user.
    feedbackDelayTimer->start(feedbackDelayMs);
    emit runStarted();
    builder->start(QThread::InheritPriority);
}

void RunController::showFeedback()
{
    // The timer may fire after the job has ended, or when the feedback is already up; neither may
    // open another one.
    if (!preparing || preparationDialog || feedbackOnBar)
        return;
    if (MachineControlBar *bar = visibleControlBar()) {
        feedbackOnBar = true;
        // The seconds count from the moment the feedback appears, so the delay before it is not
        // included.
        preparationStartMs = clockMs();
        bar->showJobStatus(tr("Preparing the job..."), -1);
    } else {
        preparationDialog = new QProgressDialog(dialogParent);
        preparationDialog->setObjectName(QStringLiteral("preparingJobDialog"));
        preparationDialog->setWindowTitle(tr("Preparing Job"));
        preparationDialog->setLabelText(
            tr("Preparing the job for the machine...\nPlease wait. Large drawings and images can take a while."));
        preparationDialog->setCancelButtonText(tr("Cancel"));
        // An equal minimum and maximum makes Qt show a busy indicator, as the build reports no
        // percentage.
        preparationDialog->setRange(0, 0);
        preparationDialog->setModal(false);
        preparationDialog->setAutoClose(false);
        preparationDialog->setAutoReset(false);
        preparationDialog->setMinimumDuration(0);
        connect(preparationDialog, &QProgressDialog::canceled, this, &RunController::cancelPreparation);
        preparationStartMs = clockMs();
        preparationDialog->show();
        preparationDialog->raise();
    }
    if (!feedbackTicker) {
        feedbackTicker = new QTimer(this);
        feedbackTicker->setInterval(1000);
        connect(feedbackTicker, &QTimer::timeout, this, &RunController::tickFeedback);
    }
    feedbackTicker->start();
}

// Runs once a second while feedback is up. The division drops fractions, so 3500 ms shows as 3 s.
// A bar that has been hidden in the meantime is left alone.
void RunController::tickFeedback()
{
    const qint64 seconds = (clockMs() - preparationStartMs) / 1000;
    if (feedbackOnBar) {
        if (MachineControlBar *bar = visibleControlBar())
            bar->showJobStatus(tr("Preparing the job... %1 s").arg(seconds), -1);
    }
    if (preparationDialog)
        preparationDialog->setLabelText(
            tr("Preparing the job for the machine...\n%1 s - Cancel stops it and sends nothing.").arg(seconds));
}

void RunController::hideFeedback()
{
    if (feedbackDelayTimer)
        feedbackDelayTimer->stop();
    if (feedbackTicker)
        feedbackTicker->stop();
    if (feedbackOnBar) {
        feedbackOnBar = false;
        // Uses controlBar() and not the visible one, so a bar hidden since the job began still
        // gets its controls back and does not return with a stale status.
        if (MachineControlBar *bar = controlBar())
            bar->showControls();
    }
    if (preparationDialog) {
        // Disconnected first, so nothing the dialog emits on its way out is taken for the user's
        // Cancel. deleteLater is needed because this can run inside the dialog's own canceled
        // signal, by way of cancelPreparation.
        preparationDialog->disconnect(this);
        preparationDialog->hide();
        preparationDialog->deleteLater();
        preparationDialog = nullptr;
    }
}

// The bar has one Cancel for both phases. While the text is being built nothing has been sent, so
// stopping the builder is enough; after that it is the network job that has to be cancelled.
void RunController::onCancelRequested()
{
    if (preparing)
        cancelPreparation();
    else
        cancelNetworkJob();
}

// Lets go of the builder without waiting for it, so the window stays responsive. The thread winds
// down by itself while a new job can start at once.
void RunController::cancelPreparation()
{
    if (!preparing || !builder) {
        hideFeedback();
        return;
    }
    preparing = false;
    hideFeedback();
    Performer *old = builder;
    // From here its results, failure and end no longer reach this controller, so none of them can
    // be mixed up with a later job.
    old->disconnect(this);
    old->requestInterruption();
    // Drops the entries whose builder has since been deleted, which keeps the list from growing
    // with each cancel.
    abandonedBuilders.removeAll(QPointer<Performer>());
    abandonedBuilders.append(old);
    // A thread that has already finished will not announce its end again, so it is deleted
    // directly. One still running deletes itself when it ends, and the destructor waits for it if
    // the controller goes first.
    if (old->isFinished())
        old->deleteLater();
    else
        connect(old, &QThread::finished, old, &QObject::deleteLater);
    builder = nullptr;
    emit runFailed(QStringLiteral("Cancelled"));
}

void RunController::onRunDataFailed(const QString &reason)
{
    // Comparing the sender keeps a report from a builder other than the current one from ending
    // the current job.
    if (!preparing || !builder || sender() != builder)
        return;
    // Cleared before the warning opens, so the thread's end, which may be handled while the box
    // waits, does not report a second failure. The builder itself is released in
    // onPerformerFinished.
    preparing = false;
    hideFeedback();
    emit runFailed(reason);
    MessageBoxes::warning(dialogParent, tr("Job Not Prepared"),
                          tr("The job could not be prepared, so nothing was sent.\n\n%1").arg(reason));
}

void RunController::onPerformerFinished()
{
    // Both outcome handlers clear preparing, so finding it still set means that the thread ended
    // without delivering a text or a failure. Without this report the feedback would stay up for
    // good.
    if (preparing && builder && sender() == builder) {
        preparing = false;
        hideFeedback();
        emit runFailed(QStringLiteral("Job preparation stopped"));
    }
    // Clearing the pointer is what lets prepareJob accept the next request. deleteLater is used
    // because the thread object is the sender of the signal being handled.
    if (builder) {
        builder->deleteLater();
        builder = nullptr;
    }
}

// A question (a message box, any nested event loop) lets the program go on
// while it waits: the builder's thread ends and is deleted, the link answers
// or drops, the user's tab changes. So a flow takes what it needs into values
// it owns before it asks, touches nothing it does not own after the answer,
// and checks again what may have changed meanwhile before it acts.
void RunController::onRunDataPrepared(const QString &fullRunData)
{
    // A cancelled build, or a builder other than the current one, has no claim to the machine, so
    // its text is dropped.
    if (!preparing || !builder || sender() != builder)
        return;
    preparing = false;
    hideFeedback();
    PreparedJob job;
    job.text = fullRunData;
    // The builder's findings are copied now, as the questions further down can outlast it.
    job.openFillContours = builder->openFillContours();
    job.openFillGaps = builder->openFillGaps();
    job.emptyCutLayers = builder->emptyCutLayers();
    job.narrowFillStretches = builder->narrowFillStretches();
    job.distanceOrderReplaced = builder->distanceOrderReplaced();
    job.cutOrderLeftAsDrawn = builder->cutOrderLeftAsDrawn();
    job.send = pendingSend;
    job.calibration = pendingCalibration;
    job.calibrationScene = calibrationScene;
    job.bounds = jobBounds;
    job.jobName = pendingJobName;
    job.document = preparedFrom;
    // The builder is not touched again: it is deleted when its thread ends.

    if (!calibrationStillStands(job))
        return;
    // A text shorter than 32 characters is treated as having nothing in it to run. If open fill
    // contours were found they are the likely reason, so the user is shown those instead of the
    // general advice.
    if (job.text.size() < 32) {
        emit runFailed(QStringLiteral("Nothing to run"));
        qWarning() << "RunController: generated run data is empty -- nothing sent.";
        if (job.openFillContours > 0) {
            const QPointer<RunController> self(this);
            // The prompt can run an event loop, so new jobs are kept out until it closes. Its
            // answer is not used, because there is nothing to send either way.
            asking = true;
            promptOpenFillShapes(dialogParent, scene, job.openFillContours, job.openFillGaps, true);
            if (self)
                asking = false;
        } else
            info(tr("Nothing to Run"), tr("There is nothing to send to the machine.\n\nCheck that your shapes are "
                                          "visible and on a layer with Output switched on."));
        return;
    }
    const QPointer<RunController> self(this);
    // Set across all the questions below, as by now the builder may be gone and no longer keeps a
    // second job out.
    asking = true;
    bool asked = false;
    const bool goOn = askAboutPreparedJob(job, &asked);
    if (!self)
        return;
    asking = false;
    // The calibration is checked a second time because the user may have switched tabs or altered
    // the dot while a question was open.
    if (!goOn || !calibrationStillStands(job))
        return;
    // A question answered about a document that closed meanwhile sends
    // nothing.
    if (asked && !job.document) {
        emit runFailed(QStringLiteral("Cancelled"));
        return;
    }
    // The link was last checked before the build, which may be a while ago, and it can have
    // dropped since.
    if (!isLinkConnected()) {
        fail(QStringLiteral("Machine disconnected"), tr("Not Connected"),
             tr("The machine disconnected while the job was being prepared. Nothing was sent."));
        return;
    }
    // The notices from here on tell of changes the build made by itself. They do not ask anything
    // and do not hold the job back.
    if (const int m = job.narrowFillStretches; m > 0)
        emit jobNotice(tr("Very thin parts left out"),
                       tr("%n filled stretch(es) narrower than 0.03 mm were not engraved (the machine cannot place "
                          "them). A hairline this thin can vanish; make it a Line layer to cut it instead.",
                          nullptr, m));
    if (job.distanceOrderReplaced)
        emit jobNotice(tr("Cut order changed to Chain"),
                       tr("Job order is set to Distance, which is far too slow for a job this large, so the Chain "
                          "order was used. Both reduce travel; Chain also cuts inner shapes first."));
    if (job.cutOrderLeftAsDrawn)
        emit jobNotice(tr("Cut order left as drawn"),
                       tr("The cut order could not be worked out for some outlines, so they run in the order they "
                          "were drawn. Nothing is left out. You can change the job order in Home > Settings."));
    emit runDataReady(job.text.size());
    dispatch(job);
}

// Makes sure that a calibration run still belongs to the calibration document on screen. Ordinary
// jobs pass at once. It is called when the text arrives and again after the questions, and it
// reports its own reason when it refuses.
bool RunController::calibrationStillStands(const PreparedJob &job)
{
    if (!job.calibration)
        return true;
    // A closed document or another one in front both end the run, since the dot's position would
    // then be matched to the wrong scene.
    if (!job.calibrationScene || job.calibrationScene != scene) {
        emit runFailed(tr("Return to the Camera Calibration tab and run the dot again."));
        return false;
    }
    // A run goes through the full check again: the dot, its layer or the run plan may have changed
    // since the build began.
    return job.send || checkCalibration(Action::Run);
}

// The questions about a prepared job, in their order; false when one of them
// stopped it (its reason told). Returns as soon as this controller is gone.
bool RunController::askAboutPreparedJob(const PreparedJob &job, bool *asked)
{
    // Each question can outlast the controller. The pointer is checked after every one of them,
    // before any member is read or any signal emitted.
    const QPointer<RunController> self(this);
    if (job.openFillContours > 0) {
        *asked = true;
        if (promptOpenFillShapes(dialogParent, scene, job.openFillContours, job.openFillGaps, false) != 0) {
            if (self)
                emit runFailed(QStringLiteral("Open shapes"));
            return false;
        }
    }
    if (!self)
        return false;
    // The count comes from the build, which found cut layers that yielded no data. Going on leaves
    // them out, so the user has to agree to an incomplete job.
    if (const int k = job.emptyCutLayers; k > 0) {
        *asked = true;
        MessageBoxes::Request request;
        request.icon = QMessageBox::Warning;
        request.parent = dialogParent;
        request.title = tr("Some outlines will not be cut");
        request.text = tr("%n cut layer(s) produced no cutting data, so they are left out of this job.", nullptr, k);
        request.informativeText = tr("The outlines may be too small (under 0.03 mm) or damaged. Check the layer, or "
                                     "try another Job order in Home > Settings.\n\nContinue runs the rest of the job.");
        request.buttons = QMessageBox::NoButton;
        request.namedButtons = {{tr("Continue"), QMessageBox::AcceptRole, {}, {}},
                                {tr("Cancel"), QMessageBox::RejectRole, {}, {}}};
        // Cancel is the answer to both Enter and Escape, so the incomplete job is not started by
        // accident.
        request.defaultNamedButton = 1;
        request.escapeNamedButton = 1;
        const bool goOn = MessageBoxes::choose(request).namedButton == 0;
        if (!self)
            return false;
        if (!goOn) {
            emit runFailed(QStringLiteral("Cut layer without data"));
            return false;
        }
    }
    // Asked last, because it has to parse the whole job text, which is wasted when an earlier
    // answer has already stopped the job.
    const bool goOn = confirmRunUps(job, asked);
    if (!self)
        return false;
    if (!goOn)
        emit runFailed(QStringLiteral("Run-up leaves the bed"));
    return goOn;
}

// Replays the engraved blocks on the preview's machine model and asks when the run-up of some
// lines would leave the bed on the left or right. Returns true without a question when no line
// does. asked is set when the question is shown, so the caller knows that time has passed.
bool RunController::confirmRunUps(const PreparedJob &job, bool *asked)
{
    // Classic over the network runs the file the machine holds, not this text.
    const bool network = isNetworkMode() && networkController;
    if (network && !job.send && !job.calibration
        && networkController->runPlan().compare(QLatin1String("Modern"), Qt::CaseInsensitive) != 0)
        return true;
    // The machine and bed Preview replays the job on, from the head start
    // it assumes.
    FirmwareReplay::Machine machine(PreviewController::loadMachineModel());
    const QRectF bed = PreviewController::workspaceRect();
    machine.bedWidth = bed.width();
    machine.bedHeight = bed.height();
    FirmwareReplay::BedOverrun overrun;
    const FirmwareJob::Job parsed = FirmwareJob::parse(job.text);
    // Cut blocks are skipped, as the run-up belongs to engraved lines. Distances keep the largest
    // value and lines are summed: 2.0 mm on 40 lines and 3.5 mm on 10 lines are reported as 3.5 mm
    // on 50 lines.
    for (const FirmwareJob::Block &block : parsed.blocks) {
        if (block.kind == FirmwareJob::Block::Cut)
            continue;
        const FirmwareReplay::BedOverrun one = FirmwareReplay::engraveBlockBedOverrun(block, machine);
        overrun.left = std::max(overrun.left, one.left);
        overrun.right = std::max(overrun.right, one.right);
        overrun.lines += one.lines;
    }
    if (overrun.lines == 0)
        return true;
    QStringList sides;
    // One or both sides can be named; a side without overrun stays at 0 and is left out of the
    // sentence.
    if (overrun.left > 0)
        sides << tr("%1 mm past the left edge").arg(oneDecimal(overrun.left));
    if (overrun.right > 0)
        sides << tr("%1 mm past the right edge").arg(oneDecimal(overrun.right));
    const QString action = job.send ? tr("Send Anyway") : tr("Run Anyway");
    MessageBoxes::Request request;
    request.icon = QMessageBox::Question;
    request.parent = dialogParent;
    request.title = tr("Run-Up Leaves the Bed");
    request.text = tr("On %n engraved line(s) the run-up reaches %1 of the bed (%2 mm wide).", nullptr, overrun.lines)
                       .arg(sides.join(tr(" and ")), shortest(machine.bedWidth));
    request.informativeText = tr("The machine refuses a move to a point off the bed and stays where it is, so "
                                 "those lines do not run as Preview shows them. Move the engraving away from the "
                                 "edge to leave room for the run-up, or press %1 to send the job as it is.")
                                  .arg(action);
    request.buttons = QMessageBox::NoButton;
    request.namedButtons = {{action, QMessageBox::AcceptRole, {}, {}}, {tr("Cancel"), QMessageBox::RejectRole, {}, {}}};
    // Cancel is the default here too, so sending the job in spite of the warning takes a
    // deliberate press.
    request.defaultNamedButton = 1;
    request.escapeNamedButton = 1;
    *asked = true;
    return MessageBoxes::choose(request).namedButton == 0;
}

// Sends the job now or holds it until the serial port has written the commands queued before it.
// Network jobs do not use that queue and go out directly, as does a job without a serial machine.
void RunController::dispatch(const PreparedJob &job)
{
    Machine *machine = machineController ? machineController->machine() : nullptr;
    if ((isNetworkMode() && networkController) || !machine || machine->port()->writeQueueEmpty()) {
        dispatchNow(job);
        return;
    }
    // While this is set, frameJob and prepareJob turn new requests away, so there is at most one
    // held job and nothing overtakes it.
    heldJob = job;
    heldFor.start();
    if (!heldJobTimer) {
        heldJobTimer = new QTimer(this);
        heldJobTimer->setInterval(HeldJobPollMs);
        connect(heldJobTimer, &QTimer::timeout, this, &RunController::dispatchHeldJob);
    }
    heldJobTimer->start();
}

// Looks at the write queue each 10 ms and sends the held job once it is empty, or after 3000 ms in
// any case, which is about 300 looks. A machine that has gone away counts as written, so the job
// is not held forever.
void RunController::dispatchHeldJob()
{
    Machine *machine = machineController ? machineController->machine() : nullptr;
    const bool written = !machine || machine->port()->writeQueueEmpty();
    if (!written && !heldFor.hasExpired(HeldJobLimitMs))
        return;
    heldJobTimer->stop();
    // The job is moved out and the slot emptied before it is dispatched, so a request made in
    // answer to the dispatch does not find the controller still holding a job.
    const PreparedJob job = *heldJob;
    heldJob.reset();
    // Past the limit the link itself says that it is still busy.
    dispatchNow(job);
}

// Hands the job to the link and returns; over the network the outcome comes back through the
// onNetwork handlers. The mode is read again here, so it is the one in force at the moment of
// sending that counts.
void RunController::dispatchNow(const PreparedJob &job)
{
    const bool network = isNetworkMode() && networkController;
    if (job.send) {
        if (network) {
            // Set before the call, because those handlers ignore every report while it is false,
            // and the link may report before the call returns. networkJobStores remembers that
            // this is a store, for the wording of a later failure.
            networkJobActive = true;
            networkJobStores = true;
            networkController->uploadJob(job.bounds, job.text, false, job.jobName, true);
        } else if (machineController) {
            machineController->sendFileViaSerialPort(job.bounds, job.text);
        }
        return;
    }
    if (network) {
        networkJobActive = true;
        networkJobStores = false;
        // Calibration is tested before the plan, so the dot goes out as this very text under its
        // own file name. Otherwise a Classic plan goes through runJob, and Modern uploads the text
        // with its bounds.
        if (job.calibration)
            networkController->uploadJob(job.bounds, job.text, true, QLatin1String(CalibrationFileName), false);
        else if (networkController->runPlan().compare(QLatin1String("Modern"), Qt::CaseInsensitive) != 0)
            networkController->runJob(job.text);
        else
            networkController->uploadJob(job.bounds, job.text, true, QString(), true);
    } else if (machineController) {
        machineController->runProcess(job.text);
    }
    // Sent after the job has been handed over, on either link, and names the document that the dot
    // came from.
    if (job.calibration)
        emit calibrationRunDispatched(job.calibrationScene.data());
}

// Traces the rectangle with the speed and power set on the machine page. Without a page, speed 20
// and power 0 are used.
void RunController::dispatchFrame(const QRectF &r)
{
    double speed = 20;
    double power = 0;
    if (machinePage) {
        if (QComboBox *box = machinePage->speedCombo()) {
            bool ok = false;
            const double typed = box->currentText().trimmed().toDouble(&ok);
            // The box can be typed in, so its text may be no number at all. Text that does not
            // parse, zero and negative values keep the default of 20.
            if (ok && typed > 0)
                speed = typed;
        }
        if (QSlider *slider = machinePage->powerSlider())
            power = slider->value();
    }
    if (isNetworkMode() && networkController) {
        networkJobActive = true;
        networkJobStores = false;
        networkController->frameJob(r, power, speed);
    } else if (machineController) {
        machineController->boxProcess(r, power, speed);
    }
}

void RunController::onNetworkJobStage(const QString &message, int percent)
{
    // The link also works on commands that are not jobs of this controller, and a report can come
    // in after a cancel; neither may bring up progress.
    if (!networkJobActive)
        return;
    if (MachineControlBar *bar = visibleControlBar()) {
        bar->showJobStatus(message, percent);
        return;
    }
    if (!networkJobDialog) {
        networkJobDialog = new QProgressDialog(dialogParent);
        networkJobDialog->setObjectName(QStringLiteral("networkJobDialog"));
        networkJobDialog->setWindowTitle(tr("Machine Network Job"));
        networkJobDialog->setModal(false);
        // Closing and resetting by itself are turned off, so reaching 100 percent in one stage
        // does not make the dialog vanish while later stages are still to come.
        networkJobDialog->setAutoClose(false);
        networkJobDialog->setAutoReset(false);
        networkJobDialog->setMinimumDuration(0);
        networkJobDialog->setCancelButtonText(tr("Cancel"));
        connect(networkJobDialog, &QProgressDialog::canceled, this, [this] {
            if (networkController)
                networkController->cancel();
            networkJobActive = false;
            emit runFailed(QStringLiteral("Cancelled"));
        });
    }
    // A negative percent means that the length is not known, so the busy indicator is shown.
    // Otherwise the percent is added to the text, as in "Uploading  (40%)" for the message
    // "Uploading" and 40.
    if (percent < 0) {
        networkJobDialog->setLabelText(message);
        networkJobDialog->setRange(0, 0);
    } else {
        networkJobDialog->setLabelText(tr("%1  (%2%)").arg(message).arg(percent));
        networkJobDialog->setRange(0, 100);
        networkJobDialog->setValue(percent);
    }
    // Shown on each report because the dialog is kept between jobs and was hidden at the end of
    // the last one.
    networkJobDialog->show();
}

// Common end for a failed command and a lost link. The job is closed before the signal goes out,
// so a listener that starts a new one does not have its state wiped afterwards.
void RunController::failNetworkJob(const QString &command, const QString &errorStr)
{
    finishNetworkJob();
    emit runFailed(errorStr);
    // Told from inside the link's own report of the failure: a box with an
    // event loop of its own would hold that report, and the link's work
    // behind it, from the rest of the program until it is answered.
    MessageBoxes::Request request;
    // The title follows the command: a failed UPLOAD reads as a failed send, anything else as a
    // failed job.
    request.icon = QMessageBox::Warning;
    request.parent = dialogParent;
    request.title = command == QLatin1String("UPLOAD") ? tr("Send Failed") : tr("Network Job Failed");
    request.text = errorStr;
    MessageBoxes::open(request);
}

void RunController::onNetworkCommandFailed(const QString &command, const QString &errorStr)
{
    if (!networkJobActive)
        return;
    failNetworkJob(command, errorStr);
}

void RunController::onNetworkLinkStateChanged(int state, const QString &message)
{
    // The link drops a command without a word when it declares itself lost,
    // so a job still under way has to be ended here.
    if (!networkJobActive || state == NetworkController::Connected)
        return;
    // The link may give no reason, or just spaces; the user then gets a general sentence instead
    // of an empty box.
    const QString reason =
        message.trimmed().isEmpty() ? tr("The connection to the machine ended before the job was finished.") : message;
    // No command comes with a lost link, so the kind of job is taken from networkJobStores to give
    // the box the fitting title.
    failNetworkJob(networkJobStores ? QStringLiteral("UPLOAD") : QString(), reason);
}

void RunController::onNetworkCommandSucceeded(const QString &command, const QString &)
{
    if (!networkJobActive)
        return;
    // Any successful command ends the job here, but just an UPLOAD goes on to tell that a file was
    // stored.
    finishNetworkJob();
    if (command != QLatin1String("UPLOAD"))
        return;
    const QString name = networkController ? networkController->jobFileName() : QString();
    // Comes after finishNetworkJob, which puts the normal controls back on the bar and would
    // otherwise replace this message.
    if (MachineControlBar *bar = controlBar())
        bar->showJobDone(tr("Stored on the Dashboard as %1").arg(name));
    emit jobNotice(tr("Stored on the Dashboard"),
                   tr("The job is now stored on the Dashboard as %1. Nothing has started: press Frame to trace it, "
                      "or Run to cut it.")
                       .arg(name));
}

// Common end of a network job, whether done, failed or cancelled on the bar. The dialog is hidden
// and not deleted, so the next job can use it again.
void RunController::finishNetworkJob()
{
    networkJobActive = false;
    if (MachineControlBar *bar = controlBar())
        bar->showControls();
    if (networkJobDialog)
        networkJobDialog->hide();
}

// Does nothing without a network job, so a Cancel pressed just after the job ended reports no
// false failure.
void RunController::cancelNetworkJob()
{
    if (!networkJobActive)
        return;
    if (networkController)
        networkController->cancel();
    finishNetworkJob();
    emit runFailed(QStringLiteral("Cancelled"));
}
