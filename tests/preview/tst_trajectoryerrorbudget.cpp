/*
 * Checks how a total error allowance is split into fixed parts and whether a proposed planner
 * share fits in what is left. Constructing a TrajectoryErrorBudget does all the work, and the
 * tests then read its public fields. The outcomes come in stages: invalid numbers stop the
 * calculation first, then a fixed sum above the total, and only after that is the proposal
 * weighed. Results of a stage that was not reached are NaN or false, and each refusal leaves at
 * least one entry in issues.
 */
#include "common/TestMain.h"

#include "preview/TrajectoryErrorBudget.h"

#include <cmath>
#include <limits>

Q_DECLARE_METATYPE(ErrorBudgetInput)

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Total first, then the five fixed parts, which add up to 0.8125 and leave 0.1875. All are sums of
// powers of two, so the arithmetic is exact and the boundary rows do not depend on rounding.
const ErrorBudgetInput kSplit {1.0, 0.125, 0.25, 0.25, 0.125, 0.0625};

// "code component value limit message"
QString describe(const ErrorBudgetIssue &issue)
{
    // The message is substituted last, so a percent sign followed by a digit inside it could not
    // be taken for a place marker.
    return QStringLiteral("%1 %2 %3 %4 %5")
        .arg(issue.code)
        .arg(issue.component)
        .arg(issue.value)
        .arg(issue.limit)
        .arg(QString::fromStdString(issue.message));
}

// Values that must be NaN compare equal to NaN.
bool same(double a, double b)
{
    // NaN compares unequal even to itself, hence the separate test; a plain == would reject the
    // expected NaN results.
    return (std::isnan(a) && std::isnan(b)) || a == b;
}

} // namespace

class TestTrajectoryErrorBudget : public QObject
{
    Q_OBJECT
private slots:
    void outcomes_data();
    void outcomes();
    void rejectedProposalIssue();
    void fixedAllocationOverTotal();
    void invalidInputs_data();
    void invalidInputs();
};

// The rows here have valid numbers and a fixed sum within the total, which leaves three outcomes:
// no proposal, proposal accepted, proposal rejected.
void TestTrajectoryErrorBudget::outcomes_data()
{
    QTest::addColumn<ErrorBudgetInput>("input");
    QTest::addColumn<bool>("hasProposal");
    QTest::addColumn<double>("proposal");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<bool>("proposalWithinAvailable");
    QTest::addColumn<double>("fixed");
    QTest::addColumn<double>("available");
    QTest::addColumn<double>("remaining");

    QTest::newRow("no proposal") << kSplit << false << 0.0 << int(TrajectoryErrorBudget::WithinBudget) << true
                                 << false << 0.8125 << 0.1875 << kNaN;
    // Without the flag the value is never looked at, not even when it is NaN.
    QTest::newRow("proposal value without flag")
        << kSplit << false << kNaN << int(TrajectoryErrorBudget::WithinBudget) << true << false << 0.8125
        << 0.1875 << kNaN;
    // The limit is inclusive: 0.1875 against 0.1875 is accepted and leaves 0.
    QTest::newRow("proposal equal to available")
        << kSplit << true << 0.1875 << int(TrajectoryErrorBudget::ProposalAccepted) << true << true << 0.8125
        << 0.1875 << 0.0;
    // remaining is still calculated for a rejected proposal and goes negative by the excess:
    // 0.1875 - 0.25 = -0.0625.
    QTest::newRow("proposal over available")
        << kSplit << true << 0.25 << int(TrajectoryErrorBudget::ProposalRejected) << false << false << 0.8125
        << 0.1875 << -0.0625;
    QTest::newRow("all zero") << ErrorBudgetInput {} << false << 0.0
                              << int(TrajectoryErrorBudget::WithinBudget) << true << false << 0.0 << 0.0
                              << kNaN;
    // 0.25 + 0.25 uses up the total of 0.5 without exceeding it, and a proposal of 0 still fits in
    // the 0 left.
    QTest::newRow("fixed equal to total")
        << ErrorBudgetInput {0.5, 0.25, 0.25, 0, 0, 0} << true << 0.0
        << int(TrajectoryErrorBudget::ProposalAccepted) << true << true << 0.5 << 0.0 << 0.0;
    // -0.0 < 0 is false, so a check by comparison accepts it, while one on the sign bit would
    // refuse this row.
    QTest::newRow("negative zero is not negative")
        << ErrorBudgetInput {1.0, -0.0, 0, 0, 0, -0.0} << true << -0.0
        << int(TrajectoryErrorBudget::ProposalAccepted) << true << true << 0.0 << 1.0 << 1.0;
}

void TestTrajectoryErrorBudget::outcomes()
{
    QFETCH(ErrorBudgetInput, input);
    QFETCH(bool, hasProposal);
    QFETCH(double, proposal);
    QFETCH(int, status);
    QFETCH(bool, accepted);
    QFETCH(bool, proposalWithinAvailable);
    QFETCH(double, fixed);
    QFETCH(double, available);
    QFETCH(double, remaining);

    const TrajectoryErrorBudget budget(input, hasProposal, proposal);
    QCOMPARE(int(budget.status), status);
    QVERIFY(budget.fixedWithinTotal);
    QCOMPARE(budget.accepted, accepted);
    QCOMPARE(budget.hasProposal, hasProposal);
    QCOMPARE(budget.proposalWithinAvailable, proposalWithinAvailable);
    QCOMPARE(budget.fixedAllocation, fixed);
    QCOMPARE(budget.availableBudget, available);
    // Without the flag the stored proposal is NaN whatever number was passed in, so a stray value
    // cannot be read as a real one.
    QVERIFY(same(budget.proposedPlannerBlend, hasProposal ? proposal : kNaN));
    QVERIFY2(same(budget.remaining, remaining), qPrintable(QString::number(budget.remaining)));
    QCOMPARE(budget.issues.size(), size_t(accepted ? 0 : 1));
}

