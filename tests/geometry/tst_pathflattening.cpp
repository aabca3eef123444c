/*
 * Checks how painter paths become polylines, in a joining, an adaptive and a sampled variant. The
 * joining one links strokes whose ends nearly meet, closes small gaps, drops short scraps and
 * lists closed polylines before open ones; the adaptive one keeps every subpath by itself and in
 * order. Small drawn paths pin these rules and their distances. The joining step is also run
 * against referenceJoin, a simple scan kept here, on seeded random pieces and on a path of many
 * circles, and both must agree to the last bit.
 */
#include "common/GeometryTestSupport.h"
#include "common/TestMain.h"

#include "geometry/PathFlattening.h"
#include "geometry/PolylineSimplification.h"
#include "geometry/PolylineUtils.h"

#include <QRandomGenerator>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// The joining step as it was with a plain scan from the front after every
// join: the grid of ends must pick exactly the pieces this picks.
QList<QPolygonF> referenceJoin(QList<QPolygonF> polylines)
{
    // Takes the first remaining polyline, extends it at its last point for as long as some other
    // piece meets that point, then files it as closed, open or scrap. Growth is at the last point
    // only, so the order of the input decides the result.
    QList<QPolygonF> closed;
    QList<QPolygonF> open;
    const auto meets = [](const QPointF &a, const QPointF &b) {
        // pointsEqual is asked as well as the distance because for very large coordinates it
        // accepts points more than 0.1 apart. A NaN distance fails the comparison and so does not
        // meet by it.
        return pointsEqual(a, b) || pointDistance(a, b) < 0.1;
    };
    while (!polylines.isEmpty()) {
        QPolygonF grown = polylines.takeFirst();
        // An empty polyline has no last point to grow from, so it skips the joining and ends up
        // among the open ones.
        bool joined = !grown.isEmpty();
        while (joined) {
            joined = false;
            for (int i = 0; i < polylines.size(); ++i) {
                const QPolygonF &candidate = polylines.at(i);
                if (candidate.isEmpty())
                    continue;
                // The candidate's start is tried before its end, so a piece that fits both ways is
                // joined forwards. Swapping the two tests would change which way such pieces run.
                if (meets(grown.last(), candidate.first())) {
                    grown += polylines.takeAt(i);
                    joined = true;
                    // takeAt has shifted the list and ended the life of candidate, so the scan
                    // must start again from the front with the new last point.
                    break;
                }
                if (meets(grown.last(), candidate.last())) {
                    const QPolygonF reversed = polylines.takeAt(i);
                    grown.reserve(grown.size() + reversed.size());
                    // Appended from last point to first, so that the end that met comes next and
                    // the far end becomes the new last point.
                    for (int k = reversed.size() - 1; k >= 0; --k)
                        grown.append(reversed.at(k));
                    joined = true;
                    break;
                }
            }
        }

        // Only more than two points can count as closed. Equal ends are kept as they are, and a
        // gap below 0.01 is closed by repeating the first point. A gap of 0.05 stays open with
        // three points but is dropped as a scrap with two. Empty and one-point polylines go to the
        // open list.
        const int n = grown.size();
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

    QList<QPolygonF> result = closed + open;
    for (QPolygonF &polyline : result) {
        cleanFlattenedPolyline(polyline);
        polyline = simplifyPolyline(polyline, 0.01);
    }
    return result;
}

// Equal polyline for polyline to the last bit, NaN included.
bool sameBits(const QList<QPolygonF> &a, const QList<QPolygonF> &b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        const QPolygonF &p = a.at(i);
        const QPolygonF &q = b.at(i);
        // Compares bytes because == on QPointF is approximate and would find a NaN different from
        // itself. The size check comes first so that memcmp does not read past the shorter
        // polyline.
        if (p.size() != q.size() || std::memcmp(p.constData(), q.constData(), size_t(p.size()) * sizeof(QPointF)) != 0)
            return false;
    }
    return true;
}

