/*
 * Keeps the canvas of a document: its cut layers, the lists of objects on them, the selection, and
 * the edits that end as steps on the undo stack. A new object goes from placeNewItems through
 * assignItemToLayer, which lists it and may create its layer, to applyLayerToItem, which carries
 * the layer's settings, lock and visibility to it. Selection changes run through
 * syncSelectionCaches and then publishSelection, and the edits work from those caches. The layer
 * table owns its records, and an index entry exists for a layer just while objects are listed on
 * it, so contains() on the index answers whether a layer is in use.
 */
#include "document/HV_QGraphicsScene.h"

#include "document/AddItemsCommand.h"
#include "document/BusyCursorScope.h"
#include "document/CanvasDisplayState.h"
#include "document/CropBoxItem.h"
#include "document/DeleteItemsCommand.h"
#include "document/DrawingTool.h"
#include "document/GroupItemsCommand.h"
#include "document/HV_DrawingItem.h"
#include "document/HV_GroupItem.h"
#include "document/HV_PathItem.h"
#include "document/HV_PlotObject.h"
#include "document/HV_SelectionBox.h"
#include "document/HV_SelectionHandle.h"
#include "document/HV_TextItem.h"
#include "document/ItemCloning.h"
#include "document/LegacyLayerMigration.h"
#include "document/LayerPalette.h"
#include "document/MoveItemsCommand.h"
#include "document/PathDisplay.h"
#include "document/PathSplitting.h"
#include "document/PictureTotalGuard.h"
#include "document/SceneClipboard.h"
#include "document/DocumentPicture.h"
#include "document/DocumentPictureTotal.h"
#include "document/SceneItems.h"
#include "document/SceneStacking.h"
#include "document/SelectionFrameGeometry.h"
#include "document/SelectionHold.h"
#include "document/SiblingPlaces.h"
#include "document/TransformItemsCommand.h"
#include "geometry/PathFlattening.h"
#include "geometry/PolylineUtils.h"
#include "tools/PenTool.h"

#include <QFontMetricsF>
#include <QGraphicsPathItem>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsTextItem>
#include <QGraphicsView>
#include <QPainter>
#include <QPen>
#include <QSignalBlocker>
#include <QTimer>
#include <QUndoStack>
#include <QtMath>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace {

// One switch for the whole program, while the timer that reads it belongs to each scene. A scene
// whose timer is running when the switch goes off finds out at its next tick.
bool s_antsEnabled = false;

// The bounds between which advanceSelectionAnts picks its next delay, four times the slowest paint
// seen since the last tick. A 10 ms paint gives 40, raised to 70; a 50 ms paint gives 200; a 120
// ms paint gives 480, cut to 400.
constexpr int antsBaseIntervalMs = 70;
constexpr int antsMaxIntervalMs = 400;
// A tick that finds a paint slower than this counts as slow, and two slow ticks in a row stop the
// animation.
constexpr qint64 slowPaintMs = 60;

// A relative comparison: the areas count as equal when they differ by no more than a millionth of
// a millionth of the smaller one. itemAtPoint adds 1 to both before it asks, because against an
// area of exactly 0 no difference at all would be tolerated.
bool nearlyEqualAreas(double a, double b)
{
    return qAbs(a - b) * 1e12 <= std::min(a, b);
}

// Items to look up, sorted by address.
class SortedItems
{
public:
    // A snapshot: later changes to the list are not seen. std::less is used for sorting and
    // searching alike because the language gives it a total order over unrelated pointers, which a
    // plain comparison of them does not promise.
    explicit SortedItems(const QList<QGraphicsItem *> &items)
        : m_items(items.cbegin(), items.cend())
    {
        std::sort(m_items.begin(), m_items.end(), std::less<const QGraphicsItem *>());
    }

    bool contains(const QGraphicsItem *item) const
    {
        return std::binary_search(m_items.cbegin(), m_items.cend(), item, std::less<const QGraphicsItem *>());
    }

private:
    std::vector<const QGraphicsItem *> m_items;
};

// Goes down the tree because update() on an item marks that item's own rectangle, and a child may
// reach outside its parent's.
void updateTree(QGraphicsItem *item)
{
    item->update();
    for (QGraphicsItem *child : item->childItems())
        updateTree(child);
}

} // namespace

HV_QGraphicsScene::HV_QGraphicsScene(QObject *parent)
    : QGraphicsScene(parent)
{
    // Items are looked up by walking the list, so moving or adding thousands of them costs no
    // upkeep of a search tree.
    setItemIndexMethod(QGraphicsScene::NoIndex);
    // A fixed rectangle, the view's own start: without one the scene would
    // grow it to every item, the pen's overlay included, which covers the
    // rectangle with a margin, so the rectangle would grow at every refresh.
    setSceneRect(-10000.0, -10000.0, 20000.0, 20000.0);
    m_undoStack = new QUndoStack(this);
    // Qt accepts a limit only while the stack is empty, so it is set before anything can push.
    m_undoStack->setUndoLimit(undoLimit);
    // First to hear of each step, so that no other listener sees a step it
    // takes back.
    m_pictureGuard = new PictureTotalGuard(this, m_undoStack);
    connect(m_pictureGuard, &PictureTotalGuard::refused, this, &HV_QGraphicsScene::picturesPastTotal);

    // The box is a scene item like any other, so the walks over the scene have to leave it out;
    // isFurnitureOrOverlay does this for topLevelItems and hasContent.
    m_selectionBox = new HV_SelectionBox(this);
    addItem(m_selectionBox);
    m_penTool = new PenTool(this);
    m_drawingTool = new DrawingTool(this);

    m_breakOverlay = new QGraphicsPathItem;
    QPen pen(QColor(198, 40, 40), 1.5, Qt::SolidLine);
    // A cosmetic pen keeps its width in pixels at each zoom; the squares drawn with it are sized
    // by showBreakMarkers.
    pen.setCosmetic(true);
    m_breakOverlay->setPen(pen);
    m_breakOverlay->setBrush(Qt::NoBrush);
    // Presses pass through the marks to the artwork below.
    m_breakOverlay->setAcceptedMouseButtons(Qt::NoButton);
    m_breakOverlay->setFlag(QGraphicsItem::ItemIsSelectable, false);
    m_breakOverlay->setVisible(false);
    m_breakOverlay->setZValue(1000002);
    m_breakOverlay->setData(overlayItemDataKey, true);
    addItem(m_breakOverlay);

    // Connected last, when the members that the handler reaches have been set up.
    connect(this, &QGraphicsScene::selectionChanged, this, &HV_QGraphicsScene::onSelectionChanged);
}

HV_QGraphicsScene::~HV_QGraphicsScene()
{
    // Raised before anything is deleted: deleting the tools can still change the selection, and
    // the handlers return at once when they see this flag.
    m_tearingDown = true;
    // The pen tool goes while the scene is still whole. Its pointer is cleared so that the checks
    // on m_penTool fail from here on instead of reaching a deleted object.
    delete m_penTool;
    m_penTool = nullptr;
    // The base destructor removes items after this object's members are
    // gone; no selection handler may run then.
    disconnect(this, &QGraphicsScene::selectionChanged, this, nullptr);
    m_selectionCache.clear();
    m_layerIndex.clear();
    m_selectableMembers.clear();
    m_canvasMarkers.clear();
    m_pictureItems.clear();
    // The table holds plain owning pointers, so the layers are freed here; the index and the
    // caches cleared around it own nothing.
    qDeleteAll(m_cutLayers);
    m_cutLayers.clear();
    m_clickOrder.clear();
    // Commands may own items that are out of the scene; free them before the
    // scene's own items go, while every pointer they hold is still valid.
    m_undoStack->blockSignals(true);
    // The stack's signals are blocked first, so no listener is told of an emptied history by a
    // scene that is half gone.
    m_undoStack->clear();
}

// ---------------------------------------------------------------------------
// Content queries

void HV_QGraphicsScene::notePictureItem(HV_ImageItem *item, bool inScene)
{
    // Keeps the set of picture items in step with the scene. The item is used as a key only and is
    // not touched, so a call made while it is leaving does no harm.
    if (inScene)
        m_pictureItems.insert(item);
    else
        m_pictureItems.remove(item);
}

bool HV_QGraphicsScene::isFurnitureOrOverlay(const QGraphicsItem *item) const
{
    return item == m_breakOverlay || item == m_selectionBox || isSceneFurniture(item);
}

// Looking at top-level items is enough: whatever lies inside a group has an ancestor in the same
// list.
bool HV_QGraphicsScene::hasContent() const
{
    const QList<QGraphicsItem *> all = items();
    for (const QGraphicsItem *item : all) {
        if (!isFurnitureOrOverlay(item) && !item->parentItem())
            return true;
    }
    return false;
}

// The result follows the layer table first and each layer's own list second, so moveCutLayer
// changes this order. Layers that are hidden or switched off for output are skipped whole. Groups
// are left out because their members stand on the layer lists themselves and would otherwise be
// represented twice.
QList<HV_PlotObject *> HV_QGraphicsScene::outputPlotObjects() const
{
    QList<HV_PlotObject *> result;
    for (const CutLayer *layer : m_cutLayers) {
        if (!layer->show || !layer->output)
            continue;
        const QList<HV_PlotObject *> objects = indexedObjects(layer->paletteIndex);
        for (HV_PlotObject *object : objects) {
            const QGraphicsItem *item = graphicsItemOf(object);
            if (item && item->isVisible() && !object->hiddenIndividually
                && item->type() != HV_GroupItem::Type)
                result.append(object);
        }
    }
    return result;
}

// Tells whether the cache holds an item that has since been unselected or hidden. Items selected
// since then are not noticed here, as the cache alone is searched.
bool HV_QGraphicsScene::selectionOutdated() const
{
    return std::any_of(m_selectionCache.cbegin(), m_selectionCache.cend(), [this](const QGraphicsItem *item) {
        return !item->isSelected() || !isEffectivelyVisible(item);
    });
}

// A group needs a visible member as well as its own flag, because applyLayerToItem does not hide a
// group along with its layer. Without the second test a group whose members have all been hidden
// would stay selectable with nothing to see.
bool HV_QGraphicsScene::isEffectivelyVisible(const QGraphicsItem *item) const
{
    if (!item || !item->isVisible())
        return false;
    return item->type() != HV_GroupItem::Type || HV_GroupItem::hasVisibleMember(item);
}

QRectF HV_QGraphicsScene::itemSceneBounds(const QGraphicsItem *item) const
{
    return item ? trueSceneBounds(item) : QRectF();
}

// Starts from a null rectangle, which Qt ignores in a union, so the origin is not drawn into the
// result. Bounds with neither width nor height are null too and add nothing; an empty selection
// gives a null rectangle.
QRectF HV_QGraphicsScene::selectionBounds() const
{
    QRectF bounds;
    for (const QGraphicsItem *item : m_selectionCache)
        bounds = bounds.united(trueSceneBounds(item));
    return bounds;
}

// Six screen pixels in scene units, by the zoom of the first view: at a scale of 3 the tolerance
// is 2 units. Scales of 0.001 and below take the fixed 6000, which avoids a division by nearly
// nothing, and a scene without a view uses 2.
double HV_QGraphicsScene::hitTolerance() const
{
    const QList<QGraphicsView *> sceneViews = views();
    if (sceneViews.isEmpty())
        return 2.0;
    const QTransform transform = sceneViews.first()->transform();
    const double scale = std::max(qAbs(transform.m11()), qAbs(transform.m22()));
    return scale > 0.001 ? 6.0 / scale : 6000.0;
}

QTransform HV_QGraphicsScene::firstViewportTransform() const
{
    const QList<QGraphicsView *> sceneViews = views();
    return sceneViews.isEmpty() ? QTransform() : sceneViews.first()->viewportTransform();
}

// Picks one item out of those within the tolerance around the point. An unselected item beats a
// selected one when the caller prefers that; then the smaller area wins, so that a small shape
// inside a large one can be reached; at equal areas a hit of 2 beats another hit. What is still
// tied goes to the first candidate, the topmost, as they come in descending order.
QGraphicsItem *HV_QGraphicsScene::itemAtPoint(const QPointF &scenePos, bool preferUnselected) const
{
    const double d = hitTolerance();
    const QRectF probe(scenePos.x() - d, scenePos.y() - d, 2 * d, 2 * d);
    const QTransform viewport = firstViewportTransform();
    const QList<QGraphicsItem *> candidates
        = items(probe, Qt::IntersectsItemBoundingRect, Qt::DescendingOrder, viewport);

    QGraphicsItem *best = nullptr;
    bool bestSelected = false;
    bool bestCrossing = false;
    double bestArea = 0;
    for (QGraphicsItem *candidate : candidates) {
        // The selection box and its handles are kept out by type, since they lie over the artwork
        // and would take the click from it. The break marks drop out because they are not
        // selectable.
        if (!(candidate->flags() & QGraphicsItem::ItemIsSelectable) || candidate == m_selectionBox
            || candidate->type() == selectionBoxItemType || candidate->type() == selectionHandleItemType)
            continue;
        const int hit = hitTestItem(candidate, probe, viewport);
        if (hit == 0)
            continue;
        // Without the preference each candidate counts as unselected, which switches the first
        // rule of the ranking off.
        const bool selected = preferUnselected && candidate->isSelected();
        const bool crossing = hit == 2;
        // The area is that of the mapped bounding rectangle, so shapes are compared at the size
        // they have on the canvas, with the scaling of their parents included.
        const QRectF mapped = candidate->sceneTransform().mapRect(candidate->boundingRect());
        const double area = qAbs(mapped.width() * mapped.height());
        bool replace = false;
        if (!best) {
            replace = true;
        } else if (selected != bestSelected) {
            replace = !selected;
        } else if (nearlyEqualAreas(1 + area, 1 + bestArea)) {
            replace = crossing && !bestCrossing;
        } else {
            replace = area < bestArea;
        }
        if (replace) {
            best = candidate;
            bestSelected = selected;
            bestCrossing = crossing;
            bestArea = area;
        }
    }
    return best;
}

bool HV_QGraphicsScene::itemIntersectsSceneRect(const QGraphicsItem *item, const QRectF &sceneRect) const
{
    return hitTestItem(item, sceneRect, firstViewportTransform()) != 0;
}

