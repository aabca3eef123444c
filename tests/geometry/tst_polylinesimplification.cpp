#include "common/GeometryTestSupport.h"
#include "common/TestMain.h"

#include "geometry/PolylineSimplification.h"

#include <cmath>

class TestPolylineSimplification : public QObject
{
    Q_OBJECT
private slots:
    void cleanCollapsesToPoint();
    void cleanCollapsesSliverToExtremes();
    void cleanStraightOpenLine();
    void cleanTwelveGon_data();
    void cleanTwelveGon();
    void cleanKeepsOpenEnds();
    void cleanLeavesShortPolylines();
    void simplifySquareWithMidpoints();
    void simplifyOpenCorners_data();
    void simplifyOpenCorners();
    void simplifyTwoPoints();
    void simplifyLongPolyline();
    void acceptableSimplification_data();
    void acceptableSimplification();
    void refinedJoinsForwardOnly();
    void refinedClosesAndRemoves();
    void refinedPassA_data();
    void refinedPassA();
};

void TestPolylineSimplification::cleanCollapsesToPoint()
{
    QPolygonF p = poly({QPointF(1, 1), QPointF(1.001, 1), QPointF(1, 1.0015), QPointF(1.0005, 1.0005)});
    cleanFlattenedPolyline(p);
    QCOMPARE(p, poly({QPointF(1, 1)}));
}

void TestPolylineSimplification::cleanCollapsesSliverToExtremes()
{
    // A closed sliver whose points are collinear within 0.002.
    QPolygonF p = poly({QPointF(2, 0), QPointF(5, 0.0005), QPointF(9, 0), QPointF(0, -0.0005), QPointF(2, 0)});
    cleanFlattenedPolyline(p);
    QCOMPARE(p, poly({QPointF(0, -0.0005), QPointF(9, 0)}));
}

void TestPolylineSimplification::cleanStraightOpenLine()
{
    QPolygonF p;
    for (int i = 0; i < 50; ++i)
        p.append(QPointF(i * 0.5, i * 0.25));
    cleanFlattenedPolyline(p);
    QCOMPARE(p, poly({QPointF(0, 0), QPointF(24.5, 12.25)}));
}

void TestPolylineSimplification::cleanTwelveGon_data()
{
    QTest::addColumn<double>("radius");
    QTest::addColumn<int>("expectedPoints");
    // At 0.03 the reduction would keep about 73 % of the area: refused.
    QTest::newRow("r 0.03 unchanged") << 0.03 << 13;
    QTest::newRow("r 0.05 reduced") << 0.05 << 9;
}

void TestPolylineSimplification::cleanTwelveGon()
{
    QFETCH(double, radius);
    QFETCH(int, expectedPoints);
    const QPolygonF source = circle(QPointF(0, 0), radius, 12);
    QPolygonF p = source;
    cleanFlattenedPolyline(p);
    QCOMPARE(p.size(), expectedPoints);
    QCOMPARE(p.first(), p.last());
    if (expectedPoints == source.size())
        QCOMPARE(p, source);
    for (const QPointF &point : qAsConst(p))
        QVERIFY(source.contains(point));
}

void TestPolylineSimplification::cleanKeepsOpenEnds()
{
    // An open zigzag well above the tolerance keeps its exact ends.
    QPolygonF p;
    for (int i = 0; i <= 20; ++i)
        p.append(QPointF(i * 0.1, (i % 2) * 0.05 + i * 0.0001));
    const QPolygonF source = p;
    cleanFlattenedPolyline(p);
    QCOMPARE(p.first(), source.first());
    QCOMPARE(p.last(), source.last());
}

void TestPolylineSimplification::cleanLeavesShortPolylines()
{
    QPolygonF two = poly({QPointF(0, 0), QPointF(0, 0.0001)});
    cleanFlattenedPolyline(two);
    QCOMPARE(two.size(), 2);
    // Closed with only two distinct points left: left as it was.
    QPolygonF degenerate = poly({QPointF(0, 0), QPointF(3, 3), QPointF(0, 0)});
    cleanFlattenedPolyline(degenerate);
    QCOMPARE(degenerate, poly({QPointF(0, 0), QPointF(3, 3), QPointF(0, 0)}));
}

