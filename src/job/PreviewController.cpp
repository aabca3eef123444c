/*
 * Shows the current job as a still preview or a timed simulation, each computed on its own
 * low-priority thread. A request takes a snapshot of the scene on the calling thread; the worker
 * builds the job text, parses it, replays it and posts the outcome back as a queued call. Worker
 * and controller share a progress object with the cancel flag and the stage, which a timer polls
 * for the waiting text. Each start and each cancel raises a generation number, and an outcome with
 * an older number is dropped. The simulation also keeps its job text, so that another planning
 * method can be replayed without building the job again.
 */
#include "job/PreviewController.h"

#include "app/MessageBoxes.h"
#include "document/HV_QGraphicsScene.h"
#include "firmware/FirmwareJob.h"
#include "job/OpenFillPrompt.h"
#include "job/Performer.h"
#include "job/Preferences.h"
#include "machine/AdvanceConfigProperties.h"
#include "machine/MachineProfileFiles.h"
#include "firmware/FirmwareReplay.h"
#include "job/SimulationData.h"
#include "preview/JobPreviewWindow.h"
#include "preview/TrajectorySimCanvas.h"
#include "preview/TrajectorySimWidget.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QSettings>
#include <QThread>
#include <QTimer>
#include <QUndoStack>
#include <QWidget>

#include <new>

namespace {

bool previewControllerTraceOn()
{
    // Read from the environment once, at the first call; setting the variable later has no effect.
    static const bool on = qEnvironmentVariableIsSet("INKVANE_TRACE_PREVIEW");
    return on;
}

QString previewOutOfMemoryText()
{
    return PreviewController::tr("This computer does not have enough free memory to preview this job. Close other "
                                 "programs and try again. Frame and Run are not affected.");
}

// The rectangle the workspace check measures. The outline wins over the fill when an entry has
// both, the same choice designOutlines makes for drawing.
QRectF previewItemBounds(const JobItem &item)
{
    if (item.isRaster)
        return item.imageSceneRect;
    return !item.outlinePath.isEmpty() ? item.outlinePath.boundingRect() : item.fillPath.boundingRect();
}

// All that the preview worker needs, held by value so that the thread does not reach into the
// controller or the scene. Only the progress object is shared with the controller.
struct PreviewWorkerInput
{
    QList<JobItem> items;
    Preferences::JobOrder order;
    std::shared_ptr<PreviewController::PreviewProgress> progress;
    FirmwareReplay::Machine machine;
    FirmwareReplay::Firmware firmware = FirmwareReplay::LegacyFirmware;
};

// Runs on the worker thread and reports through the outcome alone: cancelled, a message, or a
// result. It lets std::bad_alloc pass, which the thread's own function catches.
void previewBuild(const PreviewWorkerInput &input, PreviewController::PreviewOutcome &outcome)
{
    PreviewController::PreviewProgress *progress = input.progress.get();
    Performer performer(nullptr, input.items, input.order);
    const QString text = performer.buildJobText([progress] { return progress->cancel.load(); });
    outcome.openFillContours = performer.openFillContours();
    outcome.openFillGaps = performer.openFillGaps();
    outcome.message = performer.reason();
    // Asked before the text is used, because a cancelled build returns an empty text without a
    // reason, and parsing that would look like a faulty job.
    if (progress->cancel.load()) {
        outcome.cancelled = true;
        return;
    }
    if (!outcome.message.isEmpty())
        return;
    // From here on the timer shows a percentage instead of the building text.
    progress->stage.store(1);
    const FirmwareJob::Job job = FirmwareJob::parse(text);
    if (!job.error.isEmpty()) {
        outcome.message = job.error;
        return;
    }
    // The pass layers come from the same build as the text, one entry per pass in job order, so
    // the two have to be handed over together.
    outcome.result =
        FirmwareReplay::previewReplay(job, performer.passLayers(), input.machine, input.firmware, progress, true);
    outcome.cancelled = outcome.result.cancelled;
    outcome.message = outcome.result.error;
}

QString simulationOutOfMemoryText()
{
    return PreviewController::tr("This computer does not have enough free memory to simulate this job. Close other "
                                 "programs and try again. Preview still shows the whole job.");
}

// When cachedJobText is set, the worker replays that text and leaves items and order unread.
struct SimulationWorkerInput
{
    std::shared_ptr<const QString> cachedJobText;
    std::shared_ptr<PreviewController::SimulationProgress> progress;
    QList<JobItem> items;
    Preferences::JobOrder order;
    FirmwareReplay::Machine machine;
    FirmwareReplay::Firmware firmware = FirmwareReplay::LegacyFirmware;
};

// Has the same outline as previewBuild, but can start from a text built earlier, and turns the
// replay into the widget's data while still on the worker.
void simulationBuild(const SimulationWorkerInput &input, PreviewController::SimulationOutcome &outcome)
{
    PreviewController::SimulationProgress *progress = input.progress.get();
    if (input.cachedJobText) {
        outcome.jobText = input.cachedJobText;
    } else {
        progress->stage.store(0);
        Performer performer(nullptr, input.items, input.order);
        const QString text = performer.buildJobText([progress] { return progress->cancel.load(); });
        outcome.message = performer.reason();
        // Held as a shared constant string, so the outcome, the controller and a later worker can
        // use one copy of a possibly large text.
        outcome.jobText = std::make_shared<const QString>(text);
    }
    if (progress->cancel.load()) {
        outcome.cancelled = true;
        return;
    }
    if (!outcome.message.isEmpty())
        return;
    progress->stage.store(1);
    const FirmwareJob::Job job = FirmwareJob::parse(*outcome.jobText);
    if (!job.error.isEmpty()) {
        outcome.message = job.error;
        return;
    }
    FirmwareReplay::Result result =
        FirmwareReplay::replay(job, input.machine, input.firmware, progress, 2000000, true, false);
    if (result.cancelled) {
        outcome.cancelled = true;
        return;
    }
    if (!result.error.isEmpty()) {
        outcome.message = result.error;
        return;
    }
    // The replay is done, but deriving the data can still take time. It is done here to keep that
    // work off the interface thread.
    progress->stage.store(2);
    outcome.notes = simulationNotes(result);
    outcome.data = simulationData(result, input.machine);
}

} // namespace