bool HV_QGraphicsScene::isEditingText() const
{
    const QGraphicsItem *focus = focusItem();
    if (!focus || !(focus->flags() & QGraphicsItem::ItemIsFocusable))
        return false;
    const int type = focus->type();
    // Focus alone is not enough, since other items can take it as well. The item must also accept
    // input-method text or be one of the listed types.
    return (focus->flags() & QGraphicsItem::ItemAcceptsInputMethod) || type == 8
        || type == QGraphicsItem::UserType + 12 || type == HV_TextItem::Type;
}

// ---------------------------------------------------------------------------
// Marks over the canvas

void HV_QGraphicsScene::setCanvasMarkers(const QList<CanvasMarker> &markers)
{
    // Equal markers cause no repaint. The marks are painted in drawForeground and are no items, so
    // a change has to update the whole scene.
    if (sameCanvasMarkers(markers, m_canvasMarkers))
        return;
    m_canvasMarkers = markers;
    update();
}

void HV_QGraphicsScene::showBreakMarkers(const QList<QLineF> &gaps)
{
    if (gaps.isEmpty()) {
        clearBreakMarkers();
        return;
    }
    const QList<QGraphicsView *> sceneViews = views();
    // Half the side of a square in scene units, 5 pixels by the zoom of the first view: at a zoom
    // of 2 it is 2.5 units. It is worked out at the call and stays as it is when the zoom changes
    // later. The lower bound keeps the division finite.
    const double c = sceneViews.isEmpty()
        ? 5.0
        : 5.0 / std::max(qAbs(sceneViews.first()->transform().m11()), 1e-6);
    QPainterPath path;
    for (const QLineF &gap : gaps) {
        const QPointF middle = gap.center();
        path.addRect(QRectF(middle.x() - c, middle.y() - c, 2 * c, 2 * c));
        // A gap that fits inside its square is left without a line, which would be hidden among
        // the square's edges.
        if (gap.length() > 2 * c) {
            path.moveTo(gap.p1());
            path.lineTo(gap.p2());
        }
    }
    m_breakOverlay->setPath(path);
    m_breakOverlay->setVisible(true);
}

void HV_QGraphicsScene::clearBreakMarkers()
{
    // Each press on the canvas comes through here, so the usual case, with no marks showing,
    // returns before it touches the item.
    if (!m_breakOverlay->isVisible())
        return;
    m_breakOverlay->setVisible(false);
    m_breakOverlay->setPath(QPainterPath());
}

// ---------------------------------------------------------------------------
// Cut-layer table

CutLayer *HV_QGraphicsScene::cutLayer(int paletteIndex)
{
    // Searches by palette index, which is not the position in the table. The pointer belongs to
    // the table and dies when the layer is pruned or removed, so it should not be held across
    // calls that do either.
    for (CutLayer *layer : qAsConst(m_cutLayers)) {
        if (layer->paletteIndex == paletteIndex)
            return layer;
    }
    return nullptr;
}

const CutLayer *HV_QGraphicsScene::cutLayer(int paletteIndex) const
{
    // The cast is sound because the other overload just reads; the result is handed back as const.
    return const_cast<HV_QGraphicsScene *>(this)->cutLayer(paletteIndex);
}

// Asks whether line artwork may go on this layer. A palette index without a layer counts as usable
// as long as it is in range, because ensureCutLayer creates the layer when the first object
// arrives. A layer that holds nothing but images is refused, so that lines do not end up among
// pictures.
bool HV_QGraphicsScene::isLayerUsable(int paletteIndex) const
{
    if (const CutLayer *layer = cutLayer(paletteIndex))
        return layer->show && !layerHoldsOnlyImages(paletteIndex);
    return paletteIndex >= 0 && paletteIndex < paletteSize;
}

QList<HV_PlotObject *> HV_QGraphicsScene::itemsOnLayer(int paletteIndex) const
{
    return indexedObjects(paletteIndex);
}

QList<HV_PlotObject *> HV_QGraphicsScene::indexedObjects(int paletteIndex) const
{
    // constFind is used on purpose: operator[] would leave an empty list behind, and contains()
    // would then report objects on a layer that has none.
    const auto objects = m_layerIndex.constFind(paletteIndex);
    return objects == m_layerIndex.cend() ? QList<HV_PlotObject *>() : objects->objects();
}

bool HV_QGraphicsScene::layerHoldsOnlyText(int paletteIndex) const
{
    const QList<HV_PlotObject *> objects = indexedObjects(paletteIndex);
    return !objects.isEmpty() && std::all_of(objects.cbegin(), objects.cend(), [](HV_PlotObject *object) {
        const QGraphicsItem *item = graphicsItemOf(object);
        return item && item->type() == HV_TextItem::Type;
    });
}

bool HV_QGraphicsScene::layerHoldsOnlyImages(int paletteIndex) const
{
    // Compares two counts the list keeps, with no walk over the objects. An empty layer does not
    // count as holding only images, so it remains usable for lines.
    const auto objects = m_layerIndex.constFind(paletteIndex);
    return objects != m_layerIndex.cend() && !objects->isEmpty() && objects->rasterCount() == objects->size();
}

int HV_QGraphicsScene::topLevelCountOnLayer(int paletteIndex) const
{
    const QList<HV_PlotObject *> objects = indexedObjects(paletteIndex);
    return int(std::count_if(objects.cbegin(), objects.cend(), [](HV_PlotObject *object) {
        const QGraphicsItem *item = graphicsItemOf(object);
        return item && !item->parentItem();
    }));
}

// Gives the top-level objects that are hidden one by one. Hidden objects inside a group are left
// out here; hiddenItemsOnLayer includes them.
QList<HV_PlotObject *> HV_QGraphicsScene::hiddenMembersOnLayer(int paletteIndex) const
{
    QList<HV_PlotObject *> result;
    for (HV_PlotObject *object : indexedObjects(paletteIndex)) {
        const QGraphicsItem *item = graphicsItemOf(object);
        if (item && !item->parentItem() && object->hiddenIndividually)
            result.append(object);
    }
    return result;
}

QList<HV_PlotObject *> HV_QGraphicsScene::hiddenItemsOnLayer(int paletteIndex) const
{
    QList<HV_PlotObject *> result;
    for (HV_PlotObject *object : indexedObjects(paletteIndex)) {
        if (object->hiddenIndividually)
            result.append(object);
    }
    return result;
}

// Returns the layer for an index and creates it when it is not in the table. A template takes
// precedence over a source record: it brings mode, output, show and lock along with the settings,
// while a record has just the settings and perhaps a name. The returned pointer stays owned by the
// table.
CutLayer *HV_QGraphicsScene::ensureCutLayer(int paletteIndex, const PlotProperties *source,
                                            const CutLayer *layerTemplate)
{
    if (paletteIndex < 0 || paletteIndex >= paletteSize)
        paletteIndex = 0;
    if (CutLayer *existing = cutLayer(paletteIndex)) {
        // An existing layer is left alone while objects use it. An empty one takes over the
        // template's mode, so that an object moved there keeps being processed the way it was.
        if (layerTemplate && !m_layerIndex.contains(paletteIndex) && layerTemplate->mode != existing->mode) {
            existing->mode = layerTemplate->mode;
            emit cutLayerSettingsChanged(paletteIndex);
        }
        return existing;
    }
    auto *layer = new CutLayer(CutLayer::newLayer(paletteIndex));
    if (layerTemplate) {
        layer->mode = layerTemplate->mode;
        layer->infill = layerTemplate->infill;
        layer->outline = layerTemplate->outline;
        layer->output = layerTemplate->output;
        layer->show = layerTemplate->show;
        layer->lock = layerTemplate->lock;
    } else if (source) {
        layer->infill = source->infill;
        layer->outline = source->outline;
        // A record named after a preset lends its name to the new layer. "Custom" and "Default"
        // say nothing about it, so there the layer keeps the name newLayer gave it.
        if (source->name != QLatin1String("Custom") && source->name != QLatin1String("Default"))
            layer->name = source->name;
    }
    // Appended, so a new layer comes last in the output order.
    m_cutLayers.append(layer);
    emit cutLayersChanged();
    return layer;
}

// Keeps the given index if it will do, then looks for an index with no layer yet, and last for an
// existing layer that can take lines. With nothing found the index comes back unchanged, so a
// caller has to be ready for an unusable answer.
int HV_QGraphicsScene::nextUsableLayerIndex(int paletteIndex) const
{
    if (isLayerUsable(paletteIndex))
        return paletteIndex;
    const int start = std::max(paletteIndex, 0);
    // Counts upward from the next index and wraps round: with 30 colours and a start of 28 it
    // tries 29, 0, 1 and so on, ending at 28 itself.
    for (int k = start + 1; k <= start + paletteSize; ++k) {
        if (!cutLayer(k % paletteSize))
            return k % paletteSize;
    }
    for (int i = 0; i < paletteSize; ++i) {
        const CutLayer *layer = cutLayer(i);
        if (layer && layer->show && !layerHoldsOnlyImages(i))
            return i;
    }
    return paletteIndex;
}

namespace {

CutLayer defaultLayerTemplate(int mode)
{
    // The palette index 0 is a mere filler: ensureCutLayer copies neither index nor name from a
    // template, so the layer made from this gets both from its own index.
    CutLayer layer = CutLayer::newLayer(0);
    layer.mode = mode;
    return layer;
}

bool isOutlineMode(int mode)
{
    return mode == CutLayerOutline || mode == CutLayerFillOutline;
}

} // namespace

// Prefers the active layer, then the lowest usable index whose mode cuts outlines, then a new
// outline layer on the first free index. With the table full and nothing suitable it returns the
// active index as it is. It may therefore add a layer and emit cutLayersChanged.
int HV_QGraphicsScene::outlineLayerForNewPaths()
{
    if (const CutLayer *active = cutLayer(m_activePalette)) {
        if (isOutlineMode(active->mode) && isLayerUsable(m_activePalette))
            return m_activePalette;
    }
    for (int i = 0; i < paletteSize; ++i) {
        const CutLayer *layer = cutLayer(i);
        if (layer && isOutlineMode(layer->mode) && isLayerUsable(i))
            return i;
    }
    for (int i = 0; i < paletteSize; ++i) {
        if (!cutLayer(i)) {
            const CutLayer layerTemplate = defaultLayerTemplate(CutLayerOutline);
            ensureCutLayer(i, nullptr, &layerTemplate);
            return i;
        }
    }
    return m_activePalette;
}

// Finds a layer on which a line object will be cut. An index without a layer is returned
// unchanged, because the layer is made when the object is assigned. An existing layer that merely
// fills is not altered; a new outline layer in a similar colour is made beside it.
int HV_QGraphicsScene::vectorLayerFor(int paletteIndex)
{
    if (paletteIndex < 0 || paletteIndex >= paletteSize)
        paletteIndex = m_activePalette;
    const CutLayer *layer = cutLayer(paletteIndex);
    if (!layer)
        return paletteIndex;
    if (!isLayerUsable(paletteIndex))
        return nextUsableLayerIndex(paletteIndex);
    if (isOutlineMode(layer->mode))
        return paletteIndex;
    // The free palette colour closest to the layer's own is chosen by squared distance in red,
    // green and blue. A colour off by 10, 0 and 20 scores 500 and beats one off by 30, 0 and 0,
    // which scores 900. On a tie the lower index stays.
    const QColor colour = layerColor(paletteIndex);
    int nearest = -1;
    int nearestDistance = 0;
    for (int i = 0; i < paletteSize; ++i) {
        if (cutLayer(i))
            continue;
        const QColor candidate = layerColor(i);
        const int dr = candidate.red() - colour.red();
        const int dg = candidate.green() - colour.green();
        const int db = candidate.blue() - colour.blue();
        const int distance = dr * dr + dg * dg + db * db;
        if (nearest < 0 || distance < nearestDistance) {
            nearest = i;
            nearestDistance = distance;
        }
    }
    // Every colour is taken, so the object has to go on the filling layer after all.
    if (nearest < 0)
        return paletteIndex;
    const CutLayer layerTemplate = defaultLayerTemplate(CutLayerOutline);
    ensureCutLayer(nearest, nullptr, &layerTemplate);
    return nearest;
}

// Takes the first layer of the table that fills, is shown, is sent to output and holds nothing
// besides images. Failing that it makes a filling layer on the first free index, and with none
// free it falls back to 0.
int HV_QGraphicsScene::imageLayerForNewImages()
{
    for (const CutLayer *layer : qAsConst(m_cutLayers)) {
        if (layer->mode != CutLayerFill || !layer->show || !layer->output)
            continue;
        const auto objects = m_layerIndex.constFind(layer->paletteIndex);
        if (objects == m_layerIndex.cend() || objects->rasterCount() == objects->size())
            return layer->paletteIndex;
    }
    for (int i = 0; i < paletteSize; ++i) {
        if (!cutLayer(i)) {
            const CutLayer layerTemplate = defaultLayerTemplate(CutLayerFill);
            ensureCutLayer(i, nullptr, &layerTemplate);
            return i;
        }
    }
    return 0;
}

// Moves an object to a layer and lists it there, creating the layer if needed. It joins at the end
// of the layer's order even when it was on that same layer before, since it is given a new place.
// The layer's mode may change to suit the first object of a kind, and the object then takes over
// the layer's settings.
void HV_QGraphicsScene::assignItemToLayer(HV_PlotObject *object, int paletteIndex)
{
    if (!object)
        return;
    if (paletteIndex < 0 || paletteIndex >= paletteSize)
        paletteIndex = 0;
    // Must come before paletteIndex changes, because the list to remove the object from is found
    // through that field. Done later, the old list would keep a stale entry.
    unindexPlotObject(object);
    const CutLayer *oldLayer = object->paletteIndex >= 0 ? cutLayer(object->paletteIndex) : nullptr;
    // The old layer may be the target itself: its mode is read before the
    // target's changes, and a new target leaves the old layer as it is.
    const int oldMode = oldLayer ? oldLayer->mode : 0;
    CutLayer *layer = ensureCutLayer(paletteIndex, object->plotProperties(), oldLayer);
    object->paletteIndex = paletteIndex;
    // The count of joins just grows, so a larger place means a later arrival. rebuildLayerIndex
    // sorts by it to give the job its order back after an undo.
    object->layerPlace = ++m_layerJoins;
    LayerObjectList &recorded = m_layerIndex[paletteIndex];
    recorded.append(object);

    if (object->isRaster()) {
        // The list already contains the object, so equal counts mean that it lies among images
        // alone. An image cannot be drawn as an outline, so an outline layer in that state turns
        // to filling.
        const bool allRaster = recorded.rasterCount() == recorded.size();
        if (layer->mode == CutLayerOutline && allRaster) {
            layer->mode = CutLayerFill;
            emit cutLayerSettingsChanged(paletteIndex);
        }
    } else if (!oldLayer || oldMode == CutLayerOutline) {
        // The object itself is the one line the list may hold.
        const bool othersRaster = recorded.size() - recorded.rasterCount() == 1;
        // A filling layer turns to outline when its first line object arrives. The object must
        // have had no layer or come from an outline layer; one that came from a filling layer was
        // being filled, and is meant to stay so.
        if (layer->mode == CutLayerFill && othersRaster) {
            layer->mode = CutLayerOutline;
            emit cutLayerSettingsChanged(paletteIndex);
        }
    }
    applyLayerToItem(object);
}

