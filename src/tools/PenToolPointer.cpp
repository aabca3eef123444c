// The pen's pointer input: what a press starts in each mode, what a drag
// changes, and what the pointer is over.

#include "tools/PenTool.h"

#include "document/HV_PathItem.h"
#include "document/HV_QGraphicsScene.h"

#include <QGraphicsSceneMouseEvent>

#include <cmath>

namespace {

// Travel below this keeps a placed point a corner.
constexpr double penHandleDragThresholdPx = 3.0;
// Compared after both points have gone through itemToDevice(), as the drag threshold is. With the
// handle's end at (100, 100), a press at (104, 103) is 5 away and takes it, while one at (106,
// 106) is about 8.5 away and does not.
constexpr double penPendingHandlePickPx = 8.0;

double penLength(const QPointF &v)
{
    return std::hypot(v.x(), v.y());
}

// Returns how many segment ends meet at the node; a segment that starts and ends there counts
// twice. The outputs describe the first end found, by lowest segment index and start before end,
// and stay untouched when the count is 0.
int penSegmentEndsAt(const VectorNetwork &network, int node, int *segment, bool *atStart)
{
    int count = 0;
    for (int s = 0; s < network.segments.size(); ++s) {
        const VectorSegment &candidate = network.segments.at(s);
        for (bool start : {true, false}) {
            if ((start ? candidate.startNode : candidate.endNode) != node)
                continue;
            if (count == 0) {
                *segment = s;
                *atStart = start;
            }
            ++count;
        }
    }
    return count;
}

} // namespace

