/*
 * Fixes the order and direction in which polylines are put out, starting from the origin.
 * getOrderedPolygons1 lets enclosed shapes go first and then picks by distance or by depth, while
 * orderPolygonsNearestFirst goes by distance alone; both are run on small scenes worked out by
 * hand, and emitOrderItems directly on hand-built items. Two further tests use seeded random
 * shapes: one compares the nearest search with a full scan, the other compares findFaceRelations
 * with the analysis kept in the reference namespace.
 */
#include "common/GeometryTestSupport.h"
#include "common/TestMain.h"

#include "geometry/FaceGraph.h"
#include "geometry/PolylineUtils.h"
#include "geometry/TravelOrdering.h"

#include <QQueue>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

// The face analysis as it was before polylines that meet no other were left
// out of its graph; the relations must come out the same.
namespace reference {

bool cancelled(const std::function<bool()> &cancel)
{
    return cancel && cancel();
}

// Looks for vertices that round to the same hundredth of a unit, which is taken as a meeting. Each
// vertex becomes one 64-bit key, the keys are sorted, and equal neighbours mean a possible
// junction. A true answer is only a maybe: two strokes joined end to end also give it, and the
// graph then decides.
bool mayHaveJunction(const QList<QPolygonF> &polylines)
{
    std::vector<quint64> keys;
    int points = 0;
    for (const QPolygonF &polyline : polylines)
        points += polyline.size();
    keys.reserve(size_t(points));
    // The largest signed 32-bit value, reached at about 21.5 million units since coordinates are
    // scaled by 100. The negated comparisons below also send NaN to the graph.
    const double limit = 2147483647.0;
    for (const QPolygonF &polyline : polylines) {
        if (polyline.size() <= 1)
            continue;
        // A closed polyline repeats its first point at the end. Counting it twice would make every
        // ring look like a junction.
        const int count = isClosedPolygon(polyline) ? polyline.size() - 1 : polyline.size();
        quint64 first = 0;
        quint64 previous = 0;
        for (int k = 0; k < count; ++k) {
            const double x = std::round(polyline.at(k).x() * 100);
            const double y = std::round(polyline.at(k).y() * 100);
            if (!(std::abs(x) < limit) || !(std::abs(y) < limit))
                return true; // beyond the packed form: let the graph decide
            // x takes the high 32 bits and y the low ones. Going through quint32 keeps a negative
            // y out of the x half: y = -0.5 becomes -50 and then 4294967246, with no sign bits
            // above it.
            const quint64 key = (quint64(quint32(qint32(qRound64(polyline.at(k).x() * 100)))) << 32)
                | quint32(qint32(qRound64(polyline.at(k).y() * 100)));
            // Successive points of one polyline in the same cell are one stop, not a meeting. In a
            // closed one the last counted point can also fall into the cell of the first, so it is
            // checked against that too.
            if (k == 0)
                first = key;
            else if (key == previous || (count < polyline.size() && k == count - 1 && key == first))
                continue;
            keys.push_back(key);
            previous = key;
        }
    }
    std::sort(keys.begin(), keys.end());
    return std::adjacent_find(keys.cbegin(), keys.cend()) != keys.cend();
}

// Finds which closed polylines lie in faces that polylines enclose together, and returns pairs of
// the enclosed index and a bordering index. It builds one graph from all polylines, then looks for
// faces in two ways: along the chord of an open polyline, and by walking round the faces of the
// graph. Cancelling returns no relations at all, not those found so far.
FaceRelations findFaceRelations(const QList<QPolygonF> &polylines, const std::function<bool()> &cancel)
{
    FaceRelations relations;
    const bool allClosed = std::all_of(polylines.cbegin(), polylines.cend(), isClosedPolygon);
    if (allClosed)
        return relations;

    if (!mayHaveJunction(polylines))
        return relations;

    FaceGraph graph;
    int points = 0;
    for (const QPolygonF &polyline : polylines)
        points += polyline.size();
    graph.reserve(points);
    ClosedCandidates candidates;
    for (int i = 0; i < polylines.size(); ++i) {
        const QPolygonF &polyline = polylines.at(i);
        if (polyline.size() <= 1)
            continue;
        const bool closed = isClosedPolygon(polyline);
        // The left edge comes first in the pair, so the later sort orders the closed polylines
        // from left to right, equal ones by index.
        if (closed)
            candidates.append(qMakePair(polyline.boundingRect().left(), i));
        int w = graph.nodeFor(polyline.at(0));
        for (int k = 0; k + 1 < polyline.size(); ++k) {
            // The closing segment of a ring goes back to the node of the first point, so the ring
            // is closed in the graph whatever node its last point would get.
            const int c = closed && k == polyline.size() - 2 ? graph.nodeFor(polyline.at(0))
                                                             : graph.nodeFor(polyline.at(k + 1));
            if (w != c)
                graph.addEdge(w, c, i);
            w = c;
        }
    }
    if (candidates.isEmpty() || !graph.hasJunction())
        return relations;

    // Comes after the last edge was added and before the outgoing lists and next are read, which
    // the two searches below follow.
    graph.link();
    std::sort(candidates.begin(), candidates.end());

    // Chords: an open polyline bulging to one side, whose ends other
    // polylines join along the straight line between them, closes a face.
    for (int i = 0; i < polylines.size(); ++i) {
        const QPolygonF &polyline = polylines.at(i);
        if (polyline.size() <= 2 || isClosedPolygon(polyline))
            continue;
        if (cancelled(cancel))
            return {};
        const QPointF f = polyline.first();
        const QPointF l = polyline.last();
        const double d = pointDistance(f, l);
        bool left = false;
        bool right = false;
        for (const QPointF &p : polyline) {
            // cross divided by d is the signed distance of p from the chord, so comparing with
            // 0.01 * d allows 0.01 units of wobble. For a chord from (10, 0) to (30, 0) and p =
            // (20, 10), cross is 10 * 20 = 200 against 0.2, which counts as left.
            const double cross = (p.y() - f.y()) * (l.x() - f.x()) - (p.x() - f.x()) * (l.y() - f.y());
            left = left || cross > 0.01 * d;
            right = right || cross < -0.01 * d;
        }
        // Equal flags mean a straight polyline or one that bulges to both sides. With both ends on
        // the same point every cross is 0, so this also keeps d = 0 from reaching the divisions
        // below.
        if (left == right)
            continue;

        const QPointF u((l.x() - f.x()) / d, (l.y() - f.y()) / d);
        const auto along = [&](const QPointF &p) { return (p.x() - f.x()) * u.x() + (p.y() - f.y()) * u.y(); };
        const auto offChord = [&](const QPointF &p) {
            return std::abs((p.x() - f.x()) * u.y() - (p.y() - f.y()) * u.x());
        };
        // If both ends round to one node, target counts as reached from the start: the search
        // takes no step and the polyline alone borders the face.
        const int source = graph.nodeFor(f);
        const int target = graph.nodeFor(l);
        QVector<int> reachedBy(graph.nodeCount(), -1);
        QVector<char> reached(graph.nodeCount(), 0);
        reached[source] = 1;
        QQueue<int> queue;
        queue.enqueue(source);
        // Breadth-first search from one end to the other over edges of other polylines. reachedBy
        // keeps the half-edge that first led to each node.
        while (!queue.isEmpty() && !reached.at(target)) {
            const int node = queue.dequeue();
            const double here = along(graph.position(node));
            for (const int *h = graph.outgoingBegin(node); h != graph.outgoingEnd(node); ++h) {
                const FaceGraph::HalfEdge &edge = graph.halfEdges.at(*h);
                if (edge.polyline == i || reached.at(edge.to))
                    continue;
                const QPointF to = graph.position(edge.to);
                const double ahead = along(to);
                // Each step must advance along the chord, stay within 0.01 of it and not overshoot
                // its end, so the search cannot turn back or go in circles. Written as a negation,
                // the first test also refuses NaN.
                if (!(ahead > here) || ahead > d + 0.01 || offChord(to) > 0.01)
                    continue;
                reached[edge.to] = 1;
                reachedBy[edge.to] = *h;
                queue.enqueue(edge.to);
                if (edge.to == target)
                    break;
            }
        }
        if (!reached.at(target))
            continue;
        // Walks from target back to source and collects the polylines on the way; they border the
        // face together with i, whose outline is then closed along the chord.
        QSet<int> border{i};
        for (int node = target; node != source && reachedBy.at(node) >= 0;) {
            const FaceGraph::HalfEdge &edge = graph.halfEdges.at(reachedBy.at(node));
            border.insert(edge.polyline);
            node = edge.from;
        }
        QPolygonF face = polyline;
        face.append(f);
        relateFace(face, border, polylines, candidates, relations);
    }

    // Faces of the graph bordered by at least two polylines.
    QVector<char> visited(graph.halfEdges.size(), 0);
    // Each half-edge is followed through next until the walk is back where it began. Marking them
    // visited keeps one face from being found again from its other half-edges.
    for (int h0 = 0; h0 < graph.halfEdges.size(); ++h0) {
        if (visited.at(h0))
            continue;
        if (cancelled(cancel))
            return {};
        QPolygonF face;
        QSet<int> border;
        QSet<int> faceNodes;
        double sum = 0.0;
        int h = h0;
        // A consistent linking always returns to h0; the bound only guards the loop.
        for (int steps = 0; steps <= graph.halfEdges.size() && h >= 0; ++steps) {
            visited[h] = 1;
            const FaceGraph::HalfEdge &edge = graph.halfEdges.at(h);
            const QPointF from = graph.position(edge.from);
            const QPointF to = graph.position(edge.to);
            face.append(from);
            // Adds up twice the signed area. The square (0, 0), (1, 0), (1, 1), (0, 1) gives 0 + 1
            // + 1 + 0 = 2, and the same square walked the other way gives -2.
            sum += from.x() * to.y() - to.x() * from.y();
            border.insert(edge.polyline);
            faceNodes.insert(edge.from);
            h = graph.next.at(h);
            if (h == h0)
                break;
        }
        // Kept are walks that came back to h0, enclose positive area, have at least two bordering
        // polylines and visit no node twice. A stroke dangling into a face is walked out and back,
        // so its nodes count twice in face but once in faceNodes, and that face is dropped.
        if (h != h0 || !(sum > 0) || border.size() < 2 || face.size() != faceNodes.size())
            continue;
        face.append(face.first());
        relateFace(face, border, polylines, candidates, relations);
    }
    return relations;
}

} // namespace reference

