/*
 * Checks how buildTimeLaw turns neighbouring constraint points into quintic pieces of arc length
 * over time, and the helpers makeTimePiece, evaluateTimePiece, isTimePieceAdmissible and
 * positiveQuadraticRoots on their own. The inputs lie on a straight line along X, where durations
 * and peaks can be worked out by hand. interval() builds the two end states of a piece, and
 * PollCounter measures the length of a search through the config's cancel callback. Failures are
 * read from the returned error and from the list of issues.
 */
#include "common/TestMain.h"

#include "NativePlannerTestSupport.h"

#include "firmware/native/NativeTimeLaw.h"

#include <clocale>
#include <cmath>
#include <memory>
#include <vector>

using namespace NativePlannerTest;

// Lets QFETCH carry the expected roots through QVariant; it has to stand before the addColumn call
// that uses the type.
Q_DECLARE_METATYPE(std::vector<double>)

namespace {

// Two constraint points on a line along X with the given profile states.
std::vector<plan::ConstraintPoint> interval(const geo::NativePath &line, double ds, double v0, double a0, double v1,
                                            double a1)
{
    std::vector<plan::ConstraintPoint> points(2);
    points[0].arcLength = 0.0;
    points[0].profileSpeed = v0;
    points[0].profileAcceleration = a0;
    points[1].arcLength = ds;
    points[1].profileSpeed = v1;
    points[1].profileAcceleration = a1;
    // The result is dereferenced without a check, so ds must lie on the given line, which is 10 mm
    // long in these tests.
    for (plan::ConstraintPoint &p : points)
        p.point = *geo::evaluateAtArcLength(line, p.arcLength);
    return points;
}

// Counts the cancel polls, which the time law makes once per interval,
// once per evaluated candidate and once after each interval's search.
struct PollCounter
{
    // Shared, because the callback holds its own reference: copies of the config count into the
    // same number, and the count stays valid however long they live.
    std::shared_ptr<int> calls = std::make_shared<int>(0);
    void attach(plan::NativePathPlannerConfig &config) const
    {
        auto counter = calls;
        config.cancelled = [counter] {
            ++*counter;
            return false;
        };
    }
};

} // namespace

class TestNativeTimeLaw : public QObject
{
    Q_OBJECT

private slots:
    void restToRestStartsAtItsBaseDuration();
    void constantSpeedIsAdmittedAtTheMeanSpeed();
    void shortIntervals_data();
    void shortIntervals();
    void piecesMeetTheirEndStates();
    void budgetLimitsTheEvaluations_data();
    void budgetLimitsTheEvaluations();
    void infeasibleIntervalIsReported();
    void interiorSpeedPeakMeetsTheFeed_data();
    void interiorSpeedPeakMeetsTheFeed();
    void positiveQuadraticRoots_data();
    void positiveQuadraticRoots();
    void cancelledSearchEndsTheStep();
};

void TestNativeTimeLaw::restToRestStartsAtItsBaseDuration()
{
    const geo::NativePath line = polylinePath({{0, 0}, {10, 0}});
    plan::NativePathPlannerConfig config = plannerConfig(100, 200, 1000, 10000);
    PollCounter polls;
    polls.attach(config);
    std::vector<plan::TimePiece> pieces;
    std::vector<plan::PlanIssue> issues;
    QVERIFY(!plan::buildTimeLaw(line, config, interval(line, 1.0, 0, 0, 0, 0), pieces, issues));
    QVERIFY(issues.empty());
    QCOMPARE(pieces.size(), std::size_t(1));
    // max(cbrt(60 ds / J), sqrt(6 ds / A)) = cbrt(0.006), about 0.1817 s.
    const double Tb = std::cbrt(60.0 / 10000.0);
    QVERIFY(std::fabs(Tb - 0.1817) < 1e-4);
    // At this duration the peak jerk of a rest-to-rest quintic, 60 ds / T^3, is 60 / 0.006 =
    // 10000, just the limit. The first candidate must therefore be accepted as it is, not a longer
    // one.
    QCOMPARE(pieces[0].duration, Tb);
    // One poll for the interval, one for the single candidate and one after the search.
    QCOMPARE(*polls.calls, 3);
}

