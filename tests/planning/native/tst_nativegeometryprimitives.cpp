/*
 * Checks that the geometry primitives and affine transforms refuse bad input with a fixed message,
 * and that mapping, composing and blending give the expected shapes. Refusals are table driven: a
 * row holds a callable and a message, and one test body runs the callable and compares the text,
 * so rows with two bad values also pin the order of the checks. The other tests mostly pass a
 * primitive through transformPrimitive() or makeC2Blend(), then look at the kind and fields of the
 * result or sample it with evaluatePrimitive().
 */
#include "common/TestMain.h"

#include "PlannerGeometrySupport.h"

#include "planning/native/geometry/NativeAffineTransform.h"
#include "planning/native/geometry/NativePrimitive.h"

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>

using namespace PlannerGeometryTest;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

using Construction = std::function<void()>;

// Returns the text of a std::invalid_argument, or a null QString when the callable finishes
// normally. An exception of another type is not caught here, so it cannot pass as a refusal.
QString thrownMessage(const Construction &construct)
{
    try {
        construct();
    } catch (const std::invalid_argument &error) {
        return QString::fromUtf8(error.what());
    }
    return QString();
}

// The tolerance is absolute, so 1e-12 suits values around 1 and would be too strict for large
// coordinates. A NaN on either side makes the comparison false.
bool near(double a, double b, double tolerance = 1e-12)
{
    return std::fabs(a - b) <= tolerance;
}

} // namespace

// The test table stores its cells by Qt metatype, so the callable type must be declared before
// addColumn and QFETCH use it. The macro specialises a Qt template and so stands outside the
// unnamed namespace.
Q_DECLARE_METATYPE(Construction)

class TestNativeGeometryPrimitives : public QObject
{
    Q_OBJECT
private slots:
    void constructorsRefuseInTheirOrder_data();
    void constructorsRefuseInTheirOrder();
    void negativeZeroRadiusIsAccepted();
    void rotationKeepsACircleArc();
    void mirrorNegatesTheSweep();
    void nonUniformScaleMakesAnEllipseArc();
    void vanishingScaleGivesRadiusZero();
    void composeAppliesTheFirstTransformFirst();
    void transformsMapBeziersAndRefuseNonFiniteMatrices();
    void c2BlendMatchesItsEndDerivatives();
    void c2BlendWithZeroDerivatives();
};

