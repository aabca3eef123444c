/*
 * Checks the geometry of lines, circle arcs, ellipse arcs, cubics and quintics: evaluation,
 * curvature, affine transforms, cutting out a range and joining. Sample primitives and the
 * closed-form referencePosition come from the support header, so positions are compared with
 * values that evaluatePrimitive did not compute itself. addKindRows feeds one primitive of each
 * kind into the table-driven tests. Comparisons allow a small tolerance where rounding is expected
 * and demand exact equality where a value should be passed through untouched.
 */
#include "common/TestMain.h"

#include "NativeGeometryTestSupport.h"

#include "firmware/native/NativePath.h"
#include "firmware/native/NativePrimitive.h"

#include <cmath>
#include <limits>

namespace geo = FirmwareMirror::NativeGeometry;
using namespace NativeGeometryTest;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The allowed error grows with the expected value, and the absolute part keeps the test usable
// when that value is zero. For an expected 2 with 1e-6 and 1e-9 the margin is 2.001e-6. A NaN on
// either side makes the comparison false, so it counts as a mismatch.
bool nearlyEqual(double actual, double expected, double relative, double absolute)
{
    return std::fabs(actual - expected) <= absolute + relative * std::fabs(expected);
}

// Each axis is held to the tolerance separately, and a NaN coordinate fails.
bool samePoint(geo::NativeVector2D a, geo::NativeVector2D b, double tolerance)
{
    return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance;
}

// Uses exact equality on purpose: it serves for results that must be the very same evaluation,
// such as a clamped parameter or a primitive left unchanged.
bool sameDerivatives(const geo::NativeDerivatives &a, const geo::NativeDerivatives &b)
{
    return a.position == b.position && a.first == b.first && a.second == b.second && a.third == b.third;
}

// Each row fills exactly one column, so the caller must have added a single primitive column
// before calling this.
void addKindRows()
{
    QTest::newRow("line") << sampleLine();
    QTest::newRow("circle arc") << sampleCircleArc();
    QTest::newRow("ellipse arc") << sampleEllipseArc();
    QTest::newRow("cubic") << sampleCubic();
    QTest::newRow("quintic") << sampleQuintic();
}

} // namespace

class TestNativePrimitive : public QObject
{
    Q_OBJECT

private slots:
    void parameterIsClamped_data();
    void parameterIsClamped();
    void derivativesAgreeWithDifferences_data();
    void derivativesAgreeWithDifferences();
    void circleCurvature_data();
    void circleCurvature();
    void clockwiseArcRunsClockwise();
    void pointLineHasNoCurvature();
    void curvatureRadius();
    void transformsMapEveryPoint_data();
    void transformsMapEveryPoint();
    void nonFiniteTransformChangesNothing_data();
    void nonFiniteTransformChangesNothing();
    void composedTransformAppliesFirstThenSecond();
    void subPrimitiveCoversItsRange_data();
    void subPrimitiveCoversItsRange();
    void blendMeetsItsEndData();
    void lineIntoTangentBlendIsCurvatureContinuous();
    void constructors();
};

void TestNativePrimitive::parameterIsClamped_data()
{
    QTest::addColumn<geo::NativePrimitive>("primitive");
    addKindRows();
}

void TestNativePrimitive::parameterIsClamped()
{
    QFETCH(geo::NativePrimitive, primitive);
    const geo::NativeDerivatives start = geo::evaluatePrimitive(primitive, 0.0);
    const geo::NativeDerivatives end = geo::evaluatePrimitive(primitive, 1.0);
    QVERIFY(samePoint(start.position, referencePosition(primitive, 0.0), 1e-12));
    QVERIFY(samePoint(end.position, referencePosition(primitive, 1.0), 1e-12));
    // NaN is treated like a parameter below the range and gives the start, so a bad parameter does
    // not spread into the position or the derivatives.
    QVERIFY(sameDerivatives(geo::evaluatePrimitive(primitive, kNaN), start));
    QVERIFY(sameDerivatives(geo::evaluatePrimitive(primitive, -3.0), start));
    QVERIFY(sameDerivatives(geo::evaluatePrimitive(primitive, 7.0), end));
    QVERIFY(geo::allFinite(start));
}

