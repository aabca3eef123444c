#pragma once

#include "document/CanvasMarker.h"
#include "document/CompositeFill.h"
#include "document/CutLayer.h"
#include "document/LayerObjectList.h"
#include "document/StackingOrderCache.h"

#include <QElapsedTimer>
#include <QGraphicsScene>
#include <QHash>
#include <QList>
#include <QPainterPath>
#include <QSet>

class DrawingTool;
class HV_ImageItem;
class HV_PlotObject;
class HV_SelectionBox;
class PenTool;
class PictureTotalGuard;
struct PlotProperties;
class QGraphicsPathItem;
class QGraphicsSceneMouseEvent;
class QTimer;
class QUndoStack;

// One open document: its plot items on cut layers, the layer table (whose
// list order is the job order), the selection with its click order, the
// undo stack (30 commands) and the marks drawn over the canvas. Scene
// coordinates are millimetres.
class HV_QGraphicsScene : public QGraphicsScene
{
    Q_OBJECT

public:
    static constexpr int undoLimit = 30;

    explicit HV_QGraphicsScene(QObject *parent = nullptr);
    ~HV_QGraphicsScene() override;

    QUndoStack *undoStack() const { return m_undoStack; }
    HV_SelectionBox *selectionBox() const { return m_selectionBox; }
    DrawingTool *drawingTool() const { return m_drawingTool; }
    // Null only while the scene is torn down.
    PenTool *penTool() const { return m_penTool; }
    bool isCalibration() const { return m_calibration; }
    void setCalibration(bool calibration) { m_calibration = calibration; }
    bool isTearingDown() const { return m_tearingDown; }

    // Content queries.
    bool hasContent() const;
    // Every picture item in the scene, group members and items over the
    // document included, kept up to date by the items as they come and go.
    const QSet<HV_ImageItem *> &pictureItems() const { return m_pictureItems; }
    void notePictureItem(HV_ImageItem *item, bool inScene);
    // The objects the job is made of, layer by layer in list order.
    QList<HV_PlotObject *> outputPlotObjects() const;
    bool isEffectivelyVisible(const QGraphicsItem *item) const;
    QRectF itemSceneBounds(const QGraphicsItem *item) const;
    QRectF selectionBounds() const;
    // Six screen pixels in scene units; 2 mm without a view.
    double hitTolerance() const;
    QGraphicsItem *itemAtPoint(const QPointF &scenePos, bool preferUnselected) const;
    bool itemIntersectsSceneRect(const QGraphicsItem *item, const QRectF &sceneRect) const;
    bool isEditingText() const;

    // Marks over the canvas.
    const QList<CanvasMarker> &canvasMarkers() const { return m_canvasMarkers; }
    void setCanvasMarkers(const QList<CanvasMarker> &markers);
    void showBreakMarkers(const QList<QLineF> &gaps);
    void clearBreakMarkers();
    QGraphicsPathItem *breakOverlay() const { return m_breakOverlay; }

    // Cut-layer table.
    const QList<CutLayer *> &cutLayers() const { return m_cutLayers; }
    CutLayer *cutLayer(int paletteIndex);
    const CutLayer *cutLayer(int paletteIndex) const;
    bool isLayerUsable(int paletteIndex) const;
    QList<HV_PlotObject *> itemsOnLayer(int paletteIndex) const;
    bool layerHoldsOnlyText(int paletteIndex) const;
    bool layerHoldsOnlyImages(int paletteIndex) const;
    int topLevelCountOnLayer(int paletteIndex) const;
    QList<HV_PlotObject *> hiddenMembersOnLayer(int paletteIndex) const;
    QList<HV_PlotObject *> hiddenItemsOnLayer(int paletteIndex) const;

    CutLayer *ensureCutLayer(int paletteIndex, const PlotProperties *source, const CutLayer *layerTemplate);
    int nextUsableLayerIndex(int paletteIndex) const;
    int outlineLayerForNewPaths();
    int vectorLayerFor(int paletteIndex);
    int imageLayerForNewImages();

