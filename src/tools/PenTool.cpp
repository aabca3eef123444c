/*
 * Keeps a working copy of a network through an edit and turns the finished edit into undo steps.
 * startPendingEdit takes the before state, syncItem writes the working network to the item
 * meanwhile, and recordEdit compares the result with the before state and pushes commands. Pushing
 * runs redo and moves the stack's index at once, so m_recording makes restoreFromCommand and
 * onUndoIndexChanged stand aside then; at other times they reload the copy from the item. The
 * edited item and join target are plain pointers, which forgetItem and validateTarget clear when
 * the items go.
 */
#include "tools/PenTool.h"

#include "document/DeleteItemsCommand.h"
#include "document/DrawingTool.h"
#include "document/HV_PathItem.h"
#include "document/HV_PlotObject.h"
#include "document/HV_QGraphicsScene.h"
#include "document/HV_SelectionBox.h"
#include "document/SceneItems.h"
#include "tools/PenOverlay.h"

#include <QUndoCommand>
#include <QUndoStack>

#include <cmath>

namespace {

// Values this close count as equal: an edit that only moved a node by
// rounding noise and back records nothing.
bool penSameValue(double a, double b)
{
    // The limit scales with the smaller value: at 1000 it is 1e-9. If either value is zero that
    // limit would be zero too, so a fixed 1e-12 applies instead.
    if (a != 0.0 && b != 0.0)
        return std::abs(a - b) * 1e12 <= std::min(std::abs(a), std::abs(b));
    return std::abs(a - b) <= 1e-12;
}

} // namespace

bool penPointsEqual(const QPointF &a, const QPointF &b)
{
    return penSameValue(a.x(), b.x()) && penSameValue(a.y(), b.y());
}

bool penNetworksEqual(const VectorNetwork &a, const VectorNetwork &b)
{
    // Structure is compared exactly and first; the equal sizes are what lets the loops below index
    // both networks with one counter.
    if (a.nodes.size() != b.nodes.size() || a.segments.size() != b.segments.size() || a.loops != b.loops
        || a.pathLoopCount != b.pathLoopCount || a.fillRule != b.fillRule || a.fills.size() != b.fills.size())
        return false;
    for (int i = 0; i < a.nodes.size(); ++i) {
        const VectorNode &x = a.nodes.at(i);
        const VectorNode &y = b.nodes.at(i);
        if (x.kind != y.kind || !penPointsEqual(x.position, y.position))
            return false;
    }
    for (int i = 0; i < a.segments.size(); ++i) {
        const VectorSegment &x = a.segments.at(i);
        const VectorSegment &y = b.segments.at(i);
        if (x.startNode != y.startNode || x.endNode != y.endNode || !penPointsEqual(x.startHandle, y.startHandle)
            || !penPointsEqual(x.endHandle, y.endHandle))
            return false;
    }
    for (int i = 0; i < a.fills.size(); ++i) {
        if (a.fills.at(i).filled != b.fills.at(i).filled || !penPointsEqual(a.fills.at(i).point, b.fills.at(i).point))
            return false;
    }
    return true;
}

namespace {

// One recorded pen edit of an item's network. The item belongs to the scene
// or to the scene's item commands, which keep it alive while this command
// can reach it.
class NetworkEditCommand : public QUndoCommand
{
public:
    NetworkEditCommand(HV_QGraphicsScene *scene, HV_PathItem *item, const VectorNetwork &before,
                       const VectorNetwork &after, bool hadNetwork, const QPainterPath &pathBefore,
                       const PenSelection &selectionBefore, const PenSelection &selectionAfter, const QString &text)
        : QUndoCommand(text)
        , m_scene(scene)
        , m_item(item)
        , m_before(before)
        , m_after(after)
        , m_hadNetwork(hadNetwork)
        , m_pathBefore(pathBefore)
        , m_selectionBefore(selectionBefore)
        , m_selectionAfter(selectionAfter)
    {
    }

    // The item is put back before the pen is told, because restoreFromCommand reads the network
    // from the item again.
    void undo() override
    {
        // An item that was a plain path gets its old path back and loses the network, instead of
        // keeping one converted from that path.
        if (m_hadNetwork)
            m_item->setVectorNetwork(m_before);
        else
            m_item->clearVectorNetwork(m_pathBefore);
        if (PenTool *pen = m_scene->penTool())
            pen->restoreFromCommand(m_item, m_selectionBefore);
        m_scene->selectionGeometryUpdated();
    }

