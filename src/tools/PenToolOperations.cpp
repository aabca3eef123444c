// The pen's keys and its node operations, each recorded as one undo step
// with its own text.

#include "tools/PenTool.h"

#include "document/HV_PathItem.h"
#include "document/HV_QGraphicsScene.h"
#include "tools/PenCursor.h"
#include "view/ArrowKeyOffset.h"

#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QUndoStack>

#include <algorithm>
#include <cmath>

namespace {

double penHandleLength(const QPointF &v)
{
    return std::hypot(v.x(), v.y());
}

// NoModifier doubles as the answer for ordinary keys, and keyPress and keyRelease use it to tell
// the two groups apart.
Qt::KeyboardModifier penModifierOfKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
        return Qt::ShiftModifier;
    case Qt::Key_Control:
        return Qt::ControlModifier;
    case Qt::Key_Meta:
        return Qt::MetaModifier;
    case Qt::Key_Alt:
        return Qt::AltModifier;
    default:
        return Qt::NoModifier;
    }
}

bool penIsRedoKey(const QKeyEvent *event)
{
    // The program's own redo key works under every keyboard scheme.
    return event->matches(QKeySequence::Redo)
        || (event->key() == Qt::Key_Y && event->modifiers() == Qt::ControlModifier);
}

} // namespace

// Returns true for keys the pen has used up. Commands are tested from the specific to the general,
// and a key that matches none is reported as unhandled.
bool PenTool::keyPress(QKeyEvent *event)
{
    if (!m_editing)
        return false;
    validateTarget();
    const int key = event->key();
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    // A modifier alone can change what a click would do, so the hover state is brought up to date.
    // The key still counts as unhandled, leaving it free for others.
    if (penModifierOfKey(key) != Qt::NoModifier) {
        updateHoverState(modifiers);
        refresh();
        return false;
    }
    if (key == Qt::Key_Space) {
        // Repeats of a held space bar must not set the anchor again, or the move would restart
        // from each new cursor position. They count as handled only while such a move is running.
        if (event->isAutoRepeat())
            return m_spaceMoving;
        if (m_editKind == PenEditKind::Point && m_dragNode >= 0) {
            m_spaceMoving = true;
            m_spaceAnchor = toItemCoordinates(m_cursorScenePos);
            return true;
        }
        return false;
    }
    if (event->matches(QKeySequence::Undo)) {
        // An edit in progress is committed first, so that undo acts on it rather than on the step
        // before. The pen's own last point is then tried, and the scene's undo stack moves only if
        // there was none to take back. Redo follows the same order.
        commitPendingEdit();
        if (!undoLastPoint())
            m_scene->undoStack()->undo();
        return true;
    }
    if (penIsRedoKey(event)) {
        commitPendingEdit();
        if (!redoLastPoint())
            m_scene->undoStack()->redo();
        return true;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        selectAllNodes();
        return true;
    }
    if (key == Qt::Key_Backspace || key == Qt::Key_Delete) {
        const bool shift = modifiers & Qt::ShiftModifier;
        // In pen mode the key first tries to take back the active point. If that is refused, for
        // example because two segments meet there, the selected nodes are deleted instead. Shift
        // skips the first attempt and also turns healing off.
        if (m_mode == PenMode::Pen && m_selection.activeNode >= 0 && !shift && deleteActivePoint())
            return true;
        deleteSelectedNodes(!shift);
        return true;
    }
    // The letters work only without modifiers, so that combinations such as Ctrl+V are not taken
    // for a mode change.
    if (modifiers == Qt::NoModifier && (key == Qt::Key_V || key == Qt::Key_P || key == Qt::Key_B)) {
        setMode(key == Qt::Key_V ? PenMode::Move : key == Qt::Key_P ? PenMode::Pen : PenMode::Fill);
        return true;
    }
    if (key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down) {
        const QPointF offset = arrowKeyOffset(key, (modifiers & Qt::ShiftModifier) ? 10.0 : 1.0);
        // With nothing selected, arrow keys still count as handled but record no undo step.
        if (!m_selection.nodes.isEmpty()) {
            startPendingEdit(PenEditKind::Nodes);
            // The step is in scene millimetres also on a rotated or scaled item.
            const QPointF origin = toSceneCoordinates(QPointF());
            // Subtracting two mapped points removes the item's translation and leaves a pure
            // offset. On an item scaled by 2, a scene step of 1 becomes a delta of 0.5.
            const QPointF delta = toItemCoordinates(origin + offset) - toItemCoordinates(origin);
            for (int node : qAsConst(m_selection.nodes)) {
                if (node >= 0 && node < m_network.nodes.size())
                    m_network.setNodePosition(node, m_network.nodes.at(node).position + delta);
            }
            recordEdit(tr("Move Nodes"));
        }
        return true;
    }
    return false;
}

