/*
 * Tests a trajectory validator through its two entry points: one treats the samples as a single
 * run, the other splits them where the category changes, validates the parts and checks the step
 * across each change. Small builders assemble samples and limits, the validator returns one
 * result, and that result is flattened to text and compared as an ordered list, so the number,
 * order and wording of findings are all pinned. Input that cannot be analysed is expected back as
 * issues with no violations, while a broken limit leaves the analysis valid but not passed. A
 * recording evaluator stands in for the contour measurement, so the tests can see what it was
 * asked. Most inputs are powers of two in time, which keeps exact floating-point comparison
 * meaningful; the rest use rounded text or explicit margins.
 */
#include "common/TestMain.h"

#include "preview/TrajectoryValidation.h"

#include <cmath>
#include <limits>

using namespace trajectoryVerification;

using Samples = std::vector<TrajectorySample>;

// Qt Test carries row data through QVariant, so the types used as columns need a metatype. The
// macro must be used at global scope, which is why these lines stand before the unnamed namespace.
Q_DECLARE_METATYPE(Samples)
Q_DECLARE_METATYPE(TrajectoryLimits)
Q_DECLARE_METATYPE(TrajectoryValidationOptions)

namespace {

// As a limit or tolerance, plus infinity is valid and means that nothing can exceed it. In a
// sample, or as minus infinity, it is refused.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Category 0 is the one held to the cut limits; the nonzero categories used below (1 and 2) are
// held to the travel limits.
TrajectorySample at(double x, double y = 0.0, quint8 category = 0)
{
    TrajectorySample s;
    s.x = x;
    s.y = y;
    s.category = category;
    return s;
}

// Takes and returns the sample by value, so the builders can be nested in one expression. The flag
// has to be set together with the number, because a value whose flag is clear counts as absent.
TrajectorySample timed(TrajectorySample s, double time)
{
    s.timestamp = time;
    s.hasTimestamp = true;
    return s;
}

TrajectorySample withVelocity(TrajectorySample s, double vx, double vy = 0.0)
{
    s.velocity = {vx, vy};
    s.hasVelocity = true;
    return s;
}

// x 0, 1, 3 at 0, 0.125, 0.25 s: segment velocities 8 and 16 mm/s.
Samples speedingUp()
{
    // All these numbers are exact in binary, so derived values can be compared with QCOMPARE: 1 /
    // 0.125 = 8 and (3 - 1) / 0.125 = 16.
    return {timed(at(0), 0.0), timed(at(1), 0.125), timed(at(3), 0.25)};
}

// Leaves the other limits at their defaults, which none of the trajectories here exceed, so
// breaches can come from this one value alone.
TrajectoryLimits cutVelocityX(double limit)
{
    TrajectoryLimits limits;
    limits.cut.velocity.x = limit;
    return limits;
}

// Kind, source and category are printed as plain numbers, so renumbering them changes the expected
// texts. The mask reads 9 when the samples involved are all category 0, 10 when they are all
// nonzero and 11 when both occur. Doubles are rounded by QString::arg, so tests that need full
// precision compare the fields directly. The label is substituted last, so a percent sign in it
// cannot disturb the other placeholders.
QString describe(const TrajectoryViolation &v)
{
    return QStringLiteral(
               "kind %1 sample %2 %3-%4 t %5 value %6 limit %7 source %8/%9 mask %10 set %11/%12 \"%13\"")
        .arg(v.kind)
        .arg(v.sample)
        .arg(v.fromSample)
        .arg(v.toSample)
        .arg(v.time)
        .arg(v.value)
        .arg(v.limit)
        .arg(v.source)
        .arg(v.sourceDetail)
        .arg(v.categoryMask)
        .arg(v.hasCategory)
        .arg(v.category)
        .arg(QString::fromStdString(v.label));
}

// Keeps the validator's order, so comparing the list also checks sorting and catches extra or
// missing breaches.
QStringList violations(const TrajectoryValidationResult &result)
{
    QStringList out;
    for (const TrajectoryViolation &v : result.violations)
        out << describe(v);
    return out;
}

// An index of -1 marks an issue with the call as a whole instead of with one sample.
QStringList issues(const TrajectoryValidationResult &result)
{
    QStringList out;
    for (const TrajectoryIssue &issue : result.issues)
        out << QStringLiteral("%1 %2").arg(issue.sampleIndex).arg(QString::fromStdString(issue.message));
    return out;
}

// Measures the distance of a segment from the line y = 0. The segment is
// straight, so its largest distance lies at one of its ends.
class DistanceFromAxisEvaluator : public ContourErrorEvaluator
{
public:
    explicit DistanceFromAxisEvaluator(double tolerance)
        : m_tolerance(tolerance)
    { }

    // Stores the request first, then answers from its two ends. The validator turns the returned
    // fraction into a time along the segment: from 0.5 s to 1.0 s, fraction 1 gives 1.0 s.
    ContourErrorResult evaluate(const ContourSegmentRequest &request) override
    {
        requests.push_back(request);
        ContourErrorResult result;
        result.applicable = applicable;
        result.measured = true;
        // The far end is taken from the command in force, not from the next sample. With held
        // commands the two differ, and the distance must then stay that of the start.
        const double atStart = request.start.y;
        const double atEnd = request.endCommand.y;
        // The comparison is strict, so when both ends are equally far the start wins and the
        // fraction is 0.
        const bool endIsFarther = std::fabs(atEnd) > std::fabs(atStart);
        result.signedError = endIsFarther ? atEnd : atStart;
        result.error = std::fabs(result.signedError);
        result.fraction = endIsFarther ? 1.0 : 0.0;
        result.tolerance = m_tolerance;
        result.sourceIndex = request.fromSample;
        result.label = "distance from the x axis";
        // A fraction must lie within 0 to 1. Setting 1.5 leaves the rest of the answer plausible,
        // so the rejection can be traced to this value.
        if (request.fromSample == brokenSegment)
            result.fraction = 1.5;
        return result;
    }

    // Grows across calls; a test that validates more than once with the same evaluator has to
    // clear it before indexing it again.
    std::vector<ContourSegmentRequest> requests;
    bool applicable = true;
    // Segments are named by their first sample, counted from 0, so -1 matches none of them.
    qint32 brokenSegment = -1;

private:
    double m_tolerance;
};

} // namespace