    void assignItemToLayer(HV_PlotObject *object, int paletteIndex);
    void assignChildrenToLayer(HV_PlotObject *object, int paletteIndex, bool force);
    void applyLayerToItem(HV_PlotObject *object);
    // The items are already in the scene; records them on layers and pushes one undo step.
    void addItemsWithUndo(const QList<QGraphicsItem *> &items, const QString &undoText);
    void removePlotItem(QGraphicsItem *item);
    // removePlotItem for many items at once, with one pass over the
    // selectable members.
    void removePlotItems(const QList<QGraphicsItem *> &items);
    // Lists an object that comes back into the scene on its layer again, at
    // the layer's end, when it has a layer and that layer is still there.
    void indexPlotObject(HV_PlotObject *object);
    void unindexPlotObject(HV_PlotObject *object);
    void unindexItemTree(QGraphicsItem *item);

    int activePalette() const { return m_activePalette; }
    bool isActivePinned() const { return m_activePinned; }
    // Deletes the layers that hold nothing, but for keepIndex (and the pinned
    // active layer when keepActive), which turn to outline, and those that
    // keepListed names, which stay as they are: the undo of an edit takes away
    // the layers it made and keeps those that stood empty before it.
    void pruneEmptyCutLayers(int keepIndex, bool keepActive, const QList<int> &keepListed = {});
    void setActivePalette(int paletteIndex);
    void moveCutLayer(int from, int to);
    QList<CutLayer> removeEmptyCutLayers();
    // Appends copies of the layers that hold nothing, but for keepIndex, with
    // their places in the layer list, so a command can put them back there.
    void captureEmptyCutLayers(int keepIndex, QList<CutLayer> &layers, QList<int> &positions) const;

    // Layer upkeep.
    void rebuildLayerIndex();
    void addCutLayers(const QList<CutLayer> &layers);
    // Puts layer copies back at the list positions they were taken from
    // (positions beyond the end append); layers that exist are skipped.
    void restoreCutLayers(const QList<CutLayer> &layers, const QList<int> &positions);
    void setCutLayer(int paletteIndex, const CutLayer &layer);
    void setMembersHidden(const QList<HV_PlotObject *> &objects, bool hidden);
    void refreshVisibilityTopDown();

    // Item walks.
    QList<QGraphicsItem *> plotObjects(Qt::SortOrder order) const;
    QList<QGraphicsItem *> topLevelItems() const;

    // Selection.
    const QList<QGraphicsItem *> &selectionCache() const { return m_selectionCache; }
    const QList<QGraphicsItem *> &clickOrder() const { return m_clickOrder; }
    bool isSelectableMember(const QGraphicsItem *item) const { return m_selectableMembers.contains(const_cast<QGraphicsItem *>(item)); }
    // Lets a group member be selected on its own until it is deselected.
    void makeMemberSelectable(QGraphicsItem *item);
    void refreshSelection();
    void refreshSelectionNow();
    // Whether the selection caches hold an item that is no longer selected
    // or no longer shows, as after changes made with the signals blocked.
    bool selectionOutdated() const;
    // Edits of many objects' layers refresh the selection once through it.
    friend class SelectionHold;
    void selectionGeometryUpdated();
    void emitSelectionGeometryChanged();
    // Mode 0 toggles, 1 adds (and makes the item the last clicked), 2 removes.
    void selectItem(QGraphicsItem *item, int mode);
    void clickSelect(QGraphicsItem *item, QGraphicsSceneMouseEvent *event);
    int selectItems(const QList<QGraphicsItem *> &items);
    // How a rubber band changes the selection.
    enum class BandEffect { Replace, Add, Remove };
    // Commits what a band caught as one change: Replace first clears the
    // selection and its click order; then each item, in the given order, is
    // selected and moved to the end of the click order, or deselected and
    // dropped from it. The selection is refreshed once, at the end.
    void applyBandSelection(const QList<QGraphicsItem *> &items, BandEffect effect);
    double singleSelectionRotation() const;
    bool hasMultipleVectorSelection() const;
    bool selectionHasGroup() const;
    bool canBreakApartSelection() const;

    bool selectNextItem(bool forward);
    int selectAll();
    int selectOpenShapes(bool filledOnly);

    // Marching ants of selected outlines.
    static bool selectionAnimationEnabled();
    void setSelectionAnimationEnabled(bool enabled);
    void armSelectionAnts();
    // The view reports each paint; the ants slow down when painting is slow.
    void raiseSlowestPaintMs(qint64 ms);
    bool isAntsTimerActive() const;
    int antsTimerInterval() const;