void TestNativeGeometryPrimitives::constructorsRefuseInTheirOrder_data()
{
    QTest::addColumn<Construction>("construct");
    QTest::addColumn<QString>("message");

    // Both points are bad but the message names the start, which fixes that the start is checked
    // before the end.
    QTest::newRow("line NaN start and end") << Construction([] { geo::NativeLine({kNaN, 0}, {0, kNaN}); })
                                            << "Line start point must be finite";
    QTest::newRow("line infinite end") << Construction([] { geo::NativeLine({0, 0}, {kInf, 0}); })
                                       << "Line end point must be finite";
    QTest::newRow("radius -1e-300") << Construction([] { geo::NativeCircleArc({0, 0}, -1e-300, 0, 1); })
                                    << "Circle radius cannot be negative";
    QTest::newRow("NaN centre before negative radius")
        << Construction([] { geo::NativeCircleArc({kNaN, 0}, -1, 0, 1); }) << "Circle center must be finite";
    QTest::newRow("infinite radius") << Construction([] { geo::NativeCircleArc({0, 0}, kInf, 0, 1); })
                                     << "Circle radius must be finite";
    // Together with the centre row above, this shows that centre and start angle are checked for
    // finiteness before the sign of the radius is looked at.
    QTest::newRow("NaN start angle before negative radius")
        << Construction([] { geo::NativeCircleArc({0, 0}, -1, kNaN, 1); }) << "Circle start angle must be finite";
    QTest::newRow("NaN sweep") << Construction([] { geo::NativeCircleArc({0, 0}, 1, 0, kNaN); })
                               << "Circle sweep angle must be finite";
    QTest::newRow("full circle negative radius")
        << Construction([] { geo::NativeCircleArc::fullCircle({0, 0}, -2, true); })
        << "Circle radius cannot be negative";
    QTest::newRow("ellipse sine vector")
        << Construction([] { geo::NativeEllipseArc({0, 0}, {1, 0}, {0, kInf}, 0, 1); })
        << "Ellipse sine vector must be finite";
    QTest::newRow("ellipse sweep") << Construction([] { geo::NativeEllipseArc({0, 0}, {1, 0}, {0, 1}, 0, kNaN); })
                                   << "Ellipse sweep angle must be finite";
    QTest::newRow("cubic third point")
        << Construction([] { geo::NativeCubicBezier({0, 0}, {1, 0}, {kNaN, 1}, {2, 2}); })
        << "Cubic Bezier control point must be finite";
    QTest::newRow("quintic infinite fifth point") << Construction([] {
        geo::NativeQuinticBezier({geo::NativeVec2{0, 0}, {1, 0}, {2, 0}, {3, 0}, {kInf, 0}, {5, 0}});
    }) << "Quintic Bezier control point must be finite";
    QTest::newRow("blend end second derivative") << Construction([] {
        geo::makeC2Blend({0, 0}, {1, 0}, {0, 0}, {1, 1}, {0, 1}, {kNaN, 0});
    }) << "Blend end second derivative must be finite";
    QTest::newRow("translation Y") << Construction([] { geo::NativeAffineTransform::translation(0, kInf); })
                                   << "Translation Y must be finite";
    QTest::newRow("scale X") << Construction([] { geo::NativeAffineTransform::scaling(kNaN, 1); })
                             << "Scale X must be finite";
    QTest::newRow("rotation") << Construction([] { geo::NativeAffineTransform::rotation(kInf); })
                              << "Rotation angle must be finite";
    QTest::newRow("compose") << Construction([] {
        geo::NativeAffineTransform::compose(geo::NativeAffineTransform::identity(),
                                            geo::NativeAffineTransform{1, 0, 0, 1, kNaN, 0});
    }) << "Affine transform must be finite";
    // The matrix has to be checked before the points are mapped. Mapping first would give inf * 0
    // = NaN for the start point, and the line's own message would appear instead.
    QTest::newRow("transform a primitive") << Construction([] {
        geo::transformPrimitive(geo::NativeLine({0, 0}, {1, 0}), geo::NativeAffineTransform{kInf, 0, 0, 1, 0, 0});
    }) << "Affine transform must be finite";
    // Both inputs are finite, but 1e300 * 1e300 overflows to infinity. The matrix check passes and
    // the mapped line is refused by its end point check.
    QTest::newRow("huge scale overflows a line") << Construction([] {
        geo::transformPrimitive(geo::NativeLine({0, 0}, {1e300, 0}), geo::NativeAffineTransform::scaling(1e300, 1));
    }) << "Line end point must be finite";
}

void TestNativeGeometryPrimitives::constructorsRefuseInTheirOrder()
{
    QFETCH(Construction, construct);
    QFETCH(QString, message);
    QCOMPARE(thrownMessage(construct), message);
}

// Negative zero is not less than zero, so it is no negative radius. Since -0.0 == 0.0 holds, only
// signbit can show that the sign was stored as given.
void TestNativeGeometryPrimitives::negativeZeroRadiusIsAccepted()
{
    QCOMPARE(thrownMessage([] { geo::NativeCircleArc({0, 0}, -0.0, 0, 1); }), QString());
    const geo::NativeCircleArc arc({1, 2}, -0.0, 0.5, -1.0);
    QVERIFY(std::signbit(arc.radius));
    QCOMPARE(arc.startAngle, 0.5);
    QCOMPARE(arc.sweepAngle, -1.0);
}

