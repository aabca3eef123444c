/*
 * Checks the rounding of path corners at two levels. blendJoinLocally() treats one join: it trims
 * both neighbours, puts a quintic between them and accepts it only when a certified deviation
 * bound stays within the allowance, trying other trims while attempts remain. blendWholePath()
 * goes over the interior joins, calls a local blender that a test can replace, and records a
 * decision per join plus totals. The helpers supply small paths and default options, of which the
 * tests change single fields. Refusals are told apart by numeric codes, and the diagnostics can be
 * read even when no path comes back.
 */
#include "common/TestMain.h"

#include "PlannerGeometrySupport.h"

#include "planning/native/blending/LocalJoinBlend.h"
#include "planning/native/blending/WholePathBlend.h"
#include "planning/native/routing/NativeResultText.h"

#include <cmath>
#include <limits>

using namespace PlannerGeometryTest;

namespace {

using Status = geo::LocalBlendStatus;

// A corner blended through blendJoinLocally() needs both parts of this record: the AllowLocalBlend
// policy and a tolerance above zero. refusedByJoinRecord() shows the codes when one of them is
// missing.
geo::NativeJoin optedIn(double tolerance)
{
    return geo::NativeJoin{geo::NativeJoinIntent::AutoClassify, geo::NativeStopPolicy::AllowLocalBlend, tolerance};
}

// Two lines of lengths 10 and 4 meeting at a right angle.
geo::NativePath corner(const geo::NativeJoin &join, double first = 10.0, double second = 4.0)
{
    return openPath({geo::NativeLine({0, 0}, {first, 0}), geo::NativeLine({first, 0}, {first, second})}, {join});
}

// Both quarter arcs share centre and radius, so position, tangent and curvature agree where they
// meet at (0, 5) and there is no corner to blend.
geo::NativePath twoArcsOfOneCircle(const geo::NativeJoin &join = {})
{
    return openPath({geo::NativeCircleArc({0, 0}, 5, 0, kPi / 2), geo::NativeCircleArc({0, 0}, 5, kPi / 2, kPi / 2)},
                    {join});
}

geo::LocalBlendOptions blendOptions(double allocation = 1.0)
{
    geo::LocalBlendOptions options;
    options.joinIndex = 0;
    options.allocation = allocation;
    options.blendId = 77;
    return options;
}

// The join at index 0 gets the id base itself, so its blend carries id 100. The default tolerance
// serves joins made without one of their own.
geo::WholePathBlendConfig wholeConfig()
{
    geo::WholePathBlendConfig config;
    config.allocation = 0.5;
    config.defaultJoinTolerance = 0.5;
    config.idBase = 100;
    return config;
}

// Compares without a tolerance, since it is used for paths that must come back untouched. The
// sizes are tested first so that the loops can index both paths. Curves are compared by kind,
// origin and three sampled points.
bool samePath(const geo::NativePath &a, const geo::NativePath &b)
{
    if (a.segments.size() != b.segments.size() || a.joins.size() != b.joins.size() || a.totalLength != b.totalLength
        || a.segmentStarts != b.segmentStarts)
        return false;
    for (std::size_t i = 0; i < a.segments.size(); ++i) {
        if (a.segments[i].primitive.index() != b.segments[i].primitive.index()
            || a.segments[i].provenance.origin != b.segments[i].provenance.origin)
            return false;
        for (double t : {0.0, 0.5, 1.0}) {
            if (geo::evaluatePrimitive(a.segments[i].primitive, t).position
                != geo::evaluatePrimitive(b.segments[i].primitive, t).position)
                return false;
        }
    }
    for (std::size_t i = 0; i < a.joins.size(); ++i) {
        if (a.joins[i].intent != b.joins[i].intent || a.joins[i].stopPolicy != b.joins[i].stopPolicy
            || a.joins[i].blendTolerance != b.joins[i].blendTolerance)
            return false;
    }
    return true;
}

// The certified bound of one attempt at trim h.
double boundAtTrim(const geo::NativePath &path, double allocation, double h)
{
    // With a limit of one attempt the search cannot move the trim, so the diagnostics describe h
    // itself. The bound is also filled in when that attempt is rejected, which
    // bisectsAfterOneShrink() relies on.
    geo::LocalBlendOptions options = blendOptions(allocation);
    options.attemptLimit = 1;
    options.initialTrim = h;
    return geo::blendJoinLocally(path, options).diagnostics.certifiedDeviation;
}

} // namespace

