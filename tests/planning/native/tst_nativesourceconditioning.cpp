/*
 * Exercises the step that cleans a source path before further use: dropping zero-length or
 * tolerably short pieces, turning degenerate straight cubics into lines, and refusing what it
 * cannot repair. A test builds a path, passes it with options to conditionNativeSourcePath, and
 * reads back a status, an optional new path and reports indexed by source segment. When a segment
 * goes, the joins on its two sides are merged, so the merge rules are also tested directly. The
 * conditioning status is separate from the status code the path itself carries, and several tests
 * check both.
 */
#include "common/TestMain.h"

#include "PlannerGeometrySupport.h"

#include "planning/native/routing/NativeSourceConditioning.h"

#include <cmath>
#include <limits>

using namespace PlannerGeometryTest;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using Action = geo::NativeConditioningAction;
using Reason = geo::NativeConditioningReason;
using Status = geo::NativePathConditioningStatus;

// With the default geometric tolerance of 0 only exactly zero-length pieces can go; tests that
// want short pieces removed pass a positive value. The join tolerance is separate and limits the
// gap allowed between neighbouring segments.
geo::NativePathConditioningOptions conditioningOptions(double geometric = 0.0, double join = 1e-9)
{
    geo::NativePathConditioningOptions options;
    options.geometricTolerance = geometric;
    options.tangentTolerance = 1e-9;
    options.joinTolerance = join;
    options.arcLengthOptions = standardOptions();
    return options;
}

geo::NativeJoin join(geo::NativeJoinIntent intent, geo::NativeStopPolicy policy, double tolerance)
{
    return geo::NativeJoin{intent, policy, tolerance};
}

// A straight cubic from (0, 0) to (10, 0) whose first handle sits on its
// start and whose second lies on the chord line at parameter t2.
geo::NativePrimitive chordCubic(double t2)
{
    // With t2 = 0.5 the x coordinate is 15t² - 5t³, which rises over the whole curve. With t2 =
    // 1.5 it is 45t² - 35t³, which peaks near 11.02 at t = 6/7 and then comes back to 10.
    return geo::NativeCubicBezier({0, 0}, {0, 0}, {10 * t2, 0}, {10, 0});
}

} // namespace

class TestNativeSourceConditioning : public QObject
{
    Q_OBJECT
private slots:
    void exactZeroLengthLineIsRemovedAndJoinsMerge();
    void onlyZeroLengthGeometryIsRefused();
    void openEndsAreTrimmedWithinTolerance();
    void lastSegmentIsKeptShort();
    void tinyClosedLoopIsRemoved();
    void straightCubicBecomesALine();
    void cubicThatTurnsBackIsRefused();
    void disconnectedJoinsAreRefused();
    void closingGapOfAClosedPath();
    void badMetadataAndOptions_data();
    void badMetadataAndOptions();
    void untouchedSourceIsReturnedAsItIs();
    void mergeRanksIntentAndStopPolicy();
};

