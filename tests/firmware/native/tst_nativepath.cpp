/*
 * Builds small native paths from lines, arcs and cubics and checks how they are validated, how
 * their joins and seams are classified, and what a lookup by arc length returns. A path carries
 * its verdict in status and message, with 0 and an empty message for a valid one, and most tests
 * start from that pair. Lookups and seam analysis return optionals, which are empty when the path
 * gives them nothing to work on. The expected values come from hand-worked geometry, or from
 * numerical differences where curved primitives have no simple closed form. No state is shared
 * between tests, since each builds its own paths.
 */
#include "common/TestMain.h"

#include "NativeGeometryTestSupport.h"

#include "firmware/native/NativePath.h"

#include <cmath>
#include <limits>

namespace geo = FirmwareMirror::NativeGeometry;
using namespace NativeGeometryTest;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Divides by the length, so a zero vector yields NaN components. Such a result cannot slip
// through, because closeTo then compares against NaN and returns false.
geo::NativeVector2D unit(geo::NativeVector2D v)
{
    const double n = std::hypot(v.x, v.y);
    return {v.x / n, v.y / n};
}

// The allowed error is absolute + relative * |expected|. With the default absolute part of 1e-12
// and a relative part of 1e-15, a unit vector may be off by about 1e-12, so the absolute part
// dominates there. A NaN in either vector makes the comparison false.
bool closeTo(geo::NativeVector2D actual, geo::NativeVector2D expected, double relative, double absolute = 1e-12)
{
    const double scale = std::hypot(expected.x, expected.y);
    return std::hypot(actual.x - expected.x, actual.y - expected.y) <= absolute + relative * scale;
}

// Only the intent is set; the other fields keep their defaults, so a mismatch found later can come
// from the intent alone.
geo::NativeJoin intentJoin(std::int32_t intent)
{
    geo::NativeJoin join;
    join.intent = intent;
    return join;
}

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot whose name ends in _data
// is not a test itself: it fills the table for the slot of the same name, which then runs once per
// row.
class TestNativePath : public QObject
{
    Q_OBJECT

private slots:
    void joinClasses_data();
    void joinClasses();
    void gaps_data();
    void gaps();
    void degeneratePrimitiveIsFoundFirst();
    void emptyPaths();
    void closedSquare();
    void seams_data();
    void seams();
    void joinCount_data();
    void joinCount();
    void intentMismatch_data();
    void intentMismatch();
    void lookupOnSquare_data();
    void lookupOnSquare();
    void invalidToleranceStillFindsTheSegment();
    void lineFrame();
    void circleFrame();
    void frameMatchesDifferences_data();
    void frameMatchesDifferences();
};

// The angle column is the unsigned turn between the two tangents in radians, so a right angle is
// pi/2 and a reversal is pi. Rows without a usable join, the gap and the point line, expect an
// angle of 0 together with broken set.
void TestNativePath::joinClasses_data()
{
    QTest::addColumn<geo::NativePrimitive>("first");
    QTest::addColumn<geo::NativePrimitive>("second");
    QTest::addColumn<int>("continuity");
    QTest::addColumn<bool>("broken");
    QTest::addColumn<double>("angle");

    const geo::NativePrimitive a = geo::makeNativeLine({0, 0}, {3, 0});
    QTest::newRow("collinear") << a << geo::NativePrimitive(geo::makeNativeLine({3, 0}, {5, 0}))
                               << int(geo::NativeContinuity::G3) << false << 0.0;
    QTest::newRow("right angle") << a << geo::NativePrimitive(geo::makeNativeLine({3, 0}, {3, 4}))
                                 << int(geo::NativeContinuity::C0) << true << kPi / 2;
    QTest::newRow("reversal") << a << geo::NativePrimitive(geo::makeNativeLine({3, 0}, {1, 0}))
                              << int(geo::NativeContinuity::C0) << true << kPi;
    // The arc has its centre at (3, 2) and radius 2, so the angle -pi/2 puts its start at (3, 0)
    // with the tangent along +x. Position and direction agree with the line, but the curvature
    // jumps from 0 to 1/2, which limits the join to G1.
    QTest::newRow("into tangent arc") << a << geo::NativePrimitive(geo::makeNativeCircleArc({3, 2}, 2.0, -kPi / 2, 1.0))
                                      << int(geo::NativeContinuity::G1) << false << 0.0;
    // The last two numbers are start angle and sweep: the first arc runs from 0 to 1 radian and
    // the second starts at 1. Both lie on one circle, so position, tangent and curvature all carry
    // over.
    QTest::newRow("arc into arc") << geo::NativePrimitive(geo::makeNativeCircleArc({0, 0}, 2.0, 0.0, 1.0))
                                  << geo::NativePrimitive(geo::makeNativeCircleArc({0, 0}, 2.0, 1.0, 0.5))
                                  << int(geo::NativeContinuity::G3) << false << 0.0;
    QTest::newRow("gap") << a << geo::NativePrimitive(geo::makeNativeLine({3, 1e-6}, {5, 0}))
                         << int(geo::NativeContinuity::Disconnected) << true << 0.0;
    // The second line has zero length and therefore no direction, so the join is classed as
    // degenerate even though the end points coincide.
    QTest::newRow("point line") << a << geo::NativePrimitive(geo::makeNativeLine({3, 0}, {3, 0}))
                                << int(geo::NativeContinuity::Degenerate) << true << 0.0;
}

