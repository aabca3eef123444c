/*
 * Checks the geometry behind corner rounding on small outlines whose results can be worked out by
 * hand. A path goes with a click point and a radius into roundPathCorner or cornerEditPath; where
 * an arc is expected, decomposePath or the helpers below take the result apart to find where that
 * arc leaves and meets the edges. A negative radius asks for an inverted corner, and a radius of 0
 * given to cornerEditPath turns a rounded corner back into a sharp one. The tests share no state,
 * so their order does not matter.
 */
#include "common/TestMain.h"

#include "document/CornerRounding.h"

#include <QLineF>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

class TestCornerRounding : public QObject
{
    Q_OBJECT
private slots:
    void decompose();
    // Qt Test runs a slot ending in _data first and then calls the slot without that suffix once
    // for each row it added.
    void rectangleCorner_data();
    void rectangleCorner();
    void farFromEveryCorner();
    void openPolylineEndsStay();
    void severalSubpathsAreRefused();
    void edgesMeetingCurvesGiveMore();
    void cornerBetweenLineAndCurveIsNoCandidate();
    void reround_data();
    void reround();
};

static QPainterPath rectangle()
{
    QPainterPath path;
    path.addRect(0, 0, 40, 20);
    return path;
}

static bool near(const QPointF &a, const QPointF &b, double tolerance = 1e-9)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y()) <= tolerance;
}

// The cubic of a path with exactly one, as its start and end points.
static bool onlyCubic(const QPainterPath &path, QPointF &start, QPointF &end)
{
    QVector<PathStep> steps;
    if (!decomposePath(path, steps))
        return false;
    // The search starts at 1 because the arc's start is the end point of the step before it. On
    // failure start and end keep their old values.
    int found = -1;
    for (int i = 1; i < steps.size(); ++i) {
        if (steps.at(i).kind == 2) {
            if (found >= 0)
                return false;
            found = i;
        }
    }
    if (found < 0)
        return false;
    start = steps.at(found - 1).endPoint();
    end = steps.at(found).p3;
    return true;
}

// Gives the distinct points in order of x, then y, so that outlines can be compared whatever
// corner they start from. The point that closes an outline repeats its first one and is dropped by
// near(). Control points of curves are counted too.
static QVector<QPointF> sortedPoints(const QPainterPath &path)
{
    QVector<QPointF> points;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPointF p = path.elementAt(i);
        if (std::none_of(points.cbegin(), points.cend(), [&](const QPointF &q) { return near(p, q); }))
            points.append(p);
    }
    std::sort(points.begin(), points.end(), [](const QPointF &a, const QPointF &b) {
        return a.x() < b.x() || (a.x() == b.x() && a.y() < b.y());
    });
    return points;
}

void TestCornerRounding::decompose()
{
    QVector<PathStep> steps;
    QVERIFY(decomposePath(rectangle(), steps));
    // The closing line back to (0, 0) is a step of its own: one move and four lines.
    QCOMPARE(steps.size(), 5);
    QCOMPARE(steps.at(0).kind, 0);
    QCOMPARE(steps.at(4).kind, 1);

    QPainterPath curve;
    curve.moveTo(0, 0);
    curve.cubicTo(1, 2, 3, 4, 5, 6);
    curve.lineTo(9, 9);
    QVERIFY(decomposePath(curve, steps));
    QCOMPARE(steps.size(), 3);
    QCOMPARE(steps.at(1).kind, 2);
    QCOMPARE(steps.at(1).p2, QPointF(3, 4));
    QCOMPARE(steps.at(1).endPoint(), QPointF(5, 6));

    // A single line has two steps and no corner between them, so it is refused.
    QPainterPath line;
    line.moveTo(0, 0);
    line.lineTo(5, 5);
    QVERIFY(!decomposePath(line, steps));
}

