// The offset side of VectorToolController: the selection prepared once on
// the pool, offset runs on a worker thread of their own, a two-slot cache of
// prepared inputs and results, the red preview, and the commit.

#include "tools/VectorToolController.h"

#include "app/ToolButton.h"
#include "document/HV_PlotObject.h"
#include "document/HV_QGraphicsScene.h"
#include "document/SceneItems.h"
#include "tools/OffsetInput.h"
#include "tools/OffsetPopup.h"
#include "tools/PolygonThread.h"
#include "view/panels/LeftPanel.h"

#include <QFutureWatcher>
#include <QGraphicsPathItem>
#include <QPainterPath>
#include <QPen>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>

namespace {

// Each value change restarts this wait: changes at 0, 50 and 100 ms lead to one run, at 180 ms.
constexpr int offsetDebounceMs = 80;

// The preview of a large selection holds hundreds of thousands of points.
// QGraphicsPathItem takes its bounds and shape from a stroke of the whole
// path with its pen, which would freeze the window at every refresh; the
// 1 px cosmetic outline needs neither, and the preview takes no clicks.
class OffsetPreviewPathItem : public QGraphicsPathItem
{
public:
    // The bounds are taken once, from the path given here. A new outline therefore needs a new
    // item, which is how showOffsetPreview works.
    explicit OffsetPreviewPathItem(const QPainterPath &path)
        : QGraphicsPathItem(path)
        , m_bounds(path.controlPointRect())
    {
    }

    QRectF boundingRect() const override { return m_bounds; }
    QPainterPath shape() const override { return path(); }

private:
    const QRectF m_bounds;
};

} // namespace

// Carries one selection through its stages: a fetch on the pool fills contours and sets prepared,
// then worker runs turn them into results kept in the cache, and a result ends as a preview or a
// commit. The slots read and write it on the GUI thread; workers get copies or shared const data.
struct VectorToolController::OffsetState
{
    // Per "Outer shapes only" setting: the prepared input and the last result.
    struct CacheSlot
    {
        // Shared with the worker that uses it, so resetting the slot does not pull the data from
        // under a run still going on.
        std::shared_ptr<const HV_Clipper::OffsetContours> prepared;
        // distance and cornerStyle are the key of result and mean nothing until this is set.
        bool valid = false;
        float distance = 0;
        int cornerStyle = 1;
        QList<QPolygonF> result;
    };
    // The one request remembered while a worker runs; the latest wins.
    struct PendingRun
    {
        bool set = false;
        float distance = 0;
        int cornerStyle = 1;
        bool outerOnly = false;
        OffsetJobMode mode = Preview;
    };

    // Filled together with prepared when a fetch succeeds, and emptied with it by
    // resetOffsetState.
    QList<OffsetContour> contours;
    bool prepared = false;
    // Turned off for a selection the fetch calls large: value changes then start no run of their
    // own, and commitOffset asks for the preview.
    bool livePreview = true;
    bool fetchPending = false;
    // Set from the request to commit until endOffsetCommit. Meanwhile value and selection changes
    // are ignored, so the commit is made of what was selected when it was requested.
    bool committing = false;
    // A callback remembers the number its job was started with and does nothing if the counter has
    // moved on. That is how late answers of abandoned fetches and runs are dropped.
    int fetchGeneration = 0;
    int runGeneration = 0;
    // Not owned: it deletes itself when its run ends.
    QPointer<PolygonThread> thread;
    QPointer<QFutureWatcher<OffsetFetchResult>> fetch;
    PendingRun pending;
    // Slot 0 serves all shapes, slot 1 outer shapes only, so switching back and forth keeps both
    // answers.
    CacheSlot cache[2];
    QTimer *timer = nullptr;
    QGraphicsPathItem *previewItem = nullptr;
    // Counts started threads; requests answered from the cache do not add to it.
    int workerStarts = 0;
};

// OffsetState is defined in this source file, and delete needs the complete type, so the deletion
// is compiled here.
void VectorToolController::OffsetStateDeleter::operator()(OffsetState *state) const
{
    delete state;
}