void TestPolylineSimplification::simplifySquareWithMidpoints()
{
    const QPolygonF square = poly({QPointF(0, 0), QPointF(5, 0), QPointF(10, 0), QPointF(10, 5), QPointF(10, 10),
                                   QPointF(5, 10), QPointF(0, 10), QPointF(0, 5), QPointF(0, 0)});
    QCOMPARE(simplifyPolyline(square, 0.01), poly({QPointF(0, 0), QPointF(10, 0), QPointF(10, 10), QPointF(0, 10),
                                                   QPointF(0, 5), QPointF(0, 0)}));
}

void TestPolylineSimplification::simplifyOpenCorners_data()
{
    QTest::addColumn<double>("degrees");
    QTest::addColumn<double>("legLength");
    QTest::addColumn<bool>("cornerKept");
    QTest::newRow("18 degrees, tiny") << 18.0 << 0.01 << true;
    QTest::newRow("10 degrees, within tolerance") << 10.0 << 0.05 << false;
    QTest::newRow("10 degrees, beyond tolerance") << 10.0 << 1.0 << true;
}

void TestPolylineSimplification::simplifyOpenCorners()
{
    QFETCH(double, degrees);
    QFETCH(double, legLength);
    QFETCH(bool, cornerKept);
    const double angle = degrees * M_PI / 180;
    const QPointF corner(legLength, 0);
    const QPointF end(corner.x() + legLength * std::cos(angle), legLength * std::sin(angle));
    // Straight runs before and after, so the corner lies between anchors.
    const QPolygonF p = poly({QPointF(0, 0), QPointF(legLength / 2, 0), corner,
                              (corner + end) / 2, end});
    const QPolygonF simplified = simplifyPolyline(p, 0.01);
    QCOMPARE(simplified.contains(corner), cornerKept);
    QCOMPARE(simplified.first(), p.first());
    QCOMPARE(simplified.last(), p.last());
}

void TestPolylineSimplification::simplifyTwoPoints()
{
    const QPolygonF p = poly({QPointF(0, 0), QPointF(0, 0)});
    QCOMPARE(simplifyPolyline(p, 100), p);
    const QPolygonF q = poly({QPointF(1, 2), QPointF(3, 4)});
    QCOMPARE(simplifyPolyline(q, 100), q);
}

void TestPolylineSimplification::simplifyLongPolyline()
{
    // A long, gently curving polyline: the thinning must stay within tolerance
    // and run without deep recursion.
    QPolygonF p;
    const int n = 200000;
    for (int i = 0; i < n; ++i) {
        const double t = double(i) / n;
        p.append(QPointF(1000 * t, 50 * std::sin(t * 3)));
    }
    const QPolygonF simplified = simplifyPolyline(p, 0.05);
    QVERIFY(simplified.size() > 2);
    QVERIFY(simplified.size() < n / 10);
    QCOMPARE(simplified.first(), p.first());
    QCOMPARE(simplified.last(), p.last());
}

void TestPolylineSimplification::acceptableSimplification_data()
{
    QTest::addColumn<QPolygonF>("candidate");
    QTest::addColumn<bool>("closed");
    QTest::addColumn<bool>("acceptable");
    const QPolygonF square = poly({QPointF(0, 0), QPointF(10, 0), QPointF(10, 10), QPointF(0, 10), QPointF(0, 0)});
    QTest::newRow("same") << square << true << true;
    QTest::newRow("closed three points") << poly({QPointF(0, 0), QPointF(10, 10), QPointF(0, 0)}) << true << false;
    QTest::newRow("open three points") << poly({QPointF(0, 0), QPointF(10, 0), QPointF(10, 10)}) << false << true;
    QTest::newRow("11 % smaller box")
        << poly({QPointF(0, 0), QPointF(8.9, 0), QPointF(8.9, 10), QPointF(0, 10), QPointF(0, 0)}) << true << false;
    QTest::newRow("9 % smaller box")
        << poly({QPointF(0, 0), QPointF(9.1, 0), QPointF(9.1, 10), QPointF(0, 10), QPointF(0, 0)}) << true << true;
    QTest::newRow("repeated point")
        << poly({QPointF(0, 0), QPointF(10, 0), QPointF(10, 0), QPointF(10, 10), QPointF(0, 10), QPointF(0, 0)})
        << true << false;
}