class TestNativeLocalBlend : public QObject
{
    Q_OBJECT
private slots:
    void smoothJoinPreserved();
    void emptyPathAndJoinIndex();
    void refusedByJoinRecord_data();
    void refusedByJoinRecord();
    void allowanceNotAboveMargin();
    void trimLimits_data();
    void trimLimits();
    void firstAttemptPasses();
    void bisectsAfterOneShrink();
    void budgetNotMet();
    void sampleLimit();
    void wholePathSmoothJoinNotBlended();
    void wholePathTangentArcIsCandidate();
    void wholePathRightAngle();
    void wholePathMustStop();
    void wholePathInvalidConfiguration_data();
    void wholePathInvalidConfiguration();
    void wholePathIdCollision();
    void wholePathClosedSquare();
};

// Blend id 0 earns code 6 at a corner, yet here the result is Preserved with code 0. A smooth join
// is therefore recognised before the options can cause a refusal.
void TestNativeLocalBlend::smoothJoinPreserved()
{
    const geo::NativePath path = twoArcsOfOneCircle();
    geo::LocalBlendOptions bad = blendOptions(0.0);
    bad.trimFraction = 0.9;
    bad.blendId = 0;
    const geo::LocalBlendResult result = geo::blendJoinLocally(path, bad);
    QCOMPARE(result.status, Status::Preserved);
    QCOMPARE(result.code, 0);
    QVERIFY(result.path && samePath(*result.path, path));
}

void TestNativeLocalBlend::emptyPathAndJoinIndex()
{
    QCOMPARE(geo::blendJoinLocally(geo::NativePath(), blendOptions()).code, 1);
    geo::LocalBlendOptions options = blendOptions();
    options.joinIndex = 1;
    const geo::LocalBlendResult result = geo::blendJoinLocally(corner(optedIn(0.1)), options);
    QCOMPARE(result.code, 2);
    QCOMPARE(result.status, Status::Rejected);
    QVERIFY(!result.path);
}

// Intent and policy travel as integers and are cast back to the enums, so the rows depend on the
// numeric order of the enumerators. Policy 1 is the one that permits a blend; the rows using it
// are refused for their tolerance or intent.
void TestNativeLocalBlend::refusedByJoinRecord_data()
{
    QTest::addColumn<int>("intent");
    QTest::addColumn<int>("policy");
    QTest::addColumn<double>("tolerance");
    QTest::addColumn<quint64>("blendId");
    QTest::addColumn<int>("code");
    QTest::newRow("default policy") << 0 << 0 << 0.1 << quint64(7) << 9;
    QTest::newRow("must stop") << 0 << 2 << 0.1 << quint64(7) << 10;
    QTest::newRow("no tolerance") << 0 << 1 << 0.0 << quint64(7) << 5;
    QTest::newRow("preserve corner") << 2 << 1 << 0.1 << quint64(7) << 7;
    QTest::newRow("preserve cusp") << 3 << 1 << 0.1 << quint64(7) << 8;
    // This record also fails on policy and tolerance, which give codes 9 and 5 in the rows above,
    // so code 6 shows that the id is checked before them.
    QTest::newRow("blend id 0, not opted in") << 0 << 0 << 0.0 << quint64(0) << 6;
}

void TestNativeLocalBlend::refusedByJoinRecord()
{
    QFETCH(int, intent);
    QFETCH(int, policy);
    QFETCH(double, tolerance);
    QFETCH(quint64, blendId);
    QFETCH(int, code);
    const geo::NativePath path = corner(
        geo::NativeJoin{geo::NativeJoinIntent(intent), geo::NativeStopPolicy(policy), tolerance});
    geo::LocalBlendOptions options = blendOptions();
    options.blendId = blendId;
    const geo::LocalBlendResult result = geo::blendJoinLocally(path, options);
    QCOMPARE(result.status, Status::Rejected);
    QCOMPARE(result.code, code);
    QVERIFY(!result.path);
}

