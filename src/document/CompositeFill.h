#pragma once

#include <QColor>
#include <QList>
#include <QPainterPath>
#include <QTransform>
#include <QtGlobal>

class QGraphicsItem;
class QPainter;

// The fills of many path and drawing items painted as one odd-even region
// per colour, so that where shapes of one colour overlap the canvas shows a
// hole. Groups build one over their members, the document scene one over
// its top-level objects.

// One item's fill on its way into a composite: its fill path in item
// coordinates, its fill colour, and the map into the composite's coordinates.
struct CompositeFillRecord
{
    QPainterPath path;
    QColor colour;
    QTransform transform;
};

// One colour of a built composite.
struct CompositeColourFill
{
    QColor colour;
    QPainterPath path;
};

// Takes a visible, brushed path or drawing item into a composite: the item
// stops painting its own fill, its record is appended and its key terms are
// mixed into `key`. A path or drawing item without a brush (or hidden) is
// told to paint its fill itself again. Returns whether a record was taken;
// always false for other kinds of item.
bool takeCompositeFill(QGraphicsItem *item, const QTransform &toComposite, QList<CompositeFillRecord> &records,
                       quint64 &key);

// One entry per colour in the order colours first appear; each record's fill
// joined, simplified at the tolerance and mapped into the composite.
QList<CompositeColourFill> buildCompositeFill(const QList<CompositeFillRecord> &records, double tolerance);

// Fills each entry in its colour, without a pen.
void paintCompositeFill(QPainter *painter, const QList<CompositeColourFill> &fills);