void TestNativeSourceConditioning::exactZeroLengthLineIsRemovedAndJoinsMerge()
{
    const geo::NativePath source = openPath(
        {geo::NativeLine({0, 0}, {10, 0}), geo::NativeLine({10, 0}, {10, 0}), geo::NativeLine({10, 0}, {10, 10})},
        {join(geo::NativeJoinIntent::RequireSmooth, geo::NativeStopPolicy::AllowLocalBlend, 0.5),
         join(geo::NativeJoinIntent::PreserveCorner, geo::NativeStopPolicy::MustStop, 0.2)});
    // Confirms the premise: the unconditioned path is faulty, so the code 0 checked further down
    // is the work of conditioning.
    QCOMPARE(int(source.statusCode), 6); // the stub is degenerate as it stands

    const geo::NativePathConditioningResult result = geo::conditionNativeSourcePath(source, conditioningOptions());
    QCOMPARE(result.status, Status::Succeeded);
    QCOMPARE(QString::fromStdString(result.message), QString("Native source path conditioning succeeded"));
    QCOMPARE(result.removedCount, std::uint64_t(1));
    // QCOMPARE on doubles is relative, so against 0.0 it leaves no slack: an exact removal must
    // report no deviation at all.
    QCOMPARE(result.maxDeviation, 0.0);
    QVERIFY(result.path);
    const geo::NativePath &path = *result.path;
    QCOMPARE(path.segments.size(), std::size_t(2));
    // Removing the middle segment leaves its two joins with one place to go, so they fold into
    // one. The stricter part wins field by field: corner over smooth, stop over local blend, and
    // 0.2 over 0.5.
    QCOMPARE(path.joins.size(), std::size_t(1));
    QCOMPARE(path.joins[0].intent, geo::NativeJoinIntent::PreserveCorner);
    QCOMPARE(path.joins[0].stopPolicy, geo::NativeStopPolicy::MustStop);
    QCOMPARE(path.joins[0].blendTolerance, 0.2);
    QCOMPARE(int(path.statusCode), 0);
    QCOMPARE(path.totalLength, 20.0);

    // Reports keep one entry for each source segment, removed ones included, so their indices do
    // not line up with the segments of the new path.
    QCOMPARE(result.segmentReports.size(), std::size_t(3));
    const geo::NativeSegmentConditioning &removed = result.segmentReports[1];
    QCOMPARE(removed.segmentIndex, std::uint64_t(1));
    QCOMPARE(removed.sourceElement, std::uint64_t(1));
    QVERIFY(!removed.kept);
    QCOMPARE(removed.action, Action::RemovedExact);
    QCOMPARE(removed.reason, Reason::ExactZeroLength);
    QCOMPARE(QString::fromStdString(removed.note), QString("removed exact zero-length source primitive"));
    for (std::size_t i : {std::size_t(0), std::size_t(2)}) {
        QVERIFY(result.segmentReports[i].kept);
        QCOMPARE(result.segmentReports[i].action, Action::Retained);
        QCOMPARE(QString::fromStdString(result.segmentReports[i].note), QString("retained unchanged"));
        QCOMPARE(result.segmentReports[i].arcLength, 10.0);
    }

    // The looser join on the other side does not weaken a stricter one.
    const geo::NativeJoin merged = geo::mergeJoins(
        join(geo::NativeJoinIntent::PreserveCusp, geo::NativeStopPolicy::MustStop, 0.1),
        join(geo::NativeJoinIntent::RequireSmooth, geo::NativeStopPolicy::Default, kNaN));
    QCOMPARE(merged.intent, geo::NativeJoinIntent::PreserveCusp);
    QCOMPARE(merged.stopPolicy, geo::NativeStopPolicy::MustStop);
    // The NaN stands in the second argument and loses to 0.1. In the first argument it would
    // survive, as the last check of mergeRanksIntentAndStopPolicy shows, so the order of the
    // arguments matters.
    QCOMPARE(merged.blendTolerance, 0.1);
}

void TestNativeSourceConditioning::onlyZeroLengthGeometryIsRefused()
{
    // The arc has radius 0, which makes it zero-length whatever its sweep; the exact rule is not
    // limited to lines.
    const geo::NativePath source = openPath({geo::NativeLine({1, 1}, {1, 1}), geo::NativeLine({1, 1}, {1, 1}),
                                             geo::NativeCircleArc({1, 1}, 0, 0, 1)});
    const geo::NativePathConditioningResult result = geo::conditionNativeSourcePath(source, conditioningOptions(0.5));
    QCOMPARE(result.status, Status::OnlyZeroLengthGeometry);
    QCOMPARE(QString::fromStdString(result.message), QString("The source path contains only exact zero-length geometry"));
    QVERIFY(!result.path);
    QCOMPARE(result.segmentReports.size(), std::size_t(3));
    // The pieces also lie within the tolerance of 0.5, but the exact rule takes precedence over
    // removal within tolerance and over keeping a last segment.
    for (const geo::NativeSegmentConditioning &report : result.segmentReports)
        QCOMPARE(report.action, Action::RemovedExact);
    // The counts and reports are filled in even though no path is returned, so a caller can still
    // explain the refusal.
    QCOMPARE(result.removedCount, std::uint64_t(3));
}