// Registration by name lets these types travel as arguments of queued signals, which Qt has to
// copy between threads.
PreviewController::PreviewController(QObject *parent) : QObject(parent)
{
    qRegisterMetaType<JobPass>("JobPass");
    qRegisterMetaType<QList<JobPass>>("QList<JobPass>");
    qRegisterMetaType<JobTimeline>("JobTimeline");
}

// Raises both cancel flags before the first wait, so that the two kinds of worker wind down at the
// same time.
PreviewController::~PreviewController()
{
    cancelPreview();
    cancelSimulation();
    // The threads end on their own once they see the flag; their outcome
    // posts find no controller.
    for (QThread *thread : qAsConst(m_previewThreads))
        thread->wait();
    for (QThread *thread : qAsConst(m_simulationThreads))
        thread->wait();
    // The handlers that normally remove and delete a thread are queued to this object and do not
    // run during the waits, so threads still listed are deleted here.
    qDeleteAll(m_previewThreads);
    qDeleteAll(m_simulationThreads);
    m_previewThreads.clear();
    m_simulationThreads.clear();
    // Both windows are created without a parent, so nothing else would delete them.
    delete m_previewWindow;
    delete m_simulationWidget;
}

// Null when the controller's parent is not a widget; message boxes then open without a parent.
QWidget *PreviewController::dialogParent() const
{
    return qobject_cast<QWidget *>(parent());
}