// Qt Test finds the private slots by name and calls a slot ending in _data first, to fill the rows
// for its partner. The first group of slots calls the single-run validator, the second the one
// that splits by category.
class TestTrajectoryValidation : public QObject
{
    Q_OBJECT
private slots:
    // One run
    void estimatesAndSegmentViolations();
    void zeroOrderHoldHasNoSegmentVelocity();
    void inputIssues_data();
    void inputIssues();
    void oneSample_data();
    void oneSample();
    void velocityFeedforwardEstimates();
    void quantisedCommands();
    void velocityQuantumAllowance();
    void plannerValuesAgainstTheirOwnCategory();
    void plannerMismatch();
    void bothLimitSetsOnAMixedSegment();
    void contourEvaluation();
    void contourCoverage();
    void coverageRequirements();

    // Across categories
    void boundarySteps();
    void travelToTravelIsABoundary();
    void runsKeepTheGlobalTimeBase();
    void runsDropPlannerValuesFromBeforeTheChange();
    void invalidBoundaryTolerances_data();
    void invalidBoundaryTolerances();
    void boundaryIssues();
    void mixedTimestampsValidateAsOneRun();
    void alternatingCategoriesGiveNoVelocityEstimates();
    void contourOverTheWholePath();
};

// The limit of 12 lies between the two segment speeds 8 and 16, so the first segment passes and
// the second breaks it twice: once as a command segment and once as the estimate at its end
// sample.
void TestTrajectoryValidation::estimatesAndSegmentViolations()
{
    const TrajectoryValidationResult r = validateTrajectoryRun(speedingUp(), cutVelocityX(12.0), {});
    QVERIFY(r.analyzed);
    QVERIFY(!r.passed);
    QVERIFY(r.issues.empty());
    QCOMPARE(r.timestamps, (std::vector<double> {0.0, 0.125, 0.25}));

    QCOMPARE(r.sampleDiagnostics.size(), size_t(3));
    QCOMPARE(r.sampleDiagnostics[1].velocity.x, 8.0);
    QCOMPARE(r.sampleDiagnostics[2].velocity.x, 16.0);
    QCOMPARE(r.sampleDiagnostics[2].velocitySource, quint8(SourcePositionDifference));
    // The first sample has nothing before it to take a difference with, so it carries no velocity.
    QVERIFY(!r.sampleDiagnostics[0].velocityFinite);
    // 16 - 8 over the 0.125 s between the two velocities' midpoints.
    QCOMPARE(r.sampleDiagnostics[2].acceleration.x, 64.0);
    QVERIFY(r.sampleDiagnostics[2].accelerationFinite);
    // An acceleration is the difference of two velocities and so draws on three samples, here 0 to
    // 2, while a velocity spans two.
    QCOMPARE(r.sampleDiagnostics[2].fromSample, 0);
    QCOMPARE(r.sampleDiagnostics[2].toSample, 2);
    QCOMPARE(r.sampleDiagnostics[1].fromSample, 0);
    QCOMPARE(r.sampleDiagnostics[1].toSample, 1);
    // Every derivative order costs one more sample: three samples give two velocities, one
    // acceleration and no jerk. Coverage asks for the presence of an estimate, not for one at
    // every sample.
    QCOMPARE(r.velocityEstimateCount, 2);
    QCOMPARE(r.accelerationEstimateCount, 1);
    QCOMPARE(r.jerkEstimateCount, 0);
    QVERIFY(r.velocityCovered);
    QVERIFY(r.accelerationCovered);
    QVERIFY(!r.jerkCovered);

    QCOMPARE(r.commandSegmentCount, 2);
    QCOMPARE(r.commandSegments.size(), size_t(2));
    QCOMPARE(r.commandSegments[1].velocityX, 16.0);
    QCOMPARE(r.commandSegments[1].endCommandX, 3.0);
    // No evaluator was given, so the contour cannot count as complete.
    QVERIFY(!r.contourComplete);

    // The segment breach belongs to no sample and sorts before the estimate's.
    QCOMPARE(violations(r),
             (QStringList {"kind 0 sample -1 1-2 t 0.1875 value 16 limit 12 source 7/0 mask 9 set 1/0 "
                           "\"linear command-segment velocity\"",
                           "kind 2 sample 2 1-2 t 0.1875 value 16 limit 12 source 2/0 mask 9 set 1/0 "
                           "\"command-update difference velocity\""}));
    // The breach carries the bounds of its segment, while its own time is their midpoint, (0.125 +
    // 0.25) / 2 = 0.1875.
    QCOMPARE(r.violations[0].fromTime, 0.125);
    QCOMPARE(r.violations[0].toTime, 0.25);
    QCOMPARE(r.violations[0].magnitude, 16.0);
}

void TestTrajectoryValidation::zeroOrderHoldHasNoSegmentVelocity()
{
    TrajectoryValidationOptions options;
    // With a held command the axis stands still during a segment and jumps at its end. The segment
    // therefore has speed 0 and ends at its start command 1, although the next sample is 3. The
    // estimates still come from the differences between updates and keep their breach.
    options.commandInterpolation = 0;
    const TrajectoryValidationResult r = validateTrajectoryRun(speedingUp(), cutVelocityX(12.0), options);
    QCOMPARE(r.commandInterpolation, quint8(0));
    QCOMPARE(r.commandSegments[1].velocityX, 0.0);
    QCOMPARE(r.commandSegments[1].endCommandX, 1.0);
    QCOMPARE(r.commandSegments[1].endX, 3.0);
    // A held segment covers its start sample only.
    QCOMPARE(r.commandSegments[1].categoryMask, quint32(9));
    QCOMPARE(violations(r),
             (QStringList {"kind 2 sample 2 1-2 t 0.1875 value 16 limit 12 source 2/0 mask 9 set 1/0 "
                           "\"command-update difference velocity\""}));
}