// Needs at least one point, since first() is called unconditionally.
QPainterPath polylinePath(const QPolygonF &points)
{
    QPainterPath path;
    path.moveTo(points.first());
    for (int i = 1; i < points.size(); ++i)
        path.lineTo(points.at(i));
    return path;
}

enum class PieceKind { Lattice, Rings, NearJoiningDistance, FarAndOdd };

// Offsets that sit on both sides of the joining distance and of pointsEqual.
QPointF nearOffset(QRandomGenerator &random)
{
    static const double lengths[] = {0.0, 1e-13, 0.005, 0.05, 0.0999999, 0.1, 0.1000001, 0.3};
    // The bound has to match the number of lengths above.
    const double length = lengths[random.bounded(8)];
    switch (random.bounded(4)) {
    case 0:
        return QPointF(length, 0);
    case 1:
        return QPointF(0, -length);
    case 2:
        // The factor sqrt(0.5) on both axes keeps the diagonal offset at the chosen length, so it
        // tests the same distance as the straight ones.
        return QPointF(length * std::sqrt(0.5), length * std::sqrt(0.5));
    default:
        return QPointF(-length, 0);
    }
}

// Builds 50 to 549 pieces of one kind. Every draw comes from the generator passed in, so the seed
// and the order of the calls fix the result; adding or moving a draw changes all the later pieces.
QList<QPolygonF> randomPieces(QRandomGenerator &random, PieceKind kind)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    QList<QPolygonF> pieces;
    const int count = 50 + int(random.bounded(500));
    for (int i = 0; i < count; ++i) {
        QPolygonF piece;
        switch (kind) {
        case PieceKind::Lattice: {
            // Strokes between the points of a small lattice: ends meet in
            // crowds, forwards and backwards, and chains close on themselves.
            const int points = 2 + int(random.bounded(3));
            for (int k = 0; k < points; ++k)
                piece << QPointF(int(random.bounded(6)), int(random.bounded(6)));
            break;
        }
        case PieceKind::Rings: {
            // The merged fill of small circles, some cut open, with starts
            // that crowd where circles touch.
            const QPointF centre(random.bounded(20.0), random.bounded(20.0));
            const double radius = 0.02 + random.bounded(0.5);
            const int corners = 6 + int(random.bounded(20));
            // One ring in four loses 0 to 2 of its last sides. With 6 corners and 2 sides lost, k
            // runs from 0 to 4, which gives five points ending at 240 degrees. A full ring repeats
            // its first corner as the last point, equal up to rounding.
            const int drawn = random.bounded(4) == 0 ? corners - int(random.bounded(3)) : corners;
            for (int k = 0; k <= drawn; ++k) {
                const double angle = 2 * M_PI * k / corners;
                piece << centre + QPointF(radius * std::cos(angle), radius * std::sin(angle));
            }
            break;
        }
        case PieceKind::NearJoiningDistance: {
            // Chains of strokes whose ends miss each other by the joining
            // distance give or take a hair, on cell borders of every size.
            const QPointF start = pieces.isEmpty() || random.bounded(5) == 0
                ? QPointF(random.bounded(40) * 0.125, random.bounded(40) * 0.125)
                : pieces.at(int(random.bounded(pieces.size()))).last();
            // Unless it starts afresh on the 0.125 grid, the piece begins a small offset from the
            // last point of an earlier one. Calling last() there is fine because each piece of
            // this kind has at least two points.
            piece << start + nearOffset(random);
            piece << piece.last() + QPointF(random.bounded(2.0) - 1.0, random.bounded(2.0) - 1.0);
            // Half of the pieces return to near their start, which exercises the closing rule on
            // three points.
            if (random.bounded(2))
                piece << start + nearOffset(random);
            // Reversing a third of them makes some ends meet last to last, the case that is joined
            // backwards.
            if (random.bounded(3) == 0)
                std::reverse(piece.begin(), piece.end());
            break;
        }
        case PieceKind::FarAndOdd: {
            // Empty and one-point pieces, coordinates far out where pointsEqual
            // reaches beyond the joining distance, ends across ±1e7, and
            // points that are not finite.
            static const double bases[] = {0.0, 1e7, -1e7, 1e12, -3e13, 1e300};
            const double base = bases[random.bounded(6)];
            // The spread grows with the base so that the points still differ in a double but lie
            // close for their size: 3e-5 at 1e7, well inside the joining distance, and 3 at 1e12,
            // beyond it.
            const double spread = base == 0.0 ? 3.0 : std::abs(base) * 3e-12;
            const int points = int(random.bounded(4));
            for (int k = 0; k < points; ++k) {
                const double roll = random.bounded(20);
                // Two rolls in twenty give an x that is NaN or minus infinity; y stays finite.
                const double x = roll == 0 ? nan : roll == 1 ? -inf : base + random.bounded(spread) - spread / 2;
                piece << QPointF(x, base + random.bounded(spread) - spread / 2);
            }
            break;
        }
        }
        pieces << piece;
    }
    return pieces;
}

} // namespace