// Shapes as a job holds them: rings and loose closed shapes, open strokes
// that meet end to end or cross at shared vertices, arcs closed by lines.
QList<QPolygonF> randomShapes(QRandomGenerator &random, bool sharedVertices)
{
    QList<QPolygonF> shapes;
    const int count = 40 + int(random.bounded(80));
    for (int i = 0; i < count; ++i) {
        // Positions lie on a grid of 2.5 units, as do stroke steps and the 5 units between arc
        // ends, so separate shapes can share exact vertices.
        const QPointF at(random.bounded(40) * 2.5, random.bounded(30) * 2.5);
        switch (random.bounded(5)) {
        case 0:
            shapes.append(circle(at, 0.5 + random.bounded(3.0), 8 + int(random.bounded(16))));
            break;
        case 1:
            shapes.append(square(at.x(), at.y(), 1 + random.bounded(6)));
            break;
        case 2: { // an arc from at to at + (5, 0) bulging to one side
            QPolygonF arcPoints;
            const double side = random.bounded(2) ? 1.0 : -1.0;
            for (int k = 0; k <= 8; ++k)
                arcPoints << at + QPointF(2.5 - 2.5 * std::cos(M_PI * k / 8), side * 2.5 * std::sin(M_PI * k / 8));
            arcPoints.last() = at + QPointF(5, 0);
            shapes.append(arcPoints);
            break;
        }
        case 3: // the straight line closing such an arc, or another stroke on the grid
            shapes.append(poly({at + QPointF(5, 0), at}));
            break;
        default: {
            QPolygonF stroke;
            QPointF p = at;
            // The bound is drawn again on each pass, so a stroke has 2 to 5 points, and the number
            // of draws is part of the seeded sequence: changing it changes all later shapes. A
            // step of (0, 0) is possible and repeats a point.
            for (int k = 0; k < 2 + int(random.bounded(4)); ++k) {
                stroke << p;
                p += QPointF(random.bounded(3) * 2.5 - 2.5, random.bounded(3) * 2.5 - 2.5);
            }
            shapes.append(stroke);
            break;
        }
        }
        if (!sharedVertices) // nudged off the grid, so that hardly anything meets
            shapes.last().translate(random.bounded(1000) * 1e-3, random.bounded(1000) * 1e-3);
    }
    return shapes;
}