void TestNativeSourceConditioning::openEndsAreTrimmedWithinTolerance()
{
    // Lengths are 0.05, 0.05, 10 and 0.08. With a tolerance of 0.2 the first two go as a prefix
    // and the last as a suffix, which leaves the long segment alone.
    const geo::NativePath source = polyline({{0, 0}, {0.05, 0}, {0.1, 0}, {10.1, 0}, {10.1, 0.08}});
    const geo::NativePathConditioningResult result = geo::conditionNativeSourcePath(source, conditioningOptions(0.2));
    QCOMPARE(result.status, Status::Succeeded);
    QCOMPARE(result.removedCount, std::uint64_t(3));
    QCOMPARE(result.path->segments.size(), std::size_t(1));
    for (std::size_t i : {std::size_t(0), std::size_t(1)}) {
        const geo::NativeSegmentConditioning &report = result.segmentReports[i];
        QCOMPARE(report.action, Action::RemovedWithinTolerance);
        QCOMPARE(report.reason, Reason::OpenEndWithinTolerance);
        // Both prefix reports carry the deviation of the whole trimmed run, 0.05 + 0.05 = 0.1, and
        // not their own length.
        QVERIFY(std::fabs(report.deviation - 0.1) <= 1e-15);
        QCOMPARE(QString::fromStdString(report.note),
                 QString("removed open-path prefix within the caller's geometric tolerance"));
    }
    QCOMPARE(QString::fromStdString(result.segmentReports[3].note),
             QString("removed open-path suffix within the caller's geometric tolerance"));
    // The maximum is taken over the two ends, 0.1 and 0.08; the deviations are not added together.
    QVERIFY(std::fabs(result.maxDeviation - 0.1) <= 1e-15);

    // A first segment longer than the tolerance stops the prefix at once.
    const geo::NativePath longFirst = polyline({{0, 0}, {0.3, 0}, {0.35, 0}, {10, 0}});
    const geo::NativePathConditioningResult kept = geo::conditionNativeSourcePath(longFirst, conditioningOptions(0.2));
    QCOMPARE(kept.removedCount, std::uint64_t(0));
    // The 0.05 piece is shorter than the tolerance but now lies inside the path. Its ends are
    // different points, so removing it would open a gap between its neighbours; it stays and is
    // marked as short.
    QCOMPARE(kept.segmentReports[1].action, Action::RetainedShort);
}

void TestNativeSourceConditioning::lastSegmentIsKeptShort()
{
    // Together the two segments measure 0.1, within the tolerance of 0.2, so trimming by length
    // alone would leave nothing. The first is removed and the last one is held back.
    const geo::NativePath source = polyline({{0, 0}, {0.05, 0}, {0.1, 0}});
    const geo::NativePathConditioningResult result = geo::conditionNativeSourcePath(source, conditioningOptions(0.2));
    QCOMPARE(result.status, Status::Succeeded);
    QCOMPARE(result.removedCount, std::uint64_t(1));
    QCOMPARE(result.segmentReports[1].action, Action::RetainedShort);
    QCOMPARE(result.segmentReports[1].reason, Reason::TopologyPreserved);
    QCOMPARE(QString::fromStdString(result.segmentReports[1].note),
             QString("retained a short non-loop span because removal would change path topology"));
}

