// The offset's input: painter paths walked into polylines with few points,
// the large flag, and the clipping input the worker prepares from them.

#include "tools/OffsetInput.h"
#include "tools/PolygonThread.h"

#include "common/TestMain.h"

#include <QPainterPath>

#include <cmath>

Q_DECLARE_METATYPE(QPainterPath)

namespace {

QPolygonF points(std::initializer_list<QPointF> list)
{
    return QPolygonF(QVector<QPointF>(list));
}

// An open zig-zag of `points` points whose every corner turns by 90°, so
// that point reduction keeps them all.
QPainterPath offsetZigZag(int points, double y)
{
    QPainterPath path;
    path.moveTo(0, y);
    for (int i = 1; i < points; ++i)
        path.lineTo(i * 0.5, y + (i % 2) * 0.5);
    return path;
}

QPainterPath polylinePath(const QPolygonF &points)
{
    QPainterPath path;
    path.moveTo(points.first());
    for (int i = 1; i < points.size(); ++i)
        path.lineTo(points.at(i));
    return path;
}

QPolygonF circleAround(double radius, int corners, bool reversed)
{
    QPolygonF points;
    for (int i = 0; i <= corners; ++i) {
        const double angle = 2 * M_PI * (reversed ? corners - i : i) / corners;
        points << QPointF(radius * std::cos(angle), radius * std::sin(angle));
    }
    return points;
}

double unitsArea(const ClipperLib::Path &path)
{
    return std::abs(ClipperLib::Area(path)) / 1e6;
}

} // namespace

class TestOffsetInput : public QObject
{
    Q_OBJECT

private slots:
    void contoursOfPaths_data();
    void contoursOfPaths();
    void curveTolerance_data();
    void curveTolerance();
    void cubicFlatnessTakesTheFartherControlPoint();
    void curvesStopAtEighteenHalvings();
    void circleStaysWithinTheTolerance();
    void largeSelection_data();
    void largeSelection();
    void shortContoursNeverReachTheClippingInput();
    void outerShapesOnly();
    void shapesAreGroupedWithTheirHoles();
};

void TestOffsetInput::contoursOfPaths_data()
{
    QTest::addColumn<QPainterPath>("path");
    // One entry per contour: its point count after reduction, negative when open.
    QTest::addColumn<QList<int>>("contours");

    QPainterPath moves;
    moves.moveTo(1, 1);
    moves.moveTo(5, 5);
    QTest::newRow("moves only") << moves << QList<int>{};

    QTest::newRow("triangle back to its start")
        << polylinePath(points({QPointF(0, 0), QPointF(10, 0), QPointF(5, 8), QPointF(0, 0)})) << QList<int>{4};

    QPainterPath lonePoint = polylinePath(points({QPointF(0, 0), QPointF(10, 0)}));
    lonePoint.moveTo(20, 20);
    QTest::newRow("a one-point subpath is dropped") << lonePoint << QList<int>{-2};

    QTest::newRow("out and back along one segment")
        << polylinePath(points({QPointF(0, 0), QPointF(10, 0), QPointF(0, 0)})) << QList<int>{3};

    // Two open halves of a square meet at both ends and become one outline.
    QPainterPath halves = polylinePath(points({QPointF(0, 0), QPointF(10, 0), QPointF(10, 10)}));
    halves.moveTo(10, 10);
    halves.lineTo(0, 10);
    halves.lineTo(0, 0);
    QTest::newRow("halves joined closed") << halves << QList<int>{5};

    // Collinear points along the sides go; the corners stay.
    QPolygonF dense;
    for (int i = 0; i <= 10; ++i)
        dense << QPointF(i, 0);
    for (int i = 1; i <= 10; ++i)
        dense << QPointF(10, i);
    dense << QPointF(0, 0);
    QTest::newRow("a dense triangle keeps its corners") << polylinePath(dense) << QList<int>{4};
}

void TestOffsetInput::contoursOfPaths()
{
    QFETCH(QPainterPath, path);
    QFETCH(QList<int>, contours);
    const OffsetFetchResult fetched = fetchOffsetContours({path});
    QVERIFY(fetched.error.isEmpty());
    QList<int> found;
    for (const OffsetContour &contour : fetched.contours)
        found << (contour.closed ? 1 : -1) * contour.points.size();
    QCOMPARE(found, contours);
    for (const OffsetContour &contour : fetched.contours)
        QCOMPARE(contour.closed, contour.points.first() == contour.points.last());
}