// Half circle from (10, 0) to (30, 0) bulging towards +y.
QPolygonF arc()
{
    QPolygonF polygon;
    for (int i = 0; i <= 16; ++i) {
        const double angle = M_PI - M_PI * i / 16;
        polygon.append(QPointF(20 + 10 * std::cos(angle), 10 * std::sin(angle)));
    }
    // Sine of M_PI is not quite 0, so the ends are set to equal those of the straight line that
    // closes the region.
    polygon.first() = QPointF(10, 0);
    polygon.last() = QPointF(30, 0);
    return polygon;
}

// Position of the polyline in the output, matched by its bounding box.
int positionOf(const QList<QPolygonF> &output, const QPolygonF &polyline)
{
    // Output may be reversed or start at another corner, which leaves the box unchanged. The first
    // match wins, so shapes in one test need different boxes.
    for (int i = 0; i < output.size(); ++i) {
        if (output.at(i).boundingRect() == polyline.boundingRect())
            return i;
    }
    return -1;
}

// pending is the number of items that have to come out before this one, and successors are the
// indexes that wait for it, so the two have to agree across the items of a test.
OrderItem item(const QPolygonF &polygon, int index, int pending, QSet<int> successors)
{
    OrderItem result;
    result.polygon = polygon;
    result.polygonIndex = index;
    result.bounds = polygon.boundingRect();
    result.pendingCount = pending;
    result.successors = successors;
    return result;
}

} // namespace