void TestNativeSourceConditioning::tinyClosedLoopIsRemoved()
{
    // A small loop whose ends are exactly the same point.
    const geo::NativePath source = openPath({geo::NativeLine({0, 0}, {10, 0}),
                                             geo::NativeCubicBezier({10, 0}, {10.04, 0.03}, {9.96, 0.03}, {10, 0}),
                                             geo::NativeLine({10, 0}, {10, 10})});
    const double loopLength = source.parametrizations[1].totalLength;
    // Guards the premise of both halves of the test: the loop must be shorter than the tolerance
    // of 0.2 used first and longer than the 0.05 used second.
    QVERIFY(loopLength > 0.05 && loopLength < 0.2);

    const geo::NativePathConditioningResult removed = geo::conditionNativeSourcePath(source, conditioningOptions(0.2));
    QCOMPARE(removed.status, Status::Succeeded);
    QCOMPARE(removed.segmentReports[1].action, Action::RemovedWithinTolerance);
    QCOMPARE(removed.segmentReports[1].reason, Reason::NearZeroClosedSpan);
    QCOMPARE(QString::fromStdString(removed.segmentReports[1].note),
             QString("removed a near-zero closed span with a geometric error certificate"));
    // The certificate is the loop's own arc length. No point of the loop can be farther than that
    // from the point where it starts and ends, so it bounds the error of dropping it.
    QCOMPARE(removed.segmentReports[1].deviation, loopLength);
    QCOMPARE(removed.maxDeviation, loopLength);
    QCOMPARE(removed.path->segments.size(), std::size_t(2));
    // The neighbours already meet at (10, 0), so the two lines of length 10 join up without being
    // moved.
    QCOMPARE(removed.path->totalLength, 20.0);

    // Longer than the tolerance: kept, and not reported short.
    const geo::NativePathConditioningResult kept = geo::conditionNativeSourcePath(source, conditioningOptions(0.05));
    QCOMPARE(kept.status, Status::Succeeded);
    QCOMPARE(kept.segmentReports[1].action, Action::Retained);
    QCOMPARE(kept.path->segments.size(), std::size_t(3));
}

void TestNativeSourceConditioning::straightCubicBecomesALine()
{
    const geo::NativePath source = openPath({geo::NativeLine({-5, 0}, {0, 0}), chordCubic(0.5),
                                             geo::NativeLine({10, 0}, {10, 3})});
    QCOMPARE(int(source.statusCode), 6); // the cubic's start tangent vanishes
    // The geometric tolerance is 0 here, so the change to a line is accepted as exact and not as
    // an approximation.
    const geo::NativePathConditioningResult result = geo::conditionNativeSourcePath(source, conditioningOptions());
    QCOMPARE(result.status, Status::Succeeded);
    QCOMPARE(result.reparameterizedCount, std::uint64_t(1));
    const geo::NativeSegmentConditioning &report = result.segmentReports[1];
    QCOMPARE(report.sourceKind, geo::NativePrimitiveKind::CubicBezier);
    QCOMPARE(report.conditionedKind, geo::NativePrimitiveKind::Line);
    QCOMPARE(report.action, Action::Reparameterized);
    QCOMPARE(report.reason, Reason::DegenerateCubicEndpoint);
    QCOMPARE(QString::fromStdString(report.note), QString("reparameterized an exact monotone line locus without refitting"));
    const auto &line = std::get<geo::NativeLine>(result.path->segments[1].primitive);
    // The control points are (0, 0), (0, 0), (5, 0) and (10, 0), and x only increases, so the
    // curve covers the chord once. A line between the same ends has the same points and a start
    // tangent that does not vanish.
    QVERIFY(line.start == (geo::NativeVec2{0, 0}) && line.end == (geo::NativeVec2{10, 0}));
    // The replacement keeps the provenance of the cubic, so the new segment can still be traced
    // back to its source element.
    QCOMPARE(result.path->segments[1].provenance.sourceElement, std::uint64_t(1));
    QCOMPARE(int(result.path->statusCode), 0);
}

void TestNativeSourceConditioning::cubicThatTurnsBackIsRefused()
{
    // Two different obstacles: the first cubic is straight but overshoots x = 10 and returns, so a
    // line would lose part of it. The second ends on a doubled control point and is truly curved,
    // so no line matches it.
    const geo::NativePath source = openPath({geo::NativeLine({-5, 0}, {0, 0}), chordCubic(1.5),
                                             geo::NativeCubicBezier({10, 0}, {11, 1}, {10, 2}, {10, 2})});
    const geo::NativePathConditioningResult result = geo::conditionNativeSourcePath(source, conditioningOptions());
    QCOMPARE(result.status, Status::NonRepairableCubicEndpoint);
    // The message names the first segment that failed, although a later one fails as well.
    QCOMPARE(QString::fromStdString(result.message),
             QString("Native source segment 1 has a non-repairable degenerate cubic endpoint"));
    QVERIFY(!result.path);
    QCOMPARE(result.segmentReports[1].action, Action::Rejected);
    QVERIFY(result.segmentReports[1].failed);
    // The failed and kept flags are independent: a rejected segment has not been removed, so it
    // still counts as kept.
    QVERIFY(result.segmentReports[1].kept);
    // Rebuilding goes on after the first refusal, so the second curve is examined too.
    QVERIFY(result.segmentReports[2].failed);
    QVERIFY(!result.segmentReports[0].failed);
}