    // Also runs when the command is first pushed. The item then receives the finished network,
    // while the pen, still recording, ignores the restore call.
    void redo() override
    {
        m_item->setVectorNetwork(m_after);
        if (PenTool *pen = m_scene->penTool())
            pen->restoreFromCommand(m_item, m_selectionAfter);
        m_scene->selectionGeometryUpdated();
    }

private:
    HV_QGraphicsScene *m_scene;
    HV_PathItem *m_item;
    VectorNetwork m_before;
    VectorNetwork m_after;
    // False if the item had no synced network before the edit; m_pathBefore is used in that case
    // alone.
    bool m_hadNetwork;
    QPainterPath m_pathBefore;
    PenSelection m_selectionBefore;
    PenSelection m_selectionAfter;
};

} // namespace

PenTool::PenTool(HV_QGraphicsScene *scene)
    : QObject(scene)
    , m_scene(scene)
{
    m_overlay = new PenOverlay(this);
    m_overlay->setData(overlayItemDataKey, true);
    // Presses have to reach the items below, since the overlay covers the whole scene rectangle.
    m_overlay->setAcceptedMouseButtons(Qt::NoButton);
    m_overlay->setZValue(1000000);
    scene->addItem(m_overlay);
    m_overlay->hide();
    // Connected once here, so the scene needs its undo stack before it makes the pen.
    if (QUndoStack *stack = scene->undoStack())
        connect(stack, &QUndoStack::indexChanged, this, &PenTool::onUndoIndexChanged);
}

PenTool::~PenTool()
{
    delete m_overlay;
}

// ---------------------------------------------------------------------------
// Coordinates and the item's network

QPointF PenTool::toItemCoordinates(const QPointF &scenePoint) const
{
    // A transform that cannot be inverted gives the identity, which returns the scene point
    // unchanged.
    return m_item ? m_item->sceneTransform().inverted().map(scenePoint) : scenePoint;
}

QPointF PenTool::toSceneCoordinates(const QPointF &itemPoint) const
{
    return m_item ? m_item->sceneTransform().map(itemPoint) : itemPoint;
}

VectorNetwork PenTool::itemNetwork(const HV_PathItem *item) const
{
    if (!item)
        return VectorNetwork();
    // The synced network is preferred because it is the item's own; a network is derived from the
    // path when there is none.
    if (const VectorNetwork *synced = item->syncedVectorNetwork())
        return *synced;
    return VectorNetwork::fromPainterPath(item->path());
}

VectorNetwork PenTool::committedNetwork() const
{
    VectorNetwork committed = m_network;
    // The provisional node has no segment and must not reach the item or an undo step. As the last
    // node it can go without shifting other indices: with nodes 0 to 4 and provisional node 4,
    // nodes 0 to 3 remain.
    if (m_provisionalNode >= 0 && m_provisionalNode == committed.nodes.size() - 1)
        committed.nodes.removeLast();
    return committed;
}

// ---------------------------------------------------------------------------
// Lifecycle

void PenTool::refresh()
{
    m_overlay->setVisible(m_editing);
    m_overlay->refreshBounds();
    if (HV_SelectionBox *box = m_scene->selectionBox()) {
        // The selection box and the pen would compete for the same item, so the box is disabled as
        // well as hidden while editing.
        if (m_editing) {
            box->setEnabled(false);
            box->hide();
        } else {
            box->setEnabled(true);
            m_scene->selectionGeometryUpdated();
        }
    }
    emit stateChanged();
}

void PenTool::selectOnly(QGraphicsItem *item)
{
    m_scene->clearSelection();
    if (item)
        item->setSelected(true);
    m_scene->refreshSelection();
}

void PenTool::startNewVector()
{
    // A second call during an edit changes nothing, so a drawing in progress is kept.
    if (m_editing)
        return;
    m_editing = true;
    m_mode = PenMode::Pen;
    // With no item the network is in scene coordinates; recordEdit makes the item once there is a
    // first segment.
    m_item = nullptr;
    m_network = VectorNetwork();
    m_selection = PenSelection();
    m_provisionalNode = -1;
    m_hasUndonePoint = false;
    m_drawingOwnItem = false;
    m_itemGrid.invalidate();
    m_scene->clearSelection();
    refresh();
}