// The joining tests use flattenPath or joinFlattenedPolylines, and the tests named adaptive use
// flattenPathAdaptive, which neither joins nor reorders.
class TestPathFlattening : public QObject
{
    Q_OBJECT
private slots:
    void emptyPath();
    void circleIsOneClosedPolyline();
    void circleWithinTolerance();
    void nearlyClosedEnds_data();
    void nearlyClosedEnds();
    void shortScrap();
    void joinsStrokes_data();
    void joinsStrokes();
    void farStrokesStaySeparate();
    void closedBeforeOpen();
    void zeroHeightRectangle();
    void adaptiveTolerance_data();
    void adaptiveTolerance();
    void adaptiveKeepsSubpathsInOrder();
    void adaptiveDropsCoincidentPoints();
    void subdivisionDepthLimit();
    void sampledRoad();
    void joinMatchesFrontScan_data();
    void joinMatchesFrontScan();
    void flattenedRingsMatchFrontScan();
};

void TestPathFlattening::emptyPath()
{
    QVERIFY(flattenPath(QPainterPath()).isEmpty());
    QVERIFY(flattenPathAdaptive(QPainterPath()).isEmpty());
    QVERIFY(flattenPathSampled(QPainterPath()).isEmpty());
}

void TestPathFlattening::circleIsOneClosedPolyline()
{
    QPainterPath path;
    path.addEllipse(QPointF(50, 50), 20, 20);
    int cubics = 0;
    for (int i = 0; i < path.elementCount(); ++i)
        cubics += path.elementAt(i).type == QPainterPath::CurveToElement;
    // Confirms that the ellipse arrives as four cubics, so that the checks below really concern
    // flattened curves.
    QCOMPARE(cubics, 4);

    const QList<QPolygonF> result = flattenPath(path, 3, 7);
    QCOMPARE(result.size(), 1);
    QVERIFY(result.first().size() > 16);
    QCOMPARE(result.first().first(), result.first().last());
    QVERIFY(!isOpenPolyline(result.first()));
}

void TestPathFlattening::circleWithinTolerance()
{
    QPainterPath path;
    path.addEllipse(QPointF(0, 0), 5, 5);
    for (const QList<QPolygonF> &result : {flattenPath(path), flattenPathAdaptive(path)}) {
        QCOMPARE(result.size(), 1);
        // The distance from the centre shows how far a point lies from the true circle of radius
        // 5.
        for (const QPointF &p : result.first())
            QVERIFY(std::abs(std::hypot(p.x(), p.y()) - 5) < 0.02);
    }
}

void TestPathFlattening::nearlyClosedEnds_data()
{
    QTest::addColumn<double>("gap");
    QTest::addColumn<bool>("closed");
    // A stroke's own ends are closed only below 0.01, a tenth of the distance at which separate
    // strokes are joined.
    QTest::newRow("0.005 apart") << 0.005 << true;
    QTest::newRow("0.02 apart") << 0.02 << false;
}

