/*
 * Handles pointer input by mode: the pen forwards to the scene's pen tool, eraser and text only
 * emit signals, the corner mode edits existing paths, and the shape modes build a new item. That
 * item is created on press, reshaped on move and, on release, either dropped as too small or
 * handed to the undo stack. Until then it carries the overlay mark. The raw item pointers held
 * here rely on forgetItem being called when an item leaves the scene, and on the preview outline
 * clearing its own pointer.
 */
#include "document/DrawingTool.h"

#include "document/CornerRounding.h"
#include "document/DrawingToolGeometry.h"
#include "document/HV_DrawingItem.h"
#include "document/HV_GroupItem.h"
#include "document/HV_PathItem.h"
#include "document/HV_QGraphicsScene.h"
#include "document/PathChangeCommand.h"
#include "document/SceneItems.h"
#include "tools/PenTool.h"

#include <QGraphicsPathItem>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsView>
#include <QPainterPath>
#include <QPen>
#include <QUndoStack>

namespace {

// A shape whose shapeLength() is below this on release is discarded; one of exactly 0.5 is kept.
constexpr double minimumShapeLength = 0.5;
const QColor hoverHighlightColour(QStringLiteral("#FF7A1A"));

// The corner preview tells the tool when it goes, so that whoever deletes it
// (a scene being cleared as a whole, say) leaves no dangling pointer behind.
class CornerOutlineItem : public QGraphicsPathItem
{
public:
    // The slot is the tool's own pointer field, so it must outlive this item; the tool's
    // destructor deletes the outline before the field goes.
    explicit CornerOutlineItem(QGraphicsPathItem **slot)
        : m_slot(slot)
    {
    }

    ~CornerOutlineItem() override
    {
        // The comparison keeps an outline from clearing a slot that points to a different one.
        if (*m_slot == this)
            *m_slot = nullptr;
    }

private:
    QGraphicsPathItem **m_slot;
};

bool subtreeHolds(const QGraphicsItem *root, const QGraphicsItem *tracked)
{
    // isAncestorOf() is false for the item itself, hence the separate equality test.
    return root == tracked || root->isAncestorOf(tracked);
}

} // namespace

DrawingTool::DrawingTool(HV_QGraphicsScene *scene)
    : QObject(scene)
    , m_scene(scene)
{
}

DrawingTool::~DrawingTool()
{
    // While the scene is torn down its items are gone before its children;
    // the outline then has already cleared this pointer.
    delete m_cornerOutline;
}

// The order matters: the shape and the corner preview go while the old mode still stands, then the
// pen closes its vector, and a new vector starts only after m_mode has changed. Setting the
// current mode again does nothing, except that an idle pen starts a new vector.
void DrawingTool::setMode(int mode)
{
    PenTool *pen = m_scene->penTool();
    if (mode != m_mode) {
        discardShape();
        clearCornerHover();
        const int old = m_mode;
        // Leaving the pen keeps the edited vector selected.
        if (old == Pen && pen)
            pen->endEditing(false);
        m_mode = mode;
        if (mode == Pen && pen)
            pen->startNewVector();
        return;
    }
    if (mode == Pen && pen && !pen->isEditing())
        pen->startNewVector();
}

void DrawingTool::cancelDrawing()
{
    discardShape();
    clearCornerHover();
}

void DrawingTool::setCornerToolRadius(double radius)
{
    m_cornerToolRadius = radius;
}

void DrawingTool::setRectangleCornerRadius(double radius)
{
    // Written this way round, the test also turns NaN into 0.
    m_rectangleCornerRadius = radius > 0.0 ? radius : 0.0;
    // A rectangle being dragged takes the new radius at once.
    if (m_drawnItem && m_mode == Rectangle)
        m_drawnItem->setCornerRadius(m_rectangleCornerRadius);
}

void DrawingTool::setPolygonSides(int sides)
{
    if (sides < 3)
        return;
    m_polygonSides = sides;
    if (m_drawnItem && m_mode == Polygon)
        m_drawnItem->setPolygonSides(sides);
}

