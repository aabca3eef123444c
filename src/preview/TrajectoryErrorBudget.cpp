/*
 * Evaluates an error budget entirely in the constructor, in three stages: check the inputs,
 * compare the sum of the fixed allocations with the total, then compare a proposed blend share
 * with what is left. Each stage that fails records its issues and ends the evaluation, so later
 * fields keep their initial values.
 */
#include "preview/TrajectoryErrorBudget.h"

#include <cmath>
#include <limits>

namespace {

constexpr double kErrorBudgetNaN = std::numeric_limits<double>::quiet_NaN();

const char *errorBudgetComponentName(quint8 component)
{
    static const char *const names[] = {"total",       "trace",        "sourceGeometry",      "servoReserve",
                                        "calibration", "safetyMargin", "proposedPlannerBlend"};
    // Codes outside 1 to 6 read as "total", which keeps the index within the table.
    return component >= 1 && component <= 6 ? names[component] : names[0];
}

// Appends at most one issue. The finite check comes first, so negative infinity is reported as not
// finite, not as negative.
void errorBudgetCheckInput(std::vector<ErrorBudgetIssue> &issues, ErrorBudgetComponent component,
                           double value)
{
    const auto code = static_cast<quint8>(component);
    if (!std::isfinite(value)) {
        issues.push_back({ErrorBudgetIssue::NotFinite, code, value, kErrorBudgetNaN,
                          std::string(errorBudgetComponentName(code)) + " must be finite"});
    } else if (value < 0.0) { // -0 is not below 0
        issues.push_back({ErrorBudgetIssue::Negative, code, value, 0.0,
                          std::string(errorBudgetComponentName(code)) + " must be non-negative"});
    }
}

} // namespace

TrajectoryErrorBudget::TrajectoryErrorBudget(const ErrorBudgetInput &input, bool withProposal,
                                             double proposal)
    : hasProposal(withProposal)
    , fixedAllocation(kErrorBudgetNaN)
    , availableBudget(kErrorBudgetNaN)
    , proposedPlannerBlend(withProposal ? proposal : kErrorBudgetNaN)
    , remaining(kErrorBudgetNaN)
{
    errorBudgetCheckInput(issues, ErrorBudgetComponent::Total, input.total);
    errorBudgetCheckInput(issues, ErrorBudgetComponent::Trace, input.trace);
    errorBudgetCheckInput(issues, ErrorBudgetComponent::SourceGeometry, input.sourceGeometry);
    errorBudgetCheckInput(issues, ErrorBudgetComponent::ServoReserve, input.servoReserve);
    errorBudgetCheckInput(issues, ErrorBudgetComponent::Calibration, input.calibration);
    errorBudgetCheckInput(issues, ErrorBudgetComponent::SafetyMargin, input.safetyMargin);
    if (hasProposal)
        errorBudgetCheckInput(issues, ErrorBudgetComponent::ProposedPlannerBlend, proposal);
    // The status still has its default InvalidInput here, so leaving early is enough to report it.
    if (!issues.empty())
        return;

    fixedAllocation
        = input.trace + input.sourceGeometry + input.servoReserve + input.calibration + input.safetyMargin;
    // Set before the comparison, so it is negative when the allocations exceed the total. A total
    // of 0.10 with allocations of 0.07 leaves 0.03.
    availableBudget = input.total - fixedAllocation;
    // Allocations equal to the total still pass and leave a budget of 0.
    if (fixedAllocation > input.total) {
        issues.push_back({ErrorBudgetIssue::FixedAllocationExceedsTotal,
                          static_cast<quint8>(ErrorBudgetComponent::FixedAllocation), fixedAllocation,
                          input.total, "fixed allocation exceeds total error budget"});
        status = FixedAllocationExceedsTotal;
        return;
    }

    fixedWithinTotal = true;
    if (!hasProposal) {
        accepted = true;
        status = WithinBudget;
        return;
    }

    // Stored for a rejected proposal too, where it shows the overrun as a negative number: 0.03
    // available and 0.05 proposed give -0.02.
    remaining = availableBudget - proposedPlannerBlend;
    if (proposedPlannerBlend > availableBudget) {
        issues.push_back({ErrorBudgetIssue::ProposalExceedsAvailable,
                          static_cast<quint8>(ErrorBudgetComponent::ProposedPlannerBlend),
                          proposedPlannerBlend, availableBudget,
                          "proposed planner/blend consumption exceeds available budget"});
        status = ProposalRejected;
        return;
    }
    proposalWithinAvailable = true;
    accepted = true;
    status = ProposalAccepted;
}