void TestPathFlattening::nearlyClosedEnds()
{
    QFETCH(double, gap);
    QFETCH(bool, closed);
    const QPolygonF triangle = poly({QPointF(0, 0), QPointF(10, 0), QPointF(5, 8), QPointF(0, gap)});
    const QList<QPolygonF> result = flattenPath(polylinePath(triangle));
    QCOMPARE(result.size(), 1);
    QCOMPARE(isOpenPolyline(result.first()), !closed);
    // Closing adds the start as a fifth point and does not move the point at (0, 0.005).
    if (closed)
        QCOMPARE(result.first(), poly({QPointF(0, 0), QPointF(10, 0), QPointF(5, 8), QPointF(0, gap),
                                       QPointF(0, 0)}));
}

void TestPathFlattening::shortScrap()
{
    QPainterPath path;
    path.moveTo(5, 5);
    path.lineTo(5.05, 5);
    // Two points 0.05 apart are below the 0.1 scrap limit and vanish here, while the adaptive
    // flattener keeps them.
    QVERIFY(flattenPath(path).isEmpty());
    const QList<QPolygonF> adaptive = flattenPathAdaptive(path);
    QCOMPARE(adaptive.size(), 1);
    QCOMPARE(adaptive.first(), poly({QPointF(5, 5), QPointF(5.05, 5)}));
}

void TestPathFlattening::joinsStrokes_data()
{
    QTest::addColumn<bool>("secondReversed");
    QTest::newRow("same direction") << false;
    QTest::newRow("second reversed") << true;
}

void TestPathFlattening::joinsStrokes()
{
    QFETCH(bool, secondReversed);
    QPainterPath path;
    path.moveTo(0, 0);
    path.lineTo(10, 0);
    path.lineTo(10, 10);
    // The strokes meet 0.05 apart at (10, 10) either way. When the second is drawn backwards it
    // must be turned round, so the result ends at (20, 20) in both rows.
    if (secondReversed) {
        path.moveTo(20, 20);
        path.lineTo(10.05, 10);
    } else {
        path.moveTo(10.05, 10);
        path.lineTo(20, 20);
    }
    const QList<QPolygonF> result = flattenPath(path);
    QCOMPARE(result.size(), 1);
    QCOMPARE(result.first().first(), QPointF(0, 0));
    QCOMPARE(result.first().last(), QPointF(20, 20));
    // The joined stroke's end is kept as its own point and is not merged into (10, 10).
    QVERIFY(result.first().contains(QPointF(10.05, 10)));
}

void TestPathFlattening::farStrokesStaySeparate()
{
    QPainterPath path;
    path.moveTo(0, 0);
    path.lineTo(10, 0);
    // Exactly 0.1 from the first stroke's end: not below the joining distance.
    path.moveTo(10, 0.1);
    path.lineTo(20, 0.1);
    QCOMPARE(flattenPath(path).size(), 2);
}

void TestPathFlattening::closedBeforeOpen()
{
    QPainterPath path;
    path.moveTo(100, 100);
    path.lineTo(120, 100);
    path.lineTo(120, 130);
    // Drawn second but expected first, because closed polylines are listed before open ones.
    path.addRect(QRectF(0, 0, 10, 5));
    const QList<QPolygonF> result = flattenPath(path);
    QCOMPARE(result.size(), 2);
    QCOMPARE(result.at(0).boundingRect(), QRectF(0, 0, 10, 5));
    QVERIFY(!isOpenPolyline(result.at(0)));
    QCOMPARE(result.at(1).first(), QPointF(100, 100));
}

void TestPathFlattening::zeroHeightRectangle()
{
    QPainterPath path;
    path.addRect(QRectF(2, 3, 10, 0));
    const QList<QPolygonF> result = flattenPath(path);
    QCOMPARE(result.size(), 1);
    // Without height the outline runs out and back over one line, and just the stroke out is left.
    QCOMPARE(result.first(), poly({QPointF(2, 3), QPointF(12, 3)}));
}

void TestPathFlattening::adaptiveTolerance_data()
{
    QTest::addColumn<double>("scale");
    QTest::addColumn<double>("tolerance");
    // Control polygon (0,0)-(1,1)-(2,1)-(3,0) is 2·√2 + 1 long; scaled to the lengths below.
    QTest::newRow("control polygon 5") << 5.0 << 0.03;
    QTest::newRow("control polygon 20") << 20.0 << 0.05;
    QTest::newRow("control polygon 0.01") << 0.01 << 0.0002;
}