// Drops all work and windows that belong to the scene before. A null scene is accepted and leaves
// no undo stack connected.
void PreviewController::setScene(HV_QGraphicsScene *scene)
{
    hidePreview();
    if (m_stackConnection)
        disconnect(m_stackConnection);
    m_scene = scene;
    if (QUndoStack *stack = scene ? scene->undoStack() : nullptr) {
        // A move in the undo history, undo and redo included, only marks a visible preview as out
        // of date; it does not build a new one.
        m_stackConnection = connect(stack, &QUndoStack::indexChanged, this, [this] {
            if (m_previewWindow && m_previewWindow->isVisible())
                m_previewWindow->setStale(true);
        });
    }
}

// Does not wait for the worker. The flag tells it to stop, the raised generation makes an outcome
// already posted count as old, and the worker's own share keeps the progress object alive after
// the reset here.
void PreviewController::cancelPreview()
{
    if (m_previewProgress)
        m_previewProgress->cancel.store(true);
    m_previewProgress.reset();
    ++m_previewGeneration;
    if (m_previewTimer)
        m_previewTimer->stop();
}

// Works as cancelPreview does, with its own flag, generation and timer, so that stopping one kind
// of work leaves the other running.
void PreviewController::cancelSimulation()
{
    if (m_simulationProgress)
        m_simulationProgress->cancel.store(true);
    m_simulationProgress.reset();
    ++m_simulationGeneration;
    if (m_simulationTimer)
        m_simulationTimer->stop();
}

// Takes the simulation down with the preview. As the preview window's close request leads here,
// closing that window also stops and hides the simulation.
void PreviewController::hidePreview()
{
    cancelPreview();
    m_timeline = JobTimeline();
    m_passes.clear();
    if (m_previewWindow)
        m_previewWindow->hide();
    cancelSimulation();
    if (m_simulationWidget) {
        m_simulationWidget->showPreparing(false, QString());
        m_simulationWidget->hide();
    }
}

// Falls back to the defaults of the stored machine model when no configuration can be read. The
// cleared fromConfig lets the notes tell the user that defaults were used.
JobMachineModel PreviewController::loadMachineModel()
{
    AdvanceConfigProperties config;
    if (readAdvanceConfig(&config))
        return JobMachineModel(FirmwareReplay::MachineLimits(config));
    JobMachineModel model{FirmwareReplay::MachineLimits(defaultAdvanceConfig(storedMachineModel()))};
    model.fromConfig = false;
    return model;
}

// Called at the start of each preview or simulation request. Choosing another planning method
// afterwards reuses these limits.
void PreviewController::reloadMachineModel()
{
    m_machineLimits = loadMachineModel();
}

// Reads the configuration anew at each call, with the same fallback as loadMachineModel. The bed's
// corner lies at 0, 0.
QRectF PreviewController::workspaceRect()
{
    AdvanceConfigProperties config;
    if (!readAdvanceConfig(&config))
        config = defaultAdvanceConfig(storedMachineModel());
    return QRectF(0.0, 0.0, config.workspaceSizeX, config.workspaceSizeY);
}

QString PreviewController::defaultsWord()
{
    // The leading :: reaches the free function; without it the name would find this method, which
    // takes no argument.
    return ::defaultsWord(storedMachineModel());
}

int PreviewController::lastPlanningMethod()
{
    // A missing key counts as 2, and any number other than 0 becomes 2, so callers only have to
    // tell two values apart.
    const int method = QSettings().value(QStringLiteral("Simulation/LastPlanningMethod"), 2).toInt();
    return method != 0 ? 2 : 0;
}

// Entries with nothing to draw are left out, so a position in the result need not match the
// position in the items.
QList<QPainterPath> PreviewController::designOutlines(const QList<JobItem> &items)
{
    QList<QPainterPath> outlines;
    for (const JobItem &item : items) {
        QPainterPath path;
        if (item.isRaster)
            path.addRect(item.imageSceneRect);
        else
            path = !item.outlinePath.isEmpty() ? item.outlinePath : item.fillPath;
        if (!path.isEmpty())
            outlines.append(path);
    }
    return outlines;
}

