/*
 * Checks a finite impulse response filter with its two coefficient tables, and a velocity ramp
 * with rounded ends. The filter keeps its past inputs in a ring buffer and takes the table as an
 * argument on each call, so one instance can run with either table or with taps made up by a test.
 * reset() comes before the first sample, because the output depends on everything still in the
 * ring. The ramp is a plain function of time and keeps no state.
 */
#include "common/TestMain.h"

#include "planning/legacy/profiles/LegacyFirFilter.h"
#include "planning/legacy/profiles/VelocityRamp.h"

#include <cmath>

// QTest::addColumn and QFETCH need the pointer type registered as a metatype before its first use.
Q_DECLARE_METATYPE(const double *)

class TestLegacyFirFilter : public QObject
{
    Q_OBJECT
private slots:
    void tables();
    void tablesHaveUnitGainAndSymmetry_data();
    void tablesHaveUnitGainAndSymmetry();
    void impulseReproducesTheTable();
    void constantInputSettlesAtOne();
    void ringWrapsAfter101Samples();
    void ramp_data();
    void ramp();
    void rampWithoutJerkPhaseIsStraight();
};

void TestLegacyFirFilter::tables()
{
    const double *first = LegacyFirFilter::firstStageCoefficients();
    const double *second = LegacyFirFilter::secondStageCoefficients();
    QVERIFY(std::abs(first[0] - 0.003572334782) < 1e-11);
    QVERIFY(std::abs(first[20] - 0.04641614397) < 1e-11);
    QVERIFY(std::abs(second[0] - 0.002469044132) < 1e-11);
    QVERIFY(std::abs(second[20] - 0.04940194747) < 1e-11);
}

void TestLegacyFirFilter::tablesHaveUnitGainAndSymmetry_data()
{
    QTest::addColumn<const double *>("table");
    QTest::newRow("first stage") << LegacyFirFilter::firstStageCoefficients();
    QTest::newRow("second stage") << LegacyFirFilter::secondStageCoefficients();
}

void TestLegacyFirFilter::tablesHaveUnitGainAndSymmetry()
{
    QFETCH(const double *, table);
    double sum = 0.0;
    for (int n = 0; n < LegacyFirFilter::kTaps; ++n)
        sum += table[n];
    QVERIFY(std::abs(sum - 1.0) < 1e-14);
    // The 41 leading coefficients mirror around index 20 and the rest of the table is zero.
    for (int n = 0; n <= 20; ++n)
        QVERIFY(std::abs(table[n] - table[40 - n]) < 1e-15);
    for (int n = 41; n < LegacyFirFilter::kTaps; ++n)
        QCOMPARE(table[n], 0.0);
}

void TestLegacyFirFilter::impulseReproducesTheTable()
{
    const double *table = LegacyFirFilter::firstStageCoefficients();
    LegacyFirFilter filter;
    filter.reset();
    for (int k = 0; k < LegacyFirFilter::kTaps; ++k) {
        const double output = filter.filter(k == 0 ? 1.0 : 0.0, table);
        QCOMPARE(output, table[k]);
        QCOMPARE(filter.output, output);
    }
}

void TestLegacyFirFilter::constantInputSettlesAtOne()
{
    const double *table = LegacyFirFilter::secondStageCoefficients();
    LegacyFirFilter filter;
    filter.reset();
    double previous = 0.0;
    for (int k = 0; k < 300; ++k) {
        const double output = filter.filter(1.0, table);
        // Sample k brings in coefficient k, so the output climbs until k = 40 has added the last
        // non-zero one and then stays at the table sum of 1. Running to 300 also takes the ring
        // through several wraps.
        if (k < 40)
            QVERIFY(output > previous && output < 1.0);
        else
            QVERIFY2(std::abs(output - 1.0) < 1e-14, qPrintable(QString::number(k)));
        previous = output;
    }
}

void TestLegacyFirFilter::ringWrapsAfter101Samples()
{
    double taps[LegacyFirFilter::kTaps] = {};
    taps[0] = 1.0;
    taps[100] = 10.0;
    LegacyFirFilter filter;
    filter.reset();
    for (int k = 0; k < 101; ++k)
        filter.filter(k + 1.0, taps);
    // index is the slot for the next input, so 101 inputs bring it back to 0.
    QCOMPARE(filter.index, std::uint8_t(0));
    QCOMPARE(filter.samples[0], 1.0);
    // The 102nd input overwrites the first; tap 100 now sees the second.
    QCOMPARE(filter.filter(500.0, taps), 500.0 + 10.0 * 2.0);
    QCOMPARE(filter.samples[0], 500.0);
    QCOMPARE(filter.index, std::uint8_t(1));

    filter.reset();
    QCOMPARE(filter.index, std::uint8_t(0));
    QCOMPARE(filter.output, 0.0);
    // The inputs must be cleared as well as the index: tap 100 would otherwise still see the old 2
    // and the result would be 23.
    QCOMPARE(filter.filter(3.0, taps), 3.0);
}

void TestLegacyFirFilter::ramp_data()
{
    QTest::addColumn<double>("t");
    QTest::addColumn<double>("expected");
    QTest::newRow("start") << 0.0 << 0.0;
    QTest::newRow("rising") << 0.1 << 0.25;
    QTest::newRow("first joint") << 0.2 << 1.0;
    QTest::newRow("straight") << 0.5 << 4.0;
    QTest::newRow("second joint") << 1.0 << 9.0;
    QTest::newRow("falling") << 1.1 << 9.75;
    QTest::newRow("end") << 1.2 << 10.0;
    QTest::newRow("after") << 5.0 << 10.0;
    QTest::newRow("before") << -1.0 << 10.0;
}

void TestLegacyFirFilter::ramp()
{
    QFETCH(double, t);
    QFETCH(double, expected);
    const double value = rampVelocity(0, 10, t, 1, 0.2);
    QVERIFY2(std::abs(value - expected) < 1e-12, qPrintable(QString::number(value, 'g', 17)));
}

// A rounding time of zero must not be divided by; the ramp is then linear and also works
// downwards.
void TestLegacyFirFilter::rampWithoutJerkPhaseIsStraight()
{
    QCOMPARE(rampVelocity(2, 4, 0.0, 2, 0), 2.0);
    QCOMPARE(rampVelocity(2, 4, 1.0, 2, 0), 3.0);
    QCOMPARE(rampVelocity(2, 4, 2.0, 2, 0), 4.0);
    QCOMPARE(rampVelocity(4, 2, 0.5, 2, 0), 3.5);
}

INKVANE_TEST_MAIN(TestLegacyFirFilter)
#include "tst_legacyfirfilter.moc"
