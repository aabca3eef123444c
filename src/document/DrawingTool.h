#pragma once

#include <QList>
#include <QObject>
#include <QPointF>

class HV_DrawingItem;
class HV_QGraphicsScene;
class QGraphicsItem;
class QGraphicsPathItem;
class QGraphicsSceneMouseEvent;
class QPainterPath;

// Turns pointer input on a document scene into new shapes and the other
// in-canvas tools. Each scene owns one; the scene offers it every press, move
// and release after the pen tool.
class DrawingTool : public QObject
{
    Q_OBJECT

public:
    enum Mode {
        Select = 0,
        Line = 1,
        Rectangle = 2,
        Ellipse = 3,
        Polygon = 4,
        Pen = 5,
        Text = 6,
        CornerRadius = 7,
        Eraser = 8,
        Crop = 9,
        Freehand = 10,
    };

    explicit DrawingTool(HV_QGraphicsScene *scene);
    ~DrawingTool() override;

    HV_QGraphicsScene *scene() const { return m_scene; }
    int mode() const { return m_mode; }
    int polygonSides() const { return m_polygonSides; }
    double rectangleCornerRadius() const { return m_rectangleCornerRadius; }
    double cornerToolRadius() const { return m_cornerToolRadius; }
    // The shape being drawn; null when idle.
    HV_DrawingItem *drawnItem() const { return m_drawnItem; }
    QPointF startPoint() const { return m_startPoint; }
    // In crop mode only presses on this item or its children pass.
    QGraphicsItem *focusItem() const { return m_focusItem; }
    void setFocusItem(QGraphicsItem *item) { m_focusItem = item; }
    // The corner tool's preview, null until its first use.
    QGraphicsPathItem *cornerOutline() const { return m_cornerOutline; }
    QGraphicsItem *hoveredItem() const { return m_hoveredItem; }

    void setMode(int mode);
    // Drops the shape in progress and the corner preview.
    void cancelDrawing();
    // Negative radii give inverted corners.
    void setCornerToolRadius(double radius);
    // Negative radii become 0.
    void setRectangleCornerRadius(double radius);
    // Counts below 3 are ignored.
    void setPolygonSides(int sides);

    // Each returns true when the tool consumed the event.
    bool mousePress(QGraphicsSceneMouseEvent *event);
    bool mouseMove(QGraphicsSceneMouseEvent *event);
    bool mouseRelease(QGraphicsSceneMouseEvent *event);

    // Removes the shape in progress without a trace.
    void discardShape();
    // The Shift constraint of the current mode.
    QPointF snapPoint(const QPointF &point) const;
    // The point as the move and release handlers use it: snapped with Shift.
    QPointF constrainedPoint(const QPointF &point, Qt::KeyboardModifiers modifiers) const;

    // Corner radius mode: rounds the corner nearest the scene point as one
    // undo step; false when no corner lies within reach.
    bool roundCornerAt(const QPointF &scenePos);
    // Previews the rounding under the pointer and sets the cursors.
    void updateCornerHover(const QPointF &scenePos);
    void clearCornerHover();
    // The item the corner tool would change at the point and its new path in
    // item coordinates; selected items are tried first.
    bool cornerEditAt(const QPointF &scenePos, QGraphicsPathItem *&item, QPainterPath &path) const;

    // The scene calls this when an item leaves it, so that no reference to
    // the item or one of its descendants outlives it here.
    void forgetItem(QGraphicsItem *item);

signals:
    void shapeCommitted();
    void textRequested(const QPointF &scenePos);
    void eraseStroked(const QPointF &scenePos, bool strokeBegin);
    void eraseStrokeEnded();

private:
    bool startShape(const QPointF &scenePos);
    bool finishShape(QGraphicsSceneMouseEvent *event);
    void releaseHoveredItem();
    void ensureCornerOutline();
    bool isSceneItem(const QGraphicsItem *item) const;

    HV_QGraphicsScene *m_scene = nullptr;
    int m_mode = Select;
    int m_polygonSides = 6;
    double m_rectangleCornerRadius = 0.0;
    double m_cornerToolRadius = 10.0;
    HV_DrawingItem *m_drawnItem = nullptr;
    QPointF m_startPoint;
    QGraphicsItem *m_focusItem = nullptr;
    QGraphicsPathItem *m_cornerOutline = nullptr;
    QGraphicsItem *m_hoveredItem = nullptr;
};

// Adds a visible drawing or path item to the targets unless it is listed
// already, and the members of a visible group; ignores everything else.
void collectCornerTargets(QGraphicsItem *item, QList<QGraphicsPathItem *> &targets);