bool PenTool::beginEditing(QGraphicsItem *target)
{
    // The type test is what makes the static_cast below valid.
    if (!target || target->type() != HV_PathItem::Type || target->scene() != m_scene || !target->isVisible()
        || !(target->flags() & QGraphicsItem::ItemIsSelectable))
        return false;
    auto *path = static_cast<HV_PathItem *>(target);
    // Must come before m_item changes, because recordEdit compares with and writes to the item
    // edited so far.
    commitPendingEdit();
    if (DrawingTool *drawing = m_scene->drawingTool())
        drawing->setMode(DrawingTool::Pen);
    m_editing = true;
    m_drawingOwnItem = false;
    m_item = path;
    m_network = itemNetwork(path);
    m_selection = PenSelection();
    m_mode = PenMode::Move;
    m_editKind = PenEditKind::None;
    m_provisionalNode = -1;
    m_hasUndonePoint = false;
    m_itemGrid.invalidate();
    selectOnly(path);
    refresh();
    return true;
}

bool PenTool::editSelectedItem()
{
    const QList<QGraphicsItem *> selected = m_scene->selectedItems();
    return selected.size() == 1 && beginEditing(selected.first());
}

void PenTool::endEditing(bool deselect)
{
    if (!m_editing)
        return;
    // Has to precede dropTarget, which clears the item and the edit kind that recording needs. A
    // lone first point has no segment, so it is discarded without an undo step.
    commitPendingEdit();
    m_editing = false;
    dropTarget();
    m_hoverNode = -1;
    m_spaceMoving = false;
    m_joinTarget = nullptr;
    m_guides.clear();
    m_snapTargetShown = false;
    m_hoverState = PenHoverState::Idle;
    m_itemGrid.invalidate();
    if (deselect)
        m_scene->clearSelection();
    refresh();
}

void PenTool::commitPendingEdit()
{
    if (m_editKind != PenEditKind::None)
        recordEdit(tr("Edit Vector"));
}

void PenTool::startPendingEdit(int kind)
{
    // Ends a previous edit before its before state is overwritten. validateTarget follows because
    // it may drop the item, and everything below is taken from the item that remains.
    commitPendingEdit();
    validateTarget();
    m_hasUndonePoint = false;
    // The drag start holds the working network with its provisional node; the before state comes
    // from the item and lacks it. The selection is pruned to match: with a lone first point, node
    // 0 is selected but the before state has no nodes, so undo gets an empty selection.
    m_dragStartNetwork = m_network;
    m_beforeNetwork = itemNetwork(m_item);
    m_selectionBefore = m_selection.prunedTo(m_beforeNetwork.nodes.size());
    m_itemHadNetwork = m_item && m_item->syncedVectorNetwork();
    m_pathBefore = m_item ? m_item->path() : QPainterPath();
    m_editKind = kind;
    m_finishAfterRecord = false;
    m_rebuildLoopsOnRecord = false;
    m_dragNode = -1;
    m_dragSegment = -1;
    m_joinTarget = nullptr;
}

void PenTool::syncItem()
{
    if (m_item) {
        const VectorNetwork committed = committedNetwork();
        // A press that has changed nothing must not turn a plain path item into one with a
        // network.
        if (!penNetworksEqual(committed, m_beforeNetwork))
            m_item->setVectorNetwork(committed);
    }
    refresh();
}

void PenTool::restoreItemBeforeState()
{
    if (m_itemHadNetwork)
        m_item->setVectorNetwork(m_beforeNetwork);
    else
        m_item->clearVectorNetwork(m_pathBefore);
}