OffsetPopup *VectorToolController::offsetPopup() const
{
    return m_panel ? m_panel->offsetPopup() : nullptr;
}

// Must run before the other offset methods, since they use m_offset without testing it. Without a
// popup the scene is still connected, and the handlers return early.
void VectorToolController::connectOffsetControls()
{
    m_offset.reset(new OffsetState);
    m_offset->timer = new QTimer(this);
    m_offset->timer->setSingleShot(true);
    m_offset->timer->setInterval(offsetDebounceMs);
    connect(m_offset->timer, &QTimer::timeout, this, [this] { runOffset(Preview); });

    OffsetPopup *popup = offsetPopup();
    if (popup) {
        connect(m_panel->offsetButton(), &QAbstractButton::clicked, this, &VectorToolController::onOffsetOpened);
        connect(popup, &OffsetPopup::valueChanged, this, &VectorToolController::updateOffset);
        connect(popup, &OffsetPopup::commitRequested, this, &VectorToolController::commitOffset);
        connect(popup, &OffsetPopup::applyRequested, this, &VectorToolController::saveOffset);
        connect(popup, &OffsetPopup::discardRequested, this, &VectorToolController::discardOffset);
    }
    if (m_scene) {
        connect(m_scene, &HV_QGraphicsScene::selectionSummaryChanged, this,
                &VectorToolController::onOffsetSelectionChanged);
        // Moving, scaling or undoing the selected shapes changes what the
        // preview and the commit must be made of, as a new selection does.
        connect(m_scene, &HV_QGraphicsScene::selectionGeometryChanged, this,
                &VectorToolController::onOffsetSelectionChanged);
    }
    // The dialog outlives the controller of the document shown before: this
    // one takes over what it shows, whatever state the previous one left.
    if (popup && popup->isVisible()) {
        popup->setInputsEnabled(true);
        resetOffsetState();
        updateOffset();
    }
}

QGraphicsPathItem *VectorToolController::offsetPreviewItem() const
{
    return m_offset->previewItem;
}

PolygonThread *VectorToolController::offsetThread() const
{
    return m_offset->thread;
}

int VectorToolController::offsetWorkerStarts() const
{
    return m_offset->workerStarts;
}

// Abandons the fetch and the run under way without waiting for them. It leaves committing alone:
// whoever abandons a commit also calls endOffsetCommit.
void VectorToolController::stopOffsetWork()
{
    OffsetState &state = *m_offset;
    state.timer->stop();
    if (state.thread) {
        // This is a request, not a stop: the thread may run on for a while. Letting go of the
        // pointer allows a new worker to start at once, and the old one is deleted when it
        // finishes.
        state.thread->requestInterruption();
        state.thread = nullptr;
    }
    // A fetch that has not started yet then does no work at all.
    if (state.fetch)
        state.fetch->future().cancel();
    state.fetch = nullptr;
    // An answer may already be queued when the work is stopped; moving both counters on makes its
    // callback return without effect.
    ++state.fetchGeneration;
    ++state.runGeneration;
    state.fetchPending = false;
    state.pending = OffsetState::PendingRun();
}

void VectorToolController::removeOffsetPreviewItem()
{
    OffsetState &state = *m_offset;
    if (!state.previewItem)
        return;
    // Without the scene the item went with it.
    if (m_scene) {
        if (QGraphicsScene *holder = state.previewItem->scene())
            holder->removeItem(state.previewItem);
        // Deleting is up to us once the item has left its scene, as removeItem hands ownership
        // back.
        delete state.previewItem;
    }
    state.previewItem = nullptr;
}

void VectorToolController::resetOffsetState()
{
    stopOffsetWork();
    OffsetState &state = *m_offset;
    state.contours.clear();
    // The cached results and prepared inputs were made from the contours just cleared; kept, they
    // would answer for the new selection with the old shapes.
    for (OffsetState::CacheSlot &slot : state.cache)
        slot = OffsetState::CacheSlot();
    state.prepared = false;
    state.livePreview = true;
    removeOffsetPreviewItem();
    if (OffsetPopup *popup = offsetPopup())
        popup->clearStatus();
}

