/*
 * Judges from the selection which vector tools can run, reduces selected shapes to closed polygons
 * and enters results into the document as undo steps. The button check and closedPolygons share
 * one walker, so both look at the same path items. replaceWithResult first builds the new items in
 * the scene; enterResultItem then records them, together with the removal of the sources. A
 * preview holds for one selection only, so a selection change drops it before the buttons are
 * judged again, while a move of the undo index just judges the buttons.
 */
#include "tools/VectorToolController.h"

#include "app/ToolButton.h"
#include "document/CutLayer.h"
#include "document/DeleteItemsCommand.h"
#include "document/HV_DrawingItem.h"
#include "document/HV_GroupItem.h"
#include "document/HV_PathItem.h"
#include "document/HV_PlotObject.h"
#include "document/HV_QGraphicsScene.h"
#include "document/ItemTransformChange.h"
#include "document/TransformItemsCommand.h"
#include "geometry/PathFlattening.h"
#include "view/panels/LeftPanel.h"

#include <QAbstractButton>
#include <QGraphicsPathItem>
#include <QUndoStack>

namespace {

// What the joinability check may spend on paths with open subpaths per
// evaluation of the buttons; beyond it such paths are taken as usable.
constexpr int vectorToolElementBudget = 200000;

bool isVectorToolPathItem(const QGraphicsItem *item)
{
    return item->type() == HV_DrawingItem::Type || item->type() == HV_PathItem::Type;
}

// Whether a path item can take part in a combination. Scans the path once;
// only a path with open subpaths is joined (and flattened) to find out,
// while the budget lasts. Sets *blocked when a chain stays open.
bool vectorToolPathCounts(const QPainterPath &path, int &budget, bool *blocked)
{
    // Paths without open subpaths are decided here at the cost of one scan and leave the budget
    // alone. An empty path has neither kind of subpath and does not count.
    const int count = path.elementCount();
    bool open = false;
    bool closed = false;
    int start = 0;
    const auto finishSubpath = [&path, &open, &closed, &start](int end) {
        // A subpath of fewer than two elements is a lone move and counts neither as open nor as
        // closed.
        if (end - start < 2)
            return;
        const QPainterPath::Element &first = path.elementAt(start);
        const QPainterPath::Element &last = path.elementAt(end - 1);
        if (QPointF(first.x, first.y) == QPointF(last.x, last.y))
            closed = true;
        else
            open = true;
    };
    // Each further move ends the subpath before it. With moves at elements 0 and 4 of 6, the loop
    // finishes elements 0 to 3, and the call after the loop finishes 4 and 5.
    for (int i = 1; i < count; ++i) {
        if (path.elementAt(i).type == QPainterPath::MoveToElement) {
            finishSubpath(i);
            start = i;
        }
    }
    if (count > 0)
        finishSubpath(count);

    if (!open)
        return closed;
    // The budget is shared by the whole selection. With 200000, an open path of 150000 elements is
    // joined and leaves 50000; a next one of 60000 is accepted unchecked and costs nothing, so a
    // later one of 40000 is still joined.
    if (count > budget)
        return true;
    budget -= count;
    int left = 0;
    const QPainterPath joined = HV_PathItem::joinedSubpaths(path, &left);
    if (left > 0) {
        *blocked = true;
        return false;
    }
    // Joining can succeed and still leave nothing to combine, so the flattened outline decides.
    return !flattenPathAdaptive(joined).isEmpty();
}

// Walks the path items at or below the item without building a list: the
// buttons are evaluated for every selection change of large selections.
template <typename Visit>
void visitVectorToolPathItems(QGraphicsItem *item, const Visit &visit)
{
    if (!item)
        return;
    if (isVectorToolPathItem(item)) {
        // The cast relies on both accepted types deriving from QGraphicsPathItem. A path item's
        // own children are not searched; only groups are descended into, at any depth.
        visit(static_cast<QGraphicsPathItem *>(item));
    } else if (item->type() == HV_GroupItem::Type) {
        const QList<QGraphicsItem *> children = item->childItems();
        for (QGraphicsItem *child : children)
            visitVectorToolPathItems(child, visit);
    }
}

} // namespace