void TestOffsetInput::curveTolerance_data()
{
    QTest::addColumn<QPolygonF>("curve");
    QTest::addColumn<double>("tolerance");
    // A quarter of a 10 mm circle: 0.002 of its 7.07 mm box would be 0.0141.
    const double k = 5 * 0.5522847498;
    QTest::newRow("capped") << points({QPointF(5, 0), QPointF(5, k), QPointF(k, 5), QPointF(0, 5)}) << 0.01;
    QTest::newRow("floor") << points({QPointF(0, 0), QPointF(0.01, 0.02), QPointF(0.03, 0.02), QPointF(0.04, 0)})
                           << 0.0001;
    QTest::newRow("in between") << points({QPointF(0, 0), QPointF(1, 2), QPointF(2, 2), QPointF(3, 0)})
                                << 0.002 * std::hypot(3.0, 2.0);
}

void TestOffsetInput::curveTolerance()
{
    QFETCH(QPolygonF, curve);
    QFETCH(double, tolerance);
    QCOMPARE(curveFlatteningTolerance(curve.at(0), curve.at(1), curve.at(2), curve.at(3)), tolerance);
}

void TestOffsetInput::cubicFlatnessTakesTheFartherControlPoint()
{
    // Each control point lies 0.006 from the chord: together 0.012, above a
    // tolerance of 0.01, but the farther one alone is within it.
    QPolygonF out;
    flattenCubicInto(QPointF(0, 0), QPointF(1, 0.006), QPointF(2, 0.006), QPointF(3, 0), 0.01, 0, out);
    QCOMPARE(out, points({QPointF(3, 0)}));

    out.clear();
    flattenCubicInto(QPointF(0, 0), QPointF(1, 0.012), QPointF(2, 0.006), QPointF(3, 0), 0.01, 0, out);
    QVERIFY(out.size() > 1);
    QCOMPARE(out.last(), QPointF(3, 0));

    // A chord of nothing: flat when both controls lie near the start.
    out.clear();
    flattenQuadraticInto(QPointF(1, 1), QPointF(1.005, 1), QPointF(1, 1), 0.01, 0, out);
    QCOMPARE(out.size(), 1);
}

void TestOffsetInput::curvesStopAtEighteenHalvings()
{
    // Never flat at a tolerance of 0: the halving stops at its depth limit.
    QPolygonF out;
    flattenCubicInto(QPointF(0, 0), QPointF(0, 10), QPointF(10, 10), QPointF(10, 0), 0, 0, out);
    QCOMPARE(out.size(), 1 << 18);
    QCOMPARE(out.last(), QPointF(10, 0));
    out.clear();
    flattenQuadraticInto(QPointF(0, 0), QPointF(5, 10), QPointF(10, 0), 0, 0, out);
    QCOMPARE(out.size(), 1 << 18);
}

void TestOffsetInput::circleStaysWithinTheTolerance()
{
    QPainterPath circle;
    circle.addEllipse(QPointF(0, 0), 5, 5);
    const QList<OffsetContour> contours = buildOffsetContours({circle});
    QCOMPARE(contours.size(), 1);
    const QPolygonF &points = contours.first().points;
    QVERIFY(contours.first().closed);
    QVERIFY(points.size() > 16);
    // Qt's four-curve circle itself strays from the true circle by up to
    // 0.0014 mm; the chords add at most the 0.01 mm cap.
    for (int i = 1; i < points.size(); ++i) {
        const QPointF middle = (points.at(i - 1) + points.at(i)) / 2;
        QVERIFY2(5 - std::hypot(middle.x(), middle.y()) <= 0.0115, qPrintable(QString::number(i)));
        QVERIFY(std::abs(std::hypot(points.at(i).x(), points.at(i).y()) - 5) <= 0.0015);
    }
}

void TestOffsetInput::largeSelection_data()
{
    QTest::addColumn<int>("contours");
    QTest::addColumn<int>("pointsEach");
    QTest::addColumn<int>("extraOnLast");
    QTest::addColumn<bool>("large");
    QTest::newRow("1000 contours") << 1000 << 3 << 0 << false;
    QTest::newRow("1001 contours") << 1001 << 3 << 0 << true;
    QTest::newRow("100000 points") << 500 << 200 << 0 << false;
    QTest::newRow("100001 points") << 500 << 200 << 1 << true;
}