QString PreviewController::previewNote(bool limitsFromConfiguration, const QStringList &replayNotes)
{
    QString note = tr("Estimated time: acceleration, the pause at the start, overscan between rows and the return "
                      "to the start point are included. ");
    if (limitsFromConfiguration)
        note += tr("Machine limits from Settings > Advance Configuration. ");
    else
        note += tr("Machine limits: %1 defaults (nothing saved in Settings > Advance Configuration). ")
                    .arg(defaultsWord());
    note += tr("Simulate shows the millisecond-by-millisecond motion.");
    // The note is HTML, so the replay's text is escaped; a "<" in it would otherwise be read as
    // markup.
    for (const QString &entry : replayNotes)
        note += QStringLiteral("<br><b style='color:#C62828'>%1</b>").arg(entry.toHtmlEscaped());
    return note;
}

void PreviewController::showNothingToPreview()
{
    MessageBoxes::information(dialogParent(), tr("Nothing to preview"),
                              tr("There is nothing to preview: no visible shape is on a layer with Output on."));
}

// Returns true when the request may go on. The list is then reduced to the entries that fit; on a
// refusal it is left as it was. It may show a box and so run an event loop, which callers have to
// allow for.
bool PreviewController::checkWorkspaceBounds(QList<JobItem> &items)
{
    const QRectF workspace = workspaceRect();
    const double w = workspace.width();
    const double h = workspace.height();
    // Without a usable bed size nothing can be judged, so the whole design passes.
    if (w <= 0.0 || h <= 0.0 || items.isEmpty())
        return true;
    QList<JobItem> kept;
    int outside = 0;
    for (const JobItem &item : qAsConst(items)) {
        const QRectF b = previewItemBounds(item);
        // The slack absorbs rounding: on a bed 300 mm wide a right edge at 300.005 is inside, at
        // 300.02 it is outside. Bounds with neither width nor height count as inside wherever they
        // lie.
        const bool inside = (b.width() == 0.0 && b.height() == 0.0)
            || (b.left() >= -0.01 && b.top() >= -0.01 && b.right() <= w + 0.01 && b.bottom() <= h + 0.01);
        if (inside)
            kept.append(item);
        else
            ++outside;
    }
    if (outside == 0)
        return true;
    // These platforms have no screen on which to answer a question, so shapes outside are dropped
    // without asking.
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")) {
        if (kept.isEmpty())
            return false;
        items = kept;
        return true;
    }
    // The 'g' format with 15 digits prints 300 as "300", without trailing zeros.
    const QString width = QString::number(w, 'g', 15);
    const QString height = QString::number(h, 'g', 15);
    if (kept.isEmpty()) {
        MessageBoxes::information(dialogParent(), tr("Shapes crossing machine bounds"),
                                  tr("Everything in the design is outside or crossing the edge of the machine "
                                     "workspace (%1 x %2 mm), so there is nothing to preview. Move the design onto "
                                     "the bed.")
                                      .arg(width, height));
        return false;
    }
    const QMessageBox::StandardButton answer = MessageBoxes::warning(
        dialogParent(), tr("Shapes crossing machine bounds"),
        tr("%n shape(s) are outside or crossing the edge of the machine workspace (%1 x %2 mm) and will not be "
           "shown in the preview.\n\nRun, Send and Frame will not start until the design is moved onto the bed. "
           "Continue?",
           nullptr, outside)
            .arg(width, height),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
    if (answer != QMessageBox::Yes)
        return false;
    items = kept;
    return true;
}