class TestTravelOrdering : public QObject
{
    Q_OBJECT
private slots:
    void emptyInput();
    void ringInnerFirst_data();
    void ringInnerFirst();
    void nearestFirstKnowsNoContainment();
    void deepestFirstWithoutDistance();
    void equalEntryDistances();
    void onlyClosedKeepsGreedyOrder();
    void regionClosedByOpenPolylines();
    void regionWithoutJunctionIsNotRelated();
    void neighbourSwapShortensTravel();
    void directContainmentOfOpenShape();
    void cancelAtOnce();
    void cancelDuringEmissionKeepsWhatWasEmitted();
    void cycleIsBroken();
    void nonFinitePolylinesLeftOut();
    void deepNesting();
    void nearestSearchMatchesFullScan();
    void faceRelationsWithoutLonePolylines_data();
    void faceRelationsWithoutLonePolylines();
};

void TestTravelOrdering::emptyInput()
{
    QVERIFY(orderPolygonsNearestFirst({}, {}).isEmpty());
    QVERIFY(getOrderedPolygons1({}, {}, true).isEmpty());
    QVERIFY(getOrderedPolygons1({}, {}, false).isEmpty());
}

void TestTravelOrdering::ringInnerFirst_data()
{
    QTest::addColumn<bool>("distanceMode");
    QTest::newRow("distance") << true;
    QTest::newRow("depth") << false;
}

void TestTravelOrdering::ringInnerFirst()
{
    QFETCH(bool, distanceMode);
    const QPolygonF outer = square(20, 20, 20);
    const QPolygonF inner = square(22, 20, 4);
    const QList<QPolygonF> output = getOrderedPolygons1({outer, inner}, {}, distanceMode);
    QCOMPARE(output.size(), 2);
    if (!distanceMode) {
        QCOMPARE(output, (QList<QPolygonF>() << inner << outer));
        return;
    }
    // Inner entered at its corner nearest the origin, the outer at its corner
    // nearest where the inner one ended.
    QCOMPARE(output.at(0).first(), QPointF(20, 18));
    QCOMPARE(output.at(0).last(), QPointF(20, 18));
    // (10, 10) and (30, 10) are equally far from (20, 18), 100 + 64 = 164 squared; the first of
    // them is expected.
    QCOMPARE(output.at(1).first(), QPointF(10, 10));
    QCOMPARE(output.at(1).size(), 5);
}