// Each row lists the complete set of issues in order. This pins that checking goes on after the
// first fault, with faults of the whole call ahead of those of single samples.
void TestTrajectoryValidation::inputIssues_data()
{
    QTest::addColumn<Samples>("samples");
    QTest::addColumn<TrajectoryLimits>("limits");
    QTest::addColumn<TrajectoryValidationOptions>("options");
    QTest::addColumn<QStringList>("expected");

    // This row fails on three separate counts: a negative limit, a last sample without a
    // timestamp, and a middle sample without the velocity command that feedforward needs.
    TrajectoryValidationOptions feedforward;
    feedforward.kinematicsSource = 1;
    feedforward.samplePeriodSec = 0.125;
    QTest::newRow("every fault of one call")
        << Samples {withVelocity(timed(at(0), 0.0), 1), timed(at(1), 0.125), withVelocity(at(2), 1)}
        << cutVelocityX(-1.0) << feedforward
        << QStringList {"-1 cut.velocity.x must be non-negative or +infinity",
                        "-1 timestamps must be supplied for every sample or for none",
                        "1 velocity-feedforward kinematics requires a velocity command at every sample"};

    // An empty trajectory has no timestamps either, so the default period is checked as well and
    // refused.
    QTest::newRow("no samples") << Samples() << TrajectoryLimits() << TrajectoryValidationOptions()
                                << QStringList {"-1 trajectory must contain at least one sample",
                                                "-1 samplePeriodSec must be finite and positive"};

    // One fault of each form: not a number, negative, and infinite. Unlike a limit, these three
    // tolerances may not be infinite.
    TrajectoryValidationOptions tolerances;
    tolerances.absoluteComparisonTolerance = kNaN;
    tolerances.relativeComparisonTolerance = -1.0;
    tolerances.velocityCommandRelativeQuantum = kInf;
    QTest::newRow("tolerances") << speedingUp() << TrajectoryLimits() << tolerances
                                << QStringList {
                                       "-1 absoluteComparisonTolerance must be finite and non-negative",
                                       "-1 relativeComparisonTolerance must be finite and non-negative",
                                       "-1 velocityCommandRelativeQuantum must be finite and non-negative"};

    // Negative zero passes because it does not compare below zero. The other three are invalid,
    // and the expected order is cut, then travel, then the comparison tolerance.
    TrajectoryLimits badLimits;
    badLimits.cut.velocity.y = -0.0; // valid
    badLimits.cut.acceleration.x = -kInf;
    badLimits.cut.acceleration.y = kNaN;
    badLimits.travel.jerk.y = -1.0;
    TrajectoryValidationOptions badComparison;
    badComparison.comparisonTolerance.velocity.y = -1.0;
    QTest::newRow("limits") << speedingUp() << badLimits << badComparison
                            << QStringList {
                                   "-1 cut.acceleration.x must be non-negative or +infinity",
                                   "-1 cut.acceleration.y must be non-negative or +infinity",
                                   "-1 travel.jerk.y must be non-negative or +infinity",
                                   "-1 comparisonTolerance.velocity.y must be non-negative or +infinity"};

    // A usable X quantum does not make up for a zero on Y; a zero step would leave nothing to
    // round to.
    TrajectoryValidationOptions quantum;
    quantum.quantizeCommands = 1;
    quantum.commandQuantumMm = {0.5, 0.0};
    QTest::newRow("command quantum") << speedingUp() << TrajectoryLimits() << quantum
                                     << QStringList {
                                            "-1 commandQuantumMm must be finite and positive on X and Y"};

    // One bad component is enough to refuse a quantity, and it is reported once per quantity.
    // Sample 2 has two bad quantities and so gives two issues.
    Samples values = speedingUp();
    values[0].x = kNaN;
    values[1] = withVelocity(values[1], 1, kInf);
    values[2].acceleration = {kNaN, 0};
    values[2].hasAcceleration = true;
    values[1].jerk = {kNaN, kNaN}; // absent: not looked at
    values[2].jerk = {0, -kInf};
    values[2].hasJerk = true;
    QTest::newRow("sample values") << values << TrajectoryLimits() << TrajectoryValidationOptions()
                                   << QStringList {"0 position is not finite", "1 velocity is not finite",
                                                   "2 acceleration is not finite", "2 jerk is not finite"};

    // Equal times are refused as well as falling ones, since the differences would be divided by
    // zero. The issue names the later sample of the pair.
    QTest::newRow("repeated timestamp")
        << Samples {timed(at(0), 0.0), timed(at(1), 0.1), timed(at(2), 0.1)} << TrajectoryLimits()
        << TrajectoryValidationOptions() << QStringList {"2 timestamps must be strictly increasing"};

    // Timestamps are synthesised then, from a period that is not checked.
    TrajectoryValidationOptions nanPeriod;
    // Both samples turn out not finite, the first included, since zero times NaN is still NaN. A
    // comparison with NaN is false, so the order check fails too. The fault in the period itself
    // is not listed beside the mixed-timestamp issue.
    nanPeriod.samplePeriodSec = kNaN;
    QTest::newRow("mixed timestamps, NaN period")
        << Samples {timed(at(0), 0.0), at(1)} << TrajectoryLimits() << nanPeriod
        << QStringList {"-1 timestamps must be supplied for every sample or for none",
                        "0 timestamp is not finite", "1 timestamp is not finite",
                        "1 timestamps must be strictly increasing"};

    // The period keeps its default here. The times made from it are finite but do not advance, so
    // sample 1 fails the order check without a complaint about finiteness.
    TrajectoryValidationOptions zeroPeriod;
    QTest::newRow("no timestamps, no period")
        << Samples {at(0), at(1)} << TrajectoryLimits() << zeroPeriod
        << QStringList {"-1 samplePeriodSec must be finite and positive",
                        "1 timestamps must be strictly increasing"};
}

// On refused input the timestamps still have one entry per sample, but nothing derived from them
// is returned. A caller may index the times, not the diagnostics.
void TestTrajectoryValidation::inputIssues()
{
    QFETCH(Samples, samples);
    QFETCH(TrajectoryLimits, limits);
    QFETCH(TrajectoryValidationOptions, options);
    QFETCH(QStringList, expected);

    const TrajectoryValidationResult r = validateTrajectoryRun(samples, limits, options);
    QCOMPARE(issues(r), expected);
    QVERIFY(!r.analyzed);
    QVERIFY(!r.passed);
    QCOMPARE(r.timestamps.size(), samples.size());
    QVERIFY(r.sampleDiagnostics.empty());
    QVERIFY(r.commandSegments.empty());
    QVERIFY(r.violations.empty());
}

void TestTrajectoryValidation::oneSample_data()
{
    QTest::addColumn<int>("kinematicsSource");
    QTest::addColumn<int>("velocityEstimates");
    QTest::newRow("position differences") << 0 << 0;
    QTest::newRow("velocity feedforward") << 1 << 1;
}

// A single sample has no segment and no difference, so position differences give no velocity.
// Feedforward takes the command itself as the velocity and gets one. The speed of 3 is under the
// limit of 5, so both rows pass.
void TestTrajectoryValidation::oneSample()
{
    QFETCH(int, kinematicsSource);
    QFETCH(int, velocityEstimates);

    TrajectoryValidationOptions options;
    options.kinematicsSource = quint8(kinematicsSource);
    // The sample has no timestamp, so a valid period is required even though there is no interval
    // to measure.
    options.samplePeriodSec = 0.01;
    const TrajectoryValidationResult r
        = validateTrajectoryRun({withVelocity(at(4), 3)}, cutVelocityX(5), options);
    QVERIFY(r.analyzed);
    QVERIFY(r.passed);
    QCOMPARE(r.commandSegmentCount, 0);
    QVERIFY(r.commandSegments.empty());
    QVERIFY(!r.contourComplete);
    QCOMPARE(r.velocityEstimateCount, velocityEstimates);
    QCOMPARE(r.accelerationEstimateCount, 0);
    QCOMPARE(r.jerkEstimateCount, 0);
}