void TestNativePath::joinClasses()
{
    QFETCH(geo::NativePrimitive, first);
    QFETCH(geo::NativePrimitive, second);
    QFETCH(int, continuity);
    QFETCH(bool, broken);
    QFETCH(double, angle);
    const geo::NativeJoinAnalysis join = geo::analyzeJoin(first, second, {}, {});
    QCOMPARE(int(join.continuity), continuity);
    QCOMPARE(join.broken, broken);
    QVERIFY2(std::fabs(join.angle - angle) <= 1e-12, qPrintable(QString::number(join.angle, 'g', 17)));
    // This leans on the continuity enumerators being ordered by smoothness, with G2 and G3 above
    // G1 and C0. Reordering them would break this line and the status check below.
    QCOMPARE(join.curvatureContinuous, continuity >= int(geo::NativeContinuity::G2));
    QVERIFY(!join.intentMismatch);

    // The path around a join that is merely a corner is still valid.
    geo::NativePath path = openPath({geo::NativeSegment(first), geo::NativeSegment(second)});
    // The same pair is analysed again as part of a path, which must give the same class as the
    // direct call. Two segments have one interior join.
    const std::vector<geo::NativeJoinAnalysis> interior = geo::analyzeInteriorJoins(path, {});
    QCOMPARE(interior.size(), std::size_t(1));
    QCOMPARE(int(interior[0].continuity), continuity);
    if (continuity >= int(geo::NativeContinuity::C0))
        QCOMPARE(int(path.status), 0);
}

// The rows bracket the default tolerance for a gap: 2e-7 is reported as disconnected while 5e-8
// still counts as touching. Changing that default beyond either value makes a row fail.
void TestNativePath::gaps_data()
{
    QTest::addColumn<double>("gap");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    QTest::newRow("2e-7") << 2e-7 << 5 << QStringLiteral("Native path contains a disconnected interior join");
    QTest::newRow("5e-8") << 5e-8 << 0 << QString();
    QTest::newRow("none") << 0.0 << 0 << QString();
}

void TestNativePath::gaps()
{
    QFETCH(double, gap);
    QFETCH(int, status);
    QFETCH(QString, message);
    std::vector<geo::NativeSegment> segments = lineSegments({{0, 0}, {10, 0}, {10, 10}});
    // The third line is shifted along x only, so its distance from the previous end point (10, 10)
    // equals the gap of the row.
    segments.emplace_back(geo::makeNativeLine({10.0 + gap, 10.0}, {20.0, 10.0}));
    const geo::NativePath path = openPath(std::move(segments));
    QCOMPARE(int(path.status), status);
    QCOMPARE(QString::fromStdString(path.message), message);
    // Start lengths are filled in even when the path is rejected for its gap. The two lines before
    // the third are 10 long each, so it starts at 20, and the gap itself adds nothing.
    QCOMPARE(path.startLengths.size(), std::size_t(3));
    QCOMPARE(path.startLengths[2], 20.0);
}

