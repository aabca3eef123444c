/*
 * Checks the plain geometry functions behind the selection frame: handle positions, scale and
 * rotate transforms, constrained moves, comparison of coordinates and the pivot. They take their
 * input as arguments and need no scene, so each case stands alone and most are rows of worked
 * numbers. Handles are numbered 0 to 7 clockwise from the top left, and the functions for a
 * handle's point, its opposite and its fraction share that numbering.
 */
#include "common/TestMain.h"

#include "document/SelectionFrameGeometry.h"

#include <cmath>

class TestSelectionFrameGeometry : public QObject
{
    Q_OBJECT
private slots:
    void roles_data();
    void roles();
    void factorLimit_data();
    void factorLimit();
    void scale_data();
    void scale();
    void rotate();
    void rotateAboutCentreIsSkipped();
    void moveOffset_data();
    void moveOffset();
    void coordinateChange_data();
    void coordinateChange();
    void pivot();
};

// Measures the absolute distance between two points, which also works around zero, where a
// relative comparison would reject harmless rounding.
static bool near(const QPointF &a, const QPointF &b, double tolerance = 1e-9)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y()) <= tolerance;
}

void TestSelectionFrameGeometry::roles_data()
{
    QTest::addColumn<int>("role");
    QTest::addColumn<QPointF>("point");
    QTest::addColumn<QPointF>("opposite");
    QTest::addColumn<QPointF>("fraction");

    // The frame spans 10 to 50 across and 20 to 80 down, with its centre at (30, 50). Each
    // opposite is the point of the handle four places further on: handle 0 at (10, 20) faces
    // handle 4 at (50, 80).
    QTest::newRow("top-left") << 0 << QPointF(10, 20) << QPointF(50, 80) << QPointF(0, 0);
    // Handles on an edge have one coordinate halfway, so one fraction is 0.5.
    QTest::newRow("top") << 1 << QPointF(30, 20) << QPointF(30, 80) << QPointF(0.5, 0);
    QTest::newRow("top-right") << 2 << QPointF(50, 20) << QPointF(10, 80) << QPointF(1, 0);
    QTest::newRow("right") << 3 << QPointF(50, 50) << QPointF(10, 50) << QPointF(1, 0.5);
    QTest::newRow("bottom-right") << 4 << QPointF(50, 80) << QPointF(10, 20) << QPointF(1, 1);
    QTest::newRow("bottom") << 5 << QPointF(30, 80) << QPointF(30, 20) << QPointF(0.5, 1);
    QTest::newRow("bottom-left") << 6 << QPointF(10, 80) << QPointF(50, 20) << QPointF(0, 1);
    QTest::newRow("left") << 7 << QPointF(10, 50) << QPointF(50, 50) << QPointF(0, 0.5);
}

void TestSelectionFrameGeometry::roles()
{
    QFETCH(int, role);
    QFETCH(QPointF, point);
    QFETCH(QPointF, opposite);
    QFETCH(QPointF, fraction);

    const QRectF frame(10, 20, 40, 60);
    QCOMPARE(handleRolePoint(frame, role), point);
    QCOMPARE(handleRoleOpposite(frame, role), opposite);
    // The fraction takes no frame: it depends on the handle alone.
    QCOMPARE(handleRoleFraction(role), fraction);
}

void TestSelectionFrameGeometry::factorLimit_data()
{
    QTest::addColumn<double>("factor");
    QTest::addColumn<double>("limited");

    // A factor of zero would flatten the shape and leave a transform that cannot be inverted, so
    // it is raised to 0.001. Zero has no sign to keep and becomes positive.
    QTest::newRow("zero") << 0.0 << 0.001;
    QTest::newRow("small positive") << 0.0004 << 0.001;
    // The sign survives the limit, so a mirrored shape stays mirrored when it gets very thin.
    QTest::newRow("small negative") << -0.0004 << -0.001;
    QTest::newRow("at the limit") << 0.001 << 0.001;
    QTest::newRow("mirror") << -2.5 << -2.5;
    QTest::newRow("ordinary") << 1.5 << 1.5;
}

void TestSelectionFrameGeometry::factorLimit()
{
    QFETCH(double, factor);
    QFETCH(double, limited);
    QCOMPARE(limitedScaleFactor(factor), limited);
}

