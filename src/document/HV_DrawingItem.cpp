/*
 * Turns a start point, an end point and a few parameters into a painter path and draws it in the
 * colour of its layer. Points are kept in item coordinates; the parameter setters store a value
 * and call rebuildPath(), which picks the geometry by shape kind and hands it to setPath().
 * Painting works on a simplified copy of that path, cached until the path or the display tolerance
 * changes. Inside a group the fill can be left to the group, so changes of look or place are
 * passed on to the ancestors.
 */
#include "document/HV_DrawingItem.h"

#include "document/DocumentSceneLink.h"
#include "document/PathDisplay.h"

#include <QLineF>
#include <QPainter>
#include <QPen>
#include <QPolygonF>

#include <algorithm>
#include <cmath>

namespace {
constexpr double pi = 3.14159265358979323846;

double length(const QPointF &v)
{
    return std::hypot(v.x(), v.y());
}
} // namespace

HV_DrawingItem::HV_DrawingItem(int shapeKind, const QPointF &start, QGraphicsItem *parent)
    : QGraphicsPathItem(parent)
    , m_shapeKind(shapeKind)
    , m_start(start)
    , m_end(start)
{
    // The stroke begins with its start point, so the first point added later already gives a
    // segment.
    if (shapeKind == Pen)
        m_freehandPoints.append(start);
    QPen pen(QColor(215, 75, 65), 1.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    // A cosmetic pen keeps its width in device pixels at any zoom.
    pen.setCosmetic(true);
    setPen(pen);
    setBrush(Qt::NoBrush);
    setFlag(ItemIsSelectable, true);
    setFlag(ItemSendsGeometryChanges, true);
    setFlag(ItemIsFocusable, false);
    rebuildPath();
}

void HV_DrawingItem::setEndPoint(const QPointF &scenePos)
{
    m_end = mapFromScene(scenePos);
    rebuildPath();
}

void HV_DrawingItem::setItemEndPoint(const QPointF &itemPos)
{
    m_end = itemPos;
    rebuildPath();
}

void HV_DrawingItem::setPolygonSides(int sides)
{
    if (sides <= 2)
        return;
    m_polygonSides = std::min(sides, maxPolygonSides);
    rebuildPath();
}

void HV_DrawingItem::setCornerRadius(double radius)
{
    m_cornerRadius = radius < 0.0 ? 0.0 : radius;
    // Other kinds keep the radius without using it.
    if (m_shapeKind == Rectangle)
        rebuildPath();
}

void HV_DrawingItem::setLineAngle(double degrees)
{
    if (m_shapeKind != Line)
        return;
    // Start (0, 0), end (3, 4) and 90 degrees: the length 5 is kept and the end becomes (0, 5).
    const double len = length(m_end - m_start);
    const double a = degrees * pi / 180.0;
    m_end = m_start + QPointF(len * std::cos(a), len * std::sin(a));
    rebuildPath();
}

double HV_DrawingItem::lineAngle() const
{
    const QPointF d = m_end - m_start;
    // Too short to have a direction.
    if (length(d) <= 1e-9)
        return 0.0;
    return std::atan2(d.y(), d.x()) * 180.0 / pi;
}

void HV_DrawingItem::addFreehandPoint(const QPointF &scenePos)
{
    if (m_shapeKind != Pen)
        return;
    const QPointF p = mapFromScene(scenePos);
    // The distance is measured from the last point kept, not the last one offered, so a slow drag
    // still adds up: with steps of 0.3 the first is dropped and the second, now 0.6 away, is kept.
    if (!m_freehandPoints.isEmpty() && length(p - m_freehandPoints.last()) <= 0.5)
        return;
    m_freehandPoints.append(p);
    m_end = p;
    rebuildPath();
}

void HV_DrawingItem::setFreehandPath(const QPainterPath &path)
{
    // Without points rebuildPath() returns early for a pen shape, which is what keeps the given
    // path from being replaced.
    m_freehandPoints.clear();
    m_shapeKind = Pen;
    setPath(path);
}

void HV_DrawingItem::setShapeKind(int kind)
{
    m_shapeKind = kind;
}

double HV_DrawingItem::shapeLength() const
{
    if (m_shapeKind != Pen)
        return length(m_end - m_start);
    // Adds the straight distances between the kept points, in item units, not the length of the
    // smoothed curve; with fewer than two points the sum is 0.
    double total = 0.0;
    for (int i = 1; i < m_freehandPoints.size(); ++i)
        total += length(m_freehandPoints.at(i) - m_freehandPoints.at(i - 1));
    return total;
}

QString HV_DrawingItem::shapeName() const
{
    switch (m_shapeKind) {
    case Line: return QStringLiteral("Line");
    case Rectangle: return QStringLiteral("Rectangle");
    case Ellipse: return QStringLiteral("Ellipse");
    case Polygon: return QStringLiteral("Polygon");
    case Pen: return QStringLiteral("Pen");
    default: return QStringLiteral("Shape");
    }
}

QColor HV_DrawingItem::effectiveColor() const
{
    return m_appliedColor.isValid() ? m_appliedColor : noLayerColour();
}

void HV_DrawingItem::rebuildPath()
{
    QPainterPath path;
    switch (m_shapeKind) {
    case Line:
        path.moveTo(m_start);
        path.lineTo(m_end);
        break;
    case Rectangle: {
        // A drag up or to the left gives negative sizes: (10, 10) to (4, 2) becomes a 6 by 8
        // rectangle at (4, 2).
        const QRectF r = QRectF(m_start, m_end).normalized();
        if (m_cornerRadius <= 0.0) {
            path.addRect(r);
        } else {
            // Radii in millimetres on the canvas whatever the item's scale.
            const QTransform t = sceneTransform();
            // The scene lengths of the item's unit vectors. With a horizontal scale of 2 a radius
            // of 6 becomes 3 here and measures 6 again in the scene.
            const double sx = std::hypot(t.m11(), t.m12());
            const double sy = std::hypot(t.m21(), t.m22());
            // An axis scaled to nothing keeps the plain radius instead of dividing by zero.
            const double rx = sx <= 1e-9 ? m_cornerRadius : m_cornerRadius / sx;
            const double ry = sy <= 1e-9 ? m_cornerRadius : m_cornerRadius / sy;
            path.addRoundedRect(r, rx, ry, Qt::AbsoluteSize);
        }
        break;
    }
    case Ellipse: {
        // The start is the centre and the distance to the end the radius: (10, 10) and (13, 14)
        // give a circle of radius 5.
        const double d = length(m_end - m_start);
        path.addEllipse(QRectF(m_start.x() - d, m_start.y() - d, 2 * d, 2 * d));
        break;
    }
    case Polygon: {
        const double radius = length(m_end - m_start);
        // The first corner lies on the end point, so moving that point both sizes and turns the
        // polygon.
        const double a0 = std::atan2(m_end.y() - m_start.y(), m_end.x() - m_start.x());
        QPolygonF corners;
        corners.reserve(m_polygonSides + 1);
        for (int i = 0; i < m_polygonSides; ++i) {
            const double a = a0 + 2.0 * pi * i / m_polygonSides;
            corners.append(m_start + QPointF(radius * std::cos(a), radius * std::sin(a)));
        }
        // addPolygon() does not close the outline; repeating the first corner draws the last side.
        corners.append(corners.first());
        path.addPolygon(corners);
        break;
    }
    case Pen: {
        const int n = m_freehandPoints.size();
        if (n == 0)
            return; // a given path stays
        path.moveTo(m_freehandPoints.first());
        if (n == 2) {
            path.lineTo(m_freehandPoints.at(1));
        } else {
            // A Catmull-Rom curve written as Bézier pieces, passing through each point. At the
            // ends the missing neighbour is replaced by the end point itself. For (0, 0), (6, 0),
            // (12, 6) the first piece has the control points (1, 0) and (4, -1).
            for (int i = 0; i + 1 < n; ++i) {
                const QPointF p0 = m_freehandPoints.at(std::max(i - 1, 0));
                const QPointF p1 = m_freehandPoints.at(i);
                const QPointF p2 = m_freehandPoints.at(i + 1);
                const QPointF p3 = m_freehandPoints.at(std::min(i + 2, n - 1));
                path.cubicTo(p1 + (p2 - p0) / 6.0, p2 - (p3 - p1) / 6.0, p2);
            }
        }
        break;
    }
    default:
        break;
    }
    setPath(path);
}

QRectF HV_DrawingItem::boundingRect() const
{
    return penGrownBounds(path(), pen());
}

QPainterPath HV_DrawingItem::shape() const
{
    return path();
}

void HV_DrawingItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    const QColor colour = effectiveColor();
    const bool selected = isSelectedOrInSelectedGroup(this);
    const QPen drawPen = displayPen(pen(), colour, selected);
    const bool hasBrushStyle = brush().style() != Qt::NoBrush;
    // A fill the group already paints would otherwise be painted twice.
    const bool fill = hasBrushStyle && !paintedByGroup;

    const double tolerance = displayTolerance(painterLevelOfDetail(painter));
    // m_displayLod holds the tolerance of the cached copy, not the level of detail; its initial -1
    // marks that none was made yet.
    if (path() != m_displaySource || tolerance != m_displayLod) {
        m_displaySource = path();
        m_displayLod = tolerance;
        m_displayPath = simplifyForDisplay(m_displaySource, tolerance);
    }

    if (fill) {
        // Joining is repeated only when the displayed path differs, so a new colour alone reuses
        // the joined fill.
        if (m_displayPath != m_fillSource) {
            m_fillSource = m_displayPath;
            m_joinedFill = joinSubpaths(m_displayPath, false, nullptr);
        }
        drawFill(painter, m_joinedFill, QBrush(displayFillColour(colour, renderFlags)));
    }

    // A fill-only item still gets its outline when selected, or when it has no brush and would
    // show nothing.
    if (!(isFillOnly(renderFlags) && !selected && hasBrushStyle)) {
        painter->setPen(drawPen);
        painter->setBrush(Qt::NoBrush);
        painter->drawPath(m_displayPath);
    }

    enableDeviceCacheIfHeavy(this, m_displayPath.elementCount());
}

void HV_DrawingItem::applyAppearance(const QColor &layerColour, int flags)
{
    m_appliedColor = layerColour;
    m_appearanceFlags = flags;
    applyRenderFlagsLook(this, flags);
    update();
    updateAncestors(this);
}

QPainterPath HV_DrawingItem::fillPath() const
{
    return path();
}

QPainterPath HV_DrawingItem::outlinePath() const
{
    return path();
}

QVariant HV_DrawingItem::itemChange(GraphicsItemChange change, const QVariant &value)
{
    switch (change) {
    case ItemParentHasChanged:
        // An item that changes parent fills itself again until a group takes the fill over.
        paintedByGroup = false;
        break;
    case ItemVisibleHasChanged:
    case ItemSelectedHasChanged:
        updateAncestors(this);
        break;
    case ItemPositionHasChanged:
    case ItemTransformHasChanged:
        updateAncestors(this);
        // The corner radii were divided by the scale, so a new transform needs new ones; a move
        // leaves the scale alone.
        if (change == ItemTransformHasChanged && m_shapeKind == Rectangle && m_cornerRadius > 0.0)
            rebuildPath();
        requestSelectionRefit(this);
        break;
    default:
        break;
    }
    return QGraphicsPathItem::itemChange(change, value);
}