void TestNativeSourceConditioning::disconnectedJoinsAreRefused()
{
    // The first line ends at (10, 0) and the second starts at (10, 0.001), a gap of 1e-3 that lies
    // between the two join tolerances tried below.
    const geo::NativePath gapped = openPath({geo::NativeLine({0, 0}, {10, 0}), geo::NativeLine({10, 1e-3}, {10, 10}),
                                             geo::NativeLine({10, 10}, {0, 10})});
    const geo::NativePathConditioningResult result =
        geo::conditionNativeSourcePath(gapped, conditioningOptions(0.0, 1e-4));
    QCOMPARE(result.status, Status::DisconnectedJoin);
    QCOMPARE(QString::fromStdString(result.message), QString("source path has a disconnected interior join"));
    QVERIFY(!result.path);
    QVERIFY(!result.segmentReports[0].failed);
    // The fault is charged to the segment after the broken join, not to the one before it.
    QVERIFY(result.segmentReports[1].failed);
    QCOMPARE(result.segmentReports[1].action, Action::Rejected);
    QCOMPARE(result.segmentReports[1].reason, Reason::DisconnectedJoin);
    QVERIFY(!result.segmentReports[2].failed);

    // Raising the join tolerance to 2e-3 accepts the same gap of 1e-3, so the refusal depends on
    // this option alone.
    QCOMPARE(geo::conditionNativeSourcePath(gapped, conditioningOptions(0.0, 2e-3)).status, Status::Succeeded);
}

void TestNativeSourceConditioning::closingGapOfAClosedPath()
{
    // Marking the path closed does not add a closing segment: the last point lies 1e-3 from the
    // first, and that gap is measured against the join tolerance of 1e-4.
    const geo::NativePath open = polyline({{0, 0}, {10, 0}, {10, 10}, {0, 1e-3}}, geo::NativeClosure::Closed);
    const geo::NativePathConditioningResult result = geo::conditionNativeSourcePath(open, conditioningOptions(0.0, 1e-4));
    QCOMPARE(result.status, Status::DisconnectedJoin);
    QCOMPARE(QString::fromStdString(result.message), QString("source path has a disconnected closing join"));
    // The segment after the seam is the first one, so it carries the failure, in line with the
    // rule for interior joins.
    QVERIFY(result.segmentReports[0].failed);
    QCOMPARE(QString::fromStdString(result.segmentReports[0].note), QString("source path has a disconnected closing join"));

    // Removing the first segment of a closed path folds its join into the seam.
    const geo::NativeJoin stop = join(geo::NativeJoinIntent::PreserveCorner, geo::NativeStopPolicy::MustStop, 0.05);
    // Without its zero-length first line the path is a triangle of three segments. The removed
    // line has the seam on one side and the strict join on the other, so the seam must take over
    // that join's demands.
    const geo::NativePath square = openPath({geo::NativeLine({0, 0}, {0, 0}), geo::NativeLine({0, 0}, {10, 0}),
                                             geo::NativeLine({10, 0}, {10, 10}), geo::NativeLine({10, 10}, {0, 0})},
                                            {stop, {}, {}}, geo::NativeClosure::Closed, {});
    const geo::NativePathConditioningResult folded = geo::conditionNativeSourcePath(square, conditioningOptions());
    QCOMPARE(folded.status, Status::Succeeded);
    QCOMPARE(folded.path->segments.size(), std::size_t(3));
    QCOMPARE(folded.path->seamJoin.stopPolicy, geo::NativeStopPolicy::MustStop);
    QCOMPARE(folded.path->seamJoin.intent, geo::NativeJoinIntent::PreserveCorner);
    // The smaller tolerance wins, so the 0.05 of the folded join gives way to the 0.0 of the seam.
    QCOMPARE(folded.path->seamJoin.blendTolerance, 0.0);
    QCOMPARE(int(folded.path->statusCode), 0);
}

