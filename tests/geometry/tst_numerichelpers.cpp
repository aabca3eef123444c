/*
 * Checks the tolerance comparisons, angle wrapping, polynomial solvers and small list helpers of
 * the numeric code. Most tests take rows of inputs and expected results, while NaN, infinite and
 * very large inputs are largely checked by hand. The solvers report a missing real root as NaN,
 * which never equals itself, so those results are tested with isnan and not by comparison. Output
 * buffers are filled with a known value before a call so that a helper that writes nothing is
 * noticed.
 */
#include "common/GeometryStdoutCapture.h"
#include "common/TestMain.h"

#include "geometry/NumericHelpers.h"

#include <cmath>
#include <limits>

namespace {
const double NaN = std::numeric_limits<double>::quiet_NaN();
}

class TestNumericHelpers : public QObject
{
    Q_OBJECT
private slots:
    void comparisons_data();
    void comparisons();
    void nanComparesFalse();
    void tolerantChoices();
    void wrapAngle_data();
    void wrapAngle();
    void wrapAngleNonFiniteAndHuge();
    void conversions();
    void quadratic_data();
    void quadratic();
    void cubic_data();
    void cubic();
    void quartic_data();
    void quartic();
    void filterRealRootsReadsFractionalCount();
    void nearestValueFirstWinsTies();
    void printValuesFormat();
};

void TestNumericHelpers::comparisons_data()
{
    QTest::addColumn<double>("a");
    QTest::addColumn<double>("b");
    QTest::addColumn<double>("tol");
    QTest::addColumn<bool>("equal");
    QTest::addColumn<bool>("greater");
    QTest::addColumn<bool>("less");
    QTest::addColumn<bool>("lessOrEqual");
    QTest::addColumn<bool>("greaterOrEqual");

    // In these rows lessOrEqual is equal or less, and greaterOrEqual is equal or greater; the two
    // are not negations of the strict tests, as the last row shows.
    QTest::newRow("within tolerance") << 1.0 << 1.0 + 1e-7 << 1e-6 << true << false << false << true << true;
    QTest::newRow("beyond tolerance") << 1.0 << 1.0 + 1e-7 << 1e-8 << false << false << true << true << false;
    QTest::newRow("a larger") << 2.0 << 1.0 << 0.5 << false << true << false << false << true;
    // |b - a| exactly at the tolerance is neither near nor definitely apart.
    QTest::newRow("exactly tol") << 0.0 << 0.5 << 0.5 << false << false << false << false << false;
}

void TestNumericHelpers::comparisons()
{
    QFETCH(double, a);
    QFETCH(double, b);
    QFETCH(double, tol);
    QFETCH(bool, equal);
    QFETCH(bool, greater);
    QFETCH(bool, less);
    QFETCH(bool, lessOrEqual);
    QFETCH(bool, greaterOrEqual);
    QCOMPARE(nearlyEqual(a, b, tol), equal);
    QCOMPARE(definitelyGreater(a, b, tol), greater);
    QCOMPARE(definitelyLess(a, b, tol), less);
    QCOMPARE(lessOrNearlyEqual(a, b, tol), lessOrEqual);
    QCOMPARE(greaterOrNearlyEqual(a, b, tol), greaterOrEqual);
    // Nearness to zero of the difference has to agree with nearlyEqual, including at exactly the
    // tolerance.
    QCOMPARE(isNearZero(b - a, tol), equal);
}

void TestNumericHelpers::nanComparesFalse()
{
    // The tolerance of 10 is generous on purpose: no tolerance may make NaN count as near, and
    // neither may it count as greater or less.
    QVERIFY(!nearlyEqual(NaN, 1.0, 10.0));
    QVERIFY(!definitelyGreater(NaN, 1.0, 0.0));
    QVERIFY(!definitelyLess(1.0, NaN, 0.0));
    QVERIFY(!lessOrNearlyEqual(NaN, NaN, 1.0));
    QVERIFY(!greaterOrNearlyEqual(1.0, NaN, 1.0));
    QVERIFY(!isNearZero(NaN, 1.0));
}

void TestNumericHelpers::tolerantChoices()
{
    QCOMPARE(tolerantLarger(2, 1, 0.5), 2.0);
    // This is not a plain maximum: 1.2 exceeds 1 by less than 0.5, so it is not definitely larger
    // and the second argument is returned. The same goes for 1.8 and 2 below.
    QCOMPARE(tolerantLarger(1.2, 1, 0.5), 1.0);
    QCOMPARE(tolerantSmaller(1, 2, 0.5), 1.0);
    QCOMPARE(tolerantSmaller(1.8, 2, 0.5), 2.0);
}