void TestSelectionFrameGeometry::scale_data()
{
    QTest::addColumn<QPointF>("anchor");
    QTest::addColumn<QPointF>("from");
    QTest::addColumn<QPointF>("to");
    QTest::addColumn<bool>("uniform");
    QTest::addColumn<double>("sx");
    QTest::addColumn<double>("sy");

    // Frame (0, 0, 40, 20).
    QTest::newRow("corner keeps proportions") << QPointF(0, 0) << QPointF(40, 20) << QPointF(60, 20) << true << 1.4 << 1.4;
    // Each axis has its own factor: 60 / 40 = 1.5 and 20 / 20 = 1.
    QTest::newRow("corner with Shift is free") << QPointF(0, 0) << QPointF(40, 20) << QPointF(60, 20) << false << 1.5 << 1.0;
    // Anchor and handle share y = 10, so there is no height to divide by and sy stays 1. The
    // pointer's y of 50 is ignored, and sx is 20 / 40 = 0.5, even with uniform set.
    QTest::newRow("edge changes one axis") << QPointF(0, 10) << QPointF(40, 10) << QPointF(20, 50) << true << 0.5 << 1.0;
    // The same for a bottom edge: 30 / 20 = 1.5 down, while the pointer's x of 90 has no effect.
    QTest::newRow("edge with Shift too") << QPointF(20, 0) << QPointF(20, 20) << QPointF(90, 30) << false << 1.0 << 1.5;
    QTest::newRow("past the anchor mirrors") << QPointF(0, 0) << QPointF(40, 20) << QPointF(-40, -20) << true << -1.0 << -1.0;
    QTest::newRow("onto the anchor") << QPointF(0, 0) << QPointF(40, 20) << QPointF(0, 0) << true << 0.001 << 0.001;
    // The limit works on each axis alone: 0 / 40 is raised to 0.001 while 40 / 20 stays 2.
    QTest::newRow("one axis onto the anchor") << QPointF(0, 0) << QPointF(40, 20) << QPointF(0, 40) << false << 0.001 << 2.0;
}

void TestSelectionFrameGeometry::scale()
{
    QFETCH(QPointF, anchor);
    QFETCH(QPointF, from);
    QFETCH(QPointF, to);
    QFETCH(bool, uniform);
    QFETCH(double, sx);
    QFETCH(double, sy);

    // A uniform corner scale projects the pointer onto the line from the anchor to the handle. For
    // a handle at (40, 20) and a pointer at (60, 20) that is (60 * 40 + 20 * 20) / (40 * 40 + 20 *
    // 20) = 2800 / 2000 = 1.4 on both axes.
    const QTransform t = handleScaleTransform(anchor, from, to, uniform);
    QVERIFY(qAbs(t.m11() - sx) < 1e-12);
    QVERIFY(qAbs(t.m22() - sy) < 1e-12);
    // Scaling by a handle must bring in no shear or turn, and the anchor must stay where it is.
    QCOMPARE(t.m12(), 0.0);
    QCOMPARE(t.m21(), 0.0);
    QVERIFY(near(t.map(anchor), anchor));
}

void TestSelectionFrameGeometry::rotate()
{
    const QPointF centre(10, 10);
    QTransform t;
    // From straight right of the centre to straight below it on screen: a
    // quarter turn clockwise, which carries the pointer's point along.
    QVERIFY(handleRotateTransform(centre, QPointF(20, 10), QPointF(10, 30), false, t));
    // The pointer ended 20 units from the centre, but the mapped point stays at its own distance
    // of 10: only the angle counts.
    QVERIFY(near(t.map(QPointF(20, 10)), QPointF(10, 20)));
    QVERIFY(near(t.map(centre), centre));

    // With snapping on, the turn goes to the nearest multiple of 15 degrees. A pointer 1 up or
    // down over 10 across is at about 5.7 degrees, which snaps to 0.
    QVERIFY(handleRotateTransform(centre, QPointF(20, 10), QPointF(20, 11), true, t));
    QVERIFY(near(t.map(QPointF(20, 10)), QPointF(20, 10), 1e-9));
    // 3 over 10 is about 16.7 degrees and snaps to 15, which is pi / 12.
    QVERIFY(handleRotateTransform(centre, QPointF(20, 10), QPointF(20, 13), true, t));
    QVERIFY(near(t.map(QPointF(20, 10)), centre + 10 * QPointF(std::cos(M_PI / 12), std::sin(M_PI / 12)), 1e-9));
}