// Puts everything below an object on layers. With force the whole tree goes to the given index;
// without it a child that has a layer is assigned to that one again, which is what lists it in the
// index. A child that is no plot object is passed over together with whatever lies below it.
void HV_QGraphicsScene::assignChildrenToLayer(HV_PlotObject *object, int paletteIndex, bool force)
{
    QGraphicsItem *item = graphicsItemOf(object);
    if (!item)
        return;
    const QList<QGraphicsItem *> children = item->childItems();
    for (QGraphicsItem *childItem : children) {
        HV_PlotObject *child = plotObjectOf(childItem);
        if (!child)
            continue;
        if (force || child->paletteIndex < 0)
            assignItemToLayer(child, paletteIndex);
        else
            assignItemToLayer(child, child->paletteIndex);
        assignChildrenToLayer(child, paletteIndex, force);
    }
}

// Brings one object into line with its layer, and can be repeated at will. The order matters in
// that lock and visibility are settled before the appearance is applied. An object without a
// layer, or whose layer is not in the table, is left untouched.
void HV_QGraphicsScene::applyLayerToItem(HV_PlotObject *object)
{
    if (!object || object->paletteIndex < 0)
        return;
    const CutLayer *layer = cutLayer(object->paletteIndex);
    QGraphicsItem *item = graphicsItemOf(object);
    if (!layer || !item)
        return;
    if (PlotProperties *properties = object->plotProperties()) {
        // The layer's settings overwrite those in the object's own record, so values edited on a
        // single object last until the layer is next applied.
        properties->infill = layer->infill;
        properties->outline = layer->outline;
    }

    const bool isMember = item->parentItem() && item->parentItem()->type() == HV_GroupItem::Type;
    if (layer->lock || object->lockedIndividually) {
        // A locked object loses its selectable flag and its selection together, as clearing the
        // flag by itself should not be relied on to unselect it.
        setItemSelectable(item, false);
        item->setSelected(false);
    } else {
        // A member of a group is normally not selectable, so that a click takes the whole group.
        // The exceptions are the members picked out one by one, which are kept in
        // m_selectableMembers.
        setItemSelectable(item, !isMember || m_selectableMembers.contains(item));
    }

    const bool isGroup = item->type() == HV_GroupItem::Type;
    // A hidden layer does not hide a group that is assigned to it. Qt hides children along with
    // their parent, so members on other layers that are still shown would vanish too.
    const bool shouldHide = (!isGroup && !layer->show) || object->hiddenIndividually;
    if (shouldHide) {
        if (item->isVisible())
            setItemVisible(item, false);
        item->setSelected(false);
    } else if (!item->isVisible()) {
        // An object below a hidden ancestor is left hidden here. refreshVisibilityTopDown shows it
        // later, once its ancestors are visible.
        bool ancestorsVisible = true;
        for (const QGraphicsItem *a = item->parentItem(); a; a = a->parentItem())
            ancestorsVisible = ancestorsVisible && a->isVisible();
        if (ancestorsVisible)
            setItemVisible(item, true);
    }

    // An image keeps its own render flags, though its appearance is still applied with the
    // layer's.
    const int flags = cutLayerRenderFlags(layer->mode);
    if (!object->isRaster())
        object->renderFlags = flags;
    object->applyAppearance(layerColor(object->paletteIndex), flags);
}

// Expects items that are already in the scene: it gives them their layers and then records the
// step. The layers come first because push() runs the command's redo at once, and by then the
// items should stand where they belong.
void HV_QGraphicsScene::addItemsWithUndo(const QList<QGraphicsItem *> &items, const QString &undoText)
{
    if (items.isEmpty())
        return;
    {
        // What lands on a hidden or locked layer leaves the selection at once.
        const SelectionHold hold(this);
        placeNewItems(items);
    }
    emit cutLayersChanged();
    m_undoStack->push(new AddItemsCommand(this, items, undoText));
}

void HV_QGraphicsScene::placeNewItems(const QList<QGraphicsItem *> &items)
{
    // The active layer has to give way only if some object arrives without a layer of its own;
    // objects that bring one do not depend on it.
    const bool needsVectorLayer = std::any_of(items.cbegin(), items.cend(), [](QGraphicsItem *item) {
        const HV_PlotObject *object = plotObjectOf(item);
        return object && object->paletteIndex < 0 && item->type() != QGraphicsItem::UserType + 5;
    });
    if (needsVectorLayer && !isLayerUsable(m_activePalette)) {
        const int next = nextUsableLayerIndex(m_activePalette);
        if (next != m_activePalette && next >= 0 && next < paletteSize) {
            m_activePalette = next;
            // Pinned before the pruning, which would otherwise be free to drop the newly active
            // layer while it is still empty.
            m_activePinned = true;
            pruneEmptyCutLayers(next, true);
            emit activeCutPaletteChanged(next);
        }
    }
    for (QGraphicsItem *item : items) {
        HV_PlotObject *object = plotObjectOf(item);
        if (!object)
            continue;
        if (!object->restoreTransformSet) {
            // Recorded once in an object's life. An undo and redo of its arrival must not replace
            // the first transform by a later one.
            object->restoreTransform = item->transform();
            object->restoreTransformSet = true;
        }
        const int index = object->paletteIndex >= 0 ? object->paletteIndex : m_activePalette;
        assignItemToLayer(object, index);
        assignChildrenToLayer(object, index, false);
    }
}

void HV_QGraphicsScene::removePlotItem(QGraphicsItem *item)
{
    removePlotItems({item});
}

// Takes items out of the scene and out of every record that points to them: the layer index, the
// selectable members and the tools. They are not deleted; as with Qt's removeItem, the caller owns
// them afterwards. Null entries are skipped.
void HV_QGraphicsScene::removePlotItems(const QList<QGraphicsItem *> &items)
{
    QSet<const QGraphicsItem *> removed;
    for (QGraphicsItem *item : items) {
        if (item) {
            // Done while the children are still attached, because the walk reaches them through
            // their parent.
            unindexItemTree(item);
            removed.insert(item);
        }
    }
    if (removed.isEmpty())
        return;
    for (auto it = m_selectableMembers.begin(); it != m_selectableMembers.end();) {
        bool inside = false;
        // Climbs from each recorded member through its ancestors. A member whose group is leaving
        // goes too, though it is not in the list itself; a pointer left here would outlive the
        // item if the caller deletes it.
        for (const QGraphicsItem *up = *it; up && !inside; up = up->parentItem())
            inside = removed.contains(up);
        it = inside ? m_selectableMembers.erase(it) : std::next(it);
    }
    // Past a few, renumbering the items that stay costs less than Qt's search
    // of its whole list for each one that leaves from inside it.
    constexpr int searchedRemovals = 128;
    QList<QGraphicsItem *> topLevelLeaving;
    for (QGraphicsItem *item : items) {
        if (item && item->scene() == this && !item->parentItem())
            topLevelLeaving.append(item);
    }
    if (topLevelLeaving.size() >= searchedRemovals)
        moveToJoiningEnd(*this, topLevelLeaving);
    QList<QGraphicsItem *> leaving = items;
    sortTopFirst(leaving);
    for (QGraphicsItem *item : qAsConst(leaving)) {
        if (!item)
            continue;
        if (m_drawingTool)
            m_drawingTool->forgetItem(item);
        if (m_penTool)
            m_penTool->forgetItem(item);
        // A child listed together with its parent has already left the scene with it. It is
        // skipped here and so stays inside its parent.
        if (item->scene() != this)
            continue;
        // Qt drops an item's parent as it leaves, and with it the parent's
        // transform; out of the scene it keeps its place on the canvas, so
        // that an undo puts it back into a group where it was.
        if (QGraphicsItem *parent = item->parentItem(); parent && !removed.contains(parent))
            reparentKeepingSceneGeometry(item, nullptr);
        removeItem(item);
    }
}

// Lists an object whose layer already exists. An object without a layer, or with one that is not
// in the table, is silently left out, so layers have to be put back before their objects are.
void HV_QGraphicsScene::indexPlotObject(HV_PlotObject *object)
{
    if (!object || object->paletteIndex < 0 || !cutLayer(object->paletteIndex))
        return;
    // One that was on the layer before comes back to its place there.
    if (object->layerPlace == 0)
        object->layerPlace = ++m_layerJoins;
    m_layerIndex[object->paletteIndex].append(object);
}

void HV_QGraphicsScene::unindexPlotObject(HV_PlotObject *object)
{
    // The object keeps its paletteIndex and its place, which is what lets indexPlotObject return
    // it to the same spot.
    if (!object || object->paletteIndex < 0)
        return;
    auto it = m_layerIndex.find(object->paletteIndex);
    if (it == m_layerIndex.end())
        return;
    it->remove(object);
    // An emptied list is dropped at once, because the presence of an entry is taken to mean that
    // the layer is in use.
    if (it->isEmpty())
        m_layerIndex.erase(it);
}

void HV_QGraphicsScene::unindexItemTree(QGraphicsItem *item)
{
    if (!item)
        return;
    const QList<QGraphicsItem *> children = item->childItems();
    for (QGraphicsItem *child : children)
        unindexItemTree(child);
    unindexPlotObject(plotObjectOf(item));
}

// Drops the layers no object is on. keepIndex and, when asked, a pinned active layer survive while
// empty, and so do the indices in keepListed. Layers that still hold objects are not touched, and
// listeners hear at most one cutLayersChanged however many layers went.
void HV_QGraphicsScene::pruneEmptyCutLayers(int keepIndex, bool keepActive, const QList<int> &keepListed)
{
    // With no objects at all and nothing listed to be kept, the table is emptied outright:
    // keepIndex and the pin are ignored and the active index returns to 0.
    if (m_layerIndex.isEmpty() && keepListed.isEmpty()) {
        const bool hadLayers = !m_cutLayers.isEmpty();
        qDeleteAll(m_cutLayers);
        m_cutLayers.clear();
        if (m_activePalette != 0) {
            m_activePalette = 0;
            emit activeCutPaletteChanged(0);
        }
        m_activePinned = false;
        if (hadLayers)
            emit cutLayersChanged();
        return;
    }
    bool changed = false;
    // Runs backwards, so that taking a layer out does not shift the positions still to be visited.
    for (int i = m_cutLayers.size() - 1; i >= 0; --i) {
        CutLayer *layer = m_cutLayers[i];
        const int index = layer->paletteIndex;
        if (m_layerIndex.contains(index) || keepListed.contains(index))
            continue;
        // An empty layer that survives goes back to outline mode, so that the next object does not
        // inherit a mode chosen for earlier ones.
        if (index == keepIndex || (keepActive && m_activePinned && index == m_activePalette)) {
            if (layer->mode != CutLayerOutline) {
                layer->mode = CutLayerOutline;
                changed = true;
            }
            continue;
        }
        delete m_cutLayers.takeAt(i);
        m_layerIndex.remove(index);
        changed = true;
    }
    if (changed)
        emit cutLayersChanged();
}

void HV_QGraphicsScene::setActivePalette(int paletteIndex)
{
    if (paletteIndex < 0 || paletteIndex >= paletteSize || paletteIndex == m_activePalette)
        return;
    m_activePalette = paletteIndex;
    // The pin records that this index was chosen, which keeps its layer from being pruned before
    // the first object lands on it.
    m_activePinned = true;
    if (m_layerIndex.isEmpty()) {
        // Without objects the usual pruning would also drop the active index
        // back to 0, so the panel would show one layer while the next object
        // lands on another: drop the empty layers but keep the choice.
        if (!m_cutLayers.isEmpty()) {
            qDeleteAll(m_cutLayers);
            m_cutLayers.clear();
            emit cutLayersChanged();
        }
    } else {
        pruneEmptyCutLayers(paletteIndex, true);
    }
    emit activeCutPaletteChanged(paletteIndex);
}

// Both arguments are positions in the table, not palette indices. The table's order is the one in
// which outputPlotObjects lists the layers.
void HV_QGraphicsScene::moveCutLayer(int from, int to)
{
    if (from < 0 || from >= m_cutLayers.size() || to < 0 || to >= m_cutLayers.size() || from == to)
        return;
    m_cutLayers.move(from, to);
    emit cutLayersChanged();
}

QList<CutLayer> HV_QGraphicsScene::removeEmptyCutLayers()
{
    QList<CutLayer> removed;
    for (int i = m_cutLayers.size() - 1; i >= 0; --i) {
        if (m_layerIndex.contains(m_cutLayers[i]->paletteIndex))
            continue;
        CutLayer *layer = m_cutLayers.takeAt(i);
        // The walk goes backwards and prepends, so the copies come out in table order.
        removed.prepend(*layer);
        delete layer;
    }
    if (!removed.isEmpty())
        emit cutLayersChanged();
    return removed;
}

// Records copies of the empty layers with their positions for restoreCutLayers. In a table of 3, 7
// and 5, with 7 and 5 empty, the positions are 1 and 2; with 3 left alone, putting 7 at 1 and then
// 5 at 2 gives the old order back.
void HV_QGraphicsScene::captureEmptyCutLayers(int keepIndex, QList<CutLayer> &layers, QList<int> &positions) const
{
    for (int i = 0; i < m_cutLayers.size(); ++i) {
        const int index = m_cutLayers[i]->paletteIndex;
        if (index != keepIndex && itemsOnLayer(index).isEmpty()) {
            layers.append(*m_cutLayers[i]);
            positions.append(i);
        }
    }
}