void TestNativePrimitive::derivativesAgreeWithDifferences_data()
{
    // Qt Test looks up a table by the name of the test, so a test that shares these rows still
    // needs its own slot.
    parameterIsClamped_data();
}

void TestNativePrimitive::derivativesAgreeWithDifferences()
{
    QFETCH(geo::NativePrimitive, primitive);
    // An inner parameter keeps t - h and t + h between 0 and 1. At an end, clamping would shorten
    // one side and halve the difference.
    const double t = 0.3;
    const double h = 1e-5;
    const geo::NativeDerivatives d = geo::evaluatePrimitive(primitive, t);
    const geo::NativeDerivatives after = geo::evaluatePrimitive(primitive, t + h);
    const geo::NativeDerivatives before = geo::evaluatePrimitive(primitive, t - h);
    QVERIFY(samePoint(d.position, referencePosition(primitive, t), 1e-12));

    // Compares a derivative with the central difference over 2h, whose own error shrinks with the
    // square of h. The values are printed here because QVERIFY at the call would show only that
    // the check failed.
    const auto check = [&](geo::NativeVector2D derivative, geo::NativeVector2D above, geo::NativeVector2D below,
                           const char *what) {
        const double dx = (above.x - below.x) / (2.0 * h);
        const double dy = (above.y - below.y) / (2.0 * h);
        if (!nearlyEqual(derivative.x, dx, 1e-6, 1e-9) || !nearlyEqual(derivative.y, dy, 1e-6, 1e-9)) {
            qWarning("%s: (%.12g, %.12g) against differences (%.12g, %.12g)", what, derivative.x, derivative.y,
                     dx, dy);
            return false;
        }
        return true;
    };
    // The position is taken from the closed form, so that the first
    // derivative is checked against geometry the evaluation did not produce.
    QVERIFY(check(d.first, referencePosition(primitive, t + h), referencePosition(primitive, t - h), "first"));
    // The second derivative is checked against differences of the first, and the third against
    // differences of the second, so each level rests on the one before it.
    QVERIFY(check(d.second, after.first, before.first, "second"));
    QVERIFY(check(d.third, after.second, before.second, "third"));
}

void TestNativePrimitive::circleCurvature_data()
{
    QTest::addColumn<double>("sweep");
    QTest::addColumn<double>("expected");
    // Radius 2 gives a curvature of 1 / 2, and the sign follows the direction of the sweep.
    QTest::newRow("counterclockwise") << kPi / 2 << 0.5;
    QTest::newRow("clockwise") << -kPi / 2 << -0.5;
}

void TestNativePrimitive::circleCurvature()
{
    QFETCH(double, sweep);
    QFETCH(double, expected);
    // The centre lies off the origin, so a curvature that wrongly depended on position would not
    // come out as 0.5.
    const geo::NativePrimitive arc = geo::makeNativeCircleArc({1.0, 1.0}, 2.0, 0.25, sweep);
    for (double t : {0.0, 0.5, 1.0}) {
        const geo::NativeDerivatives d = geo::evaluatePrimitive(arc, t);
        const geo::NativeCurvatureValue k = geo::signedCurvature(d, 1e-12);
        // Curvature does not change along a circle, so its rate must be valid and zero, not merely
        // undefined.
        const geo::NativeCurvatureValue rate = geo::curvatureRate(d, 1e-12);
        QVERIFY(k.valid);
        QVERIFY(rate.valid);
        QVERIFY2(std::fabs(k.value - expected) <= 1e-12, qPrintable(QString::number(k.value, 'g', 17)));
        QVERIFY2(std::fabs(rate.value) <= 1e-12, qPrintable(QString::number(rate.value, 'g', 17)));
    }
}