void TestNumericHelpers::wrapAngle_data()
{
    QTest::addColumn<double>("angle");
    QTest::addColumn<double>("expected");
    QTest::newRow("-pi/2") << -kPi / 2 << -kPi / 2 + kTwoPi;
    QTest::newRow("7") << 7.0 << 7.0 - kTwoPi;
    // Wrapping stops as soon as the angle is within the tolerance of the range from 0 to 2π, so 4π
    // loses one turn and stays at 2π instead of going on to 0.
    QTest::newRow("4pi ends at 2pi") << 4 * kPi << kTwoPi;
    QTest::newRow("just below 0 stays") << -1e-9 << -1e-9;
    QTest::newRow("just above 2pi stays") << kTwoPi + 1e-9 << kTwoPi + 1e-9;
    // About -19.85: three turns bring it to -1, still below the range, and a fourth to about 5.28.
    QTest::newRow("-3 turns") << -3 * kTwoPi - 1.0 << -3 * kTwoPi - 1.0 + kTwoPi + kTwoPi + kTwoPi + kTwoPi;
}

void TestNumericHelpers::wrapAngle()
{
    // The function takes the angle by reference and changes it in place. The calls need the
    // leading :: because this slot has the same name and would hide it.
    QFETCH(double, angle);
    QFETCH(double, expected);
    ::wrapAngle(angle, 1e-8);
    QCOMPARE(angle, expected);
}

void TestNumericHelpers::wrapAngleNonFiniteAndHuge()
{
    double angle = std::numeric_limits<double>::infinity();
    ::wrapAngle(angle, 1e-8);
    QVERIFY(std::isinf(angle) && angle > 0);
    angle = -std::numeric_limits<double>::infinity();
    ::wrapAngle(angle, 1e-8);
    QVERIFY(std::isinf(angle) && angle < 0);
    angle = NaN;
    ::wrapAngle(angle, 1e-8);
    QVERIFY(std::isnan(angle));

    // So large that adding 2π no longer changes it: reduced, not looped on.
    for (double huge : {1e300, -1e300, 1e17, -4.5e16}) {
        // Near 1e17 neighbouring doubles are 16 apart, so adding 6.28 rounds back to the same
        // value and a loop of single turns would never end. Only the range of the result is
        // checked.
        angle = huge;
        ::wrapAngle(angle, 1e-8);
        QVERIFY2(angle >= -1e-8 && angle <= kTwoPi + 1e-8, qPrintable(QString::number(angle)));
    }
}

void TestNumericHelpers::conversions()
{
    QCOMPARE(radiansToDegrees(kPi), 180.0);
    QCOMPARE(degreesToRadians(90), kPi / 2);
}

void TestNumericHelpers::quadratic_data()
{
    QTest::addColumn<double>("a");
    QTest::addColumn<double>("b");
    QTest::addColumn<double>("c");
    QTest::addColumn<int>("result");
    QTest::addColumn<double>("root0");
    QTest::addColumn<double>("root1");
    // The result is 1 for two real roots, with the larger first, 0 for a double root written
    // twice, and -1 for none.
    QTest::newRow("two real") << 1.0 << -3.0 << 2.0 << 1 << 2.0 << 1.0;
    QTest::newRow("double") << 1.0 << 2.0 << 1.0 << 0 << -1.0 << -1.0;
    QTest::newRow("complex") << 1.0 << 0.0 << 1.0 << -1 << NaN << NaN;
    // A leading coefficient this close to 0 is refused, not solved as the line x + 1 = 0.
    QTest::newRow("degenerate") << 1e-9 << 1.0 << 1.0 << -1 << NaN << NaN;
}

void TestNumericHelpers::quadratic()
{
    QFETCH(double, a);
    QFETCH(double, b);
    QFETCH(double, c);
    QFETCH(int, result);
    QFETCH(double, root0);
    QFETCH(double, root1);
    // Starting from 0 shows that NaN was really written to both slots.
    double out[2] = {0, 0};
    QCOMPARE(solveQuadratic(out, a, b, c), result);
    if (std::isnan(root0)) {
        QVERIFY(std::isnan(out[0]) && std::isnan(out[1]));
    } else {
        QCOMPARE(out[0], root0);
        QCOMPARE(out[1], root1);
    }
}

void TestNumericHelpers::cubic_data()
{
    QTest::addColumn<double>("a");
    QTest::addColumn<double>("b");
    QTest::addColumn<double>("c");
    QTest::addColumn<double>("d");
    QTest::addColumn<double>("root");
    // One real root is returned. Where there are three, the rows below expect the largest: 3 of 1,
    // 2, 3 and 4 of -1, 1, 4.
    QTest::newRow("x^3 - 8") << 1.0 << 0.0 << 0.0 << -8.0 << 2.0;
    QTest::newRow("x^3 + x - 2") << 1.0 << 0.0 << 1.0 << -2.0 << 1.0;
    // Three real roots: the square root's radicand is negative.
    QTest::newRow("(x-1)(x-2)(x-3)") << 1.0 << -6.0 << 11.0 << -6.0 << 3.0;
    QTest::newRow("scaled 2(x-1)(x+1)(x-4)") << 2.0 << -8.0 << -2.0 << 8.0 << 4.0;
}

