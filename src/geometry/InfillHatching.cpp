/*
 * Cuts closed contours with evenly spaced horizontal rows and returns, per row, the crossing
 * points sorted by x, so that successive pairs bound the stretches inside. Crossings are gathered
 * contour by contour into the rows; then each row is sorted, rescanned slightly beside its line if
 * its count is odd, and freed of near-coincident pairs. Row j of the result belongs to
 * bounds.top() + j * spacing, even when it is empty.
 */
#include "geometry/InfillHatching.h"

#include "geometry/PolylineUtils.h"

#include <QDebug>
#include <QLineF>

#include <algorithm>
#include <cmath>

namespace {

// Counts crossing pairs taken out by removeClosePairs(), summed over calls until reset; rows
// emptied for an odd count are tallied in getInfillLines() instead.
thread_local int t_closePairs = 0;

const double kMaxScanRows = 10000000.0;
const double kCloseCrossing = 0.03;
const double kRescanOffsets[] = {0.003, -0.003, 0.007, -0.007};

// Rows from trunc(ceil(height / spacing) + 1); a quotient of 2^52 or more is
// already integral and is used as it is.
double scanRowCount(double height, double spacing)
{
    // A height of 10 at a spacing of 3 gives 4 + 1 = 5 rows, at 0, 3, 6, 9 and 12, so the last row
    // lies on or past the bottom.
    const double rows = height / spacing;
    const double whole = std::abs(rows) >= 4503599627370496.0 ? rows : std::ceil(rows);
    return std::trunc(whole + 1);
}

void sortByX(QList<QPointF> &points)
{
    std::sort(points.begin(), points.end(), [](const QPointF &a, const QPointF &b) { return a.x() < b.x(); });
}

// Crossings of every contour with the line y = t, from the contours' own points.
QList<QPointF> crossingsAt(const QList<QPolygonF> &contours, double t)
{
    QList<QPointF> points;
    for (const QPolygonF &contour : contours) {
        for (int k = 0; k + 1 < contour.size(); ++k) {
            const QPointF &a = contour.at(k);
            const QPointF &b = contour.at(k + 1);
            // An end exactly at t counts with the larger values, so a closed contour crosses an
            // even number of times. The two ends are known to differ in y here, which keeps the
            // divisor from being zero.
            if ((a.y() >= t) != (b.y() >= t))
                points.append(QPointF(a.x() + (t - a.y()) / (b.y() - a.y()) * (b.x() - a.x()), t));
        }
    }
    sortByX(points);
    return points;
}

void removeClosePairs(QList<QPointF> &row)
{
    int i = 0;
    while (i < row.size() - 1) {
        if (row.at(i + 1).x() - row.at(i).x() < kCloseCrossing) {
            // Taking out both points keeps the count even: 1, 5, 5.02, 9 becomes 1, 9, which
            // bridges the narrow gap. The index stays put because new neighbours have moved into
            // this position.
            row.erase(row.begin() + i, row.begin() + i + 2);
            ++t_closePairs;
        } else {
            ++i;
        }
    }
}

struct Edge
{
    QPointF a;
    QPointF b;
};

} // namespace

void resetDroppedScanRows()
{
    t_closePairs = 0;
}

int droppedScanRows()
{
    return t_closePairs;
}

QList<QList<QPointF>> getInfillLines(const QList<QPolygonF> &input, double spacing, const QRectF &bounds)
{
    // Crossings with NaN coordinates cannot be sorted; such contours lie nowhere.
    QList<QPolygonF> contours;
    contours.reserve(input.size());
    for (const QPolygonF &contour : input) {
        if (hasFiniteCoordinates(contour))
            contours.append(contour);
    }
    if (contours.size() != input.size())
        qWarning() << "getInfillLines(): left out" << input.size() - contours.size()
                   << "contours with non-finite coordinates";

    const double count = scanRowCount(bounds.height(), spacing);
    if (!std::isfinite(count) || count > kMaxScanRows) {
        qWarning().noquote() << QStringLiteral("getInfillLines(): refused: %1 scan rows for a height of %2 mm at a "
                                               "spacing of %3 mm")
                                    .arg(count)
                                    .arg(bounds.height())
                                    .arg(spacing);
        return {};
    }
    if (count <= 0)
        return {};
    const int n = int(count);
    const double top = bounds.top();
    const auto rowY = [top, spacing](int j) { return top + j * spacing; };
    QList<QList<QPointF>> rows;
    rows.reserve(n);
    for (int j = 0; j < n; ++j)
        rows.append(QList<QPointF>());

    QVector<Edge> edges;
    for (const QPolygonF &contour : contours) {
        const QRectF box = contour.boundingRect();
        if (box.width() == 0.0 || box.height() == 0.0)
            continue;
        edges.clear();
        for (int k = 0; k + 1 < contour.size(); ++k)
            edges.append(Edge{contour.at(k), contour.at(k + 1)});

        // Only the rows inside the contour's box; the estimate is widened by
        // one row and every row is still checked exactly.
        const double above = (box.top() - top) / spacing;
        // With top 0 and spacing 2, a box from 3 to 7 gives 1.5 and 3.5, so rows 0 to 5 are tried
        // and rows 2 and 3 pass the exact test.
        const double below = (box.bottom() - top) / spacing;
        const double low = std::floor(std::min(above, below)) - 1;
        const double high = std::ceil(std::max(above, below)) + 1;
        if (!(low <= high))
            continue; // non-finite coordinates lie on no row
        const int first = low < 0 ? 0 : int(std::min(low, double(n)));
        const int last = high > n - 1 ? n - 1 : int(std::max(high, -1.0));
        for (int j = first; j <= last; ++j) {
            const double y = rowY(j);
            if (!box.contains(QPointF(box.left(), y)))
                continue;
            const QLineF scan(QPointF(bounds.left(), y), QPointF(bounds.left() + bounds.width(), y));
            for (Edge &edge : edges) {
                // A vertex exactly on the row would count once or twice
                // depending on its neighbours; nudging it off the row keeps the
                // crossings paired. The nudge stays for later rows.
                if (edge.a.y() == y)
                    edge.a.setY(y + 0.01);
                // Neighbouring edges hold separate copies of their shared vertex, so both ends
                // need the same nudge or the outline would tear open there.
                if (edge.b.y() == y)
                    edge.b.setY(y + 0.01);
                QPointF crossing;
                if (QLineF(edge.a, edge.b).intersects(scan, &crossing) == QLineF::BoundedIntersection)
                    rows[j].append(crossing);
            }
        }
    }

    int dropped = 0;
    for (int j = 0; j < n; ++j) {
        QList<QPointF> &row = rows[j];
        sortByX(row);
        if (row.size() % 2 != 0) {
            bool repaired = false;
            // The first offset with an even count wins, and no crossings at all is also even. The
            // replacement points carry the shifted y, such as 4.003 for a row at 4.
            for (double offset : kRescanOffsets) {
                QList<QPointF> beside = crossingsAt(contours, rowY(j) + offset);
                if (beside.size() % 2 == 0) {
                    row = beside;
                    repaired = true;
                    break;
                }
            }
            if (!repaired) {
                row.clear();
                ++dropped;
                continue;
            }
        }
        removeClosePairs(row);
    }

    if (dropped > 0)
        qWarning() << "getInfillLines(): dropped" << dropped << "of" << n
                   << "scan rows with an odd crossing count -- fill contour is probably not closed";
    return rows;
}