void TestTrajectoryErrorBudget::rejectedProposalIssue()
{
    const TrajectoryErrorBudget budget(kSplit, true, 0.25);
    QCOMPARE(budget.issues.size(), size_t(1));
    // The value is the proposal and the limit is what was available, 0.1875, not the total of 1.
    QCOMPARE(describe(budget.issues.front()),
             QStringLiteral("3 6 0.25 0.1875 proposed planner/blend consumption exceeds available budget"));
}

void TestTrajectoryErrorBudget::fixedAllocationOverTotal()
{
    // Stops before the proposal is weighed: it would have fitted nothing.
    const TrajectoryErrorBudget budget(ErrorBudgetInput {1.0, 0.5, 0.5, 0.25, 0.125, 0.125}, true, 0.0);
    // The parts add up to 0.5 + 0.5 + 0.25 + 0.125 + 0.125 = 1.5. Both sums are still reported,
    // with the available budget negative, but remaining stays NaN because the proposal was not
    // weighed.
    QCOMPARE(budget.status, quint8(TrajectoryErrorBudget::FixedAllocationExceedsTotal));
    QVERIFY(!budget.fixedWithinTotal);
    QVERIFY(!budget.accepted);
    QVERIFY(!budget.proposalWithinAvailable);
    QCOMPARE(budget.fixedAllocation, 1.5);
    QCOMPARE(budget.availableBudget, -0.5);
    QVERIFY(std::isnan(budget.remaining));
    QCOMPARE(budget.issues.size(), size_t(1));
    QCOMPARE(describe(budget.issues.front()),
             QStringLiteral("2 7 1.5 1 fixed allocation exceeds total error budget"));
}

void TestTrajectoryErrorBudget::invalidInputs_data()
{
    // Component numbers follow the order of the input fields, 0 for the total to 5 for
    // safetyMargin, and 6 is the proposal.
    QTest::addColumn<ErrorBudgetInput>("input");
    QTest::addColumn<bool>("hasProposal");
    QTest::addColumn<double>("proposal");
    // Issues as "code component message", in the order found.
    QTest::addColumn<QStringList>("issues");

    QTest::newRow("infinite total") << ErrorBudgetInput {kInf, 0, 0, 0, 0, 0} << false << 0.0
                                    << QStringList {"0 0 total must be finite"};
    QTest::newRow("NaN trace, negative calibration")
        << ErrorBudgetInput {1, kNaN, 0, 0, -1, 0} << false << 0.0
        << QStringList {"0 1 trace must be finite", "1 4 calibration must be non-negative"};
    // Checking goes on after the first fault. The trace of minus infinity is reported once, as not
    // finite, so that test takes precedence over the sign test; a calibration of 0 is valid and
    // adds no issue.
    QTest::newRow("every input") << ErrorBudgetInput {-1, -kInf, -2, kNaN, 0, -0.5} << true << -0.25
                                 << QStringList {"1 0 total must be non-negative",
                                                 "0 1 trace must be finite",
                                                 "1 2 sourceGeometry must be non-negative",
                                                 "0 3 servoReserve must be finite",
                                                 "1 5 safetyMargin must be non-negative",
                                                 "1 6 proposedPlannerBlend must be non-negative"};
    // A bad proposal invalidates the whole budget: even the fixed sum, which could be formed from
    // these parts, comes back as NaN.
    QTest::newRow("NaN proposal") << kSplit << true << kNaN
                                  << QStringList {"0 6 proposedPlannerBlend must be finite"};
}

void TestTrajectoryErrorBudget::invalidInputs()
{
    QFETCH(ErrorBudgetInput, input);
    QFETCH(bool, hasProposal);
    QFETCH(double, proposal);
    QFETCH(QStringList, issues);

    const TrajectoryErrorBudget budget(input, hasProposal, proposal);
    QCOMPARE(budget.status, quint8(TrajectoryErrorBudget::InvalidInput));
    QVERIFY(!budget.accepted);
    QVERIFY(!budget.fixedWithinTotal);
    QVERIFY(std::isnan(budget.fixedAllocation));
    QVERIFY(std::isnan(budget.availableBudget));
    QVERIFY(std::isnan(budget.remaining));
    // Collecting the texts first and comparing whole lists checks the number and the order of the
    // issues as well as their wording.
    QStringList found;
    for (const ErrorBudgetIssue &issue : budget.issues) {
        found << QStringLiteral("%1 %2 %3")
                     .arg(issue.code)
                     .arg(issue.component)
                     .arg(QString::fromStdString(issue.message));
        QCOMPARE(issue.limit == 0.0 || std::isnan(issue.limit), true);
        // A negative value has the limit 0 it fell below; a value that is not finite has no
        // meaningful limit, so the field holds NaN.
        QCOMPARE(std::isnan(issue.limit), issue.code == ErrorBudgetIssue::NotFinite);
    }
    QCOMPARE(found, issues);
}

INKVANE_TEST_MAIN(TestTrajectoryErrorBudget)
#include "tst_trajectoryerrorbudget.moc"
