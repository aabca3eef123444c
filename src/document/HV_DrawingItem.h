#pragma once

#include "document/HV_PlotObject.h"

#include <QGraphicsPathItem>
#include <QList>
#include <QPointF>

// A shape kept as its parameters (line, rectangle, circle, regular polygon
// or a pen stroke) whose path is rebuilt whenever a parameter changes.
class HV_DrawingItem : public QGraphicsPathItem, public HV_PlotObject
{
public:
    enum { Type = UserType + 6 };

    enum ShapeKind { Line = 0, Rectangle = 1, Ellipse = 2, Polygon = 3, Pen = 4 };

    // The most corners a polygon has: what the property bar's field offers,
    // and what documents may store.
    static constexpr int maxPolygonSides = 1000;

    HV_DrawingItem(int shapeKind, const QPointF &start, QGraphicsItem *parent = nullptr);

    int type() const override { return Type; }

    // The enclosing group paints this item's fill.
    bool paintedByGroup = false;

    int shapeKind() const { return m_shapeKind; }
    QPointF startPoint() const { return m_start; }
    QPointF endPoint() const { return m_end; }
    int polygonSides() const { return m_polygonSides; }
    double cornerRadius() const { return m_cornerRadius; }
    QList<QPointF> freehandPoints() const { return m_freehandPoints; }
    QColor appliedColor() const { return m_appliedColor; }
    int appearanceFlags() const { return m_appearanceFlags; }

    // The end point from a scene position.
    void setEndPoint(const QPointF &scenePos);
    // The end point in this item's own coordinates, as records keep it:
    // mapped to the scene and back it would move by a rounding.
    void setItemEndPoint(const QPointF &itemPos);
    // Ignored below 3; above maxPolygonSides, maxPolygonSides.
    void setPolygonSides(int sides);
    // Negative radii become 0; rebuilds only a rectangle.
    void setCornerRadius(double radius);
    // Turns a line about its start, keeping its length.
    void setLineAngle(double degrees);
    // Degrees, y down; 0 for a degenerate line.
    double lineAngle() const;
    // Appends a scene point to a pen stroke, dropping points within 0.5.
    void addFreehandPoint(const QPointF &scenePos);
    // Makes the drawing a pen shape with this fixed path and no points.
    void setFreehandPath(const QPainterPath &path);
    // Sets the kind only; the path is rebuilt at the next parameter change.
    void setShapeKind(int kind);

    double shapeLength() const;
    QString shapeName() const;
    // The applied colour, or #D74B41 without one.
    QColor effectiveColor() const;

    void rebuildPath();

    QRectF boundingRect() const override;
    QPainterPath shape() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

    void applyAppearance(const QColor &layerColour, int renderFlags) override;
    QPainterPath fillPath() const override;
    QPainterPath outlinePath() const override;

protected:
    QVariant itemChange(GraphicsItemChange change, const QVariant &value) override;

private:
    QPainterPath m_displaySource;
    QPainterPath m_displayPath;
    double m_displayLod = -1.0;
    QPainterPath m_fillSource;
    QPainterPath m_joinedFill;
    QColor m_appliedColor;
    int m_appearanceFlags = 2;
    int m_shapeKind;
    QPointF m_start;
    QPointF m_end;
    int m_polygonSides = 6;
    double m_cornerRadius = 0.0;
    QList<QPointF> m_freehandPoints;
};