// Modes handled entirely by the switch return from it; the shape modes and text go on to the
// button checks below it.
bool DrawingTool::mousePress(QGraphicsSceneMouseEvent *event)
{
    const QPointF pos = event->scenePos();
    switch (m_mode) {
    case Select:
        return false;
    case Pen:
        // The scene asked the pen first; a press the idle pen did not take
        // starts a new vector and goes to it again.
        if (PenTool *pen = m_scene->penTool()) {
            pen->startNewVector();
            return pen->mousePress(event);
        }
        return false;
    case CornerRadius:
        // A successful rounding changes the path under the pointer, so the preview is worked out
        // again.
        if (event->button() == Qt::LeftButton && roundCornerAt(pos))
            updateCornerHover(pos);
        return true;
    case Eraser:
        // Other buttons are consumed as well, but start no stroke.
        if (event->button() == Qt::LeftButton)
            emit eraseStroked(pos, true);
        return true;
    case Crop: {
        if (!m_focusItem)
            return true;
        // The list holds every item under the point, not just the topmost, so the focus item is
        // found even when something covers it. Only the item itself or a direct child lets the
        // press through.
        const QList<QGraphicsItem *> under = m_scene->items(pos, Qt::IntersectsItemShape, Qt::DescendingOrder, QTransform());
        for (const QGraphicsItem *item : under) {
            if (item == m_focusItem || item->parentItem() == m_focusItem)
                return false;
        }
        return true;
    }
    default:
        break;
    }

    if (event->button() == Qt::RightButton) {
        // A right press cancels the drag in progress; with nothing being drawn it is left to the
        // caller.
        if (!m_drawnItem)
            return false;
        discardShape();
        clearCornerHover();
        return true;
    }
    if (event->button() != Qt::LeftButton)
        return false;
    if (m_mode == Text) {
        emit textRequested(pos);
        return true;
    }
    return startShape(pos);
}

bool DrawingTool::startShape(const QPointF &scenePos)
{
    if (!isShapeDrawingMode(m_mode))
        return false;
    // A second press during a drag would otherwise overwrite m_drawnItem and leave the first shape
    // in the scene with nothing pointing to it.
    discardShape();
    m_startPoint = scenePos;
    // The shape starts at its local origin and is put in place by its position, which is why
    // finishShape copies the position along with the path.
    auto *item = new HV_DrawingItem(shapeKindForDrawingMode(m_mode), QPointF(0, 0));
    item->setPos(m_startPoint);
    if (m_mode == Polygon)
        item->setPolygonSides(m_polygonSides);
    else if (m_mode == Rectangle)
        item->setCornerRadius(m_rectangleCornerRadius);
    // Not document content until it is committed: saving, clearing or
    // selecting all while the pointer is down leaves it alone.
    item->setData(overlayItemDataKey, true);
    m_scene->addItem(item);
    m_drawnItem = item;
    return true;
}

bool DrawingTool::mouseMove(QGraphicsSceneMouseEvent *event)
{
    const QPointF pos = event->scenePos();
    switch (m_mode) {
    case CornerRadius:
        updateCornerHover(pos);
        return true;
    case Eraser:
        // A move event names no single button in button(), so the held ones are read from
        // buttons().
        if (event->buttons() & Qt::LeftButton)
            emit eraseStroked(pos, false);
        return true;
    case Crop:
        return false;
    default:
        break;
    }
    if (!m_drawnItem)
        return false;
    // Freehand points are taken as they come; Shift has no effect on them.
    if (m_mode == Freehand)
        m_drawnItem->addFreehandPoint(pos);
    else
        m_drawnItem->setEndPoint(constrainedPoint(pos, event->modifiers()));
    return true;
}

bool DrawingTool::mouseRelease(QGraphicsSceneMouseEvent *event)
{
    switch (m_mode) {
    case CornerRadius:
        return true;
    case Eraser:
        if (event->button() == Qt::LeftButton)
            emit eraseStrokeEnded();
        return true;
    case Crop:
        return false;
    default:
        break;
    }
    // Releasing another button while the left one is down leaves the drag going.
    if (!m_drawnItem || event->button() != Qt::LeftButton)
        return false;
    return finishShape(event);
}