// Three cases: with prepared contours the offset is requested now, with a fetch under way nothing
// is added, and otherwise a fetch starts that requests the offset when it ends.
void VectorToolController::runOffset(OffsetJobMode mode)
{
    OffsetPopup *popup = offsetPopup();
    if (!m_scene || !popup)
        return;
    OffsetState &state = *m_offset;
    if (m_scene->selectionCache().isEmpty()) {
        popup->showStatus(tr("Select vector shapes to offset."));
        return;
    }
    if (state.prepared) {
        requestOffset(float(popup->offsetMm()), popup->cornerStyle(), mode);
    } else if (!state.fetchPending) {
        // A fetch under way requests the offset itself when it ends.
        state.fetchPending = true;
        popup->showStatus(tr("Preparing selection\u2026"));
        fetchPolygonsAsync(mode);
    }
}

// Reads the visible paths in scene coordinates here, on the GUI thread, because graphics items
// must not be touched from the pool. The task gets plain path copies.
void VectorToolController::fetchPolygonsAsync(OffsetJobMode mode)
{
    OffsetState &state = *m_offset;
    QList<QPainterPath> paths;
    for (QGraphicsItem *item : m_scene->selectionCache()) {
        QList<QGraphicsItem *> shapes;
        collectPathItems(item, shapes);
        for (QGraphicsItem *shape : qAsConst(shapes)) {
            if (shape->isVisible())
                paths.append(shape->sceneTransform().map(static_cast<QGraphicsPathItem *>(shape)->path()));
        }
    }
    if (paths.isEmpty()) {
        // Without this, runOffset would go on waiting for a fetch that was never started.
        state.fetchPending = false;
        offsetPopup()->showStatus(tr("Selection has no vector paths - text and images must be converted first."));
        return;
    }

    const int generation = ++state.fetchGeneration;
    auto *watcher = new QFutureWatcher<OffsetFetchResult>(this);
    state.fetch = watcher;
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation, mode] {
        watcher->deleteLater();
        OffsetState &current = *m_offset;
        // A cancelled future also reports finished, but without a result, and result() must not be
        // asked for one then.
        if (generation != current.fetchGeneration || watcher->future().resultCount() == 0)
            return;
        OffsetFetchResult fetched = watcher->result();
        current.fetch = nullptr;
        current.fetchPending = false;
        OffsetPopup *popup = offsetPopup();
        if (!popup)
            return;
        if (!fetched.error.isEmpty()) {
            // Nothing is prepared: the next request fetches again.
            popup->showStatus(fetched.error);
            if (mode == Commit)
                endOffsetCommit();
            return;
        }
        current.contours = std::move(fetched.contours);
        current.livePreview = !fetched.large;
        current.prepared = true;
        // The values of now, not those at the start of the fetch.
        requestOffset(float(popup->offsetMm()), popup->cornerStyle(), mode);
    });
    watcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(), fetchOffsetContours, paths));
}

// Lets one current worker run at a time. With 1.0 running, requests for 1.5 and then 2.0 leave
// only 2.0 pending; it starts when the worker answers or fails.
void VectorToolController::requestOffset(float distance, int cornerStyle, OffsetJobMode mode)
{
    OffsetState &state = *m_offset;
    const bool outerOnly = offsetPopup()->outerShapesOnly();
    if (!state.thread) {
        startOffsetThread(distance, cornerStyle, mode, outerOnly);
        return;
    }
    state.pending.set = true;
    state.pending.distance = distance;
    state.pending.cornerStyle = cornerStyle;
    state.pending.outerOnly = outerOnly;
    state.pending.mode = mode;
}