    // Items ask for one deferred refit of the selection frame through this.
    Q_INVOKABLE void scheduleSelectionRefit();

    // Cut-layer commands and legacy migration.
    // Puts objects of the older form (no layer, own settings and fill) that
    // are already in the scene on cut layers; callers rebuild the layer index.
    void migrateLegacyObjectsToCutLayers(const QList<QGraphicsItem *> &items);
    // Deletes every record of the palette index from the layer list, leaving
    // the layer index and the signals to the caller. Returns how many went.
    int removeCutLayerRecords(int paletteIndex);

    // Edit operations: each changes the selection as one undo step and does
    // nothing when the selection is too small for it.
    void moveSelection(const QPointF &offset);
    // Puts the frame's reference point of the selection on the scene origin.
    void moveSelectionToOrigin();
    // Returns how many objects were deleted.
    int deleteSelection();
    // Lines the selection up with the item clicked last.
    void alignSelection(Qt::Alignment flags);
    // Returns the number of members of the new group, 0 when none was made.
    int groupSelection();
    void flipSelection(Qt::Orientation orientation);
    void rotateSelection(double degrees);
    void rotateSelectionDegrees(int degrees);
    // Turns a single item to an absolute angle; several items by the angle.
    void applySelectionRotation(double degrees);
    // Fits the selection into typed bounds in millimetres; a degenerate
    // extent keeps its size.
    void applySelectionGeometry(const QRectF &boundsMm);
    // Splits the selected paths and shapes into one path per contour;
    // returns the number of pieces made.
    int splitSelectedPaths();
    // The fixed point of flips and rotations: the centre of a single item's
    // own outline, else of the selection bounds.
    QPointF transformPivot() const;
    // Group, Ungroup and Break Apart, and their undo and redo, of this many
    // members or more show the busy cursor while they run: they can take
    // half a second. So do the other edits of as many items at once: band
    // selection and Select All, assigning to a layer, adding, importing,
    // deleting, duplicating and pasting, and their undo and redo.
    static constexpr int busyGroupEditMembers = 20000;
    // Dissolves the selected top-level groups; returns the members released.
    int ungroupSelection();
    // Dissolves groups down to their plain objects, then splits multi-contour paths.
    int breakApartSelection();

    // Layer fills and open filled shapes.
    // Paints one odd-even composite per fill colour of the top-level path and
    // drawing items, behind all items; the composite is rebuilt only when its
    // key changes.
    void drawLayerFills(QPainter *painter);
    quint64 layerFillKey() const { return m_layerFillKey; }
    // How often the composite has been built, for checking the cache.
    int layerFillRebuildCount() const { return m_layerFillRebuilds; }
    // The filled output objects whose fill cannot be closed.
    QList<QGraphicsItem *> openFilledShapes() const;
    int openFilledShapeCount() const;
    // Selects them (locked ones are counted but stay unselected); returns the count.
    int selectOpenFilledShapes();

    // Clipboard operations, through the clipboard shared by every document.
    // A deep, independent copy of a document item, owned by the caller, in
    // no scene; null for items of other kinds and, with skipInvisible, for
    // invisible items and groups left without members.
    static QGraphicsItem *cloneItem(const QGraphicsItem *item, bool skipInvisible);
    // Replaces the clipboard with clones of the selection; returns how many
    // it holds, 0 (clipboard untouched) with nothing selected.
    int copySelection();
    // Copies, then removes the selection in one undo step; returns how many were removed.
    int cutSelection();
    // Adds clones of the clipboard, each offset paste 5 mm further right and
    // down, or in place; returns how many were added. Nothing is added, and
    // picturesPastTotal says why, when the pictures would take the
    // document past what its reader opens (DocumentPictureTotal).
    int pasteFromClipboard(bool inPlace);
    // Adds clones of the selected top-level items in place, clipboard
    // untouched; refused as a paste is.
    int duplicateSelection();

signals:
    void selectionSummaryChanged(int selectedCount);
    void clipboardChanged();
    void selectionGeometryChanged();
    void cutLayersChanged();
    void cutLayerSettingsChanged(int paletteIndex);
    // An edit refused for the pictures it would add (a paste, a duplicate,
    // or any step the undo stack was given that grew them past the total,
    // which was taken back): the command's name and the sentence.
    void picturesPastTotal(const QString &command, const QString &message);
    void activeCutPaletteChanged(int paletteIndex);

protected:
    // Pointer input and canvas drawing
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *event) override;
    void drawBackground(QPainter *painter, const QRectF &rect) override;
    void drawForeground(QPainter *painter, const QRectF &rect) override;
    // Milliseconds since the press on an already selected item; a second
    // click released within 999 ms toggles the frame's handles.
    virtual qint64 msSinceSecondClickPress() const;