void TestPolylineSimplification::acceptableSimplification()
{
    QFETCH(QPolygonF, candidate);
    QFETCH(bool, closed);
    QFETCH(bool, acceptable);
    const QPolygonF source = poly({QPointF(0, 0), QPointF(5, 0), QPointF(10, 0), QPointF(10, 10), QPointF(0, 10),
                                   QPointF(0, 0)});
    QCOMPARE(isAcceptableSimplification(candidate, source, closed), acceptable);
}

void TestPolylineSimplification::refinedJoinsForwardOnly()
{
    const QRegularExpression openMessage("getRefinedPolygons_v115:: Open Polygon .*");
    QTest::ignoreMessage(QtDebugMsg, openMessage);
    QTest::ignoreMessage(QtDebugMsg, openMessage);
    const QPolygonF first = poly({QPointF(0, 0), QPointF(10, 0), QPointF(20, 0)});
    const QPolygonF forward = poly({QPointF(20.05, 0), QPointF(30, 0), QPointF(40, 5)});
    const QPolygonF reversed = poly({QPointF(100, 100), QPointF(70, 50), QPointF(40, 5)});
    const QList<QPolygonF> result = getRefinedPolygons_v115({first, forward, reversed});
    QCOMPARE(result.size(), 2);
    QCOMPARE(result.at(0).first(), QPointF(0, 0));
    QCOMPARE(result.at(0).last(), QPointF(40, 5));
    QCOMPARE(result.at(1).first(), QPointF(100, 100));
}

void TestPolylineSimplification::refinedClosesAndRemoves()
{
    QTest::ignoreMessage(QtDebugMsg,
                         QRegularExpression("^getRefinedPolygons_v115:: Nearly Closed Polygon 4 0\\.3 .*"));
    QTest::ignoreMessage(QtDebugMsg,
                         QRegularExpression("^getRefinedPolygons_v115:: Open Polygon --> Removed! 2 0\\.4$"));
    const QPolygonF nearlyClosed = poly({QPointF(0, 0), QPointF(10, 0), QPointF(10, 10), QPointF(0.3, 0)});
    const QPolygonF scrap = poly({QPointF(50, 50), QPointF(50.4, 50)});
    const QList<QPolygonF> result = getRefinedPolygons_v115({nearlyClosed, scrap});
    QCOMPARE(result.size(), 1);
    QCOMPARE(result.at(0).first(), result.at(0).last());
    QCOMPARE(result.at(0).first(), QPointF(0, 0));
}

void TestPolylineSimplification::refinedPassA_data()
{
    QTest::addColumn<double>("span");
    QTest::addColumn<double>("angle");
    QTest::addColumn<bool>("kept");
    QTest::newRow("span 0.1, 30 degrees") << 0.1 << 30.0 << false;
    QTest::newRow("span 0.1, 60 degrees") << 0.1 << 60.0 << true;
    QTest::newRow("span 0.7, 4 degrees") << 0.7 << 4.0 << true;
    QTest::newRow("span 0.7, 1.5 degrees") << 0.7 << 1.5 << false;
}

void TestPolylineSimplification::refinedPassA()
{
    QFETCH(double, span);
    QFETCH(double, angle);
    QFETCH(bool, kept);
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("getRefinedPolygons_v115:: Open Polygon .*"));
    // A symmetric vertex: the chord between its neighbours is span long and
    // the path turns by angle degrees there.
    const double half = angle / 2 * M_PI / 180;
    const double leg = span / 2 / std::cos(half);
    const QPointF before(0, 0);
    const QPointF vertex(leg * std::cos(half), -leg * std::sin(half));
    const QPointF after(span, 0);
    // Long straight runs far away keep pass B's neighbour tests off the vertex.
    const QPolygonF p = poly({QPointF(-5, -5), before, vertex, after, QPointF(span + 5, -5)});
    const QList<QPolygonF> result = getRefinedPolygons_v115({p});
    QCOMPARE(result.size(), 1);
    QCOMPARE(result.at(0).contains(vertex), kept);
}

INKVANE_TEST_MAIN(TestPolylineSimplification)
#include "tst_polylinesimplification.moc"