void PreviewController::generatePreview()
{
    if (!m_scene)
        return;
    cancelPreview();
    reloadMachineModel();
    QList<JobItem> items = takeJobSnapshot(*m_scene);
    if (items.isEmpty()) {
        showNothingToPreview();
        return;
    }
    // The bounds question runs an event loop: a tab change or a newer
    // request meanwhile makes this one stale.
    const QPointer<PreviewController> self(this);
    // Read after cancelPreview raised the number, so any later cancel or request makes it differ.
    const int asked = m_previewGeneration;
    // The order of the tests matters: the question may end with the controller deleted, so self
    // has to be tested before a member is read.
    if (!checkWorkspaceBounds(items) || !self || asked != m_previewGeneration)
        return;
    m_timeline = JobTimeline();
    m_passes.clear();
    // Made from the reduced list, so that shapes the user agreed to leave out do not appear behind
    // the job.
    m_previewOutlines = designOutlines(items);
    const bool native = lastPlanningMethod() == 2;

    // Made once and then reused; later requests only change what it shows.
    if (!m_previewWindow) {
        m_previewWindow = new JobPreviewWindow(nullptr);
        connect(m_previewWindow, &JobPreviewWindow::closeRequested, this, &PreviewController::hidePreview);
    }
    m_previewWindow->showWaiting(tr("Building the job Run sends…"));
    m_previewWindow->show();
    m_previewWindow->raise();
    m_previewWindow->activateWindow();

    m_previewProgress = std::make_shared<PreviewProgress>();
    // Copied into the thread below. It stays equal to the member only until the next cancel or
    // request, which is what onPreviewOutcome tests.
    const int generation = ++m_previewGeneration;

    const Preferences preferences = Preferences::load();
    PreviewWorkerInput input;
    input.items = items;
    input.order = preferences.jobOrder();
    input.progress = m_previewProgress;
    input.machine = FirmwareReplay::Machine(m_machineLimits);
    const QRectF workspace = workspaceRect();
    input.machine.originX = 0.0;
    input.machine.originY = 0.0;
    input.machine.bedWidth = workspace.width();
    input.machine.bedHeight = workspace.height();
    input.firmware = native ? FirmwareReplay::FinalFirmware : FirmwareReplay::LegacyFirmware;
    const QPointer<PreviewController> guard(this);

    // Captures copies only. The controller is reached through the guard and a queued call, never
    // directly from the worker.
    QThread *thread = QThread::create([input, guard, generation] {
        auto outcome = std::make_shared<PreviewOutcome>();
        // An exception leaving the thread function would end the program; running out of memory
        // becomes an ordinary message instead.
        try {
            previewBuild(input, *outcome);
        } catch (const std::bad_alloc &) {
            outcome->message = previewOutOfMemoryText();
        }
        // The destructor waits for listed threads, so a controller found here outlives the post.
        // The guard is tested again when the posted call runs, which may be much later.
        if (!guard)
            return;
        QMetaObject::invokeMethod(
            guard.data(),
            [guard, generation, outcome] {
                if (guard)
                    guard->onPreviewOutcome(generation, outcome);
            },
            Qt::QueuedConnection);
    });
    // With this object as context the handler runs on the controller's thread, so the list is
    // changed by one thread only.
    connect(thread, &QThread::finished, this, [this, thread] {
        m_previewThreads.removeOne(thread);
        thread->deleteLater();
    });
    // Listed before it starts, so that the destructor can wait for it and the finished handler
    // finds it.
    m_previewThreads.append(thread);
    thread->start(QThread::LowPriority);

    if (!m_previewTimer) {
        m_previewTimer = new QTimer(this);
        m_previewTimer->setInterval(100);
        connect(m_previewTimer, &QTimer::timeout, this, &PreviewController::onPreviewTick);
    }
    m_previewTimer->start();
}

void PreviewController::onPreviewTick()
{
    if (!m_previewProgress || !m_previewWindow)
        return;
    // The replay counts in thousandths: 457 is shown as 45%.
    if (m_previewProgress->stage.load() != 0)
        m_previewWindow->showWaiting(
            tr("Estimating the job time… %1%").arg(m_previewProgress->permille.load() / 10));
    else
        m_previewWindow->showWaiting(tr("Building the job Run sends…"));
}

