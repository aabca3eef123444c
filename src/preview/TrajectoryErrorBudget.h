#pragma once

#include <QtGlobal>

#include <string>
#include <vector>

// A total permitted trajectory error and its fixed allocations, in one length
// unit of the caller's choice.
struct ErrorBudgetInput
{
    double total = 0.0;
    double trace = 0.0;
    double sourceGeometry = 0.0;
    double servoReserve = 0.0;
    double calibration = 0.0;
    double safetyMargin = 0.0;
};

// Names an input in an issue. FixedAllocation is the sum of trace to
// safetyMargin.
enum class ErrorBudgetComponent : quint8 {
    Total = 0,
    Trace = 1,
    SourceGeometry = 2,
    ServoReserve = 3,
    Calibration = 4,
    SafetyMargin = 5,
    ProposedPlannerBlend = 6,
    FixedAllocation = 7,
};

struct ErrorBudgetIssue
{
    enum Code : quint8 {
        NotFinite = 0,
        Negative = 1,
        FixedAllocationExceedsTotal = 2,
        ProposalExceedsAvailable = 3,
    };

    quint8 code = NotFinite;
    quint8 component = 0; // an ErrorBudgetComponent
    double value = 0.0;
    double limit = 0.0; // the bound broken; NaN when there is none
    std::string message;
};

// Checks a split of the total error into fixed allocations, works out the
// share left for the planner's path blending and, when a proposed blend
// consumption is given, whether it fits. Constructing the object performs the
// whole evaluation; the fields are then read directly. Every input is
// checked before the evaluation stops, and fields it did not reach stay NaN.
class TrajectoryErrorBudget
{
public:
    enum Status : quint8 {
        WithinBudget = 0, // valid, no proposal given
        ProposalAccepted = 1,
        InvalidInput = 2,
        FixedAllocationExceedsTotal = 3,
        ProposalRejected = 4,
    };

    explicit TrajectoryErrorBudget(const ErrorBudgetInput &input, bool hasProposal = false,
                                   double proposedPlannerBlend = 0.0);

    quint8 status = InvalidInput;
    bool fixedWithinTotal = false;
    bool accepted = false; // status is WithinBudget or ProposalAccepted
    bool hasProposal = false;
    bool proposalWithinAvailable = false;
    double fixedAllocation;
    double availableBudget;
    double proposedPlannerBlend;
    double remaining;
    std::vector<ErrorBudgetIssue> issues;
};
