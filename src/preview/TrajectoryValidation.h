#pragma once

#include "preview/ContourErrorEvaluator.h"

#include <limits>
#include <string>
#include <vector>

// Checks of sampled command trajectories against kinematic limits. Bad input
// is reported in the result as issues, limit breaches as violations; nothing
// throws. Units: mm, s, mm/s and its derivatives.
namespace trajectoryVerification {

// One command update. A value whose flag is false takes part in no check.
struct TrajectorySample
{
    double x = 0.0;
    double y = 0.0;
    double timestamp = 0.0;
    bool hasTimestamp = false;
    AxisPair velocity; // the velocity command
    bool hasVelocity = false;
    AxisPair acceleration; // planner-supplied
    bool hasAcceleration = false;
    AxisPair jerk; // planner-supplied
    bool hasJerk = false;
    quint8 category = 0; // 0 cut, any other value travel
    bool auxiliaryFlag = false;
};

// A limit is valid when finite and not negative, or +infinity (no limit).
struct KinematicLimits
{
    static constexpr double kNoLimit = std::numeric_limits<double>::infinity();
    AxisPair velocity {kNoLimit, kNoLimit};
    AxisPair acceleration {kNoLimit, kNoLimit};
    AxisPair jerk {kNoLimit, kNoLimit};
};

struct TrajectoryLimits
{
    KinematicLimits cut;
    KinematicLimits travel;
};

struct TrajectoryValidationOptions
{
    double samplePeriodSec = 0.0;                // spacing of synthesised timestamps
    double absoluteComparisonTolerance = 0.0;    // added to every bound
    double relativeComparisonTolerance = 0.0;    // share of a finite limit added to it
    double velocityCommandRelativeQuantum = 0.0; // resolution of velocity commands
    quint8 commandInterpolation = 1;             // 1 linear between updates, else zero-order hold
    quint8 kinematicsSource = 0;                 // 1 velocity feedforward, else position differences
    bool requireVelocityCoverage = false;
    bool requireAccelerationCoverage = false;
    bool requireJerkCoverage = false;
    bool requireContourCoverage = false;
    // Allowed difference between planner-supplied values and the estimates;
    // valid like a limit.
    KinematicLimits comparisonTolerance;
    bool reportPlannerMismatch = false; // a mismatch also becomes an issue
    quint8 quantizeCommands = 0;        // 1: positions rounded to commandQuantumMm first
    AxisPair commandQuantumMm;
    ContourErrorEvaluator *contourEvaluator = nullptr; // borrowed, may be null
};

// Steps allowed where the category changes; each finite and not negative, or
// +infinity.
struct CategoryBoundaryTolerances
{
    double position = 0.0;     // mm
    double velocity = 0.0;     // mm/s, on top of acceleration limit x dt
    double acceleration = 0.0; // mm/s^2, on top of jerk limit x mean dt
};

// Where an estimate comes from.
enum EstimateSource : quint8 {
    SourcePlanner = 1,
    SourcePositionDifference = 2,
    SourceBoundaryPosition = 3,
    SourceVelocityCommandDifference = 4,
    SourceVelocityCommandSecondDifference = 5,
    SourceVelocityCommand = 6,
    SourceSegmentVelocity = 7,
    SourceContourEvaluator = 8,
};

enum ViolationKind : quint8 {
    KindSegmentVelocityX = 0, // of a linear command segment
    KindSegmentVelocityY = 1,
    KindVelocityX = 2, // estimated or planner-supplied
    KindVelocityY = 3,
    KindAccelerationX = 4,
    KindAccelerationY = 5,
    KindJerkX = 6,
    KindJerkY = 7,
    KindContourError = 8,
    KindBoundaryPosition = 9, // steps where the category changes
    KindBoundaryVelocityX = 10,
    KindBoundaryVelocityY = 11,
    KindBoundaryAccelerationX = 12,
    KindBoundaryAccelerationY = 13,
};

// One velocity, acceleration or jerk estimate; an empty slot has zeros,
// finite false and indices -1.
struct DerivativeEstimate
{
    double x = 0.0;
    double y = 0.0;
    bool finite = false;
    qint32 fromSample = -1;
    qint32 toSample = -1;
    qint32 order = 0; // 1 velocity, 2 acceleration, 3 jerk
    quint8 source = 0;
    quint8 reserved = 0;
    double time = 0.0;
};

struct CommandSegment
{
    qint32 fromSample = 0;
    qint32 toSample = 0;
    double startTime = 0.0;
    double endTime = 0.0;
    double startX = 0.0;
    double startY = 0.0;
    double endCommandX = 0.0; // the end command when linear, the start when held
    double endCommandY = 0.0;
    double endX = 0.0;
    double endY = 0.0;
    double velocityX = 0.0; // 0 when held
    double velocityY = 0.0;
    quint8 interpolation = 0;
    quint32 categoryMask = 0;
};

struct ContourEvaluation
{
    ContourSegmentRequest request;
    ContourErrorResult result;
};

struct SampleDiagnostics
{
    qint32 sample = 0;
    qint32 fromSample = 0; // the sample widened by its finite estimates' ranges
    qint32 toSample = 0;
    double time = 0.0;
    double commandX = 0.0; // after quantisation
    double commandY = 0.0;
    double quantizationErrorX = 0.0; // command minus sample position
    double quantizationErrorY = 0.0;
    AxisPair velocity;
    AxisPair acceleration;
    AxisPair jerk;
    AxisPair plannerVelocity;
    AxisPair plannerAcceleration;
    AxisPair plannerJerk;
    bool hasPlannerVelocity = false;
    bool hasPlannerAcceleration = false;
    bool hasPlannerJerk = false;
    bool velocityFinite = false;
    bool accelerationFinite = false;
    bool jerkFinite = false;
    quint8 velocitySource = 0;
    quint8 accelerationSource = 0;
    quint8 jerkSource = 0;
    quint32 categoryMask = 0;
};

struct PlannerComparison
{
    qint32 sample = 0;
    quint8 order = 0; // 0 velocity, 1 acceleration, 2 jerk
    AxisPair derived;
    AxisPair planner;
    AxisPair difference; // absolute, per axis
    AxisPair tolerance;
    bool withinTolerance = false;
};

struct TrajectoryIssue
{
    qint32 sampleIndex = -1; // -1 when about the inputs as a whole
    std::string message;
};

struct TrajectoryViolation
{
    quint8 kind = 0;    // a ViolationKind
    qint32 sample = -1; // -1 for a breach of a segment
    qint32 fromSample = 0;
    qint32 toSample = 0;
    double fromTime = 0.0;
    double toTime = 0.0;
    double time = 0.0; // when the breach happens
    double magnitude = 0.0;
    double value = 0.0;
    double limit = 0.0; // the bound before tolerances
    quint8 source = 0;
    quint8 sourceDetail = 0;
    quint32 categoryMask = 0; // bits 0 cut, 1 travel, 2 auxiliary set, 3 auxiliary clear
    bool hasCategory = false;
    quint8 category = 0; // the limit set used: 0 cut, 1 travel
    std::string label;
};

struct TrajectoryValidationResult
{
    bool analyzed = false; // the inputs passed their checks
    bool passed = false;   // analyzed, no issues, no violations
    bool quantized = false;
    quint8 commandInterpolation = 0;
    quint8 kinematicsSource = 0;
    std::vector<double> timestamps;
    std::vector<SampleDiagnostics> sampleDiagnostics;
    std::vector<CommandSegment> commandSegments;
    std::vector<ContourEvaluation> contourEvaluations;
    std::vector<PlannerComparison> plannerComparisons;
    bool velocityCovered = false;
    bool accelerationCovered = false;
    bool jerkCovered = false;
    bool contourComplete = false;
    qint32 velocityEstimateCount = 0;
    qint32 accelerationEstimateCount = 0;
    qint32 jerkEstimateCount = 0;
    qint32 contourEvaluatedCount = 0;
    qint32 commandSegmentCount = 0;
    std::vector<TrajectoryIssue> issues;
    std::vector<TrajectoryViolation> violations;
};

// Validates one run of command updates under one time base: every input
// fault is reported before the analysis stops; otherwise the velocity,
// acceleration and jerk estimates, the command segments, the contour error
// of each segment (when an evaluator is given) and the planner-supplied
// values are checked against the limits of the sample categories involved.
TrajectoryValidationResult validateTrajectoryRun(const std::vector<TrajectorySample> &samples,
                                                 const TrajectoryLimits &limits,
                                                 const TrajectoryValidationOptions &options);

// Validates a trajectory that switches between categories: the kinematics of
// each run of equal category on its own (never across a change), the contour
// over the whole path, and the position, velocity and acceleration steps at
// each change against the boundary tolerances. Indices are those of the
// whole trajectory.
TrajectoryValidationResult validateTrajectory(const std::vector<TrajectorySample> &samples,
                                              const TrajectoryLimits &limits,
                                              const TrajectoryValidationOptions &options,
                                              const CategoryBoundaryTolerances &boundaryTolerances);

} // namespace trajectoryVerification