void TestNativeTimeLaw::constantSpeedIsAdmittedAtTheMeanSpeed()
{
    const geo::NativePath line = polylinePath({{0, 0}, {10, 0}});
    const plan::NativePathPlannerConfig config = plannerConfig(100, 200, 1000, 10000);
    std::vector<plan::TimePiece> pieces;
    std::vector<plan::PlanIssue> issues;
    QVERIFY(!plan::buildTimeLaw(line, config, interval(line, 1.5, 50, 0, 50, 0), pieces, issues));
    QCOMPARE(pieces.size(), std::size_t(1));
    // Twice the distance over the sum of the end speeds: 3 mm / 100 mm/s = 0.03 s. With this
    // duration the motion is uniform, so the coefficients from the third power up vanish and the
    // middle lies at 0.75 mm.
    QCOMPARE(pieces[0].duration, 2 * 1.5 / 100);
    for (int k = 3; k <= 5; ++k)
        QVERIFY2(std::fabs(pieces[0].c[k]) <= 1e-12, qPrintable(QString::number(pieces[0].c[k])));
    const plan::TimeLawState middle = plan::evaluateTimePiece(pieces[0], 0.5 * pieces[0].duration);
    QVERIFY(std::fabs(middle.speed - 50) <= 1e-9 && std::fabs(middle.s - 0.75) <= 1e-12);
}

void TestNativeTimeLaw::shortIntervals_data()
{
    QTest::addColumn<double>("v");
    QTest::addColumn<double>("a0");
    QTest::addColumn<double>("a1");
    QTest::addColumn<int>("pieceCount");
    // At 50 mm/s the gap takes 1e-8 s. With equal moving end states it is dropped without an
    // error, so a caller must not count on one piece per interval. Differing accelerations, or a
    // state of rest, still need a piece.
    QTest::newRow("equal states at 50 mm/s") << 50.0 << 0.0 << 0.0 << 0;
    QTest::newRow("accelerations 0 and 100") << 50.0 << 0.0 << 100.0 << 1;
    QTest::newRow("at rest") << 0.0 << 0.0 << 0.0 << 1;
}

void TestNativeTimeLaw::shortIntervals()
{
    QFETCH(double, v);
    QFETCH(double, a0);
    QFETCH(double, a1);
    QFETCH(int, pieceCount);
    const geo::NativePath line = polylinePath({{0, 0}, {10, 0}});
    // Two points 5e-7 mm apart, h = 1/128 s.
    const plan::NativePathPlannerConfig config = plannerConfig(100, 200, 1e6, 1e12, 1.0 / 128);
    std::vector<plan::TimePiece> pieces;
    std::vector<plan::PlanIssue> issues;
    QVERIFY(!plan::buildTimeLaw(line, config, interval(line, 5e-7, v, a0, v, a1), pieces, issues));
    QCOMPARE(int(pieces.size()), pieceCount);
}

void TestNativeTimeLaw::piecesMeetTheirEndStates()
{
    const geo::NativePath line = polylinePath({{0, 0}, {10, 0}});
    // Start time 0.25, duration 0.1, then distance, speed and acceleration at the ends: 2 to 5.5,
    // 20 to 40 and 300 to -200.
    const plan::TimePiece piece = plan::makeTimePiece(0.25, 0.1, 2.0, 5.5, 20.0, 300.0, 40.0, -200.0);
    const struct
    {
        double t;
        double s;
        double v;
        double a;
    } ends[] = {{0.0, 2.0, 20.0, 300.0}, {-1.0, 2.0, 20.0, 300.0}, {0.1, 5.5, 40.0, -200.0}, {7.0, 5.5, 40.0, -200.0}};
    for (const auto &end : ends) {
        const plan::TimeLawState state = plan::evaluateTimePiece(piece, end.t);
        QCOMPARE(state.s, end.s);
        QCOMPARE(state.speed, end.v);
        QCOMPARE(state.acceleration, end.a);
    }
    // The polynomial itself reaches the same end values.
    const plan::TimeLawState nearEnd = plan::evaluateTimePiece(piece, std::nextafter(0.1, 0.0));
    QVERIFY(std::fabs(nearEnd.s - 5.5) < 1e-9 && std::fabs(nearEnd.speed - 40) < 1e-6
            && std::fabs(nearEnd.acceleration + 200) < 1e-4);
    const plan::TimeLawState nearStart = plan::evaluateTimePiece(piece, 1e-300);
    QVERIFY(std::fabs(nearStart.speed - 20) < 1e-9 && std::fabs(nearStart.acceleration - 300) < 1e-9);
}

