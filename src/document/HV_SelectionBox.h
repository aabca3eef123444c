/*
 * Keeps the frame, pivot, handle mode and drag state of the current selection in one scene item.
 * The handles are its child items and hold no geometry rules of their own: on a press they call
 * beginTransform() and read dragFrame() and pivotPoint(), on a move they call scaleBy() or
 * rotateBy(), and on release commitTransform(). The pivot handle goes through movePivotTo()
 * instead and opens no transform.
 */
#pragma once

#include "document/ItemTransformChange.h"

#include <QGraphicsObject>
#include <QList>
#include <QVector>

class HV_QGraphicsScene;
class HV_SelectionHandle;
class QGraphicsRectItem;

// The dashed frame around the selected items with its eight scale or rotate
// handles and the pivot. Handle drags and drag-moves of the selection
// transform the items live and end in one undo command.
class HV_SelectionBox : public QGraphicsObject
{
    Q_OBJECT

public:
    // Differs from the handles' UserType + 2, so qgraphicsitem_cast can tell the box from its
    // handles.
    enum { Type = UserType + 1 };

    explicit HV_SelectionBox(HV_QGraphicsScene *scene);

    int type() const override { return Type; }
    QRectF boundingRect() const override;
    QPainterPath shape() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

    QRectF frame() const { return m_frame; }
    // Empty means no extent in either direction. A horizontal line with a frame of 40 by 0 is not
    // empty and can still be transformed.
    bool isFrameEmpty() const { return m_frame.width() == 0.0 && m_frame.height() == 0.0; }
    // Mode 1 makes the handles rotate; with other values they scale.
    int handleMode() const { return m_handleMode; }
    const QVector<HV_SelectionHandle *> &handles() const { return m_handles; }
    HV_SelectionHandle *pivotHandle() const { return m_pivotHandle; }
    HV_SelectionHandle *referenceHandle() const { return m_referenceHandle; }
    QRectF dragFrame() const { return m_dragFrame; }
    bool isMoving() const { return m_moving; }
    bool hasMoved() const { return m_moved; }
    QPointF moveStart() const { return m_moveStart; }

    void fitToSelection();
    void scheduleRefit();
    void refitIfBoundsChanged();

    QPointF referencePointFraction() const;
    void setReferenceHandle(HV_SelectionHandle *handle);
    QPointF pivotPoint() const;
    void movePivotTo(const QPointF &point);
    void resetPivot();
    void setHandleMode(int mode);
    void toggleHandleMode();

    void beginMove(const QPointF &scenePos);
    void dragTo(const QPointF &scenePos, Qt::KeyboardModifiers modifiers);
    bool endMove();

    void beginTransform();
    void applyTransform(const QTransform &transform);
    void commitTransform(const QString &text);
    // The handles pass the same from for a whole drag, namely the handle's position at the press,
    // so from and to describe the full change since then and not a step since the last move.
    void scaleBy(const QPointF &anchor, const QPointF &from, const QPointF &to, bool uniform);
    void rotateBy(const QPointF &from, const QPointF &to, bool snap15 = false);
    void transformSelection(const QTransform &transform);

signals:
    void referencePointChanged();

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *event) override;

private:
    void hideFrame();
    void invalidateFrameRegion();
    void layoutHandles();
    QRectF selectionUnion() const;

    HV_QGraphicsScene *m_scene;
    QRectF m_frame;
    int m_handleMode = 0;
    // Each handle is constructed with the box as its parent item, so Qt deletes it together with
    // the box.
    QVector<HV_SelectionHandle *> m_handles;
    HV_SelectionHandle *m_referenceHandle = nullptr;
    HV_SelectionHandle *m_pivotHandle = nullptr;
    QPointF m_pivotFraction{0.5, 0.5};
    bool m_pivotMoved = false;
    QList<QGraphicsItem *> m_fittedItems;
    QList<QGraphicsItem *> m_dragItems;
    QList<::ItemTransformChange> m_dragChanges;
    QPointF m_dragPivot;
    bool m_dragPivotValid = false;
    bool m_bandActive = false;
    QGraphicsRectItem *m_band = nullptr;
    QPointF m_bandStart;
    bool m_moving = false;
    bool m_refitQueued = false;
    bool m_moved = false;
    QPointF m_moveStart;
    QPointF m_moveOffset;
    QRectF m_dragFrame;
};