// Counterpart of keyPress: it updates the hover state for modifiers and ends a move made with the
// space bar. The release counts as handled only if such a move was running.
bool PenTool::keyRelease(QKeyEvent *event)
{
    if (!m_editing)
        return false;
    const int key = event->key();
    const Qt::KeyboardModifier released = penModifierOfKey(key);
    if (released != Qt::NoModifier) {
        // The released key is masked out, so the hover state treats it as up even if the event
        // still reports it.
        updateHoverState(event->modifiers() & ~Qt::KeyboardModifiers(released));
        refresh();
        return false;
    }
    // A held key can also send repeated releases, and acting on them would end the move while the
    // space bar is still down.
    if (key != Qt::Key_Space || event->isAutoRepeat())
        return false;
    const bool wasMoving = m_spaceMoving;
    m_spaceMoving = false;
    return wasMoving;
}

// The pending edit is committed before anything changes, while the old mode still applies. Leaving
// pen mode gives up the active node and its pending handle, so drawing does not go on from there,
// but the selected nodes stay selected.
void PenTool::setMode(int mode)
{
    commitPendingEdit();
    if (mode != PenMode::Pen) {
        m_selection.activeNode = -1;
        m_selection.pendingHandle = QPointF();
    }
    m_mode = mode;
    m_guides.clear();
    m_snapTargetShown = false;
    // There is no key event to ask here, so the modifiers are read from the application.
    updateHoverState(QGuiApplication::keyboardModifiers());
    refresh();
}

int PenTool::selectAllNodes()
{
    if (!m_editing)
        return 0;
    m_selection.nodes.clear();
    for (int i = 0; i < m_network.nodes.size(); ++i)
        m_selection.nodes.append(i);
    refresh();
    return m_selection.nodes.size();
}

// Returns the number of nodes that were selected at the start, which includes a provisional node.
// With nothing selected it returns 0, though a pending edit has been committed by then.
int PenTool::deleteSelectedNodes(bool heal)
{
    if (!m_editing)
        return 0;
    commitPendingEdit();
    const int count = m_selection.nodes.size();
    if (count == 0)
        return 0;
    dropProvisionalNode();
    // Checked again because dropping the provisional node may have emptied the selection. In that
    // case no undo step is recorded.
    if (!m_selection.nodes.isEmpty()) {
        startPendingEdit(PenEditKind::Nodes);
        if (heal)
            m_network.removeNodesHealing(m_selection.nodes);
        else
            m_network.removeNodes(m_selection.nodes);
        // The old indices no longer fit the network after the removal, so the selection is emptied
        // before the edit is recorded.
        m_selection = PenSelection();
        m_rebuildLoopsOnRecord = true;
        recordEdit(tr("Delete Nodes"));
    } else {
        refresh();
    }
    return count;
}