void TestNativeTimeLaw::budgetLimitsTheEvaluations_data()
{
    QTest::addColumn<unsigned>("budget");
    QTest::addColumn<int>("evaluations");
    // A budget above zero caps the number of candidates exactly. Zero stands for the full fixed
    // search, 2828 candidates in the last row.
    QTest::newRow("budget 3") << 3u << 3;
    QTest::newRow("budget 1") << 1u << 1;
    QTest::newRow("budget 40") << 40u << 40;
    // Tb and the 2000 + 730 + 97 series candidates: at constant speed there
    // is no acceleration candidate, and the c4 and c5 roots repeat Tb.
    QTest::newRow("fixed search") << 0u << 1 + 2000 + 730 + 97;
}

void TestNativeTimeLaw::budgetLimitsTheEvaluations()
{
    QFETCH(unsigned, budget);
    QFETCH(int, evaluations);
    // 50 mm/s along X where X allows 40: no duration is admissible.
    const geo::NativePath line = polylinePath({{0, 0}, {10, 0}});
    plan::NativePathPlannerConfig config = plannerConfig(100, 200, 1000, 10000);
    config.maxVelocityX = 40;
    config.maxPieceEvaluations = budget;
    PollCounter polls;
    polls.attach(config);
    std::vector<plan::TimePiece> pieces;
    std::vector<plan::PlanIssue> issues;
    const std::optional<plan::PlanningError> error =
        plan::buildTimeLaw(line, config, interval(line, 1.0, 50, 0, 50, 0), pieces, issues);
    QVERIFY(error);
    // The two polls taken off are the one at the start of the interval and the one after its
    // search, which leaves one per candidate.
    QCOMPARE(*polls.calls - 2, evaluations);
}

void TestNativeTimeLaw::infeasibleIntervalIsReported()
{
    // A comma locale, where one is installed, must not reach the text.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    for (const char *name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "nl_NL.UTF-8", "ru_RU.UTF-8"}) {
        if (std::setlocale(LC_ALL, name))
            break;
    }
    const geo::NativePath line = polylinePath({{0, 0}, {10, 0}});
    plan::NativePathPlannerConfig config = plannerConfig(100, 200, 1000, 10000);
    config.maxVelocityX = 10;
    config.maxPieceEvaluations = 4;
    std::vector<plan::ConstraintPoint> points = interval(line, 1.0, 12.5, 0, 12.5, 0);
    // A second interval from 1 to 3 mm that also fails: its end speed of 8 is allowed, but it
    // starts at 12.5 where X allows 10.
    points.push_back(points.back());
    points.back().arcLength = 3.0;
    points.back().point = *geo::evaluateAtArcLength(line, 3.0);
    points.back().profileSpeed = 8.0;
    std::vector<plan::TimePiece> pieces;
    std::vector<plan::PlanIssue> issues;
    const std::optional<plan::PlanningError> error = plan::buildTimeLaw(line, config, points, pieces, issues);
    // Restored before the first check, since a failing QVERIFY returns at once and would leave the
    // locale changed for the tests that follow.
    std::setlocale(LC_ALL, previous.c_str());

    QVERIFY(error);
    QCOMPARE(issues.size(), std::size_t(2));
    // The base duration is 2 * 1 / (12.5 + 12.5) = 0.08 s, and the reported arc length of 0.5 is
    // the middle of the interval.
    const QString text = QStringLiteral("No monotonic bounded-jerk quintic time piece is feasible (v0=12.500000, "
                                        "a0=0.000000, v1=12.500000, a1=0.000000, ds=1.000000, baseT=0.080000, "
                                        "minT=0.000050)");
    QCOMPARE(QString::fromStdString(issues[0].message), text);
    QCOMPARE(issues[0].code, 18);
    QCOMPARE(issues[0].arcLength, 0.5);
    QCOMPARE(issues[0].segmentStart, 0.0);
    QCOMPARE(issues[0].segmentEnd, 1.0);
    // The search goes on after the first failure and reports the second interval too, while the
    // returned error repeats the first issue.
    QCOMPARE(issues[1].segmentStart, 1.0);
    QCOMPARE(error->category, 5u);
    QCOMPARE(error->code, 18u);
    QCOMPARE(QString::fromStdString(error->message), text);
    QCOMPARE(error->arcLength, 0.5);
    QVERIFY(pieces.empty());
}

void TestNativeTimeLaw::interiorSpeedPeakMeetsTheFeed_data()
{
    QTest::addColumn<double>("feed");
    QTest::addColumn<bool>("admissible");
    // 1 mm in 1/60 s from 40 to 40 mm/s: the speed bulges to 40 + 20 * 15/8.
    QTest::newRow("feed below the bulge") << 77.0 << false;
    QTest::newRow("feed above the bulge") << 78.0 << true;
}

