#pragma once

#include "geometry/VectorNetwork.h"
#include "tools/PenItemGrid.h"
#include "tools/PenSelection.h"

#include <QLineF>
#include <QObject>
#include <QPainterPath>
#include <QPointF>
#include <QSet>
#include <QVector>

class HV_PathItem;
class HV_QGraphicsScene;
class PenOverlay;
class QCursor;
class QGraphicsItem;
class QGraphicsSceneMouseEvent;
class QKeyEvent;
class QTransform;

namespace PenMode {
enum : int { Move = 0, Pen = 1, Bend = 2, Fill = 3 };
}

// What the edit in progress is; it decides how pointer moves change the
// network and is recorded as one undo step when it ends.
namespace PenEditKind {
enum : int {
    None = 0,
    Point = 1,  // a point being placed, or handles pulled out of a node
    Nodes = 2,  // nodes moved, and every change of the node structure
    Handle = 3, // a handle dragged; corner, smooth, handle kind and fill changes
    Bend = 4,   // a segment being bent
    Box = 5,    // a box selection, never recorded
};
}

// What a click at the pointer would do; the cursor shows it.
namespace PenHoverState {
enum : int {
    Idle = 0,
    StartPath = 1,
    AddPoint = 2,
    ClosePath = 3,
    JoinEnd = 4,
    ContinueFrom = 5,
    AddOnSegment = 6,
    ConvertNode = 7,
    MoveTarget = 8,
    BendSegment = 9,
    FillArea = 10,
    Plain = 11,
};
}

// The pen's own equality of networks and points: equal but for the last
// digits (the network's operator== is exact on purpose), so that a node
// dragged away and back records nothing.
bool penNetworksEqual(const VectorNetwork &a, const VectorNetwork &b);
bool penPointsEqual(const QPointF &a, const QPointF &b);

// Draws new vector shapes point by point and edits the nodes, handles,
// segments and fills of vector path items. One per document scene, made by
// the scene; the scene offers it every press, move and release first, the
// view its keys, double clicks and focus loss. It works on a copy of one
// vector network (in the edited item's coordinates, in scene coordinates
// while a new shape has no item yet) and records every finished edit as one
// step on the scene's undo stack. Tolerances are device pixels of the
// scene's first view, or scene units without a view.
class PenTool : public QObject
{
    Q_OBJECT

public:
    explicit PenTool(HV_QGraphicsScene *scene);
    ~PenTool() override;

    HV_QGraphicsScene *scene() const { return m_scene; }
    PenOverlay *overlay() const { return m_overlay; }
    // The item being edited; null while a new shape has no item yet.
    HV_PathItem *item() const { return m_item; }
    bool isEditing() const { return m_editing; }
    int mode() const { return m_mode; }
    int editKind() const { return m_editKind; }
    const VectorNetwork &network() const { return m_network; }
    const PenSelection &selection() const { return m_selection; }
    // A lone first point that no segment uses yet, always the last node; -1 when none.
    int provisionalNode() const { return m_provisionalNode; }
    // A point taken back by undoLastPoint can be put back.
    bool hasUndonePoint() const { return m_hasUndonePoint; }
    // The edited item is one the pen draws (made by it or taken over to
    // continue from an end), not one opened for node editing.
    bool isDrawingOwnItem() const { return m_drawingOwnItem; }
    int hoverState() const { return m_hoverState; }
    int hoverNode() const { return m_hoverNode; }
    QPointF cursorScenePos() const { return m_cursorScenePos; }
    bool isCursorKnown() const { return m_cursorKnown; }
    QPointF boxOrigin() const { return m_boxOrigin; }
    const QVector<QLineF> &guides() const { return m_guides; }
    QPointF snapTarget() const { return m_snapTarget; }
    bool isSnapTargetShown() const { return m_snapTargetShown; }
    // Snapping to the grid follows the view's grid.
    bool gridSnapping() const { return m_gridSnapping; }
    void setGridSnapping(bool on) { m_gridSnapping = on; }

    // Editing lifecycle.
    void startNewVector();
    // Node editing of a visible, selectable path item, which alone is then
    // selected; false for anything else.
    bool beginEditing(QGraphicsItem *item);
    bool editSelectedItem();
    void endEditing(bool deselect);
    // Records an edit in progress as "Edit Vector".
    void commitPendingEdit();
    void setMode(int mode);
    // Takes back (puts back) the lone first point of a new shape, which no
    // undo command holds; false when there is none.
    bool undoLastPoint();
    bool redoLastPoint();
    // The scene removes the item (or a group holding it).
    void forgetItem(QGraphicsItem *item);
    // Undo or redo of a pen edit makes the pen edit that item again.
    void restoreFromCommand(HV_PathItem *item, const PenSelection &selection);

    // Pointer input from the scene; true when consumed.
    bool mousePress(QGraphicsSceneMouseEvent *event);
    bool mouseMove(QGraphicsSceneMouseEvent *event);
    bool mouseRelease(QGraphicsSceneMouseEvent *event);
    void mouseDoubleClick(const QPointF &scenePoint);
    void updateHoverState(Qt::KeyboardModifiers modifiers);

