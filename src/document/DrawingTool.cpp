#include "document/DrawingTool.h"

#include "document/HV_QGraphicsScene.h"

DrawingTool::DrawingTool(HV_QGraphicsScene *scene)
    : QObject(scene)
    , m_scene(scene)
{
}

bool DrawingTool::mousePress(QGraphicsSceneMouseEvent *event)
{
    Q_UNUSED(event)
    return false;
}

bool DrawingTool::mouseMove(QGraphicsSceneMouseEvent *event)
{
    Q_UNUSED(event)
    return false;
}

bool DrawingTool::mouseRelease(QGraphicsSceneMouseEvent *event)
{
    Q_UNUSED(event)
    return false;
}
