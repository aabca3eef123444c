/*
 * Builds arc-length tables for single primitives and checks them against closed forms or an
 * independently integrated reference length. Each test passes a primitive and options through
 * table(), then inspects the knots, the stored options and the two lookups, arc length to
 * parameter and parameter to arc length, which have to undo each other. The _data slots supply
 * rows that Qt Test feeds one by one to the slot of the same name. The tests share no state, so
 * their order does not matter.
 */
#include "common/TestMain.h"

#include "NativeGeometryTestSupport.h"

#include "firmware/native/NativeArcLengthSegment.h"

#include <cmath>
#include <limits>

namespace geo = FirmwareMirror::NativeGeometry;
using namespace NativeGeometryTest;

namespace {

// Feeds the options and the lookups, which have to replace it or map it to a fixed result instead
// of passing it on.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// With options left out, the table is built with the defaults, so the curve tests check what an
// ordinary caller gets.
geo::NativeArcLengthSegment table(const geo::NativePrimitive &primitive, geo::NativeArcLengthOptions options = {})
{
    return geo::makeArcLengthSegment(primitive, options);
}

// A cubic on a straight line with evenly spaced control points has a
// constant speed: every interval is accepted at once and nothing is refined,
// so its knots show the initial intervals.
geo::NativePrimitive evenCubic()
{
    // The control points are equal steps of (1, 2), so the derivative is (3, 6) everywhere and the
    // total length is sqrt(45) = 3 sqrt(5).
    return geo::makeNativeCubic({0, 0}, {1, 2}, {2, 4}, {3, 6});
}

} // namespace

class TestNativeArcLength : public QObject
{
    Q_OBJECT

private slots:
    void lineIsClosedForm();
    void circleArcIsClosedForm();
    void initialIntervals_data();
    void initialIntervals();
    void tolerancesFallBack_data();
    void tolerancesFallBack();
    void curvedTables_data();
    void curvedTables();
    void lookupOutsideTheSegment();
    void zeroLengthCurve();
};

void TestNativeArcLength::lineIsClosedForm()
{
    // A 3-4-5 triangle: the length is 5, and since the parameter runs from 0 to 1 the speed is 5
    // at both knots.
    const geo::NativeArcLengthSegment line = table(geo::makeNativeLine({0, 0}, {3, 4}));
    QCOMPARE(line.length, 5.0);
    QCOMPARE(line.knots.size(), std::size_t(2));
    QCOMPARE(line.knots[0].parameter, 0.0);
    QCOMPARE(line.knots[0].arcLength, 0.0);
    QCOMPARE(line.knots[0].speed, 5.0);
    QCOMPARE(line.knots[1].parameter, 1.0);
    QCOMPARE(line.knots[1].arcLength, 5.0);
    QCOMPARE(line.knots[1].speed, 5.0);
    // Compared with == because QCOMPARE lets doubles differ by a small relative amount; 2 / 5 has
    // to come back as exactly 0.4, and the reverse as exactly 2.
    QVERIFY(geo::parameterAtArcLength(line, 2.0) == 0.4);
    QVERIFY(geo::arcLengthAtParameter(line, 0.4) == 2.0);
    const geo::NativeDerivatives d = geo::evaluateAtArcLength(line, 2.5);
    QCOMPARE(d.position.x, 1.5);
    QCOMPARE(d.position.y, 2.0);
}

void TestNativeArcLength::circleArcIsClosedForm()
{
    // The negative sweep must still give a positive length: radius 2 times |-pi| is 2 pi. Its
    // speed is constant, so a quarter of that length, pi / 2, lies at parameter 0.25.
    const geo::NativeArcLengthSegment arc = table(geo::makeNativeCircleArc({1, 1}, 2.0, 0.3, -kPi));
    QCOMPARE(arc.length, 2.0 * kPi);
    QCOMPARE(arc.knots.size(), std::size_t(2));
    QCOMPARE(geo::parameterAtArcLength(arc, kPi / 2), 0.25);
}

