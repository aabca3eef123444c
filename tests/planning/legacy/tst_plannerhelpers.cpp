/*
 * Pins down the numeric helpers of the trajectory planner: comparisons with a tolerance, angle
 * wrapping, headings, quadratic and cubic solvers, root selection, vector arithmetic and text
 * listings. Most tests are tables of inputs and expected results, with the awkward cases at the
 * edges: differences of exactly the tolerance, NaN, equal points and equations without a usable
 * root. The solvers write into arrays supplied by the caller, so those arrays start with known
 * values that show what was written and what was left alone.
 */
#include "common/GeometryStdoutCapture.h"
#include "common/TestMain.h"

#include "planning/legacy/trajectory/Line2D.h"
#include "planning/legacy/trajectory/PlannerHelpers.h"
#include "planning/legacy/trajectory/Point2D.h"

#include <cmath>
#include <limits>
#include <sstream>

namespace tp = trajectoryPlanner;

namespace {
// Serves both as an input and as the mark for an expected NaN result. NaN does not equal itself,
// so the tests ask std::isnan before comparing.
const double kHelperNaN = std::numeric_limits<double>::quiet_NaN();
}

class TestPlannerHelpers : public QObject
{
    Q_OBJECT
private slots:
    void comparisons_data();
    void comparisons();
    void wrapAngleWithin_data();
    void wrapAngleWithin();
    void headingOf_data();
    void headingOf();
    void solveQuadratic_data();
    void solveQuadratic();
    void solveCubic_data();
    void solveCubic();
    void nearestValueTakesTheFirstOfEqualDistances();
    void collectRealRootsKeepsOnlyRealValues();
    void vectorArithmeticKeepsTheNorm();
    void listings();
};

void TestPlannerHelpers::comparisons_data()
{
    QTest::addColumn<double>("a");
    QTest::addColumn<double>("b");
    QTest::addColumn<double>("tol");
    QTest::addColumn<bool>("equal");
    QTest::addColumn<bool>("greater");
    QTest::addColumn<bool>("less");
    QTest::addColumn<bool>("lessOrEqual");
    QTest::addColumn<bool>("greaterOrEqual");
    QTest::addColumn<double>("maxBeyond");
    QTest::addColumn<double>("minBeyond");

    // A difference of exactly tol is neither equal nor ordered.
    QTest::newRow("exactly tol apart") << 0.5 << 0.75 << 0.25 << false << false << false << false << false << 0.75
                                       << 0.75;
    // Both choices give b here, so minBeyond returns 1.1 although 1.0 is smaller: values within
    // the tolerance count as equal.
    QTest::newRow("within") << 1.0 << 1.1 << 0.25 << true << false << false << true << true << 1.1 << 1.1;
    QTest::newRow("less beyond") << 1.0 << 2.0 << 0.25 << false << false << true << true << false << 2.0 << 1.0;
    QTest::newRow("greater beyond") << 2.0 << 1.0 << 0.25 << false << true << false << false << true << 2.0 << 1.0;
    // NaN makes every predicate false, so the choices fall back to b.
    QTest::newRow("NaN a") << kHelperNaN << 1.0 << 0.25 << false << false << false << false << false << 1.0 << 1.0;
    QTest::newRow("NaN b") << 1.0 << kHelperNaN << 0.25 << false << false << false << false << false << kHelperNaN
                           << kHelperNaN;
}

void TestPlannerHelpers::comparisons()
{
    QFETCH(double, a);
    QFETCH(double, b);
    QFETCH(double, tol);
    QFETCH(bool, equal);
    QFETCH(bool, greater);
    QFETCH(bool, less);
    QFETCH(bool, lessOrEqual);
    QFETCH(bool, greaterOrEqual);
    QFETCH(double, maxBeyond);
    QFETCH(double, minBeyond);

    QCOMPARE(tp::isEqualWithin(a, b, tol), equal);
    QCOMPARE(tp::isGreaterBeyond(a, b, tol), greater);
    QCOMPARE(tp::isLessBeyond(a, b, tol), less);
    QCOMPARE(tp::isLessOrEqualWithin(a, b, tol), lessOrEqual);
    QCOMPARE(tp::isGreaterOrEqualWithin(a, b, tol), greaterOrEqual);
    // Equality must agree with a zero test on the difference, also for a difference of exactly tol
    // and for NaN.
    QCOMPARE(tp::isZeroWithin(b - a, tol), equal);
    const double larger = tp::maxBeyond(a, b, tol);
    const double smaller = tp::minBeyond(a, b, tol);
    // The helper has to hand back one of its arguments unchanged, so this uses an exact == where
    // QCOMPARE would accept a nearby double.
    QVERIFY(std::isnan(maxBeyond) ? std::isnan(larger) : larger == maxBeyond);
    QVERIFY(std::isnan(minBeyond) ? std::isnan(smaller) : smaller == minBeyond);
}