void TestNativeSourceConditioning::badMetadataAndOptions_data()
{
    // The variant number picks a case in the switch of the test below, so rows and cases have to
    // be changed together.
    QTest::addColumn<int>("variant");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("reportCount");
    QTest::newRow("negative geometric tolerance") << 0 << 1 << "Native path conditioning options are invalid" << 0;
    QTest::newRow("NaN extra tolerance") << 1 << 1 << "Native path conditioning options are invalid" << 0;
    QTest::newRow("arc-length step 0") << 2 << 1 << "Native path conditioning options are invalid" << 0;
    QTest::newRow("empty source") << 3 << 2 << "Native path conditioning requires a non-empty source path" << 0;
    // Two reports, one per segment, exist by the time metadata is checked, while bad options and
    // an empty source are refused before there are any.
    QTest::newRow("interior join NaN") << 4 << 3 << "An interior join has invalid metadata" << 2;
    // The seam's metadata is checked even though an open path has no closing join in use.
    QTest::newRow("seam NaN on an open path") << 5 << 3 << "The closing join has invalid metadata" << 2;
    QTest::newRow("source range infinite") << 6 << 3 << "A source segment has invalid provenance metadata" << 2;
}

void TestNativeSourceConditioning::badMetadataAndOptions()
{
    QFETCH(int, variant);
    QFETCH(int, status);
    QFETCH(QString, message);
    QFETCH(int, reportCount);

    // Everything starts out valid, with segments of length 1 well above the tolerance of 0.1, so
    // the one change made by the variant is what causes the refusal.
    geo::NativePathConditioningOptions options = conditioningOptions(0.1);
    std::vector<geo::NativeSegment> segments{sourceSegment(geo::NativeLine({0, 0}, {1, 0})),
                                             sourceSegment(geo::NativeLine({1, 0}, {1, 1}))};
    std::vector<geo::NativeJoin> joins{geo::NativeJoin{}};
    geo::NativeJoin seam;
    switch (variant) {
    case 0: options.geometricTolerance = -1; break;
    case 1: options.extraTolerances[2] = kNaN; break;
    case 2: options.arcLengthOptions.maxParameterStep = 0; break;
    // Joins are cleared with the segments so that an empty path does not carry a leftover interior
    // join.
    case 3: segments.clear(); joins.clear(); break;
    case 4: joins[0].blendTolerance = kNaN; break;
    case 5: seam.blendTolerance = kNaN; break;
    default:
        segments[1].provenance.hasSourceRange = true;
        segments[1].provenance.sourceStart = -HUGE_VAL;
        break;
    }
    // Bad metadata goes through the path's constructor without stopping the test; the refusal
    // expected here comes from conditioning.
    const geo::NativePath source(segments, joins, geo::NativeClosure::Open, seam, standardOptions());
    const geo::NativePathConditioningResult result = geo::conditionNativeSourcePath(source, options);
    QCOMPARE(int(result.status), status);
    QCOMPARE(QString::fromStdString(result.message), message);
    QVERIFY(!result.path);
    QCOMPARE(int(result.segmentReports.size()), reportCount);
    // Invalid provenance refuses the source as a whole. The reports keep their initial state, so
    // the offending segment has no note and callers must rely on the status and message.
    if (variant == 6) {
        QCOMPARE(result.segmentReports[0].action, Action::Retained);
        QCOMPARE(QString::fromStdString(result.segmentReports[1].note), QString());
    }
}