void TestTravelOrdering::nearestFirstKnowsNoContainment()
{
    const QPolygonF outer = square(20, 20, 20);
    const QPolygonF inner = square(22, 20, 4);
    const QList<QPolygonF> output = orderPolygonsNearestFirst({inner, outer}, {});
    QCOMPARE(output.size(), 2);
    // The outer corner (10, 10) is 200 from the origin, squared, and the inner corner (20, 18) is
    // 724, so the outer goes first although it contains the other.
    QCOMPARE(output.at(0).first(), QPointF(10, 10));
    QCOMPARE(output.at(1).boundingRect(), inner.boundingRect());
    QCOMPARE(output.at(1).first(), QPointF(20, 18));
    // Empty polylines are left out.
    QCOMPARE(orderPolygonsNearestFirst({QPolygonF(), inner}, {}).size(), 1);
}

void TestTravelOrdering::deepestFirstWithoutDistance()
{
    const QPolygonF outer0 = square(50, 50, 20);
    const QPolygonF inner1 = square(50, 50, 5);
    const QPolygonF outer2 = square(0, 0, 20);
    const QPolygonF inner3 = poly({QPointF(1, 1), QPointF(2, 1), QPointF(1, 3), QPointF(1, 1)});
    const QList<QPolygonF> output = getOrderedPolygons1({outer0, inner1, outer2, inner3}, {}, false);
    QCOMPARE(output, (QList<QPolygonF>() << inner1 << inner3 << outer0 << outer2));
}

void TestTravelOrdering::equalEntryDistances()
{
    // Both lines begin 10 units from the origin, so only the place in the input can decide, and
    // the earlier one wins.
    const QPolygonF a = poly({QPointF(10, 0), QPointF(20, 0)});
    const QPolygonF b = poly({QPointF(0, 10), QPointF(0, 20)});
    QCOMPARE(getOrderedPolygons1({b, a}, {}, true).first(), b);
    QCOMPARE(getOrderedPolygons1({a, b}, {}, true).first(), a);
    QCOMPARE(orderPolygonsNearestFirst({b, a}, {}).first(), b);
    QCOMPARE(orderPolygonsNearestFirst({a, b}, {}).first(), a);
}

void TestTravelOrdering::onlyClosedKeepsGreedyOrder()
{
    QList<QPolygonF> input;
    // The multipliers scatter twelve small squares so that none holds another; with no precedence
    // to keep, both functions must agree.
    for (int i = 0; i < 12; ++i)
        input.append(square((i * 37) % 100, (i * 53) % 90, 3));
    const QList<QPolygonF> constrained = getOrderedPolygons1(input, {}, true);
    QCOMPARE(constrained, orderPolygonsNearestFirst(input, {}));
}

void TestTravelOrdering::regionClosedByOpenPolylines()
{
    const QPolygonF circleInside = circle(QPointF(20, 4), 2);
    const QPolygonF arcXY = arc();
    const QPolygonF lineYX = poly({QPointF(30, 0), QPointF(10, 0)});
    // Touches the arc and the line at (10, 0). This third polyline makes the point a junction,
    // without which no face is looked for.
    const QPolygonF third = poly({QPointF(10, 0), QPointF(10, -10)});
    const QList<QPolygonF> input{arcXY, lineYX, circleInside, third};

    const FaceRelations relations = findFaceRelations(input, {});
    QVERIFY(relations.contains(qMakePair(2, 0)));
    QVERIFY(relations.contains(qMakePair(2, 1)));
    QVERIFY(!relations.contains(qMakePair(2, 3)));

    for (bool distanceMode : {true, false}) {
        const QList<QPolygonF> output = getOrderedPolygons1(input, {}, distanceMode);
        QCOMPARE(output.size(), 4);
        const int circleAt = positionOf(output, circleInside);
        QVERIFY(circleAt >= 0);
        QVERIFY(circleAt < positionOf(output, arcXY));
        QVERIFY(circleAt < positionOf(output, lineYX));
    }
    // Distance mode: the third line, entered at X, still comes first.
    QCOMPARE(positionOf(getOrderedPolygons1(input, {}, true), third), 0);
}