// Resolves a press by priority: fill mode, then the pending handle, then segment handles, and last
// nodes and segments, whose meaning depends on mode and modifiers. A branch that begins a drag
// opens a pending edit and sets the drag fields that moveDrag() reads later. Returning true
// consumes the event; a right press is consumed without effect.
bool PenTool::mousePress(QGraphicsSceneMouseEvent *event)
{
    if (!m_editing)
        return false;
    validateTarget();
    if (event->button() != Qt::LeftButton)
        return event->button() == Qt::RightButton;
    // An edit still open from an earlier press is closed before this one overwrites the press
    // point and drag fields it relies on.
    commitPendingEdit();
    m_cursorScenePos = event->scenePos();
    m_cursorKnown = true;
    const QPointF p = toItemCoordinates(m_cursorScenePos);
    m_pressPoint = p;
    const Qt::KeyboardModifiers modifiers = event->modifiers();

    if (m_mode == PenMode::Fill)
        return pressFill(p);

    const auto validNode = [this](int node) { return node >= 0 && node < m_network.nodes.size(); };
    int active = validNode(m_selection.activeNode) ? m_selection.activeNode : -1;
    // With no active node, a lone provisional first point is given up once the press lands
    // elsewhere. This comes before the handle, node and segment lookups, so their indices refer to
    // the network as it stands afterwards.
    if (m_mode == PenMode::Pen && active < 0 && m_provisionalNode >= 0 && nodeAt(p) != m_provisionalNode)
        dropProvisionalNode();

    bool atStart = false;
    const int handle = handleAt(p, &atStart);
    // The pending handle hangs on the active node but belongs to no segment yet, so it is tested
    // apart and wins over a segment handle at the same spot. A drag segment of -1 makes moveDrag()
    // go through setPendingHandle().
    if (active >= 0 && !m_selection.pendingHandle.isNull()) {
        const QTransform device = itemToDevice();
        const QPointF end = device.map(m_network.nodes.at(active).position + m_selection.pendingHandle);
        if (penLength(end - device.map(p)) < penPendingHandlePickPx) {
            startPendingEdit(PenEditKind::Handle);
            m_dragNode = active;
            m_dragSegment = -1;
            m_dragAtStart = true;
            return true;
        }
    }
    if (handle >= 0) {
        startPendingEdit(PenEditKind::Handle);
        const VectorSegment &segment = m_network.segments.at(handle);
        m_dragSegment = handle;
        m_dragAtStart = atStart;
        m_dragNode = atStart ? segment.startNode : segment.endNode;
        return true;
    }

    int node = nodeAt(p);
    double t = 0.5;
    int segment = segmentAt(p, &t);
    HV_PathItem *join = nullptr;
    int joinNode = -1;
    // Alt on a node toggles it in both modes. Alt away from a node bends or boxes in Bend mode,
    // but falls through in Move mode, where Ctrl still converts and anything else selects.
    if (m_mode == PenMode::Move || m_mode == PenMode::Bend) {
        if (modifiers & Qt::AltModifier) {
            if (node >= 0) {
                toggleCornerSmooth(node);
                return true;
            }
            if (m_mode == PenMode::Bend)
                return pressBendOrBox(p, segment, t, modifiers);
        } else if (m_mode == PenMode::Bend) {
            return pressConvert(p, node, segment, t, modifiers);
        }
        if (modifiers & Qt::ControlModifier)
            return pressConvert(p, node, segment, t, modifiers);
        return pressSelect(p, node, segment, modifiers);
    }

    if (active >= 0) {
        if ((modifiers & Qt::AltModifier) && node == active) {
            // The last point drops its handle; a drag now pulls a new one.
            startPendingEdit(PenEditKind::Handle);
            m_dragNode = active;
            m_dragSegment = -1;
            m_dragAtStart = true;
            // With the kind set to FreeHandles, setPendingHandle() stops before it mirrors the new
            // handle onto the segment that arrives here, so that curve keeps its shape.
            m_selection.pendingHandle = QPointF();
            m_network.nodes[active].kind = VectorNodeKind::FreeHandles;
            syncItem();
            return true;
        }
        if (modifiers & Qt::ControlModifier)
            return pressConvert(p, node, segment, t, modifiers);
        // While a path is drawn only its own ends and the ends of other
        // paths connect; anything else gets a new point on top of it.
        if (node >= 0 && node != active && node != chainEnd(active, nullptr) && m_network.nodeDegree(node) != 1)
            node = -1;
        // The segment hit is dropped as well, so a line crossed while drawing is not split. Ends
        // of other shapes are looked up just when none of this shape's nodes qualifies.
        if (node < 0) {
            segment = -1;
            join = joinTargetAt(m_cursorScenePos, &joinNode);
        }
        return pressPlace(p, node, segment, t, join, joinNode, modifiers);
    }
    if (modifiers & Qt::ControlModifier)
        return pressConvert(p, node, segment, t, modifiers);
    if (node < 0 && segment < 0)
        join = joinTargetAt(m_cursorScenePos, &joinNode);
    return pressPlace(p, node, segment, t, join, joinNode, modifiers);
}

// Toggles the area under the press. Without a target, the path item under the cursor becomes the
// target first; a press on anything else is consumed and changes nothing.
bool PenTool::pressFill(const QPointF &point)
{
    QPointF p = point;
    if (!m_item) {
        QGraphicsItem *under = m_scene->itemAtPoint(m_cursorScenePos, false);
        if (!under || under->type() != HV_PathItem::Type)
            return true;
        auto *path = static_cast<HV_PathItem *>(under);
        m_item = path;
        m_network = itemNetwork(path);
        m_drawingOwnItem = false;
        m_selection = PenSelection();
        selectOnly(path);
        // The target has just changed, so the point passed in is in the wrong coordinates and is
        // mapped again from the scene position.
        p = toItemCoordinates(m_cursorScenePos);
    }
    startPendingEdit(PenEditKind::Handle);
    if (m_network.toggleFillAt(p)) {
        recordEdit(tr("Fill Area"));
    } else {
        // Nothing was toggled, so the edit opened above is cancelled; left open, the next move
        // would treat it as a handle drag.
        m_editKind = PenEditKind::None;
        refresh();
    }
    return true;
}