// The repeated point (5, 0) makes a line of zero length, and a real gap follows from (5, 5) to (6,
// 6). Status 6 must win over the status 5 that the gap alone would give.
void TestNativePath::degeneratePrimitiveIsFoundFirst()
{
    std::vector<geo::NativeSegment> segments = lineSegments({{0, 0}, {5, 0}, {5, 0}, {5, 5}});
    segments.emplace_back(geo::makeNativeLine({6, 6}, {9, 9})); // a gap after it
    const geo::NativePath path = openPath(std::move(segments));
    QCOMPARE(int(path.status), 6);
    QCOMPARE(path.message, std::string("Native path contains a degenerate primitive"));
    // Still usable for lookups.
    QCOMPARE(path.totalLength, 10.0 + std::sqrt(18.0));
    // The lengths add up as 5 + 0 + 5 + sqrt(18), so 7.0 lies 2 into the third line, beyond the
    // degenerate one. The lookup has to get past a segment of zero length.
    QVERIFY(geo::evaluateAtArcLength(path, 7.0).has_value());

    // The geometry is valid here and only the end of the source range is NaN, so status 7 can come
    // from nothing but the provenance check.
    geo::NativeSegment ranged(geo::makeNativeLine({0, 0}, {1, 0}));
    ranged.provenance.hasRange = true;
    ranged.provenance.rangeEnd = kNaN;
    const geo::NativePath provenance = openPath({ranged});
    QCOMPARE(int(provenance.status), 7);
    QCOMPARE(provenance.message, std::string("Native segment has non-finite source provenance"));
}

// An empty open path is valid, but an empty closed one is rejected because there are no ends that
// could meet. Neither a lookup nor a seam analysis has a result on the empty open path.
void TestNativePath::emptyPaths()
{
    const geo::NativePath open = openPath({});
    QCOMPARE(int(open.status), 0);
    QVERIFY(open.joins.empty());
    QVERIFY(!geo::evaluateAtArcLength(open, 0.0));
    QVERIFY(!geo::analyzeSeam(open, {}));

    const geo::NativePath closed = closedPath({});
    QCOMPARE(int(closed.status), 5);
    QCOMPARE(closed.message, std::string("Closed native path has a disconnected seam"));
    QCOMPARE(geo::seamContinuityCode(closed, {}), 5);
}

void TestNativePath::closedSquare()
{
    const geo::NativePath path = square(10.0);
    QCOMPARE(int(path.status), 0);
    QVERIFY(path.message.empty());
    QCOMPARE(path.totalLength, 40.0);
    // Four sides give three interior joins. The corner where the last side returns to the first is
    // the seam, which is kept apart from the joins and analysed by its own function.
    QCOMPARE(path.joins.size(), std::size_t(3));
    const std::optional<geo::NativeJoinAnalysis> seam = geo::analyzeSeam(path, {});
    QVERIFY(seam);
    QCOMPARE(int(seam->continuity), int(geo::NativeContinuity::C0));
    QVERIFY(seam->broken);
    // A seam with a corner has code 3 and leaves the path valid. An open path has no seam, which
    // the next check expects as code 0.
    QCOMPARE(geo::seamContinuityCode(path, {}), 3);
    QCOMPARE(geo::seamContinuityCode(openPath(lineSegments({{0, 0}, {1, 0}})), {}), 0);
}

// The seam code and the path status are separate scales. A corner gives code 3 with status 0,
// while a degenerate seam gives code 4 with status 6, and a disconnected one gives 5 on both.
void TestNativePath::seams_data()
{
    QTest::addColumn<geo::NativePrimitive>("primitive");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("code");
    QTest::newRow("full circle") << geo::NativePrimitive(geo::makeNativeFullCircle({1, 1}, 3.0, true)) << 0 << QString() << 1;
    QTest::newRow("open arc") << geo::NativePrimitive(geo::makeNativeCircleArc({1, 1}, 3.0, 0.0, 3.0)) << 5
                              << QStringLiteral("Closed native path has a disconnected seam") << 5;
    // A loop whose ends meet with a vanishing tangent.
    QTest::newRow("cusp loop") << geo::NativePrimitive(geo::makeNativeCubic({0, 0}, {0, 0}, {5, 5}, {0, 0})) << 6
                               << QStringLiteral("Closed native path has a degenerate seam") << 4;
    // The curve leaves the origin along (8, 3) and comes back along (-8, 3). The ends meet with
    // usable but different tangents, so the seam is a corner and the path stays valid.
    QTest::newRow("teardrop") << geo::NativePrimitive(geo::makeNativeCubic({0, 0}, {8, 3}, {8, -3}, {0, 0})) << 0
                              << QString() << 3;
}

void TestNativePath::seams()
{
    QFETCH(geo::NativePrimitive, primitive);
    QFETCH(int, status);
    QFETCH(QString, message);
    QFETCH(int, code);
    const geo::NativePath path = closedPath({geo::NativeSegment(primitive)});
    QCOMPARE(int(path.status), status);
    QCOMPARE(QString::fromStdString(path.message), message);
    QCOMPARE(geo::seamContinuityCode(path, {}), code);
}