// The allocation of 0.05 would leave room, but the join's tolerance of 0.02 is the tighter limit
// and equals the margin. Equality is already refused.
void TestNativeLocalBlend::allowanceNotAboveMargin()
{
    geo::LocalBlendOptions options = blendOptions(0.05);
    options.safetyMargin = 0.02;
    const geo::LocalBlendResult result = geo::blendJoinLocally(corner(optedIn(0.02)), options);
    QCOMPARE(result.code, 4);
    QCOMPARE(result.message, std::string("Available blend allowance is no larger than the numerical safety margin"));
}

// The shorter line of corner() is 4 long and the unrestricted first trim is 1.0, a quarter of it.
// A maximum of 0 means no limit. A minimum of 2.0 is above that first trim, while 4.0 uses up the
// whole line; both give code 13 with different texts, and the trim stays 0 because no attempt was
// made.
void TestNativeLocalBlend::trimLimits_data()
{
    QTest::addColumn<double>("maxTrim");
    QTest::addColumn<double>("minTrim");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    QTest::addColumn<double>("trim");
    QTest::newRow("no limit") << 0.0 << 1e-6 << 19 << QString() << 1.0;
    QTest::newRow("max trim") << 0.5 << 1e-6 << 19 << QString() << 0.5;
    QTest::newRow("min trim above first trim")
        << 0.0 << 2.0 << 13 << QString("Configured trim span is below the conservative minimum") << 0.0;
    QTest::newRow("min trim fills a segment")
        << 0.0 << 4.0 << 13 << QString("An adjacent source primitive has no usable trim span") << 0.0;
}

void TestNativeLocalBlend::trimLimits()
{
    QFETCH(double, maxTrim);
    QFETCH(double, minTrim);
    QFETCH(int, code);
    QFETCH(QString, message);
    QFETCH(double, trim);
    geo::LocalBlendOptions options = blendOptions(0.001); // far too tight: the first attempt shows its trim
    options.maxTrim = maxTrim;
    options.minTrim = minTrim;
    options.attemptLimit = 1;
    // A tight allowance needs many samples. The high limit lets the attempt end with code 19, the
    // missed budget, and not with 18, the sample limit.
    options.sampleLimit = 100000;
    const geo::LocalBlendResult result = geo::blendJoinLocally(corner(optedIn(0.001)), options);
    QCOMPARE(result.code, code);
    if (!message.isEmpty())
        QCOMPARE(QString::fromStdString(result.message), message);
    QCOMPARE(result.diagnostics.trim, trim);
}

// A trim of 1 takes 1 mm off each line, and the new curve runs from (9, 0) to (10, 1), so it is at
// least 1.41 long. The total length therefore changes by less than 2, and the path gains one
// segment, at index 1.
void TestNativeLocalBlend::firstAttemptPasses()
{
    const geo::NativePath path = corner(optedIn(1.0));
    const geo::LocalBlendResult result = geo::blendJoinLocally(path, blendOptions(1.0));
    QCOMPARE(result.status, Status::Applied);
    QCOMPARE(result.code, 0);
    QCOMPARE(result.diagnostics.attemptsUsed, 1u);
    QCOMPARE(result.diagnostics.trim, 1.0);
    QVERIFY(result.path);
    QCOMPARE(result.path->segments.size(), path.segments.size() + 1);
    QCOMPARE(result.diagnostics.blendSegmentIndex, 1u);
    const geo::NativeSegment &blend = result.path->segments[1];
    QCOMPARE(blend.provenance.origin, geo::NativeSegmentOrigin::Generated);
    QCOMPARE(blend.provenance.generatedId, 77u);
    QCOMPARE(geo::primitiveKind(blend.primitive), geo::NativePrimitiveKind::QuinticBezier);
    QVERIFY(result.diagnostics.certificateEvaluated);
    QVERIFY(result.diagnostics.certifiedDeviation > 0.0);
    QVERIFY(result.diagnostics.certifiedDeviation <= result.diagnostics.allowance);
    QVERIFY(std::abs(result.path->totalLength - path.totalLength) < 2.0);
    // Replacing one corner by a curve leaves two joins, and both must reach G2. The >= relies on
    // the enumerators being ordered from weaker to stronger continuity.
    const auto reports = geo::classifyInteriorJoins(*result.path, {});
    QCOMPARE(reports.size(), std::size_t(2));
    for (const geo::NativeJoinReport &report : reports)
        QVERIFY(report.continuity >= geo::NativeJoinContinuity::G2);
}