// Picks what a following Nodes drag will move. A node wins over a segment, and empty ground starts
// a selection box.
bool PenTool::pressSelect(QPointF, int node, int segment, Qt::KeyboardModifiers modifiers)
{
    QVector<int> &nodes = m_selection.nodes;
    if (node >= 0) {
        startPendingEdit(PenEditKind::Nodes);
        if (modifiers & Qt::ShiftModifier) {
            if (nodes.contains(node))
                nodes.removeAll(node);
            else
                nodes.append(node);
        } else if (!nodes.contains(node)) {
            // A press on one node of several selected moves them all.
            nodes = {node};
        }
        m_dragNode = node;
        syncItem();
        return true;
    }
    if (segment >= 0) {
        startPendingEdit(PenEditKind::Nodes);
        const VectorSegment &picked = m_network.segments.at(segment);
        // Shift on a segment adds its missing ends and removes none. Without Shift the two ends
        // replace the selection, unless both are already in it, in which case the whole selection
        // is kept for the drag.
        if (modifiers & Qt::ShiftModifier) {
            for (int end : {int(picked.startNode), int(picked.endNode)}) {
                if (!nodes.contains(end))
                    nodes.append(end);
            }
        } else if (!nodes.contains(picked.startNode) || !nodes.contains(picked.endNode)) {
            nodes = {picked.startNode, picked.endNode};
        }
        // One end serves as the reference that moveDrag() snaps; the rest of the selection follows
        // by the same distance.
        m_dragNode = picked.startNode;
        syncItem();
        return true;
    }
    return pressBox(modifiers);
}

// A node that has handles is toggled at once, with no drag started here. A node without them is
// made smooth and opens a Point edit, so the same press can go on to pull its handles out. Away
// from nodes the press bends a segment or falls back further.
bool PenTool::pressConvert(QPointF point, int node, int segment, double t, Qt::KeyboardModifiers modifiers)
{
    if (node >= 0) {
        if (m_network.nodeHasHandles(node)) {
            toggleCornerSmooth(node);
            return true;
        }
        startPendingEdit(PenEditKind::Point);
        m_dragNode = node;
        m_selection.nodes = {node};
        m_network.makeSmooth(node);
        syncItem();
        return true;
    }
    return pressBendOrBox(point, segment, t, modifiers);
}

// The segment is bent to the press point right away, before any move. Without a segment the press
// starts a box, except in Pen mode, where it places a new point.
bool PenTool::pressBendOrBox(QPointF point, int segment, double t, Qt::KeyboardModifiers modifiers)
{
    if (segment >= 0) {
        startPendingEdit(PenEditKind::Bend);
        m_dragSegment = segment;
        // The curve parameter is fixed at the press, so the same spot of the segment follows the
        // cursor for the whole drag.
        m_dragT = t;
        const VectorSegment &picked = m_network.segments.at(segment);
        m_selection.nodes = {picked.startNode, picked.endNode};
        m_network.bendSegment(segment, t, point);
        syncItem();
        return true;
    }
    if (m_mode != PenMode::Pen)
        return pressBox(modifiers);
    return pressPlace(point, -1, -1, t, nullptr, -1, modifiers);
}

// The origin is kept in scene coordinates, as moveDrag() compares the box with node positions
// mapped to the scene. With Shift the present selection becomes the base the box adds to;
// otherwise the base is empty.
bool PenTool::pressBox(Qt::KeyboardModifiers modifiers)
{
    startPendingEdit(PenEditKind::Box);
    m_boxOrigin = m_cursorScenePos;
    m_boxBaseSelection = (modifiers & Qt::ShiftModifier) ? m_selection.nodes : QVector<int>();
    m_selection.nodes = m_boxBaseSelection;
    refresh();
    return true;
}