// The positions advance by 1 mm per 0.1 s, which is 10 mm/s and disagrees with the commands of 30.
// The expected values hold only if the estimates come from the velocity commands.
void TestTrajectoryValidation::velocityFeedforwardEstimates()
{
    // Velocity commands 0, 10, 30, 30 every 0.1 s: accelerations 100 and 200,
    // jerk 1000 and -2000.
    Samples samples;
    const double commands[] = {0, 10, 30, 30};
    for (int i = 0; i < 4; ++i)
        samples.push_back(withVelocity(timed(at(i), 0.1 * i), commands[i]));
    TrajectoryValidationOptions options;
    options.kinematicsSource = 1;
    TrajectoryLimits limits;
    // Both limits are placed between neighbouring values: 150 lets 100 through and stops 200, 1500
    // lets 1000 through and stops -2000. The sign does not matter to the comparison but is kept in
    // the reported value.
    limits.cut.acceleration.x = 150;
    limits.cut.jerk.x = 1500;
    const TrajectoryValidationResult r = validateTrajectoryRun(samples, limits, options);
    QVERIFY(r.analyzed);
    QCOMPARE(r.velocityEstimateCount, 4);
    QCOMPARE(r.accelerationEstimateCount, 3);
    QCOMPARE(r.jerkEstimateCount, 2);
    QCOMPARE(r.sampleDiagnostics[0].velocitySource, quint8(SourceVelocityCommand));
    QCOMPARE(r.sampleDiagnostics[1].accelerationSource, quint8(SourceVelocityCommandDifference));
    QCOMPARE(r.sampleDiagnostics[2].jerkSource, quint8(SourceVelocityCommandSecondDifference));
    QVERIFY(!r.sampleDiagnostics[1].jerkFinite);
    // The estimates equal the commands, so every comparison is exact.
    QCOMPARE(r.plannerComparisons.size(), size_t(4));
    for (const PlannerComparison &c : r.plannerComparisons)
        QVERIFY(c.withinTolerance);

    QCOMPARE(violations(r).size(), 2);
    const TrajectoryViolation &acceleration = r.violations[0];
    QCOMPARE(int(acceleration.kind), int(KindAccelerationX));
    QCOMPARE(acceleration.sample, 2);
    QCOMPARE(acceleration.fromSample, 1);
    QCOMPARE(acceleration.toSample, 2);
    // The times 0.1 * i are not exact in binary, so these checks use a margin instead of equality.
    // The time is again the midpoint, here of 0.1 and 0.2.
    QVERIFY(std::fabs(acceleration.value - 200.0) < 1e-9);
    QVERIFY(std::fabs(acceleration.time - 0.15) < 1e-12);
    const TrajectoryViolation &jerk = r.violations[1];
    QCOMPARE(int(jerk.kind), int(KindJerkX));
    QCOMPARE(jerk.sample, 3);
    // Jerk in feedforward mode is a second difference, so the value at sample 3 reaches back to
    // sample 1.
    QCOMPARE(jerk.fromSample, 1);
    QVERIFY(std::fabs(jerk.value + 2000.0) < 1e-6);
    QCOMPARE(QString::fromStdString(jerk.label), QStringLiteral("command-update difference jerk"));
}

// Commands are rounded to the nearest multiple of the quantum. On X, 1.2 / 0.5 = 2.4 goes to 2
// steps, or 1.0; on Y, 0.3 / 0.25 = 1.2 goes to 1 step, or 0.25.
void TestTrajectoryValidation::quantisedCommands()
{
    TrajectoryValidationOptions options;
    options.quantizeCommands = 1;
    options.commandQuantumMm = {0.5, 0.25};
    const Samples samples {timed(at(0.25, -0.125), 0.0), timed(at(1.2, 0.3), 1.0)};
    const TrajectoryValidationResult r = validateTrajectoryRun(samples, TrajectoryLimits(), options);
    QVERIFY(r.quantized);
    QVERIFY(r.passed);
    // Halves away from zero on both axes.
    QCOMPARE(r.sampleDiagnostics[0].commandX, 0.5);
    QCOMPARE(r.sampleDiagnostics[0].commandY, -0.25);
    // The error is the rounded command minus the requested position: 0.5 - 0.25 = 0.25 and -0.25 +
    // 0.125 = -0.125.
    QCOMPARE(r.sampleDiagnostics[0].quantizationErrorX, 0.25);
    QCOMPARE(r.sampleDiagnostics[0].quantizationErrorY, -0.125);
    QCOMPARE(r.sampleDiagnostics[1].commandX, 1.0);
    QCOMPARE(r.sampleDiagnostics[1].commandY, 0.25);
    // The velocity comes from the rounded commands, (1.0 - 0.5) / 1 s. The requested positions
    // would have given 0.95.
    QCOMPARE(r.sampleDiagnostics[1].velocity.x, 0.5);
}

void TestTrajectoryValidation::velocityQuantumAllowance()
{
    // Velocity commands of 100 mm/s resolved to 1e-3 of their size: the
    // differences may be 0.1 mm/s off, and their derivatives 2u/h and 4u/h².
    Samples samples;
    for (int i = 0; i < 3; ++i)
        samples.push_back(timed(at(10.0 * i), 0.1 * i));
    TrajectoryLimits limits = cutVelocityX(99.95);
    TrajectoryValidationOptions options;
    // Without an allowance, 100 mm/s breaks 99.95 on both segments and in both estimates, which
    // makes four.
    QCOMPARE(validateTrajectoryRun(samples, limits, options).violations.size(), size_t(4));
    options.velocityCommandRelativeQuantum = 1e-3;
    TrajectoryValidationResult r = validateTrajectoryRun(samples, limits, options);
    // The segment velocity gets no allowance; the estimates do.
    QCOMPARE(violations(r).size(), 2);
    QCOMPARE(int(r.violations[0].kind), int(KindSegmentVelocityX));
    QCOMPARE(int(r.violations[1].kind), int(KindSegmentVelocityX));

    // Now the allowance of about 0.1 reaches only 99.95, still below 100, so the two estimates
    // fail again beside the two segments.
    limits.cut.velocity.x = 99.85;
    r = validateTrajectoryRun(samples, limits, options);
    QCOMPARE(violations(r).size(), 4);
}