// A quarter turn maps (x, y) to (-y, x), so the centre (1, 2) goes to (-2, 1). The start angle
// grows by the turn, while radius and sweep stay.
void TestNativeGeometryPrimitives::rotationKeepsACircleArc()
{
    const geo::NativeCircleArc arc({1, 2}, 3, 0.25, 1.5);
    const geo::NativePrimitive mapped = geo::transformPrimitive(arc, geo::NativeAffineTransform::rotation(kPi / 2));
    QCOMPARE(geo::primitiveKind(mapped), geo::NativePrimitiveKind::CircleArc);
    const auto &result = std::get<geo::NativeCircleArc>(mapped);
    QVERIFY(near(result.center.x, -2) && near(result.center.y, 1));
    QVERIFY(near(result.radius, 3));
    QVERIFY(near(result.startAngle, 0.25 + kPi / 2));
    QCOMPARE(result.sweepAngle, 1.5);
}

// Mirroring in x turns an angle a into pi - a, so the arc from 0.5 to 1.75 becomes one from pi -
// 0.5 to pi - 1.75. That gives the new start and a sweep of -1.25.
void TestNativeGeometryPrimitives::mirrorNegatesTheSweep()
{
    const geo::NativeCircleArc arc({1, 0}, 2, 0.5, 1.25);
    const geo::NativePrimitive mapped = geo::transformPrimitive(arc, geo::NativeAffineTransform::scaling(-1, 1));
    QCOMPARE(geo::primitiveKind(mapped), geo::NativePrimitiveKind::CircleArc);
    const auto &result = std::get<geo::NativeCircleArc>(mapped);
    QCOMPARE(result.sweepAngle, -1.25);
    QVERIFY(near(result.startAngle, kPi - 0.5));
    // The mirrored arc passes through the mirror images of the original's points.
    for (double t : {0.0, 0.3, 1.0}) {
        const geo::NativeVec2 original = geo::evaluatePrimitive(arc, t).position;
        const geo::NativeVec2 image = geo::evaluatePrimitive(mapped, t).position;
        QVERIFY(near(image.x, -original.x) && near(image.y, original.y));
    }
}

// A circle is its centre plus r cos(a) along x and r sin(a) along y, so the transform can act on
// these two axis vectors: (1.5, 0) becomes (3, 0) and (0, 1.5) stays. The angles remain parameters
// of the original circle and do not change.
void TestNativeGeometryPrimitives::nonUniformScaleMakesAnEllipseArc()
{
    const double r = 1.5;
    const geo::NativeCircleArc arc({1, 1}, r, 0.2, 2.0);
    const geo::NativePrimitive mapped = geo::transformPrimitive(arc, geo::NativeAffineTransform::scaling(2, 1));
    QCOMPARE(geo::primitiveKind(mapped), geo::NativePrimitiveKind::EllipseArc);
    const auto &result = std::get<geo::NativeEllipseArc>(mapped);
    QCOMPARE(result.center.x, 2.0);
    QCOMPARE(result.center.y, 1.0);
    QCOMPARE(result.cosineVector.x, 2 * r);
    QCOMPARE(result.cosineVector.y, 0.0);
    QCOMPARE(result.sineVector.x, 0.0);
    QCOMPARE(result.sineVector.y, r);
    QCOMPARE(result.startAngle, 0.2);
    QCOMPARE(result.sweepAngle, 2.0);
}

// The scaled radius would be 7e-13, yet zero is expected, still as a circle arc with its original
// angles. The centre is not snapped: 4 * 1e-13 stays 4e-13.
void TestNativeGeometryPrimitives::vanishingScaleGivesRadiusZero()
{
    const geo::NativeCircleArc arc({4, 2}, 7, 0.3, -1.0);
    const geo::NativePrimitive mapped = geo::transformPrimitive(arc, geo::NativeAffineTransform::scaling(1e-13, 1e-13));
    QCOMPARE(geo::primitiveKind(mapped), geo::NativePrimitiveKind::CircleArc);
    const auto &result = std::get<geo::NativeCircleArc>(mapped);
    QCOMPARE(result.radius, 0.0);
    QCOMPARE(result.startAngle, 0.3);
    QCOMPARE(result.sweepAngle, -1.0);
    QCOMPARE(result.center.x, 4e-13);
}