// Settles which node the press stands for, then links it to the active node. That node may be the
// end of another shape, an existing node, a split point on a segment, or a new point. The link, or
// the active node itself when clicked, decides whether the path finishes; without an active node
// the chosen one becomes active. Indices are only meaningful for the network held at that moment,
// so item changes come before the node is chosen.
bool PenTool::pressPlace(QPointF point, int node, int segment, double t, HV_PathItem *joinItem, int joinNode,
                         Qt::KeyboardModifiers modifiers)
{
    bool continues = true;
    int active = m_selection.activeNode >= 0 && m_selection.activeNode < m_network.nodes.size()
        ? m_selection.activeNode
        : -1;
    if (joinItem && active < 0) {
        // Continue from the other shape's end point.
        takeOverItem(joinItem);
        // takeOverItem() changes the item, so both the point and the press point must be expressed
        // in its coordinates before drag distances are measured from them. joinNode already
        // indexes the other shape's network.
        point = toItemCoordinates(m_cursorScenePos);
        m_pressPoint = point;
        node = joinNode;
        startPendingEdit(PenEditKind::Point);
    } else if (joinItem) {
        if (!m_item) {
            // The new shape so far is its first point alone: it moves into
            // the other shape and connects to its end from there.
            const VectorNode remembered = m_network.nodes.at(active);
            const QPointF rememberedHandle = m_selection.pendingHandle;
            takeOverItem(joinItem);
            const QTransform inverse = joinItem->sceneTransform().inverted();
            const QPointF mapped = inverse.map(remembered.position);
            m_network.nodes.append({mapped, remembered.kind});
            active = m_network.nodes.size() - 1;
            m_provisionalNode = active;
            m_selection.activeNode = active;
            m_selection.nodes = {active};
            // The handle is mapped as the difference of two mapped points, so the translation
            // cancels. If the inverse takes x to (x - 10) / 2, a point at 30 with a handle of 8
            // lands at 10, its handle's end at 14, and the handle becomes 4.
            m_selection.pendingHandle = rememberedHandle.isNull()
                ? QPointF()
                : inverse.map(remembered.position + rememberedHandle) - mapped;
            point = toItemCoordinates(m_cursorScenePos);
            m_pressPoint = point;
            node = joinNode;
            segment = -1;
        }
        startPendingEdit(PenEditKind::Point);
        if (m_item && m_item != joinItem && active >= 0) {
            // Qt applies the left factor first: from the other item to the scene, then from the
            // scene into this item.
            const QTransform into = joinItem->sceneTransform() * m_item->sceneTransform().inverted();
            const int offset = m_network.append(itemNetwork(joinItem), into);
            // The other shape's nodes now sit behind this one's, so its end index is shifted: an
            // offset of 5 and a joinNode of 2 give node 7.
            node = offset + joinNode;
            m_joinTarget = joinItem;
            m_rebuildLoopsOnRecord = true;
        } else {
            node = joinNode;
        }
    } else {
        startPendingEdit(PenEditKind::Point);
        if (node < 0) {
            // A segment is split only to start from it. If the split yields no node, the code
            // below places a new point instead.
            if (segment >= 0 && active < 0)
                node = m_network.splitSegment(segment, t);
            if (node < 0) {
                continues = false;
                // Shift holds the new point to 45 degree steps from the active node, in place of
                // guide snapping; without an active node there is no direction to hold, so it
                // snaps.
                const QPointF position = active >= 0 && (modifiers & Qt::ShiftModifier)
                    ? constrainTo45(m_network.nodes.at(active).position, point)
                    : snapWithGuides(point, QSet<int>(), false);
                m_network.nodes.append({position, VectorNodeKind::MirrorAngleAndLength});
                node = m_network.nodes.size() - 1;
                // A first point has no segment yet. It is remembered as provisional until one is
                // attached, so that a later press elsewhere can drop it.
                if (active < 0)
                    m_provisionalNode = node;
            }
        }
    }

    m_dragNode = node;
    m_selection.nodes = {node};
    if (active >= 0 && node != active) {
        VectorSegment added;
        added.startNode = active;
        added.endNode = node;
        added.startHandle = m_selection.pendingHandle;
        // A segment counts as a duplicate when it joins the same nodes with the same handles, read
        // in either direction. With active 2, node 5 and a pending handle of (4, 0), a segment
        // from 5 to 2 with an end handle of (4, 0) and no start handle matches. A differently
        // curved one between the same nodes does not.
        bool exists = false;
        for (const VectorSegment &s : qAsConst(m_network.segments)) {
            if ((s.startNode == active && s.endNode == node && penPointsEqual(s.startHandle, added.startHandle)
                 && penPointsEqual(s.endHandle, QPointF()))
                || (s.startNode == node && s.endNode == active && penPointsEqual(s.startHandle, QPointF())
                    && penPointsEqual(s.endHandle, added.startHandle))) {
                exists = true;
                break;
            }
        }
        if (!exists) {
            m_network.segments.append(added);
            // A drag from this press shapes the end handle of the segment just added.
            m_dragSegment = m_network.segments.size() - 1;
            if (m_provisionalNode == active || m_provisionalNode == node)
                m_provisionalNode = -1;
            m_rebuildLoopsOnRecord = true;
            // Where more than two segment ends meet, a handle has no single opposite to mirror, so
            // the node's handles become independent.
            for (int end : {active, node}) {
                if (m_network.nodeDegree(end) > 2)
                    m_network.nodes[end].kind = VectorNodeKind::FreeHandles;
            }
        }
        // Reaching a node that already existed ends the path once the edit is recorded; a freshly
        // placed point leaves it open for the next press.
        m_finishAfterRecord = continues;
        m_selection.pendingHandle = QPointF();
        m_selection.activeNode = node;
    } else if (active >= 0) {
        // A click on the last point ends the path there.
        m_finishAfterRecord = true;
        m_selection.pendingHandle = QPointF();
    } else {
        m_selection.activeNode = node;
        m_selection.pendingHandle = QPointF();
        int only = -1;
        bool onlyAtStart = false;
        // Starting from a loose end carries its curve on smoothly: the pending handle is the
        // existing one reversed, so (-6, 2) gives (6, -2). A node with several segment ends has no
        // single direction to continue, and starts without a handle.
        if (continues && penSegmentEndsAt(m_network, node, &only, &onlyAtStart) == 1) {
            const VectorSegment &s = m_network.segments.at(only);
            m_selection.pendingHandle = -(onlyAtStart ? s.startHandle : s.endHandle);
        }
    }
    syncItem();
    return true;
}

