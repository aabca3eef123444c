/*
 * Checks how paths are built from segments and joins, how they are sampled by arc length, and how
 * edited paths are made from them. A wrong join count or bad arc-length options throw, while
 * geometric faults still yield a path that carries a status code and message, so the status has to
 * be read before the path is relied on. Sampling finds the segment that holds a given length and
 * reports position and derivatives there. A join edit or a splice can also refuse, by returning no
 * path.
 */
#include "common/TestMain.h"

#include "PlannerGeometrySupport.h"

#include "planning/native/geometry/NativePath.h"
#include "planning/native/geometry/NativePathEdits.h"

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>

using namespace PlannerGeometryTest;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using PathBuilder = std::function<geo::NativePath()>;

// The continuity of the first interior join, else of the seam; -1 for neither.
int firstContinuity(const geo::NativePath &path)
{
    const geo::NativeJoinTolerances tolerances;
    const std::vector<geo::NativeJoinReport> interior = geo::classifyInteriorJoins(path, tolerances);
    if (!interior.empty())
        return int(interior.front().continuity);
    if (const std::optional<geo::NativeJoinReport> seam = geo::classifySeam(path, tolerances))
        return int(seam->continuity);
    return -1;
}

geo::NativePath lineIntoTangentArc()
{
    // The arc of radius 2 about (10, 2) leaves (10, 0) heading along +x.
    return openPath({geo::NativeLine({0, 0}, {10, 0}), geo::NativeCircleArc({10, 2}, 2, -kPi / 2, kPi / 2)});
}

// The first corner is repeated at the end: marking a path as closed adds no side, so the seam
// closes only if the last point returns to the start. Four sides of 10 give a length of 40.
geo::NativePath squarePath()
{
    return polyline({{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}, geo::NativeClosure::Closed);
}

} // namespace

// Qt Test needs the type declared to keep it in a data table, and the macro must stand outside any
// namespace.
Q_DECLARE_METATYPE(PathBuilder)

class TestNativeGeometryPath : public QObject
{
    Q_OBJECT
private slots:
    void construction_data();
    void construction();
    void defaultJoinsFillAnEmptyJoinList();
    void seamStates();
    void intentConflicts();
    void sampleAtClampsAndWraps();
    void sampleAtGivesArcLengthDerivatives();
    void withJoinCopiesAndRefusesPastTheEnd();
    void spliceReusesTheSidesTables();
    void spliceRefusesOptionsThatDifferByOneBit_data();
    void spliceRefusesOptionsThatDifferByOneBit();
    void transformPathRebuildsTheTables();
};

