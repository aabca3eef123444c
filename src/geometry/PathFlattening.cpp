/*
 * Converts painter paths into polylines in three ways that share walkPath as the element reader.
 * flattenPath subdivides curves to a fixed tolerance and then joins pieces whose ends nearly
 * touch; flattenPathAdaptive picks a tolerance for each curve and finishes every subpath on its
 * own; flattenPathSampled takes a fixed number of points per cubic. Curve handlers append to the
 * polyline in progress, which already holds the curve's start point, so they add only what follows
 * it. Joining relies on EndpointGrid to find the earliest piece that meets a growing end without
 * comparing all pieces.
 */
#include "geometry/PathFlattening.h"

#include "geometry/GridCell.h"
#include "geometry/PolylineSimplification.h"
#include "geometry/PolylineUtils.h"

#include <QHash>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace {

// Splitting is still allowed at depth 17, so one curve yields at most 2^18 = 262,144 points even
// if it never becomes flat enough.
const int kMaxSubdivisionDepth = 17;

// Distance of c from the line through a and b, or from a when that chord is degenerate.
double controlDistance(const QPointF &c, const QPointF &a, const QPointF &b)
{
    const double chord = pointDistance(a, b);
    if (chord <= 1e-12)
        return pointDistance(c, a);
    // The numerator is twice the area of the triangle a, b, c; divided by its base, the chord, it
    // gives the height of c.
    return std::abs(c.x() * (b.y() - a.y()) - (b.x() - a.x()) * c.y() + b.x() * a.y() - b.y() * a.x()) / chord;
}

QPointF midpoint(const QPointF &a, const QPointF &b)
{
    return QPointF((a.x() + b.x()) / 2, (a.y() + b.y()) / 2);
}

double clampTolerance(double tolerance)
{
    if (tolerance > 0.05)
        return 0.05;
    if (tolerance < 0.0002)
        return 0.0002;
    return tolerance;
}

// Walks the path's elements once. Curves go to the handler: cubic(p0, c1, c2,
// p3, polyline) and quadratic(p0, c, p2, polyline); every finished subpath
// (a non-empty polyline) goes to finish.
template<typename Cubic, typename Quadratic, typename Finish>
void walkPath(const QPainterPath &path, Cubic cubic, Quadratic quadratic, Finish finish)
{
    // QPainterPath also counts as empty when its only element is a move, so such a path yields no
    // polyline.
    if (path.isEmpty())
        return;
    const int n = path.elementCount();
    QPolygonF current;
    int i = 0;
    const QPainterPath::Element first = path.elementAt(0);
    if (first.type == QPainterPath::MoveToElement) {
        current.append(QPointF(first.x, first.y));
        i = 1;
    } else {
        // A path that does not begin with a move is taken to start at the origin.
        current.append(QPointF(0, 0));
    }
    while (i < n) {
        const QPainterPath::Element element = path.elementAt(i);
        switch (element.type) {
        case QPainterPath::MoveToElement:
            if (!current.isEmpty())
                finish(std::move(current));
            // The polyline has just been moved from, so it is given a defined empty value before
            // it takes the new start point.
            current = QPolygonF();
            current.append(QPointF(element.x, element.y));
            ++i;
            break;
        case QPainterPath::LineToElement:
            current.append(QPointF(element.x, element.y));
            ++i;
            break;
        case QPainterPath::CurveToElement: {
            // The element before a curve holds the point where the previous segment ended,
            // whatever its type.
            const QPointF start = i > 0 ? QPointF(path.elementAt(i - 1)) : QPointF(0, 0);
            const auto isData = [&path](int k) {
                return path.elementAt(k).type == QPainterPath::CurveToDataElement;
            };
            // The number of data elements that follow decides the kind of curve: two make a cubic,
            // one a quadratic. The bounds are tested before isData so that no element beyond the
            // path is read.
            if (i + 2 < n && isData(i + 1) && isData(i + 2)) {
                cubic(start, QPointF(element), QPointF(path.elementAt(i + 1)),
                      QPointF(path.elementAt(i + 2)), current);
                i += 3;
            } else if (i + 1 < n && isData(i + 1)) {
                quadratic(start, QPointF(element), QPointF(path.elementAt(i + 1)), current);
                i += 2;
            } else {
                ++i;
            }
            break;
        }
        // A data element reached here belongs to no recognised curve and is passed over.
        case QPainterPath::CurveToDataElement:
            ++i;
            break;
        }
    }
    if (!current.isEmpty())
        finish(std::move(current));
}