void TestNativeLocalBlend::bisectsAfterOneShrink()
{
    // The sample spacing follows the allowance, so the allowance between
    // the bounds at trims 1 and 0.5 is found as a fixed point.
    double allowance = 1.0;
    for (int i = 0; i < 8; ++i) {
        const geo::NativePath measure = corner(optedIn(allowance));
        allowance = 0.5 * (boundAtTrim(measure, 1.0, 1.0) + boundAtTrim(measure, 1.0, 0.5));
    }
    const geo::NativePath path = corner(optedIn(allowance));
    const double atFull = boundAtTrim(path, 1.0, 1.0);
    const double atHalf = boundAtTrim(path, 1.0, 0.5);
    // These two checks bracket the allowance: trim 1 fails and trim 0.5 passes. Without that
    // bracket the search need not shrink and then bisect, and the checks on trim and attempts
    // below would show nothing.
    QVERIFY(atFull > allowance);
    QVERIFY(atHalf <= allowance);
    const geo::LocalBlendResult result = geo::blendJoinLocally(path, blendOptions(1.0));
    QCOMPARE(result.status, Status::Applied);
    QVERIFY(result.diagnostics.trim >= 0.5);
    QVERIFY(result.diagnostics.trim < 1.0);
    QVERIFY(result.diagnostics.trim > 0.5); // a bisection step was accepted
    // Three is the least possible: the failure at 1.0, a smaller trim that passes, and one step
    // between the two.
    QVERIFY(result.diagnostics.attemptsUsed >= 3);
    QVERIFY(result.diagnostics.attemptsUsed <= 6);
    QVERIFY(result.diagnostics.certifiedDeviation <= allowance);
}

void TestNativeLocalBlend::budgetNotMet()
{
    geo::LocalBlendOptions options = blendOptions(0.01);
    options.attemptLimit = 1;
    const geo::LocalBlendResult result = geo::blendJoinLocally(corner(optedIn(0.01)), options);
    QCOMPARE(result.status, Status::Rejected);
    QCOMPARE(result.code, 19);
    QVERIFY(!result.path);
    QVERIFY(result.diagnostics.certificateEvaluated);
    QCOMPARE(result.diagnostics.attemptsUsed, 1u);
    QVERIFY(result.diagnostics.certifiedDeviation > 0.01);
    // The text quotes the bound of the last attempt, so the expected string is built from the
    // diagnostics with the same number formatting.
    QCOMPARE(result.message, "Local blend could not meet the certified deviation budget; last upper bound="
                                 + geo::messageDoubleText(result.diagnostics.certifiedDeviation)
                                 + " mm, allowed=0.01 mm");
}

// The sample spacing follows the allowance, so 0.001 over a trim of 5 asks for more than 1000
// samples. Lines of 20 leave room for that trim. Code 18 still comes with an evaluated certificate
// and the trim that was tried.
void TestNativeLocalBlend::sampleLimit()
{
    geo::LocalBlendOptions options = blendOptions(0.001);
    options.attemptLimit = 1;
    options.sampleSpacingFactor = 0.25;
    options.initialTrim = 5.0;
    options.sampleLimit = 1000;
    const geo::LocalBlendResult result = geo::blendJoinLocally(corner(optedIn(0.001), 20.0, 20.0), options);
    QCOMPARE(result.code, 18);
    QVERIFY(result.diagnostics.certificateEvaluated);
    QCOMPARE(result.diagnostics.trim, 5.0);
}

void TestNativeLocalBlend::wholePathSmoothJoinNotBlended()
{
    int calls = 0;
    // Wraps the real blender and counts its calls. A count of zero proves that the smooth join is
    // settled by blendWholePath() itself and not handed on.
    const geo::LocalJoinBlender counting = [&calls](const geo::NativePath &p, const geo::LocalBlendOptions &o) {
        ++calls;
        return geo::blendJoinLocally(p, o);
    };
    const geo::NativePath path = twoArcsOfOneCircle();
    const geo::WholePathBlendResult result = geo::blendWholePath(path, wholeConfig(), counting);
    QCOMPARE(result.status, geo::WholePathBlendStatus::Complete);
    QCOMPARE(result.decisions.size(), std::size_t(1));
    QCOMPARE(result.decisions[0].decision, 1u);
    QCOMPARE(result.blendedCount, 0u);
    QCOMPARE(calls, 0);
    QVERIFY(result.path && samePath(*result.path, path));
}