// ---------------------------------------------------------------------------
// Layer upkeep

void HV_QGraphicsScene::rebuildLayerIndex()
{
    // Builds the index anew from what is in the scene. This is more than a read: objectToList can
    // create missing layers, give objects a layer and hand out places on the way.
    m_layerIndex.clear();
    // Objects that were on their layer before keep their places there, so
    // that an undo that brings objects back gives the job its order again;
    // those that never were join after them, top first. The places are
    // sorted beside their objects, which a large sheet scatters in memory.
    QHash<int, std::vector<std::pair<quint64, HV_PlotObject *>>> byLayer;
    const QList<QGraphicsItem *> all = plotObjects(Qt::DescendingOrder);
    for (QGraphicsItem *item : all) {
        if (HV_PlotObject *object = objectToList(item))
            byLayer[object->paletteIndex].emplace_back(object->layerPlace, object);
    }
    for (auto it = byLayer.begin(); it != byLayer.end(); ++it) {
        auto &objects = it.value();
        const auto earlier = [](const std::pair<quint64, HV_PlotObject *> &a,
                                const std::pair<quint64, HV_PlotObject *> &b) { return a.first < b.first; };
        // In the usual case the objects are in order already and the check saves a sort. The sort
        // is stable, so objects with equal places keep their stacking order, top first.
        if (!std::is_sorted(objects.begin(), objects.end(), earlier))
            std::stable_sort(objects.begin(), objects.end(), earlier);
        LayerObjectList &listed = m_layerIndex[it.key()];
        for (const auto &entry : objects)
            listed.append(entry.second);
    }
}

// Prepares an object for the index and returns it, or null if it is not to be listed. It fills in
// what is absent: the first transform, a layer index, the layer itself and a place in the job. It
// does not list the object; the caller does that.
HV_PlotObject *HV_QGraphicsScene::objectToList(QGraphicsItem *item)
{
    HV_PlotObject *object = plotObjectOf(item);
    if (!object)
        return nullptr;
    if (!object->restoreTransformSet) {
        object->restoreTransform = item->transform();
        object->restoreTransformSet = true;
    }
    if (object->paletteIndex < 0) {
        // A group made by grouping has no layer of its own and keeps none:
        // an index rebuilt by an undo gives back what was there.
        if (item->type() == HV_GroupItem::Type)
            return nullptr;
        const int index = m_activePalette < paletteSize ? m_activePalette : 0;
        ensureCutLayer(index, object->plotProperties(), nullptr);
        object->paletteIndex = index;
    }
    // The index is read back from the layer because ensureCutLayer turns one out of range into 0.
    // An object that arrives with index 45 would otherwise be listed under a layer that does not
    // exist.
    if (!cutLayer(object->paletteIndex))
        object->paletteIndex = ensureCutLayer(object->paletteIndex, object->plotProperties(), nullptr)->paletteIndex;
    if (object->layerPlace == 0)
        object->layerPlace = ++m_layerJoins;
    return object;
}

// Adds copies of the layers whose index is still free; those already in the table keep their
// settings. The whole table is then sorted by palette index, which also undoes an order set with
// moveCutLayer.
void HV_QGraphicsScene::addCutLayers(const QList<CutLayer> &layers)
{
    if (layers.isEmpty())
        return;
    for (const CutLayer &layer : layers) {
        if (!cutLayer(layer.paletteIndex))
            m_cutLayers.append(new CutLayer(layer));
    }
    std::sort(m_cutLayers.begin(), m_cutLayers.end(),
              [](const CutLayer *a, const CutLayer *b) { return a->paletteIndex < b->paletteIndex; });
    emit cutLayersChanged();
}

void HV_QGraphicsScene::restoreCutLayers(const QList<CutLayer> &layers, const QList<int> &positions)
{
    if (layers.isEmpty())
        return;
    // Ascending positions rebuild the original order when the layers come
    // back in the order they were captured.
    for (int i = 0; i < layers.size(); ++i) {
        if (cutLayer(layers[i].paletteIndex))
            continue;
        // A layer without a recorded position goes to the end, and the clamp below keeps the
        // insertion in range when the table has become shorter since the capture.
        const int position = i < positions.size() ? positions[i] : m_cutLayers.size();
        m_cutLayers.insert(std::clamp(position, 0, int(m_cutLayers.size())), new CutLayer(layers[i]));
    }
    emit cutLayersChanged();
}

// Replaces a layer's settings and applies them to the objects on it. The record is overwritten in
// place, so pointers to the layer stay valid. Nothing happens when the index has no layer.
void HV_QGraphicsScene::setCutLayer(int paletteIndex, const CutLayer &values)
{
    CutLayer *layer = cutLayer(paletteIndex);
    if (!layer)
        return;
    const bool wasShown = layer->show;
    *layer = values;
    // The layer keeps its own index whatever the given values carry; the table and the object
    // index both find it by that.
    layer->paletteIndex = paletteIndex;
    const QList<HV_PlotObject *> objects = indexedObjects(paletteIndex);
    const BusyCursorScope busy(objects.size() >= busyGroupEditMembers);
    {
        // Hiding or locking the layer takes its objects out of the selection
        // at once, not one at a time.
        SelectionHold hold(this);
        // Showing or hiding a layer can change whether a group has a visible member, and with it
        // what may stay selected, so the refresh is asked for in that case.
        if (layer->show != wasShown)
            hold.refreshAtEnd();
        for (HV_PlotObject *object : objects)
            applyLayerToItem(object);
        // The objects were applied in the layer's order, in which a child can come before its
        // parent. One that was skipped for a hidden ancestor gets its turn here.
        if (layer->show)
            refreshVisibilityTopDown();
    }
    emit cutLayerSettingsChanged(paletteIndex);
}

namespace {

// Clears the individual hidden state of everything below an item, so that showing a group brings
// back its members too. Each is then applied again, which keeps those on hidden layers out of
// sight.
void clearHiddenBelow(HV_QGraphicsScene *scene, QGraphicsItem *item)
{
    for (QGraphicsItem *childItem : item->childItems()) {
        HV_PlotObject *child = plotObjectOf(childItem);
        if (!child)
            continue;
        child->hiddenIndividually = false;
        scene->applyLayerToItem(child);
        clearHiddenBelow(scene, childItem);
    }
}

} // namespace

// Hides or shows objects one by one, whatever their layer says. Hiding marks the objects
// themselves, as Qt hides their children along with them; showing also clears the mark on all plot
// objects below, so that members hidden earlier come back with their group.
void HV_QGraphicsScene::setMembersHidden(const QList<HV_PlotObject *> &objects, bool hidden)
{
    const BusyCursorScope busy(objects.size() >= busyGroupEditMembers);
    {
        SelectionHold hold(this);
        hold.refreshAtEnd();
        for (HV_PlotObject *object : objects) {
            if (!object)
                continue;
            object->hiddenIndividually = hidden;
            applyLayerToItem(object);
            if (!hidden) {
                if (QGraphicsItem *item = graphicsItemOf(object))
                    clearHiddenBelow(this, item);
            }
        }
        if (!hidden)
            refreshVisibilityTopDown();
    }
    emit cutLayersChanged();
}

// Shows what is entitled to be seen, parents before children, because a child can be shown only
// under a visible parent. It hides nothing; that is the work of applyLayerToItem. Starting from
// the top-level items visits each tree once.
void HV_QGraphicsScene::refreshVisibilityTopDown()
{
    std::function<void(QGraphicsItem *)> visit = [&](QGraphicsItem *item) {
        const HV_PlotObject *object = plotObjectOf(item);
        if (object && object->paletteIndex >= 0 && !object->hiddenIndividually && !item->isVisible()) {
            const CutLayer *layer = cutLayer(object->paletteIndex);
            if (layer && (item->type() == HV_GroupItem::Type || layer->show)
                && (!item->parentItem() || item->parentItem()->isVisible()))
                setItemVisible(item, true);
        }
        for (QGraphicsItem *child : item->childItems())
            visit(child);
    };
    const QList<QGraphicsItem *> all = plotObjects(Qt::DescendingOrder);
    for (QGraphicsItem *item : all) {
        if (!item->parentItem())
            visit(item);
    }
}

// ---------------------------------------------------------------------------
// Item walks

QList<QGraphicsItem *> HV_QGraphicsScene::plotObjects(Qt::SortOrder order) const
{
    // Painting order runs from the bottom up with a parent's children walked along with it.
    // Descending order is the exact reverse, so there the topmost item comes first.
    QList<QGraphicsItem *> result;
    const QList<QGraphicsItem *> topLevel = topLevelItemsInStackingOrder(*this);
    for (QGraphicsItem *item : topLevel)
        appendInPaintOrder(item, result);
    if (order == Qt::DescendingOrder)
        std::reverse(result.begin(), result.end());
    return result;
}

// Top first, the reverse of the stacking order, with the selection frame and the overlays left
// out. selectNextItem walks it from the back to go upward through the stack.
QList<QGraphicsItem *> HV_QGraphicsScene::topLevelItems() const
{
    QList<QGraphicsItem *> topLevel;
    const QList<QGraphicsItem *> all = topLevelItemsInStackingOrder(*this);
    for (auto it = all.crbegin(); it != all.crend(); ++it) {
        if (!isFurnitureOrOverlay(*it))
            topLevel.append(*it);
    }
    return topLevel;
}

// ---------------------------------------------------------------------------
// Selection

void HV_QGraphicsScene::makeMemberSelectable(QGraphicsItem *item)
{
    if (!item)
        return;
    // The permission lasts until the next syncSelectionCaches, which takes it from members that
    // are not selected. The caller therefore has to select the item before the selection is
    // refreshed.
    m_selectableMembers.insert(item);
    item->setFlag(QGraphicsItem::ItemIsSelectable, true);
}

void HV_QGraphicsScene::refreshSelection()
{
    if (!m_tearingDown)
        refreshSelectionNow();
}

void HV_QGraphicsScene::refreshSelectionNow()
{
    syncSelectionCaches();
    // Cancels a publish still waiting in the event queue, as the selection is published right
    // here. The queued call then finds the flag down and does nothing.
    m_refreshQueued = false;
    if (!m_tearingDown)
        publishSelection();
}

// Qt may signal once for each item in a long run of changes. The caches follow at once, so code
// that reads them next is up to date, while the costlier publishing is put off to the event loop
// and done once for the run. During a SelectionHold the change is merely noted.
void HV_QGraphicsScene::onSelectionChanged()
{
    if (m_tearingDown)
        return;
    if (m_selectionHolds > 0) {
        m_selectionChangedInHold = true;
        return;
    }
    syncSelectionCaches();
    if (!m_refreshQueued) {
        m_refreshQueued = true;
        QMetaObject::invokeMethod(this, &HV_QGraphicsScene::runQueuedPublish, Qt::QueuedConnection);
    }
}

void HV_QGraphicsScene::runQueuedPublish()
{
    if (!m_refreshQueued)
        return;
    m_refreshQueued = false;
    if (!m_tearingDown)
        publishSelection();
}

// Rebuilds what is remembered about the selection from Qt's own record of it. Afterwards the cache
// holds the selected items that can be seen, the selectable members are down to those selected,
// and the click order names the same items as the cache, in the order they were picked.
void HV_QGraphicsScene::syncSelectionCaches()
{
    m_selectionCache = selectedItems();
    {
        // Unselecting invisible items below would signal a change and come straight back into this
        // method.
        const QSignalBlocker blocker(this);
        m_selectionCache.erase(std::remove_if(m_selectionCache.begin(), m_selectionCache.end(),
                                              [this](QGraphicsItem *item) {
                                                  if (isEffectivelyVisible(item))
                                                      return false;
                                                  item->setSelected(false);
                                                  return true;
                                              }),
                               m_selectionCache.end());
    }
    // Looked up in sorted copies: a large selection takes no allocation for
    // each of its items, as a set of it would.
    const SortedItems selected(m_selectionCache);
    // A member of a group that is no longer selected loses its special permission, so the next
    // click on it takes the group again.
    for (auto it = m_selectableMembers.begin(); it != m_selectableMembers.end();) {
        if (!selected.contains(*it)) {
            (*it)->setFlag(QGraphicsItem::ItemIsSelectable, false);
            it = m_selectableMembers.erase(it);
        } else {
            ++it;
        }
    }
    m_clickOrder.erase(std::remove_if(m_clickOrder.begin(), m_clickOrder.end(),
                                      [&selected](QGraphicsItem *item) { return !selected.contains(item); }),
                       m_clickOrder.end());
    // After an ungroup both lists hold every member.
    const SortedItems clicked(m_clickOrder);
    // Items selected by other means than a click are not in the click order yet. They join behind
    // those that were clicked.
    QList<QGraphicsItem *> joined;
    for (QGraphicsItem *item : qAsConst(m_selectionCache)) {
        if (!clicked.contains(item))
            joined.append(item);
    }
    // Items selected together join in the order they stack, not in the
    // selection set's order, which follows their addresses: a Group of them
    // keeps their stacking order.
    sortInStackingOrder(joined);
    m_clickOrder += joined;
    // Starts, keeps or stops the marching outline according to whether anything is selected now.
    armSelectionAnts();
}

void HV_QGraphicsScene::fitSelectionFrame()
{
    if (!m_selectionBox || m_tearingDown)
        return;
    m_selectionBox->fitToSelection();
    // While the pen edits nodes the frame stays out of the way.
    if (penToolEditing())
        m_selectionBox->hide();
}

bool HV_QGraphicsScene::penToolEditing() const
{
    return m_penTool && m_penTool->isEditing();
}

void HV_QGraphicsScene::publishSelection()
{
    // The frame is fitted before listeners are told, so that whoever reads it in answer finds it
    // at the new selection.
    fitSelectionFrame();
    emit selectionSummaryChanged(m_selectionCache.size());
}

void HV_QGraphicsScene::scheduleSelectionRefit()
{
    if (m_selectionBox && !m_tearingDown)
        m_selectionBox->scheduleRefit();
}

