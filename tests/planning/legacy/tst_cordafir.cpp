/*
 * Checks the design of a FIR filter with two windows, the local velocity limit that goes with it,
 * and the text both results print as. Qt Test calls a _data slot first and then runs the test of
 * the same name once per row, so those pairs must agree on column names and types. Reference
 * inputs that give a valid result serve the tests that vary only a few fields, while
 * designRefusals fills a whole request from its row. The tests share no objects; only the locale
 * test changes process-wide state, and it restores that state before it checks anything.
 */
#include "common/TestMain.h"

#include "planning/legacy/profiles/CordaFirDesign.h"
#include "planning/legacy/profiles/CordaFirLocalLimit.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <locale>
#include <sstream>
#include <string>

// Table columns and QFETCH pass their values through the meta-type system, which has to know these
// enums. The macro belongs at global scope, ahead of the first use as a column type.
Q_DECLARE_METATYPE(CordaFirStatus)
Q_DECLARE_METATYPE(CordaLimiter)

namespace {

const double kCordaInf = std::numeric_limits<double>::infinity();
const double kCordaNaN = std::numeric_limits<double>::quiet_NaN();

// Both modes get the same four numbers, so any difference between their designs comes from the
// mode. The expected values in legacyDesign, balancedDesign and textUsesTheClassicLocale are
// worked out from them and have to be recomputed if one changes.
CordaFirDesignRequest referenceRequest(CordaFirMode mode)
{
    CordaFirDesignRequest request;
    request.mode = mode;
    request.physicalAcceleration = 1000;
    request.physicalJerk = 1e4;
    request.samplingPeriod = 0.001;
    request.deltaVelocity = 10;
    return request;
}

// Valid input on which the requested velocity wins: 50 is below sqrt(400 * 25) = 100 for normal
// acceleration, cbrt(1e5 * 25^2), about 397, for jerk, and sqrt(24 * 25 * 1 / 0.0002), about 1732,
// for contour error. Tests overwrite single fields to make another limit win or to cause a
// refusal.
CordaFirLocalLimitInput referenceInput()
{
    CordaFirLocalLimitInput input;
    input.radius = 25;
    input.curvatureDerivative = 0;
    input.requestedVelocity = 50;
    input.normalAcceleration = 400;
    input.tangentialJerk = 1e5;
    input.contourErrorTolerance = 1;
    input.T1 = 0.01;
    input.T2 = 0.01;
    input.tangentialJerkReserve = 0;
    return input;
}

// Decimal comma and dot grouping, as a German locale writes numbers.
class CommaDecimals : public std::numpunct<char>
{
protected:
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    // The string holds one byte of value 3, not the digit: groups of three, repeated to the left.
    std::string do_grouping() const override { return "\3"; }
};

} // namespace

class TestCordaFir : public QObject
{
    Q_OBJECT
private slots:
    void legacyDesign();
    void balancedDesign();
    void designRefusals_data();
    void designRefusals();
    void windowSampleCount_data();
    void windowSampleCount();
    void names();
    void localLimitRefusals_data();
    void localLimitRefusals();
    void localLimitWinner_data();
    void localLimitWinner();
    void localLimitText();
    void textUsesTheClassicLocale();
};

// Here the filter acceleration is the physical limit itself. T1 = dV / A = 10 / 1000 = 0.01 s and
// T2 = A / J = 1000 / 1e4 = 0.1 s, which at 1 ms are 10 and 100 samples. The peaks follow as 10 /
// 0.1 = 100 and 10 / (0.01 * 0.1) = 10000.
void TestCordaFir::legacyDesign()
{
    const CordaFirDesign design = designCordaFir(referenceRequest(CordaFirMode::Legacy));
    QCOMPARE(design.status, CordaFirStatus::Ok);
    QCOMPARE(design.Afilter, 1000.0);
    QCOMPARE(design.T1continuous, 0.01);
    QCOMPARE(design.T2continuous, 0.1);
    QCOMPARE(design.N1, 10u);
    QCOMPARE(design.N2, 100u);
    QVERIFY(std::abs(design.T1realized - 0.01) < 1e-15);
    QVERIFY(std::abs(design.T2realized - 0.1) < 1e-15);
    QVERIFY(std::abs(design.Apeak - 100) < 1e-9);
    QVERIFY(std::abs(design.Jpeak - 10000) < 1e-9);
    QVERIFY(design.Asafe);
    // The jerk peak lands on the physical limit of 1e4, so reaching the limit has to count as
    // keeping it.
    QVERIFY(design.Jsafe);
}