// Updates the cursor, applies the drag, then derives the hover state from the changed network.
// Without an open edit the same path just refreshes guides and hover.
bool PenTool::mouseMove(QGraphicsSceneMouseEvent *event)
{
    if (!m_editing)
        return false;
    validateTarget();
    m_cursorScenePos = event->scenePos();
    m_cursorKnown = true;
    const QPointF p = toItemCoordinates(m_cursorScenePos);
    m_hoverNode = nodeAt(p);
    // The release was missed, perhaps outside the window, so the edit is closed before this move
    // can alter it.
    if (m_editKind != PenEditKind::None && !(event->buttons() & Qt::LeftButton))
        commitPendingEdit();
    moveDrag(p, event->modifiers());
    updateHoverState(event->modifiers());
    // A box drag changes the selection but not the network, so a repaint is enough.
    if (m_editKind != PenEditKind::None && m_editKind != PenEditKind::Box)
        syncItem();
    else
        refresh();
    return true;
}

// Applies the cursor position to the open edit. Nodes and Bend rebuild from the network saved at
// the start, while Point and Handle write absolute handles; repeated moves therefore do not add
// up. Shift limits directions to 45 degree steps, and Alt frees a handle from its opposite.
void PenTool::moveDrag(const QPointF &p, Qt::KeyboardModifiers modifiers)
{
    const bool shift = modifiers & Qt::ShiftModifier;
    const bool free = modifiers & Qt::AltModifier;
    const int d = m_dragNode;
    const bool dragNodeValid = d >= 0 && d < m_network.nodes.size();
    switch (m_editKind) {
    case PenEditKind::None:
        // Guides preview where a new point would snap. They are cleared over a node, outside Pen
        // mode, and when Shift would hold the direction instead of snapping.
        if (m_mode == PenMode::Pen && m_hoverNode < 0 && !(m_selection.activeNode >= 0 && shift)) {
            snapWithGuides(p, QSet<int>(), true);
        } else {
            m_guides.clear();
            m_snapTargetShown = false;
        }
        break;
    case PenEditKind::Point: {
        if (!dragNodeValid)
            break;
        if (m_spaceMoving) {
            // The press point travels with the node, so moving it does not count as pulling a
            // handle once this mode ends. The anchor then advances, since each step adds just the
            // distance since the last one.
            const QPointF delta = p - m_spaceAnchor;
            m_network.nodes[d].position += delta;
            m_pressPoint += delta;
            m_spaceAnchor = p;
            break;
        }
        const QTransform device = itemToDevice();
        // From a press at (100, 100), a move to (102, 102) is about 2.8 away and pulls nothing;
        // (103, 100) is exactly 3 and does.
        if (penLength(device.map(p) - device.map(m_pressPoint)) < penHandleDragThresholdPx)
            break;
        const QPointF position = m_network.nodes.at(d).position;
        const QPointF q = shift ? constrainTo45(position, p) : p;
        const QPointF D = q - position;
        if (d == m_selection.activeNode)
            m_selection.pendingHandle = D;
        if (m_dragSegment < 0) {
            int first = -1;
            bool atStart = false;
            if (penSegmentEndsAt(m_network, d, &first, &atStart) > 0)
                m_network.setSegmentHandle(first, atStart, atStart ? D : -D, free);
        } else if (m_dragSegment < m_network.segments.size()) {
            // The new segment arrives at this node, so its end handle points backwards while the
            // pending handle points along the drag.
            m_network.setSegmentHandle(m_dragSegment, false, -D, free);
        }
        break;
    }
    case PenEditKind::Nodes: {
        if (!dragNodeValid)
            break;
        const QPointF q = shift ? constrainTo45(m_pressPoint, p) : p;
        QPointF delta = q - m_pressPoint;
        // Shift and Ctrl both switch snapping off. Otherwise the grabbed node is snapped and its
        // correction applied to the whole selection: from (10, 10), a delta of (5, 0) snapped to
        // (16, 10) becomes (6, 0). The moving nodes are excluded, or they could snap to
        // themselves.
        if (!shift && !(modifiers & Qt::ControlModifier) && d < m_dragStartNetwork.nodes.size()) {
            const QSet<int> excluded(m_selection.nodes.cbegin(), m_selection.nodes.cend());
            const QPointF start = m_dragStartNetwork.nodes.at(d).position;
            delta = snapWithGuides(start + delta, excluded, true) - start;
        }
        // Starting over from the saved network keeps moves from piling up: drags of 5 and then 8
        // from the press end at 8, not 13.
        m_network = m_dragStartNetwork;
        for (int node : qAsConst(m_selection.nodes)) {
            if (node >= 0 && node < m_dragStartNetwork.nodes.size())
                m_network.setNodePosition(node, m_dragStartNetwork.nodes.at(node).position + delta);
        }
        break;
    }
    case PenEditKind::Handle: {
        if (!dragNodeValid)
            break;
        const QPointF position = m_network.nodes.at(d).position;
        const QPointF q = shift ? constrainTo45(position, p) : p;
        const QPointF D = q - position;
        if (m_dragSegment < 0) {
            setPendingHandle(D, free);
            break;
        }
        if (m_dragSegment >= m_network.segments.size())
            break;
        m_network.setSegmentHandle(m_dragSegment, m_dragAtStart, D, free);
        // The kind is read after the handle is set, so a change made by that call counts here.
        const VectorNodeKind kind = m_network.nodes.at(d).kind;
        if (d == m_selection.activeNode && kind != VectorNodeKind::FreeHandles) {
            if (kind == VectorNodeKind::MirrorAngleAndLength)
                m_selection.pendingHandle = -D;
            else if (penLength(D) > 1e-12)
                m_selection.pendingHandle = -D * (penLength(m_selection.pendingHandle) / penLength(D));
        }
        break;
    }
    case PenEditKind::Bend:
        if (m_dragSegment >= 0 && m_dragSegment < m_dragStartNetwork.segments.size()) {
            m_network = m_dragStartNetwork;
            m_network.bendSegment(m_dragSegment, m_dragT, p);
        }
        break;
    case PenEditKind::Box: {
        const QRectF box = QRectF(m_boxOrigin, m_cursorScenePos).normalized();
        // The selection is rebuilt from the base on each move, so nodes the box no longer covers
        // drop out again, while those held by Shift stay.
        m_selection.nodes = m_boxBaseSelection;
        for (int i = 0; i < m_network.nodes.size(); ++i) {
            if (box.contains(toSceneCoordinates(m_network.nodes.at(i).position)) && !m_selection.nodes.contains(i))
                m_selection.nodes.append(i);
        }
        break;
    }
    default:
        break;
    }
}