// Two samples give no acceleration estimate, so the planner's value is the one acceleration that
// can be judged.
void TestTrajectoryValidation::plannerValuesAgainstTheirOwnCategory()
{
    // A travel sample's planner acceleration is held to the travel limits
    // only, even though its estimates also span a cut sample.
    Samples samples {timed(at(0), 0.0), timed(at(1, 0, 1), 1.0)};
    samples[1].acceleration = {0, -50};
    samples[1].hasAcceleration = true;
    TrajectoryLimits limits;
    // The value of -50 exceeds both limits. Holding it to the cut set as well would add a second
    // breach with limit 10, so the single expected line shows that the sample's own category
    // decides. Its span is likewise the sample alone, 1-1.
    limits.cut.acceleration.y = 10;
    limits.travel.acceleration.y = 40;
    const TrajectoryValidationResult r = validateTrajectoryRun(samples, limits, {});
    QCOMPARE(violations(r),
             (QStringList {"kind 5 sample 1 1-1 t 1 value -50 limit 40 source 1/1 mask 10 set 1/1 "
                           "\"planner-supplied acceleration\""}));
}

// The positions give 16 mm/s at the last sample while the planner states 15. The disagreement is
// recorded in the result either way and becomes an issue only when the option asks for it.
void TestTrajectoryValidation::plannerMismatch()
{
    Samples samples = speedingUp();
    samples[2] = withVelocity(samples[2], 15.0);
    TrajectoryValidationOptions options;
    options.comparisonTolerance.velocity = {0.5, 0.5};

    TrajectoryValidationResult r = validateTrajectoryRun(samples, TrajectoryLimits(), options);
    QCOMPARE(r.plannerComparisons.size(), size_t(1));
    const PlannerComparison &c = r.plannerComparisons.front();
    QCOMPARE(c.sample, 2);
    QCOMPARE(c.order, quint8(0));
    QCOMPARE(c.derived.x, 16.0);
    QCOMPARE(c.planner.x, 15.0);
    // The difference is derived minus planner, so a positive value means the path moves faster
    // than the planner said.
    QCOMPARE(c.difference.x, 1.0);
    QCOMPARE(c.tolerance.x, 0.5);
    QVERIFY(!c.withinTolerance);
    QVERIFY(r.issues.empty());
    QVERIFY(r.passed);

    // The mismatch fails the run but does not stop the analysis, unlike an input issue.
    options.reportPlannerMismatch = true;
    r = validateTrajectoryRun(samples, TrajectoryLimits(), options);
    QCOMPARE(issues(r), QStringList {"2 planner-supplied velocity mismatches command-update difference"});
    QVERIFY(r.analyzed);
    QVERIFY(!r.passed);

    // A difference equal to its tolerance is accepted: 1 against 1.0 on X, and 0 against 0.0 on Y.
    options.comparisonTolerance.velocity = {1.0, 0.0};
    QVERIFY(validateTrajectoryRun(samples, TrajectoryLimits(), options).passed);
}

void TestTrajectoryValidation::bothLimitSetsOnAMixedSegment()
{
    // A segment from a cut to a travel sample answers to both sets, each
    // breach naming the set it broke.
    const Samples samples {timed(at(0), 0.0), timed(at(1.9, 2, 1), 0.1)};
    // The segment moves 1.9 and 2 mm in 0.1 s, so 19 mm/s on X and 20 on Y. The cut limit of 5 is
    // widened to 5 + 1 + 0.5 = 6.5 and broken on both axes.
    TrajectoryLimits limits;
    limits.cut.velocity = {5, 5};
    limits.travel.velocity = {17.5, 17};
    TrajectoryValidationOptions options;
    // 17.5 allows 17.5 + 1 + 1.75, enough for 19; 17 allows 19.7, not 20.
    options.relativeComparisonTolerance = 0.1;
    options.absoluteComparisonTolerance = 1.0;
    const TrajectoryValidationResult r = validateTrajectoryRun(samples, limits, options);
    // The limit printed is the configured one, not the widened one. Within an axis the cut set is
    // listed before the travel set, and X has no travel line because 19 is within its widened
    // 20.25.
    QCOMPARE(violations(r),
             (QStringList {"kind 0 sample -1 0-1 t 0.05 value 19 limit 5 source 7/0 mask 11 set 1/0 "
                           "\"linear command-segment velocity\"",
                           "kind 1 sample -1 0-1 t 0.05 value 20 limit 5 source 7/0 mask 11 set 1/0 "
                           "\"linear command-segment velocity\"",
                           "kind 1 sample -1 0-1 t 0.05 value 20 limit 17 source 7/0 mask 11 set 1/1 "
                           "\"linear command-segment velocity\"",
                           "kind 2 sample 1 0-1 t 0.05 value 19 limit 5 source 2/0 mask 11 set 1/0 "
                           "\"command-update difference velocity\"",
                           "kind 3 sample 1 0-1 t 0.05 value 20 limit 5 source 2/0 mask 11 set 1/0 "
                           "\"command-update difference velocity\"",
                           "kind 3 sample 1 0-1 t 0.05 value 20 limit 17 source 2/0 mask 11 set 1/1 "
                           "\"command-update difference velocity\""}));
}