// A path of n segments needs n - 1 joins. Giving none at all is accepted as leaving them to the
// defaults, while any other wrong count sets the mismatch flag, including one join for a single
// segment, which needs zero.
void TestNativePath::joinCount_data()
{
    QTest::addColumn<int>("segments");
    QTest::addColumn<int>("given");
    QTest::addColumn<bool>("mismatch");
    QTest::newRow("three for two") << 2 << 3 << true;
    QTest::newRow("none for five") << 5 << 0 << false;
    QTest::newRow("two for five") << 5 << 2 << true;
    QTest::newRow("exact") << 4 << 3 << false;
    QTest::newRow("one for one segment") << 1 << 1 << true;
}

void TestNativePath::joinCount()
{
    QFETCH(int, segments);
    QFETCH(int, given);
    QFETCH(bool, mismatch);
    std::vector<geo::NativeSegment> lines;
    for (int i = 0; i < segments; ++i)
        lines.emplace_back(geo::makeNativeLine({double(i), 0.0}, {double(i + 1), 0.0}));
    std::vector<geo::NativeJoin> joins;
    for (int i = 0; i < given; ++i) {
        geo::NativeJoin join;
        // Tags start at 100 so that a join that was passed in can be told from a default one,
        // whose tag is 0.
        join.tag = std::uint64_t(100 + i);
        joins.push_back(join);
    }
    const geo::NativePath path = openPath(std::move(lines), joins);
    QCOMPARE(path.joinCountMismatch, mismatch);
    QCOMPARE(int(path.joins.size()), segments - 1);
    // Surplus joins are dropped and absent ones are filled with defaults. Two joins for five
    // segments give the tags 100, 101, 0, 0. The status stays 0, so a wrong count is only flagged.
    for (int i = 0; i < segments - 1; ++i)
        QCOMPARE(path.joins[i].tag, i < given ? std::uint64_t(100 + i) : std::uint64_t(0));
    QCOMPARE(int(path.status), 0);
}

// A mismatch means that the geometry contradicts the intent: a corner was to be preserved but the
// join is straight, or the join was to be smooth but turns. A right angle does not satisfy a cusp
// either. Automatic and unknown intents demand nothing and so never mismatch in these rows.
void TestNativePath::intentMismatch_data()
{
    QTest::addColumn<int>("intent");
    QTest::addColumn<bool>("corner");
    QTest::addColumn<bool>("mismatch");
    QTest::newRow("preserve corner, collinear") << int(geo::PreserveCorner) << false << true;
    QTest::newRow("preserve corner, corner") << int(geo::PreserveCorner) << true << false;
    QTest::newRow("require smooth, corner") << int(geo::RequireSmooth) << true << true;
    QTest::newRow("require smooth, collinear") << int(geo::RequireSmooth) << false << false;
    QTest::newRow("preserve cusp, corner") << int(geo::PreserveCusp) << true << true;
    QTest::newRow("auto, corner") << int(geo::AutoClassify) << true << false;
    QTest::newRow("unknown, corner") << 17 << true << false;
}

void TestNativePath::intentMismatch()
{
    QFETCH(int, intent);
    QFETCH(bool, corner);
    QFETCH(bool, mismatch);
    // The third point decides the case: (4, 4) turns the path by 90 degrees, and (8, 0) continues
    // it straight.
    const geo::NativePath path = openPath(lineSegments({{0, 0}, {4, 0}, corner ? geo::NativeVector2D{4, 4} : geo::NativeVector2D{8, 0}}),
                                          {intentJoin(intent)});
    const std::vector<geo::NativeJoinAnalysis> joins = geo::analyzeInteriorJoins(path, {});
    QCOMPARE(joins.size(), std::size_t(1));
    QCOMPARE(joins[0].intentMismatch, mismatch);
    // The intent comes back unchanged, even the unknown value 17, so it is not normalised on the
    // way through.
    QCOMPARE(joins[0].join.intent, intent);
}

