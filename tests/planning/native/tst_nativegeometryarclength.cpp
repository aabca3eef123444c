/*
 * Checks two layers of curve geometry: evaluating a primitive and its derivatives at a parameter t
 * in [0, 1], and converting between t and arc length through a table. Derivatives are compared
 * with central differences of the order below, and tabulated lengths with a Simpson quadrature of
 * the speed, so the expected values do not come from the table itself. Lines and circle arcs have
 * constant speed and get a two-row table, while the other curves need more rows. Bad options must
 * make the constructor throw.
 */
#include "common/TestMain.h"

#include "PlannerGeometrySupport.h"

#include "planning/native/geometry/NativeArcLengthParametrization.h"
#include "planning/native/geometry/NativePrimitiveEvaluation.h"

#include <cmath>
#include <limits>
#include <stdexcept>

using namespace PlannerGeometryTest;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

geo::NativePrimitive quarterEllipse() // axes 10 and 1
{
    return geo::NativeEllipseArc({0, 0}, {10, 0}, {0, 1}, 0, kPi / 2);
}

// The y part is 24t(1 - t)(1 - 2t), so the curve crosses the axis at (5, 0) with t = 0.5. Its
// speed falls from 30 at the ends to about 13.4 there, which makes the map from t to length
// clearly nonlinear.
geo::NativePrimitive sCubic()
{
    return geo::NativeCubicBezier({0, 0}, {6, 8}, {4, -8}, {10, 0});
}

geo::NativePrimitive wavyQuintic()
{
    return geo::NativeQuinticBezier({geo::NativeVec2{0, 0}, {3, 4}, {5, -3}, {8, 5}, {11, -2}, {14, 1}});
}

// Divides by the longer vector but by no less than 1, so vectors near zero, such as a line's
// second derivative, are compared absolutely and not by a ratio of rounding errors.
double relativeDifference(geo::NativeVec2 a, geo::NativeVec2 b)
{
    const double scale = std::max({std::hypot(a.x, a.y), std::hypot(b.x, b.y), 1.0});
    return std::hypot(a.x - b.x, a.y - b.y) / scale;
}

} // namespace

class TestNativeGeometryArcLength : public QObject
{
    Q_OBJECT
private slots:
    void evaluationClampsAndDifferentiates_data();
    void evaluationClampsAndDifferentiates();
    void subPrimitiveRunsBackwards();
    void curvatureNeedsSpeedAboveTheFloor();
    void lineTableIsClosedForm();
    void circleArcWithNegativeSweep();
    void coincidentCubicHasNoLength();
    void tableMatchesQuadrature_data();
    void tableMatchesQuadrature();
    void optionErrorsInOrder_data();
    void optionErrorsInOrder();
};

void TestNativeGeometryArcLength::evaluationClampsAndDifferentiates_data()
{
    QTest::addColumn<geo::NativePrimitive>("primitive");
    QTest::newRow("line") << geo::NativePrimitive(geo::NativeLine({1, -2}, {4.5, 3}));
    QTest::newRow("circle arc") << geo::NativePrimitive(geo::NativeCircleArc({2, 1}, 3, 0.4, 2.1));
    QTest::newRow("ellipse arc") << geo::NativePrimitive(geo::NativeEllipseArc({-1, 2}, {4, 1}, {-0.5, 2}, 0.3, -2.5));
    QTest::newRow("cubic") << sCubic();
    QTest::newRow("quintic") << wavyQuintic();
}