void TestTrajectoryValidation::contourEvaluation()
{
    // Away from the axis by 0.1 at sample 2, back at sample 3.
    const Samples samples {timed(at(0), 0.0), timed(at(1), 0.5), timed(at(2, 0.1), 1.0), timed(at(3), 1.5)};
    // The evaluator is handed over by address and must outlive the validation. Its tolerance of
    // 0.05 is widened by 0.01 to 0.06, still below the deviation of 0.1.
    DistanceFromAxisEvaluator evaluator(0.05);
    TrajectoryValidationOptions options;
    options.contourEvaluator = &evaluator;
    options.absoluteComparisonTolerance = 0.01;

    TrajectoryValidationResult r = validateTrajectoryRun(samples, TrajectoryLimits(), options);
    QCOMPARE(evaluator.requests.size(), size_t(3));
    const ContourSegmentRequest &second = evaluator.requests[1];
    QCOMPARE(second.fromSample, 1);
    QCOMPARE(second.toSample, 2);
    // The count is that of the whole trajectory, not of the two samples in the segment.
    QCOMPARE(second.sampleCount, 4);
    QCOMPARE(second.startTime, 0.5);
    QCOMPARE(second.endTime, 1.0);
    QCOMPARE(second.endCommand.y, 0.1);
    QCOMPARE(second.end.y, 0.1);
    QCOMPARE(second.interpolation, quint8(1));
    QCOMPARE(second.flags, quint8(1));
    QCOMPARE(second.categoryMask, quint32(9));
    QCOMPARE(r.contourEvaluations.size(), size_t(3));
    QCOMPARE(r.contourEvaluatedCount, 3);
    QVERIFY(r.contourComplete);
    // The error lies at the end of the second segment and the start of the third.
    QCOMPARE(violations(r),
             (QStringList {"kind 8 sample -1 1-2 t 1 value 0.1 limit 0.05 source 8/0 mask 9 set 0/1 "
                           "\"distance from the x axis\"",
                           "kind 8 sample -1 2-3 t 1 value 0.1 limit 0.05 source 8/0 mask 9 set 0/1 "
                           "\"distance from the x axis\""}));

    evaluator.requests.clear();
    // Spoils the answer for the segment from sample 1. Its result is dropped, breach included, so
    // the count falls to 2 and the remaining breach belongs to the next segment.
    evaluator.brokenSegment = 1;
    r = validateTrajectoryRun(samples, TrajectoryLimits(), options);
    QCOMPARE(issues(r), QStringList {"1 contour evaluator returned an invalid result"});
    QCOMPARE(r.contourEvaluatedCount, 2);
    QVERIFY(!r.contourComplete);
    QCOMPARE(r.violations.size(), size_t(1));
    QCOMPARE(r.violations[0].fromSample, 2);

    // Held commands: each segment is asked about the command in force.
    evaluator.requests.clear();
    evaluator.brokenSegment = -1;
    // Holding the command keeps segment 1-2 on the axis, so it no longer breaks the tolerance.
    // Segment 2-3 holds 0.1 throughout; its ends tie, the start is reported, and the time is 1.0.
    options.commandInterpolation = 0;
    r = validateTrajectoryRun(samples, TrajectoryLimits(), options);
    QCOMPARE(evaluator.requests[1].endCommand.y, 0.0);
    QCOMPARE(evaluator.requests[1].end.y, 0.1);
    QCOMPARE(evaluator.requests[1].categoryMask, quint32(9));
    QCOMPARE(r.violations.size(), size_t(1));
    QCOMPARE(r.violations[0].fromSample, 2);
    QCOMPARE(r.violations[0].time, 1.0);
}

// An answer marked as not applicable is stored but does not count as evaluated, so required
// coverage stays unmet even though every segment was asked about.
void TestTrajectoryValidation::contourCoverage()
{
    // With an infinite tolerance no distance can be a breach, which leaves coverage as the one
    // thing that decides the outcome.
    DistanceFromAxisEvaluator evaluator(kInf);
    evaluator.applicable = false;
    TrajectoryValidationOptions options;
    options.contourEvaluator = &evaluator;
    options.requireContourCoverage = true;
    TrajectoryValidationResult r = validateTrajectoryRun(speedingUp(), TrajectoryLimits(), options);
    QCOMPARE(r.contourEvaluations.size(), size_t(2));
    QCOMPARE(r.contourEvaluatedCount, 0);
    QVERIFY(!r.contourComplete);
    QCOMPARE(issues(r), QStringList {"-1 required contour-error coverage is absent or incomplete"});

    evaluator.applicable = true;
    r = validateTrajectoryRun(speedingUp(), TrajectoryLimits(), options);
    QVERIFY(r.contourComplete);
    QVERIFY(r.passed);
}

// Three samples reach velocity and acceleration but not jerk, which needs a fourth, and there is
// no evaluator. All four demands are made, and the two that fail are listed while the run still
// counts as analysed.
void TestTrajectoryValidation::coverageRequirements()
{
    TrajectoryValidationOptions options;
    options.samplePeriodSec = 0.1;
    options.requireVelocityCoverage = true;
    options.requireAccelerationCoverage = true;
    options.requireJerkCoverage = true;
    options.requireContourCoverage = true;
    const TrajectoryValidationResult r
        = validateTrajectoryRun({at(0), at(1), at(2)}, TrajectoryLimits(), options);
    QVERIFY(r.analyzed);
    QCOMPARE(issues(r),
             (QStringList {"-1 required command-update jerk coverage is absent",
                           "-1 required contour-error coverage is absent or incomplete"}));
}

namespace {

// x 0, 1, 1.5, 2 every 0.125 s, velocity commands 8, 8, 4, 4, a cut run and
// a travel run: the change of category steps 0.5 mm and -4 mm/s.
Samples cutThenTravel(bool timestamps = true)
{
    const double xs[] = {0, 1, 1.5, 2};
    const double vs[] = {8, 8, 4, 4};
    Samples samples;
    for (int i = 0; i < 4; ++i) {
        TrajectorySample s = withVelocity(at(xs[i], 0, i < 2 ? 0 : 1), vs[i]);
        samples.push_back(timestamps ? timed(s, 0.125 * i) : s);
    }
    return samples;
}

TrajectoryLimits cutAccelerationX(double limit)
{
    TrajectoryLimits limits;
    limits.cut.acceleration.x = limit;
    return limits;
}

// The order is position, velocity, acceleration. The 0.5 mm step of the path above breaks the
// first, while the infinite third switches off the check on acceleration steps.
const CategoryBoundaryTolerances kBoundary {0.25, 1.0, kInf};

} // namespace

// The position step is held to its tolerance alone. The velocity step may also use up what the
// acceleration limit permits over the interval, which gives 1.25 + 1 = 2.25.
void TestTrajectoryValidation::boundarySteps()
{
    const TrajectoryValidationResult r
        = validateTrajectory(cutThenTravel(), cutAccelerationX(10), {}, kBoundary);
    QVERIFY(r.analyzed);
    QVERIFY(!r.passed);
    QVERIFY(r.issues.empty());
    // The velocity step of -4 is allowed 10 mm/s² x 0.125 s + 1 mm/s.
    QCOMPARE(violations(r),
             (QStringList {"kind 9 sample 2 1-2 t 0.25 value 0.5 limit 0.25 source 3/1 mask 11 set 1/1 "
                           "\"9\"",
                           "kind 10 sample 2 1-2 t 0.25 value -4 limit 2.25 source 4/1 mask 11 set 1/1 "
                           "\"10\""}));
    // The breach spans the interval between the two runs but is timed at the first sample of the
    // new one.
    QCOMPARE(r.violations[1].fromTime, 0.125);
    QCOMPARE(r.violations[1].toTime, 0.25);
    QCOMPARE(r.timestamps, (std::vector<double> {0.0, 0.125, 0.25, 0.375}));
    // One velocity estimate per run, none across the change.
    QCOMPARE(r.velocityEstimateCount, 2);
    // Each run has two samples, too few for an acceleration, and the runs are not joined to make
    // one.
    QCOMPARE(r.accelerationEstimateCount, 0);
    QVERIFY(!r.accelerationCovered);
    // Without a contour pass nothing is segmented.
    QVERIFY(r.commandSegments.empty());
    QCOMPARE(r.commandSegmentCount, 0);
    QVERIFY(r.sampleDiagnostics.empty());
    QVERIFY(r.plannerComparisons.empty());

    // A boundary acceleration step: the cut run decelerates before the
    // change, so the step in acceleration is (-32) - (-16).
    Samples decelerating = cutThenTravel();
    // The commands become 10, 8, 4, 4. That gives (8 - 10) / 0.125 = -16 inside the cut run and (4
    // - 8) / 0.125 = -32 across the change.
    decelerating[0] = withVelocity(decelerating[0], 10);
    TrajectoryLimits limits;
    limits.cut.jerk.x = 100;
    // The infinite position and velocity tolerances leave the acceleration step as the only one
    // that can fail. Its limit is built like that of velocity, from the jerk limit: 100 x 0.125 +
    // 2 = 14.5.
    const TrajectoryValidationResult a
        = validateTrajectory(decelerating, limits, {}, CategoryBoundaryTolerances {kInf, kInf, 2.0});
    QCOMPARE(violations(a),
             (QStringList {"kind 12 sample 2 1-2 t 0.25 value -16 limit 14.5 source 5/1 mask 11 set 1/1 "
                           "\"12\""}));
}