// For edits that move or reshape the selected items without changing which are selected. Qt sends
// no selection signal then, so the frame has to be refitted from here.
void HV_QGraphicsScene::selectionGeometryUpdated()
{
    fitSelectionFrame();
    emitSelectionGeometryChanged();
}

void HV_QGraphicsScene::emitSelectionGeometryChanged()
{
    if (!m_tearingDown && !m_selectionCache.isEmpty())
        emit selectionGeometryChanged();
}

// Mode 1 selects, mode 2 unselects and mode 0 turns to whichever changes the present state.
// Selecting an item that is selected already still moves it to the end of the click order, which
// makes it the reference that alignSelection goes by.
void HV_QGraphicsScene::selectItem(QGraphicsItem *item, int mode)
{
    if (!item)
        return;
    if (mode == 0)
        mode = item->isSelected() ? 2 : 1;
    if (mode == 1) {
        if (!item->isSelected())
            item->setSelected(true);
        m_clickOrder.removeAll(item);
        m_clickOrder.append(item);
    } else if (mode == 2) {
        item->setSelected(false);
        m_clickOrder.removeAll(item);
    }
    if (!m_tearingDown)
        refreshSelectionNow();
}

void HV_QGraphicsScene::clickSelect(QGraphicsItem *item, QGraphicsSceneMouseEvent *event)
{
    if (!item || !event)
        return;
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    // The modifiers must match exactly: Ctrl alone toggles and Alt alone removes. Combinations
    // such as Ctrl with Shift fall through to the plain click, which selects this item alone.
    if (modifiers == Qt::ControlModifier) {
        if (item->isSelected()) {
            item->setSelected(false);
            m_clickOrder.removeAll(item);
        } else {
            item->setSelected(true);
            m_clickOrder.removeAll(item);
            m_clickOrder.append(item);
        }
    } else if (modifiers == Qt::AltModifier) {
        item->setSelected(false);
        m_clickOrder.removeAll(item);
    } else {
        // The others are unselected one by one instead of clearing everything, so an item that was
        // selected already does not lose its selection in between.
        const QList<QGraphicsItem *> selected = selectedItems();
        for (QGraphicsItem *other : selected) {
            if (other != item)
                other->setSelected(false);
        }
        item->setSelected(true);
        // The selection handler may already have recorded the item.
        m_clickOrder.clear();
        m_clickOrder.append(item);
    }
    if (!m_tearingDown)
        refreshSelectionNow();
}

// Replaces the selection by the given items and returns how many were selected. Hidden and locked
// ones are passed over. Members of a group are made selectable for the purpose, as they normally
// are not. The count is taken before the refresh, which may still drop a group with no visible
// member.
int HV_QGraphicsScene::selectItems(const QList<QGraphicsItem *> &items)
{
    int count = 0;
    // Keeps the handler from running while the selection is half built; the refresh at the end
    // does its work once.
    blockSignals(true);
    clearSelection();
    for (QGraphicsItem *item : items) {
        if (!item || !item->isVisible())
            continue;
        QGraphicsItem *parent = item->parentItem();
        if (parent && parent->type() == HV_GroupItem::Type) {
            const HV_PlotObject *object = plotObjectOf(item);
            if (object && object->paletteIndex >= 0) {
                const CutLayer *layer = cutLayer(object->paletteIndex);
                if (layer && layer->lock)
                    continue;
            }
            if (object && object->lockedIndividually)
                continue;
            m_selectableMembers.insert(item);
            item->setFlag(QGraphicsItem::ItemIsSelectable, true);
        } else if (!(item->flags() & QGraphicsItem::ItemIsSelectable)) {
            continue;
        }
        item->setSelected(true);
        ++count;
    }
    blockSignals(false);
    if (!m_tearingDown)
        refreshSelectionNow();
    return count;
}

// Applies a rubber band to the selection: replacing it, adding to it or taking from it. Signals
// are held back, so the click order is maintained here by hand, and the single refresh at the end
// brings everything else up to date.
void HV_QGraphicsScene::applyBandSelection(const QList<QGraphicsItem *> &items, BandEffect effect)
{
    const BusyCursorScope busy(items.size() >= busyGroupEditMembers);
    {
        const QSignalBlocker blocker(this);
        if (effect == BandEffect::Replace) {
            clearSelection();
            m_clickOrder.clear();
        }
        const bool select = effect != BandEffect::Remove;
        for (QGraphicsItem *item : items)
            item->setSelected(select);
        // The banded items leave the click order in one pass and, when
        // selected, join at its end in band order, each where it last came.
        const QSet<const QGraphicsItem *> banded(items.cbegin(), items.cend());
        m_clickOrder.erase(std::remove_if(m_clickOrder.begin(), m_clickOrder.end(),
                                          [&banded](const QGraphicsItem *item) { return banded.contains(item); }),
                           m_clickOrder.end());
        if (select) {
            QList<QGraphicsItem *> joining;
            joining.reserve(banded.size());
            QSet<const QGraphicsItem *> seen;
            // Walking from the back, the first time an item is met is its last appearance; the
            // reversal below restores the band's order. A band of A, B, A thus joins as B, A.
            for (auto it = items.crbegin(); it != items.crend(); ++it) {
                if (!seen.contains(*it)) {
                    seen.insert(*it);
                    joining.append(*it);
                }
            }
            std::reverse(joining.begin(), joining.end());
            m_clickOrder += joining;
        }
    }
    refreshSelection();
}

double HV_QGraphicsScene::singleSelectionRotation() const
{
    if (m_selectionCache.size() != 1)
        return 0.0;
    // The angle of the item's x axis on the canvas, with the rotation of its parents included. A
    // transform turned by 30 degrees has cosine and sine of 30 in m11 and m12, from which the arc
    // tangent gives 30 back. The result lies between -180 and 180.
    const QTransform t = m_selectionCache.first()->sceneTransform();
    return std::atan2(t.m12(), t.m11()) * 57.29577951308232;
}

bool HV_QGraphicsScene::hasMultipleVectorSelection() const
{
    int count = 0;
    for (const QGraphicsItem *item : m_selectionCache) {
        if (!item->parentItem() && isVectorItem(item) && ++count >= 2)
            return true;
    }
    return false;
}

bool HV_QGraphicsScene::selectionHasGroup() const
{
    return std::any_of(m_selectionCache.cbegin(), m_selectionCache.cend(), [](const QGraphicsItem *item) {
        return !item->parentItem() && item->type() == HV_GroupItem::Type;
    });
}

// A group can be taken apart, and so can a path with at least two subpaths. Each subpath starts
// with a move element, so counting stops at the second. Members inside groups are passed over,
// since splitting works on top-level paths.
bool HV_QGraphicsScene::canBreakApartSelection() const
{
    for (const QGraphicsItem *item : m_selectionCache) {
        if (item->parentItem())
            continue;
        if (item->type() == HV_GroupItem::Type)
            return true;
        if (item->type() == QGraphicsItem::UserType + 9 || item->type() == QGraphicsItem::UserType + 6) {
            const QPainterPath path = static_cast<const QGraphicsPathItem *>(item)->path();
            int moves = 0;
            for (int i = 0; i < path.elementCount() && moves < 2; ++i) {
                if (path.elementAt(i).isMoveTo())
                    ++moves;
            }
            if (moves >= 2)
                return true;
        }
    }
    return false;
}

bool HV_QGraphicsScene::selectNextItem(bool forward)
{
    const QList<QGraphicsItem *> topLevel = topLevelItems();
    QList<QGraphicsItem *> candidates;
    for (auto it = topLevel.crbegin(); it != topLevel.crend(); ++it) {
        QGraphicsItem *item = *it;
        if (!item->parentItem() && isEffectivelyVisible(item)
            && (item->flags() & QGraphicsItem::ItemIsSelectable))
            candidates.append(item);
    }
    if (candidates.isEmpty())
        return false;
    const int n = candidates.size();
    const int c = m_clickOrder.isEmpty() ? -1 : candidates.indexOf(m_clickOrder.last());
    // Steps through the candidates and wraps at both ends. With four of them, forward from 3 gives
    // 0 and backward from 0 gives (0 + 4 - 1) % 4 = 3. With nothing clicked yet, forward starts at
    // the lowest item and backward at the topmost.
    const int next = c >= 0 ? (forward ? (c + 1) % n : (c + n - 1) % n) : (forward ? 0 : n - 1);
    {
        const QSignalBlocker blocker(this);
        clearSelection();
        m_clickOrder.clear();
        candidates[next]->setSelected(true);
        m_clickOrder.append(candidates[next]);
    }
    refreshSelection();
    return true;
}

int HV_QGraphicsScene::selectAll()
{
    // While nodes are being edited, selecting all refers to the nodes of that path, and the
    // objects stay as they are.
    if (penToolEditing())
        return m_penTool->selectAllNodes();
    int count = 0;
    const QList<QGraphicsItem *> topLevel = topLevelItems();
    const BusyCursorScope busy(topLevel.size() >= busyGroupEditMembers);
    {
        const QSignalBlocker blocker(this);
        for (QGraphicsItem *item : topLevel) {
            if ((item->flags() & QGraphicsItem::ItemIsSelectable) && isEffectivelyVisible(item)) {
                item->setSelected(true);
                ++count;
            }
        }
    }
    refreshSelection();
    return count;
}

// Selects the top-level shapes that do not close. With filledOnly it examines the fill path of
// shapes whose fill bit is set; otherwise it examines the cut contour. The new selection is worked
// out in full before the old one is cleared.
int HV_QGraphicsScene::selectOpenShapes(bool filledOnly)
{
    QList<QGraphicsItem *> kept;
    const QList<QGraphicsItem *> topLevel = topLevelItems();
    for (QGraphicsItem *item : topLevel) {
        const HV_PlotObject *object = plotObjectOf(item);
        if (!object || !item->isVisible() || object->isRaster() || item->type() == HV_GroupItem::Type
            || !(item->flags() & QGraphicsItem::ItemIsSelectable))
            continue;
        const bool open = filledOnly
            ? (object->renderFlags & 1) && pathHasOpenSubpaths(item, object->fillPath())
            : pathHasOpenSubpaths(item, object->outlinePath());
        if (open)
            kept.append(item);
    }
    {
        const QSignalBlocker blocker(this);
        clearSelection();
        for (QGraphicsItem *item : qAsConst(kept))
            item->setSelected(true);
    }
    refreshSelection();
    return kept.size();
}

// ---------------------------------------------------------------------------
// Marching ants

bool HV_QGraphicsScene::selectionAnimationEnabled()
{
    return s_antsEnabled;
}

void HV_QGraphicsScene::setSelectionAnimationEnabled(bool enabled)
{
    s_antsEnabled = enabled;
    // Arms or stops the timer of this scene; that of another scene stops by itself, as its next
    // tick sees the switch off and does not start again.
    armSelectionAnts();
}

void HV_QGraphicsScene::armSelectionAnts()
{
    if (s_antsEnabled && !m_selectionCache.isEmpty()) {
        if (!m_antsTimer) {
            m_antsTimer = new QTimer(this);
            m_antsTimer->setSingleShot(true);
            connect(m_antsTimer, &QTimer::timeout, this, &HV_QGraphicsScene::advanceSelectionAnts);
        }
        // Each change of the selection comes through here, so an animation that was halted for
        // slow painting gets another chance with the new selection. A timer already running is
        // left alone and keeps its rhythm.
        m_slowTicks = 0;
        if (!m_antsTimer->isActive()) {
            m_slowestPaintMs = 0;
            m_antsTimer->start(antsBaseIntervalMs);
        }
    } else if (m_antsTimer) {
        m_antsTimer->stop();
    }
}

// One tick: it moves the dash pattern on, repaints the selected items and starts the single-shot
// timer again. Starting it anew each time lets the delay follow the cost of painting, so a heavy
// sheet is not kept busy with its own animation.
void HV_QGraphicsScene::advanceSelectionAnts()
{
    if (m_tearingDown || !s_antsEnabled)
        return;
    const QList<QGraphicsItem *> selected = selectedItems();
    if (selected.isEmpty())
        return;
    const qint64 slowest = m_slowestPaintMs;
    m_slowestPaintMs = 0;
    if (slowest > slowPaintMs) {
        // The first slow tick is tolerated, as one long paint may be chance. The second returns
        // without starting the timer, and the outline stands still until armSelectionAnts runs
        // again.
        if (++m_slowTicks > 1)
            return;
    } else {
        m_slowTicks = 0;
    }
    // The phase runs from 0 to 7 and starts over.
    setAntsPhase(std::fmod(antsPhase() + 1, 8.0));
    for (QGraphicsItem *item : selected)
        updateTree(item);
    m_antsTimer->start(int(std::clamp<qint64>(4 * slowest, antsBaseIntervalMs, antsMaxIntervalMs)));
}

void HV_QGraphicsScene::raiseSlowestPaintMs(qint64 ms)
{
    // Holds the worst paint time since the last tick, which reads it and sets it back to 0.
    m_slowestPaintMs = std::max(m_slowestPaintMs, ms);
}

bool HV_QGraphicsScene::isAntsTimerActive() const
{
    return m_antsTimer && m_antsTimer->isActive();
}

int HV_QGraphicsScene::antsTimerInterval() const
{
    return m_antsTimer ? m_antsTimer->interval() : 0;
}

// ---------------------------------------------------------------------------
// Free helpers

void copyPlotAttributes(const QGraphicsItem *from, QGraphicsItem *to)
{
    const HV_PlotObject *source = plotObjectOf(from);
    HV_PlotObject *target = plotObjectOf(to);
    if (!source || !target)
        return;
    // Copies the layer index and the settings record, nothing else: render flags, hidden and
    // locked state and the place on the layer stay the target's own. The target is not listed on
    // the layer by this; it has to be assigned or indexed afterwards.
    target->paletteIndex = source->paletteIndex;
    const PlotProperties *record = source->plotProperties();
    // The record is always the object's own copy, so replacing it through
    // the owning setter frees the old one exactly once, "Custom" or not.
    if (record && record != target->plotProperties())
        target->setPlotProperties(*record);
}

// ---------------------------------------------------------------------------
// Cut-layer commands and legacy migration

void HV_QGraphicsScene::migrateLegacyObjectsToCutLayers(const QList<QGraphicsItem *> &items)
{
    LegacyLayerMigration(this).run(items);
}