private:
    // The objects of a layer in joining order; empty for a layer without any.
    QList<HV_PlotObject *> indexedObjects(int paletteIndex) const;
    // The layer step of addItemsWithUndo, for items already in the scene:
    // each object onto its layer (the active one when it has none), its
    // members onto theirs, every one at its layer's end.
    void placeNewItems(const QList<QGraphicsItem *> &items);
    // The object of the item as an index of the sheet lists it, given a layer
    // (the active one when it has none, but for a group made by grouping)
    // and a place on it when it has none; null for an item that is listed
    // on no layer.
    HV_PlotObject *objectToList(QGraphicsItem *item);
    void onSelectionChanged();
    void runQueuedPublish();
    void syncSelectionCaches();
    void publishSelection();
    void advanceSelectionAnts();
    void fitSelectionFrame();
    bool penToolEditing() const;
    bool isFurnitureOrOverlay(const QGraphicsItem *item) const;
    QTransform firstViewportTransform() const;

    QList<QGraphicsItem *> m_selectionCache;
    QList<QGraphicsItem *> m_clickOrder;
    QList<CutLayer *> m_cutLayers;
    QHash<int, LayerObjectList> m_layerIndex;
    // Joins of objects to layers so far: each joining object's place.
    quint64 m_layerJoins = 0;
    QSet<QGraphicsItem *> m_selectableMembers;
    QList<CanvasMarker> m_canvasMarkers;
    QSet<HV_ImageItem *> m_pictureItems;
    QUndoStack *m_undoStack = nullptr;
    PictureTotalGuard *m_pictureGuard = nullptr;
    HV_SelectionBox *m_selectionBox = nullptr;
    DrawingTool *m_drawingTool = nullptr;
    PenTool *m_penTool = nullptr;
    QGraphicsPathItem *m_breakOverlay = nullptr;
    QTimer *m_antsTimer = nullptr;
    qint64 m_slowestPaintMs = 0;
    int m_slowTicks = 0;
    int m_activePalette = 0;
    bool m_activePinned = false;
    bool m_calibration = false;
    bool m_refreshQueued = false;
    bool m_tearingDown = false;
    int m_selectionHolds = 0;
    bool m_selectionChangedInHold = false;

    // Removes the selection but for the frame and its handles in one step.
    int deleteSelectionAs(const QString &undoText);
    // Pointer input and layer fills
    void drawCanvasMarkers(QPainter *painter) const;

    QList<CompositeColourFill> m_layerFills;
    StackingOrderCache m_paintOrder;
    quint64 m_layerFillKey = 0;
    bool m_layerFillsValid = false;
    int m_layerFillRebuilds = 0;
    QPointF m_pressScenePos;
    QPoint m_pressScreenPos;
    bool m_secondClickPending = false;
    QElapsedTimer m_clickTimer;
};

// Gives `to` the cut layer and a copy of the settings record of `from`; both
// must be plot objects. A "Custom" record of `to` is dropped for the copy, and
// `to` keeps its own record when `from` has none.
void copyPlotAttributes(const QGraphicsItem *from, QGraphicsItem *to);

// Transforms the item by T in scene coordinates, leaving its whole placement
// in its transform and its position at the origin.
void applySceneTransform(QGraphicsItem *item, const QTransform &transform);
// Gives the item the scene transform, all of it in its transform and its
// position at the origin.
void setScenePlacement(QGraphicsItem *item, const QTransform &sceneTransform);
// True for a top-level path or drawing item.
bool isSplittablePathItem(const QGraphicsItem *item);
// Whether the path, in the item's coordinates, holds an open subpath once
// mapped to the scene and flattened; false for an empty path.
bool pathHasOpenSubpaths(const QGraphicsItem *item, const QPainterPath &path);