void TestTravelOrdering::regionWithoutJunctionIsNotRelated()
{
    const QPolygonF circleInside = circle(QPointF(20, 4), 2);
    const QList<QPolygonF> input{arc(), poly({QPointF(30, 0), QPointF(10, 0)}), circleInside};
    QVERIFY(findFaceRelations(input, {}).isEmpty());
    const QList<QPolygonF> output = getOrderedPolygons1(input, {}, true);
    QCOMPARE(output.size(), 3);
    // Distance alone decides: both open polylines are entered at X, nearer than the circle.
    QCOMPARE(positionOf(output, circleInside), 2);
}

void TestTravelOrdering::neighbourSwapShortensTravel()
{
    // The region scene gives face relations, so the swaps run. Beyond it,
    // the greedy tour takes a, then b, then c; b before a saves travel.
    const QPolygonF circleInside = circle(QPointF(20, 4), 2);
    const QPolygonF arcXY = arc();
    const QPolygonF lineYX = poly({QPointF(30, 0), QPointF(10, 0)});
    // From (42, 0) greedy order travels 1 to a, about 3.6 to b and 11.0 to c, 15.7 in all. Taking
    // b first travels 1.5, then about 5.1 to the far end of a, then 1 to c, 7.6 in all.
    const QPolygonF start = poly({QPointF(41, 0), QPointF(42, 0)});
    const QPolygonF a = poly({QPointF(43, 0), QPointF(43, 5)});
    const QPolygonF b = poly({QPointF(42, 1.5), QPointF(42, 10)});
    const QPolygonF c = poly({QPointF(43, -1), QPointF(50, -1)});
    const QList<QPolygonF> input{arcXY, lineYX, circleInside, poly({QPointF(10, 0), QPointF(10, -10)}), start, a, b, c};

    const QList<QPolygonF> output = getOrderedPolygons1(input, {}, true);
    QCOMPARE(output.size(), input.size());
    for (const QPolygonF &polyline : input)
        QVERIFY(positionOf(output, polyline) >= 0);
    QVERIFY(positionOf(output, b) < positionOf(output, a));
    QCOMPARE(output.at(positionOf(output, b)), b);
    QCOMPARE(output.at(positionOf(output, a)), poly({QPointF(43, 5), QPointF(43, 0)}));
    QVERIFY(positionOf(output, circleInside) < positionOf(output, arcXY));
    QVERIFY(positionOf(output, circleInside) < positionOf(output, lineYX));
    // A swap changes where the following polyline is entered, so each one must still start at the
    // end that suits its predecessor.
    for (int i = 1; i < output.size(); ++i)
        QCOMPARE(output.at(i), orientFrom(output.at(i), output.at(i - 1).last()));

    // Without the junction there are no face relations and no swaps.
    QList<QPolygonF> withoutJunction = input;
    withoutJunction.removeAt(3);
    const QList<QPolygonF> greedy = getOrderedPolygons1(withoutJunction, {}, true);
    QVERIFY(positionOf(greedy, a) < positionOf(greedy, b));
}

void TestTravelOrdering::directContainmentOfOpenShape()
{
    // An open stroke inside a closed outline is cut before it.
    const QPolygonF outline = square(10, 10, 20);
    const QPolygonF stroke = poly({QPointF(30, 0.2), QPointF(19, 2), QPointF(19, 5)});
    const QPolygonF inside = poly({QPointF(1, 1), QPointF(5, 5), QPointF(9, 1)});
    const QList<QPolygonF> output = getOrderedPolygons1({outline, stroke, inside}, {}, true);
    QCOMPARE(output.size(), 3);
    QVERIFY(positionOf(output, inside) < positionOf(output, outline));
}