void TestNativeGeometryPath::construction_data()
{
    // The table holds functions, not finished paths, because some rows throw while the path is
    // built; construction() calls them inside its try block. An empty thrown column means a path
    // is expected, and the columns after it are compared only then.
    QTest::addColumn<PathBuilder>("build");
    QTest::addColumn<QString>("thrown");
    // In these rows 0 is a usable path, 5 goes with a gap, 6 with a degenerate primitive or join,
    // and 7 with non-finite provenance.
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("continuity");

    using C = geo::NativeJoinContinuity;
    QTest::newRow("open empty") << PathBuilder([] { return openPath({}); }) << QString() << 0 << QString() << -1;
    // Without segments there are no ends that could meet, so an empty closed path counts as
    // disconnected, while the open one above is accepted.
    QTest::newRow("closed empty") << PathBuilder([] { return openPath({}, {}, geo::NativeClosure::Closed); })
                                  << QString() << 5 << "Closed native path has a disconnected seam" << -1;
    // Two segments meet in one interior join, so a list of two is refused with an exception. An
    // empty list is filled with defaults instead.
    QTest::newRow("two segments, two joins") << PathBuilder([] {
        return openPath({geo::NativeLine({0, 0}, {1, 0}), geo::NativeLine({1, 0}, {2, 0})}, {geo::NativeJoin{}, geo::NativeJoin{}});
    }) << "Native path has the wrong number of interior joins" << 0 << QString() << -1;
    QTest::newRow("no segments, one join") << PathBuilder([] { return openPath({}, {geo::NativeJoin{}}); })
                                           << "Native path has the wrong number of interior joins" << 0 << QString() << -1;
    QTest::newRow("line of 1e-9") << PathBuilder([] { return openPath({geo::NativeLine({0, 0}, {1e-9, 0})}); })
                                  << QString() << 6 << "Native path contains a degenerate primitive" << -1;
    // This row and the next enclose the largest gap accepted at a join: 2e-7 is disconnected,
    // 0.5e-7 counts as touching, and then the right angle makes it C0.
    QTest::newRow("gap 2e-7") << PathBuilder([] {
        return openPath({geo::NativeLine({0, 0}, {1, 0}), geo::NativeLine({1, 2e-7}, {1, 1})});
    }) << QString() << 5 << "Native path contains a disconnected interior join" << int(C::Disconnected);
    QTest::newRow("gap 0.5e-7 with a right angle") << PathBuilder([] {
        return openPath({geo::NativeLine({0, 0}, {1, 0}), geo::NativeLine({1, 0.5e-7}, {1, 1})});
    }) << QString() << 0 << QString() << int(C::C0);
    // The headings agree at (10, 0), but the curvature jumps from 0 to 1 / 2, so the join is G1
    // and no better.
    QTest::newRow("line into a tangent arc") << PathBuilder(lineIntoTangentArc) << QString() << 0 << QString()
                                             << int(C::G1);
    // The first arc ends at angle 1, where the second starts. With one centre and radius, the
    // curvature 1 / 3 and its zero rate match as well, which gives G3.
    QTest::newRow("two arcs of one circle") << PathBuilder([] {
        return openPath({geo::NativeCircleArc({1, 1}, 3, 0, 1), geo::NativeCircleArc({1, 1}, 3, 1, 1.5)});
    }) << QString() << 0 << QString() << int(C::G3);
    // The last two control points coincide, so the cubic has length but ends with a zero
    // derivative, which gives no heading to compare with the line's.
    QTest::newRow("cubic with a vanishing end tangent") << PathBuilder([] {
        return openPath({geo::NativeCubicBezier({0, 0}, {1, 1}, {2, 0}, {2, 0}), geo::NativeLine({2, 0}, {3, 0})});
    }) << QString() << 6 << "Native path contains a degenerate interior join" << int(C::Degenerate);
    QTest::newRow("closed full circle") << PathBuilder([] {
        return openPath({geo::NativeCircleArc::fullCircle({0, 0}, 4, true)}, {}, geo::NativeClosure::Closed,
                        geo::NativeJoin{geo::NativeJoinIntent::RequireSmooth, geo::NativeStopPolicy::Default, 0});
    }) << QString() << 0 << QString() << int(C::G3);
    // The end (10, 10) does not return to (0, 0), so the status names the seam. The continuity is
    // still C0, because firstContinuity looks at the interior corner at (10, 0) first.
    QTest::newRow("closed path with an open end") << PathBuilder([] {
        return polyline({{0, 0}, {10, 0}, {10, 10}}, geo::NativeClosure::Closed);
    }) << QString() << 5 << "Closed native path has a disconnected seam" << int(C::C0);
    QTest::newRow("source range ends in NaN") << PathBuilder([] {
        geo::NativeSegmentProvenance provenance;
        provenance.hasSourceRange = true;
        provenance.sourceEnd = kNaN;
        return geo::NativePath({geo::NativeSegment(geo::NativeLine({0, 0}, {1, 0}), provenance)}, {},
                               geo::NativeClosure::Open, {}, standardOptions());
    }) << QString() << 7 << "Native segment has non-finite source provenance" << -1;
    // Segment 0 has no length and segment 1 has a NaN range end. The path reports one status, and
    // here it is the degenerate one, code 6.
    QTest::newRow("degenerate primitive before bad provenance") << PathBuilder([] {
        geo::NativeSegmentProvenance provenance;
        provenance.hasSourceRange = true;
        provenance.sourceEnd = kNaN;
        return geo::NativePath({geo::NativeSegment(geo::NativeLine({0, 0}, {0, 0}), {}),
                                geo::NativeSegment(geo::NativeLine({0, 0}, {1, 0}), provenance)},
                               {}, geo::NativeClosure::Open, {}, standardOptions());
    }) << QString() << 6 << "Native path contains a degenerate primitive" << int(C::Degenerate);
    QTest::newRow("bad arc-length options") << PathBuilder([] {
        geo::NativeArcLengthOptions options = standardOptions();
        options.absoluteTolerance = 0;
        return geo::NativePath({geo::NativeSegment(geo::NativeLine({0, 0}, {1, 0}), {})}, {},
                               geo::NativeClosure::Open, {}, options);
    }) << "Arc-length absolute tolerance must be positive" << 0 << QString() << -1;
}