// Takes back the point that drawing would go on from. It applies only to a provisional point or to
// a node with a single segment. For anything else it returns false, and keyPress falls back on
// deleting the selection.
bool PenTool::deleteActivePoint()
{
    commitPendingEdit();
    const int active = m_selection.activeNode;
    if (!m_editing || m_mode != PenMode::Pen || active < 0 || active >= m_network.nodes.size())
        return false;
    // A provisional point goes through undoLastPoint, without a pending edit or a "Delete Point"
    // step being made here.
    if (active == m_provisionalNode) {
        undoLastPoint();
        m_selection.activeNode = -1;
        m_selection.pendingHandle = QPointF();
        refresh();
        return true;
    }
    int only = -1;
    for (int s = 0; s < m_network.segments.size(); ++s) {
        const VectorSegment &segment = m_network.segments.at(s);
        if (segment.startNode != active && segment.endNode != active)
            continue;
        // A second segment means the node lies inside a path or at a branch, where there is no
        // single point before it to go on from.
        if (only >= 0)
            return false;
        only = s;
    }
    if (only < 0)
        return false;
    // Segment and node are copied, not referenced, because removeNodes below changes the lists
    // they come from.
    const VectorSegment segment = m_network.segments.at(only);
    const int other = segment.startNode == active ? segment.endNode : segment.startNode;
    const QPointF otherHandle = other == segment.startNode ? segment.startHandle : segment.endHandle;
    const VectorNode otherNode = m_network.nodes.at(other);

    startPendingEdit(PenEditKind::Nodes);
    m_network.removeNodes({active});
    m_rebuildLoopsOnRecord = true;
    if (!m_network.segments.isEmpty()) {
        // The path goes on from the point before, with its old curve.
        const int kept = active < other ? other - 1 : other;
        // Removing a node moves all higher indices down by one. With active 2 and other 5, kept is
        // 4; with active 5 and other 2, it stays 2.
        m_selection.nodes = {kept};
        m_selection.activeNode = kept;
        m_selection.pendingHandle = otherHandle;
        recordEdit(tr("Delete Point"));
        return true;
    }
    // The shape had one segment: it goes, and drawing goes on from its
    // remaining point as a new shape.
    const QPointF otherScene = toSceneCoordinates(otherNode.position);
    // The handle is an offset, so it is the difference of two mapped points, and the item's
    // translation cancels out. A null handle is kept exactly null, since handle checks elsewhere
    // rely on isNull.
    const QPointF handleScene
        = otherHandle.isNull() ? QPointF() : toSceneCoordinates(otherNode.position + otherHandle) - otherScene;
    m_selection = PenSelection();
    // Recorded while the network has no segments left. The remaining point is put into a fresh
    // network only afterwards, as provisional node 0, so it is not part of this undo step.
    recordEdit(tr("Delete Point"));
    m_network = VectorNetwork();
    m_network.nodes.append({otherScene, otherNode.kind});
    m_provisionalNode = 0;
    m_selection.nodes = {0};
    m_selection.activeNode = 0;
    m_selection.pendingHandle = handleScene;
    refresh();
    return true;
}

// A node without segments has no handles to change, so it is refused. Otherwise the direction of
// the switch depends on whether the node has handles now, and the node becomes the only one
// selected.
bool PenTool::toggleCornerSmooth(int node)
{
    if (!m_editing || node < 0 || node >= m_network.nodes.size() || m_network.nodeDegree(node) == 0)
        return false;
    commitPendingEdit();
    startPendingEdit(PenEditKind::Handle);
    QString text;
    if (m_network.nodeHasHandles(node)) {
        m_network.makeCorner(node);
        // The pending handle belongs to the selection, not to the network, so makeCorner does not
        // reach it. Left in place, it would still curve the next segment from this corner.
        if (node == m_selection.activeNode)
            m_selection.pendingHandle = QPointF();
        text = tr("Make Corner");
    } else {
        m_network.makeSmooth(node);
        text = tr("Make Smooth");
    }
    m_selection.nodes = {node};
    recordEdit(text);
    return true;
}

// Works only outside pen mode and on an existing item. Each early return leaves the network
// unsplit and records no insertion.
bool PenTool::insertNodeAt(const QPointF &scenePoint)
{
    if (!m_editing || m_mode == PenMode::Pen || !m_item)
        return false;
    commitPendingEdit();
    const QPointF p = toItemCoordinates(scenePoint);
    // A position within pick range of a node counts as that node, which avoids splitting off a
    // tiny segment beside it. The check comes after the commit, so it sees the network as it will
    // be split.
    if (nodeAt(p) >= 0)
        return false;
    double t = 0.5;
    const int segment = segmentAt(p, &t);
    if (segment < 0)
        return false;
    startPendingEdit(PenEditKind::Nodes);
    const int node = m_network.splitSegment(segment, t);
    m_selection.nodes = {node};
    m_rebuildLoopsOnRecord = true;
    recordEdit(tr("Insert Node"));
    return true;
}