// Runs on the controller's thread. Message boxes and the drawing below can run an event loop, so
// the generation is compared again after each of them before the window is touched.
void PreviewController::onPreviewOutcome(int generation, const std::shared_ptr<PreviewOutcome> &outcome)
{
    if (generation != m_previewGeneration || !m_previewWindow)
        return;
    if (m_previewTimer)
        m_previewTimer->stop();
    m_previewProgress.reset();
    if (outcome->cancelled)
        return;
    if (!outcome->message.isEmpty()) {
        m_previewWindow->hide();
        MessageBoxes::warning(dialogParent(), tr("Preview"), outcome->message);
        return;
    }
    m_timeline = outcome->result.timeline;
    // The replay knows nothing of fills left out of the text, so these two come from the build and
    // are added here.
    m_timeline.openFillContours = outcome->openFillContours;
    m_timeline.openFillGaps = outcome->openFillGaps;
    m_passes = outcome->result.passes;

    // Nothing to draw has two explanations. If open fills were skipped, the prompt is told that
    // there is nothing else, and the window closes whatever the answer; otherwise a plain message
    // says so.
    if (m_passes.isEmpty() || m_timeline.entries.isEmpty()) {
        if (outcome->openFillContours > 0) {
            const QPointer<PreviewController> self(this);
            promptOpenFillShapes(dialogParent(), m_scene, outcome->openFillContours, outcome->openFillGaps, true);
            if (self && generation == m_previewGeneration && m_previewWindow)
                m_previewWindow->hide();
        } else {
            m_previewWindow->hide();
            MessageBoxes::information(dialogParent(), tr("Nothing to preview"),
                                      tr("The job has nothing to draw.\n\nCheck that your shapes are visible and on "
                                         "a layer with Output switched on."));
        }
        return;
    }
    if (outcome->openFillContours > 0) {
        const QPointer<PreviewController> self(this);
        const int answer =
            promptOpenFillShapes(dialogParent(), m_scene, outcome->openFillContours, outcome->openFillGaps, false);
        // The box ran an event loop: a newer request may own the window now.
        if (!self || generation != m_previewGeneration || !m_previewWindow)
            return;
        // Only 0 means Continue. After Show Me or Cancel the window gives way to the canvas.
        if (answer != 0) {
            m_previewWindow->hide();
            return;
        }
    }

    const QString note = previewNote(m_machineLimits.fromConfig, outcome->result.replayNotes);
    QElapsedTimer trace;
    if (previewControllerTraceOn())
        trace.start();
    bool shown = false;
    // Drawing happens on the interface thread, outside the worker's own handler. An exception must
    // not escape into Qt's event loop, so it is caught here.
    try {
        shown = m_previewWindow->setJob(m_passes, m_timeline, m_machineLimits, m_previewOutlines, workspaceRect(),
                                        note);
    } catch (const std::bad_alloc &) {
        m_previewWindow->hide();
        MessageBoxes::warning(dialogParent(), tr("Preview too large"),
                              tr("This job is too large to preview on this computer. The job itself is not affected "
                                 "- Frame and Run work as usual."));
        return;
    }
    // The drawing's wait ran the event loop: a tab switch, a close or a
    // newer Preview there makes this outcome stale.
    if (!shown || generation != m_previewGeneration)
        return;
    if (previewControllerTraceOn())
        qInfo().noquote() << "[trace-preview] setJob" << trace.elapsed() << "ms, passes" << m_passes.size()
                          << "segments" << m_timeline.entries.size() << "outlines" << m_previewOutlines.size();
    // A reused window may still carry the mark of an edit made since the last preview.
    m_previewWindow->setStale(false);
    m_previewWindow->show();
    m_previewWindow->raise();
    m_previewWindow->activateWindow();
}

