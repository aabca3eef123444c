/*
 * Draws the frame round the selection and turns drags on it or its handles into moves, scalings
 * and turns of the selected items. A drag runs from beginTransform, which records every item's
 * placement, through steps computed from that record, to commitTransform, which pushes one undo
 * command and refits the frame. Between drags, fitToSelection and the queued refit keep m_frame
 * equal to the selection's scene bounds. A Ctrl drag on the frame draws a rubber band instead,
 * selecting or deselecting what it encloses.
 */
#include "document/HV_SelectionBox.h"

#include "document/HV_QGraphicsScene.h"
#include "document/HV_SelectionHandle.h"
#include "document/SelectionFrameGeometry.h"
#include "document/TransformItemsCommand.h"

#include <QGraphicsRectItem>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsView>
#include <QMetaObject>
#include <QPainter>
#include <QUndoStack>

#include <algorithm>
#include <functional>
#include <vector>

HV_SelectionBox::HV_SelectionBox(HV_QGraphicsScene *scene)
    : m_scene(scene)
{
    setZValue(1000);
    setAcceptedMouseButtons(Qt::LeftButton);
    for (int role = 0; role < 8; ++role)
        m_handles.append(new HV_SelectionHandle(role, this));
    // The pivot handle stays out of m_handles, so whatever loops over the eight frame handles must
    // deal with it separately.
    m_pivotHandle = new HV_SelectionHandle(pivotHandleRole, this);
    m_referenceHandle = m_handles.constFirst();
    hide();
}

QRectF HV_SelectionBox::boundingRect() const
{
    // The margin must cover the 3.5 units by which shape() reaches past the frame. As the result
    // depends on m_frame, prepareGeometryChange has to run before each change of it.
    return m_frame.adjusted(-28, -28, 28, 28);
}

// Only a band 7 units wide along the frame's edge takes the mouse, so clicks inside reach the
// items. A 100 by 50 frame gives an outer rectangle of 107 by 57 and a hole of 93 by 43.
QPainterPath HV_SelectionBox::shape() const
{
    QPainterPath ring;
    if (isFrameEmpty())
        return ring;
    ring.addRect(m_frame.adjusted(-3.5, -3.5, 3.5, 3.5));
    ring.addRect(m_frame.adjusted(3.5, 3.5, -3.5, -3.5));
    ring.setFillRule(Qt::OddEvenFill);
    return ring;
}

void HV_SelectionBox::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    if (isFrameEmpty())
        return;
    QPen pen(QColor(90, 90, 90), 1.0, Qt::DashLine);
    // A cosmetic pen keeps the line one pixel wide at any zoom.
    pen.setCosmetic(true);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(m_frame);
}

QRectF HV_SelectionBox::selectionUnion() const
{
    QRectF bounds;
    for (QGraphicsItem *item : m_scene->selectionCache()) {
        const QRectF r = m_scene->itemSceneBounds(item);
        // Bounds without width or height add nothing, so the result is null when no item has an
        // area.
        if (!r.isEmpty())
            bounds = bounds.isNull() ? r : bounds.united(r);
    }
    return bounds;
}

void HV_SelectionBox::fitToSelection()
{
    // Drops the transform a drag left on the frame. This comes first because m_frame is in scene
    // coordinates, and invalidateFrameRegion uses it as such, only while the frame has no
    // transform of its own.
    setTransform(QTransform());
    const QList<QGraphicsItem *> selection = m_scene->selectionCache();
    if (selection.isEmpty()) {
        hideFrame();
        resetPivot();
        return;
    }
    // A refit of the list it was fitted to, as after each edit of a large
    // selection, and a new selection of as many other items, as a Duplicate
    // or a Paste makes, are told apart without a set of either.
    bool sameSet = selection.size() == m_fittedItems.size();
    if (sameSet && selection != m_fittedItems) {
        sameSet = m_fittedItems.contains(selection.constFirst());
        if (sameSet) {
            // Sorted copies make the comparison ignore order: A, B against B, A keeps the pivot
            // and handle mode, while A, B against A, C resets both.
            std::vector<QGraphicsItem *> now(selection.cbegin(), selection.cend());
            std::vector<QGraphicsItem *> fitted(m_fittedItems.cbegin(), m_fittedItems.cend());
            std::sort(now.begin(), now.end(), std::less<QGraphicsItem *>());
            std::sort(fitted.begin(), fitted.end(), std::less<QGraphicsItem *>());
            sameSet = now == fitted;
        }
    }
    if (!sameSet) {
        resetPivot();
        setHandleMode(0);
        m_fittedItems = selection;
    }
    const QRectF bounds = selectionUnion();
    if (bounds.width() != 0.0 || bounds.height() != 0.0) {
        prepareGeometryChange();
        m_frame = bounds;
        layoutHandles();
        show();
        update();
    } else {
        hideFrame();
    }
}