// Line and arc share the direction (1, 0) at (10, 0), but the curvature jumps from 0 to 1 / 5 =
// 0.2, so the join is only G1. That makes it a candidate: one call, with id 100 and decision 0.
void TestNativeLocalBlend::wholePathTangentArcIsCandidate()
{
    int calls = 0;
    const geo::LocalJoinBlender counting = [&calls](const geo::NativePath &p, const geo::LocalBlendOptions &o) {
        ++calls;
        return geo::blendJoinLocally(p, o);
    };
    const geo::NativePath path =
        openPath({geo::NativeLine({0, 0}, {10, 0}), geo::NativeCircleArc({10, 5}, 5, -kPi / 2, kPi / 2)});
    const geo::WholePathBlendResult result = geo::blendWholePath(path, wholeConfig(), counting);
    QCOMPARE(result.decisions[0].continuity, geo::NativeJoinContinuity::G1);
    QCOMPARE(calls, 1);
    QCOMPARE(result.decisions[0].generatedId, 100u);
    QCOMPARE(result.decisions[0].decision, 0u);
    QCOMPARE(result.status, geo::WholePathBlendStatus::Complete);
}

// The join is left at its defaults and is still blended, because the configuration supplies the
// tolerance of 0.1. The allocation used is the certified bound that was reached, not the tolerance
// granted, so 0.5 minus that bound remains.
void TestNativeLocalBlend::wholePathRightAngle()
{
    geo::WholePathBlendConfig config = wholeConfig();
    config.defaultJoinTolerance = 0.1;
    const geo::NativePath path = corner(geo::NativeJoin{});
    const geo::WholePathBlendResult result = geo::blendWholePath(path, config);
    QCOMPARE(result.status, geo::WholePathBlendStatus::Complete);
    QCOMPARE(result.decisions[0].tolerance, 0.1);
    QCOMPARE(result.blendedCount, 1u);
    QCOMPARE(result.path->segments.size(), std::size_t(3));
    QCOMPARE(result.path->segments[1].provenance.generatedId, 100u);
    const double deviation = result.certifiedMaximumDeviation;
    QVERIFY(deviation > 0.0 && deviation <= 0.1);
    QCOMPARE(result.usedAllocation, deviation);
    QCOMPARE(result.remainingAllocation, 0.5 - deviation);
    QCOMPARE(result.message, "Whole-path local blending applied 1 disjoint join(s); certified maximum deviation="
                                 + geo::messageDoubleText(deviation) + " mm");
    // Comparing with a freshly built corner shows that the input path was not modified.
    QVERIFY(samePath(path, corner(geo::NativeJoin{})));
}

// MustStop outranks the default tolerance of the configuration, so the join is left alone with
// decision 3. The run is then reported as Partial, not as a failure.
void TestNativeLocalBlend::wholePathMustStop()
{
    const geo::NativePath path = corner(geo::NativeJoin{geo::NativeJoinIntent::AutoClassify,
                                                        geo::NativeStopPolicy::MustStop, 0.0});
    const geo::WholePathBlendResult result = geo::blendWholePath(path, wholeConfig());
    QCOMPARE(result.decisions[0].decision, 3u);
    QCOMPARE(result.unchangedCount, 1u);
    QCOMPARE(result.status, geo::WholePathBlendStatus::Partial);
    QCOMPARE(result.message, std::string("Whole-path local blending applied 0 disjoint join(s); 1 interior join(s) "
                                         "were explicitly left unchanged; certified maximum deviation=0 mm"));
}