// Angles outside 0 to 2 pi by more than the tolerance are moved by whole turns: -pi/2 becomes 3
// pi/2, and 7 pi loses three turns to become pi.
void TestPlannerHelpers::wrapAngleWithin_data()
{
    QTest::addColumn<double>("angle");
    QTest::addColumn<double>("expected");
    QTest::newRow("-pi/2") << -kPi / 2 << 3 * kPi / 2;
    // Three whole turns off, taken one at a time.
    QTest::newRow("7pi") << 7 * kPi << 7 * kPi - kTwoPi - kTwoPi - kTwoPi;
    // The upper end is kept and not folded to 0, and with a tolerance of 1e-8 a value of -5e-9 is
    // kept too. Callers can therefore get 2 pi or a tiny negative angle back.
    QTest::newRow("2pi stays") << kTwoPi << kTwoPi;
    QTest::newRow("just below 0 stays") << -5e-9 << -5e-9;
    QTest::newRow("0 stays") << 0.0 << 0.0;
}

void TestPlannerHelpers::wrapAngleWithin()
{
    QFETCH(double, angle);
    QFETCH(double, expected);
    // The angle is changed in place, so the variable fetched from the row also holds the result.
    tp::wrapAngleWithin(angle, 1e-8);
    QCOMPARE(angle, expected);
}

void TestPlannerHelpers::headingOf_data()
{
    QTest::addColumn<double>("dx");
    QTest::addColumn<double>("dy");
    QTest::addColumn<double>("expected");
    QTest::newRow("+x") << 3.0 << 0.0 << 0.0;
    QTest::newRow("-x") << -3.0 << 0.0 << kPi;
    // Headings are given as non-negative angles, so straight down is 3 pi/2 and not -pi/2. Equal
    // points have no direction and give 0.
    QTest::newRow("-y") << 0.0 << -2.0 << 3 * kPi / 2;
    QTest::newRow("equal points") << 0.0 << 0.0 << 0.0;
}

void TestPlannerHelpers::headingOf()
{
    QFETCH(double, dx);
    QFETCH(double, dy);
    QFETCH(double, expected);
    // Starting away from the origin shows that the heading depends on the difference of the
    // points, not on their positions.
    const tp::Point2D p(1.0, 2.0);
    QCOMPARE(tp::headingOf(p, tp::Point2D(p.x + dx, p.y + dy)), expected);
}

void TestPlannerHelpers::solveQuadratic_data()
{
    QTest::addColumn<double>("a");
    QTest::addColumn<double>("b");
    QTest::addColumn<double>("c");
    QTest::addColumn<int>("result");
    QTest::addColumn<double>("root0");
    QTest::addColumn<double>("root1");
    // The result is a code and not a count of roots: 1 for two distinct roots, 0 for a double root
    // written to both places, -1 for none. For x^2 - 1 the larger root comes first.
    QTest::newRow("double root") << 1.0 << -2.0 << 1.0 << 0 << 1.0 << 1.0;
    QTest::newRow("two roots") << 1.0 << 0.0 << -1.0 << 1 << 1.0 << -1.0;
    QTest::newRow("not quadratic") << 0.0 << 2.0 << 1.0 << -1 << kHelperNaN << kHelperNaN;
    QTest::newRow("no real root") << 1.0 << 0.0 << 1.0 << -1 << kHelperNaN << kHelperNaN;
}

void TestPlannerHelpers::solveQuadratic()
{
    QFETCH(double, a);
    QFETCH(double, b);
    QFETCH(double, c);
    QFETCH(int, result);
    QFETCH(double, root0);
    QFETCH(double, root1);
    // Starting from 0 proves that the solver itself writes NaN to both places when it fails,
    // including for a = 0, where 2x + 1 would still have a root.
    double out[2] = {0.0, 0.0};
    QCOMPARE(tp::solveQuadratic(out, a, b, c), result);
    if (std::isnan(root0)) {
        QVERIFY(std::isnan(out[0]));
        QVERIFY(std::isnan(out[1]));
    } else {
        QCOMPARE(out[0], root0);
        QCOMPARE(out[1], root1);
    }
}

void TestPlannerHelpers::solveCubic_data()
{
    QTest::addColumn<double>("a");
    QTest::addColumn<double>("b");
    QTest::addColumn<double>("c");
    QTest::addColumn<double>("d");
    QTest::addColumn<double>("root");
    QTest::newRow("x^3 - 8") << 1.0 << 0.0 << 0.0 << -8.0 << 2.0;
    QTest::newRow("(x + 1)(x^2 + 1)") << 1.0 << 1.0 << 1.0 << 1.0 << -1.0;
    // Twice the first equation, so the root must again be 2: the solver has to take the leading
    // coefficient into account.
    QTest::newRow("scaled") << 2.0 << 0.0 << 0.0 << -16.0 << 2.0;
    // Three distinct real roots (-1, 0, 1) need the root of a negative number.
    QTest::newRow("three real roots") << 1.0 << 0.0 << -1.0 << 0.0 << kHelperNaN;
}