void TestPathFlattening::adaptiveTolerance()
{
    QFETCH(double, scale);
    QFETCH(double, tolerance);
    const double unit = 2 * std::sqrt(2.0) + 1;
    // Scales the unit shape so that its control polygon is exactly as long as the row says: for
    // 20, f = 20 / 3.828, about 5.22.
    const double f = scale / unit;
    const QPointF p0(0, 0), c1(f, f), c2(2 * f, f), p3(3 * f, 0);
    QVERIFY(std::abs(adaptiveCubicTolerance(p0, c1, c2, p3) - tolerance) < 1e-15);

    // The adaptive flattener uses exactly that tolerance for the curve.
    QPolygonF expected;
    // flattenCubic does not output the curve's start, so it has to be put in first.
    expected.append(p0);
    flattenCubic(p0, c1, c2, p3, tolerance, 0, expected);
    QPainterPath path;
    path.moveTo(p0);
    path.cubicTo(c1, c2, p3);
    QCOMPARE(flattenPathAdaptive(path), QList<QPolygonF>{finishAdaptivePolyline(expected)});

    // Two legs of scale / 2 make a control polygon of the same length, so the quadratic must get
    // the same tolerance as the cubic.
    const QPointF q0(0, 0), qc(scale / 2, 0.0), q2(scale / 2, scale / 2);
    QVERIFY(std::abs(adaptiveQuadraticTolerance(q0, qc, q2) - tolerance) < 1e-15);
}

void TestPathFlattening::adaptiveKeepsSubpathsInOrder()
{
    QPainterPath path;
    path.moveTo(50, 50);
    path.lineTo(60, 50);
    path.addRect(QRectF(0, 0, 5, 5));
    // This starts 0.01 from the end of the first stroke, near enough for flattenPath to join them;
    // here they must stay separate, with the rectangle between them.
    path.moveTo(60.01, 50);
    path.lineTo(70, 70);
    path.moveTo(1, 1);
    const QList<QPolygonF> result = flattenPathAdaptive(path);
    QCOMPARE(result.size(), 4);
    QCOMPARE(result.at(0).first(), QPointF(50, 50));
    QCOMPARE(result.at(1).boundingRect(), QRectF(0, 0, 5, 5));
    QCOMPARE(result.at(2).first(), QPointF(60.01, 50));
    // A lone move is a one-point polyline.
    QCOMPARE(result.at(3), poly({QPointF(1, 1)}));
}

void TestPathFlattening::adaptiveDropsCoincidentPoints()
{
    // The second and fourth points lie 5e-6 and 1e-6 from the ones before them and are dropped.
    // The last equals the first but is not next to it, so it stays and keeps the outline closed.
    const QPolygonF points = poly({QPointF(0, 0), QPointF(0.000005, 0), QPointF(3, 0), QPointF(3, 0.000001),
                                   QPointF(3, 4), QPointF(0, 4), QPointF(0, 0)});
    const QList<QPolygonF> result = flattenPathAdaptive(polylinePath(points));
    QCOMPARE(result.size(), 1);
    QCOMPARE(result.first(), poly({QPointF(0, 0), QPointF(3, 0), QPointF(3, 4), QPointF(0, 4), QPointF(0, 0)}));
}

void TestPathFlattening::subdivisionDepthLimit()
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    QPolygonF out;
    // With a NaN control point no piece ever counts as flat, so only the depth limit ends the
    // recursion: 18 halvings give 2^18 = 262144 pieces with one point each, the last being the
    // curve's end.
    flattenCubic(QPointF(0, 0), QPointF(nan, 0), QPointF(1, 1), QPointF(2, 0), 0.01, 0, out);
    QCOMPARE(out.size(), 1 << 18);
    QCOMPARE(out.last(), QPointF(2, 0));

    QPolygonF straight;
    flattenQuadratic(QPointF(0, 0), QPointF(1, 0), QPointF(2, 0), 0.01, 0, straight);
    // A straight curve is flat at once and yields its end point alone, which also shows that the
    // start is left to the caller.
    QCOMPARE(straight, poly({QPointF(2, 0)}));
}