// Here the filter acceleration is sqrt(J * dV) = sqrt(1e5), about 316.23, which makes both windows
// equal: 10 / 316.23 = 316.23 / 1e4 = 0.0316 s. That is 31.6 periods, so each window is rounded up
// to 32 samples.
void TestCordaFir::balancedDesign()
{
    const CordaFirDesign design = designCordaFir(referenceRequest(CordaFirMode::Balanced));
    QCOMPARE(design.status, CordaFirStatus::Ok);
    QCOMPARE(design.mode, CordaFirMode::Balanced);
    QVERIFY(std::abs(design.Afilter - std::sqrt(1e5)) < 1e-9);
    QVERIFY(std::abs(design.T1continuous - 0.0316227766) < 1e-9);
    QVERIFY(std::abs(design.T1continuous - design.T2continuous) < 1e-15);
    QCOMPARE(design.N1, 32u);
    QCOMPARE(design.N2, 32u);
    // The peaks come from the realized windows of 0.032 s, not the continuous ones: 10 / 0.032 =
    // 312.5 and 10 / 0.032^2 = 9765.625. Rounding the windows up lowers both peaks.
    QVERIFY(std::abs(design.Apeak - 312.5) < 1e-9);
    QVERIFY(std::abs(design.Jpeak - 9765.625) < 1e-6);
    QVERIFY(design.Asafe);
    QVERIFY(design.Jsafe);
    const std::string text = toString(design);
    QVERIFY2(text.find(",N1=32,N2=32,") != std::string::npos, text.c_str());
    // rfind with position 0 can match only at the start, so this is a prefix test. The realized
    // windows are left out of the compared pieces.
    QVERIFY2(text.rfind("CordaFirDesign{status=Ok,mode=Balanced,Afilter=316.227766016838,", 0) == 0, text.c_str());
    QVERIFY2(text.find(",Apeak=312.500000000000,Jpeak=9765.625000000000,Asafe=true,Jsafe=true}")
                 != std::string::npos,
             text.c_str());
}