void TestNumericHelpers::cubic()
{
    QFETCH(double, a);
    QFETCH(double, b);
    QFETCH(double, c);
    QFETCH(double, d);
    QFETCH(double, root);
    // Starting from NaN makes the check below fail if nothing is written, since any comparison
    // with NaN is false.
    double out = NaN;
    cubicRealRoot(&out, a, b, c, d);
    QVERIFY2(std::abs(out - root) < 1e-9, qPrintable(QString::number(out, 'g', 17)));
}

void TestNumericHelpers::quartic_data()
{
    QTest::addColumn<QVector<double>>("coefficients");
    QTest::addColumn<QVector<double>>("roots");
    // Coefficients run from the highest power down. The complex pair ±i keeps its two slots as
    // NaN, and roots are listed in the order the test sorts them: NaN first, then ascending.
    QTest::newRow("(x^2+1)(x-1)(x-2)") << QVector<double>{1, -3, 3, -3, 2} << QVector<double>{NaN, NaN, 1, 2};
    QTest::newRow("x^4 - 5x^2 + 4") << QVector<double>{1, 0, -5, 0, 4} << QVector<double>{-2, -1, 1, 2};
}

void TestNumericHelpers::quartic()
{
    QFETCH(QVector<double>, coefficients);
    QFETCH(QVector<double>, roots);
    double out[4] = {0, 0, 0, 0};
    solveQuartic(out, coefficients[0], coefficients[1], coefficients[2], coefficients[3], coefficients[4]);
    QVector<double> found(out, out + 4);
    // The closed form's order of the four roots is its own; compare as sets.
    std::sort(found.begin(), found.end(), [](double x, double y) {
        // Puts NaN before every number and treats two NaN as equivalent. A plain x < y would not
        // be a valid ordering for std::sort with NaN present.
        return std::isnan(x) ? !std::isnan(y) : (!std::isnan(y) && x < y);
    });
    for (int i = 0; i < 4; ++i) {
        if (std::isnan(roots[i]))
            QVERIFY2(std::isnan(found[i]), qPrintable(QString::number(found[i])));
        else
            QVERIFY2(std::abs(found[i] - roots[i]) < 1e-9, qPrintable(QString::number(found[i], 'g', 17)));
    }
    // Compared with the unsorted out, because quarticRoot1 must match the solver's first slot and
    // not the smallest root.
    QCOMPARE(quarticRoot1(coefficients[0], coefficients[1], coefficients[2], coefficients[3], coefficients[4]),
             out[0]);
}

void TestNumericHelpers::filterRealRootsReadsFractionalCount()
{
    // A count of 2.5 reads indexes 0, 1 and 2. The root 2 + i is dropped as complex, 3 + 1e-9i
    // passes as real, and 4 at index 3 is not reached, which leaves 1 and 3. Cutting the count to
    // 2 would lose the 3.
    const std::complex<double> roots[4] = {{1, 0}, {2, 1}, {3, 1e-9}, {4, 0}};
    double out[4] = {0, 0, 0, 0};
    QCOMPARE(filterRealRoots(out, roots, 2.5), 2);
    QCOMPARE(out[0], 1.0);
    QCOMPARE(out[1], 3.0);
}

void TestNumericHelpers::nearestValueFirstWinsTies()
{
    const double values[] = {1, 3};
    double out = 0;
    // 2 is equally far from 1 and 3, so the earlier entry wins; 2.1 is 0.9 from 3 and 1.1 from 1.
    nearestValue(&out, 2, values, 2);
    QCOMPARE(out, 1.0);
    nearestValue(&out, 2.1, values, 2);
    QCOMPARE(out, 3.0);
}

void TestNumericHelpers::printValuesFormat()
{
    GeometryStdoutCapture capture;
    printValues({1.5, -2, 1e-7, 1234567});
    printValues({});
    // Each value is followed by a space, the last one too, and each call ends with a newline, even
    // for an empty list. Numbers have six significant digits, so 1234567 prints as 1.23457e+06.
    QCOMPARE(capture.finish(), QByteArray("1.5 -2 1e-07 1.23457e+06 \n\n"));
}

INKVANE_TEST_MAIN(TestNumericHelpers)
#include "tst_numerichelpers.moc"
