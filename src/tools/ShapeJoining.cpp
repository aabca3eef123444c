/*
 * Joins open polylines end to end, closes those whose ends come near enough, and turns the shapes
 * into one painter path. closeOpenShapes() repeatedly merges the nearest pair of free ends until
 * none lies within reach, then tidies and closes what is left. Its shapes can then go to
 * buildJoinedPath(), which drops duplicates. Both steps work on copies, so the input stays as it
 * was.
 */
#include "tools/ShapeJoining.h"

#include "geometry/PolylineUtils.h"
#include "tools/JoinInput.h"

#include <QSet>
#include <QStringList>

#include <algorithm>

namespace {

QPointF joinMidpoint(const QPointF &a, const QPointF &b)
{
    return (a + b) / 2.0;
}

bool isJoinableEnd(const QPolygonF &polyline)
{
    return polyline.size() >= 2 && !isClosedPolyline(polyline);
}

// The nearest pair of free ends among the open polylines: the lowest i, then
// the lowest j, then the kind in the order 0 to 3 wins a tie. Kinds: 0 last
// of i to first of j, 1 last to last, 2 first to first, 3 first of i to
// last of j.
struct NearestEnds
{
    int i = -1;
    int j = -1;
    int kind = 0;
    double distance = 1e100;
};

// Compares each pair of open polylines once, so i is below j in the result. With fewer than two
// joinable ones, i and j stay -1.
NearestEnds nearestFreeEnds(const QList<QPolygonF> &polylines)
{
    NearestEnds best;
    const int count = polylines.size();
    for (int i = 0; i < count; ++i) {
        const QPolygonF &a = polylines.at(i);
        if (!isJoinableEnd(a))
            continue;
        for (int j = i + 1; j < count; ++j) {
            const QPolygonF &b = polylines.at(j);
            if (!isJoinableEnd(b))
                continue;
            const double distances[4] = {pointDistance(a.last(), b.first()), pointDistance(a.last(), b.last()),
                                         pointDistance(a.first(), b.first()), pointDistance(a.first(), b.last())};
            for (int kind = 0; kind < 4; ++kind) {
                // The strict comparison lets the first pair found keep a tie, which gives the same
                // join order on each run.
                if (distances[kind] < best.distance) {
                    best.distance = distances[kind];
                    best.i = i;
                    best.j = j;
                    best.kind = kind;
                }
            }
        }
    }
    return best;
}

// Turns the pieces so that the chosen ends meet in the middle. For kind 2, with a from (0, 0) to
// (10, 0) and b from (0, 1) to (0, 9), a is reversed to end at (0, 0), next to b's start. Kind 3
// needs no reversal, just b before a.
QPolygonF mergeNearestEnds(const QPolygonF &a, const QPolygonF &b, int kind, double eps, bool joinWithLine)
{
    switch (kind) {
    case 0:
        return joinPolylines(a, b, eps, joinWithLine);
    case 1:
        return joinPolylines(a, reversedPolyline(b), eps, joinWithLine);
    case 2:
        return joinPolylines(reversedPolyline(a), b, eps, joinWithLine);
    default:
        return joinPolylines(b, a, eps, joinWithLine);
    }
}

QString joinPointText(const QPointF &point)
{
    return QString::number(point.x(), 'f', 6) + QLatin1Char(',') + QString::number(point.y(), 'f', 6);
}

// The same for a shape and its reverse, and for a closed shape read from
// any start: its points from the lowest one, the lesser of both ways round.
QString joinShapeKey(const QPolygonF &shape, bool closed)
{
    const int count = shape.size() - (closed ? 1 : 0);
    int start = 0;
    for (int i = 1; i < count; ++i) {
        const QPointF &point = shape.at(i);
        const QPointF &lowest = shape.at(start);
        if (point.x() < lowest.x() || (qFuzzyCompare(1 + point.x(), 1 + lowest.x()) && point.y() < lowest.y()))
            start = i;
    }
    QStringList forward;
    QStringList backward;
    forward.reserve(count);
    backward.reserve(count);
    for (int k = 0; k < count; ++k) {
        forward << joinPointText(shape.at((start + k) % count));
        // Adding count keeps the index from going negative: with start 1, k 2 and count 4, -1
        // becomes 3.
        backward << joinPointText(shape.at(((start - k) % count + count) % count));
    }
    const QString ahead = forward.join(QLatin1Char('|'));
    const QString back = backward.join(QLatin1Char('|'));
    return back < ahead ? back : ahead;
}

} // namespace