// Opens the simulation window and starts a replay with the planning method its canvas currently
// holds, Legacy as well as Native.
void PreviewController::generateNativePreview()
{
    if (!m_scene)
        return;
    cancelSimulation();
    reloadMachineModel();
    QList<JobItem> items = takeJobSnapshot(*m_scene);
    m_simulationItems.clear();
    if (items.isEmpty()) {
        showNothingToPreview();
        return;
    }
    const QPointer<PreviewController> self(this);
    const int asked = m_simulationGeneration;
    if (!checkWorkspaceBounds(items) || !self || asked != m_simulationGeneration)
        return;
    m_simulationItems = items;
    // The order is fixed together with the items, so replays with another method run the same job
    // even if the options change in between.
    m_simulationOrder = Preferences::load().jobOrder();
    // The kept text belongs to the previous snapshot; left in place, the worker would replay the
    // old job instead of building the new one.
    m_cachedJobText.reset();
    m_simulationOutlines = designOutlines(m_simulationItems);

    if (!m_simulationWidget) {
        m_simulationWidget = new TrajectorySimWidget(nullptr);
        // Closing only hides the widget and lets a running replay finish, whose outcome is still
        // taken over. The cancel request below stops the worker as well.
        connect(m_simulationWidget, &TrajectorySimWidget::closeRequested, m_simulationWidget, &QWidget::hide);
        connect(m_simulationWidget, &TrajectorySimWidget::cancelRequested, this, [this] {
            cancelSimulation();
            m_simulationWidget->showPreparing(false, QString());
            m_simulationWidget->hide();
        });
        // Another method starts a new replay from the kept items, or from the kept job text once a
        // run has succeeded.
        connect(m_simulationWidget, &TrajectorySimWidget::planningMethodChosen, this,
                &PreviewController::startFirmwareReplay);
    }
    m_simulationWidget->firmwareReplayMode = true;
    m_simulationWidget->updateControlsEnabled();
    m_simulationWidget->clear();
    TrajectorySimCanvas *canvas = m_simulationWidget->canvas();
    canvas->setDesignShapes(m_simulationOutlines);
    canvas->invalidatePictures(TrajectorySimCanvas::BasePicture | TrajectorySimCanvas::CompositePicture);
    canvas->update();
    canvas->setBedRect(workspaceRect().normalized());
    canvas->fitToContent();
    canvas->refresh();
    m_simulationWidget->showNormal();
    m_simulationWidget->raise();
    m_simulationWidget->activateWindow();
    startFirmwareReplay(canvas->planningMethod());
}

// Can run many times for one snapshot, and each call replaces a replay still under way. It relies
// on the items, order and limits that generateNativePreview stored before.
void PreviewController::startFirmwareReplay(FiberInkvane::TrajectoryPlanning::Method method)
{
    if (!m_simulationWidget)
        return;
    cancelSimulation();
    const bool native = method == FiberInkvane::TrajectoryPlanning::Method::NativePathV1;
    m_simulationProgress = std::make_shared<SimulationProgress>();
    // Kept with the progress so that the waiting text and the final title name the method of this
    // very run.
    m_simulationProgress->method.store(native ? 2 : 0);
    const int generation = ++m_simulationGeneration;
    m_simulationWidget->showPreparing(true, tr("Preparing the job…"));
    m_simulationWidget->setWindowTitle(tr("Firmware Simulation — preparing…"));

    SimulationWorkerInput input;
    // Null until a run has succeeded for the present snapshot; after that the worker goes straight
    // to the replay.
    input.cachedJobText = m_cachedJobText;
    input.progress = m_simulationProgress;
    input.items = m_simulationItems;
    input.order = m_simulationOrder;
    input.machine = FirmwareReplay::Machine(m_machineLimits);
    const QRectF workspace = workspaceRect();
    input.machine.bedWidth = workspace.width();
    input.machine.bedHeight = workspace.height();
    input.firmware = native ? FirmwareReplay::FinalFirmware : FirmwareReplay::LegacyFirmware;
    const QPointer<PreviewController> guard(this);

    QThread *thread = QThread::create([input, guard, generation] {
        auto outcome = std::make_shared<SimulationOutcome>();
        try {
            simulationBuild(input, *outcome);
        } catch (const std::bad_alloc &) {
            outcome->message = simulationOutOfMemoryText();
        }
        if (!guard)
            return;
        QMetaObject::invokeMethod(
            guard.data(),
            [guard, generation, outcome] {
                if (guard)
                    guard->onSimulationOutcome(generation, outcome);
            },
            Qt::QueuedConnection);
    });
    connect(thread, &QThread::finished, this, [this, thread] {
        m_simulationThreads.removeOne(thread);
        thread->deleteLater();
    });
    m_simulationThreads.append(thread);
    thread->start(QThread::LowPriority);

    if (!m_simulationTimer) {
        m_simulationTimer = new QTimer(this);
        m_simulationTimer->setInterval(100);
        connect(m_simulationTimer, &QTimer::timeout, this, &PreviewController::onSimulationTick);
    }
    m_simulationTimer->start();
    // Called once by hand so that the text appears at once, not after the first 100 ms.
    onSimulationTick();
}

