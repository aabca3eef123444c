#pragma once

#include <QObject>

class HV_QGraphicsScene;
class QGraphicsSceneMouseEvent;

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

    HV_QGraphicsScene *scene() const { return m_scene; }
    int mode() const { return m_mode; }

    // Each returns true when the tool consumed the event.
    bool mousePress(QGraphicsSceneMouseEvent *event);
    bool mouseMove(QGraphicsSceneMouseEvent *event);
    bool mouseRelease(QGraphicsSceneMouseEvent *event);

private:
    HV_QGraphicsScene *m_scene = nullptr;
    int m_mode = Select;
};