void sampleCubic(const QPointF &p0, const QPointF &c1, const QPointF &c2, const QPointF &p3, QPolygonF &out)
{
    const auto lerp = [](const QPointF &a, const QPointF &b, double t) {
        return QPointF(a.x() + (b.x() - a.x()) * t, a.y() + (b.y() - a.y()) * t);
    };
    // Repeated linear interpolation gives the curve point at t. i starts at 1 because p0 is
    // already in the polyline, and i = 100 lands on p3.
    for (int i = 1; i <= 100; ++i) {
        const double t = i / 100.0;
        const QPointF a = lerp(p0, c1, t);
        const QPointF b = lerp(c1, c2, t);
        const QPointF c = lerp(c2, p3, t);
        const QPointF d = lerp(a, b, t);
        const QPointF e = lerp(b, c, t);
        out.append(lerp(d, e, t));
    }
}

} // namespace

void flattenCubic(const QPointF &p0, const QPointF &c1, const QPointF &c2, const QPointF &p3,
                  double tolerance, int depth, QPolygonF &out)
{
    if (depth > kMaxSubdivisionDepth) {
        out.append(p3);
        return;
    }
    const double d1 = controlDistance(c1, p0, p3);
    const double d2 = controlDistance(c2, p0, p3);
    // Adding both control distances is stricter than testing each alone: with tolerance 0.01,
    // distances of 0.004 and 0.005 pass, but 0.006 and 0.006 cause a split.
    if (tolerance >= d1 + d2) {
        out.append(p3);
        return;
    }
    // Halving the control polygon repeatedly splits the curve at t = 0.5. mid lies on the curve
    // and is the end of one half and the start of the other.
    const QPointF m01 = midpoint(p0, c1);
    const QPointF m12 = midpoint(c1, c2);
    const QPointF m23 = midpoint(c2, p3);
    const QPointF a = midpoint(m01, m12);
    const QPointF b = midpoint(m12, m23);
    const QPointF mid = midpoint(a, b);
    // The first half must be done before the second, since points are appended in travel order.
    // Each half adds its own end point, so mid appears once.
    flattenCubic(p0, m01, a, mid, tolerance, depth + 1, out);
    flattenCubic(mid, b, m23, p3, tolerance, depth + 1, out);
}

void flattenQuadratic(const QPointF &p0, const QPointF &c, const QPointF &p2,
                      double tolerance, int depth, QPolygonF &out)
{
    if (depth > kMaxSubdivisionDepth) {
        out.append(p2);
        return;
    }
    // With a single control point its distance alone decides. The curve itself strays at most half
    // that far from the chord.
    if (tolerance >= controlDistance(c, p0, p2)) {
        out.append(p2);
        return;
    }
    const QPointF m0 = midpoint(p0, c);
    const QPointF m1 = midpoint(c, p2);
    const QPointF mid = midpoint(m0, m1);
    flattenQuadratic(p0, m0, mid, tolerance, depth + 1, out);
    flattenQuadratic(mid, m1, p2, tolerance, depth + 1, out);
}

double adaptiveCubicTolerance(const QPointF &p0, const QPointF &c1, const QPointF &c2, const QPointF &p3)
{
    const double control = pointDistance(p0, c1) + pointDistance(c1, c2) + pointDistance(c2, p3);
    // The tolerance is 0.6 % of the curve's length estimate, within fixed limits: a length of 5
    // gives 0.03, anything above about 8.33 gives 0.05 and anything below about 0.033 gives
    // 0.0002.
    return clampTolerance(0.006 * std::max(control, pointDistance(p0, p3)));
}