void TestNativeGeometryPath::construction()
{
    QFETCH(PathBuilder, build);
    QFETCH(QString, thrown);
    QFETCH(int, code);
    QFETCH(QString, message);
    QFETCH(int, continuity);

    // Stays empty when build() throws. A mismatch in the first comparison or an expected throw
    // returns early, so the path is set wherever it is read below.
    std::optional<geo::NativePath> path;
    QString caught;
    try {
        path = build();
    } catch (const std::invalid_argument &error) {
        caught = QString::fromUtf8(error.what());
    }
    QCOMPARE(caught, thrown);
    if (!thrown.isEmpty())
        return;
    QCOMPARE(int(path->statusCode), code);
    QCOMPARE(QString::fromStdString(path->statusMessage), message);
    QCOMPARE(firstContinuity(*path), continuity);
    QCOMPARE(path->parametrizations.size(), path->segments.size());
    QCOMPARE(path->segmentStarts.size(), path->segments.size());
}

void TestNativeGeometryPath::defaultJoinsFillAnEmptyJoinList()
{
    const geo::NativePath path = polyline({{0, 0}, {3, 0}, {3, 4}, {0, 4}});
    QCOMPARE(path.joins.size(), std::size_t(2));
    for (const geo::NativeJoin &join : path.joins) {
        QCOMPARE(join.intent, geo::NativeJoinIntent::AutoClassify);
        QCOMPARE(join.stopPolicy, geo::NativeStopPolicy::Default);
        QCOMPARE(join.blendTolerance, 0.0);
    }
    // Lengths 3, 4 and 3 put the starts at 0, 3 and 3 + 4 = 7; the total 10 is kept apart from
    // this list.
    QCOMPARE(path.segmentStarts, (std::vector<double>{0, 3, 7}));
    QCOMPARE(path.totalLength, 10.0);
    QCOMPARE(int(path.statusCode), 0);
}

void TestNativeGeometryPath::seamStates()
{
    const geo::NativeJoinTolerances tolerances;
    const geo::NativePath circle = openPath({geo::NativeCircleArc::fullCircle({0, 0}, 4, true)}, {},
                                            geo::NativeClosure::Closed);
    QCOMPARE(circle.seamState(tolerances), geo::NativeSeamState::Smooth);
    QCOMPARE(squarePath().seamState(tolerances), geo::NativeSeamState::Corner);
    QCOMPARE(openPath({geo::NativeLine({0, 0}, {1, 0})}).seamState(tolerances), geo::NativeSeamState::Open);
    // Closure values other than 1 act as Open.
    QCOMPARE(openPath({geo::NativeLine({0, 0}, {1, 0})}, {}, geo::NativeClosure(7)).seamState(tolerances),
             geo::NativeSeamState::Open);
    // A half circle closed by its diameter: tangent at neither end.
    const geo::NativePath stadium = openPath(
        {geo::NativeLine({-2, 0}, {2, 0}), geo::NativeCircleArc({0, 0}, 2, 0, kPi)}, {}, geo::NativeClosure::Closed);
    // The arc arrives at (-2, 0) heading down and the line leaves it heading right, a turn of 90
    // degrees at the seam.
    QCOMPARE(stadium.seamState(tolerances), geo::NativeSeamState::Corner);
}