void HV_SelectionBox::scheduleRefit()
{
    if (m_refitQueued)
        return;
    m_refitQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the refit, so a request that arrives while it runs queues another one
            // instead of being lost.
            m_refitQueued = false;
            refitIfBoundsChanged();
        },
        Qt::QueuedConnection);
}

void HV_SelectionBox::refitIfBoundsChanged()
{
    // During a drag the frame follows through its own transform, and commitTransform refits it at
    // the end.
    if (!m_dragItems.isEmpty() || m_scene->selectionCache().isEmpty())
        return;
    const QRectF bounds = selectionUnion();
    if (bounds.isEmpty() || sameFrame(bounds, m_frame))
        return;
    // The old region has to be marked for repainting while m_frame still holds it.
    invalidateFrameRegion();
    prepareGeometryChange();
    m_frame = bounds;
    layoutHandles();
    update();
    m_scene->emitSelectionGeometryChanged();
}

QPointF HV_SelectionBox::referencePointFraction() const
{
    if (!m_referenceHandle)
        return {};
    if (m_referenceHandle == m_pivotHandle)
        return m_pivotFraction;
    return handleRoleFraction(m_referenceHandle->role());
}

void HV_SelectionBox::setReferenceHandle(HV_SelectionHandle *handle)
{
    if (!handle || handle == m_referenceHandle)
        return;
    if (m_referenceHandle)
        m_referenceHandle->update();
    // update() only schedules a repaint, so both handles are drawn after m_referenceHandle has
    // changed.
    handle->update();
    m_referenceHandle = handle;
    emit referencePointChanged();
}

QPointF HV_SelectionBox::pivotPoint() const
{
    return pivotPointOf(m_frame, m_pivotFraction);
}

void HV_SelectionBox::movePivotTo(const QPointF &point)
{
    if (isFrameEmpty())
        return;
    // Kept relative to the frame, so layoutHandles can place the pivot again whenever the frame
    // changes size.
    m_pivotFraction = pivotFractionOf(m_frame, point);
    m_pivotMoved = true;
    m_pivotHandle->setPos(pivotPoint());
    if (m_referenceHandle == m_pivotHandle)
        emit referencePointChanged();
}

void HV_SelectionBox::resetPivot()
{
    m_pivotFraction = QPointF(0.5, 0.5);
    m_pivotMoved = false;
    m_pivotHandle->setPos(pivotPoint());
    if (m_referenceHandle == m_pivotHandle)
        emit referencePointChanged();
}

void HV_SelectionBox::setHandleMode(int mode)
{
    if (mode == m_handleMode)
        return;
    m_handleMode = mode;
    for (HV_SelectionHandle *handle : qAsConst(m_handles)) {
        handle->update();
        if (handle->hasCursor())
            handle->updateCursor();
    }
    m_pivotHandle->update();
}

void HV_SelectionBox::toggleHandleMode()
{
    setHandleMode(m_handleMode == 0 ? 1 : 0);
}

void HV_SelectionBox::beginMove(const QPointF &scenePos)
{
    if (m_scene->selectionCache().isEmpty())
        return;
    m_moving = true;
    m_moved = false;
    m_moveStart = scenePos;
    m_moveOffset = QPointF();
    beginTransform();
}