void TestNativeArcLength::initialIntervals_data()
{
    QTest::addColumn<double>("step");
    QTest::addColumn<int>("intervals");
    QTest::addColumn<double>("effectiveStep");
    // 1 / 0.3 is 3.33, which is rounded up to 4 intervals; the stored step stays 0.3 although the
    // knots end up 0.25 apart.
    QTest::newRow("0.3") << 0.3 << 4 << 0.3;
    QTest::newRow("0.5") << 0.5 << 2 << 0.5;
    QTest::newRow("1") << 1.0 << 1 << 1.0;
    // A step above 1, NaN or zero cannot divide the parameter range, so 1 / 32 takes its place. A
    // step of exactly 1 is still valid and gives one interval.
    QTest::newRow("1.5") << 1.5 << 32 << 0.03125;
    QTest::newRow("NaN") << kNaN << 32 << 0.03125;
    QTest::newRow("0") << 0.0 << 32 << 0.03125;
}

void TestNativeArcLength::initialIntervals()
{
    QFETCH(double, step);
    QFETCH(int, intervals);
    QFETCH(double, effectiveStep);
    geo::NativeArcLengthOptions options;
    options.maxParameterStep = step;
    const geo::NativeArcLengthSegment segment = table(evenCubic(), options);
    // The segment keeps the options it really used, so a replaced step shows here as well as in
    // the number of knots.
    QCOMPARE(segment.options.maxParameterStep, effectiveStep);
    QCOMPARE(int(segment.knots.size()), intervals + 1);
    for (int i = 0; i <= intervals; ++i)
        QCOMPARE(segment.knots[i].parameter, double(i) / intervals);
    QVERIFY(std::fabs(segment.length - 3.0 * std::sqrt(5.0)) <= 1e-12);
}

void TestNativeArcLength::tolerancesFallBack_data()
{
    QTest::addColumn<double>("absolute");
    QTest::addColumn<double>("relative");
    QTest::addColumn<double>("effectiveAbsolute");
    QTest::addColumn<double>("effectiveRelative");
    // Zero is a valid relative tolerance but not a valid absolute one: the row "zero absolute"
    // falls back to 1e-9, while this zero is kept.
    QTest::newRow("relative 0 stays") << 1e-9 << 0.0 << 1e-9 << 0.0;
    QTest::newRow("negative relative") << 1e-9 << -1.0 << 1e-9 << 1e-10;
    QTest::newRow("NaN relative") << 1e-9 << kNaN << 1e-9 << 1e-10;
    QTest::newRow("zero absolute") << 0.0 << 1e-6 << 1e-9 << 1e-6;
    QTest::newRow("infinite absolute") << std::numeric_limits<double>::infinity() << 1e-6 << 1e-9 << 1e-6;
    // A valid tolerance is not tightened to the default, even when it is a million times coarser.
    QTest::newRow("coarse absolute kept") << 1e-3 << 1e-10 << 1e-3 << 1e-10;
}

void TestNativeArcLength::tolerancesFallBack()
{
    QFETCH(double, absolute);
    QFETCH(double, relative);
    QFETCH(double, effectiveAbsolute);
    QFETCH(double, effectiveRelative);
    geo::NativeArcLengthOptions options;
    options.absoluteTolerance = absolute;
    options.relativeTolerance = relative;
    // A negative depth must neither be corrected nor stop the table from being built.
    options.maxDepth = -3; // used unchanged
    const geo::NativeArcLengthSegment segment = table(sampleCubic(), options);
    QCOMPARE(segment.options.absoluteTolerance, effectiveAbsolute);
    QCOMPARE(segment.options.relativeTolerance, effectiveRelative);
    QCOMPARE(segment.options.maxDepth, -3);
}

void TestNativeArcLength::curvedTables_data()
{
    QTest::addColumn<geo::NativePrimitive>("primitive");
    QTest::newRow("ellipse arc") << sampleEllipseArc();
    QTest::newRow("cubic") << sampleCubic();
    QTest::newRow("quintic") << sampleQuintic();
    // A sharp turn: the speed nearly vanishes mid-curve.
    QTest::newRow("cubic with a sharp turn") << geo::NativePrimitive(geo::makeNativeCubic({0, 0}, {10, 10}, {0, 10}, {10, 0.5}));
    // The axis vectors differ by a factor of 100, so the speed swings between about 20 and 0.2
    // times the rate of the angle, and evenly spaced knots alone would fit it badly.
    QTest::newRow("flat ellipse") << geo::NativePrimitive(geo::NativeEllipseArc{{0, 0}, {20, 0}, {0, 0.2}, 0.0, 5.0});
}

