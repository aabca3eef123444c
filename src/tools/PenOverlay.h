#pragma once

#include <QGraphicsItem>
#include <QRectF>

class PenTool;

// Draws the pen's state over the design while it edits: the fill preview,
// the shape being drawn, the selected nodes' handles, the rubber band to the
// pointer, the nodes with their rings, the snap guides and mark and the
// selection box. Everything is drawn in device pixels, so the marks keep
// their size at every zoom. The item sits at the scene origin without a
// parent; its bounds cover the scene rectangle and all it draws, with a
// margin, so that pointer moves inside need only a repaint.
class PenOverlay : public QGraphicsItem
{
public:
    explicit PenOverlay(PenTool *tool);

    QRectF boundingRect() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

    void refreshBounds();
    // An item point of the edited network in device pixels of the painter.
    QPointF toDevice(const QTransform &world, const QPointF &point) const;

private:
    PenTool *m_tool;
    QRectF m_bounds;
};