// Mode 1 wraps around the total length of 40 and mode 0 clamps to it. Wrapping 43 gives 3, and -3
// gives 37, which is 7 into the side that starts at 30. A boundary belongs to the segment that
// begins there, except the end of the path, where 40 stays on the last side with a local length of
// 10. NaN falls back to the start in both modes.
void TestNativePath::lookupOnSquare_data()
{
    QTest::addColumn<double>("s");
    QTest::addColumn<int>("mode");
    QTest::addColumn<double>("arcLength");
    QTest::addColumn<int>("segment");
    QTest::addColumn<double>("local");
    QTest::newRow("43 wraps") << 43.0 << 1 << 3.0 << 0 << 3.0;
    QTest::newRow("-3 wraps") << -3.0 << 1 << 37.0 << 3 << 7.0;
    QTest::newRow("43 clamps") << 43.0 << 0 << 40.0 << 3 << 10.0;
    QTest::newRow("-5 clamps") << -5.0 << 0 << 0.0 << 0 << 0.0;
    QTest::newRow("NaN") << kNaN << 0 << 0.0 << 0 << 0.0;
    QTest::newRow("NaN wrapping") << kNaN << 1 << 0.0 << 0 << 0.0;
    QTest::newRow("boundary") << 10.0 << 0 << 10.0 << 1 << 0.0;
    QTest::newRow("next boundary") << 30.0 << 1 << 30.0 << 3 << 0.0;
    QTest::newRow("inside") << 25.5 << 0 << 25.5 << 2 << 5.5;
}

void TestNativePath::lookupOnSquare()
{
    QFETCH(double, s);
    QFETCH(int, mode);
    QFETCH(double, arcLength);
    QFETCH(int, segment);
    QFETCH(double, local);
    const geo::NativePath path = square(10.0);
    const std::optional<geo::NativePathPoint> point = geo::evaluateAtArcLength(path, s, mode);
    QVERIFY(point);
    QCOMPARE(point->arcLength, arcLength);
    QCOMPARE(int(point->segmentIndex), segment);
    QCOMPARE(point->localArcLength, local);
    // A line's parameter runs from 0 to 1 at constant speed, so on a side of length 10 it is the
    // local length divided by 10.
    QCOMPARE(point->parameter, local / 10.0);
    QVERIFY(point->frameValid);

    // Walking the square from (0, 0) counterclockwise.
    const double w = point->arcLength;
    // Each branch handles one side, and neighbouring branches agree at the corners. At w = 10, for
    // instance, both give (10, 0), so it does not matter which of them takes the boundary.
    const geo::NativeVector2D expected = w <= 10 ? geo::NativeVector2D{w, 0}
        : w <= 20                                ? geo::NativeVector2D{10, w - 10}
        : w <= 30                                ? geo::NativeVector2D{30 - w, 10}
                                                 : geo::NativeVector2D{0, 40 - w};
    QVERIFY(closeTo(point->position, expected, 0.0, 1e-12));
}