void VectorToolController::startOffsetThread(float distance, int cornerStyle, OffsetJobMode mode, bool outerOnly)
{
    OffsetState &state = *m_offset;
    const int slotIndex = outerOnly ? 1 : 0;
    const OffsetState::CacheSlot &slot = state.cache[slotIndex];
    // The exact comparison works because requests convert the popup's value to float in the same
    // way. After a result for 2.0, asking for 2.0 again starts no thread; 2.5 does, but reuses the
    // slot's prepared input.
    if (slot.valid && slot.distance == distance && slot.cornerStyle == cornerStyle) {
        // The copy is needed because applyOffsetResult ends by resetting the cache in which this
        // result lives.
        if (mode == Commit)
            applyOffsetResult(QList<QPolygonF>(slot.result));
        else
            showOffsetAnswer(slot.result);
        return;
    }

    const int generation = ++state.runGeneration;
    offsetPopup()->showStatus(mode == Commit ? tr("Creating offset\u2026") : tr("Updating preview\u2026"));
    // prepared is null on the first run of a slot; later runs get what an earlier worker left
    // there.
    auto *worker = new PolygonThread(state.contours, distance, cornerStyle, outerOnly, slot.prepared);
    const QPointer<PolygonThread> watched(worker);
    connect(
        worker, &PolygonThread::resultReady, this,
        [this, watched, generation, mode, slotIndex, distance, cornerStyle](const QList<QPolygonF> &result) {
            OffsetState &current = *m_offset;
            if (generation != current.runGeneration)
                return;
            // Cleared before anything else, so that what follows does not take this worker for one
            // still busy.
            current.thread = nullptr;
            OffsetState::CacheSlot &filled = current.cache[slotIndex];
            // The worker is still there: it is deleted by an event posted
            // after this one.
            if (watched)
                filled.prepared = watched->prepared();
            filled.valid = true;
            filled.distance = distance;
            filled.cornerStyle = cornerStyle;
            filled.result = result;
            if (mode == Commit) {
                applyOffsetResult(result);
            } else if (current.pending.set) {
                // What just arrived is cached, but it is not what the user
                // asked for last.
                const OffsetState::PendingRun next = current.pending;
                // The request is copied and cleared before it starts, or the next answer would
                // find it set and run it again.
                current.pending = OffsetState::PendingRun();
                startOffsetThread(next.distance, next.cornerStyle, next.mode, next.outerOnly);
            } else {
                showOffsetAnswer(result);
            }
        },
        Qt::QueuedConnection);
    connect(
        worker, &PolygonThread::failed, this,
        [this, generation, mode](const QString &message) {
            OffsetState &current = *m_offset;
            if (generation != current.runGeneration)
                return;
            current.thread = nullptr;
            // A failure concerns the values of that run alone, so the remembered request still
            // gets its turn, which may be a commit waiting behind a preview.
            if (current.pending.set) {
                const OffsetState::PendingRun next = current.pending;
                current.pending = OffsetState::PendingRun();
                startOffsetThread(next.distance, next.cornerStyle, next.mode, next.outerOnly);
                return;
            }
            // Nothing is cached; a preview of other values would mislead.
            offsetPopup()->showStatus(message);
            if (mode == Commit)
                endOffsetCommit();
            else
                removeOffsetPreviewItem();
        },
        Qt::QueuedConnection);
    // The thread deletes itself through its own finished signal, so this holds for abandoned
    // workers too.
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    state.thread = worker;
    ++state.workerStarts;
    worker->start(QThread::LowPriority);
}