// Takes the release point as the last one, then turns the preview into document content: most
// shapes keep their item and lose the overlay mark, while a freehand stroke is replaced by a path
// item.
bool DrawingTool::finishShape(QGraphicsSceneMouseEvent *event)
{
    const QPointF pos = event->scenePos();
    if (m_mode == Freehand)
        m_drawnItem->addFreehandPoint(pos);
    else
        m_drawnItem->setEndPoint(constrainedPoint(pos, event->modifiers()));

    if (m_drawnItem->shapeLength() < minimumShapeLength) {
        discardShape();
        return true;
    }

    // Cleared before anything is removed or selected, so that code called from here on sees no
    // shape in progress.
    HV_DrawingItem *drawn = m_drawnItem;
    m_drawnItem = nullptr;
    // Read now because a freehand item is deleted before the undo text is built.
    const QString name = drawn->shapeName();
    QGraphicsItem *committed = drawn;
    if (m_mode == Freehand) {
        auto *pathItem = new HV_PathItem(drawn->path());
        pathItem->setPos(drawn->pos());
        m_scene->removePlotItem(drawn);
        delete drawn;
        m_scene->addItem(pathItem);
        committed = pathItem;
    } else {
        // An invalid QVariant takes the overlay mark off, so from here on the item counts as
        // document content.
        drawn->setData(overlayItemDataKey, QVariant());
    }

    m_scene->clearSelection();
    committed->setSelected(true);
    m_scene->refreshSelection();
    // By now the item is already in the scene and selected.
    m_scene->addItemsWithUndo({committed}, tr("Draw %1").arg(name));
    emit shapeCommitted();
    return true;
}

void DrawingTool::discardShape()
{
    if (!m_drawnItem)
        return;
    HV_DrawingItem *drawn = m_drawnItem;
    // The pointer goes first, so nothing that reacts to the removal can reach the dying item
    // through drawnItem().
    m_drawnItem = nullptr;
    m_scene->removePlotItem(drawn);
    delete drawn;
}

QPointF DrawingTool::snapPoint(const QPointF &point) const
{
    return snappedDrawingPoint(m_mode, m_startPoint, point);
}

QPointF DrawingTool::constrainedPoint(const QPointF &point, Qt::KeyboardModifiers modifiers) const
{
    return (modifiers & Qt::ShiftModifier) ? snapPoint(point) : point;
}

// ---------------------------------------------------------------------------
// Corner radius mode

void collectCornerTargets(QGraphicsItem *item, QList<QGraphicsPathItem *> &targets)
{
    if (!item || !item->isVisible())
        return;
    const int type = item->type();
    if (type == HV_DrawingItem::Type || type == HV_PathItem::Type) {
        // The cast relies on both types deriving from QGraphicsPathItem.
        auto *pathItem = static_cast<QGraphicsPathItem *>(item);
        // An item that is both selected and near the pointer keeps its earlier place in the list.
        if (!targets.contains(pathItem))
            targets.append(pathItem);
    } else if (type == HV_GroupItem::Type) {
        const QList<QGraphicsItem *> children = item->childItems();
        for (QGraphicsItem *child : children)
            collectCornerTargets(child, targets);
    }
}

// Gathers the candidates, selected items first and then those near the point from the top down,
// and takes the first whose path has a corner to edit. A selected item therefore wins over an
// unselected one lying on top of it.
bool DrawingTool::cornerEditAt(const QPointF &scenePos, QGraphicsPathItem *&item, QPainterPath &path) const
{
    item = nullptr;
    path = QPainterPath();

    QList<QGraphicsPathItem *> targets;
    // Selected items join wherever they lie; cornerEditPath decides whether a corner is close
    // enough.
    for (QGraphicsItem *selected : m_scene->selectionCache())
        collectCornerTargets(selected, targets);
    const double d = cornerCatchDistance;
    // The square reaches d to each side, so an item that passes close to the pointer but not under
    // it is found too.
    const QRectF probe(scenePos.x() - d, scenePos.y() - d, 2 * d, 2 * d);
    const QList<QGraphicsItem *> near
        = m_scene->items(probe, Qt::IntersectsItemShape, Qt::DescendingOrder, QTransform());
    for (QGraphicsItem *candidate : near)
        collectCornerTargets(candidate, targets);

    for (QGraphicsPathItem *target : qAsConst(targets)) {
        const QTransform toScene = target->sceneTransform();
        // A singular transform, such as a scale of 0, has no inverse to bring the result back to
        // item coordinates.
        if (!toScene.isInvertible())
            continue;
        QPainterPath rounded;
        // Rounding is done in scene coordinates, so the radius keeps its size on the scene
        // whatever the item's scale. With an item scaled by 2, a radius of 10 becomes 5 in the
        // path handed back.
        if (cornerEditPath(toScene.map(target->path()), scenePos, m_cornerToolRadius, rounded)) {
            item = target;
            path = toScene.inverted().map(rounded);
            return true;
        }
    }
    return false;
}