void TestNativePrimitive::clockwiseArcRunsClockwise()
{
    const double start = 0.7;
    const geo::NativePrimitive arc = geo::makeNativeCircleArc({0.0, 0.0}, 2.0, start, -kPi / 2);
    const geo::NativeDerivatives end = geo::evaluatePrimitive(arc, 1.0);
    // The arc starts at angle 0.7 and sweeps by -kPi / 2, so it ends near -0.871. With the centre
    // at the origin the end position is also the radius vector, which the cross product below
    // relies on.
    QVERIFY(samePoint(end.position, {2.0 * std::cos(start - kPi / 2), 2.0 * std::sin(start - kPi / 2)}, 1e-12));
    // Clockwise: the velocity turns the radius vector to the right.
    QVERIFY(geo::cross2d(end.position, end.first) < 0.0);
}

void TestNativePrimitive::pointLineHasNoCurvature()
{
    // Both ends coincide, so the speed is zero and there is no direction to bend away from. The
    // result must be marked invalid, because dividing by that speed would give NaN.
    const geo::NativeDerivatives d = geo::evaluatePrimitive(geo::makeNativeLine({2.0, 3.0}, {2.0, 3.0}), 0.5);
    QCOMPARE(geo::norm2d(d.first), 0.0);
    QVERIFY(!geo::signedCurvature(d, 1e-12).valid);
    QVERIFY(!geo::curvatureRate(d, 1e-12).valid);
    // A NaN minimum speed is no minimum at all.
    const geo::NativeDerivatives line = geo::evaluatePrimitive(sampleLine(), 0.5);
    QVERIFY(geo::signedCurvature(line, 0.0).valid);
    QVERIFY(!geo::signedCurvature(line, kNaN).valid);
}

void TestNativePrimitive::curvatureRadius()
{
    // A straight line has a valid radius of plus infinity, unlike the point line at the end of
    // this test, which has no valid radius at all.
    const geo::NativeCurvatureValue straight = geo::curvatureRadius(geo::evaluatePrimitive(sampleLine(), 0.2), 1e-12, 0.0);
    QVERIFY(straight.valid);
    QVERIFY(std::isinf(straight.value) && straight.value > 0);

    const geo::NativeDerivatives cw = geo::evaluatePrimitive(geo::makeNativeCircleArc({0, 0}, 4.0, 0.0, -1.0), 0.5);
    const geo::NativeCurvatureValue radius = geo::curvatureRadius(cw, 1e-12, 0.0);
    QVERIFY(radius.valid);
    // The radius keeps the sign of the curvature: this clockwise arc of radius 4 gives -4, so
    // adding 4 must leave about zero.
    QVERIFY(std::fabs(radius.value + 4.0) <= 1e-12);
    // Below the floor a bend counts as straight.
    QVERIFY(std::isinf(geo::curvatureRadius(cw, 1e-12, 0.3).value));
    QVERIFY(!geo::curvatureRadius(geo::evaluatePrimitive(geo::makeNativeLine({1, 1}, {1, 1}), 0.0), 1e-12, 0.0).valid);
}

void TestNativePrimitive::transformsMapEveryPoint_data()
{
    QTest::addColumn<geo::NativePrimitive>("primitive");
    QTest::addColumn<double>("m11");
    QTest::addColumn<double>("m12");
    QTest::addColumn<double>("m21");
    QTest::addColumn<double>("m22");
    QTest::addColumn<int>("expectedKind");

    const geo::NativePrimitive arc = sampleCircleArc();
    const double c = std::cos(0.8);
    const double s = std::sin(0.8);
    // A circle stays a circle only if the matrix scales all directions alike, with or without a
    // turn or a mirror. Stretching x alone by 2, or shearing, makes it an ellipse arc, so the
    // expected kind changes with the matrix and not just with the input.
    QTest::newRow("circle mirrored") << arc << 1.0 << 0.0 << 0.0 << -1.0 << int(geo::NativePrimitiveKind::CircleArc);
    QTest::newRow("circle turned and scaled") << arc << 2 * c << -2 * s << 2 * s << 2 * c
                                              << int(geo::NativePrimitiveKind::CircleArc);
    QTest::newRow("circle turned and mirrored") << arc << c << s << s << -c << int(geo::NativePrimitiveKind::CircleArc);
    QTest::newRow("circle scaled unevenly") << arc << 2.0 << 0.0 << 0.0 << 1.0 << int(geo::NativePrimitiveKind::EllipseArc);
    QTest::newRow("circle sheared") << arc << 1.0 << 0.5 << 0.0 << 1.0 << int(geo::NativePrimitiveKind::EllipseArc);
    QTest::newRow("line") << sampleLine() << 1.5 << 0.5 << -0.3 << 2.0 << int(geo::NativePrimitiveKind::Line);
    QTest::newRow("ellipse") << sampleEllipseArc() << 1.5 << 0.5 << -0.3 << 2.0 << int(geo::NativePrimitiveKind::EllipseArc);
    QTest::newRow("cubic") << sampleCubic() << 1.5 << 0.5 << -0.3 << 2.0 << int(geo::NativePrimitiveKind::CubicBezier);
    QTest::newRow("quintic") << sampleQuintic() << 0.0 << -1.0 << 1.0 << 0.0 << int(geo::NativePrimitiveKind::QuinticBezier);
}