void TestPathFlattening::sampledRoad()
{
    QPainterPath path;
    path.moveTo(0, 0);
    path.cubicTo(QPointF(0, 30), QPointF(40, 30), QPointF(40, 0));
    // Each call covers one message, and Qt Test fails the test if an expected message does not
    // come, so exactly these two are required for the one open curve.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("getRefinedPolygons_v115:: Open Polygon .*"));
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("getRefinedPolygons_v115:: Open Polygon .*"));
    const QList<QPolygonF> result = flattenPathSampled(path);
    QCOMPARE(result.size(), 1);
    QCOMPARE(result.first().first(), QPointF(0, 0));
    QCOMPARE(result.first().last(), QPointF(40, 0));
    QVERIFY(result.first().size() > 10);
    QVERIFY(result.first().size() <= 101);
}

void TestPathFlattening::joinMatchesFrontScan_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("lattice strokes") << int(PieceKind::Lattice);
    QTest::newRow("rings") << int(PieceKind::Rings);
    QTest::newRow("ends near the joining distance") << int(PieceKind::NearJoiningDistance);
    QTest::newRow("far, empty and not finite") << int(PieceKind::FarAndOdd);
}

void TestPathFlattening::joinMatchesFrontScan()
{
    QFETCH(int, kind);
    // A fixed seed for each kind makes failures repeatable. The generator runs on through all 40
    // rounds, so a failing round can be reached only by running the ones before it.
    QRandomGenerator random(quint32(4000 + kind));
    for (int round = 0; round < 40; ++round) {
        const QList<QPolygonF> pieces = randomPieces(random, PieceKind(kind));
        QVERIFY2(sameBits(joinFlattenedPolylines(pieces), referenceJoin(pieces)),
                 qPrintable(QStringLiteral("round %1").arg(round)));
    }
}

void TestPathFlattening::flattenedRingsMatchFrontScan()
{
    // One path of many circles on a coarse grid, overlapping and touching,
    // as a merged layer fill reaches the flattener. Each circle is a move
    // and four cubics (and a closing line, if any); its raw polyline is
    // their subdivision at 0.01.
    QRandomGenerator random(4100);
    QPainterPath path;
    QList<QPolygonF> raw;
    for (int i = 0; i < 600; ++i) {
        // Centres sit 0.4 apart and the radius is 0.4, so neighbours overlap, circles two steps
        // apart touch, and some centres are drawn more than once.
        const QPointF centre(int(random.bounded(30)) * 0.4, int(random.bounded(30)) * 0.4);
        QPainterPath circle;
        circle.addEllipse(centre, 0.4, 0.4);
        path.addPath(circle);
        QPolygonF polyline;
        // The start is added by hand because flattenCubic leaves it out. The raw polylines must
        // equal the flattener's own to the bit, so tolerance and depth have to be the ones it
        // uses.
        polyline << circle.elementAt(0);
        for (int k = 1; k < circle.elementCount(); ++k) {
            if (circle.elementAt(k).type == QPainterPath::LineToElement) {
                polyline << circle.elementAt(k);
            } else if (circle.elementAt(k).type == QPainterPath::CurveToElement) {
                // Element k - 1 is the current point, k and k + 1 are the control points and k + 2
                // is the end.
                flattenCubic(circle.elementAt(k - 1), circle.elementAt(k), circle.elementAt(k + 1),
                             circle.elementAt(k + 2), 0.01, 0, polyline);
                // Skips the two data elements of the cubic; the loop's own increment then moves to
                // the next segment.
                k += 2;
            }
        }
        raw << polyline;
    }
    QVERIFY(sameBits(flattenPath(path), referenceJoin(raw)));
}

INKVANE_TEST_MAIN(TestPathFlattening)
#include "tst_pathflattening.moc"
