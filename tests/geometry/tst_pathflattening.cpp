#include "common/GeometryTestSupport.h"
#include "common/TestMain.h"

#include "geometry/PathFlattening.h"
#include "geometry/PolylineUtils.h"

#include <cmath>
#include <limits>

namespace {

QPainterPath polylinePath(const QPolygonF &points)
{
    QPainterPath path;
    path.moveTo(points.first());
    for (int i = 1; i < points.size(); ++i)
        path.lineTo(points.at(i));
    return path;
}

} // namespace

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
        for (const QPointF &p : result.first())
            QVERIFY(std::abs(std::hypot(p.x(), p.y()) - 5) < 0.02);
    }
}

void TestPathFlattening::nearlyClosedEnds_data()
{
    QTest::addColumn<double>("gap");
    QTest::addColumn<bool>("closed");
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
    if (closed)
        QCOMPARE(result.first(), poly({QPointF(0, 0), QPointF(10, 0), QPointF(5, 8), QPointF(0, gap),
                                       QPointF(0, 0)}));
}

void TestPathFlattening::shortScrap()
{
    QPainterPath path;
    path.moveTo(5, 5);
    path.lineTo(5.05, 5);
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
    const double f = scale / unit;
    const QPointF p0(0, 0), c1(f, f), c2(2 * f, f), p3(3 * f, 0);
    QVERIFY(std::abs(adaptiveCubicTolerance(p0, c1, c2, p3) - tolerance) < 1e-15);

    // The adaptive flattener uses exactly that tolerance for the curve.
    QPolygonF expected;
    expected.append(p0);
    flattenCubic(p0, c1, c2, p3, tolerance, 0, expected);
    QPainterPath path;
    path.moveTo(p0);
    path.cubicTo(c1, c2, p3);
    QCOMPARE(flattenPathAdaptive(path), QList<QPolygonF>{finishAdaptivePolyline(expected)});

    const QPointF q0(0, 0), qc(scale / 2, 0.0), q2(scale / 2, scale / 2);
    QVERIFY(std::abs(adaptiveQuadraticTolerance(q0, qc, q2) - tolerance) < 1e-15);
}

void TestPathFlattening::adaptiveKeepsSubpathsInOrder()
{
    QPainterPath path;
    path.moveTo(50, 50);
    path.lineTo(60, 50);
    path.addRect(QRectF(0, 0, 5, 5));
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
    flattenCubic(QPointF(0, 0), QPointF(nan, 0), QPointF(1, 1), QPointF(2, 0), 0.01, 0, out);
    QCOMPARE(out.size(), 1 << 18);
    QCOMPARE(out.last(), QPointF(2, 0));

    QPolygonF straight;
    flattenQuadratic(QPointF(0, 0), QPointF(1, 0), QPointF(2, 0), 0.01, 0, straight);
    QCOMPARE(straight, poly({QPointF(2, 0)}));
}

void TestPathFlattening::sampledRoad()
{
    QPainterPath path;
    path.moveTo(0, 0);
    path.cubicTo(QPointF(0, 30), QPointF(40, 30), QPointF(40, 0));
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("getRefinedPolygons_v115:: Open Polygon .*"));
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("getRefinedPolygons_v115:: Open Polygon .*"));
    const QList<QPolygonF> result = flattenPathSampled(path);
    QCOMPARE(result.size(), 1);
    QCOMPARE(result.first().first(), QPointF(0, 0));
    QCOMPARE(result.first().last(), QPointF(40, 0));
    QVERIFY(result.first().size() > 10);
    QVERIFY(result.first().size() <= 101);
}

INKVANE_TEST_MAIN(TestPathFlattening)
#include "tst_pathflattening.moc"