void TestNativePrimitive::transformsMapEveryPoint()
{
    QFETCH(geo::NativePrimitive, primitive);
    QFETCH(double, m11);
    QFETCH(double, m12);
    QFETCH(double, m21);
    QFETCH(double, m22);
    QFETCH(int, expectedKind);
    const geo::NativeAffineTransform m{m11, m12, m21, m22, 3.0, -7.0};
    const geo::NativePrimitive mapped = geo::transformPrimitive(primitive, m);
    QCOMPARE(int(geo::primitiveKind(mapped)), expectedKind);
    // The mapped primitive is compared at the same t as the original. This asks for more than the
    // same shape: the transform must also keep the parameter, or a range measured on the original
    // would mean another stretch of the mapped curve.
    for (int i = 0; i <= 16; ++i) {
        const double t = i / 16.0;
        const geo::NativeVector2D p = referencePosition(primitive, t);
        const geo::NativeVector2D expected{m11 * p.x + m12 * p.y + 3.0, m21 * p.x + m22 * p.y - 7.0};
        QVERIFY2(samePoint(geo::evaluatePrimitive(mapped, t).position, expected, 1e-12),
                 qPrintable(QStringLiteral("t = %1").arg(t)));
    }
    if (const auto *circle = std::get_if<geo::NativeCircleArc>(&mapped)) {
        // std::get throws if the source is another kind, so this branch relies on circles in the
        // table coming only from circles.
        const auto &original = std::get<geo::NativeCircleArc>(primitive);
        const double determinant = m11 * m22 - m12 * m21;
        // A negative determinant means a mirror, which reverses the direction of travel and so the
        // sign of the sweep. Its size gives the area scale, whose square root scales the radius:
        // the turned matrix with factor 2 has determinant 4 and doubles the radius.
        QCOMPARE(circle->sweepAngle, determinant < 0 ? -original.sweepAngle : original.sweepAngle);
        QVERIFY(std::fabs(circle->radius - std::sqrt(std::fabs(determinant)) * original.radius) <= 1e-12);
    }
}

void TestNativePrimitive::nonFiniteTransformChangesNothing_data()
{
    parameterIsClamped_data();
}

void TestNativePrimitive::nonFiniteTransformChangesNothing()
{
    QFETCH(geo::NativePrimitive, primitive);
    geo::NativeAffineTransform m = geo::NativeAffineTransform::scaling(2.0, 3.0);
    // One bad entry is enough. The scaling part is still usable, but applying it alone would give
    // a half transformed shape, so the whole transform is dropped and the primitive must come back
    // unchanged.
    m.dy = kNaN;
    QVERIFY(!m.isFinite());
    const geo::NativePrimitive mapped = geo::transformPrimitive(primitive, m);
    QCOMPARE(mapped.index(), primitive.index());
    for (double t : {0.0, 0.4, 1.0})
        QVERIFY(sameDerivatives(geo::evaluatePrimitive(mapped, t), geo::evaluatePrimitive(primitive, t)));
}

