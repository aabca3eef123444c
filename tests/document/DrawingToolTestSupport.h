/*
 * Feeds made-up scene mouse events straight to a DrawingTool, without a view or the scene's own
 * event delivery, and builds or collects the items such tests look at. The press, move and release
 * helpers fill in the button state and pass through sendToTool(), which returns the tool's own
 * answer; dragTool() chains them into a whole gesture.
 */
#pragma once

#include "document/DrawingTool.h"
#include "document/HV_DrawingItem.h"
#include "document/HV_QGraphicsScene.h"

#include <QGraphicsItem>
#include <QGraphicsSceneMouseEvent>
#include <QList>

// Scene mouse events as the scene's handlers hand them to the drawing tool.
inline bool sendToTool(DrawingTool *tool, QEvent::Type type, const QPointF &scenePos, Qt::MouseButton button,
                       Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QGraphicsSceneMouseEvent event(type);
    event.setScenePos(scenePos);
    event.setButtonDownScenePos(button, scenePos);
    event.setButton(button);
    event.setButtons(buttons);
    event.setModifiers(modifiers);
    switch (type) {
    case QEvent::GraphicsSceneMousePress:
        return tool->mousePress(&event);
    case QEvent::GraphicsSceneMouseMove:
        return tool->mouseMove(&event);
    // Any type other than press or move ends up as a release, so a double-click cannot be sent
    // this way.
    default:
        return tool->mouseRelease(&event);
    }
}

inline bool pressTool(DrawingTool *tool, const QPointF &pos, Qt::MouseButton button = Qt::LeftButton,
                      Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // At a press, the button that caused the event already counts among those held down.
    return sendToTool(tool, QEvent::GraphicsSceneMousePress, pos, button, button, modifiers);
}

inline bool moveTool(DrawingTool *tool, const QPointF &pos, Qt::MouseButtons buttons = Qt::LeftButton,
                     Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // No button causes a move, so only the set of held buttons is filled in.
    return sendToTool(tool, QEvent::GraphicsSceneMouseMove, pos, Qt::NoButton, buttons, modifiers);
}

inline bool releaseTool(DrawingTool *tool, const QPointF &pos, Qt::MouseButton button = Qt::LeftButton,
                        Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // Qt reports the buttons held after the event, so none are left at a release.
    return sendToTool(tool, QEvent::GraphicsSceneMouseRelease, pos, button, Qt::NoButton, modifiers);
}

// A left drag from one point to another through the tool.
inline void dragTool(DrawingTool *tool, const QPointF &from, const QPointF &to,
                     Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    pressTool(tool, from, Qt::LeftButton, modifiers);
    // The stop halfway gives the tool two moves, as a real drag gives several. From (0, 0) to (10,
    // 20) it passes (5, 10).
    moveTool(tool, (from + to) / 2, Qt::LeftButton, modifiers);
    moveTool(tool, to, Qt::LeftButton, modifiers);
    releaseTool(tool, to, Qt::LeftButton, modifiers);
}

// The scene's items of one type.
inline QList<QGraphicsItem *> itemsOfType(const QGraphicsScene &scene, int type)
{
    // items() also lists the children of other items, so the members of groups are found too.
    QList<QGraphicsItem *> found;
    const QList<QGraphicsItem *> all = scene.items();
    for (QGraphicsItem *item : all) {
        if (item->type() == type)
            found.append(item);
    }
    return found;
}

// A rectangle drawing from the origin to the given corner.
inline HV_DrawingItem *makeRectangleDrawing(const QPointF &corner)
{
    // The item belongs to no scene yet, so the caller owns it until it is added to one.
    auto *item = new HV_DrawingItem(HV_DrawingItem::Rectangle, QPointF(0, 0));
    item->setEndPoint(corner);
    return item;
}
