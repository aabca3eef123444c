/*
 * Gathers item fills into records, merges the records by colour and paints the merged paths.
 * Taking an item also switches off its own fill, so the composite has to be painted for that fill
 * to show. The key grows with each record taken, and its value depends on their order as well as
 * their content.
 */
#include "document/CompositeFill.h"

#include "document/HV_DrawingItem.h"
#include "document/HV_PathItem.h"
#include "document/PathDisplay.h"

#include <QBrush>
#include <QHash>
#include <QPainter>

namespace {

void mixTransform(quint64 &key, const QTransform &t)
{
    for (double term : {t.m11(), t.m12(), t.m21(), t.m22(), t.dx(), t.dy()})
        key = (key ^ cacheKeyTerm(term * 1e6)) * cacheKeyPrime;
}

} // namespace

bool takeCompositeFill(QGraphicsItem *item, const QTransform &toComposite, QList<CompositeFillRecord> &records,
                       quint64 &key)
{
    const quint64 P = cacheKeyPrime;
    if (auto *path = qgraphicsitem_cast<HV_PathItem *>(item)) {
        if (!path->isVisible() || path->brush().style() == Qt::NoBrush) {
            path->fillDrawnElsewhere = false;
            return false;
        }
        path->fillDrawnElsewhere = true;
        records.append({path->fillPath(), displayFillColour(pathItemPen(path).color(), path->renderFlags), toComposite});
        key = (key ^ fillStateKey(path)) * P;
    } else if (auto *drawing = qgraphicsitem_cast<HV_DrawingItem *>(item)) {
        if (!drawing->isVisible() || drawing->brush().style() == Qt::NoBrush) {
            drawing->paintedByGroup = false;
            return false;
        }
        drawing->paintedByGroup = true;
        const QPainterPath fill = drawing->fillPath();
        const QColor colour = displayFillColour(drawing->effectiveColor(), drawing->renderFlags);
        records.append({fill, colour, toComposite});
        key = (key ^ quint64(colour.rgba())) * P;
        // A drawing's shape enters the key as its element count and the size of its control point
        // box.
        key = (key ^ quint64(fill.elementCount())) * P;
        const QRectF r = fill.controlPointRect();
        // Doubling the height term keeps width and height apart: undoubled, the two would cancel
        // out for a square.
        key = (key ^ cacheKeyTerm(1000.0 * r.width()) ^ (2 * cacheKeyTerm(1000.0 * r.height()))) * P;
    } else {
        return false;
    }
    mixTransform(key, toComposite);
    return true;
}

QList<CompositeColourFill> buildCompositeFill(const QList<CompositeFillRecord> &records, double tolerance)
{
    QList<CompositeColourFill> fills;
    QHash<QRgb, int> indexOfColour;
    for (const CompositeFillRecord &record : records) {
        // Alpha is part of the lookup, so one colour at two opacities gives two entries, which do
        // not cut holes in each other.
        const QRgb rgba = record.colour.rgba();
        int index = indexOfColour.value(rgba, -1);
        if (index < 0) {
            index = fills.size();
            indexOfColour.insert(rgba, index);
            CompositeColourFill fill{record.colour, QPainterPath()};
            // A point covered by two shapes of this colour is crossed an even number of times and
            // stays unfilled; a third shape fills it again.
            fill.path.setFillRule(Qt::OddEvenFill);
            fills.append(fill);
        }
        const QPainterPath joined = HV_PathItem::joinedSubpaths(record.path);
        // Simplifying comes before mapping, so the tolerance is measured in item coordinates.
        fills[index].path.addPath(record.transform.map(simplifyForDisplay(joined, tolerance)));
    }
    return fills;
}

void paintCompositeFill(QPainter *painter, const QList<CompositeColourFill> &fills)
{
    for (const CompositeColourFill &fill : fills)
        drawFill(painter, fill.path, QBrush(fill.colour));
}