QPolygonF reversedPolyline(const QPolygonF &polyline)
{
    QPolygonF reversed;
    reversed.reserve(polyline.size());
    for (int i = polyline.size() - 1; i >= 0; --i)
        reversed << polyline.at(i);
    return reversed;
}

// With a line, both end points stay and the gap becomes an edge. Otherwise they merge into their
// midpoint: (10, 0) and (10, 2) become (10, 1), and b's first point is skipped.
QPolygonF joinPolylines(const QPolygonF &a, const QPolygonF &b, double eps, bool joinWithLine)
{
    if (a.isEmpty())
        return b;
    if (b.isEmpty())
        return a;
    QPolygonF joined = a;
    joined.reserve(a.size() + b.size());
    if (joinWithLine) {
        joined += b;
    } else {
        joined.last() = joinMidpoint(a.last(), b.first());
        for (int k = 1; k < b.size(); ++k)
            joined << b.at(k);
    }
    return removeNearDuplicatePoints(joined, eps);
}

void closeWithinThreshold(QPolygonF &polyline, double threshold, bool joinWithLine)
{
    // Two points cannot enclose an area, so they are left open.
    if (polyline.size() <= 2 || pointDistance(polyline.first(), polyline.last()) > threshold)
        return;
    if (joinWithLine) {
        polyline << polyline.first();
    } else {
        // The first point moves before it is copied to the last, so both hold exactly the same
        // midpoint.
        polyline.first() = joinMidpoint(polyline.first(), polyline.last());
        polyline.last() = polyline.first();
    }
}

// Returns early on cancel with found set but no shapes, so the caller has to tell a cancelled run
// from an empty one. A null cancel pointer means the run cannot be stopped.
Joined closeOpenShapes(const JoinInput &input, double threshold, bool joinWithLine,
                       const std::atomic<bool> *cancel)
{
    Joined joined;
    joined.found = input.openShapes.size();
    if (input.openShapes.isEmpty() && input.closedShapes.isEmpty())
        return joined;

    // Points nearer than a tenth of the suggested threshold count as duplicates. The lower bound
    // keeps the tolerance above zero when the suggestion is 0.
    const double eps = std::max(0.1 * input.suggestedThreshold, 1e-6);
    const double reach = threshold < 0 ? 0.0 : threshold;
    QList<QPolygonF> working = input.openShapes;
    for (;;) {
        if (cancel && cancel->load())
            return joined;
        if (working.isEmpty())
            break;
        // The search starts afresh after each merge, since the merged piece has new ends. Each
        // merge shortens the list by one, so the loop ends.
        const NearestEnds nearest = nearestFreeEnds(working);
        if (nearest.i < 0 || nearest.distance > reach)
            break;
        QPolygonF merged = mergeNearestEnds(working.at(nearest.i), working.at(nearest.j), nearest.kind, eps,
                                            joinWithLine);
        // A piece closed here no longer counts as joinable, so it takes no part in later merges.
        closeWithinThreshold(merged, reach, joinWithLine);
        working[nearest.i] = std::move(merged);
        // j is greater than i, so removing it leaves the merged piece at its index.
        working.removeAt(nearest.j);
    }

    // Pieces that were never merged have not been cleaned or closed yet; this pass gives them the
    // same treatment.
    for (QPolygonF &polyline : working) {
        polyline = removeNearDuplicatePoints(polyline, eps);
        closeWithinThreshold(polyline, reach, joinWithLine);
        if (isClosedPolyline(polyline))
            ++joined.closedByThreshold;
    }
    joined.remain = working.size() - joined.closedByThreshold;
    joined.shapes = input.closedShapes + working;
    return joined;
}

QPainterPath buildJoinedPath(const QList<QPolygonF> &shapes)
{
    QPainterPath path;
    QSet<QString> keys;
    for (const QPolygonF &shape : shapes) {
        QPolygonF points = removeNearDuplicatePoints(shape, 1e-9);
        if (points.size() < 2)
            continue;
        const bool closed = isClosedPolyline(points);
        // The ends may be merely close; making them equal lets the drawn outline meet exactly.
        if (closed)
            points.last() = points.first();
        // The key ignores direction, so a line drawn from either end is added once. Its
        // coordinates are rounded to six decimals, and shapes that differ by less can share a key.
        const QString key = joinShapeKey(points, closed);
        if (keys.contains(key))
            continue;
        keys.insert(key);
        path.moveTo(points.first());
        for (int k = 1; k < points.size(); ++k)
            path.lineTo(points.at(k));
    }
    return path;
}
