/*
 * Checks the geometry cornerFillet returns for rounding a corner between two edges: two end
 * points, two cubic Bézier controls and a valid flag. The right-angle and invalid cases are
 * table-driven, with Qt Test running each _data slot first and then its namesake once per row. The
 * other two tests compute their expectations inline for a 120-degree corner and for unequal edge
 * limits. Tests share no state, so they can run in any order.
 */
#include "common/TestMain.h"

#include "document/CornerFillet.h"

#include <QLineF>

#include <cmath>

class TestCornerFillet : public QObject
{
    Q_OBJECT
private slots:
    void rightAngle_data();
    void rightAngle();
    void invalidCorners_data();
    void invalidCorners();
    void curveIsTangentToBothEdges();
    void radiusShrinksToTheShorterLimit();
};

static double distance(const QPointF &a, const QPointF &b)
{
    return QLineF(a, b).length();
}

// Corner at the origin, edges along +x and +y.
void TestCornerFillet::rightAngle_data()
{
    QTest::addColumn<double>("radius");
    QTest::addColumn<double>("limit");
    QTest::addColumn<double>("tangent");
    QTest::addColumn<double>("control");

    // A cubic matches a quarter circle when its handles are 4/3 * tan(90°/4) times the radius,
    // about 0.5523 * r. For r = 10 the handle is 5.523, so the control sits 10 - 5.523 = 4.477
    // from the corner.
    const double k10 = 4.0 / 3.0 * std::tan(M_PI / 8.0) * 10.0;
    const double k4 = 4.0 / 3.0 * std::tan(M_PI / 8.0) * 4.0;
    QTest::newRow("round r 10") << 10.0 << 100.0 << 10.0 << 10.0 - k10;
    // A negative radius keeps the tangent points at 10 but sends the controls away from the
    // corner, to 15.523, so the curve bulges the other way.
    QTest::newRow("inverted r -10") << -10.0 << 100.0 << 10.0 << 10.0 + k10;
    QTest::newRow("limits 4 shrink the radius") << 10.0 << 4.0 << 4.0 << 4.0 - k4;
    QTest::newRow("zero radius is the sharp corner") << 0.0 << 100.0 << 0.0 << 0.0;
}

void TestCornerFillet::rightAngle()
{
    QFETCH(double, radius);
    QFETCH(double, limit);
    QFETCH(double, tangent);
    QFETCH(double, control);

    const CornerFillet f = cornerFillet(QPointF(0, 0), QPointF(50, 0), QPointF(0, 50), radius, limit, limit);
    QVERIFY(f.valid);
    // QCOMPARE's tolerance for doubles is relative, so against 0.0 the off-axis coordinate must be
    // exactly zero; computed distances get an absolute 1e-9 instead.
    QCOMPARE(f.start.y(), 0.0);
    QVERIFY(qAbs(f.start.x() - tangent) < 1e-9);
    QCOMPARE(f.end.x(), 0.0);
    QVERIFY(qAbs(f.end.y() - tangent) < 1e-9);
    QVERIFY2(qAbs(f.control1.x() - control) < 1e-9, qPrintable(QString::number(f.control1.x(), 'f', 6)));
    QCOMPARE(f.control1.y(), 0.0);
    QCOMPARE(f.control2.x(), 0.0);
    QVERIFY(qAbs(f.control2.y() - control) < 1e-9);
}

void TestCornerFillet::invalidCorners_data()
{
    QTest::addColumn<QPointF>("corner");
    QTest::addColumn<QPointF>("a");
    QTest::addColumn<QPointF>("b");

    QTest::newRow("collinear") << QPointF(0, 0) << QPointF(-10, 0) << QPointF(10, 0);
    // The near-degenerate rows miss a straight line by only about 1e-6 radians here and 5e-6 in
    // the folded case, so rejection needs a tolerance rather than an exact zero test.
    QTest::newRow("nearly collinear") << QPointF(0, 0) << QPointF(-10, 0) << QPointF(10, 1e-5);
    QTest::newRow("folded back") << QPointF(0, 0) << QPointF(10, 0) << QPointF(20, 0);
    QTest::newRow("nearly folded back") << QPointF(0, 0) << QPointF(10, 0) << QPointF(20, 1e-4);
    QTest::newRow("zero-length edge A") << QPointF(1, 1) << QPointF(1, 1) << QPointF(5, 9);
    QTest::newRow("zero-length edge B") << QPointF(1, 1) << QPointF(5, 9) << QPointF(1, 1 + 1e-7);
    QTest::newRow("not finite") << QPointF(0, 0) << QPointF(qQNaN(), 0) << QPointF(0, 5);
}

void TestCornerFillet::invalidCorners()
{
    QFETCH(QPointF, corner);
    QFETCH(QPointF, a);
    QFETCH(QPointF, b);

    const CornerFillet f = cornerFillet(corner, a, b, 5.0, 100.0, 100.0);
    QVERIFY(!f.valid);
    // A rejected corner must also leave all four points at the origin, not half-computed or NaN.
    QCOMPARE(f.start, QPointF());
    QCOMPARE(f.control1, QPointF());
    QCOMPARE(f.control2, QPointF());
    QCOMPARE(f.end, QPointF());
}

// At an obtuse corner the tangent points sit r / tan(theta / 2) along each
// edge and the curve's midpoint lies r from the circle centre on the bisector.
void TestCornerFillet::curveIsTangentToBothEdges()
{
    const QPointF corner(10, 20);
    const double theta = 2.0 * M_PI / 3.0; // 120 degrees
    const QPointF a = corner + QPointF(30, 0);
    const QPointF b = corner + QPointF(std::cos(theta), std::sin(theta)) * 30.0;
    const double r = 6.0;

    const CornerFillet f = cornerFillet(corner, a, b, r, 100.0, 100.0);
    QVERIFY(f.valid);
    const double d = r / std::tan(theta / 2.0);
    QVERIFY(qAbs(distance(corner, f.start) - d) < 1e-9);
    QVERIFY(qAbs(distance(corner, f.end) - d) < 1e-9);

    // Controls run along the edges towards the corner.
    QVERIFY(qAbs(f.control1.y() - corner.y()) < 1e-9);
    QVERIFY(f.control1.x() < f.start.x() && f.control1.x() > corner.x());

    // Cubic Bézier at t = 0.5, with weights 1, 3, 3, 1 over 8.
    const QPointF mid = (f.start + 3.0 * f.control1 + 3.0 * f.control2 + f.end) / 8.0;
    // Adding the unit vectors of both edges gives the direction that halves the angle between
    // them.
    const QPointF bisector = QPointF(1.0 + std::cos(theta), std::sin(theta)) / std::hypot(1.0 + std::cos(theta), std::sin(theta));
    const QPointF centre = corner + bisector * (r / std::sin(theta / 2.0));
    // Looser than 1e-9 because a cubic only approximates a circular arc.
    QVERIFY(qAbs(distance(centre, mid) - r) < 1e-3 * r);
}

void TestCornerFillet::radiusShrinksToTheShorterLimit()
{
    // At 90 degrees the tangent distance equals the radius, so the limit of 3 cuts radius 10 to 3
    // on both edges, even though edge A would allow 8.
    const CornerFillet f = cornerFillet(QPointF(0, 0), QPointF(50, 0), QPointF(0, 50), 10.0, 8.0, 3.0);
    QVERIFY(f.valid);
    QVERIFY(qAbs(f.start.x() - 3.0) < 1e-9);
    QVERIFY(qAbs(f.end.y() - 3.0) < 1e-9);
}

INKVANE_TEST_MAIN(TestCornerFillet)
#include "tst_cornerfillet.moc"