void TestCornerRounding::rectangleCorner_data()
{
    // The arc's start lies on the edge that leads into the corner and its end on the edge that
    // leaves it, in drawing order. At the top left the left edge comes in, hence (0, 10) before
    // (10, 0).
    QTest::addColumn<QPointF>("click");
    QTest::addColumn<double>("radius");
    QTest::addColumn<QPointF>("corner");
    QTest::addColumn<QPointF>("start");
    QTest::addColumn<QPointF>("end");
    QTest::addColumn<bool>("inverted");

    // The first corner of the closed outline takes part like any other.
    QTest::newRow("top-left r 10") << QPointF(2, 2.2) << 10.0 << QPointF(0, 0) << QPointF(0, 10) << QPointF(10, 0) << false;
    QTest::newRow("top-left r 30 held to half the short edge")
        << QPointF(3, 0) << 30.0 << QPointF(0, 0) << QPointF(0, 10) << QPointF(10, 0) << false;
    QTest::newRow("top-right r 10") << QPointF(37, 1) << 10.0 << QPointF(40, 0) << QPointF(30, 0) << QPointF(40, 10) << false;
    QTest::newRow("bottom-left inverted") << QPointF(1, 19) << -6.0 << QPointF(0, 20) << QPointF(6, 20) << QPointF(0, 14) << true;
}

void TestCornerRounding::rectangleCorner()
{
    QFETCH(QPointF, click);
    QFETCH(double, radius);
    QFETCH(QPointF, corner);
    QFETCH(QPointF, start);
    QFETCH(QPointF, end);
    QFETCH(bool, inverted);

    QPainterPath result;
    QVERIFY(roundPathCorner(rectangle(), click, radius, result));
    QCOMPARE(result.fillRule(), Qt::WindingFill);
    QPointF arcStart, arcEnd;
    QVERIFY(onlyCubic(result, arcStart, arcEnd));
    QVERIFY2(near(arcStart, start), qPrintable(QStringLiteral("%1,%2").arg(arcStart.x()).arg(arcStart.y())));
    QVERIFY(near(arcEnd, end));
    QVERIFY(result.boundingRect().contains(QRectF(1, 1, 38, 18)));
    // Both kinds cut the corner itself off; on the bisector a round arc
    // passes 2.93 mm from the corner, the inverted r 6 one 4.24 mm.
    QVERIFY(!result.contains(corner + (start - corner + end - corner) * 0.02));
    // The sum of the two unit vectors moves one unit along each edge, so the factor 3.6 probes
    // (3.6, 3.6) at the top left. That is past the round arc at 2.93 per axis, but still within
    // the inverted cut, which reaches 4.24 per axis.
    const QPointF bisector = ((start - corner) / QLineF(corner, start).length()
                              + (end - corner) / QLineF(corner, end).length());
    QCOMPARE(result.contains(corner + bisector * 3.6), !inverted);
    QVERIFY(result.contains(QPointF(20, 10)));
}

void TestCornerRounding::farFromEveryCorner()
{
    QPainterPath result;
    QVERIFY(!roundPathCorner(rectangle(), QPointF(20, 10), 10, result));
    QVERIFY(!roundPathCorner(rectangle(), QPointF(6, 6), 10, result)); // 8.49 away
    QVERIFY(!cornerEditPath(rectangle(), QPointF(20, 0.5), 10, result));
    // A click exactly 8 from the corner still counts, while 8.49 is too far. The last check is
    // near enough, but roundPathCorner refuses a radius of 0.
    QVERIFY(roundPathCorner(rectangle(), QPointF(8, 0), 10, result));
    QVERIFY(!roundPathCorner(rectangle(), QPointF(1, 1), 0, result));
}

void TestCornerRounding::openPolylineEndsStay()
{
    QPainterPath open;
    open.moveTo(0, 0);
    open.lineTo(20, 0);
    open.lineTo(20, 20);
    QPainterPath result;
    // Both clicks are 1 away from an end of the open path. An end has one edge, so there is
    // nothing to round.
    QVERIFY(!roundPathCorner(open, QPointF(0, 1), 4, result));
    QVERIFY(!roundPathCorner(open, QPointF(20, 21), 4, result));
    QVERIFY(roundPathCorner(open, QPointF(19, 1), 4, result));
    QPointF a, b;
    QVERIFY(onlyCubic(result, a, b));
    QVERIFY(near(a, QPointF(16, 0)));
    QVERIFY(near(b, QPointF(20, 4)));
    QVERIFY(near(result.currentPosition(), QPointF(20, 20)));
}

void TestCornerRounding::severalSubpathsAreRefused()
{
    QPainterPath two;
    two.addRect(0, 0, 10, 10);
    two.addRect(20, 0, 10, 10);
    QPainterPath result;
    // The click lies right on a corner, so the second subpath is what causes the refusal.
    QVERIFY(!roundPathCorner(two, QPointF(0, 0), 2, result));
    QVERIFY(!cornerEditPath(two, QPointF(20, 0), 2, result));
}