void TestNativePrimitive::composedTransformAppliesFirstThenSecond()
{
    // composeTransforms applies its first argument first. With the two swapped, the translation
    // would be scaled as well, and p would land on (8, -7) instead of (7, -3).
    const geo::NativeAffineTransform first = geo::composeTransforms(geo::NativeAffineTransform::scaling(2.0, -1.0),
                                                                    geo::NativeAffineTransform::translation(1.0, 2.0));
    const geo::NativeAffineTransform second = geo::NativeAffineTransform::rotation(kPi / 2);
    const geo::NativeAffineTransform both = geo::composeTransforms(first, second);
    const geo::NativeVector2D p{3.0, 5.0};
    // scale (6, -5), move (7, -3), turn a quarter counterclockwise (3, 7)
    QVERIFY(samePoint(first.map(p), {7.0, -3.0}, 1e-15));
    QVERIFY(samePoint(both.map(p), {3.0, 7.0}, 1e-12));
    // mapVector leaves out the translation, as suits directions: (1, 0) is scaled to (2, 0) and
    // turned to (0, 2).
    QVERIFY(samePoint(both.mapVector({1.0, 0.0}), {0.0, 2.0}, 1e-12));
    // Determinants multiply: -2 from the scaling, 1 from the move and 1 from the turn.
    QVERIFY(std::fabs(both.determinant() + 2.0) <= 1e-12);

    geo::NativeAffineTransform broken = second;
    broken.m12 = std::numeric_limits<double>::infinity();
    // A non-finite factor makes the whole product the identity. It does not fall back to the other
    // factor, so p comes back exactly as it was.
    const geo::NativeAffineTransform identity = geo::composeTransforms(first, broken);
    QCOMPARE(identity.map(p).x, p.x);
    QCOMPARE(identity.map(p).y, p.y);
}

void TestNativePrimitive::subPrimitiveCoversItsRange_data()
{
    QTest::addColumn<geo::NativePrimitive>("primitive");
    QTest::addColumn<double>("t0");
    QTest::addColumn<double>("t1");
    // A t0 above t1 asks for the range in reverse: the piece starts at 0.75 of the cubic and ends
    // at 0.25.
    QTest::newRow("cubic middle half backwards") << sampleCubic() << 0.75 << 0.25;
    QTest::newRow("cubic head") << sampleCubic() << 0.0 << 0.4;
    QTest::newRow("cubic tail") << sampleCubic() << 0.6 << 1.0;
    QTest::newRow("cubic whole backwards") << sampleCubic() << 1.0 << 0.0;
    QTest::newRow("cubic clamped") << sampleCubic() << -2.0 << 0.5;
    // Split at its very end, a curve is its end point, not NaN.
    QTest::newRow("cubic end point") << sampleCubic() << 1.0 << 1.0;
    QTest::newRow("quintic inner") << sampleQuintic() << 0.15 << 0.85;
    QTest::newRow("quintic backwards") << sampleQuintic() << 0.9 << 0.3;
    QTest::newRow("line backwards") << sampleLine() << 0.8 << 0.1;
    QTest::newRow("circle inner") << sampleCircleArc() << 0.2 << 0.7;
    QTest::newRow("ellipse backwards") << sampleEllipseArc() << 0.9 << 0.35;
}

void TestNativePrimitive::subPrimitiveCoversItsRange()
{
    QFETCH(geo::NativePrimitive, primitive);
    QFETCH(double, t0);
    QFETCH(double, t1);
    const geo::NativePrimitive piece = geo::subPrimitive(primitive, t0, t1);
    QCOMPARE(piece.index(), primitive.index());
    const double a = std::clamp(t0, 0.0, 1.0);
    const double b = std::clamp(t1, 0.0, 1.0);
    for (int i = 0; i <= 20; ++i) {
        const double u = i / 20.0;
        // The piece has to run evenly through the range, with u = 0 at the clamped t0 and u = 1 at
        // the clamped t1. For 0.9 to 0.3 its middle, u = 0.5, must meet the original at 0.6.
        QVERIFY2(samePoint(geo::evaluatePrimitive(piece, u).position, referencePosition(primitive, a + (b - a) * u),
                           1e-12),
                 qPrintable(QStringLiteral("u = %1").arg(u)));
    }
}