// Sets the handle for the next segment and mirrors it onto the one segment end already at the drag
// node. Alt switches the kind first, which is what stops the mirroring below.
void PenTool::setPendingHandle(const QPointF &handle, bool free)
{
    m_selection.pendingHandle = handle;
    const int d = m_dragNode;
    if (d < 0 || d >= m_network.nodes.size())
        return;
    if (free)
        m_network.nodes[d].kind = VectorNodeKind::FreeHandles;
    const VectorNodeKind kind = m_network.nodes.at(d).kind;
    int only = -1;
    bool atStart = false;
    // With no segment end there is nothing to mirror onto, and with several it is unclear which
    // one is the opposite.
    if (kind == VectorNodeKind::FreeHandles || penSegmentEndsAt(m_network, d, &only, &atStart) != 1)
        return;
    VectorSegment &segment = m_network.segments[only];
    QPointF &other = atStart ? segment.startHandle : segment.endHandle;
    if (kind == VectorNodeKind::MirrorAngleAndLength)
        other = -handle;
    else if (penLength(handle) > 1e-12)
        other = -handle * (penLength(other) / penLength(handle));
}

// Ends the drag. Other buttons are consumed without closing it, so releasing the right button in
// mid-drag does no harm to the edit.
bool PenTool::mouseRelease(QGraphicsSceneMouseEvent *event)
{
    if (!m_editing)
        return false;
    if (event->button() != Qt::LeftButton)
        return true;
    if (m_editKind != PenEditKind::None && !penPointsEqual(event->scenePos(), m_cursorScenePos)) {
        // The release's own position counts, as a last move with the button held.
        m_cursorScenePos = event->scenePos();
        m_cursorKnown = true;
        const QPointF p = toItemCoordinates(m_cursorScenePos);
        m_hoverNode = nodeAt(p);
        moveDrag(p, event->modifiers());
    }
    // The edit is committed before the hover state is worked out, as that reads the network and
    // the active node.
    commitPendingEdit();
    updateHoverState(event->modifiers());
    refresh();
    return true;
}