VectorToolController::VectorToolController(LeftPanel *panel, HV_QGraphicsScene *scene, QObject *parent)
    : QObject(parent)
    , m_panel(panel)
    , m_scene(scene)
{
    if (panel) {
        BooleanPopup *popup = panel->booleanPopup();
        connect(popup, &BooleanPopup::operationPreviewed, this, &VectorToolController::previewOperation);
        connect(popup, &BooleanPopup::operationCommitted, this, &VectorToolController::commitPreview);
        connect(popup, &BooleanPopup::operationDiscarded, this, &VectorToolController::discardPreview);
        connect(panel->boundaryButton(), &QAbstractButton::clicked, this,
                &VectorToolController::performBoundary);
    }
    if (scene) {
        // The preview goes first because it was computed from the previous selection.
        connect(scene, &HV_QGraphicsScene::selectionSummaryChanged, this, [this] {
            discardPreview();
            updateActionStates();
        });
        if (QUndoStack *stack = scene->undoStack()) {
            // An edit, undo or redo can open, close or remove shapes without a selection change,
            // so the buttons are judged again here too.
            connect(stack, &QUndoStack::indexChanged, this, [this] {
                if (m_scene)
                    updateActionStates();
            });
        }
    }
    connectOffsetControls();
    updateActionStates();
}

VectorToolController::~VectorToolController()
{
    // The offset work stops before the previews go, so no late result can put one back on the
    // canvas.
    stopOffsetWork();
    removeOffsetPreviewItem();
    removePreviewItem();
}

void VectorToolController::collectPathItems(QGraphicsItem *item, QList<QGraphicsItem *> &out)
{
    visitVectorToolPathItems(item, [&out](QGraphicsPathItem *shape) { out.append(shape); });
}

QList<QPolygonF> VectorToolController::closedPolygons(QGraphicsItem *item, int *openCount)
{
    QList<QPolygonF> polygons;
    int open = 0;
    visitVectorToolPathItems(item, [&polygons, &open](QGraphicsPathItem *shape) {
        // Mapped to the scene before joining and flattening, so ends are matched and curves are
        // approximated in millimetres whatever the item's own scale.
        const QPainterPath scenePath = shape->sceneTransform().map(shape->path());
        int left = 0;
        const QPainterPath joined = HV_PathItem::joinedSubpaths(scenePath, &left);
        open += left;
        const QList<QPolygonF> flattened = flattenPathAdaptive(joined);
        for (const QPolygonF &polygon : flattened) {
            // A lone point or a doubled segment encloses nothing.
            if (polygon.size() >= 3)
                polygons.append(polygon);
        }
    });
    // Added rather than assigned: a caller can sum over several items with one counter, which it
    // must set to zero itself.
    if (openCount)
        *openCount += open;
    return polygons;
}

HV_PlotObject *VectorToolController::firstPlotObject(HV_QGraphicsScene *scene,
                                                     const QList<QGraphicsItem *> &items)
{
    HV_PlotObject *first = nullptr;
    for (QGraphicsItem *item : items) {
        HV_PlotObject *object = item ? plotObjectOf(item) : nullptr;
        if (!object || object->paletteIndex < 0)
            continue;
        if (!first)
            first = object;
        // An object on a layer of another mode, or on an index without a layer, stays only the
        // fallback. For objects on a fill layer and then an outline layer, the second is returned.
        const CutLayer *layer = scene ? scene->cutLayer(object->paletteIndex) : nullptr;
        if (layer && (layer->mode == CutLayerOutline || layer->mode == CutLayerFillOutline))
            return object;
    }
    return first;
}

void VectorToolController::updateActionStates()
{
    if (!m_panel)
        return;
    bool boundary = false;
    bool boolean = false;
    if (m_scene) {
        const QList<QGraphicsItem *> &selection = m_scene->clickOrder();
        int budget = vectorToolElementBudget;
        int capable = 0;
        bool blocked = false;
        for (QGraphicsItem *item : selection) {
            bool counts = false;
            // The visitor cannot stop the walk, so once a path has blocked, the remaining ones are
            // passed over unexamined. A group counts once, however many usable paths it holds.
            visitVectorToolPathItems(item, [&budget, &blocked, &counts](QGraphicsPathItem *shape) {
                if (!blocked && vectorToolPathCounts(shape->path(), budget, &blocked))
                    counts = true;
            });
            if (blocked)
                break;
            if (counts)
                ++capable;
        }
        if (!blocked) {
            boundary = capable > 0;
            // The selection size matters as well: two closed shapes plus an image keep Boundary
            // enabled but disable Boolean.
            boolean = selection.size() == 2 && capable == 2;
        }
    }
    m_panel->boundaryButton()->setEnabled(boundary);
    m_panel->booleanButton()->setEnabled(boolean);
}

void VectorToolController::noticeOpenShapes(const QString &title, int openCount, bool made)
{
    if (openCount <= 0)
        return;
    const QString text = made
        ? tr("%n open shape(s) were left out: only closed shapes can be combined. "
             "Close them with Close Paths first.",
             "", openCount)
        : tr("Nothing was made: %n open shape(s) were left out, and only closed shapes can be "
             "combined. Close them with Close Paths first.",
             "", openCount);
    emit toolNotice(title, text);
}