void TestNativeSourceConditioning::untouchedSourceIsReturnedAsItIs()
{
    // Conditioning does not judge the join the quintic's vanishing start
    // tangent makes: the source's own status comes back with it.
    const geo::NativePath source = openPath(
        {geo::NativeLine({0, 0}, {10, 0}),
         geo::NativeQuinticBezier({geo::NativeVec2{10, 0}, {10, 0}, {12, 1}, {13, 3}, {14, 4}, {15, 6}})});
    // The first two control points of the quintic coincide, so its start tangent vanishes. Unlike
    // the cubic cases above, this neither triggers a repair nor a refusal.
    QCOMPARE(int(source.statusCode), 6);
    const geo::NativePathConditioningResult same = geo::conditionNativeSourcePath(source, conditioningOptions());
    QCOMPARE(same.status, Status::Succeeded);
    QCOMPARE(same.removedCount, std::uint64_t(0));
    QCOMPARE(same.reparameterizedCount, std::uint64_t(0));
    QCOMPARE(int(same.path->statusCode), 6);
    QCOMPARE(QString::fromStdString(same.path->statusMessage), QString::fromStdString(source.statusMessage));
    // Identical segment starts and table sizes indicate that the source's measurements were
    // carried over when there was nothing to change and the arc-length options were the same.
    QCOMPARE(same.path->segmentStarts, source.segmentStarts);
    QCOMPARE(same.path->parametrizations[1].table.size(), source.parametrizations[1].table.size());
    // The line before the quintic is 10 long, so what remains of the total is the length of the
    // quintic.
    QCOMPARE(same.segmentReports[1].arcLength, source.totalLength - 10.0);

    // Other arc-length options measure anew and build a new path.
    geo::NativePathConditioningOptions other = conditioningOptions();
    other.arcLengthOptions.relativeTolerance = 1e-11;
    const geo::NativePathConditioningResult rebuilt = geo::conditionNativeSourcePath(source, other);
    QCOMPARE(rebuilt.status, Status::Succeeded);
    QCOMPARE(rebuilt.path->arcLengthOptions.relativeTolerance, 1e-11);
    // Measuring again does not alter the geometry, so the vanishing tangent yields the same path
    // status while conditioning still succeeds.
    QCOMPARE(int(rebuilt.path->statusCode), 6);
}

void TestNativeSourceConditioning::mergeRanksIntentAndStopPolicy()
{
    using I = geo::NativeJoinIntent;
    using P = geo::NativeStopPolicy;
    // Default outranks AllowLocalBlend, so merging with an undecided join withdraws a permission
    // to blend.
    QCOMPARE(geo::mergeJoins(join(I::RequireSmooth, P::AllowLocalBlend, 1), join(I::AutoClassify, P::Default, 2)).stopPolicy,
             P::Default);
    // 7 and 9 are used as values outside the named enumerators. They lose to RequireSmooth here
    // and to AllowLocalBlend in the next check, so an unknown value cannot override these
    // settings.
    QCOMPARE(geo::mergeJoins(join(I::RequireSmooth, P::Default, 1), join(I(7), P(9), 2)).intent, I::RequireSmooth);
    QCOMPARE(geo::mergeJoins(join(I(7), P(9), 1), join(I::AutoClassify, P::AllowLocalBlend, 2)).stopPolicy,
             P::AllowLocalBlend);
    // AutoClassify does not displace an unknown intent that stands first, so the value passes
    // through unchanged instead of being normalised.
    QCOMPARE(geo::mergeJoins(join(I(7), P::Default, 1), join(I::AutoClassify, P::Default, 2)).intent, I(7));
    // With nothing accumulated yet, the incoming join is taken as it is, so its tolerance of 3 is
    // not compared with any default.
    QCOMPARE(geo::accumulateJoin(std::nullopt, join(I::PreserveCusp, P::Default, 3)).blendTolerance, 3.0);
    // A NaN in the first argument stays, because comparing 1 with NaN is false and the
    // smaller-value test therefore does not replace it.
    QVERIFY(std::isnan(
        geo::mergeJoins(join(I::AutoClassify, P::Default, kNaN), join(I::AutoClassify, P::Default, 1)).blendTolerance));
}

INKVANE_TEST_MAIN(TestNativeSourceConditioning)
#include "tst_nativesourceconditioning.moc"