void TestNativeGeometryPath::intentConflicts()
{
    const geo::NativeJoinTolerances tolerances;
    const geo::NativeLine a({0, 0}, {1, 0});
    const geo::NativeLine straight({1, 0}, {2, 0});
    const geo::NativeLine turn({1, 0}, {1, 1});
    const auto conflict = [&](const geo::NativeLine &right, geo::NativeJoinIntent intent) {
        return geo::classifyJoin(a, right, {intent, geo::NativeStopPolicy::Default, 0}, tolerances).intentConflict;
    };
    QVERIFY(conflict(turn, geo::NativeJoinIntent::RequireSmooth));
    QVERIFY(!conflict(straight, geo::NativeJoinIntent::RequireSmooth));
    QVERIFY(conflict(straight, geo::NativeJoinIntent::PreserveCorner));
    QVERIFY(!conflict(turn, geo::NativeJoinIntent::PreserveCorner));
    // A right angle is not a reversal of direction, so it fails the cusp intent. AutoClassify asks
    // for nothing, and the value 9 raises no conflict either.
    QVERIFY(conflict(turn, geo::NativeJoinIntent::PreserveCusp));
    QVERIFY(!conflict(turn, geo::NativeJoinIntent::AutoClassify));
    QVERIFY(!conflict(turn, geo::NativeJoinIntent(9)));

    const geo::NativeJoinReport report = geo::classifyJoin(a, turn, {}, tolerances);
    QVERIFY(report.tangentBreak);
    QVERIFY(std::fabs(report.angle - kPi / 2) <= 1e-15);
    QCOMPARE(*report.leftCurvature, 0.0);
}

void TestNativeGeometryPath::sampleAtClampsAndWraps()
{
    const geo::NativePath open = polyline({{0, 0}, {10, 0}, {10, 5}});
    QVERIFY(!openPath({}).sampleAt(1.0));
    // A length below 0 clamps to the start. An open path has nothing to wrap round to, so even in
    // periodic mode 100 stops at the end; NaN gives the start.
    const geo::NativePathSample start = *open.sampleAt(-3);
    QCOMPARE(start.pathArcLength, 0.0);
    QVERIFY(start.position == (geo::NativeVec2{0, 0}));
    const geo::NativePathSample end = *open.sampleAt(100, geo::NativeWrapMode::Periodic);
    QCOMPARE(end.segmentIndex, std::uint64_t(1));
    QVERIFY(end.position == (geo::NativeVec2{10, 5}));
    QCOMPARE(open.sampleAt(kNaN)->pathArcLength, 0.0);

    const geo::NativePath square = squarePath();
    // On the square of length 40, 43 wraps to 3 and -5 to 35. The last side starts at 30, so 35
    // lies 5 down from (0, 10).
    const geo::NativePathSample wrapped = *square.sampleAt(square.totalLength + 3, geo::NativeWrapMode::Periodic);
    QCOMPARE(wrapped.pathArcLength, 3.0);
    QVERIFY(distance(wrapped.position, {3, 0}) <= 1e-12);
    const geo::NativePathSample negative = *square.sampleAt(-5, geo::NativeWrapMode::Periodic);
    QCOMPARE(negative.segmentIndex, std::uint64_t(3));
    QVERIFY(distance(negative.position, {0, 5}) <= 1e-12);
    // A length that falls on a join belongs to the segment that starts there: 10 is offset 0 of
    // segment 1, not the end of segment 0.
    const geo::NativePathSample corner = *square.sampleAt(10);
    QCOMPARE(corner.segmentIndex, std::uint64_t(1));
    QCOMPARE(corner.localArcLength, 0.0);
}

