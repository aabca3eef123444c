#pragma once

#include <QList>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>

// Horizontal scan rows over bounds, spacing apart from bounds.top: per row the
// crossings with the closed contours, sorted by x, in inside/outside pairs.
// Rows that cannot be paired are repaired by scanning just beside them or
// emptied (one warning names how many); crossing pairs closer than 0.03 mm are
// removed and counted on the calling thread. A row count that is not finite or
// beyond 10,000,000 is refused with a warning and gives no rows.
QList<QList<QPointF>> getInfillLines(const QList<QPolygonF> &contours, double spacing, const QRectF &bounds);

// The calling thread's count of close crossing pairs removed by getInfillLines.
void resetDroppedScanRows();
int droppedScanRows();