// Takes the layer's record out of the table and does no more. The object index is not touched and
// no signal is sent, so both are left to the caller.
int HV_QGraphicsScene::removeCutLayerRecords(int paletteIndex)
{
    int removed = 0;
    for (int i = m_cutLayers.size() - 1; i >= 0; --i) {
        if (m_cutLayers[i]->paletteIndex == paletteIndex) {
            delete m_cutLayers.takeAt(i);
            ++removed;
        }
    }
    return removed;
}

// ---------------------------------------------------------------------------
// Edit operations

namespace {

// Below this an alignment offset is rounding noise of the bounds, not a move.
constexpr double alignTolerance = 1e-9;
// A side shorter than this counts as having no length. Dividing a target size by it would give an
// enormous scale.
constexpr double degenerateExtent = 1e-9;

// Fills in the old half of each change, so it has to run before the items are altered; the caller
// adds the new half. Qt keeps position and transform apart, and setScenePlacement changes both, so
// both are recorded.
QList<ItemTransformChange> snapshotTransforms(const QList<QGraphicsItem *> &items)
{
    QList<ItemTransformChange> changes;
    changes.reserve(items.size());
    for (QGraphicsItem *item : items) {
        ItemTransformChange change;
        change.item = item;
        change.oldPos = item->pos();
        change.oldTransform = item->transform();
        changes.append(change);
    }
    return changes;
}

// Applies a scene transform to every selected item and records it as one step.
void transformSelectedItems(HV_QGraphicsScene *scene, const QTransform &transform, const QString &undoText)
{
    QList<ItemTransformChange> changes = snapshotTransforms(scene->selectionCache());
    for (ItemTransformChange &change : changes) {
        applySceneTransform(change.item, transform);
        change.newPos = change.item->pos();
        change.newTransform = change.item->transform();
    }
    scene->undoStack()->push(new TransformItemsCommand(scene, changes, undoText));
    scene->selectionGeometryUpdated();
}

// How far an extent moves along one axis to meet the reference extent at
// the start, the end or the centre, whichever the flags name first.
double alignmentOffset(double referenceStart, double referenceSize, double start, double size,
                       Qt::Alignment flags, Qt::AlignmentFlag toStart, Qt::AlignmentFlag toEnd,
                       Qt::AlignmentFlag toCentre)
{
    // With a reference from 10 to 30 and an extent from 50 to 54, the start moves by 10 - 50 =
    // -40, the end by 30 - 54 = -24 and the centre by 20 - 52 = -32. Flags that name nothing on
    // this axis give 0 and leave it alone.
    if (flags & toStart)
        return referenceStart - start;
    if (flags & toEnd)
        return (referenceStart + referenceSize) - (start + size);
    if (flags & toCentre)
        return (referenceStart + referenceSize / 2) - (start + size / 2);
    return 0;
}

// transformPivot casts what passes here to QGraphicsPathItem without a further check, so a type
// may be listed only if its class derives from that.
bool isPathKind(const QGraphicsItem *item)
{
    const int type = item->type();
    return type == QGraphicsPathItem::Type || type == HV_DrawingItem::Type || type == HV_PathItem::Type;
}

bool hasArea(const QRectF &rect)
{
    return rect.width() > 0 && rect.height() > 0;
}

// Everything below a group, nested groups walked.
int groupDescendantCount(const QGraphicsItem *group)
{
    // A nested group counts itself and its contents: two paths beside a group of three make 2 + 1
    // + 3 = 6. The number serves to decide whether the busy cursor is shown.
    int count = 0;
    const QList<QGraphicsItem *> children = group->childItems();
    for (const QGraphicsItem *child : children)
        count += 1 + (child->type() == HV_GroupItem::Type ? groupDescendantCount(child) : 0);
    return count;
}

// Larger members first, so that after an ungroup the largest lies lowest;
// members of equal area keep their order by z.
QList<QGraphicsItem *> membersInStackingOrder(const QList<QGraphicsItem *> &members)
{
    // Each member's z and area are read once: a bounding rectangle is worked
    // out from the path and pen, too dear to do at every comparison.
    struct Entry
    {
        double z;
        double area;
        QGraphicsItem *item;
    };
    std::vector<Entry> entries;
    entries.reserve(size_t(members.size()));
    for (QGraphicsItem *member : members) {
        const QRectF r = member->boundingRect();
        entries.push_back({member->zValue(), r.width() * r.height(), member});
    }
    // Two stable sorts, the less important first. The second orders by area and leaves equal areas
    // in the z order of the first: areas 4, 9 and 9 at z 0, 2 and 1 come out as 9 at z 1, 9 at z
    // 2, then 4.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) { return a.z < b.z; });
    if (entries.size() >= 2) {
        std::stable_sort(entries.begin(), entries.end(),
                         [](const Entry &a, const Entry &b) { return a.area > b.area; });
    }
    QList<QGraphicsItem *> ordered;
    ordered.reserve(members.size());
    for (const Entry &entry : entries)
        ordered.append(entry.item);
    return ordered;
}

} // namespace

// Moves the selected items and then records the move. The items are in their new place before the
// command is pushed, and the list is copied first so that a change of the selection on the way
// cannot disturb the loop.
void HV_QGraphicsScene::moveSelection(const QPointF &offset)
{
    if (m_selectionCache.isEmpty())
        return;
    const QList<QGraphicsItem *> items = m_selectionCache;
    for (QGraphicsItem *item : items)
        moveItemBy(item, offset);
    m_undoStack->push(new MoveItemsCommand(this, items, offset, tr("Move")));
    selectionGeometryUpdated();
    emit selectionSummaryChanged(m_selectionCache.size());
}

void HV_QGraphicsScene::moveSelectionToOrigin()
{
    if (m_selectionCache.isEmpty())
        return;
    const QRectF bounds = selectionBounds();
    if (bounds.width() == 0 && bounds.height() == 0)
        return;
    // The fraction names the frame's reference point within the bounds. For bounds that start at
    // 10 and are 20 wide, a fraction of 0.5 puts the point at 20, and the selection moves by -20.
    // Without a frame the top left corner is used.
    const QPointF fraction = m_selectionBox ? m_selectionBox->referencePointFraction() : QPointF();
    moveSelection(QPointF(-(bounds.x() + bounds.width() * fraction.x()),
                          -(bounds.y() + bounds.height() * fraction.y())));
}

int HV_QGraphicsScene::deleteSelection()
{
    // While the pen edits a path, Delete takes its selected nodes, healing
    // the path, and keeps the object.
    if (penToolEditing())
        return m_penTool->deleteSelectedNodes(true);
    return deleteSelectionAs(tr("Delete"));
}

int HV_QGraphicsScene::deleteSelectionAs(const QString &undoText)
{
    QList<QGraphicsItem *> doomed;
    for (QGraphicsItem *item : qAsConst(m_selectionCache)) {
        if (item == m_selectionBox || (m_selectionBox && item->parentItem() == m_selectionBox))
            continue;
        doomed.append(item);
    }
    if (doomed.isEmpty())
        return 0;
    // Nothing is removed by hand here: push() runs the command's redo, which does the removing.
    // The list was gathered beforehand because the selection shrinks as the items leave.
    m_undoStack->push(new DeleteItemsCommand(this, doomed, undoText));
    return doomed.size();
}

void HV_QGraphicsScene::alignSelection(Qt::Alignment flags)
{
    if (m_selectionCache.size() < 2)
        return;
    // With a click order that covers the selection, the item clicked last is the reference and
    // stays where it is while the others move to it.
    QGraphicsItem *lastClicked = m_clickOrder.isEmpty() ? nullptr : m_clickOrder.last();
    const QRectF reference = lastClicked && m_clickOrder.size() == m_selectionCache.size()
        ? itemSceneBounds(lastClicked)
        : selectionBounds();
    const bool vertical = flags & (Qt::AlignTop | Qt::AlignBottom | Qt::AlignVCenter);

    QList<ItemTransformChange> changes;
    for (QGraphicsItem *item : qAsConst(m_selectionCache)) {
        if (item == lastClicked)
            continue;
        const QRectF r = itemSceneBounds(item);
        const double dx = alignmentOffset(reference.x(), reference.width(), r.x(), r.width(), flags,
                                          Qt::AlignLeft, Qt::AlignRight, Qt::AlignHCenter);
        const double dy = alignmentOffset(reference.y(), reference.height(), r.y(), r.height(), flags,
                                          Qt::AlignTop, Qt::AlignBottom, Qt::AlignVCenter);
        if (qAbs(dx) <= alignTolerance && (!vertical || qAbs(dy) <= alignTolerance))
            continue;
        ItemTransformChange change = snapshotTransforms({item}).constFirst();
        item->setPos(item->pos() + QPointF(dx, dy));
        change.newPos = item->pos();
        change.newTransform = item->transform();
        changes.append(change);
    }
    if (changes.isEmpty())
        return;
    m_undoStack->push(new TransformItemsCommand(this, changes, tr("Align")));
    selectionGeometryUpdated();
}

// Puts the selected top-level vector items into a new group and returns how many went in, or 0 if
// fewer than two qualify. Members are taken in click order when there is one. The grouping is
// carried out here, and the command pushed at the end records it.
int HV_QGraphicsScene::groupSelection()
{
    if (m_selectionCache.size() < 2)
        return 0;
    QList<QGraphicsItem *> candidates;
    for (QGraphicsItem *item : m_clickOrder.isEmpty() ? m_selectionCache : m_clickOrder) {
        if (isVectorItem(item) && !item->parentItem() && item->isSelected())
            candidates.append(item);
    }
    if (candidates.size() < 2)
        return 0;

    const BusyCursorScope busy(candidates.size() >= busyGroupEditMembers);
    SiblingPlaces places;
    // Taken before the items move into the group, since their places among the top-level items are
    // lost once they have a parent; an undo needs them.
    places.record(*this, candidates);
    auto *group = new HV_GroupItem;
    addItem(group);
    blockSignals(true);
    for (QGraphicsItem *item : qAsConst(candidates)) {
        item->setSelected(false);
        // From now on a click should take the group, so the members give up being selectable by
        // themselves.
        item->setFlag(QGraphicsItem::ItemIsSelectable, false);
    }
    group->addMembers(candidates);
    clearSelection();
    blockSignals(false);

    group->setSelected(true);
    if (!m_tearingDown)
        refreshSelectionNow();
    auto *command = new GroupItemsCommand(this, group, candidates, true, tr("Group"));
    command->setPlaces(places);
    m_undoStack->push(command);
    return candidates.size();
}

// The point that flips and rotations leave in place. For a single item it is the centre of its own
// untransformed outline, mapped to the canvas: that point is fixed to the shape, whereas the
// centre of the scene bounds of an irregular shape wanders as it turns, and repeated rotations
// would make it drift. Several items, or one without area, use the centre of the common bounds.
QPointF HV_QGraphicsScene::transformPivot() const
{
    if (m_selectionCache.size() == 1) {
        const QGraphicsItem *item = m_selectionCache.constFirst();
        QRectF local;
        if (isPathKind(item)) {
            local = static_cast<const QGraphicsPathItem *>(item)->path().boundingRect();
        } else if (dynamic_cast<const QGraphicsTextItem *>(item)) {
            local = item->boundingRect();
        } else {
            // A group is measured by its members, and its own rectangle is used only if those have
            // no area.
            local = item->childrenBoundingRect();
            if (local.width() == 0 || local.height() == 0)
                local = item->boundingRect();
        }
        if (hasArea(local))
            return item->sceneTransform().map(local.center());
    }
    return selectionBounds().center();
}

void HV_QGraphicsScene::flipSelection(Qt::Orientation orientation)
{
    if (m_selectionCache.isEmpty())
        return;
    const QPointF c = transformPivot();
    const bool horizontal = orientation == Qt::Horizontal;
    QTransform t;
    // QTransform puts each call in front of the earlier ones, so a point meets them from the last
    // to the first: moved to the origin, mirrored, moved back. With the centre at x 10, a point at
    // 12 becomes 2, then -2, then 8.
    t.translate(c.x(), c.y());
    t.scale(horizontal ? -1 : 1, horizontal ? 1 : -1);
    t.translate(-c.x(), -c.y());
    transformSelectedItems(this, t, horizontal ? tr("Flip Horizontal") : tr("Flip Vertical"));
}

void HV_QGraphicsScene::rotateSelection(double degrees)
{
    if (m_selectionCache.isEmpty())
        return;
    const QPointF c = transformPivot();
    QTransform t;
    t.translate(c.x(), c.y());
    t.rotate(degrees);
    t.translate(-c.x(), -c.y());
    // The undo text shows four significant digits, so 12.3456 reads 12.35; the rotation itself
    // uses the full value.
    transformSelectedItems(this, t, tr("Rotate %1°").arg(degrees, 0, 'g', 4));
}

void HV_QGraphicsScene::rotateSelectionDegrees(int degrees)
{
    rotateSelection(double(degrees));
}

void HV_QGraphicsScene::applySelectionRotation(double degrees)
{
    if (m_selectionCache.isEmpty())
        return;
    // The argument is the angle to end at, so the turn is what is left to get there: from 30 to 45
    // it is 15. With several items selected the present angle counts as 0, and the argument
    // becomes the turn itself.
    const double delta = degrees - singleSelectionRotation();
    if (qAbs(delta) < 1e-6)
        return;
    rotateSelection(delta);
}

// Fits the selection's bounds to the target rectangle by one scaling and move for all items. A
// side without length cannot be scaled and keeps a factor of 1, so a flat line can still be
// stretched along its length. A target that would squash an existing side to nothing is refused,
// as no later scaling could bring it back.
void HV_QGraphicsScene::applySelectionGeometry(const QRectF &target)
{
    if (m_selectionCache.isEmpty() || target.width() < 0 || target.height() < 0)
        return;
    const QRectF bounds = selectionBounds();
    const bool hasWidth = bounds.width() >= degenerateExtent;
    const bool hasHeight = bounds.height() >= degenerateExtent;
    if (!hasWidth && !hasHeight)
        return;
    const double sx = hasWidth ? target.width() / bounds.width() : 1.0;
    const double sy = hasHeight ? target.height() / bounds.height() : 1.0;
    if ((hasWidth && sx <= 0) || sy <= 0)
        return;
    QTransform t;
    // Read from the last call to the first. For bounds at x 10 that are 40 wide and a target at 0
    // that is 80 wide, the factor is 2: a point at 30 becomes 20, then 40, and stays there.
    t.translate(target.x(), target.y());
    t.scale(sx, sy);
    t.translate(-bounds.x(), -bounds.y());
    transformSelectedItems(this, t, tr("Set Geometry"));
}