// The origin moves to (1, 0) and then turns to (0, 1). In the opposite order it would end at (1,
// 0), so this one point tells the two orders apart.
void TestNativeGeometryPrimitives::composeAppliesTheFirstTransformFirst()
{
    const geo::NativeAffineTransform t = geo::NativeAffineTransform::compose(
        geo::NativeAffineTransform::translation(1, 0), geo::NativeAffineTransform::rotation(kPi / 2));
    const geo::NativeVec2 p = t.applyToPoint({0, 0});
    QVERIFY(near(p.x, 0) && near(p.y, 1));
    const geo::NativeVec2 v = t.applyToVector({1, 0});
    QVERIFY(near(v.x, 0) && near(v.y, 1));
    QVERIFY(near(t.determinant(), 1));
}

void TestNativeGeometryPrimitives::transformsMapBeziersAndRefuseNonFiniteMatrices()
{
    const geo::NativeCubicBezier cubic({0, 0}, {1, 2}, {3, -1}, {4, 0});
    // The values are the two matrix rows followed by the offset: x' = 2x + y + 5 and y' = -x + 3y
    // - 4. The control point (1, 2) maps to (9, 1).
    const geo::NativeAffineTransform t{2, 1, -1, 3, 5, -4};
    const geo::NativePrimitive mapped = geo::transformPrimitive(cubic, t);
    const auto &points = std::get<geo::NativeCubicBezier>(mapped).controlPoints;
    for (std::size_t i = 0; i < 4; ++i) {
        const geo::NativeVec2 p = cubic.controlPoints[i];
        QCOMPARE(points[i].x, 2 * p.x + p.y + 5);
        QCOMPARE(points[i].y, -p.x + 3 * p.y - 4);
    }
    QVERIFY(!geo::NativeAffineTransform({1, 0, 0, 1, 0, kInf}).isFinite());
}

// For a quintic the first derivative at the start is 5(P1 - P0) and the second is 20(P2 - 2 P1 +
// P0), so the six inputs fix the six control points. Here P1 is (1.6, 1.8) and P2 is (2.225, 1.8).
void TestNativeGeometryPrimitives::c2BlendMatchesItsEndDerivatives()
{
    const geo::NativeVec2 p0{1, 2}, d0{3, -1}, a0{0.5, 4}, p1{6, 5}, d1{-2, 2}, a1{1, -3};
    const geo::NativeQuinticBezier blend = geo::makeC2Blend(p0, d0, a0, p1, d1, a1);
    const geo::NativePrimitiveSample start = geo::evaluatePrimitive(blend, 0);
    const geo::NativePrimitiveSample end = geo::evaluatePrimitive(blend, 1);
    const auto same = [](geo::NativeVec2 a, geo::NativeVec2 b) { return near(a.x, b.x, 1e-12) && near(a.y, b.y, 1e-12); };
    QVERIFY(same(start.position, p0));
    QVERIFY(same(start.firstDerivative, d0));
    QVERIFY(same(start.secondDerivative, a0));
    QVERIFY(same(end.position, p1));
    QVERIFY(same(end.firstDerivative, d1));
    QVERIFY(same(end.secondDerivative, a1));
}

// With no slope or second derivative to reach, the three control points at either end fall onto
// the end point itself.
void TestNativeGeometryPrimitives::c2BlendWithZeroDerivatives()
{
    const geo::NativeVec2 p0{1, -2}, p1{7, 3}, zero{0, 0};
    const geo::NativeQuinticBezier blend = geo::makeC2Blend(p0, zero, zero, p1, zero, zero);
    const geo::NativeVec2 expected[6] = {p0, p0, p0, p1, p1, p1};
    for (std::size_t i = 0; i < 6; ++i)
        QVERIFY(blend.controlPoints[i] == expected[i]);
}

INKVANE_TEST_MAIN(TestNativeGeometryPrimitives)
#include "tst_nativegeometryprimitives.moc"