// Closes the edit left by the preceding press, then acts on what is under the point: Move toggles
// a node, Bend ignores one, and in other cases a node is inserted or, failing that, the path is
// finished.
void PenTool::mouseDoubleClick(const QPointF &scenePoint)
{
    if (!m_editing)
        return;
    commitPendingEdit();
    const int node = nodeAt(toItemCoordinates(scenePoint));
    if (m_mode == PenMode::Move && m_item && node >= 0) {
        toggleCornerSmooth(node);
        return;
    }
    if (m_mode == PenMode::Bend && m_item && node >= 0)
        return;
    if (!insertNodeAt(scenePoint))
        finishPath();
}

// Predicts what a press here would do, from the mode, the modifiers and the hits under the cursor.
// It changes nothing but m_hoverState, so it can be called again whenever the cursor or a modifier
// changes.
void PenTool::updateHoverState(Qt::KeyboardModifiers modifiers)
{
    if (!m_editing) {
        m_hoverState = PenHoverState::Idle;
        return;
    }
    const QPointF p = toItemCoordinates(m_cursorScenePos);
    const int node = nodeAt(p);
    int segment = -1;
    bool atStart = false;
    int handle = -1;
    // base is what Ctrl would do in Pen mode: convert a node, bend a segment, or add a point on
    // empty ground.
    int base = PenHoverState::ConvertNode;
    if (node < 0) {
        double t = 0.5;
        segment = segmentAt(p, &t);
        handle = handleAt(p, &atStart);
        if (m_mode == PenMode::Bend) {
            m_hoverState = segment >= 0 ? PenHoverState::BendSegment
                : handle < 0            ? PenHoverState::Plain
                                        : PenHoverState::MoveTarget;
            return;
        }
        base = segment < 0 ? PenHoverState::AddPoint : PenHoverState::BendSegment;
    } else {
        if (m_mode == PenMode::Bend) {
            m_hoverState = PenHoverState::ConvertNode;
            return;
        }
        handle = handleAt(p, &atStart);
    }

    const bool ctrl = modifiers & Qt::ControlModifier;
    const bool alt = modifiers & Qt::AltModifier;
    if (m_mode == PenMode::Fill) {
        m_hoverState = PenHoverState::FillArea;
    } else if (m_mode == PenMode::Move) {
        if (alt && node >= 0)
            m_hoverState = PenHoverState::ConvertNode;
        else if (node < 0 && segment < 0)
            m_hoverState = handle >= 0 ? PenHoverState::MoveTarget : PenHoverState::Plain;
        else if (!ctrl)
            m_hoverState = PenHoverState::MoveTarget;
        else
            m_hoverState = segment >= 0 ? PenHoverState::BendSegment : PenHoverState::ConvertNode;
    } else if (ctrl) {
        m_hoverState = base;
    } else if (handle >= 0) {
        m_hoverState = PenHoverState::MoveTarget;
    } else {
        const int active = m_selection.activeNode >= 0 && m_selection.activeNode < m_network.nodes.size()
            ? m_selection.activeNode
            : -1;
        // Without an active node the state tells how a path would begin, checking this shape
        // before the ends of others, as the press does.
        if (active < 0) {
            if (node >= 0)
                m_hoverState = PenHoverState::ContinueFrom;
            else if (segment >= 0)
                m_hoverState = PenHoverState::AddOnSegment;
            else if (joinTargetAt(m_cursorScenePos, nullptr))
                m_hoverState = PenHoverState::ContinueFrom;
            else
                m_hoverState = PenHoverState::StartPath;
        } else if (node < 0) {
            m_hoverState = joinTargetAt(m_cursorScenePos, nullptr) ? PenHoverState::JoinEnd : PenHoverState::AddPoint;
        } else {
            // Closing is tested before the plain loose end, which would otherwise show as a join.
            int closing = -1;
            if (closingTarget(&closing) && closing == node)
                m_hoverState = PenHoverState::ClosePath;
            else if (node == active)
                m_hoverState = alt ? PenHoverState::ConvertNode : PenHoverState::AddPoint;
            else if (m_network.nodeDegree(node) == 1)
                m_hoverState = PenHoverState::JoinEnd;
            else
                m_hoverState = PenHoverState::AddPoint;
        }
    }
}