void TestOffsetInput::largeSelection()
{
    QFETCH(int, contours);
    QFETCH(int, pointsEach);
    QFETCH(int, extraOnLast);
    QFETCH(bool, large);
    QList<QPainterPath> paths;
    for (int i = 0; i < contours; ++i)
        paths << offsetZigZag(pointsEach + (i == contours - 1 ? extraOnLast : 0), i * 2.0);
    const OffsetFetchResult fetched = fetchOffsetContours(paths);
    int points = 0;
    for (const OffsetContour &contour : fetched.contours)
        points += contour.points.size();
    // The fixture's own check: reduction kept every corner.
    QCOMPARE(fetched.contours.size(), contours);
    QCOMPARE(points, contours * pointsEach + extraOnLast);
    QCOMPARE(fetched.large, large);
}

void TestOffsetInput::shortContoursNeverReachTheClippingInput()
{
    QPainterPath doubled;
    // A curve too small to bend flattens to its end, which is its start:
    // a closed contour of two points (the path itself drops a line to where
    // it stands).
    doubled.moveTo(1, 1);
    doubled.cubicTo(QPointF(1.00005, 1), QPointF(1.00005, 1), QPointF(1, 1));
    // On the way to integer units coordinates are cut toward zero.
    const QPainterPath segment = polylinePath(points({QPointF(-0.0019, 0.0019), QPointF(5, 0)}));
    const QList<OffsetContour> contours = buildOffsetContours({doubled, segment});
    QCOMPARE(contours.size(), 2);
    QVERIFY(contours.at(0).closed);
    QVERIFY(!contours.at(1).closed);

    const HV_Clipper::OffsetContours input = PolygonThread::prepareInput(contours, false);
    QVERIFY(input.closed.empty());
    QCOMPARE(input.open.size(), std::size_t(1));
    QCOMPARE(input.open.front(), (ClipperLib::Path{ClipperLib::IntPoint(-1, 1), ClipperLib::IntPoint(5000, 0)}));
}

void TestOffsetInput::outerShapesOnly()
{
    // A ring, a line inside its hole and a line leaving it across its rim.
    QPainterPath ring = polylinePath(circleAround(10, 360, false));
    ring.addPath(polylinePath(circleAround(5, 360, true)));
    const QPainterPath inside = polylinePath(points({QPointF(-3, 0), QPointF(3, 0)}));
    const QPainterPath crossing = polylinePath(points({QPointF(0, -2), QPointF(20, -2)}));
    const QList<OffsetContour> contours = buildOffsetContours({ring, inside, crossing});
    QCOMPARE(contours.size(), 4);

    const HV_Clipper::OffsetContours input = PolygonThread::prepareInput(contours, true);
    QCOMPARE(input.closed.size(), std::size_t(1));
    QVERIFY(std::abs(unitsArea(input.closed.front()) - M_PI * 100) < 0.2);
    QCOMPARE(input.groupStarts, std::vector<std::uint64_t>{0});

    QCOMPARE(input.open.size(), std::size_t(1));
    const ClipperLib::Path &outside = input.open.front();
    QCOMPARE(outside.size(), std::size_t(2));
    const auto [left, right] = std::minmax(outside.front().X, outside.back().X);
    QVERIFY2(std::abs(left - std::sqrt(96.0) * 1000) < 5, qPrintable(QString::number(left)));
    QCOMPARE(right, ClipperLib::cInt(20000));
    QCOMPARE(outside.front().Y, ClipperLib::cInt(-2000));
}

void TestOffsetInput::shapesAreGroupedWithTheirHoles()
{
    QPainterPath ring = polylinePath(circleAround(10, 360, false));
    ring.addPath(polylinePath(circleAround(5, 360, false)));
    const QList<OffsetContour> contours = buildOffsetContours({ring});
    const HV_Clipper::OffsetContours input = PolygonThread::prepareInput(contours, false);
    QCOMPARE(input.closed.size(), std::size_t(2));
    QCOMPARE(input.groupStarts, std::vector<std::uint64_t>{0});
    // The hole runs against its outline, whichever way it was drawn.
    QVERIFY(ClipperLib::Orientation(input.closed.at(0)) != ClipperLib::Orientation(input.closed.at(1)));
}

INKVANE_TEST_MAIN(TestOffsetInput)
#include "tst_offsetinput.moc"