// Replaces each selected path of two or more subpaths by one item per subpath, and returns the
// number of pieces. The pieces take over pen, brush, placement and layer, so the picture keeps its
// look. Paths with a single subpath are left as they are and stay selected.
int HV_QGraphicsScene::splitSelectedPaths()
{
    blockSignals(true);
    QList<QGraphicsItem *> sources;
    QList<QGraphicsItem *> pieces;
    const QList<QGraphicsItem *> selection = m_selectionCache;
    for (QGraphicsItem *item : selection) {
        if (!isSplittablePathItem(item))
            continue;
        const auto *source = static_cast<const QGraphicsPathItem *>(item);
        const QList<QPainterPath> subpaths = splitIntoSubpaths(source->path());
        if (subpaths.size() < 2)
            continue;
        sources.append(item);
        for (const QPainterPath &subpath : subpaths) {
            auto *piece = new HV_PathItem(subpath);
            piece->setPen(source->pen());
            piece->setBrush(source->brush());
            piece->setPos(source->pos());
            piece->setTransform(source->transform());
            piece->setZValue(source->zValue());
            // Gives the piece the source's layer index, which makes addItemsWithUndo put it on
            // that layer and not on the active one.
            copyPlotAttributes(item, piece);
            addItem(piece);
            pieces.append(piece);
        }
    }
    if (sources.isEmpty()) {
        blockSignals(false);
        return 0;
    }
    for (QGraphicsItem *item : qAsConst(sources))
        item->setSelected(false);
    for (QGraphicsItem *item : qAsConst(pieces))
        item->setSelected(true);
    blockSignals(false);

    // Adding the pieces and deleting the sources form one step, so an undo cannot stop with both
    // or neither on the canvas. When breakApartSelection calls, this macro nests inside its own.
    m_undoStack->beginMacro(tr("Break Apart"));
    addItemsWithUndo(pieces, tr("Break Apart"));
    m_undoStack->push(new DeleteItemsCommand(this, sources, tr("Break Apart")));
    m_undoStack->endMacro();
    if (!m_tearingDown)
        refreshSelectionNow();
    return pieces.size();
}

// Releases the members of each selected top-level group, one level deep, and returns how many came
// free. The members end up selected, so a further call reaches the groups that were inside.
// Several groups make one undo step, with a command for each inside the macro.
int HV_QGraphicsScene::ungroupSelection()
{
    QList<HV_GroupItem *> groups;
    int memberCount = 0;
    for (QGraphicsItem *item : qAsConst(m_selectionCache)) {
        if (!item->parentItem() && item->type() == HV_GroupItem::Type && !item->childItems().isEmpty()) {
            groups.append(static_cast<HV_GroupItem *>(item));
            memberCount += item->childItems().size();
        }
    }
    // Empty groups stay as they are; with nothing to release there is no step to undo.
    if (groups.isEmpty())
        return 0;

    const BusyCursorScope busy(memberCount >= busyGroupEditMembers);
    // The groups' places among the top-level items are taken once, for all
    // of them: the first step's undo, the last of the macro's undo to run,
    // finds every group back and puts them all at their places in one pass.
    SiblingPlaces groupPlaces;
    groupPlaces.record(*this, QList<QGraphicsItem *>(groups.cbegin(), groups.cend()));
    m_undoStack->beginMacro(tr("Ungroup"));
    int released = 0;
    for (HV_GroupItem *group : qAsConst(groups)) {
        const QList<QGraphicsItem *> members = membersInStackingOrder(group->childItems());
        QList<double> memberZValues;
        memberZValues.reserve(members.size());
        // The members' old z values are saved before they are overwritten below, as an undo has to
        // put them back inside the group.
        for (const QGraphicsItem *member : members)
            memberZValues.append(member->zValue());

        SiblingPlaces places = group == groups.first() ? groupPlaces : SiblingPlaces();
        places.record(*this, group->childItems());
        blockSignals(true);
        // The members take the group's place in the stack, a thousandth apart: from a group at z
        // 5, three members get 5, 5.001 and 5.002. Being the first in the list, the largest lies
        // lowest.
        const double z = group->zValue();
        // Given while the members are still inside, the new z values already
        // order them in the group as they will stack, so they leave in that
        // order and each is found at once.
        for (int i = 0; i < members.size(); ++i)
            members[i]->setZValue(z + 0.001 * i);
        group->removeMembers(members);
        for (QGraphicsItem *member : members) {
            member->setFlag(QGraphicsItem::ItemIsSelectable, true);
            member->setSelected(true);
        }
        // The empty group leaves the scene but is not deleted; the command below is handed the
        // pointer and needs it for an undo.
        removePlotItem(group);
        blockSignals(false);

        auto *command = new GroupItemsCommand(this, group, members, false, tr("Ungroup"));
        command->setMemberZValues(memberZValues);
        command->setPlaces(places);
        m_undoStack->push(command);
        released += members.size();
    }
    m_undoStack->endMacro();
    refreshSelection();
    return released;
}

// Takes groups apart level by level and then splits the paths that remain, all as one undo step.
// Without a group in the selection it goes straight to splitting. It returns the number of pieces,
// or the size of the selection when there was no path to split.
int HV_QGraphicsScene::breakApartSelection()
{
    if (!selectionHasGroup())
        return splitSelectedPaths();
    int descendants = 0;
    for (const QGraphicsItem *item : qAsConst(m_selectionCache)) {
        if (!item->parentItem() && item->type() == HV_GroupItem::Type)
            descendants += groupDescendantCount(item);
    }
    const BusyCursorScope busy(descendants >= busyGroupEditMembers);
    m_undoStack->beginMacro(tr("Break Apart"));
    // Each pass releases one level; what is left after the last pass takes
    // another Break Apart.
    constexpr int maxPasses = 32;
    // Each ungrouping refreshes the selection with the members it released, so the test in the
    // loop sees the groups that lay inside. A result of 0 means that just empty groups are left,
    // which would otherwise keep the loop busy for nothing.
    for (int pass = 0; pass < maxPasses && selectionHasGroup(); ++pass) {
        if (ungroupSelection() == 0)
            break;
    }
    const int pieces = splitSelectedPaths();
    m_undoStack->endMacro();
    refreshSelection();
    return pieces > 0 ? pieces : m_selectionCache.size();
}

void applySceneTransform(QGraphicsItem *item, const QTransform &transform)
{
    if (!item)
        return;
    // Qt maps points from left to right through a product, so the new transform acts after the
    // item's present place on the canvas, in scene coordinates.
    setScenePlacement(item, item->sceneTransform() * transform);
}

// Puts an item at an exact place on the canvas whatever its parent is. The local transform is the
// wanted one times the inverse of the parent's, so that multiplying by the parent again gives the
// wanted result. The position goes to zero because its share is contained in the transform; left
// in place it would count twice.
void setScenePlacement(QGraphicsItem *item, const QTransform &sceneTransform)
{
    const QTransform parent = item->parentItem() ? item->parentItem()->sceneTransform() : QTransform();
    item->setPos(0, 0);
    item->setTransform(sceneTransform * parent.inverted());
}

bool isSplittablePathItem(const QGraphicsItem *item)
{
    return item && !item->parentItem()
        && (item->type() == HV_PathItem::Type || item->type() == HV_DrawingItem::Type);
}

bool pathHasOpenSubpaths(const QGraphicsItem *item, const QPainterPath &path)
{
    if (!item || path.isEmpty())
        return false;
    // Mapped to the scene first, so that flattening and the search for gaps work at the size the
    // shape has on the canvas and not in the units of a scaled item.
    return countOpenPolylines(flattenPath(item->mapToScene(path))) > 0;
}

// ---------------------------------------------------------------------------
// Pointer input and canvas drawing

namespace {

// The view whose viewport delivered the event, or null.
QGraphicsView *viewBehind(const QGraphicsSceneMouseEvent *event)
{
    QWidget *widget = event->widget();
    // Mouse events name the viewport, whose parent widget is the view. The last check makes sure
    // that the widget really is the viewport and not some other child of a view.
    auto *view = widget ? qobject_cast<QGraphicsView *>(widget->parentWidget()) : nullptr;
    return view && view->viewport() == widget ? view : nullptr;
}

// Recognises the crop box and its direct children, so that presses on either go through Qt's own
// delivery.
bool isCropBoxPart(const QGraphicsItem *item)
{
    return dynamic_cast<const CropBoxItem *>(item)
        || (item->parentItem() && dynamic_cast<const CropBoxItem *>(item->parentItem()));
}

} // namespace

// Decides who gets a press, in this order: the pen, the drawing tool, the context menu's
// selection, handles and crop box, artwork, the pivot or frame, and last the empty canvas. The pen
// comes before the drawing tool, which is not asked once the pen has taken the event.
void HV_QGraphicsScene::mousePressEvent(QGraphicsSceneMouseEvent *event)
{
    clearBreakMarkers();
    if ((m_penTool && m_penTool->mousePress(event)) || (m_drawingTool && m_drawingTool->mousePress(event))) {
        event->accept();
        return;
    }

    const QPointF position = event->scenePos();
    const Qt::KeyboardModifiers modifiers = event->modifiers();

    if (event->button() == Qt::RightButton) {
        // Inside the frame the context menu acts on the whole selection.
        if (m_selectionBox && m_selectionBox->isVisible() && m_selectionBox->frame().contains(position)) {
            event->accept();
            return;
        }
        // Outside the frame a plain right press first selects the item under it, so that the menu
        // acts on what was pointed at. The press is accepted without going to Qt, which could
        // otherwise change the selection.
        QGraphicsItem *item = itemAtPoint(position, false);
        if (item && !item->isSelected() && modifiers == Qt::NoModifier)
            clickSelect(item, event);
        event->accept();
        return;
    }
    if (event->button() != Qt::LeftButton) {
        QGraphicsScene::mousePressEvent(event);
        return;
    }

    m_pressScenePos = position;
    m_pressScreenPos = event->screenPos();
    m_secondClickPending = false;

    const QGraphicsView *view = viewBehind(event);
    const QTransform deviceTransform = view ? view->viewportTransform() : QTransform();
    bool pivotHit = false;
    bool frameHit = false;
    const QList<QGraphicsItem *> under = items(position, Qt::IntersectsItemShape, Qt::DescendingOrder, deviceTransform);
    for (QGraphicsItem *item : under) {
        if (item->type() == HV_SelectionHandle::Type) {
            // Handles for resizing and turning win over the artwork beneath them. The pivot is
            // just noted: it lies within the artwork, and a press there should still be able to
            // take hold of the item.
            if (static_cast<HV_SelectionHandle *>(item)->role() != pivotHandleRole) {
                QGraphicsScene::mousePressEvent(event);
                return;
            }
            pivotHit = true;
        } else if (isCropBoxPart(item)) {
            QGraphicsScene::mousePressEvent(event);
            return;
        } else if (item->type() == HV_SelectionBox::Type) {
            frameHit = true;
        }
    }

    // With Ctrl held an unselected item is preferred, so that repeated Ctrl clicks on a stack add
    // one item after the other where a plain rule would toggle the same one.
    if (QGraphicsItem *item = itemAtPoint(position, modifiers & Qt::ControlModifier)) {
        if (item->isSelected() && modifiers == Qt::NoModifier) {
            // A press on an item that is already selected may begin a drag or be the second click
            // that switches the handles. Which of the two it was is settled at the release.
            m_secondClickPending = true;
            m_clickTimer.start();
        } else {
            m_secondClickPending = false;
            clickSelect(item, event);
            // A modifier click only changes the selection.
            if (modifiers != Qt::NoModifier) {
                event->accept();
                return;
            }
        }
        // This arms the drag; mouseMoveEvent lets nothing move until the pointer has gone far
        // enough.
        if (item->isSelected() && m_selectionBox)
            m_selectionBox->beginMove(position);
        event->accept();
        return;
    }

    if (pivotHit || (frameHit && (modifiers & Qt::ControlModifier))) {
        QGraphicsScene::mousePressEvent(event);
        return;
    }
    // A plain press on empty canvas clears the selection. With a modifier held it stays, so the
    // rubber band can add to it or take from it.
    if (modifiers == Qt::NoModifier)
        clearSelection();
    // Unaccepted, the press lets the view start its rubber band.
    event->ignore();
}

// The tools are asked first, as with a press. Without a drag of the selection under way, the event
// goes to Qt, which serves handles and other items.
void HV_QGraphicsScene::mouseMoveEvent(QGraphicsSceneMouseEvent *event)
{
    if ((m_penTool && m_penTool->mouseMove(event)) || (m_drawingTool && m_drawingTool->mouseMove(event))) {
        event->accept();
        return;
    }
    if (!m_selectionBox || !m_selectionBox->isMoving()) {
        QGraphicsScene::mouseMoveEvent(event);
        return;
    }
    if (event->buttons() & Qt::LeftButton) {
        if (const QGraphicsView *view = viewBehind(event)) {
            const QPoint delta = event->screenPos() - m_pressScreenPos;
            // A press that wanders less than 3 pixels is still a click.
            if (!m_selectionBox->hasMoved() && std::abs(delta.x()) + std::abs(delta.y()) < 3) {
                event->accept();
                return;
            }
            // Screen pixels turned into scene units through the zoom, so the
            // selection keeps exactly under the pointer.
            const QTransform inverse = view->transform().inverted();
            // Subtracting the mapped origin removes any shift in the inverse and leaves the
            // scaling: at a zoom of 2, a move of 10 pixels gives 5 units from where the drag
            // began.
            const QPointF target
                = m_selectionBox->moveStart() + inverse.map(QPointF(delta)) - inverse.map(QPointF(0, 0));
            m_selectionBox->dragTo(target, event->modifiers());
        } else {
            m_selectionBox->dragTo(event->scenePos(), event->modifiers());
        }
    } else {
        // The release went elsewhere; end the drag here.
        m_selectionBox->endMove();
        refreshSelection();
    }
    event->accept();
}