void TestNativeTimeLaw::interiorSpeedPeakMeetsTheFeed()
{
    QFETCH(double, feed);
    QFETCH(bool, admissible);
    const geo::NativePath line = polylinePath({{0, 0}, {10, 0}});
    plan::NativePathPlannerConfig config = plannerConfig(feed, 1000, 1e5, 1e9);
    const plan::TimePiece piece = plan::makeTimePiece(0, 1.0 / 60, 0, 1, 40, 0, 40, 0);
    QVERIFY(std::fabs(plan::evaluateTimePiece(piece, 0.5 / 60).speed - 77.5) < 1e-9);
    QCOMPARE(plan::isTimePieceAdmissible(line, config, piece), admissible);
}

void TestNativeTimeLaw::positiveQuadraticRoots_data()
{
    QTest::addColumn<double>("a");
    QTest::addColumn<double>("b");
    QTest::addColumn<double>("c");
    QTest::addColumn<std::vector<double>>("roots");
    // The order counts, since the roots are compared by index: q = (3 + 1) / 2 = 2 gives q / a = 2
    // first and then c / q = 1.
    QTest::newRow("two positive roots, q / a first") << 1.0 << -3.0 << 2.0 << std::vector<double>{2, 1};
    QTest::newRow("one positive root") << 1.0 << -1.0 << -2.0 << std::vector<double>{2};
    QTest::newRow("negative roots") << 1.0 << 3.0 << 2.0 << std::vector<double>{};
    QTest::newRow("no real root") << 1.0 << 0.0 << 1.0 << std::vector<double>{};
    // The discriminant is about -4e-13 and is taken as zero, so rounding does not lose a double
    // root.
    QTest::newRow("discriminant just below zero") << 1.0 << -2.0 << 1.0 + 1e-13 << std::vector<double>{1, 1 + 1e-13};
    // A leading coefficient this small is treated as zero, leaving 2x = 4.
    QTest::newRow("linear") << 1e-13 << 2.0 << -4.0 << std::vector<double>{2};
    QTest::newRow("nothing at all") << 0.0 << 0.0 << 5.0 << std::vector<double>{};
    QTest::newRow("root at zero dropped") << 1.0 << -2.0 << 0.0 << std::vector<double>{2};
}

void TestNativeTimeLaw::positiveQuadraticRoots()
{
    QFETCH(double, a);
    QFETCH(double, b);
    QFETCH(double, c);
    QFETCH(std::vector<double>, roots);
    // The value already present shows that the function appends to the list instead of clearing
    // it, hence the offset of one below.
    std::vector<double> actual{-7.0};
    plan::positiveQuadraticRoots(a, b, c, actual);
    QCOMPARE(actual.size(), roots.size() + 1);
    for (std::size_t i = 0; i < roots.size(); ++i)
        QVERIFY2(std::fabs(actual[i + 1] - roots[i]) <= 1e-12 * roots[i], qPrintable(QString::number(actual[i + 1], 'g', 17)));
}

void TestNativeTimeLaw::cancelledSearchEndsTheStep()
{
    // A callback that stays true from its k-th call on.
    const geo::NativePath line = polylinePath({{0, 0}, {10, 0}});
    plan::NativePathPlannerConfig config = plannerConfig(100, 200, 1000, 10000);
    config.maxVelocityX = 40;
    config.maxPieceEvaluations = 5;
    const std::vector<plan::ConstraintPoint> points = interval(line, 1.0, 50, 0, 50, 0);
    std::vector<plan::TimePiece> pieces;
    std::vector<plan::PlanIssue> issues;
    // No duration is admissible, so a full search polls 1 + 5 + 1 = 7 times and k reaches each
    // poll: the interval at 1, the candidates at 2 to 6, the end at 7. Even there, with the search
    // already failed, cancellation must win over the infeasible error.
    for (int k = 1; k <= 7; ++k) {
        auto calls = std::make_shared<int>(0);
        // A fresh counter for each k; the increment comes before the comparison, so k = 1 cancels
        // at the very first poll.
        config.cancelled = [calls, k] { return ++*calls >= k; };
        const std::optional<plan::PlanningError> error = plan::buildTimeLaw(line, config, points, pieces, issues);
        QVERIFY(error);
        QCOMPARE(error->category, 9u);
        QCOMPARE(error->code, 31u);
    }
}

INKVANE_TEST_MAIN(TestNativeTimeLaw)
#include "tst_nativetimelaw.moc"