void VectorToolController::showOffsetPreview(const QList<QPolygonF> &polygons)
{
    QPainterPath path;
    for (const QPolygonF &polygon : polygons) {
        // Empty polygons have no first point to start a subpath from.
        if (!polygon.isEmpty())
            path.addPolygon(polygon);
    }
    // The old preview goes even if no scene is left to show a new one.
    removeOffsetPreviewItem();
    if (!m_scene)
        return;
    auto *item = new OffsetPreviewPathItem(path);
    QPen pen(QColor(0xD7, 0x4B, 0x41), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    pen.setCosmetic(true);
    item->setPen(pen);
    item->setBrush(Qt::NoBrush);
    item->setZValue(1000);
    item->setFlag(QGraphicsItem::ItemIsSelectable, false);
    item->setFlag(QGraphicsItem::ItemIsMovable, false);
    item->setData(overlayItemDataKey, true);
    m_scene->addItem(item);
    m_offset->previewItem = item;
}

// An empty result is an answer too: it clears the outline of the earlier values and says so in the
// status.
void VectorToolController::showOffsetAnswer(const QList<QPolygonF> &result)
{
    showOffsetPreview(result);
    offsetPopup()->showStatus(result.isEmpty() ? tr("No outline at this distance") : tr("Preview ready"));
}

void VectorToolController::endOffsetCommit()
{
    m_offset->committing = false;
    if (OffsetPopup *popup = offsetPopup())
        popup->setInputsEnabled(true);
}

void VectorToolController::applyOffsetResult(const QList<QPolygonF> &result)
{
    OffsetPopup *popup = offsetPopup();
    // The popup stays open and the prepared contours are kept, so another value can be tried
    // without a new fetch.
    if (result.isEmpty()) {
        if (popup)
            popup->showStatus(tr("Offset produced no geometry - try a smaller inset or a different value."));
        endOffsetCommit();
        return;
    }
    HV_PlotObject *layerSource = nullptr;
    if (m_scene) {
        // The first clicked item that has a plot object decides the layer; this must be read
        // before the result changes the scene.
        for (QGraphicsItem *item : m_scene->clickOrder()) {
            if ((layerSource = plotObjectOf(item)))
                break;
        }
    }
    removeOffsetPreviewItem();
    // committing is still set here, so selection changes caused by the new item do not reach
    // resetOffsetState halfway through.
    replaceWithResult(result, tr("Offset"), layerSource, {}, true);
    resetOffsetState();
    endOffsetCommit();
    if (popup)
        popup->accept();
}

void VectorToolController::onOffsetOpened()
{
    resetOffsetState();
    // Starting over abandons a commit under way; its inputs must come back.
    if (m_offset->committing)
        endOffsetCommit();
    // Opening runs at once, without the wait that value changes go through.
    runOffset(Preview);
}

void VectorToolController::updateOffset()
{
    const OffsetState &state = *m_offset;
    if (!m_scene || m_scene->selectionCache().isEmpty() || state.committing)
        return;
    // Before the contours are prepared a change must start the timer even for a large selection,
    // since the size is known only after the fetch.
    if (state.livePreview || !state.prepared)
        state.timer->start();
}

// Shows the preview for the current values without delay, also for a large selection; the document
// is changed through saveOffset.
void VectorToolController::commitOffset()
{
    if (!m_scene || m_scene->selectionCache().isEmpty() || m_offset->committing)
        return;
    // A value change still waiting would otherwise request the same run again.
    m_offset->timer->stop();
    runOffset(Preview);
}

void VectorToolController::saveOffset()
{
    OffsetPopup *popup = offsetPopup();
    OffsetState &state = *m_offset;
    if (!m_scene || !popup)
        return;
    if (m_scene->selectionCache().isEmpty()) {
        resetOffsetState();
        popup->reject();
        return;
    }
    if (state.committing)
        return;
    if (state.prepared && !state.contours.isEmpty()) {
        state.timer->stop();
        // Has to precede requestOffset: a cached result is applied inside that call, which also
        // ends the commit. Set afterwards, the flag and the disabled inputs would stay.
        state.committing = true;
        popup->setInputsEnabled(false);
        requestOffset(float(popup->offsetMm()), popup->cornerStyle(), Commit);
        return;
    }
    popup->showStatus(tr("Still preparing geometry - press OK again in a moment."));
}

void VectorToolController::discardOffset()
{
    resetOffsetState();
    // Closing may interrupt a commit, and resetOffsetState does not give the inputs back.
    endOffsetCommit();
}

void VectorToolController::onSelectionChangedWhileOffsetOpen()
{
    if (m_offset->committing)
        return;
    resetOffsetState();
    updateOffset();
}

void VectorToolController::onOffsetSelectionChanged()
{
    const OffsetPopup *popup = offsetPopup();
    if (!popup || !popup->isVisible() || m_offset->committing)
        return;
    // Contours, cache and preview belong to the former selection or geometry, so they go first;
    // updateOffset then waits out a burst of changes before fetching again.
    resetOffsetState();
    updateOffset();
}