void TestNativeGeometryPath::sampleAtGivesArcLengthDerivatives()
{
    // On a circle of radius 4 travelled counter-clockwise, the unit tangent
    // turns at 1/4 and the curvature vector points at the centre.
    const geo::NativePath circle = openPath({geo::NativeCircleArc({1, 1}, 4, 0, kPi)});
    const geo::NativePathSample sample = *circle.sampleAt(circle.totalLength / 2);
    QVERIFY(sample.arcLengthDerivativesValid);
    QVERIFY(distance(sample.position, {1, 5}) <= 1e-12);
    QVERIFY(distance(sample.tangent, {-1, 0}) <= 1e-12);
    QVERIFY(distance(sample.curvatureVector, {0, -0.25}) <= 1e-12);
    // The third derivative by arc length of a circle is -T / r², so T = (-1, 0) and r = 4 give (1
    // / 16, 0).
    QVERIFY(distance(sample.curvatureRateVector, {0.25 * 0.25, 0}) <= 1e-12);

    // The first two control points coincide, so the derivative at the start is 0. Derivatives by
    // arc length would divide by that speed, so the sample is flagged and its tangent is zero
    // rather than NaN.
    const geo::NativePath cusp = openPath({geo::NativeCubicBezier({0, 0}, {0, 0}, {1, 1}, {2, 0})});
    const geo::NativePathSample atCusp = *cusp.sampleAt(0);
    QVERIFY(!atCusp.arcLengthDerivativesValid);
    QVERIFY(atCusp.tangent == (geo::NativeVec2{0, 0}));
}

void TestNativeGeometryPath::withJoinCopiesAndRefusesPastTheEnd()
{
    const geo::NativePath path = polyline({{0, 0}, {1, 0}, {1, 1}});
    const geo::NativeJoin stop{geo::NativeJoinIntent::PreserveCorner, geo::NativeStopPolicy::MustStop, 0.25};
    const std::optional<geo::NativePath> edited = path.withJoin(0, stop);
    QVERIFY(edited);
    QCOMPARE(edited->joins[0].stopPolicy, geo::NativeStopPolicy::MustStop);
    QCOMPARE(edited->joins[0].blendTolerance, 0.25);
    QCOMPARE(path.joins[0].stopPolicy, geo::NativeStopPolicy::Default);
    QCOMPARE(edited->totalLength, path.totalLength);
    QCOMPARE(edited->parametrizations.size(), std::size_t(2));
    // Two segments have one join, at index 0. The second call passes the largest std::size_t,
    // which a bound check that adds 1 to the index would wrap to 0.
    QVERIFY(!path.withJoin(1, stop));
    QVERIFY(!path.withJoin(std::size_t(-1), stop));
}

void TestNativeGeometryPath::spliceReusesTheSidesTables()
{
    const geo::NativePath base = polyline({{0, 0}, {1, 0}});
    const geo::NativePath left = openPath({geo::NativeCubicBezier({0, 0}, {1, 1}, {2, -1}, {3, 0})});
    const geo::NativePath right = polyline({{4, 0}, {5, 0}, {5, 1}});
    const geo::NativeSegment middle = sourceSegment(geo::NativeLine({3, 0}, {4, 0}), 9);
    // The pieces follow one another as left, middle, right: 1 + 1 + 2 segments with 3 joins. The
    // middle is 1 long, so right begins at left's length + 1, and its own length of 2 makes the
    // total left's length + 3.
    const std::optional<geo::NativePath> spliced = geo::spliceSegment(base, left, middle, right, {}, {});
    QVERIFY(spliced);
    QCOMPARE(spliced->segments.size(), std::size_t(4));
    QCOMPARE(spliced->joins.size(), std::size_t(3));
    QCOMPARE(spliced->parametrizations[0].table.size(), left.parametrizations[0].table.size());
    QCOMPARE(spliced->segmentStarts[2], left.totalLength + 1.0);
    QCOMPARE(spliced->totalLength, left.totalLength + 3.0);
    // The cubic leaves its end at a tangent that the line does not continue.
    QCOMPARE(int(spliced->statusCode), 0);

    // The middle now starts 1 above the end of left. Such a gap still yields a path, marked with
    // code 5, while a left side without segments yields no path.
    const std::optional<geo::NativePath> gap =
        geo::spliceSegment(base, left, sourceSegment(geo::NativeLine({3, 1}, {4, 0})), right, {}, {});
    QVERIFY(gap);
    QCOMPARE(int(gap->statusCode), 5);
    QVERIFY(!geo::spliceSegment(base, openPath({}), middle, right, {}, {}));
}