double adaptiveQuadraticTolerance(const QPointF &p0, const QPointF &c, const QPointF &p2)
{
    const double control = pointDistance(p0, c) + pointDistance(c, p2);
    return clampTolerance(0.006 * std::max(control, pointDistance(p0, p2)));
}

// The two integer arguments have no influence on the result. Because pieces are joined afterwards,
// the result can hold fewer polylines than the path has subpaths, and in another order.
QList<QPolygonF> flattenPath(const QPainterPath &path, int, int)
{
    const double tolerance = 0.01;
    QList<QPolygonF> raw;
    walkPath(
        path,
        [tolerance](const QPointF &p0, const QPointF &c1, const QPointF &c2, const QPointF &p3, QPolygonF &out) {
            flattenCubic(p0, c1, c2, p3, tolerance, 0, out);
        },
        [tolerance](const QPointF &p0, const QPointF &c, const QPointF &p2, QPolygonF &out) {
            flattenQuadratic(p0, c, p2, tolerance, 0, out);
        },
        [&raw](QPolygonF &&polyline) { raw.append(std::move(polyline)); });
    return joinFlattenedPolylines(std::move(raw));
}

QList<QPolygonF> flattenPathAdaptive(const QPainterPath &path)
{
    QList<QPolygonF> result;
    walkPath(
        path,
        [](const QPointF &p0, const QPointF &c1, const QPointF &c2, const QPointF &p3, QPolygonF &out) {
            // The tolerance is chosen once from the whole curve and handed down unchanged through
            // the subdivision.
            flattenCubic(p0, c1, c2, p3, adaptiveCubicTolerance(p0, c1, c2, p3), 0, out);
        },
        [](const QPointF &p0, const QPointF &c, const QPointF &p2, QPolygonF &out) {
            flattenQuadratic(p0, c, p2, adaptiveQuadraticTolerance(p0, c, p2), 0, out);
        },
        [&result](QPolygonF &&polyline) { result.append(finishAdaptivePolyline(std::move(polyline))); });
    return result;
}

namespace {

bool endsMeet(const QPointF &a, const QPointF &b)
{
    return pointsEqual(a, b) || pointDistance(a, b) < 0.1;
}

// The ends of the pieces still waiting to be joined, in cells of 1/8 mm.
// Two ends that meet lie less than 0.1 apart on each axis (pointsEqual only
// reaches farther at coordinates beyond 1e11), so they share a cell or
// neighbour one. Ends too far out for the grid, or not finite, are kept
// aside and looked at by every query. Each cell lists its pieces in list
// order, so the first waiting piece that meets in a cell is that cell's
// earliest.
class EndpointGrid
{
public:
    explicit EndpointGrid(const std::vector<QPolygonF> &pieces)
        : m_pieces(pieces)
        , m_waiting(pieces.size(), true)
    {
        // Indices are added in ascending order, and earliestIn depends on that. A piece whose two
        // ends fall into the same cell is listed there twice. Empty pieces are never listed, so
        // queries can read first and last freely.
        for (int i = 0; i < int(pieces.size()); ++i) {
            const QPolygonF &piece = pieces[size_t(i)];
            if (piece.isEmpty())
                continue;
            cellOf(piece.first()).entries.push_back(i);
            cellOf(piece.last()).entries.push_back(i);
        }
    }

    bool isWaiting(int index) const { return m_waiting[size_t(index)]; }

    void remove(int index)
    {
        // The flag is cleared first because the compaction in dropEntry tests it. The cells are
        // found again from the piece's points, so a piece must be removed before its points are
        // moved away.
        m_waiting[size_t(index)] = false;
        const QPolygonF &piece = m_pieces[size_t(index)];
        if (piece.isEmpty())
            return;
        dropEntry(cellOf(piece.first()));
        dropEntry(cellOf(piece.last()));
    }