void TestTravelOrdering::cancelAtOnce()
{
    const QList<QPolygonF> input{square(0, 0, 10), square(0, 0, 4), poly({QPointF(30, 30), QPointF(40, 40)})};
    int polls = 0;
    const auto cancel = [&polls] {
        ++polls;
        return true;
    };
    QVERIFY(getOrderedPolygons1(input, cancel, true).isEmpty());
    QCOMPARE(polls, 1);
    QVERIFY(orderPolygonsNearestFirst(input, cancel).isEmpty());
    // An empty callback never stops.
    QCOMPARE(getOrderedPolygons1(input, std::function<bool()>(), true).size(), 3);
}

void TestTravelOrdering::cancelDuringEmissionKeepsWhatWasEmitted()
{
    QVector<OrderItem> items{item(square(0, 0, 2), 0, 0, {}), item(square(10, 0, 2), 1, 0, {}),
                             item(square(20, 0, 2), 2, 0, {})};
    int polls = 0;
    QList<QPolygonF> output;
    QVector<int> order;
    bool broken = false;
    // Polls 1 and 2 let two items through and poll 3 stops. The call returns false but keeps what
    // it has put out.
    QVERIFY(!emitOrderItems(items, true, [&polls] { return ++polls > 2; }, output, order, &broken));
    QCOMPARE(output.size(), 2);
    QCOMPARE(order, (QVector<int>{0, 1}));
    QVERIFY(!broken);

    // The counter goes on from 3: poll 4 passes and poll 5 stops, which leaves one polyline.
    QList<QPolygonF> nearest = orderPolygonsNearestFirst({square(0, 0, 2), square(10, 0, 2), square(20, 0, 2)},
                                                         [&polls] { return ++polls > 4; });
    QCOMPARE(nearest.size(), 1);
}

void TestTravelOrdering::cycleIsBroken()
{
    // 0 before 1, 1 before 2, 2 before 1: items 1 and 2 wait for each other.
    QVector<OrderItem> items{item(square(0, 0, 2), 0, 0, {1}), item(square(10, 0, 2), 1, 2, {2}),
                             item(square(20, 0, 2), 2, 1, {1})};
    QList<QPolygonF> output;
    QVector<int> order;
    bool broken = false;
    // The message must be announced before the call, and the test fails if it never comes.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("precedence cycle broken at polyline 1"));
    QVERIFY(emitOrderItems(items, true, {}, output, order, &broken));
    QVERIFY(broken);
    QCOMPARE(order, (QVector<int>{0, 1, 2}));
    QCOMPARE(output.size(), 3);

    // Depth mode picks the deepest remaining item to release.
    QVector<OrderItem> deep{item(square(0, 0, 2), 0, 1, {1}), item(square(10, 0, 2), 1, 1, {0})};
    deep[1].depth = 3;
    output.clear();
    order.clear();
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("precedence cycle broken at polyline 1"));
    QVERIFY(emitOrderItems(deep, false, {}, output, order, &broken));
    QCOMPARE(order, (QVector<int>{1, 0}));
}

void TestTravelOrdering::nonFinitePolylinesLeftOut()
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Both finite squares are centred on (5, 5). The larger has its corner (1, 1) nearer the
    // origin, so the small one comes first only because it lies inside.
    const QList<QPolygonF> input{poly({QPointF(nan, 1), QPointF(2, 2), QPointF(3, 1)}), square(5, 5, 2),
                                 poly({QPointF(inf, 0), QPointF(1, 1)}), square(5, 5, 8)};
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("left out 2 polylines with non-finite coordinates"));
    const QList<QPolygonF> ordered = getOrderedPolygons1(input, {}, true);
    QCOMPARE(ordered.size(), 2);
    QCOMPARE(ordered.at(0).boundingRect(), square(5, 5, 2).boundingRect());
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("left out 2 polylines with non-finite coordinates"));
    QCOMPARE(orderPolygonsNearestFirst(input, {}).size(), 2);
}