    // Keys from the view; true when consumed.
    bool keyPress(QKeyEvent *event);
    bool keyRelease(QKeyEvent *event);

    // Node operations, each one undo step.
    int selectAllNodes();
    int deleteSelectedNodes(bool heal);
    bool deleteActivePoint();
    bool toggleCornerSmooth(int node);
    bool insertNodeAt(const QPointF &scenePoint);
    int selectedNodeKind() const;
    bool canSetHandleMirroring() const;
    void setSelectedNodesKind(int kind);
    bool selectedNodesTopLeft(QPointF *out) const;
    void moveSelectedNodesTo(const QPointF &sceneTopLeft);
    bool canRoundSelectedCorners() const;
    int roundSelectedCorners(double radiusMm);

    QCursor cursor() const;

    // Geometry queries. Points are in item coordinates (scene coordinates
    // while there is no item) unless named scene points.
    QPointF toItemCoordinates(const QPointF &scenePoint) const;
    QPointF toSceneCoordinates(const QPointF &itemPoint) const;
    QTransform itemToDevice() const;
    double pixelsPerUnit() const;
    int nodeAt(const QPointF &point) const;
    int handleAt(const QPointF &point, bool *atStart) const;
    int segmentAt(const QPointF &point, double *t) const;
    // Another shape's end node near the scene point.
    HV_PathItem *joinTargetAt(const QPointF &scenePoint, int *node) const;
    int chainEnd(int node, int *count) const;
    bool closingTarget(int *out) const;
    QPointF constrainTo45(const QPointF &anchor, const QPointF &point) const;
    QPointF snap(const QPointF &point, const QSet<int> &excluded, QVector<QLineF> *guides, QPointF *target,
                 bool *targetHit) const;
    // Snaps and, with store, keeps the guides and snap mark for the overlay.
    QPointF snapWithGuides(const QPointF &point, const QSet<int> &excluded, bool store);
    // Where the rubber band from the active node ends.
    QPointF snappedPoint(const QPointF &point, Qt::KeyboardModifiers modifiers) const;

    // Shows the overlay while editing and tells the pen bar.
    void refresh();

signals:
    void stateChanged();

private:
    void onUndoIndexChanged();
    void startPendingEdit(int kind);
    void recordEdit(const QString &text);
    void restoreItemBeforeState();
    VectorNetwork committedNetwork() const;
    VectorNetwork itemNetwork(const HV_PathItem *item) const;
    void syncItem();
    void dropProvisionalNode();
    void resetDrawing();
    void finishPath();
    void takeOverItem(HV_PathItem *item);
    void validateTarget();
    bool isLiveTarget(const QGraphicsItem *item) const;
    void dropTarget();
    void selectOnly(QGraphicsItem *item);
    void setPendingHandle(const QPointF &handle, bool free);

    // Pointer input steps.
    bool pressFill(const QPointF &point);
    bool pressSelect(QPointF point, int node, int segment, Qt::KeyboardModifiers modifiers);
    bool pressConvert(QPointF point, int node, int segment, double t, Qt::KeyboardModifiers modifiers);
    bool pressBendOrBox(QPointF point, int segment, double t, Qt::KeyboardModifiers modifiers);
    bool pressBox(Qt::KeyboardModifiers modifiers);
    bool pressPlace(QPointF point, int node, int segment, double t, HV_PathItem *joinItem, int joinNode,
                    Qt::KeyboardModifiers modifiers);
    void moveDrag(const QPointF &point, Qt::KeyboardModifiers modifiers);

    HV_QGraphicsScene *m_scene = nullptr;
    PenOverlay *m_overlay = nullptr;
    HV_PathItem *m_item = nullptr;
    bool m_editing = false;
    bool m_recording = false;
    int m_mode = PenMode::Pen;
    int m_editKind = PenEditKind::None;
    VectorNetwork m_network;
    VectorNetwork m_dragStartNetwork;
    VectorNetwork m_beforeNetwork;
    int m_provisionalNode = -1;
    bool m_drawingOwnItem = false;
    VectorNode m_undonePoint;
    QPointF m_undonePointHandle;
    bool m_hasUndonePoint = false;
    PenSelection m_selection;
    PenSelection m_selectionBefore;
    bool m_itemHadNetwork = false;
    bool m_finishAfterRecord = false;
    bool m_rebuildLoopsOnRecord = false;
    QPainterPath m_pathBefore;
    QPointF m_cursorScenePos;
    QPointF m_pressPoint;
    int m_dragNode = -1;
    int m_dragSegment = -1;
    bool m_dragAtStart = false;
    double m_dragT = 0.5;
    int m_hoverNode = -1;
    bool m_cursorKnown = false;
    int m_hoverState = PenHoverState::Idle;
    QPointF m_boxOrigin;
    QVector<int> m_boxBaseSelection;
    bool m_spaceMoving = false;
    QPointF m_spaceAnchor;
    HV_PathItem *m_joinTarget = nullptr;
    QVector<QLineF> m_guides;
    QPointF m_snapTarget;
    bool m_snapTargetShown = false;
    bool m_gridSnapping = false;
    // A cache of the scene's items for the queries near the pointer.
    mutable PenItemGrid m_itemGrid;
};