    // The earliest waiting piece whose first or last point meets end; -1 when none.
    int firstMeeting(const QPointF &end) const
    {
        // The result for the outside ends becomes the bound for the cells that follow, so the
        // lowest index over all places wins.
        int best = earliestIn(m_outside, end, -1);
        // This test also keeps NaN and huge coordinates away from the conversion to integers in
        // cellKey.
        if (std::abs(end.x()) < queryLimit && std::abs(end.y()) < queryLimit) {
            const GridCell centre = cellKey(end);
            // The partner may lie just across a cell border: x = 0.99 is in column 7 and x = 1.05
            // in column 8. As cells are wider than the meeting distance, one neighbour on each
            // side is enough.
            for (qint64 dx = -1; dx <= 1; ++dx) {
                for (qint64 dy = -1; dy <= 1; ++dy) {
                    const auto it = m_cells.constFind(GridCell{centre.x + dx, centre.y + dy});
                    if (it != m_cells.constEnd())
                        best = earliestIn(*it, end, best);
                }
            }
        }
        return best;
    }

private:
    struct Cell
    {
        std::vector<int> entries;
        int removed = 0;
    };

    static constexpr double cellsPerUnit = 8.0;
    static constexpr double gridLimit = 1e7;
    // An end within 0.1 of a gridded end lies inside this bound.
    static constexpr double queryLimit = gridLimit + 1.0;

    static bool inGrid(const QPointF &p)
    {
        return std::abs(p.x()) < gridLimit && std::abs(p.y()) < gridLimit;
    }

    static GridCell cellKey(const QPointF &p)
    {
        // floor keeps cells equally wide on both sides of zero: -0.05 goes to column -1 and 0.05
        // to column 0.
        return GridCell{qint64(std::floor(p.x() * cellsPerUnit)), qint64(std::floor(p.y() * cellsPerUnit))};
    }

    // Looking up a cell this way creates it when it is absent, and the reference may be
    // invalidated by the next insertion, so it is used at once and not stored.
    Cell &cellOf(const QPointF &p) { return inGrid(p) ? m_cells[cellKey(p)] : m_outside; }

    void dropEntry(Cell &cell)
    {
        // Compacted once half of it is gone, so a scan never wades through
        // more removed entries than waiting ones.
        if (2 * ++cell.removed <= int(cell.entries.size()))
            return;
        // When both ends of a piece share a cell, one compaction can erase both entries. The
        // second call then counts an entry already gone, which only brings the next compaction
        // forward.
        const auto gone = [this](int index) { return !m_waiting[size_t(index)]; };
        cell.entries.erase(std::remove_if(cell.entries.begin(), cell.entries.end(), gone), cell.entries.end());
        cell.removed = 0;
    }

    int earliestIn(const Cell &cell, const QPointF &end, int best) const
    {
        for (const int index : cell.entries) {
            // Entries ascend, so nothing from here on can beat the index already found; -1 means
            // there is none yet.
            if (best >= 0 && index >= best)
                break;
            // The flag must be tested before the points are read, since a piece already taken may
            // have been emptied.
            if (!m_waiting[size_t(index)])
                continue;
            const QPolygonF &piece = m_pieces[size_t(index)];
            if (endsMeet(end, piece.first()) || endsMeet(end, piece.last()))
                return index;
        }
        return best;
    }

    // Only a reference is held, so the vector must outlive the grid and keep its length and order.
    const std::vector<QPolygonF> &m_pieces;
    std::vector<bool> m_waiting;
    QHash<GridCell, Cell> m_cells;
    Cell m_outside;
};

} // namespace