void TestNativeGeometryArcLength::evaluationClampsAndDifferentiates()
{
    QFETCH(geo::NativePrimitive, primitive);

    const geo::NativePrimitiveSample atEnd = geo::evaluatePrimitive(primitive, 1.0);
    // The parameter 1.5 is clamped to 1, and NaN further down is taken as 0. Exact equality is
    // asked because both calls of a pair should evaluate at the same t.
    const geo::NativePrimitiveSample beyond = geo::evaluatePrimitive(primitive, 1.5);
    QVERIFY(atEnd.position == beyond.position);
    QVERIFY(atEnd.firstDerivative == beyond.firstDerivative);
    const geo::NativePrimitiveSample atStart = geo::evaluatePrimitive(primitive, 0.0);
    const geo::NativePrimitiveSample nan = geo::evaluatePrimitive(primitive, kNaN);
    QVERIFY(atStart.position == nan.position);
    QVERIFY(atStart.thirdDerivative == nan.thirdDerivative);

    const double t = 0.3;
    const double h = 1e-5;
    const geo::NativePrimitiveSample at = geo::evaluatePrimitive(primitive, t);
    const geo::NativePrimitiveSample up = geo::evaluatePrimitive(primitive, t + h);
    const geo::NativePrimitiveSample down = geo::evaluatePrimitive(primitive, t - h);
    // Checks a derivative against the slope of the one below it. The truncation error grows with
    // h² = 1e-10 and the rounding error with 1 / h, so h = 1e-5 keeps both well under the 1e-6
    // allowed.
    const auto central = [h](geo::NativeVec2 a, geo::NativeVec2 b) { return (a - b) / (2 * h); };
    QVERIFY2(relativeDifference(central(up.position, down.position), at.firstDerivative) <= 1e-6, "first");
    QVERIFY2(relativeDifference(central(up.firstDerivative, down.firstDerivative), at.secondDerivative) <= 1e-6,
             "second");
    QVERIFY2(relativeDifference(central(up.secondDerivative, down.secondDerivative), at.thirdDerivative) <= 1e-6,
             "third");
}

void TestNativeGeometryArcLength::subPrimitiveRunsBackwards()
{
    const geo::NativePrimitive cubic = sCubic();
    // Going from 0.75 back to 0.25, s maps to t = 0.75 - 0.5s, so s = 0.2 must hit t = 0.65. The
    // result is again a cubic, run the other way.
    const geo::NativePrimitive middle = geo::subPrimitive(cubic, 0.75, 0.25);
    QCOMPARE(geo::primitiveKind(middle), geo::NativePrimitiveKind::CubicBezier);
    for (double s : {0.0, 0.2, 0.5, 1.0}) {
        const geo::NativeVec2 got = geo::evaluatePrimitive(middle, s).position;
        const geo::NativeVec2 expected = geo::evaluatePrimitive(cubic, 0.75 - 0.5 * s).position;
        QVERIFY(distance(got, expected) <= 1e-12);
    }
    // The angle at t = 0.5 is 1 + 0.5 * 2 = 2, and the new sweep is (0.25 - 0.5) * 2 = -0.5, so
    // the reversal shows as a negative sweep.
    const geo::NativePrimitive arcPart = geo::subPrimitive(geo::NativeCircleArc({0, 0}, 2, 1, 2), 0.5, 0.25);
    QCOMPARE(std::get<geo::NativeCircleArc>(arcPart).startAngle, 2.0);
    QCOMPARE(std::get<geo::NativeCircleArc>(arcPart).sweepAngle, -0.5);
}

void TestNativeGeometryArcLength::curvatureNeedsSpeedAboveTheFloor()
{
    const geo::NativePrimitiveSample sample = geo::evaluatePrimitive(geo::NativeCircleArc({0, 0}, 2, 0, 1), 0.5);
    // The speed must exceed the floor, so a floor equal to the speed gives no value. With a floor
    // of 1 the curvature is 1 / r = 0.5.
    QVERIFY(!geo::signedCurvature(sample, 2.0)); // speed r ω = 2 exactly
    const std::optional<double> kappa = geo::signedCurvature(sample, 1.0);
    QVERIFY(kappa);
    QVERIFY(std::fabs(*kappa - 0.5) <= 1e-15);
    QCOMPARE(*geo::radiusOfCurvature(sample, 1.0, 0.0), 2.0);
    // The last argument is a floor for the curvature: 0.5 does not exceed 0.5, so the radius is
    // reported as infinite, as for a straight line.
    QVERIFY(std::isinf(*geo::radiusOfCurvature(sample, 1.0, 0.5)));
    QVERIFY(std::fabs(*geo::curvatureRate(sample, 1.0)) <= 1e-15);
}