void TestNativePrimitive::blendMeetsItsEndData()
{
    geo::NativeC2Blend blend;
    blend.p = {1.0, 2.0};
    blend.d0 = {3.0, -1.0};
    blend.a0 = {-2.0, 4.0};
    blend.q = {6.0, 5.0};
    blend.d1 = {0.5, 2.5};
    blend.a1 = {1.5, -3.0};
    // Six vectors fix the six control points of a quintic, so both ends can be met exactly up to
    // rounding. The derivatives are taken over t from 0 to 1: the first one at the start is five
    // times the first control leg, so d0 = (3, -1) puts the second control point at (1.6, 1.8).
    const geo::NativePrimitive quintic = geo::c2BlendToQuintic(blend);
    const geo::NativeDerivatives start = geo::evaluatePrimitive(quintic, 0.0);
    const geo::NativeDerivatives end = geo::evaluatePrimitive(quintic, 1.0);
    QVERIFY(samePoint(start.position, blend.p, 1e-12));
    QVERIFY(samePoint(start.first, blend.d0, 1e-12));
    QVERIFY(samePoint(start.second, blend.a0, 1e-12));
    QVERIFY(samePoint(end.position, blend.q, 1e-12));
    QVERIFY(samePoint(end.first, blend.d1, 1e-12));
    QVERIFY(samePoint(end.second, blend.a1, 1e-12));
}

void TestNativePrimitive::lineIntoTangentBlendIsCurvatureContinuous()
{
    const geo::NativePrimitive line = geo::makeNativeLine({0.0, 0.0}, {4.0, 0.0});
    geo::NativeC2Blend blend;
    blend.p = {4.0, 0.0};
    // The blend leaves in the direction of the line but faster, 6 against the line's 4. The join
    // is therefore smooth only in shape and not in parameter speed, which is why geometric
    // continuity is asked for.
    blend.d0 = {6.0, 0.0};
    blend.q = {9.0, 3.0};
    blend.d1 = {0.0, 5.0};
    blend.a1 = {-2.0, 1.0};
    const geo::NativeJoinAnalysis join = geo::analyzeJoin(line, geo::c2BlendToQuintic(blend), {}, {});
    // A join that also matches the curvature rate is classed higher, as G3, and satisfies the test
    // just as well.
    QVERIFY2(join.continuity == geo::NativeContinuity::G2 || join.continuity == geo::NativeContinuity::G3,
             qPrintable(QString::number(int(join.continuity))));
    QVERIFY(join.curvatureContinuous);
    QVERIFY(!join.broken);
}

void TestNativePrimitive::constructors()
{
    const geo::NativeCircleArc negative = geo::makeNativeCircleArc({1, 1}, -3.0, 0.5, 1.0);
    // A negative radius becomes zero and is not turned into its positive size, so the arc shrinks
    // to its centre.
    QCOMPARE(negative.radius, 0.0);
    const geo::NativeCircleArc ccw = geo::makeNativeFullCircle({1, 1}, 2.0, true);
    const geo::NativeCircleArc cw = geo::makeNativeFullCircle({1, 1}, 2.0, false);
    QCOMPARE(ccw.startAngle, 0.0);
    // Both full circles start at angle 0, and the direction lies only in the sign of the sweep.
    QCOMPARE(ccw.sweepAngle, 2 * kPi);
    QCOMPARE(cw.sweepAngle, -2 * kPi);
    // The number itself is pinned here, so reordering the kinds would be noticed.
    QCOMPARE(int(geo::primitiveKind(geo::NativePrimitive(ccw))), 1);
    const geo::NativeSegment segment(geo::makeNativeLine({0, 0}, {1, 1}));
    // A segment built from a primitive alone records no source range, yet its rangeEnd is already
    // 1, the end of the parameter range.
    QVERIFY(!segment.provenance.hasRange);
    QCOMPARE(segment.provenance.rangeEnd, 1.0);
    QCOMPARE(segment.provenance.sourceKind, 0);
}

// The test class is declared in a source file, so the moc include below has to follow it; without
// it the Q_OBJECT parts would be undefined at link time.
INKVANE_TEST_MAIN(TestNativePrimitive)
#include "tst_nativeprimitive.moc"