void TestNativeLocalBlend::wholePathInvalidConfiguration_data()
{
    QTest::addColumn<bool>("empty");
    QTest::addColumn<quint64>("idBase");
    QTest::addColumn<int>("joins");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("id base 0") << false << quint64(0) << 1 << false;
    QTest::newRow("no segments") << true << quint64(1) << 0 << false;
    // Ids run upwards from the base. The largest 64-bit value still serves one join, but a second
    // would wrap round to 0, which is not a valid id.
    QTest::newRow("last id, one join") << false << ~quint64(0) << 1 << true;
    QTest::newRow("last id, two joins") << false << ~quint64(0) << 2 << false;
}

void TestNativeLocalBlend::wholePathInvalidConfiguration()
{
    QFETCH(bool, empty);
    QFETCH(quint64, idBase);
    QFETCH(int, joins);
    QFETCH(bool, accepted);
    std::vector<geo::NativeVec2> points{{0, 0}};
    // A path with n joins needs n + 1 segments, hence the <=. For two joins the points are (0, 0),
    // (10, 10), (20, 0) and (30, 10), so the joins are real corners.
    for (int i = 0; i <= joins; ++i)
        points.push_back({10.0 * (i + 1), i % 2 ? 0.0 : 10.0});
    const geo::NativePath path = empty ? geo::NativePath() : polyline(points);
    geo::WholePathBlendConfig config = wholeConfig();
    config.idBase = idBase;
    const geo::WholePathBlendResult result = geo::blendWholePath(path, config);
    QCOMPARE(result.status != geo::WholePathBlendStatus::InvalidConfiguration, accepted);
    QCOMPARE(result.path.has_value(), accepted);
    if (!accepted)
        QCOMPARE(result.message, std::string("Whole-path blend configuration requires a non-empty path, positive "
                                             "explicit error allocations, and non-zero collision-safe ID range"));
}

void TestNativeLocalBlend::wholePathIdCollision()
{
    std::vector<geo::NativeSegment> segments;
    const std::vector<geo::NativeVec2> points{{0, 0}, {10, 0}, {10, 10}, {20, 10}, {20, 20}};
    for (std::size_t i = 0; i + 1 < points.size(); ++i)
        segments.push_back(sourceSegment(geo::NativeLine(points[i], points[i + 1]), i));
    // Id 100 sits on the last segment, away from join 0, yet join 0 is refused: an id must be
    // unique in the whole path. Join 1 has a different id and is blended.
    segments[3].provenance.origin = geo::NativeSegmentOrigin::Generated;
    segments[3].provenance.generatedId = 100; // what join 0 would get
    const geo::NativePath path(segments, {}, geo::NativeClosure::Open, {}, standardOptions());
    const geo::WholePathBlendResult result = geo::blendWholePath(path, wholeConfig());
    QCOMPARE(result.decisions.size(), std::size_t(3));
    QCOMPARE(result.decisions[0].decision, 7u);
    QCOMPARE(result.decisions[0].blendCode, 6u);
    QCOMPARE(result.decisions[0].message,
             std::string("Generated blend ID collides with existing provenance; join unchanged"));
    QCOMPARE(result.decisions[1].decision, 0u);
    QCOMPARE(result.decisions[2].decision, 6u); // beside the generated segment
    QCOMPARE(result.status, geo::WholePathBlendStatus::Partial);
}

// The three interior corners are blended, so four lines become seven segments and the path stays
// closed. The corner at the seam is not among the interior joins; it is reported as Unsupported,
// and the run ends as Partial.
void TestNativeLocalBlend::wholePathClosedSquare()
{
    const geo::NativePath path = polyline({{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}, geo::NativeClosure::Closed);
    const geo::NativePath copy = path;
    const geo::WholePathBlendResult result = geo::blendWholePath(path, wholeConfig());
    QCOMPARE(result.blendedCount, 3u);
    QCOMPARE(result.closingDecision, geo::ClosingJoinDecision::Unsupported);
    QCOMPARE(result.status, geo::WholePathBlendStatus::Partial);
    QCOMPARE(result.path->segments.size(), std::size_t(7));
    QVERIFY(result.path->isClosed());
    for (const geo::WholePathJoinDecision &decision : result.decisions)
        QVERIFY(decision.blendDiagnostics.certifiedDeviation <= decision.blendDiagnostics.allowance);
    QVERIFY(samePath(path, copy));
}

INKVANE_TEST_MAIN(TestNativeLocalBlend)
#include "tst_nativelocalblend.moc"
