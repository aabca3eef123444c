/*
 * Places the files of a batch by their extents and words the warning for artwork that does not fit
 * the bed. The layout first fills rows from the origin, then shifts all slots together, and last
 * turns each slot into an offset from the file's own corner.
 */
#include "io/ImportLayout.h"

#include <QCoreApplication>

#include <algorithm>

namespace {

constexpr double kNoRowLimit = 1e12;
constexpr double kBedTolerance = 0.001;

} // namespace

QList<QPointF> layoutImportedFiles(const QList<QRectF> &extents, const ImportLayoutParams &params)
{
    QList<QPointF> offsets;
    if (params.placement == AsInFile) {
        for (int i = 0; i < extents.size(); ++i)
            offsets.append(QPointF(0, 0));
        return offsets;
    }

    // Without a known bed width everything goes in one row.
    const double rowLimit = params.bedRect.width() > 0 ? params.bedRect.width() : kNoRowLimit;
    QList<QPointF> slotPositions;
    double x = 0;
    double y = 0;
    double bottom = 0;
    QRectF united;
    for (int i = 0; i < extents.size(); ++i) {
        const QRectF &extent = extents.at(i);
        slotPositions.append(QPointF(x, y));
        united |= QRectF(x, y, extent.width(), extent.height());
        // The last file has no successor to measure for a wrap.
        if (i == extents.size() - 1)
            break;
        x += extent.width() + params.gapMm;
        bottom = std::max(bottom, y + extent.height());
        // A file that ends exactly at the limit stays in the row.
        if (x > 0 && x + extents.at(i + 1).width() > rowLimit) {
            x = 0;
            y = bottom + params.gapMm;
        }
    }

    QPointF shift;
    switch (params.placement) {
    case BedTopLeft:
        shift = params.bedRect.topLeft();
        break;
    case ViewCentre:
    case CentreOnPoint:
        shift = params.anchorMm - united.center();
        break;
    default:
        break;
    }

    // Subtracting the extent's corner cancels the file's own position: a corner at (20, 30) bound
    // for (5, 5) gets the offset (-15, -25).
    for (int i = 0; i < extents.size(); ++i)
        offsets.append(slotPositions.at(i) + shift - extents.at(i).topLeft());
    return offsets;
}

QString checkArtworkAgainstBed(const QRectF &area, const QRectF &bed)
{
    if (bed.width() <= 0 || bed.height() <= 0)
        return {};
    // Only an area without both width and height is passed over; a single straight line is still
    // checked.
    if (area.width() == 0 && area.height() == 0)
        return {};
    if (area.width() > bed.width() + kBedTolerance || area.height() > bed.height() + kBedTolerance) {
        return QCoreApplication::translate("ImportLayout",
                                           "%1 x %2 mm is larger than the %3 x %4 mm bed. It was not resized.")
            .arg(area.width(), 0, 'f', 2)
            .arg(area.height(), 0, 'f', 2)
            .arg(bed.width(), 0, 'f', 2)
            .arg(bed.height(), 0, 'f', 2);
    }
    // Compared edge by edge: Qt's own containment test refuses a line-thin area.
    const QRectF grown = bed.adjusted(-kBedTolerance, -kBedTolerance, kBedTolerance, kBedTolerance);
    const QRectF a = area.normalized();
    if (a.left() < grown.left() || a.top() < grown.top() || a.right() > grown.right()
        || a.bottom() > grown.bottom())
        return QCoreApplication::translate("ImportLayout", "Part of the artwork is outside the bed.");
    return {};
}