// Ends a drag, or takes the click as the one that switches the handles. That needs a press on an
// item that was already selected, no movement, and a release within a second. The timer and the
// flag are reset in either case, so that a later release cannot use them.
void HV_QGraphicsScene::mouseReleaseEvent(QGraphicsSceneMouseEvent *event)
{
    if ((m_penTool && m_penTool->mouseRelease(event))
        || (m_drawingTool && m_drawingTool->mouseRelease(event))) {
        event->accept();
        return;
    }
    bool moved = false;
    if (m_selectionBox && m_selectionBox->isMoving())
        moved = m_selectionBox->endMove();
    if (event->button() == Qt::LeftButton && m_secondClickPending && !m_selectionCache.isEmpty() && m_selectionBox
        && !moved && m_clickTimer.isValid() && msSinceSecondClickPress() <= 999)
        m_selectionBox->toggleHandleMode();
    m_clickTimer.invalidate();
    m_secondClickPending = false;
    QGraphicsScene::mouseReleaseEvent(event);
}

qint64 HV_QGraphicsScene::msSinceSecondClickPress() const
{
    return m_clickTimer.isValid() ? m_clickTimer.elapsed() : 0;
}

void HV_QGraphicsScene::drawBackground(QPainter *painter, const QRectF &rect)
{
    QGraphicsScene::drawBackground(painter, rect);
    // Painted as part of the background, the fills of the layers lie below each item's outline.
    drawLayerFills(painter);
}

void HV_QGraphicsScene::drawForeground(QPainter *painter, const QRectF &rect)
{
    QGraphicsScene::drawForeground(painter, rect);
    // Exported pictures and prints never show the markers.
    if (m_canvasMarkers.isEmpty() || !painter->device() || painter->device()->devType() != QInternal::Widget)
        return;
    drawCanvasMarkers(painter);
}

void HV_QGraphicsScene::drawCanvasMarkers(QPainter *painter) const
{
    painter->save();
    const QTransform world = painter->worldTransform();
    // Labels keep one size on screen at every zoom.
    painter->resetTransform();
    painter->setRenderHint(QPainter::Antialiasing, true);
    QFont font = painter->font();
    font.setPixelSize(12);
    font.setWeight(75);
    painter->setFont(font);
    const QFontMetricsF metrics(font, painter->device());
    const double h = metrics.height();
    for (const CanvasMarker &marker : m_canvasMarkers) {
        // The painter's transform has been reset, so the place is mapped by hand from scene units
        // to device pixels.
        const QPointF point = world.map(marker.position);
        // The box starts 2 pixels to the right of the point and its lower edge is level with it,
        // since y - h - 2 plus the height h + 2 is y. The extra 10 pixels of width leave 5 on
        // either side of the text.
        const QRectF box(point.x() + 2, point.y() - h - 2, metrics.horizontalAdvance(marker.label) + 10, h + 2);
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor(217, 72, 15));
        painter->drawRoundedRect(box, 4, 4, Qt::AbsoluteSize);
        painter->setPen(Qt::white);
        painter->drawText(box, Qt::AlignCenter, marker.label);
    }
    painter->restore();
}

// ---------------------------------------------------------------------------
// Layer fills and open filled shapes

void HV_QGraphicsScene::drawLayerFills(QPainter *painter)
{
    if (!painter)
        return;
    // The key covers everything that goes into the fills. Each term is mixed in by an exclusive-or
    // followed by a multiplication, so the order counts: the same items stacked differently give
    // another key.
    const quint64 P = cacheKeyPrime;
    quint64 h = cacheKeySeed;
    QList<CompositeFillRecord> records;
    const QList<QGraphicsItem *> all = m_paintOrder.topLevelItems(*this);
    for (QGraphicsItem *item : all) {
        // Groups paint their members' fills themselves.
        if (item->isVisible())
            takeCompositeFill(item, item->sceneTransform(), records, h);
    }
    // The fills are simplified to the zoom, so the tolerance is part of the key and a change of it
    // builds them again.
    const double tolerance = displayTolerance(painterLevelOfDetail(painter));
    h = (h ^ cacheKeyTerm(tolerance * 1e9)) * P;
    h = (h ^ quint64(records.size())) * P;

    // Building the fills is the dear part, and most repaints change none of them. Items have no
    // need to report changes: the key is worked out anew at each paint, and a difference triggers
    // the rebuild.
    if (!m_layerFillsValid || h != m_layerFillKey) {
        m_layerFills = buildCompositeFill(records, tolerance);
        m_layerFillKey = h;
        m_layerFillsValid = true;
        ++m_layerFillRebuilds;
    }

    painter->save();
    painter->setPen(Qt::NoPen);
    paintCompositeFill(painter, m_layerFills);
    painter->restore();
}

// Finds filled shapes whose area does not close, among the objects that go to output. Shapes are
// gathered by layer and each is tested on its own; if none of a layer's shapes is open by itself,
// the union of them is tested as a whole.
QList<QGraphicsItem *> HV_QGraphicsScene::openFilledShapes() const
{
    struct OpenFillGroup
    {
        QPainterPath sceneUnion;
        QList<QGraphicsItem *> items;
    };
    QList<OpenFillGroup> groups;
    QHash<int, int> groupOfPalette;
    const QList<HV_PlotObject *> objects = outputPlotObjects();
    for (HV_PlotObject *object : objects) {
        if (object->isRaster() || !(object->renderFlags & 1))
            continue;
        QGraphicsItem *item = graphicsItemOf(object);
        // In scene coordinates, because shapes with different transforms are to be joined in one
        // path.
        const QPainterPath scenePath = item->mapToScene(object->fillPath());
        if (scenePath.isEmpty())
            continue;
        // Objects without a layer are each checked on their own.
        int index = object->paletteIndex >= 0 ? groupOfPalette.value(object->paletteIndex, -1) : -1;
        if (index < 0) {
            index = groups.size();
            groups.append(OpenFillGroup());
            if (object->paletteIndex >= 0)
                groupOfPalette.insert(object->paletteIndex, index);
        }
        groups[index].sceneUnion.addPath(scenePath);
        groups[index].items.append(item);
    }

    QList<QGraphicsItem *> result;
    for (const OpenFillGroup &group : qAsConst(groups)) {
        QList<QGraphicsItem *> open;
        for (QGraphicsItem *item : group.items) {
            if (pathHasOpenSubpaths(item, plotObjectOf(item)->fillPath()))
                open.append(item);
        }
        // Open pieces whose ends meet close each other in the layer's union,
        // yet each is filled on its own and shows no fill: they count even
        // then. A union left open by no single object blames them all.
        if (!open.isEmpty())
            result += open;
        else if (countOpenPolylines(flattenPath(group.sceneUnion)) > 0)
            result += group.items;
    }
    return result;
}

int HV_QGraphicsScene::openFilledShapeCount() const
{
    return openFilledShapes().size();
}

int HV_QGraphicsScene::selectOpenFilledShapes()
{
    // Gathered before the selection is cleared. The number returned counts the shapes found, which
    // can exceed those selected, as locked shapes are reported but cannot be selected.
    const QList<QGraphicsItem *> shapes = openFilledShapes();
    blockSignals(true);
    clearSelection();
    for (QGraphicsItem *item : shapes) {
        if (item->flags() & QGraphicsItem::ItemIsSelectable)
            item->setSelected(true);
    }
    blockSignals(false);
    if (!m_tearingDown)
        refreshSelectionNow();
    return shapes.size();
}

// ---------------------------------------------------------------------------
// Clipboard operations

namespace {

// The shift in both directions between one paste and the next: the first copy lies 5 mm away, the
// second 10.
constexpr double pasteStepMm = 5.0;

} // namespace

QGraphicsItem *HV_QGraphicsScene::cloneItem(const QGraphicsItem *item, bool skipInvisible)
{
    return deepCopyItem(item, skipInvisible);
}

// Replaces the clipboard by copies of the selected items, so later edits to the originals do not
// reach it. The settings of the layers used anywhere in the copied trees go along, which lets a
// paste into another document create those layers. It returns how many items were copied.
int HV_QGraphicsScene::copySelection()
{
    if (m_selectionCache.isEmpty())
        return 0;
    clearSceneClipboard();
    SceneClipboard &clipboard = sceneClipboard();
    for (const QGraphicsItem *source : qAsConst(m_selectionCache)) {
        QGraphicsItem *clone = cloneItem(source, false);
        if (!clone)
            continue;
        if (source->parentItem()) {
            // A member selected inside a group stands alone where it is drawn.
            setScenePlacement(clone, source->sceneTransform());
        }
        clipboard.items.append(clone);
        QList<QGraphicsItem *> tree;
        appendInPaintOrder(clone, tree);
        for (QGraphicsItem *item : qAsConst(tree)) {
            const HV_PlotObject *object = plotObjectOf(item);
            if (!object || object->paletteIndex < 0 || clipboard.layers.contains(object->paletteIndex))
                continue;
            if (const CutLayer *layer = cutLayer(object->paletteIndex))
                clipboard.layers.insert(object->paletteIndex, *layer);
        }
    }
    emit clipboardChanged();
    return clipboard.items.size();
}

int HV_QGraphicsScene::cutSelection()
{
    // Nothing is deleted unless at least one item reached the clipboard.
    if (copySelection() == 0)
        return 0;
    return deleteSelectionAs(tr("Cut"));
}

// Adds copies of the clipboard's items as one undo step and makes them the selection. The order is
// fixed: check the room for pictures, create missing layers, clone into the scene, join the
// layers, then push the command. The clipboard keeps its own items, so it can be pasted again.
int HV_QGraphicsScene::pasteFromClipboard(bool inPlace)
{
    SceneClipboard &clipboard = sceneClipboard();
    if (clipboard.items.isEmpty())
        return 0;
    // Asked before anything is changed, so a refusal leaves document, selection and paste count as
    // they were.
    if (!DocumentPictureTotal::roomFor(this, clipboard.items)) {
        emit picturesPastTotal(inPlace ? tr("Paste in Place") : tr("Paste"),
                               DocumentPicture::tooManyText(tr("The copied artwork")));
        return 0;
    }
    const BusyCursorScope busy(clipboard.items.size() >= busyGroupEditMembers);
    QPointF offset;
    if (!inPlace) {
        // Counted for shifted pastes only; pasting in place leaves the next shift as it was.
        ++clipboard.pasteCount;
        offset = QPointF(clipboard.pasteCount * pasteStepMm, clipboard.pasteCount * pasteStepMm);
    }
    // New layers join the job order by palette index, the same in every run
    // (the table's own order is arbitrary).
    QList<int> copiedIndices = clipboard.layers.keys();
    std::sort(copiedIndices.begin(), copiedIndices.end());
    for (int index : qAsConst(copiedIndices)) {
        // A layer the document already has keeps its settings, and the pasted objects will take
        // those over. The copied settings serve for layers that are not there yet.
        if (!cutLayer(index)) {
            const CutLayer layerTemplate = clipboard.layers.value(index);
            ensureCutLayer(index, nullptr, &layerTemplate);
        }
    }

    QList<QGraphicsItem *> pasted;
    {
        // Pasted objects that land on a hidden or locked layer leave the
        // new selection with the rest of it, in one refresh.
        SelectionHold hold(this);
        hold.refreshAtEnd();
        {
            const QSignalBlocker blocker(this);
            clearSelection();
            for (const QGraphicsItem *item : qAsConst(clipboard.items)) {
                QGraphicsItem *clone = cloneItem(item, false);
                if (!clone)
                    continue;
                // The copies are top-level items, so a change of position is a shift in scene
                // units.
                clone->setPos(clone->pos() + offset);
                addItem(clone);
                clone->setSelected(true);
                pasted.append(clone);
            }
        }
        // The copies are listed as an index of the whole sheet would list
        // them, top first, without that index of everything else; then they
        // join their layers as every new item does, which gives them this
        // document's settings of those layers.
        for (auto it = pasted.crbegin(); it != pasted.crend(); ++it) {
            QList<QGraphicsItem *> tree;
            appendInPaintOrder(*it, tree);
            for (auto member = tree.crbegin(); member != tree.crend(); ++member) {
                // The entry does not lead to a double listing: assignItemToLayer, reached through
                // placeNewItems, takes the object off its list before it adds it again.
                if (HV_PlotObject *object = objectToList(*member))
                    m_layerIndex[object->paletteIndex].append(object);
            }
        }
        if (!pasted.isEmpty())
            placeNewItems(pasted);
    }
    if (pasted.isEmpty())
        return 0;
    emit cutLayersChanged();
    m_undoStack->push(new AddItemsCommand(this, pasted, inPlace ? tr("Paste in Place") : tr("Paste")));
    return pasted.size();
}

// Copies the selected top-level items as one undo step and selects the copies. No offset is added,
// so each copy lies exactly over its original. Members selected inside a group are left out, and
// the clipboard is not touched.
int HV_QGraphicsScene::duplicateSelection()
{
    QList<QGraphicsItem *> sources;
    for (QGraphicsItem *item : qAsConst(m_selectionCache)) {
        if (!item->parentItem() && item != m_selectionBox)
            sources.append(item);
    }
    if (sources.isEmpty())
        return 0;
    // The copies share their pictures; each renders an engraving picture
    // of its own where its settings are adjusted.
    if (!DocumentPictureTotal::roomFor(this, sources)) {
        emit picturesPastTotal(tr("Duplicate"), DocumentPicture::tooManyText(tr("The duplicated artwork")));
        return 0;
    }
    const BusyCursorScope busy(sources.size() >= busyGroupEditMembers);
    QList<QGraphicsItem *> clones;
    {
        // The copies take the selection and join their layers, and the
        // selection is brought up to date once, for both.
        SelectionHold hold(this);
        hold.refreshAtEnd();
        {
            const QSignalBlocker blocker(this);
            clearSelection();
            for (const QGraphicsItem *source : qAsConst(sources)) {
                QGraphicsItem *clone = cloneItem(source, false);
                if (!clone)
                    continue;
                addItem(clone);
                clone->setSelected(true);
                clones.append(clone);
            }
        }
        if (!clones.isEmpty())
            placeNewItems(clones);
    }
    if (clones.isEmpty())
        return 0;
    emit cutLayersChanged();
    m_undoStack->push(new AddItemsCommand(this, clones, tr("Duplicate")));
    return clones.size();
}