void TestNativeGeometryArcLength::lineTableIsClosedForm()
{
    // Length 5 at constant speed 5 makes both conversions a plain scaling, so the two end rows
    // suffice: 2.5 / 5 = 0.5.
    const geo::NativeArcLengthParametrization p(geo::NativeLine({0, 0}, {3, 4}), standardOptions());
    QCOMPARE(p.totalLength, 5.0);
    QCOMPARE(p.table.size(), std::size_t(2));
    QCOMPARE(p.table[0].parameter, 0.0);
    QCOMPARE(p.table[0].arcLength, 0.0);
    QCOMPARE(p.table[0].speed, 5.0);
    QCOMPARE(p.table[1].parameter, 1.0);
    QCOMPARE(p.table[1].arcLength, 5.0);
    QCOMPARE(p.table[1].speed, 5.0);
    QCOMPARE(p.parameterAt(2.5), 0.5);
    QCOMPARE(p.arcLengthAt(0.5), 2.5);
}

void TestNativeGeometryArcLength::circleArcWithNegativeSweep()
{
    // A sweep of -π runs clockwise, yet the length counts only its size: 2 * π. A quarter of the
    // parameter range is then π / 2 long, and the length π lies at t = 0.5.
    const geo::NativeArcLengthParametrization p(geo::NativeCircleArc({1, 1}, 2, 0.5, -kPi), standardOptions());
    QCOMPARE(p.totalLength, 2 * kPi);
    QCOMPARE(p.table.size(), std::size_t(2));
    QCOMPARE(p.arcLengthAt(0.25), kPi / 2);
    QCOMPARE(p.parameterAt(kPi), 0.5);
}

void TestNativeGeometryArcLength::coincidentCubicHasNoLength()
{
    // Four equal control points give zero speed throughout, so a length cannot pick out a
    // parameter. The values tried below, negative and past the end included, must give 0 and not
    // the NaN of a division by the length.
    const geo::NativeArcLengthParametrization p(geo::NativeCubicBezier({2, 3}, {2, 3}, {2, 3}, {2, 3}),
                                                standardOptions());
    QCOMPARE(p.totalLength, 0.0);
    QCOMPARE(p.table.back().parameter, 1.0);
    for (double s : {-1.0, 0.0, 1e-12, 0.5, 3.0})
        QCOMPARE(p.parameterAt(s), 0.0);
}

void TestNativeGeometryArcLength::tableMatchesQuadrature_data()
{
    QTest::addColumn<geo::NativePrimitive>("primitive");
    QTest::newRow("quarter ellipse 10 x 1") << quarterEllipse();
    QTest::newRow("S cubic") << sCubic();
    QTest::newRow("quintic") << wavyQuintic();
}