void TestTravelOrdering::deepNesting()
{
    QList<QPolygonF> input;
    // Concentric squares with sides from 1 to 1000, so each has to wait for all smaller ones.
    for (int i = 0; i < 1000; ++i)
        input.append(square(0, 0, 1 + i));
    const QList<QPolygonF> output = getOrderedPolygons1(input, {}, true);
    QCOMPARE(output.size(), 1000);
    for (int i = 0; i < 1000; ++i)
        QCOMPARE(output.at(i).boundingRect(), input.at(i).boundingRect());
}

void TestTravelOrdering::nearestSearchMatchesFullScan()
{
    // Many free shapes, some at equal distances: the indexed nearest search
    // must pick exactly what a scan of every ready shape picks.
    QRandomGenerator random(7);
    QList<QPolygonF> shapes;
    for (int i = 0; i < 600; ++i) {
        const QPointF at(random.bounded(200), random.bounded(120));
        const double size = 0.5 + random.bounded(6);
        if (i % 3 == 0)
            shapes.append(poly({at, at + QPointF(size, 0), at + QPointF(size, size)}));
        else if (i % 7 == 0)
            shapes.append(square(at.x(), at.y(), 150)); // large boxes take the slow road
        else
            shapes.append(square(at.x(), at.y(), size));
    }
    // No item is pending, so all are ready from the start and containment plays no part in either
    // result.
    QVector<OrderItem> items;
    for (int i = 0; i < shapes.size(); ++i)
        items.append(item(shapes.at(i), i, 0, {}));
    QList<QPolygonF> output;
    QVector<int> order;
    QVERIFY(emitOrderItems(items, true, {}, output, order, nullptr));

    QList<QPolygonF> expected;
    QVector<bool> taken(shapes.size(), false);
    QPointF position(0, 0);
    for (int step = 0; step < shapes.size(); ++step) {
        int best = -1;
        double bestDistance = 0;
        for (int i = 0; i < shapes.size(); ++i) {
            if (taken.at(i))
                continue;
            const QPointF entry = nearestVertex(shapes.at(i), position);
            const double d = (entry.x() - position.x()) * (entry.x() - position.x())
                + (entry.y() - position.y()) * (entry.y() - position.y());
            // Strictly less keeps the lowest index on a tie.
            if (best < 0 || d < bestDistance) {
                best = i;
                bestDistance = d;
            }
        }
        taken[best] = true;
        expected.append(orientFrom(shapes.at(best), position));
        // The next search starts where this polyline ends: the far end of an open one, the entry
        // corner of a closed one.
        position = expected.last().last();
    }
    QCOMPARE(output, expected);
}

void TestTravelOrdering::faceRelationsWithoutLonePolylines_data()
{
    QTest::addColumn<bool>("sharedVertices");
    QTest::newRow("shared vertices") << true;
    QTest::newRow("hardly any shared vertex") << false;
}

void TestTravelOrdering::faceRelationsWithoutLonePolylines()
{
    QFETCH(bool, sharedVertices);
    QRandomGenerator random(sharedVertices ? 31 : 32);
    int related = 0;
    for (int round = 0; round < 40; ++round) {
        QList<QPolygonF> shapes = randomShapes(random, sharedVertices);
        if (round % 5 == 0) { // a lone open stroke whose ends round to one node, around a circle
            // In hundredths the ends are 20000.4 and 19999.6, both 20000, and 0.4 and -0.4, both
            // 0. The stroke thus meets itself in the graph without meeting another, far to the
            // right of the random shapes, which stay below x = 110.
            shapes.append(poly({QPointF(200.004, 0.004), QPointF(203, 2), QPointF(204, 0), QPointF(202, -2),
                                QPointF(199.996, -0.004)}));
            shapes.append(circle(QPointF(202.8, 0), 0.3));
        }
        const FaceRelations relations = findFaceRelations(shapes, {});
        QCOMPARE(relations, reference::findFaceRelations(shapes, {}));
        related += relations.size();
    }
    // The inputs do close faces, so that the comparison means something.
    QVERIFY(!sharedVertices || related > 0);
}

INKVANE_TEST_MAIN(TestTravelOrdering)
#include "tst_travelordering.moc"