void TestPlannerHelpers::solveCubic()
{
    QFETCH(double, a);
    QFETCH(double, b);
    QFETCH(double, c);
    QFETCH(double, d);
    QFETCH(double, root);
    // The second element is a guard value: solveCubic may write one root and must leave the place
    // behind it untouched.
    double out[2] = {0.0, 12345.0};
    tp::solveCubic(out, a, b, c, d);
    if (std::isnan(root))
        QVERIFY2(std::isnan(out[0]), qPrintable(QString::number(out[0])));
    else
        QVERIFY2(std::abs(out[0] - root) < 1e-9, qPrintable(QString::number(out[0], 'g', 17)));
    QCOMPARE(out[1], 12345.0);
}

// 2.5 lies 0.5 from both 2 and 3, and the earlier entry wins. A value outside the list, such as
// -7, gives the nearest end.
void TestPlannerHelpers::nearestValueTakesTheFirstOfEqualDistances()
{
    const double values[] = {1.0, 2.0, 3.0};
    double out = 0.0;
    tp::nearestValue(&out, 2.5, values, 3);
    QCOMPARE(out, 2.0);
    tp::nearestValue(&out, -7.0, values, 3);
    QCOMPARE(out, 1.0);
}

void TestPlannerHelpers::collectRealRootsKeepsOnlyRealValues()
{
    // 2 + 0.5i is dropped, while -3 with an imaginary part of 5e-9 passes as real. The kept values
    // are packed together, so -3 lands at index 1 of the output and not at 2.
    const std::complex<double> values[] = {{1.5, 0.0}, {2.0, 0.5}, {-3.0, 5e-9}, {4.0, 0.0}};
    double out[4] = {};
    // The count is compared as a double: 2.5 reads the first three.
    QCOMPARE(tp::collectRealRoots(out, values, 2.5), 2);
    QCOMPARE(out[0], 1.5);
    QCOMPARE(out[1], -3.0);
    QCOMPARE(tp::collectRealRoots(out, values, 0.0), 0);
}

// The norm is stored in the point, so each operation has to bring it up to date. Halving (4, 6)
// gives (2, 3) with norm sqrt(13), whichever way round the arguments of divideVec stand.
void TestPlannerHelpers::vectorArithmeticKeepsTheNorm()
{
    const tp::Point2D v(4.0, 6.0);
    for (const tp::Point2D &q : {tp::divideVec(2.0, v), tp::divideVec(v, 2.0)}) {
        QCOMPARE(q.x, 2.0);
        QCOMPARE(q.y, 3.0);
        QCOMPARE(q.norm, std::sqrt(13.0));
    }
    const tp::Point2D scaled = tp::scaleVec(-0.5, v);
    QCOMPARE(scaled.x, -2.0);
    // A negative factor turns the vector round but its norm stays positive.
    QCOMPARE(scaled.norm, std::sqrt(13.0));
    const tp::Point2D difference = tp::Point2D(4.0, 5.0) - tp::Point2D(1.0, 1.0);
    QCOMPARE(difference.norm, 5.0);
    QCOMPARE((difference + tp::Point2D(-3.0, -4.0)).norm, 0.0);
}

void TestPlannerHelpers::listings()
{
    tp::Line2D line;
    line.p1 = tp::Point2D(1.0, 2.0);
    line.p2 = tp::Point2D(3.5, -4.0);
    line.L = 6.5;
    line.A = 1.25;

    std::ostringstream stream;
    // The stream form prints the two end points without L and A; printLines below includes both,
    // with four decimals.
    stream << line;
    QCOMPARE(QString::fromStdString(stream.str()), QStringLiteral("p1:x: 1\ty: 2\t\tp2: x: 3.5\ty: -4\t\t"));

    GeometryStdoutCapture capture;
    tp::printPoints({tp::Point2D(1.0, 2.0), tp::Point2D(-3.25, 0.5)});
    // An empty list prints nothing, not even a line break, so the expected text goes straight from
    // the second point to the line. printValues puts a space after each value, the last one
    // included.
    tp::printPoints({});
    tp::printLines({line});
    tp::printValues({1.5, -2.0});
    const QByteArray printed = capture.finish();
    QCOMPARE(printed,
             QByteArray("Point   0:\tPoint2D::     1.0000     2.0000\n"
                        "Point   1:\tPoint2D::    -3.2500     0.5000\n"
                        "Line   0:\tLine2D:\tp1:    1.0000     2.0000\tp2:    3.5000    -4.0000\t"
                        "L:     6.5000\tA:     1.2500\n"
                        "1.5 -2 \n"));
}

INKVANE_TEST_MAIN(TestPlannerHelpers)
#include "tst_plannerhelpers.moc"