void TestNativePath::invalidToleranceStillFindsTheSegment()
{
    geo::NativeArcLengthOptions options;
    // Any comparison with a NaN tolerance is false, so a segment search that relied on it alone
    // could miss. The wrapped length 55 - 40 = 15 must still land 5 into the second side, at (10,
    // 5).
    options.absoluteTolerance = kNaN;
    geo::NativeClosure closure;
    closure.mode = 1;
    const geo::NativePath path =
        geo::makeNativePath(lineSegments({{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}), {}, closure, options);
    QCOMPARE(int(path.status), 0);
    const std::optional<geo::NativePathPoint> point = geo::evaluateAtArcLength(path, 55.0, geo::WrapArcLength);
    QCOMPARE(int(point->segmentIndex), 1);
    QCOMPARE(point->arcLength, 15.0);
    QVERIFY(closeTo(point->position, {10, 5}, 0.0, 1e-12));
}

// The line runs along (3, 4) with length 5, so its tangent is (0.6, 0.8), and 2 along it from (1,
// 1) is (2.2, 2.6). A straight line has no curvature, hence the zeros for both curvature vectors.
void TestNativePath::lineFrame()
{
    const geo::NativePath path = openPath(lineSegments({{1, 1}, {4, 5}}));
    const std::optional<geo::NativePathPoint> point = geo::evaluateAtArcLength(path, 2.0);
    QVERIFY(point && point->frameValid);
    QVERIFY(closeTo(point->tangent, {0.6, 0.8}, 1e-15));
    QCOMPARE(point->curvatureVector.x, 0.0);
    QCOMPARE(point->curvatureVector.y, 0.0);
    QCOMPARE(point->curvatureVectorRate.x, 0.0);
    QCOMPARE(point->curvatureVectorRate.y, 0.0);
    QVERIFY(closeTo(point->position, {2.2, 2.6}, 1e-15));
    QVERIFY(geo::allFinite(*point));
    geo::NativePathPoint broken = *point;
    // Spoiling one component of the last derivative shows that the finiteness check reaches as far
    // as the curvature rate.
    broken.curvatureVectorRate.y = kNaN;
    QVERIFY(!geo::allFinite(broken));

    const geo::NativePath end = openPath(lineSegments({{0, 0}, {1, 0}, {1, 2}}));
    // Without a mode the lookup clamps, so a length beyond the end stays on the last segment at
    // parameter 1.
    const std::optional<geo::NativePathPoint> past = geo::evaluateAtArcLength(end, end.totalLength + 1.0);
    QCOMPARE(int(past->segmentIndex), 1);
    QCOMPARE(past->parameter, 1.0);
}

// On a circle the curvature vector points to the centre with magnitude 1 / radius, here 0.5.
// Radius 2 times sweep 2 gives length 4, so the samples include both ends of the arc.
void TestNativePath::circleFrame()
{
    const geo::NativeVector2D center{1.0, -2.0};
    const geo::NativePath path = openPath({geo::NativeSegment(geo::makeNativeCircleArc(center, 2.0, 0.3, 2.0))});
    for (double s : {0.0, 1.3, 4.0}) {
        const std::optional<geo::NativePathPoint> point = geo::evaluateAtArcLength(path, s);
        QVERIFY(point && point->frameValid);
        const geo::NativeVector2D inward = unit(center - point->position);
        QVERIFY(closeTo(point->curvatureVector, 0.5 * inward, 1e-12));
        QVERIFY(std::fabs(geo::dot2d(point->tangent, inward)) <= 1e-12);
    }
}

void TestNativePath::frameMatchesDifferences_data()
{
    QTest::addColumn<geo::NativePrimitive>("primitive");
    QTest::newRow("ellipse arc") << sampleEllipseArc();
    QTest::newRow("cubic") << sampleCubic();
    QTest::newRow("quintic") << sampleQuintic();
}

// Central differences over arc length serve as the reference: the derivative of the tangent is the
// curvature vector, and the derivative of that is its rate. Their error shrinks with h squared,
// which the relative tolerance of 1e-4 leaves room for.
void TestNativePath::frameMatchesDifferences()
{
    QFETCH(geo::NativePrimitive, primitive);
    const geo::NativePath path = openPath({geo::NativeSegment(primitive)});
    QCOMPARE(int(path.status), 0);
    const double h = 1e-4;
    // The fractions stay away from the ends so that s - h and s + h both lie inside the path. A
    // clamped neighbour would shorten the step and spoil the difference quotient.
    for (double fraction : {0.2, 0.5, 0.85}) {
        const double s = fraction * path.totalLength;
        const auto at = geo::evaluateAtArcLength(path, s);
        const auto before = geo::evaluateAtArcLength(path, s - h);
        const auto after = geo::evaluateAtArcLength(path, s + h);
        QVERIFY(at && before && after && at->frameValid);
        // The tangent has to be the normalised first derivative by parameter, which ties the frame
        // to the raw derivatives returned with it.
        QVERIFY(closeTo(at->tangent, unit(at->derivatives.first), 1e-15));
        // The lookup lands where the reference places that arc length.
        QVERIFY(std::fabs(referenceLength(primitive, 0.0, at->parameter) - s) <= 1e-7);
        const geo::NativeVector2D dT = (after->tangent - before->tangent) / (2 * h);
        const geo::NativeVector2D dK = (after->curvatureVector - before->curvatureVector) / (2 * h);
        QVERIFY2(closeTo(at->curvatureVector, dT, 1e-4, 1e-9),
                 qPrintable(QStringLiteral("K (%1, %2) against (%3, %4)").arg(at->curvatureVector.x).arg(at->curvatureVector.y).arg(dT.x).arg(dT.y)));
        QVERIFY2(closeTo(at->curvatureVectorRate, dK, 1e-4, 1e-9),
                 qPrintable(QStringLiteral("dK (%1, %2) against (%3, %4)").arg(at->curvatureVectorRate.x).arg(at->curvatureVectorRate.y).arg(dK.x).arg(dK.y)));
    }
}

// The moc output is included below because the Q_OBJECT class is defined in a source file rather
// than a header.
INKVANE_TEST_MAIN(TestNativePath)
#include "tst_nativepath.moc"