bool DrawingTool::roundCornerAt(const QPointF &scenePos)
{
    QGraphicsPathItem *item = nullptr;
    QPainterPath newPath;
    if (!cornerEditAt(scenePos, item, newPath))
        return false;
    // push() runs the command's redo() at once; nothing else here sets the path.
    m_scene->undoStack()->push(
        new PathChangeCommand(m_scene, item, item->path(), newPath, tr("Corner Radius")));
    return true;
}

void DrawingTool::ensureCornerOutline()
{
    if (m_cornerOutline)
        return;
    auto *outline = new CornerOutlineItem(&m_cornerOutline);
    QPen pen(hoverHighlightColour, 1.5, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    // A cosmetic pen stays 1.5 pixels wide at any zoom.
    pen.setCosmetic(true);
    outline->setPen(pen);
    outline->setBrush(Qt::NoBrush);
    outline->setZValue(1000);
    outline->setFlag(QGraphicsItem::ItemIsSelectable, false);
    outline->setFlag(QGraphicsItem::ItemIsMovable, false);
    // The outline lies right under the pointer and must not take presses meant for the items
    // below.
    outline->setAcceptedMouseButtons(Qt::NoButton);
    // A preview, never document content: content checks skip it and
    // clearing a document leaves it in place.
    outline->setData(overlayItemDataKey, true);
    m_scene->addItem(outline);
    m_cornerOutline = outline;
}

void DrawingTool::updateCornerHover(const QPointF &scenePos)
{
    QGraphicsPathItem *target = nullptr;
    QPainterPath newPath;
    Qt::CursorShape viewCursor = Qt::CrossCursor;
    if (cornerEditAt(scenePos, target, newPath)) {
        // The previous item's cursor has to be reset before m_hoveredItem is overwritten, or it
        // would keep the pointing hand.
        if (m_hoveredItem != target)
            releaseHoveredItem();
        ensureCornerOutline();
        // The new path is in item coordinates while the outline sits at the scene's origin, so it
        // is mapped to the scene.
        m_cornerOutline->setPath(target->sceneTransform().map(newPath));
        m_cornerOutline->show();
        target->setAcceptHoverEvents(true);
        target->setCursor(Qt::PointingHandCursor);
        m_hoveredItem = target;
        viewCursor = Qt::PointingHandCursor;
    } else {
        releaseHoveredItem();
        // Hidden rather than deleted, so the next hover uses the same outline again.
        if (m_cornerOutline)
            m_cornerOutline->hide();
    }
    const QList<QGraphicsView *> views = m_scene->views();
    for (QGraphicsView *view : views) {
        // A viewport with a cursor of its own does not show the view's, so both are set.
        view->setCursor(viewCursor);
        view->viewport()->setCursor(viewCursor);
    }
}

void DrawingTool::clearCornerHover()
{
    releaseHoveredItem();
    if (m_cornerOutline)
        m_cornerOutline->hide();
}

void DrawingTool::releaseHoveredItem()
{
    // The item may have been deleted with the rest of a document's content
    // since the last hover; only an item still in the scene is touched.
    if (m_hoveredItem && isSceneItem(m_hoveredItem))
        m_hoveredItem->unsetCursor();
    m_hoveredItem = nullptr;
}

// Compares pointers without reading through the one passed in, so it also works for an item
// already deleted. It lists every item of the scene, so its cost grows with the document.
bool DrawingTool::isSceneItem(const QGraphicsItem *item) const
{
    return m_scene->items().contains(const_cast<QGraphicsItem *>(item));
}

// Must be called while the item and its descendants are still alive, since the ancestor test reads
// them and the hovered item's cursor is reset directly. The three references are tested one by one
// because a single group may hold several of them.
void DrawingTool::forgetItem(QGraphicsItem *item)
{
    if (!item)
        return;
    if (m_hoveredItem && subtreeHolds(item, m_hoveredItem)) {
        m_hoveredItem->unsetCursor();
        m_hoveredItem = nullptr;
        if (m_cornerOutline)
            m_cornerOutline->hide();
    }
    // Only the pointer is dropped here; deleting the item is left to whoever removes it.
    if (m_drawnItem && subtreeHolds(item, m_drawnItem))
        m_drawnItem = nullptr;
    if (m_focusItem && subtreeHolds(item, m_focusItem))
        m_focusItem = nullptr;
}