// With several nodes selected, the first one speaks for all. An empty selection or an outdated
// index gives MirrorAngleAndLength as the default.
int PenTool::selectedNodeKind() const
{
    if (m_selection.nodes.isEmpty())
        return int(VectorNodeKind::MirrorAngleAndLength);
    const int node = m_selection.nodes.first();
    if (node < 0 || node >= m_network.nodes.size())
        return int(VectorNodeKind::MirrorAngleAndLength);
    return int(m_network.nodes.at(node).kind);
}

// Mirroring pairs two handles, so a node with three or more segments has no clear opposite and
// blocks the whole selection. The empty case needs its own test because all_of is true for an
// empty range.
bool PenTool::canSetHandleMirroring() const
{
    if (m_selection.nodes.isEmpty())
        return false;
    return std::all_of(m_selection.nodes.cbegin(), m_selection.nodes.cend(),
                       [this](int node) { return m_network.nodeDegree(node) <= 2; });
}

// Sets the kind on each selected node, then brings its handles in line with it. The kind must be
// stored before setSegmentHandle is called, because the mirroring goes by the node's kind.
void PenTool::setSelectedNodesKind(int kind)
{
    if (!m_editing || !canSetHandleMirroring())
        return;
    startPendingEdit(PenEditKind::Handle);
    const VectorNodeKind newKind = VectorNodeKind(kind);
    for (int node : qAsConst(m_selection.nodes)) {
        if (node < 0 || node >= m_network.nodes.size())
            continue;
        m_network.nodes[node].kind = newKind;
        QVector<QPointF> handles;
        int first = -1;
        bool firstAtStart = false;
        for (int s = 0; s < m_network.segments.size(); ++s) {
            const VectorSegment &segment = m_network.segments.at(s);
            // Both ends are looked at, so a loop segment contributes its start handle and then its
            // end handle to the same node.
            for (bool atStart : {true, false}) {
                if ((atStart ? segment.startNode : segment.endNode) != node)
                    continue;
                handles.append(atStart ? segment.startHandle : segment.endHandle);
                if (first < 0) {
                    first = s;
                    firstAtStart = atStart;
                }
            }
        }
        // At the active end of a path the opposite handle is the pending one, which is not yet in
        // the network. It has to be mirrored here by hand.
        if (node == m_selection.activeNode && handles.size() == 1) {
            const QPointF h = handles.first();
            if (newKind == VectorNodeKind::MirrorAngleAndLength)
                m_selection.pendingHandle = -h;
            else if (newKind == VectorNodeKind::MirrorAngle && penHandleLength(h) > 1e-12)
                m_selection.pendingHandle = -h * (penHandleLength(m_selection.pendingHandle) / penHandleLength(h));
        }
        if (first >= 0) {
            const VectorSegment &segment = m_network.segments.at(first);
            // Setting the handle again re-mirrors the node's other handle by the new kind.
            m_network.setSegmentHandle(first, firstAtStart, firstAtStart ? segment.startHandle : segment.endHandle,
                                       false);
        }
    }
    recordEdit(tr("Change Curve Handles"));
}

// Gives the corner of the box around the selected node positions in the scene; handles do not
// count. The two minima may come from different nodes: (10,40) and (30,5) give (10,5). out is
// untouched if no selected index is valid.
bool PenTool::selectedNodesTopLeft(QPointF *out) const
{
    if (!m_editing || m_selection.nodes.isEmpty())
        return false;
    bool any = false;
    QPointF topLeft;
    for (int node : m_selection.nodes) {
        if (node < 0 || node >= m_network.nodes.size())
            continue;
        const QPointF p = toSceneCoordinates(m_network.nodes.at(node).position);
        if (!any) {
            topLeft = p;
            any = true;
        } else {
            topLeft.setX(std::min(topLeft.x(), p.x()));
            topLeft.setY(std::min(topLeft.y(), p.y()));
        }
    }
    if (any && out)
        *out = topLeft;
    return any;
}