void TestCordaFir::designRefusals_data()
{
    // Qt Test does not convert cells: each must have the type of its column, hence 1000.0 rather
    // than 1000. A plain string literal is accepted for a QString column.
    QTest::addColumn<int>("mode");
    QTest::addColumn<double>("acceleration");
    QTest::addColumn<double>("jerk");
    QTest::addColumn<double>("period");
    QTest::addColumn<double>("deltaV");
    QTest::addColumn<CordaFirStatus>("status");
    QTest::addColumn<QString>("text");

    QTest::newRow("mode 2") << 2 << 1000.0 << 1e4 << 0.001 << 10.0 << CordaFirStatus::InvalidMode
                            << "CordaFirDesign{status=InvalidMode,mode=Invalid}";
    // Every other field is bad as well, so the row pins the order of the checks: the mode is
    // judged first.
    QTest::newRow("mode 2 before bad limits") << 2 << -1.0 << 0.0 << 0.0 << 0.0 << CordaFirStatus::InvalidMode
                                              << "CordaFirDesign{status=InvalidMode,mode=Invalid}";
    QTest::newRow("acceleration 0") << 0 << 0.0 << 1e4 << 0.001 << 10.0
                                    << CordaFirStatus::InvalidPhysicalAcceleration
                                    << "CordaFirDesign{status=InvalidPhysicalAcceleration,mode=Legacy}";
    QTest::newRow("jerk infinite") << 0 << 1000.0 << kCordaInf << 0.001 << 10.0 << CordaFirStatus::InvalidPhysicalJerk
                                   << "CordaFirDesign{status=InvalidPhysicalJerk,mode=Legacy}";
    QTest::newRow("period NaN") << 1 << 1000.0 << 1e4 << kCordaNaN << 10.0 << CordaFirStatus::InvalidSamplingPeriod
                                << "CordaFirDesign{status=InvalidSamplingPeriod,mode=Balanced}";
    QTest::newRow("deltaV negative") << 0 << 1000.0 << 1e4 << 0.001 << -1.0 << CordaFirStatus::InvalidDeltaVelocity
                                     << "CordaFirDesign{status=InvalidDeltaVelocity,mode=Legacy}";
    // T1 / Ts = 1e10 samples does not fit 32 bits.
    QTest::newRow("window overflow") << 0 << 1000.0 << 1e4 << 1e-12 << 1e1 << CordaFirStatus::WindowSampleOverflow
                                     << "CordaFirDesign{status=WindowSampleOverflow,mode=Legacy}";
    // T1 = dV / A underflows to 0.
    QTest::newRow("non-finite intermediate") << 0 << 1e300 << 1e4 << 0.001 << 1e-300
                                             << CordaFirStatus::NonFiniteIntermediate
                                             << "CordaFirDesign{status=NonFiniteIntermediate,mode=Legacy}";
}

// A refused design names its status, keeps the requested mode and leaves the peak at 0 and both
// flags false. Its text stops after status and mode, so no half-computed numbers are printed.
void TestCordaFir::designRefusals()
{
    QFETCH(int, mode);
    QFETCH(double, acceleration);
    QFETCH(double, jerk);
    QFETCH(double, period);
    QFETCH(double, deltaV);
    QFETCH(CordaFirStatus, status);
    QFETCH(QString, text);

    CordaFirDesignRequest request;
    request.mode = CordaFirMode(mode);
    request.physicalAcceleration = acceleration;
    request.physicalJerk = jerk;
    request.samplingPeriod = period;
    request.deltaVelocity = deltaV;
    const CordaFirDesign design = designCordaFir(request);
    QCOMPARE(design.status, status);
    // The mode comes back as given even when it is no known one: the number stays 2, while the
    // text says Invalid.
    QCOMPARE(int(design.mode), mode);
    QCOMPARE(QString::fromStdString(toString(design)), text);
    QVERIFY(!design.Asafe && !design.Jsafe);
    QCOMPARE(design.Apeak, 0.0);
}

// Result 0 means a usable count, 1 a count beyond 32 bits, and 2 a window length that is zero or
// not finite. Both failures expect a count of 0.
void TestCordaFir::windowSampleCount_data()
{
    QTest::addColumn<double>("T");
    QTest::addColumn<double>("Ts");
    QTest::addColumn<int>("result");
    QTest::addColumn<uint>("N");

    QTest::newRow("whole") << 0.1 << 0.001 << 0 << 100u;
    QTest::newRow("rounded up") << 0.0316 << 0.001 << 0 << 32u;
    QTest::newRow("shorter than a period") << 0.0004 << 0.001 << 0 << 1u;
    // 0.07 / 0.01 is 7.000000000000001, yet seven periods already cover 0.07.
    QTest::newRow("quotient just above a whole number") << 0.07 << 0.01 << 0 << 7u;
    // 2^32 - 1 is the last count that fits; the next row asks for one more.
    QTest::newRow("largest count") << 4294967295.0 << 1.0 << 0 << 4294967295u;
    QTest::newRow("overflow") << 4294967296.0 << 1.0 << 1 << 0u;
    QTest::newRow("zero") << 0.0 << 0.001 << 2 << 0u;
    QTest::newRow("NaN") << kCordaNaN << 0.001 << 2 << 0u;
    QTest::newRow("infinite") << kCordaInf << 0.001 << 2 << 0u;
}