void TestTrajectoryValidation::travelToTravelIsABoundary()
{
    Samples samples = cutThenTravel();
    // Both categories use the travel limits, yet the change between them still splits the path.
    // The breach names category 2, that of the sample after the change.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i].category = i < 2 ? 1 : 2;
    TrajectoryLimits limits;
    limits.cut.acceleration.x = 0; // would refuse every step if it applied
    limits.travel.acceleration.x = 10;
    const TrajectoryValidationResult r
        = validateTrajectory(samples, limits, {}, CategoryBoundaryTolerances {kInf, 1, kInf});
    QCOMPARE(violations(r),
             (QStringList {"kind 10 sample 2 1-2 t 0.25 value -4 limit 2.25 source 4/1 mask 10 set 1/2 "
                           "\"10\""}));
}

// No sample has a timestamp, so times come from the period and the index in the whole path. If the
// travel run were timed on its own it would start again at 0 instead of 0.25.
void TestTrajectoryValidation::runsKeepTheGlobalTimeBase()
{
    TrajectoryValidationOptions options;
    options.samplePeriodSec = 0.125;
    TrajectoryLimits limits = cutAccelerationX(10);
    limits.travel.velocity.x = 3; // the travel run's 4 mm/s breaks it
    const TrajectoryValidationResult r = validateTrajectory(cutThenTravel(false), limits, options, kBoundary);
    QCOMPARE(r.timestamps, (std::vector<double> {0.0, 0.125, 0.25, 0.375}));
    // Breaches of the boundary and of the runs are merged into one list, which here runs in order
    // of time, with the boundary first at 0.25 s.
    QStringList expected {
        "kind 9 sample 2 1-2 t 0.25 value 0.5 limit 0.25 source 3/1 mask 11 set 1/1 \"9\"",
        "kind 10 sample 2 1-2 t 0.25 value -4 limit 2.25 source 4/1 mask 11 set 1/1 \"10\""};
    // The travel run's breaches, at indices and times of the whole trajectory.
    expected << "kind 2 sample 2 2-2 t 0.25 value 4 limit 3 source 1/1 mask 10 set 1/1 \"planner-supplied "
                "velocity\""
             << "kind 0 sample -1 2-3 t 0.3125 value 4 limit 3 source 7/0 mask 10 set 1/1 "
                "\"linear command-segment velocity\""
             << "kind 2 sample 3 2-3 t 0.3125 value 4 limit 3 source 2/0 mask 10 set 1/1 "
                "\"command-update difference velocity\""
             << "kind 2 sample 3 3-3 t 0.375 value 4 limit 3 source 1/1 mask 10 set 1/1 \"planner-supplied "
                "velocity\"";
    QCOMPARE(violations(r), expected);
    QCOMPARE(r.violations[3].fromTime, 0.25);
    QCOMPARE(r.violations[3].toTime, 0.375);

    // A period that cannot time anything shows in the runs, not as the
    // period issue.
    options.samplePeriodSec = kNaN;
    const TrajectoryValidationResult bad
        = validateTrajectory(cutThenTravel(false), limits, options, kBoundary);
    QVERIFY(!bad.analyzed);
    // The checks look for particular issues instead of the full list, so the order in which run
    // and boundary issues are merged is left open here.
    const QStringList found = issues(bad);
    QVERIFY(found.contains("0 timestamp is not finite"));
    QVERIFY(found.contains("3 timestamp is not finite"));
    QVERIFY(!found.contains("-1 samplePeriodSec must be finite and positive"));
    QVERIFY(found.contains("2 category-boundary timestamps are not strictly increasing"));
}

// All samples share one category, so there is one run and no boundary. Even so, the planner's
// acceleration is skipped at the first sample of the run and its jerk at the first two, since such
// values depend on motion before the run began.
void TestTrajectoryValidation::runsDropPlannerValuesFromBeforeTheChange()
{
    Samples samples;
    for (int i = 0; i < 4; ++i) {
        TrajectorySample s = timed(at(i), 0.1 * i);
        s.acceleration = {1000, 0};
        s.hasAcceleration = true;
        s.jerk = {0, 1e6};
        s.hasJerk = true;
        samples.push_back(s);
    }
    // The path moves at a steady 10 mm/s, so its own acceleration and jerk are zero apart from
    // rounding. Breaches of these limits can therefore come only from the planner's values, on X
    // for acceleration and on Y for jerk.
    TrajectoryLimits limits;
    limits.cut.acceleration.x = 1;
    limits.cut.jerk.y = 1;
    const TrajectoryValidationResult r = validateTrajectory(samples, limits, {}, kBoundary);
    QStringList planner;
    for (const TrajectoryViolation &v : r.violations)
        planner << QStringLiteral("%1@%2").arg(v.kind).arg(v.sample);
    // Accelerations from sample 1 on, jerks from sample 2 on.
    QCOMPARE(planner, (QStringList {"4@1", "4@2", "7@2", "4@3", "7@3"}));
}

// Each row spoils one of the three tolerances and leaves the others at a valid zero. All of them
// lead to the same message, which does not say which one was wrong.
void TestTrajectoryValidation::invalidBoundaryTolerances_data()
{
    QTest::addColumn<double>("position");
    QTest::addColumn<double>("velocity");
    QTest::addColumn<double>("acceleration");
    QTest::newRow("negative position") << -1.0 << 0.0 << 0.0;
    QTest::newRow("NaN velocity") << 0.0 << kNaN << 0.0;
    QTest::newRow("minus infinity acceleration") << 0.0 << 0.0 << -kInf;
}