// Shifts all selected nodes by the same scene offset, so their arrangement is kept.
// selectedNodesTopLeft also covers the cases of no editing and no valid node, and a target equal
// to the present corner records no step.
void PenTool::moveSelectedNodesTo(const QPointF &sceneTopLeft)
{
    QPointF topLeft;
    if (!selectedNodesTopLeft(&topLeft) || sceneTopLeft == topLeft)
        return;
    const QPointF delta = sceneTopLeft - topLeft;
    commitPendingEdit();
    startPendingEdit(PenEditKind::Nodes);
    for (int node : qAsConst(m_selection.nodes)) {
        if (node < 0 || node >= m_network.nodes.size())
            continue;
        const QPointF scenePosition = toSceneCoordinates(m_network.nodes.at(node).position);
        // The offset is added in the scene and the sum mapped back, so the shift is right on
        // rotated or scaled items as well.
        m_network.setNodePosition(node, toItemCoordinates(scenePosition + delta));
    }
    recordEdit(tr("Move Nodes"));
}

// One selected node with exactly two segments is enough, unlike canSetHandleMirroring, where every
// node has to qualify. Nodes that do not fit may therefore reach roundSelectedCorners.
bool PenTool::canRoundSelectedCorners() const
{
    if (!m_editing)
        return false;
    return std::any_of(m_selection.nodes.cbegin(), m_selection.nodes.cend(),
                       [this](int node) { return m_network.nodeDegree(node) == 2; });
}

int PenTool::roundSelectedCorners(double radiusMm)
{
    // Written as a negated comparison so that a NaN radius is refused together with zero and
    // negative ones.
    if (!m_editing || !(radiusMm > 0.0) || !canRoundSelectedCorners())
        return 0;
    commitPendingEdit();
    // The radius is measured on the sheet, whatever the item's scale.
    const double determinant = m_item ? m_item->sceneTransform().determinant() : 1.0;
    // The root of the determinant is the average linear scale, and the absolute value allows for
    // mirrored items. Scales of 2 and 8 give a determinant of 16 and a scale of 4, so a radius of
    // 10 becomes 2.5 in the item. The lower bound keeps a collapsed item from causing a division
    // by zero.
    const double scale = std::max(std::sqrt(std::abs(determinant)), 1e-9);
    const double radius = radiusMm / scale;
    startPendingEdit(PenEditKind::Nodes);
    QVector<int> corners = m_selection.nodes;
    // Corners are handled from the highest index down, so that changes at one corner do not shift
    // the indices of those still waiting.
    std::sort(corners.begin(), corners.end(), std::greater<int>());
    QVector<int> result;
    int count = 0;
    for (int corner : qAsConst(corners)) {
        const QVector<int> created = m_network.roundCorner(corner, radius);
        if (created.isEmpty())
            continue;
        // Nodes created earlier move down by one when a corner with a lower index is replaced:
        // after corner 4, an earlier result of 9 becomes 8. This must happen before the new
        // indices are added, because those already count in the new numbering.
        for (int &index : result) {
            if (index > corner)
                --index;
        }
        result += created;
        ++count;
    }
    if (count > 0) {
        m_selection.nodes = result;
        m_selection.activeNode = -1;
        m_selection.pendingHandle = QPointF();
        m_rebuildLoopsOnRecord = true;
        recordEdit(tr("Round Corner"));
        return count;
    }
    // No corner could be rounded, so the edit is dropped, the starting network is put back and no
    // undo step is recorded.
    m_editKind = PenEditKind::None;
    m_network = m_dragStartNetwork;
    refresh();
    return 0;
}

QCursor PenTool::cursor() const
{
    switch (m_hoverState) {
    case PenHoverState::StartPath:
        return penCursor(0, 1);
    case PenHoverState::AddPoint:
        return penCursor(0, 0);
    case PenHoverState::ClosePath:
        return penCursor(0, 2);
    case PenHoverState::JoinEnd:
        return penCursor(0, 5);
    case PenHoverState::ContinueFrom:
        return penCursor(0, 6);
    case PenHoverState::AddOnSegment:
        return penCursor(0, 3);
    case PenHoverState::ConvertNode:
        return penCursor(1, 4);
    case PenHoverState::MoveTarget:
        return penCursor(1, 8);
    case PenHoverState::BendSegment:
        return penCursor(1, 7);
    case PenHoverState::FillArea:
        return penCursor(2, 0);
    // Shows the arrow even in pen mode, unlike the default below, which goes by the current mode.
    case PenHoverState::Plain:
        return QCursor(Qt::ArrowCursor);
    default:
        return m_mode == PenMode::Pen ? penCursor(0, 1) : QCursor(Qt::ArrowCursor);
    }
}