void PenTool::recordEdit(const QString &text)
{
    if (m_editKind == PenEditKind::None)
        return;
    m_guides.clear();
    m_snapTargetShown = false;
    m_spaceMoving = false;
    const int kind = m_editKind;
    // Cleared before any other call, so that a nested commitPendingEdit finds nothing left to
    // record.
    m_editKind = PenEditKind::None;
    if (kind == PenEditKind::Box) {
        refresh();
        return;
    }
    // Done before the committed copy is taken, so that the recorded network has the new loops.
    if (m_rebuildLoopsOnRecord)
        m_network.rebuildLoops();
    // The active node is cleared before selectionAfter is built, so redo does not bring the rubber
    // band back to a finished path.
    if (m_finishAfterRecord) {
        m_selection.activeNode = -1;
        m_selection.pendingHandle = QPointF();
    }
    const VectorNetwork after = committedNetwork();
    const PenSelection selectionAfter = m_selection.prunedTo(after.nodes.size());

    // Without this flag the pushes below would re-enter the pen, reload its network and clear its
    // provisional node in the middle of recording.
    m_recording = true;
    QUndoStack *stack = m_scene->undoStack();
    // syncItem may already have written intermediate states to the item, so even an edit that ends
    // where it began has to put the before state back.
    if (penNetworksEqual(after, m_beforeNetwork)) {
        if (m_item)
            restoreItemBeforeState();
    } else if (!after.segments.isEmpty()) {
        if (m_item && m_joinTarget) {
            HV_PathItem *joined = m_joinTarget;
            m_joinTarget = nullptr;
            // The macro makes one undo step of both commands. Undo runs them backwards: the joined
            // item returns first, then this item gets its old network.
            stack->beginMacro(tr("Join Paths"));
            stack->push(new NetworkEditCommand(m_scene, m_item, m_beforeNetwork, after, m_itemHadNetwork,
                                               m_pathBefore, m_selectionBefore, selectionAfter, tr("Join Paths")));
            stack->push(new DeleteItemsCommand(m_scene, {joined}, tr("Join Paths")));
            stack->endMacro();
            m_item->setSelected(true);
            m_scene->refreshSelection();
        } else if (m_item) {
            stack->push(new NetworkEditCommand(m_scene, m_item, m_beforeNetwork, after, m_itemHadNetwork,
                                               m_pathBefore, m_selectionBefore, selectionAfter, text));
        } else {
            auto *created = new HV_PathItem(after.strokePath());
            m_item = created;
            m_drawingOwnItem = true;
            created->setVectorNetwork(after);
            m_scene->addItem(created);
            selectOnly(created);
            stack->beginMacro(tr("Draw Vector"));
            m_scene->addItemsWithUndo({created}, tr("Draw Vector"));
            // Before and after are the same network, so this command changes no shape. It is there
            // for the pen: redo adds the item again and then makes the pen edit it with the
            // selection it had after drawing.
            stack->push(new NetworkEditCommand(m_scene, created, after, after, true, created->path(),
                                               PenSelection(), selectionAfter, tr("Draw Vector")));
            stack->endMacro();
        }
        // onUndoIndexChanged, which would invalidate the whole grid, returns early while
        // recording, so the changed item is refreshed here.
        m_itemGrid.refreshItem(m_scene, m_item);
    } else if (m_item) {
        // The user deleted the whole shape: it goes in one step that brings
        // it back as it was.
        restoreItemBeforeState();
        HV_PathItem *doomed = m_item;
        stack->beginMacro(tr("Delete Vector"));
        // Again a command without a change of shape: when undo has brought the item back, it
        // returns the pen to it with the earlier selection. The item was restored above so that it
        // is deleted in its old form.
        stack->push(new NetworkEditCommand(m_scene, doomed, m_beforeNetwork, m_beforeNetwork, m_itemHadNetwork,
                                           m_pathBefore, m_selectionBefore, PenSelection(), tr("Delete Vector")));
        stack->push(new DeleteItemsCommand(m_scene, {doomed}, tr("Delete Vector")));
        stack->endMacro();
        // The pen stays in editing, now with an empty network and no item.
        m_item = nullptr;
        m_network = VectorNetwork();
        m_selection = PenSelection();
        m_provisionalNode = -1;
    }
    m_recording = false;
    m_joinTarget = nullptr;
    // Lets go of the finished shape so that the next one starts as a new item; an item opened for
    // node editing stays the target.
    if (m_finishAfterRecord && m_drawingOwnItem && m_mode == PenMode::Pen)
        resetDrawing();
    refresh();
}

void PenTool::restoreFromCommand(HV_PathItem *target, const PenSelection &selection)
{
    // When the pen is not editing, undo and redo change the item without starting an edit.
    if (!m_editing || m_recording)
        return;
    m_provisionalNode = -1;
    m_hasUndonePoint = false;
    m_item = target;
    // Relies on the command having updated the item already; the given selection indexes this
    // network.
    m_network = itemNetwork(target);
    m_selection = selection;
    m_editKind = PenEditKind::None;
    if (target)
        target->setSelected(true);
    refresh();
}

void PenTool::onUndoIndexChanged()
{
    if (m_recording)
        return;
    // Other commands on the stack can move, change or remove items too, so the cache and the
    // working copy are both out of date. The target is validated before its network is read, and
    // the selection is then pruned to the new node count.
    m_itemGrid.invalidate();
    validateTarget();
    if (m_item)
        m_network = itemNetwork(m_item);
    m_hasUndonePoint = false;
    m_provisionalNode = -1;
    m_selection = m_selection.prunedTo(m_network.nodes.size());
    refresh();
}