void HV_SelectionBox::dragTo(const QPointF &scenePos, Qt::KeyboardModifiers modifiers)
{
    if (!m_moving)
        return;
    const QPointF offset = constrainedMoveOffset(m_moveStart, scenePos, modifiers & Qt::ShiftModifier);
    if (!offset.isNull())
        m_moved = true;
    m_moveOffset = offset;
    applyTransform(QTransform::fromTranslate(offset.x(), offset.y()));
}

bool HV_SelectionBox::endMove()
{
    if (!m_moving)
        return false;
    m_moving = false;
    // m_moved stays set once the drag has left its start, so the last offset is tested too:
    // dragging 10 mm right and back again returns false.
    const bool result = m_moved && !m_moveOffset.isNull();
    commitTransform(tr("Move"));
    m_moved = false;
    m_moveOffset = QPointF();
    return result;
}

// Must run before any step of a drag: applyTransform, commitTransform and transformSelection work
// only on what is recorded here.
void HV_SelectionBox::beginTransform()
{
    m_dragItems = m_scene->selectionCache();
    m_dragPivotValid = !isFrameEmpty();
    m_dragPivot = m_dragPivotValid ? pivotPoint() : QPointF();
    m_dragChanges.clear();
    for (QGraphicsItem *item : qAsConst(m_dragItems)) {
        ::ItemTransformChange change;
        change.item = item;
        change.oldPos = item->pos();
        change.oldTransform = item->transform();
        change.referenceTransform = item->sceneTransform();
        m_dragChanges.append(change);
    }
    m_dragFrame = m_frame;
}

// Steps replace one another, so each must hold the whole change since beginTransform: 10 mm and
// then 15 mm right ends at 15, not 25. The frame takes the same transform instead of being
// measured again.
void HV_SelectionBox::applyTransform(const QTransform &transform)
{
    // Every step starts again from the transforms captured when the drag
    // began: the fitted ones may be stale after an edit that only queued a
    // refit, and would snap the items back.
    for (const ::ItemTransformChange &change : qAsConst(m_dragChanges))
        setScenePlacement(change.item, change.referenceTransform * transform);
    setTransform(transform);
    m_scene->emitSelectionGeometryChanged();
}

void HV_SelectionBox::commitTransform(const QString &text)
{
    QList<::ItemTransformChange> kept;
    for (::ItemTransformChange change : qAsConst(m_dragChanges)) {
        change.newPos = change.item->pos();
        change.newTransform = change.item->transform();
        if (coordinateChanged(change.oldPos.x(), change.newPos.x())
            || coordinateChanged(change.oldPos.y(), change.newPos.y())
            || change.oldTransform != change.newTransform)
            kept.append(change);
    }
    // Cleared before the push, which runs the command's redo at once, since refitIfBoundsChanged
    // does nothing while drag items are listed.
    m_dragItems.clear();
    m_dragChanges.clear();
    m_dragPivotValid = false;
    if (!kept.isEmpty())
        m_scene->undoStack()->push(new TransformItemsCommand(m_scene, kept, text.isEmpty() ? tr("Transform") : text));
    fitToSelection();
}

void HV_SelectionBox::scaleBy(const QPointF &anchor, const QPointF &from, const QPointF &to, bool uniform)
{
    applyTransform(handleScaleTransform(anchor, from, to, uniform));
}

void HV_SelectionBox::rotateBy(const QPointF &from, const QPointF &to, bool snap15)
{
    // The pivot captured at the start keeps the centre fixed for the whole drag; the current one
    // serves when the frame was empty then.
    const QPointF centre = m_dragPivotValid ? m_dragPivot : pivotPoint();
    QTransform turn;
    if (handleRotateTransform(centre, from, to, snap15, turn))
        applyTransform(turn);
}

// Unlike applyTransform, this builds on the items' current placement, so two calls of 10 mm right
// move them by 20. The frame is measured anew as an upright rectangle after each call.
void HV_SelectionBox::transformSelection(const QTransform &transform)
{
    QRectF bounds;
    for (QGraphicsItem *item : qAsConst(m_dragItems)) {
        applySceneTransform(item, transform);
        const QRectF r = item->sceneBoundingRect();
        bounds = bounds.isNull() ? r : bounds.united(r);
    }
    prepareGeometryChange();
    m_frame = bounds;
    layoutHandles();
    update();
    m_scene->emitSelectionGeometryChanged();
}