void TestNativeArcLength::curvedTables()
{
    QFETCH(geo::NativePrimitive, primitive);
    const geo::NativeArcLengthSegment segment = table(primitive);
    const double length = segment.length;
    QVERIFY2(std::fabs(length - referenceLength(primitive, 0.0, 1.0)) <= 1e-8,
             qPrintable(QStringLiteral("%1 against %2").arg(length, 0, 'g', 17).arg(referenceLength(primitive, 0, 1), 0, 'g', 17)));

    const auto &knots = segment.knots;
    // 32 initial intervals have 33 knots; refinement can add knots but must not take any away.
    QVERIFY(knots.size() >= 33);
    QCOMPARE(knots.front().parameter, 0.0);
    QCOMPARE(knots.front().arcLength, 0.0);
    // The last knot must match bit for bit, hence == and not QCOMPARE: a lookup at the end may not
    // fall short of the length or run past it.
    QVERIFY(knots.back().parameter == 1.0);
    QVERIFY(knots.back().arcLength == length);
    for (std::size_t i = 1; i < knots.size(); ++i) {
        QVERIFY(knots[i].parameter > knots[i - 1].parameter);
        // Equal arc lengths are allowed where the speed nearly vanishes, but the parameters must
        // strictly increase.
        QVERIFY(knots[i].arcLength >= knots[i - 1].arcLength);
    }

    // Partial lengths at a few parameters against the reference.
    for (double t : {0.123, 0.5, 0.777}) {
        const double expected = referenceLength(primitive, 0.0, t, 20000);
        QVERIFY2(std::fabs(geo::arcLengthAtParameter(segment, t) - expected) <= 1e-7 * std::max(1.0, length),
                 qPrintable(QStringLiteral("t = %1").arg(t)));
    }

    // Starts below any arc length, so the first sample, at parameter 0, passes the monotonic
    // check.
    double previous = -1.0;
    // An error in length, turned into one in the parameter below by dividing by the speed. For a
    // length of 20 it is 3e-9, so at speed 10 the parameter may be off by 3e-10.
    const double tolerance = length * 1e-10 + 1e-9;
    for (int i = 0; i <= 1000; ++i) {
        const double t = i / 1000.0;
        const double s = geo::arcLengthAtParameter(segment, t);
        QVERIFY2(s >= previous, qPrintable(QStringLiteral("t = %1").arg(t)));
        previous = s;
        const double back = geo::parameterAtArcLength(segment, s);
        const double speed = geo::speedAt(segment, t);
        // Where the curve almost stands still, many parameters share nearly the same arc length,
        // so the way back is not well defined and is left unchecked.
        if (speed > 1e-6) {
            QVERIFY2(std::fabs(back - t) <= tolerance / speed,
                     qPrintable(QStringLiteral("t = %1 came back as %2").arg(t, 0, 'g', 17).arg(back, 0, 'g', 17)));
        }
    }
    QCOMPARE(geo::arcLengthAtParameter(segment, 1.0), length);
}

void TestNativeArcLength::lookupOutsideTheSegment()
{
    const geo::NativeArcLengthSegment segment = table(sampleCubic());
    // NaN counts as the start in both directions; finite values outside the range are clamped to
    // the nearer end.
    QCOMPARE(geo::parameterAtArcLength(segment, kNaN), 0.0);
    QCOMPARE(geo::parameterAtArcLength(segment, -1.0), 0.0);
    QCOMPARE(geo::parameterAtArcLength(segment, segment.length + 1.0), 1.0);
    QCOMPARE(geo::arcLengthAtParameter(segment, kNaN), 0.0);
    QCOMPARE(geo::arcLengthAtParameter(segment, -0.5), 0.0);
    QCOMPARE(geo::arcLengthAtParameter(segment, 3.0), segment.length);
}

void TestNativeArcLength::zeroLengthCurve()
{
    // All control points coincide, so the speed is zero throughout and any division by speed or
    // length has to be avoided.
    const geo::NativeArcLengthSegment segment = table(geo::makeNativeCubic({2, 3}, {2, 3}, {2, 3}, {2, 3}));
    QCOMPARE(segment.length, 0.0);
    for (const geo::NativeArcLengthKnot &knot : segment.knots)
        QCOMPARE(knot.arcLength, 0.0);
    // Each arc length maps to the start, even those past the end, whereas a curve with some length
    // gives parameter 1 there.
    for (double s : {0.0, 1e-12, 0.5, 10.0})
        QCOMPARE(geo::parameterAtArcLength(segment, s), 0.0);
}

// The class is declared in a source file, so its moc output is included below to supply the
// meta-object code.
INKVANE_TEST_MAIN(TestNativeArcLength)
#include "tst_nativearclength.moc"