void TestCordaFir::windowSampleCount()
{
    QFETCH(double, T);
    QFETCH(double, Ts);
    QFETCH(int, result);
    QFETCH(uint, N);

    // Start values that no row expects, so a call that leaves an output unwritten shows up on the
    // failure rows too.
    std::uint32_t count = 77;
    double realized = -1;
    // The leading colons are needed: inside this slot the plain name would find the slot itself,
    // not the function under test.
    QCOMPARE(::windowSampleCount(T, Ts, count, realized), result);
    QCOMPARE(uint(count), N);
    // On failure the count is 0, so this also demands a realized length of 0. On success the check
    // below adds that the window never comes out shorter than asked, as with 0.0316 s becoming 32
    // periods or 0.032 s.
    QCOMPARE(realized, double(count) * Ts);
    if (result == 0)
        QVERIFY(realized >= T);
}

// The casts tie each name to its numeric value, so reordering an enum fails here. Numbers past the
// last enumerator must still give a name: mode 200 reads Invalid, status 8 UnknownStatus and
// limiter 5 UnknownLimiter, whereas limiter 4 is the real Invalid.
void TestCordaFir::names()
{
    QCOMPARE(cordaFirModeName(CordaFirMode(0)), "Legacy");
    QCOMPARE(cordaFirModeName(CordaFirMode(1)), "Balanced");
    QCOMPARE(cordaFirModeName(CordaFirMode(200)), "Invalid");
    QCOMPARE(cordaFirStatusName(CordaFirStatus(0)), "Ok");
    QCOMPARE(cordaFirStatusName(CordaFirStatus(6)), "WindowSampleOverflow");
    QCOMPARE(cordaFirStatusName(CordaFirStatus(7)), "NonFiniteIntermediate");
    QCOMPARE(cordaFirStatusName(CordaFirStatus(8)), "UnknownStatus");
    QCOMPARE(cordaLimiterName(CordaLimiter(3)), "FirContourError");
    QCOMPARE(cordaLimiterName(CordaLimiter(4)), "Invalid");
    QCOMPARE(cordaLimiterName(CordaLimiter(5)), "UnknownLimiter");
}

void TestCordaFir::localLimitRefusals_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("message");

    QTest::newRow("radius infinite") << "radius" << kCordaInf << "radius must be finite and positive";
    QTest::newRow("radius 0") << "radius" << 0.0 << "radius must be finite and positive";
    QTest::newRow("curvature derivative negative")
        << "curvatureDerivative" << -1e-9 << "curvature derivative must be finite and non-negative";
    QTest::newRow("requested 0") << "requestedVelocity" << 0.0 << "local limit input contains an invalid constraint";
    QTest::newRow("T2 NaN") << "T2" << kCordaNaN << "local limit input contains an invalid constraint";
    // Only a negative tolerance is refused; a tolerance of 0 is valid and appears among the winner
    // rows.
    QTest::newRow("tolerance negative") << "contourErrorTolerance" << -0.1
                                        << "local limit input contains an invalid constraint";
    // The reserve range is half open: 1 would hold back the whole jerk and is refused, while the 0
    // of the reference input passes.
    QTest::newRow("reserve 1") << "tangentialJerkReserve" << 1.0
                               << "tangential jerk reserve fraction must lie in [0, 1)";
    QTest::newRow("reserve negative") << "tangentialJerkReserve" << -0.5
                                      << "tangential jerk reserve fraction must lie in [0, 1)";
    // cbrt(J R^2) overflows to infinity.
    QTest::newRow("limiter overflows") << "tangentialJerk" << 1e308 << "local velocity limit produced a non-finite value";
}