void HV_SelectionBox::hideFrame()
{
    // Comes before m_frame is emptied, as an empty frame has no region to repaint.
    invalidateFrameRegion();
    prepareGeometryChange();
    m_frame = QRectF(0, 0, 0, 0);
    hide();
}

void HV_SelectionBox::invalidateFrameRegion()
{
    if (isFrameEmpty() || !scene())
        return;
    double margin = 42.0;
    const QList<QGraphicsView *> views = scene()->views();
    if (!views.isEmpty()) {
        const double m11 = views.constFirst()->transform().m11();
        // Converts 42 screen pixels to scene units by the first view's zoom: at a scale of 2 the
        // margin is 21. Without a view, or with a negative scale, it stays 42 units.
        if (42.0 / m11 > 1e-9)
            margin = 42.0 / m11;
    }
    scene()->update(m_frame.adjusted(-margin, -margin, margin, margin));
}

void HV_SelectionBox::layoutHandles()
{
    for (HV_SelectionHandle *handle : qAsConst(m_handles))
        handle->setPos(handleRolePoint(m_frame, handle->role()));
    m_pivotHandle->setPos(pivotPoint());
}

void HV_SelectionBox::mousePressEvent(QGraphicsSceneMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && (event->modifiers() & Qt::ControlModifier)) {
        m_bandStart = event->scenePos();
        // Accepting the press makes the frame receive the moves and the release; any other press
        // is passed on to what lies below.
        event->accept();
    } else {
        event->ignore();
    }
}

void HV_SelectionBox::mouseMoveEvent(QGraphicsSceneMouseEvent *event)
{
    if (!(event->modifiers() & Qt::ControlModifier)) {
        event->ignore();
        return;
    }
    const QPointF p = event->scenePos();
    if (!m_band) {
        // Shorter drags start no band: from (0, 0) to (3, 4) is exactly 5 and still too short.
        if (QLineF(m_bandStart, p).length() <= 5.0) {
            event->accept();
            return;
        }
        m_band = new QGraphicsRectItem;
        m_band->setZValue(2000);
        scene()->addItem(m_band);
        m_bandActive = true;
    }
    // Normalized because a drag to the left or upwards gives a negative width or height.
    m_band->setRect(QRectF(m_bandStart, p).normalized());
    // The direction shows what the release will do: rightwards, or straight up or down, selects;
    // leftwards deselects.
    if (p.x() >= m_bandStart.x()) {
        m_band->setPen(QPen(QColor(0, 120, 215), 1.0, Qt::SolidLine));
        m_band->setBrush(QColor(0, 120, 215, 30));
    } else {
        m_band->setPen(QPen(QColor(215, 60, 0), 1.0, Qt::DashLine));
        m_band->setBrush(QColor(215, 60, 0, 30));
    }
    event->accept();
}

void HV_SelectionBox::mouseReleaseEvent(QGraphicsSceneMouseEvent *event)
{
    if (!m_band) {
        event->ignore();
        return;
    }
    m_bandActive = false;
    const QRectF rect = m_band->rect();
    // Taken out of the scene before the search below, so the band cannot turn up among its own
    // results.
    scene()->removeItem(m_band);
    delete m_band;
    m_band = nullptr;
    const bool select = event->scenePos().x() >= m_bandStart.x();
    // Only items whose whole shape lies inside the band count; those it merely crosses keep their
    // state.
    const QList<QGraphicsItem *> inside = scene()->items(rect, Qt::ContainsItemShape, Qt::DescendingOrder);
    for (QGraphicsItem *item : inside) {
        if (item == this || item->type() == HV_SelectionHandle::Type)
            continue;
        if (!(item->flags() & ItemIsSelectable) || !item->isVisible())
            continue;
        item->setSelected(select);
    }
    // Called once after the loop, so the scene's selection caches take in the whole band's
    // changes.
    m_scene->refreshSelection();
    event->accept();
}