// The tolerances are checked before any other work: the evaluator is not called and even the
// timestamps stay empty, unlike for issues found in the samples.
void TestTrajectoryValidation::invalidBoundaryTolerances()
{
    QFETCH(double, position);
    QFETCH(double, velocity);
    QFETCH(double, acceleration);

    DistanceFromAxisEvaluator evaluator(0.0);
    TrajectoryValidationOptions options;
    options.contourEvaluator = &evaluator;
    const TrajectoryValidationResult r
        = validateTrajectory(cutThenTravel(), cutAccelerationX(10), options,
                             CategoryBoundaryTolerances {position, velocity, acceleration});
    QVERIFY(!r.analyzed);
    QVERIFY(!r.passed);
    QCOMPARE(issues(r), QStringList {"-1 category-boundary tolerances must be non-negative or +infinity"});
    QVERIFY(r.violations.empty());
    QVERIFY(r.timestamps.empty());
    QVERIFY(evaluator.requests.empty());
}

void TestTrajectoryValidation::boundaryIssues()
{
    // Infinite tolerances accept any step, yet a boundary without velocity
    // commands or without time between its samples is still an issue.
    Samples samples = cutThenTravel();
    // Sample 4 is a cut run of its own without a velocity command, so the boundary before it and
    // the one after it both lack one side. Sample 5 also repeats its time.
    samples.push_back(timed(at(2, 0, 0), 0.5));
    samples.push_back(withVelocity(timed(at(2, 0, 1), 0.5), 4));
    const CategoryBoundaryTolerances open {kInf, kInf, kInf};
    TrajectoryValidationOptions options;
    options.requireVelocityCoverage = true;
    const TrajectoryValidationResult r = validateTrajectory(samples, TrajectoryLimits(), options, open);
    QVERIFY(r.analyzed);
    QVERIFY(r.violations.empty());
    // Sample 5 is reported for the missing velocity and not for its repeated time, so one boundary
    // yields one issue. The velocity coverage demanded above is met by the two longer runs.
    QCOMPARE(issues(r),
             (QStringList {"4 category-boundary velocity commands are unavailable",
                           "5 category-boundary velocity commands are unavailable"}));

    // With the command present, the repeated time comes to light. The samples are in different
    // runs, so it is the boundary check that finds it.
    samples[4] = withVelocity(samples[4], 4);
    const TrajectoryValidationResult same = validateTrajectory(samples, TrajectoryLimits(), options, open);
    QCOMPARE(issues(same), QStringList {"5 category-boundary timestamps are not strictly increasing"});
}

void TestTrajectoryValidation::mixedTimestampsValidateAsOneRun()
{
    Samples samples = cutThenTravel();
    // One missing timestamp among four makes the time base ambiguous, so the path is not split.
    samples[3].hasTimestamp = false;
    TrajectoryValidationOptions options;
    options.samplePeriodSec = 0.125;
    options.requireContourCoverage = true;
    // The result is compared with that of a direct single-run call, which pins the two entry
    // points to each other without repeating the full list of issues.
    const TrajectoryValidationResult whole = validateTrajectoryRun(samples, cutAccelerationX(10), options);
    const TrajectoryValidationResult r
        = validateTrajectory(samples, cutAccelerationX(10), options, kBoundary);
    QCOMPARE(issues(r), issues(whole));
    QCOMPARE(issues(r).first(),
             QStringLiteral("-1 timestamps must be supplied for every sample or for none"));
    QCOMPARE(r.timestamps, whole.timestamps);
    QCOMPARE(r.analyzed, whole.analyzed);
}

// Every sample is a run of its own, and a run of one sample has no difference to take. The speed
// across the changes is steady, yet it does not count as an estimate.
void TestTrajectoryValidation::alternatingCategoriesGiveNoVelocityEstimates()
{
    Samples samples;
    for (int i = 0; i < 5; ++i)
        samples.push_back(withVelocity(timed(at(i, 0, quint8(i % 2)), 0.1 * i), 10));
    TrajectoryValidationOptions options;
    options.requireVelocityCoverage = true;
    options.requireContourCoverage = true;
    // Each boundary moves exactly the permitted 1 mm and changes velocity and acceleration by 0,
    // so tolerances met exactly are not breaches.
    const TrajectoryValidationResult r
        = validateTrajectory(samples, TrajectoryLimits(), options, CategoryBoundaryTolerances {1, 0, 0});
    QVERIFY(r.analyzed);
    QCOMPARE(r.velocityEstimateCount, 0);
    QVERIFY(!r.velocityCovered);
    QVERIFY(r.violations.empty());
    // The contour issue comes from the contour pass; coverage never adds it twice.
    QCOMPARE(issues(r),
             (QStringList {"-1 required contour-error coverage is absent or incomplete",
                           "-1 required command-update velocity coverage is absent"}));
}

void TestTrajectoryValidation::contourOverTheWholePath()
{
    Samples samples = cutThenTravel();
    // The deviation touches segment 1-2, which crosses the change, and segment 2-3 inside the
    // travel run.
    samples[2].y = 0.5; // off the axis just after the change of category
    DistanceFromAxisEvaluator evaluator(0.1);
    TrajectoryValidationOptions options;
    options.contourEvaluator = &evaluator;
    options.requireContourCoverage = true;
    options.requireJerkCoverage = true;
    const TrajectoryValidationResult r = validateTrajectory(samples, TrajectoryLimits(), options,
                                                            CategoryBoundaryTolerances {kInf, kInf, kInf});
    // Four samples give three segments, including the one between the runs. Evaluating the runs
    // one by one would have produced two and missed the crossing.
    QCOMPARE(evaluator.requests.size(), size_t(3));
    QCOMPARE(evaluator.requests[1].sampleCount, 4);
    QCOMPARE(r.commandSegmentCount, 3);
    QCOMPARE(r.commandSegments.size(), size_t(3));
    QCOMPARE(r.contourEvaluatedCount, 3);
    QVERIFY(r.contourComplete);
    QStringList kinds;
    for (const TrajectoryViolation &v : r.violations)
        kinds << QStringLiteral("%1 %2-%3").arg(v.kind).arg(v.fromSample).arg(v.toSample);
    QCOMPARE(kinds, (QStringList {"8 1-2", "8 2-3"}));
    // Contour coverage is complete and adds nothing. The jerk issue remains because neither run of
    // two samples can give a jerk, although the whole path has four.
    QCOMPARE(issues(r), QStringList {"-1 required command-update jerk coverage is absent"});
}

// The class is defined in this source file and not in a header, so the output of moc has to be
// included at the end, after the definition it refers to.
INKVANE_TEST_MAIN(TestTrajectoryValidation)
#include "tst_trajectoryvalidation.moc"