void TestSelectionFrameGeometry::rotateAboutCentreIsSkipped()
{
    // Starts as a recognisable scale, so the last check can tell that a refused rotation leaves
    // the caller's transform alone.
    QTransform t(2, 0, 0, 2, 0, 0);
    // A start on the centre has no direction, so there is no angle to measure. The next call does
    // the same for an end that is within 1e-10 of the centre but not exactly on it.
    QVERIFY(!handleRotateTransform(QPointF(5, 5), QPointF(5, 5), QPointF(9, 9), false, t));
    QVERIFY(!handleRotateTransform(QPointF(5, 5), QPointF(9, 9), QPointF(5, 5 + 1e-10), false, t));
    QCOMPARE(t, QTransform(2, 0, 0, 2, 0, 0));
}

void TestSelectionFrameGeometry::moveOffset_data()
{
    QTest::addColumn<QPointF>("point");
    QTest::addColumn<bool>("shift");
    QTest::addColumn<QPointF>("offset");

    QTest::newRow("free") << QPointF(4, -3) << false << QPointF(3, -4);
    // From the start (1, 1) the raw offset is (5, 1); Shift keeps the larger part and zeroes the
    // other.
    QTest::newRow("Shift horizontal") << QPointF(6, 2) << true << QPointF(5, 0);
    QTest::newRow("Shift vertical") << QPointF(2, 6) << true << QPointF(0, 5);
    // The raw offset is (3, 3). Horizontal wins only when it is strictly larger, so a tie goes to
    // vertical.
    QTest::newRow("Shift tie moves vertically") << QPointF(4, 4) << true << QPointF(0, 3);
}

void TestSelectionFrameGeometry::moveOffset()
{
    QFETCH(QPointF, point);
    QFETCH(bool, shift);
    QFETCH(QPointF, offset);
    // The start is not the origin, so returning the pointer's position in place of the offset
    // would fail.
    QCOMPARE(constrainedMoveOffset(QPointF(1, 1), point, shift), offset);
}

void TestSelectionFrameGeometry::coordinateChange_data()
{
    QTest::addColumn<double>("before");
    QTest::addColumn<double>("after");
    QTest::addColumn<bool>("changed");

    QTest::newRow("same") << 12.5 << 12.5 << false;
    QTest::newRow("rounding noise") << 12.5 << 12.5 + 1e-13 << false;
    QTest::newRow("moved") << 12.5 << 12.6 << true;
    // A purely relative comparison would call any step away from zero a change, so tiny absolute
    // differences must be let through as well.
    QTest::newRow("zero to tiny") << 0.0 << 1e-13 << false;
    // The absolute allowance is small: 1e-9 away from zero already counts as a change.
    QTest::newRow("zero to small") << 0.0 << 1e-9 << true;
    QTest::newRow("to zero") << 3.0 << 0.0 << true;
}

void TestSelectionFrameGeometry::coordinateChange()
{
    QFETCH(double, before);
    QFETCH(double, after);
    QFETCH(bool, changed);
    QCOMPARE(coordinateChanged(before, after), changed);
}

void TestSelectionFrameGeometry::pivot()
{
    const QRectF frame(10, 20, 40, 60);
    // 10 + 0.5 * 40 = 30 and 20 + 0.5 * 60 = 50.
    QCOMPARE(pivotPointOf(frame, QPointF(0.5, 0.5)), QPointF(30, 50));
    // An empty frame gives the origin and not an error.
    QCOMPARE(pivotPointOf(QRectF(), QPointF(0.5, 0.5)), QPointF(0, 0));
    // Outside the frame the fractions leave 0..1.
    QCOMPARE(pivotFractionOf(frame, QPointF(70, 20)), QPointF(1.5, 0.0));
    // A frame without width would mean dividing by zero, so that axis falls back to the middle,
    // 0.5. The other axis is still computed: (50 - 20) / 60 = 0.5.
    QCOMPARE(pivotFractionOf(QRectF(10, 20, 0, 60), QPointF(99, 50)), QPointF(0.5, 0.5));

    // Rounding in the last digits must not make two frames differ.
    QVERIFY(sameFrame(QRectF(0, 1, 2, 3), QRectF(0, 1, 2, 3 + 1e-14)));
    QVERIFY(!sameFrame(QRectF(0, 1, 2, 3), QRectF(0, 1, 2.001, 3)));
    // A shift of 1e-9 from a left edge at zero makes the frames different, as in the "zero to
    // small" row above.
    QVERIFY(!sameFrame(QRectF(0, 1, 2, 3), QRectF(1e-9, 1, 2, 3)));
}

INKVANE_TEST_MAIN(TestSelectionFrameGeometry)
#include "tst_selectionframegeometry.moc"