// Both edges of the corner at (20, 0) lead to curves, so each may give 98 %
// of its 10 mm to the rounding instead of half.
static QPainterPath edgesBetweenCurves()
{
    QPainterPath path;
    path.moveTo(0, 0);
    path.cubicTo(2, 5, 8, 5, 10, 0);
    path.lineTo(20, 0);
    path.lineTo(20, 10);
    path.cubicTo(25, 12, 28, 12, 30, 10);
    return path;
}

void TestCornerRounding::edgesMeetingCurvesGiveMore()
{
    QPainterPath result;
    QVERIFY(roundPathCorner(edgesBetweenCurves(), QPointF(19, 1), 20, result));
    QPointF a, b;
    QVector<PathStep> steps;
    QVERIFY(decomposePath(result, steps));
    // Move, curve, shortened line, new arc, shortened line, curve. onlyCubic() would fail here
    // because the path has three cubics.
    QCOMPARE(steps.size(), 6);
    QCOMPARE(steps.at(3).kind, 2);
    // Radius 20 is held to 9.8, which puts the arc's ends at 20 - 9.8 = 10.2 and at 9.8. Half an
    // edge would give 15 and 5.
    QVERIFY(near(steps.at(2).p1, QPointF(10.2, 0)));
    QVERIFY(near(steps.at(3).p3, QPointF(20, 9.8)));
}

void TestCornerRounding::cornerBetweenLineAndCurveIsNoCandidate()
{
    QPainterPath result;
    // The click is 0.5 from the join at (10, 0), but a curve meets the line there. The corner
    // between two lines at (20, 0) is about 10 away and out of reach.
    QVERIFY(!roundPathCorner(edgesBetweenCurves(), QPointF(10, 0.5), 3, result));
}

void TestCornerRounding::reround_data()
{
    QTest::addColumn<QPointF>("corner");
    QTest::addColumn<QPointF>("towardsA");
    QTest::addColumn<QPointF>("towardsB");

    // The first corner leaves a path closed by its arc, the others one
    // closed by a line.
    QTest::newRow("first corner") << QPointF(0, 0) << QPointF(0, 1) << QPointF(1, 0);
    QTest::newRow("top-right") << QPointF(40, 0) << QPointF(-1, 0) << QPointF(0, 1);
    QTest::newRow("bottom-left") << QPointF(0, 20) << QPointF(1, 0) << QPointF(0, -1);
}

void TestCornerRounding::reround()
{
    QFETCH(QPointF, corner);
    QFETCH(QPointF, towardsA);
    QFETCH(QPointF, towardsB);

    QPainterPath rounded;
    QVERIFY(cornerEditPath(rectangle(), corner, 8, rounded));
    QPointF a, b;
    QVERIFY(onlyCubic(rounded, a, b));
    QVERIFY(near(a, corner + towardsA * 8));

    // The middle of the arc is about 2.3 mm from the sharp corner.
    const QPointF onArc = corner + (towardsA + towardsB) * 2.3;

    QPainterPath sharp;
    // The rounded path no longer holds the corner point, so it has to be recovered from what is
    // left. That is why the points below are compared with the wider tolerance of 1e-6.
    QVERIFY(cornerEditPath(rounded, onArc, 0, sharp));
    QVERIFY(!onlyCubic(sharp, a, b));
    const QVector<QPointF> expected{QPointF(0, 0), QPointF(0, 20), QPointF(40, 0), QPointF(40, 20)};
    const QVector<QPointF> got = sortedPoints(sharp);
    // Four distinct points also show that no control points of an arc were left behind.
    QCOMPARE(got.size(), 4);
    for (int i = 0; i < 4; ++i)
        QVERIFY2(near(got.at(i), expected.at(i), 1e-6), qPrintable(QStringLiteral("%1,%2").arg(got.at(i).x()).arg(got.at(i).y())));

    QPainterPath smaller;
    // This starts from the path with radius 8 again. The new radius counts from the recovered
    // corner, not from the ends of the old arc.
    QVERIFY(cornerEditPath(rounded, onArc, 5, smaller));
    QVERIFY(onlyCubic(smaller, a, b));
    QVERIFY(near(a, corner + towardsA * 5, 1e-6));
    QVERIFY(near(b, corner + towardsB * 5, 1e-6));
}

INKVANE_TEST_MAIN(TestCornerRounding)
#include "tst_cornerrounding.moc"