void VectorToolController::replaceWithResult(const QList<QPolygonF> &polygons, const QString &undoText,
                                             HV_PlotObject *layerSource,
                                             const QList<QGraphicsItem *> &removed, bool itemPerPolygon)
{
    HV_QGraphicsScene *scene = m_scene;
    if (!scene || polygons.isEmpty())
        return;
    // Stays -1 when there is no source or it is on no layer; the new items are then not assigned
    // to any layer here.
    const int target = layerSource && layerSource->paletteIndex >= 0
        ? scene->vectorLayerFor(layerSource->paletteIndex)
        : -1;
    // closeSubpath also closes polygons whose last point does not repeat the first.
    const auto closedPath = [](const QPolygonF &polygon, QPainterPath &path) {
        path.addPolygon(polygon);
        path.closeSubpath();
    };

    QGraphicsItem *result = nullptr;
    // A single polygon becomes a plain path item even when one item per polygon is asked for,
    // which avoids a group of one.
    if (itemPerPolygon && polygons.size() > 1) {
        auto *group = new HV_GroupItem;
        scene->addItem(group);
        QList<QGraphicsItem *> members;
        for (const QPolygonF &polygon : polygons) {
            QPainterPath path;
            closedPath(polygon, path);
            auto *member = new HV_PathItem(path);
            scene->addItem(member);
            if (target >= 0)
                scene->assignItemToLayer(member, target);
            members.append(member);
        }
        // Members join the group only after they are in the scene and on their layer.
        group->addMembers(members);
        if (target >= 0)
            scene->assignItemToLayer(group, target);
        result = group;
    } else {
        // The default odd-even rule makes nested polygons read as holes.
        QPainterPath path;
        for (const QPolygonF &polygon : polygons)
            closedPath(polygon, path);
        auto *item = new HV_PathItem(path);
        scene->addItem(item);
        if (target >= 0)
            scene->assignItemToLayer(item, target);
        result = item;
    }

    enterResultItem(result, undoText, removed);
}

// The scene must exist, and the result must already be in it.
void VectorToolController::enterResultItem(QGraphicsItem *result, const QString &undoText,
                                           const QList<QGraphicsItem *> &removed)
{
    HV_QGraphicsScene *scene = m_scene;
    QUndoStack *stack = scene->undoStack();
    const bool replaces = !removed.isEmpty();
    // The macro binds adding and deleting into one step. Undo runs it backwards: the removed items
    // return first, then the result goes. With nothing to remove, the single step needs no macro.
    if (replaces)
        stack->beginMacro(undoText);
    scene->addItemsWithUndo({result}, undoText);
    if (replaces) {
        stack->push(new DeleteItemsCommand(scene, removed, undoText));
        stack->endMacro();
    }
    scene->clearSelection();
    result->setSelected(true);
    scene->refreshSelection();
}

void VectorToolController::removePreviewItem()
{
    if (!m_previewItem)
        return;
    // Without the scene the item went with it.
    if (m_scene) {
        // removeItem hands ownership back to this controller, which then deletes the item.
        if (QGraphicsScene *holder = m_previewItem->scene())
            holder->removeItem(m_previewItem);
        delete m_previewItem;
    }
    m_previewItem = nullptr;
}

void VectorToolController::discardPreview()
{
    // The operands are plain pointers to document items, so they must not be kept beyond the
    // preview they belong to.
    removePreviewItem();
    m_previewResult.clear();
    m_previewOperands.clear();
    m_previewTitle.clear();
    m_previewOpenCount = 0;
}

void VectorToolController::performRestore()
{
    HV_QGraphicsScene *scene = m_scene;
    if (!scene)
        return;
    QList<ItemTransformChange> changes;
    for (QGraphicsItem *item : scene->selectionCache()) {
        const HV_PlotObject *object = plotObjectOf(item);
        // Items without a stored transform, or already at it, are skipped; if none is left, no
        // empty undo step is made.
        if (!object || !object->restoreTransformSet || item->transform() == object->restoreTransform)
            continue;
        ItemTransformChange change;
        change.item = item;
        // Old and new position are equal: only the transform is reset, and the item's position
        // stays as it is.
        change.oldPos = item->pos();
        change.newPos = item->pos();
        change.oldTransform = item->transform();
        change.newTransform = object->restoreTransform;
        // Taken here, before the loop below changes the items, so it still describes the old
        // placement.
        change.referenceTransform = item->sceneTransform();
        changes.append(change);
    }
    if (changes.isEmpty())
        return;
    for (const ItemTransformChange &change : qAsConst(changes))
        change.item->setTransform(change.newTransform);
    // QUndoStack runs redo on push, when the items already have their new transforms.
    scene->undoStack()->push(new TransformItemsCommand(scene, changes, tr("Restore")));
    scene->selectionGeometryUpdated();
}

QWidget *VectorToolController::dialogParent() const
{
    // A null parent leaves a dialog without an owner window.
    return m_panel ? m_panel->window() : nullptr;
}
