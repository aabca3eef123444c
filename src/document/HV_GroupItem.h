#pragma once

#include "document/CompositeFill.h"
#include "document/HV_PlotObject.h"

#include <QGraphicsItemGroup>
#include <QList>
#include <QPen>

#include <functional>

// Several plot objects held as one. The group paints the fills of all its
// members itself, merged by colour into a few cached paths, and, with many
// outline-only members, their outlines too in cached batches per pen.
class HV_GroupItem : public QGraphicsItemGroup, public HV_PlotObject
{
public:
    enum { Type = UserType + 8 };

    // Outline batching starts at this many direct path members.
    static constexpr int outlineBatchMinMembers = 1500;
    // A group batching this many members switches to the device cache.
    static constexpr int deviceCacheMinBatchedMembers = 3000;

    explicit HV_GroupItem(QGraphicsItem *parent = nullptr);

    int type() const override { return Type; }

    // Empty unless set; an import names the group of a file after the file.
    QString name;

    // Adds the items, keeping their place on the canvas; they can no longer
    // be selected or moved on their own.
    void addMembers(const QList<QGraphicsItem *> &items);
    void addMember(QGraphicsItem *item);
    // Moves the listed members to the group's parent (or the scene) without
    // changing their place on the canvas, in one pass: the group's bounds
    // are worked out once, not once per member.
    void removeMembers(const QList<QGraphicsItem *> &items);

    static void disableMemberInteraction(QGraphicsItem *item);
    // True when any child is visible and is no group or has a visible member.
    static bool hasVisibleMember(const QGraphicsItem *item);

    // The union of the members' scene rectangles by the given function,
    // cached while the group is only moved.
    QRectF groupSceneBounds(const std::function<QRectF(QGraphicsItem *)> &memberBounds);
    void invalidateSceneBounds();

    // How many members the outline batches stroke at the moment.
    int batchedMemberCount() const { return m_batchedMembers; }

    QRectF boundingRect() const override;
    QPainterPath shape() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

    QPainterPath fillPath() const override;
    QPainterPath outlinePath() const override;

protected:
    QVariant itemChange(GraphicsItemChange change, const QVariant &value) override;

private:
    struct OutlineBatch
    {
        QPen pen;
        QPainterPath path;
    };

    QPainterPath memberPaths(int renderBit) const;
    void invalidateMemberCaches();
    void drawCompositeFill(QPainter *painter);
    void drawOutlineBatches(QPainter *painter);
    void clearOutlineBatches();

    mutable QPainterPath m_shapeCache;
    mutable int m_shapeMemberCount = -1;
    mutable QRectF m_shapeMembersRect;

    QRectF m_sceneBounds;
    QRectF m_sceneBoundsMembersRect;
    QTransform m_sceneBoundsTransform;
    int m_sceneBoundsMemberCount = -1;
    bool m_sceneBoundsValid = false;

    QList<CompositeColourFill> m_compositeFill;
    quint64 m_compositeKey = 0;
    bool m_compositeValid = false;

    QList<OutlineBatch> m_batches;
    quint64 m_batchKey = 0;
    int m_batchLevel = 0;
    int m_batchedMembers = 0;
    bool m_batchesValid = false;

    QRectF m_explicitBounds;
    bool m_useExplicitBounds = false;
};
