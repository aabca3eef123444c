#pragma once

#include "document/HV_PlotObject.h"
#include "geometry/VectorNetwork.h"

#include <QGraphicsPathItem>

#include <optional>

// The free vector object of a document: imported artwork, converted text,
// boolean results and pen-drawn shapes, in millimetres. It may carry the
// vector network it was built from, which stays in force only while the
// item's path is still the one derived from it. Large paths are drawn
// simplified to the zoom and filled through a cache of joined subpaths.
class HV_PathItem : public QGraphicsPathItem, public HV_PlotObject
{
public:
    enum { Type = UserType + 9 };

    explicit HV_PathItem(const QPainterPath &path = QPainterPath(), QGraphicsItem *parent = nullptr);

    int type() const override { return Type; }

    // An enclosing group's composite fill or the scene's layer fills paint
    // this item's fill.
    bool fillDrawnElsewhere = false;

    QColor layerColour() const { return m_layerColour; }
    quint64 networkRevision() const { return m_networkRevision; }
    bool isOutlineBatchedByGroup() const { return m_outlineBatchedByGroup; }
    // Set while an enclosing group strokes this item in its batches; the item
    // then paints nothing itself.
    void setOutlineBatchedByGroup(bool batched);

    // Attaches (or replaces) the network and makes the item's path its stroke path.
    void setVectorNetwork(const VectorNetwork &network);
    // Drops the network and shows the given path, as a plain path item.
    void clearVectorNetwork(const QPainterPath &path);
    // The attached network while the path is still derived from it; null otherwise.
    const VectorNetwork *syncedVectorNetwork() const;
    bool hasNetworkInForce() const { return syncedVectorNetwork() != nullptr; }

    // The path to draw at a level of detail (device pixels per item unit).
    QPainterPath displayPath(double levelOfDetail);

    // Repaints the outermost group among the item's ancestors.
    static void updateEnclosingGroup(QGraphicsItem *item);
    // The path with open subpaths joined into closed areas; unjoinable chains
    // are dropped and counted.
    static QPainterPath joinedSubpaths(const QPainterPath &path, int *openCount = nullptr);
    // The same, keeping unjoinable chains open.
    static QPainterPath joinedClosedSubpaths(const QPainterPath &path);

    QRectF boundingRect() const override;
    QPainterPath shape() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

    void applyAppearance(const QColor &layerColour, int renderFlags) override;
    QPainterPath fillPath() const override;
    QPainterPath outlinePath() const override;

protected:
    QVariant itemChange(GraphicsItemChange change, const QVariant &value) override;

private:
    std::optional<VectorNetwork> m_vectorNetwork;
    QPainterPath m_networkStrokePath;
    QPainterPath m_networkFillPath;
    QColor m_layerColour;
    bool m_outlineBatchedByGroup = false;
    quint64 m_networkRevision = 0;
    QPainterPath m_displaySource;
    QPainterPath m_displaySimplified;
    double m_displayTolerance = -1.0;
    QPainterPath m_fillSource;
    QPainterPath m_fillJoined;
};

// The pen a path item is drawn with: its pen in its layer colour, thinned
// while the thin-outline switch is on, in the selection style when it or an
// ancestor is selected.
QPen pathItemPen(const HV_PathItem *item);

// A 64-bit key over everything that decides how the item's fill looks: its
// colour, pen width, selection, brush, render flags, fill rule, network,
// element count, position and transform.
quint64 fillStateKey(const HV_PathItem *item);