bool PenTool::isLiveTarget(const QGraphicsItem *target) const
{
    // An item inside a group fails the parent test, so grouping the edited item ends its editing
    // at the next validation.
    return target->scene() == m_scene && !target->parentItem() && target->isVisible() && plotObjectOf(target)
        && !isSceneFurniture(target);
}

void PenTool::dropTarget()
{
    m_item = nullptr;
    m_network = VectorNetwork();
    m_selection = PenSelection();
    // Any edit in progress is abandoned, not recorded. m_editing is left alone and nothing is
    // redrawn, so callers refresh where needed.
    m_editKind = PenEditKind::None;
    m_provisionalNode = -1;
    m_hasUndonePoint = false;
    m_drawingOwnItem = false;
}

void PenTool::validateTarget()
{
    // The edited item must also be selectable; the join target need not be.
    if (m_item && (!isLiveTarget(m_item) || !(m_item->flags() & QGraphicsItem::ItemIsSelectable)))
        dropTarget();
    if (m_joinTarget && !isLiveTarget(m_joinTarget))
        m_joinTarget = nullptr;
}

void PenTool::forgetItem(QGraphicsItem *removed)
{
    if (!removed)
        return;
    m_itemGrid.invalidate();
    // Removing a group takes its children along, so ancestors count as well as the item itself.
    if (m_joinTarget && (removed == m_joinTarget || removed->isAncestorOf(m_joinTarget)))
        m_joinTarget = nullptr;
    if (m_item && (removed == m_item || removed->isAncestorOf(m_item))) {
        dropTarget();
        refresh();
    }
}

void PenTool::takeOverItem(HV_PathItem *target)
{
    m_item = target;
    m_network = itemNetwork(target);
    // Marks the item as the pen's own drawing, so that finishing the path lets go of it as it
    // would of a new shape.
    m_drawingOwnItem = true;
    m_provisionalNode = -1;
    m_hasUndonePoint = false;
    m_selection = PenSelection();
    selectOnly(target);
}

void PenTool::resetDrawing()
{
    m_drawingOwnItem = false;
    m_item = nullptr;
    m_network = VectorNetwork();
    m_selection = PenSelection();
    m_provisionalNode = -1;
    m_hasUndonePoint = false;
}

void PenTool::finishPath()
{
    // Recording comes first, while the item and active node are still in place; what is left over
    // after it is at most a point without a segment.
    commitPendingEdit();
    dropProvisionalNode();
    m_selection.activeNode = -1;
    m_selection.pendingHandle = QPointF();
    if (m_drawingOwnItem && m_mode == PenMode::Pen)
        resetDrawing();
    refresh();
}

void PenTool::dropProvisionalNode()
{
    if (m_provisionalNode >= 0 && m_provisionalNode == m_network.nodes.size() - 1)
        m_network.nodes.removeLast();
    m_provisionalNode = -1;
    // Pruned after the removal, so that a selected or active index of the removed node goes with
    // it, and the pending handle too.
    m_selection = m_selection.prunedTo(m_network.nodes.size());
}

bool PenTool::undoLastPoint()
{
    commitPendingEdit();
    if (!m_editing || m_provisionalNode < 0 || m_provisionalNode >= m_network.nodes.size())
        return false;
    m_undonePoint = m_network.nodes.at(m_provisionalNode);
    // Saved before dropProvisionalNode, whose pruning clears the handle along with the active
    // node.
    m_undonePointHandle = m_selection.pendingHandle;
    m_hasUndonePoint = true;
    dropProvisionalNode();
    refresh();
    return true;
}

bool PenTool::redoLastPoint()
{
    if (!m_editing || !m_hasUndonePoint)
        return false;
    // The size before appending is the new node's index: in an empty network the point becomes
    // node 0. It is selected and active again, so drawing goes on from it with its old handle.
    m_provisionalNode = m_network.nodes.size();
    m_network.nodes.append(m_undonePoint);
    m_selection.nodes = {m_provisionalNode};
    m_selection.activeNode = m_provisionalNode;
    m_selection.pendingHandle = m_undonePointHandle;
    m_hasUndonePoint = false;
    refresh();
    return true;
}