void TestNativeGeometryPath::spliceRefusesOptionsThatDifferByOneBit_data()
{
    QTest::addColumn<int>("field");
    QTest::addColumn<bool>("leftSide");
    for (int field = 0; field < 5; ++field) {
        QTest::addRow("field %d, left", field) << field << true;
        QTest::addRow("field %d, right", field) << field << false;
    }
}

void TestNativeGeometryPath::spliceRefusesOptionsThatDifferByOneBit()
{
    QFETCH(int, field);
    QFETCH(bool, leftSide);
    geo::NativeArcLengthOptions options = standardOptions();
    // Each case changes one field by the smallest amount: nextafter gives the adjacent double, and
    // ^= 1 flips the lowest bit. The step moves towards 0 because a value above 1 would make the
    // constructor throw.
    switch (field) {
    case 0: options.absoluteTolerance = std::nextafter(options.absoluteTolerance, 1.0); break;
    case 1: options.relativeTolerance = std::nextafter(options.relativeTolerance, 1.0); break;
    case 2: options.maxDepth ^= 1; break;
    case 3: options.maxParameterStep = std::nextafter(options.maxParameterStep, 0.0); break;
    default: options.maxRefinementDepth ^= 1; break;
    }
    const geo::NativePath base = polyline({{0, 0}, {1, 0}});
    const geo::NativePath same = polyline({{0, 0}, {1, 0}});
    const geo::NativePath other({sourceSegment(geo::NativeLine({0, 0}, {1, 0}))}, {}, geo::NativeClosure::Open, {},
                                options);
    const geo::NativeSegment middle = sourceSegment(geo::NativeLine({1, 0}, {0, 0}));
    // The same geometry with equal options goes through, so the refusal below comes from the
    // options alone. A splice takes over the sides' tables, and tables made under other settings
    // would leave the path with mixed accuracy.
    QVERIFY(geo::spliceSegment(base, same, middle, same, {}, {}));
    QVERIFY(!geo::spliceSegment(base, leftSide ? other : same, middle, leftSide ? same : other, {}, {}));
}

void TestNativeGeometryPath::transformPathRebuildsTheTables()
{
    const geo::NativePath square = squarePath();
    const geo::NativePath scaled = geo::transformPath(square, geo::NativeAffineTransform::scaling(2, 3));
    // The sides become 20 and 30, so the length goes from 40 to 100. Uneven scaling stretches each
    // direction differently, so one factor could not correct the old tables.
    QCOMPARE(scaled.totalLength, 100.0);
    QCOMPARE(scaled.closure, geo::NativeClosure::Closed);
    QCOMPARE(scaled.segments[2].provenance.sourceElement, std::uint64_t(2));
    QCOMPARE(int(scaled.statusCode), 0);
    // Even with no segments to move, a transform that holds NaN is refused.
    QVERIFY_EXCEPTION_THROWN(geo::transformPath(openPath({}), geo::NativeAffineTransform{kNaN, 0, 0, 1, 0, 0}),
                             std::invalid_argument);
}

INKVANE_TEST_MAIN(TestNativeGeometryPath)
#include "tst_nativegeometrypath.moc"