void TestCordaFir::localLimitRefusals()
{
    QFETCH(QString, field);
    QFETCH(double, value);
    QFETCH(QString, message);

    CordaFirLocalLimitInput input = referenceInput();
    // A row whose field name matches no branch leaves the reference input valid, and the check for
    // a refusal then fails. A new field therefore needs a branch here.
    if (field == "radius")
        input.radius = value;
    else if (field == "curvatureDerivative")
        input.curvatureDerivative = value;
    else if (field == "requestedVelocity")
        input.requestedVelocity = value;
    else if (field == "T2")
        input.T2 = value;
    else if (field == "contourErrorTolerance")
        input.contourErrorTolerance = value;
    else if (field == "tangentialJerkReserve")
        input.tangentialJerkReserve = value;
    else if (field == "tangentialJerk") {
        // J R^2 becomes 1e308 * 1e300, far outside the range of a double. The acceleration limit,
        // sqrt(400 * 1e150) = 2e76, stays finite, so the jerk limit is the one that overflows.
        input.tangentialJerk = value;
        input.radius = 1e150;
    }

    const CordaFirLocalLimit limit = computeCordaFirLocalLimit(input);
    QVERIFY(!limit.valid);
    QCOMPARE(limit.winner, CordaLimiter::Invalid);
    QCOMPARE(QString::fromStdString(limit.message), message);
    QCOMPARE(QString::fromStdString(toString(limit)),
             QStringLiteral("CordaFirLocalLimit{valid=false,message=%1}").arg(message));
}

// The cap is the smallest of four velocities: requested, normal acceleration, curvature jerk and
// contour error. Each row names the one expected to win; curvature derivative, normal
// acceleration, T1 and T2 stay at their reference values.
void TestCordaFir::localLimitWinner_data()
{
    QTest::addColumn<double>("radius");
    QTest::addColumn<double>("requested");
    QTest::addColumn<double>("jerk");
    QTest::addColumn<double>("tolerance");
    QTest::addColumn<double>("reserve");
    QTest::addColumn<CordaLimiter>("winner");
    QTest::addColumn<double>("cap");

    // sqrt(400 * 25) is exactly 100: a request of 100 keeps its place.
    QTest::newRow("tie keeps requested") << 25.0 << 100.0 << 1e5 << 1.0 << 0.0 << CordaLimiter::RequestedVelocity
                                         << 100.0;
    QTest::newRow("normal acceleration") << 25.0 << 100.5 << 1e5 << 1.0 << 0.0 << CordaLimiter::NormalAcceleration
                                         << 100.0;
    // cbrt(1000 * 1^2) = 10 beats sqrt(400 * 1) = 20.
    QTest::newRow("curvature jerk") << 1.0 << 500.0 << 1e3 << 1.0 << 0.0 << CordaLimiter::CurvatureJerk << 10.0;
    // A reserve of 0.5 keeps half the jerk back.
    QTest::newRow("reserve") << 1.0 << 500.0 << 1e3 << 1.0 << 0.5 << CordaLimiter::CurvatureJerk << std::cbrt(500.0);
    // sqrt(24 * 25 * 1e-4 / 0.0002) = sqrt(300), about 17.3, which is below the requested 50.
    QTest::newRow("contour error") << 25.0 << 50.0 << 1e5 << 1e-4 << 0.0 << CordaLimiter::FirContourError
                                   << std::sqrt(24.0 * 25 * 1e-4 / (0.01 * 0.01 + 0.01 * 0.01));
    // No contour error allowed: the FIR limiter wins with a cap of 0, valid.
    QTest::newRow("zero tolerance") << 25.0 << 50.0 << 1e5 << 0.0 << 0.0 << CordaLimiter::FirContourError << 0.0;
    // A straight stretch leaves every limiter finite.
    QTest::newRow("straight") << 1e200 << 50.0 << 1e5 << 1.0 << 0.0 << CordaLimiter::RequestedVelocity << 50.0;
}