void TestNativeGeometryArcLength::tableMatchesQuadrature()
{
    QFETCH(geo::NativePrimitive, primitive);
    const geo::NativeArcLengthParametrization p(primitive, standardOptions());

    // The integral of the speed over [0, 1] is the length by definition; 200000 intervals make it
    // fine enough to judge the table to 1e-8.
    const double reference = simpson(
        [&](double t) {
            const geo::NativeVec2 d = geo::evaluatePrimitive(primitive, t).firstDerivative;
            return std::hypot(d.x, d.y);
        },
        0.0, 1.0, 200000);
    QVERIFY2(std::fabs(p.totalLength - reference) <= 1e-8,
             qPrintable(QString("length %1, reference %2").arg(p.totalLength, 0, 'g', 17).arg(reference, 0, 'g', 17)));

    QVERIFY(p.table.size() > 2);
    QCOMPARE(p.table.front().parameter, 0.0);
    QCOMPARE(p.table.front().arcLength, 0.0);
    // Parameters must rise strictly, or two rows would enclose an interval of zero width. Lengths
    // may repeat, since the speed can vanish.
    for (std::size_t i = 1; i < p.table.size(); ++i) {
        QVERIFY(p.table[i].parameter > p.table[i - 1].parameter);
        QVERIFY(p.table[i].arcLength >= p.table[i - 1].arcLength);
    }
    QCOMPARE(p.table.back().parameter, 1.0);
    QCOMPARE(p.table.back().arcLength, p.totalLength);

    // Starting below 0 lets the first sample, s = 0, pass the check that lengths do not fall.
    double previous = -1.0;
    double worst = 0.0;
    for (int i = 0; i <= 1000; ++i) {
        const double t = i / 1000.0;
        const double s = p.arcLengthAt(t);
        QVERIFY2(s >= previous, qPrintable(QString("arc length falls at t = %1").arg(t)));
        previous = s;
        worst = std::max(worst, std::fabs(p.parameterAt(s) - t));
    }
    QVERIFY2(worst <= 1e-9, qPrintable(QString("round trip off by %1").arg(worst)));

    // The interpolated arc length agrees with the quadrature inside the table too.
    const double mid = simpson(
        [&](double t) {
            const geo::NativeVec2 d = geo::evaluatePrimitive(primitive, t).firstDerivative;
            return std::hypot(d.x, d.y);
        },
        0.0, 0.37, 20000);
    QVERIFY(std::fabs(p.arcLengthAt(0.37) - mid) <= 1e-8);
}

void TestNativeGeometryArcLength::optionErrorsInOrder_data()
{
    QTest::addColumn<double>("absolute");
    QTest::addColumn<double>("relative");
    QTest::addColumn<double>("step");
    QTest::addColumn<QString>("message");
    // Rows that break several options at once fix the order of the checks: absolute, then
    // relative, then step. NaN must fail too, which a test such as x <= 0 would let through,
    // because comparisons with NaN are false.
    QTest::newRow("absolute zero, all bad") << 0.0 << -1.0 << 2.0 << "Arc-length absolute tolerance must be positive";
    QTest::newRow("absolute NaN") << kNaN << 0.0 << 0.5 << "Arc-length absolute tolerance must be positive";
    QTest::newRow("relative negative, step bad") << 1e-9 << -1e-12 << 0.0
                                                 << "Arc-length relative tolerance cannot be negative";
    QTest::newRow("relative NaN") << 1e-9 << kNaN << 0.5 << "Arc-length relative tolerance cannot be negative";
    QTest::newRow("step above one") << 1e-9 << 0.0 << 1.0000001 << "Arc-length maximum parameter step must be in (0, 1]";
    QTest::newRow("step NaN") << 1e-9 << 0.0 << kNaN << "Arc-length maximum parameter step must be in (0, 1]";
}

void TestNativeGeometryArcLength::optionErrorsInOrder()
{
    QFETCH(double, absolute);
    QFETCH(double, relative);
    QFETCH(double, step);
    QFETCH(QString, message);
    geo::NativeArcLengthOptions options = standardOptions();
    options.absoluteTolerance = absolute;
    options.relativeTolerance = relative;
    options.maxParameterStep = step;
    // A line builds no table, yet its options are checked all the same.
    for (const geo::NativePrimitive &primitive : {geo::NativePrimitive(geo::NativeLine({0, 0}, {1, 0})), sCubic()}) {
        // Starts empty for each primitive, so a constructor that does not throw fails the
        // comparison below.
        QString thrown;
        try {
            geo::NativeArcLengthParametrization(primitive, options);
        } catch (const std::invalid_argument &error) {
            thrown = QString::fromUtf8(error.what());
        }
        QCOMPARE(thrown, message);
    }
}

INKVANE_TEST_MAIN(TestNativeGeometryArcLength)
#include "tst_nativegeometryarclength.moc"