void PreviewController::onSimulationTick()
{
    if (!m_simulationProgress || !m_simulationWidget)
        return;
    const int stage = m_simulationProgress->stage.load();
    // Building reports no share of the work done, so -1 is passed in place of a percentage.
    if (stage == 0)
        m_simulationWidget->setProgress(-1, tr("Building the job Run sends…"));
    else if (stage == 1)
        m_simulationWidget->setProgress(m_simulationProgress->permille.load() / 10,
                                        m_simulationProgress->method.load() == 2
                                            ? tr("Running the job through the Native firmware planner…")
                                            : tr("Running the job through the Legacy firmware planner…"));
    else
        m_simulationWidget->setProgress(100, tr("Preparing the view…"));
}

void PreviewController::onSimulationOutcome(int generation, const std::shared_ptr<SimulationOutcome> &outcome)
{
    if (generation != m_simulationGeneration || !m_simulationWidget)
        return;
    if (m_simulationTimer)
        m_simulationTimer->stop();
    // Has to be read before the progress object is let go. Without one, 2 is assumed, which stands
    // for Native.
    const int method = m_simulationProgress ? m_simulationProgress->method.load() : 2;
    m_simulationProgress.reset();
    if (outcome->cancelled)
        return;
    if (!outcome->message.isEmpty()) {
        m_simulationWidget->showPreparing(false, QString());
        m_simulationWidget->hide();
        MessageBoxes::warning(dialogParent(), tr("Simulate"), outcome->message);
        return;
    }
    // Only a run that was neither cancelled nor refused gets this far, so an incomplete text is
    // not kept for the next replay.
    if (outcome->jobText)
        m_cachedJobText = outcome->jobText;
    // Moved rather than copied because the motion data can be large. The outcome is not needed for
    // it again.
    TrajectorySimData data = std::move(outcome->data);
    data.notesText = outcome->notes.join(QLatin1Char('\n'));
    data.plannerText = simulationPlannerText(method, m_machineLimits.fromConfig, defaultsWord());
    m_simulationWidget->showPreparing(false, QString());
    m_simulationWidget->setTrajectory(std::move(data));
    TrajectorySimCanvas *canvas = m_simulationWidget->canvas();
    canvas->setDesignShapes(m_simulationOutlines);
    canvas->invalidatePictures(TrajectorySimCanvas::BasePicture | TrajectorySimCanvas::CompositePicture);
    canvas->update();
    m_simulationWidget->setWindowTitle(method == 2 ? tr("Firmware Simulation — Native")
                                                   : tr("Firmware Simulation — Legacy"));
}