void TestCordaFir::localLimitWinner()
{
    QFETCH(double, radius);
    QFETCH(double, requested);
    QFETCH(double, jerk);
    QFETCH(double, tolerance);
    QFETCH(double, reserve);
    QFETCH(CordaLimiter, winner);
    QFETCH(double, cap);

    CordaFirLocalLimitInput input = referenceInput();
    input.radius = radius;
    input.requestedVelocity = requested;
    input.tangentialJerk = jerk;
    input.contourErrorTolerance = tolerance;
    input.tangentialJerkReserve = reserve;
    const CordaFirLocalLimit limit = computeCordaFirLocalLimit(input);
    QVERIFY(limit.valid);
    QVERIFY(limit.message.empty());
    QCOMPARE(limit.winner, winner);
    // Relative for caps above 1 and absolute below, so the row with a cap of 0 still has a usable
    // tolerance.
    QVERIFY2(std::abs(limit.cap - cap) <= 1e-9 * std::max(1.0, cap), qPrintable(QString::number(limit.cap, 'g', 17)));
    QCOMPARE(limit.requested, requested);
    // In the straight row R^2 would be 1e400, which no double can hold, yet the limits have to
    // stay finite.
    QVERIFY(std::isfinite(limit.acceleration) && std::isfinite(limit.geometryJerk) && std::isfinite(limit.fice));
}

// Requested velocity and acceleration limit are both 100 here, so the text shows two equal limits
// and the winner printed is the requested one. The jerk limit is a cube root without a short
// decimal form, so its digits are not compared.
void TestCordaFir::localLimitText()
{
    CordaFirLocalLimitInput input = referenceInput();
    input.requestedVelocity = 100;
    const CordaFirLocalLimit limit = computeCordaFirLocalLimit(input);
    const std::string text = toString(limit);
    QVERIFY2(text.rfind("CordaFirLocalLimit{valid=true,limits=[requested:100.000000000000,acceleration:100.000000000000,"
                        "geometryJerk:",
                        0)
                 == 0,
             text.c_str());
    QVERIFY2(text.find("],winner=RequestedVelocity,cap=100.000000000000}") != std::string::npos, text.c_str());
}

// Text must keep the decimal point and no grouping whatever the global locale is. A peak jerk of
// 10000 would otherwise print with a group separator, and a decimal comma would be mistaken for
// the field separator.
void TestCordaFir::textUsesTheClassicLocale()
{
    // The new locale takes ownership of the facet and deletes it with its last copy, so there is
    // no delete here.
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaDecimals));
    // A stream takes the global locale when it is constructed, so this one has to come after the
    // switch. Its text proves that the facet is in force; without that the later comparisons would
    // pass for nothing.
    std::ostringstream check;
    check << std::fixed << 1234.5;
    const std::string german = check.str();
    const std::string design = toString(designCordaFir(referenceRequest(CordaFirMode::Legacy)));
    const std::string limit = toString(computeCordaFirLocalLimit(referenceInput()));
    // Restored before the first check, because a failing check returns from the slot at once and
    // would leave the changed locale to the tests after it.
    std::locale::global(previous);

    QCOMPARE(QString::fromStdString(german), QStringLiteral("1.234,500000"));
    QCOMPARE(QString::fromStdString(design),
             QStringLiteral("CordaFirDesign{status=Ok,mode=Legacy,Afilter=1000.000000000000,"
                            "T1continuous=0.010000000000,T2continuous=0.100000000000,N1=10,N2=100,"
                            "T1realized=0.010000000000,T2realized=0.100000000000,Apeak=100.000000000000,"
                            "Jpeak=10000.000000000000,Asafe=true,Jsafe=true}"));
    // The first comma after the requested value must be the one that starts the next field, so the
    // number itself contains none. The following check makes sure that the field is there at all.
    QVERIFY2(limit.find(',', limit.find("requested:")) == limit.find(",acceleration:"), limit.c_str());
    QVERIFY2(limit.find("requested:50.000000000000") != std::string::npos, limit.c_str());
}

INKVANE_TEST_MAIN(TestCordaFir)
#include "tst_cordafir.moc"