QList<QPolygonF> joinFlattenedPolylines(QList<QPolygonF> polylines)
{
    std::vector<QPolygonF> pieces;
    pieces.reserve(size_t(polylines.size()));
    for (QPolygonF &polyline : polylines)
        pieces.push_back(std::move(polyline));
    polylines.clear();

    // Each piece grows at its end by the earliest waiting piece whose first
    // point (appended as it runs) or else last point (appended reversed)
    // meets that end, until none does.
    EndpointGrid grid(pieces);
    QList<QPolygonF> closed;
    QList<QPolygonF> open;
    for (int head = 0; head < int(pieces.size()); ++head) {
        if (!grid.isWaiting(head))
            continue;
        // Taking the piece out of the grid first keeps it from being joined to itself, and its
        // points are still in place for the lookup.
        grid.remove(head);
        QPolygonF grown = std::move(pieces[size_t(head)]);
        // The guard protects last() from an empty piece. Growth happens only at the end; the start
        // of the polyline stays where it is.
        while (!grown.isEmpty()) {
            const int next = grid.firstMeeting(grown.last());
            if (next < 0)
                break;
            grid.remove(next);
            const QPolygonF &piece = pieces[size_t(next)];
            if (endsMeet(grown.last(), piece.first())) {
                grown += piece;
            } else {
                grown.reserve(grown.size() + piece.size());
                for (int k = piece.size() - 1; k >= 0; --k)
                    grown.append(piece.at(k));
            }
        }

        const int n = grown.size();
        // With three or more points, a gap of 0.005 is closed by repeating the first point, while
        // a gap of 0.05 leaves the polyline open. With just two points that same 0.05 means the
        // piece is dropped.
        const double gap = n > 0 ? pointDistance(grown.first(), grown.last()) : 0.0;
        if (n > 2 && pointsEqual(grown.first(), grown.last())) {
            closed.append(grown);
        } else if (n > 2 && gap < 0.01) {
            grown.append(grown.first());
            closed.append(grown);
        } else if (n == 2 && gap < 0.1) {
            // A scrap too short to cut.
        } else {
            open.append(grown);
        }
    }

    // Closed outlines come first, then open ones, each group in the order in which its first piece
    // appeared.
    QList<QPolygonF> result = closed + open;
    for (QPolygonF &polyline : result) {
        cleanFlattenedPolyline(polyline);
        polyline = simplifyPolyline(polyline, 0.01);
    }
    return result;
}

QPolygonF finishAdaptivePolyline(QPolygonF polyline)
{
    if (polyline.size() <= 1)
        return polyline;
    QPolygonF kept;
    kept.reserve(polyline.size());
    kept.append(polyline.first());
    for (int i = 1; i < polyline.size(); ++i) {
        // The distance is taken from the last kept point, not from the previous one, so tiny steps
        // add up: with steps of 4e-6 along a line the third point, at 1.2e-5, is kept.
        if (pointDistance(kept.last(), polyline.at(i)) > 1e-5)
            kept.append(polyline.at(i));
    }
    if (kept.size() <= 2)
        return kept;
    const double gap = pointDistance(kept.first(), kept.last());
    const QRectF bounds = kept.boundingRect();
    const double diagonal = std::sqrt(bounds.width() * bounds.width() + bounds.height() * bounds.height());
    // The tolerance grows with the size of the shape and is tighter for closed ones: a diagonal of
    // 100 gives 0.005 when closed and 0.012 when open. The lower limit applies to very small
    // shapes.
    const double tolerance = std::max(diagonal * (gap <= 1e-5 ? 5e-5 : 1.2e-4), 1e-5);
    const QPolygonF simplified = simplifyPolyline(kept, tolerance);
    // If simplifying leaves fewer than two points, the unsimplified polyline is returned instead.
    return simplified.size() > 1 ? simplified : kept;
}

// Each cubic adds 100 points whatever its size, so the density depends on the number of curves and
// not on a tolerance. All subpaths are collected before refining, and the second pass works on the
// result of the first.
QList<QPolygonF> flattenPathSampled(const QPainterPath &path)
{
    QList<QPolygonF> raw;
    walkPath(
        path, sampleCubic,
        [](const QPointF &, const QPointF &, const QPointF &, QPolygonF &) {
            // This road does not recognise quadratics.
        },
        [&raw](QPolygonF &&polyline) { raw.append(std::move(polyline)); });
    return getRefinedPolygons_v115(getRefinedPolygons_v115(std::move(raw)));
}
