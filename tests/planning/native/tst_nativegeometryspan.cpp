/*
 * Checks extractSpan(), which cuts the stretch between two arc-length positions out of a path and
 * returns it as a new path with a code and a message. Helpers build a line, a closed square and a
 * path of mixed curves, and the tests compare pieces, joins, provenance and lengths with those
 * sources. When the start lies beyond the end, a closed path is followed through its seam and an
 * open one is run backwards. A refusal carries no path, so the code is checked before the path is
 * used.
 */
#include "common/TestMain.h"

#include "PlannerGeometrySupport.h"

#include "planning/native/geometry/NativeSpan.h"

#include <cmath>
#include <functional>
#include <limits>

using namespace PlannerGeometryTest;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using PathBuilder = std::function<geo::NativePath()>;

geo::NativePath tenMillimetreLine()
{
    return openPath({geo::NativeLine({0, 0}, {10, 0})});
}

// A closed square of side 25 whose seam join is told apart from its interior joins.
geo::NativePath closedSquare()
{
    // The square starts at (0, 0), so the seam lies there, at arc length 0 and also at 100. Only
    // the seam has MustStop and 0.5, so a test can see which record a span's join was taken from.
    const geo::NativeJoin interior{geo::NativeJoinIntent::AutoClassify, geo::NativeStopPolicy::Default, 0.1};
    const geo::NativeJoin seam{geo::NativeJoinIntent::PreserveCorner, geo::NativeStopPolicy::MustStop, 0.5};
    return openPath({geo::NativeLine({0, 0}, {25, 0}), geo::NativeLine({25, 0}, {25, 25}),
                     geo::NativeLine({25, 25}, {0, 25}), geo::NativeLine({0, 25}, {0, 0})},
                    {interior, interior, interior}, geo::NativeClosure::Closed, seam);
}

geo::NativePath curvyOpenPath()
{
    const geo::NativeJoin first{geo::NativeJoinIntent::RequireSmooth, geo::NativeStopPolicy::AllowLocalBlend, 0.2};
    const geo::NativeJoin second{geo::NativeJoinIntent::PreserveCorner, geo::NativeStopPolicy::MustStop, 0.3};
    return openPath({geo::NativeCubicBezier({0, 0}, {2, 3}, {4, -3}, {6, 0}),
                     geo::NativeCircleArc({6, 2}, 2, -kPi / 2, kPi / 2), geo::NativeLine({8, 2}, {8, 7})},
                    {first, second});
}

} // namespace

Q_DECLARE_METATYPE(PathBuilder)

class TestNativeGeometrySpan : public QObject
{
    Q_OBJECT
private slots:
    void middleOfALine();
    void wholeOpenPathIsCopied();
    void crossesTheSeamOfAClosedPath();
    void seamSpanEndingAtTheSeam_data();
    void seamSpanEndingAtTheSeam();
    void runsBackwardsOnAnOpenPath();
    void boundaryJustBelowZeroIsClamped();
    void refusals_data();
    void refusals();
};

// Arc length along a line is proportional to its parameter, so positions 2 and 7 out of 10 become
// the source parameters 0.2 and 0.7.
void TestNativeGeometrySpan::middleOfALine()
{
    const geo::NativeSpanResult result = geo::extractSpan(tenMillimetreLine(), 2, 7);
    QCOMPARE(int(result.code), 0);
    QCOMPARE(QString::fromStdString(result.message), QString("Native arc-length span extracted exactly"));
    QVERIFY(result.path);
    const geo::NativePath &span = *result.path;
    QCOMPARE(span.segments.size(), std::size_t(1));
    QCOMPARE(span.totalLength, 5.0);
    const auto &line = std::get<geo::NativeLine>(span.segments[0].primitive);
    QVERIFY(line.start == (geo::NativeVec2{2, 0}));
    QVERIFY(line.end == (geo::NativeVec2{7, 0}));
    const geo::NativeSegmentProvenance &provenance = span.segments[0].provenance;
    QVERIFY(provenance.hasSourceRange);
    QCOMPARE(provenance.sourceStart, 0.2);
    QCOMPARE(provenance.sourceEnd, 0.7);
    QCOMPARE(span.closure, geo::NativeClosure::Open);
    QCOMPARE(int(span.statusCode), 0);
}

void TestNativeGeometrySpan::wholeOpenPathIsCopied()
{
    const geo::NativePath path = curvyOpenPath();
    QCOMPARE(int(path.statusCode), 0);
    const geo::NativeSpanResult result = geo::extractSpan(path, 0, path.totalLength);
    QCOMPARE(int(result.code), 0);
    const geo::NativePath &span = *result.path;
    QCOMPARE(span.segments.size(), path.segments.size());
    QCOMPARE(span.totalLength, path.totalLength);
    QCOMPARE(span.segmentStarts, path.segmentStarts);
    for (std::size_t i = 0; i < path.segments.size(); ++i) {
        QCOMPARE(span.segments[i].primitive.index(), path.segments[i].primitive.index());
        // A segment taken whole has no source range; the range marks a piece that was cut.
        QVERIFY(!span.segments[i].provenance.hasSourceRange);
        // The sizes are compared first so that the row loop cannot index past the end. Matching
        // rows show that the span has the same arc-length tables as its source.
        QCOMPARE(span.parametrizations[i].table.size(), path.parametrizations[i].table.size());
        for (std::size_t r = 0; r < path.parametrizations[i].table.size(); ++r) {
            QCOMPARE(span.parametrizations[i].table[r].parameter, path.parametrizations[i].table[r].parameter);
            QCOMPARE(span.parametrizations[i].table[r].arcLength, path.parametrizations[i].table[r].arcLength);
        }
    }
    QCOMPARE(span.joins.size(), std::size_t(2));
    QCOMPARE(span.joins[0].stopPolicy, geo::NativeStopPolicy::AllowLocalBlend);
    QCOMPARE(span.joins[1].blendTolerance, 0.3);
}

// On a closed path a start greater than the end goes forward through the seam: 90 to 100, then 0
// to 10, which makes 20. Position 90 is 15 along the last side, from (0, 25) down to (0, 10).
void TestNativeGeometrySpan::crossesTheSeamOfAClosedPath()
{
    const geo::NativePath square = closedSquare();
    QCOMPARE(square.totalLength, 100.0);
    const geo::NativeSpanResult result = geo::extractSpan(square, 90, 10);
    QCOMPARE(int(result.code), 0);
    const geo::NativePath &span = *result.path;
    QCOMPARE(span.closure, geo::NativeClosure::Open);
    QCOMPARE(span.segments.size(), std::size_t(2));
    QCOMPARE(span.totalLength, 20.0);
    QVERIFY(distance(span.sampleAt(0)->position, {0, 10}) <= 1e-12);
    QVERIFY(distance(span.sampleAt(20)->position, {10, 0}) <= 1e-12);
    QCOMPARE(span.joins.size(), std::size_t(1));
    // The seam has become an interior join of the open span, so its record moves into joins[0],
    // and the span's own seamJoin has zero tolerance.
    QCOMPARE(span.joins[0].stopPolicy, geo::NativeStopPolicy::MustStop);
    QCOMPARE(span.joins[0].blendTolerance, 0.5);
    QCOMPARE(span.seamJoin.blendTolerance, 0.0);
    QCOMPARE(span.segments[0].provenance.sourceElement, std::uint64_t(3));
    QCOMPARE(span.segments[1].provenance.sourceElement, std::uint64_t(0));
}

// 0 and 100 are the same point on the square. An end of 0 is read as 100 and a start of 100 as 0,
// so the first two rows give one piece and no empty second one. From 75 to 25 the last and the
// first side remain whole, with the seam join between them.
void TestNativeGeometrySpan::seamSpanEndingAtTheSeam_data()
{
    QTest::addColumn<double>("start");
    QTest::addColumn<double>("end");
    QTest::addColumn<double>("length");
    QTest::addColumn<int>("segments");
    QTest::newRow("90 to 0") << 90.0 << 0.0 << 10.0 << 1;
    QTest::newRow("100 to 10") << 100.0 << 10.0 << 10.0 << 1;
    QTest::newRow("75 to 25") << 75.0 << 25.0 << 50.0 << 2;
}

void TestNativeGeometrySpan::seamSpanEndingAtTheSeam()
{
    QFETCH(double, start);
    QFETCH(double, end);
    QFETCH(double, length);
    QFETCH(int, segments);
    const geo::NativeSpanResult result = geo::extractSpan(closedSquare(), start, end);
    QCOMPARE(int(result.code), 0);
    QCOMPARE(result.path->totalLength, length);
    QCOMPARE(int(result.path->segments.size()), segments);
    QCOMPARE(result.path->joins.size(), std::size_t(segments - 1));
    if (segments == 2)
        QCOMPARE(result.path->joins[0].stopPolicy, geo::NativeStopPolicy::MustStop);
}

// On an open path a start greater than the end reverses the travel. The span from 7 to 2 begins on
// the second line at (5, 2), passes the corner and stops at (2, 0). The source parameters fall as
// well: from 2 / 5 = 0.4 to 0, then from 1 to 0.4.
void TestNativeGeometrySpan::runsBackwardsOnAnOpenPath()
{
    const geo::NativePath path = polyline({{0, 0}, {5, 0}, {5, 5}});
    const geo::NativeSpanResult result = geo::extractSpan(path, 7, 2);
    QCOMPARE(int(result.code), 0);
    const geo::NativePath &span = *result.path;
    QCOMPARE(span.segments.size(), std::size_t(2));
    QCOMPARE(span.totalLength, 5.0);
    const auto &first = std::get<geo::NativeLine>(span.segments[0].primitive);
    QVERIFY(distance(first.start, {5, 2}) <= 1e-12);
    QVERIFY(distance(first.end, {5, 0}) <= 1e-12);
    const auto &second = std::get<geo::NativeLine>(span.segments[1].primitive);
    QVERIFY(distance(second.start, {5, 0}) <= 1e-12);
    QVERIFY(distance(second.end, {2, 0}) <= 1e-12);
    QCOMPARE(span.segments[0].provenance.sourceStart, 0.4);
    QCOMPARE(span.segments[0].provenance.sourceEnd, 0.0);
    QCOMPARE(span.segments[1].provenance.sourceStart, 1.0);
    QCOMPARE(span.segments[1].provenance.sourceEnd, 0.4);

    // A backwards cubic piece is the reversed sub-curve.
    const geo::NativePath curve = curvyOpenPath();
    // s0 is 80 percent along the cubic and 0.5 lies on the cubic too, so the piece stays within
    // one segment. The tolerances are wider than for lines because the arc length of a cubic is
    // found numerically.
    const double s0 = curve.segmentStarts[0] + 0.8 * curve.parametrizations[0].totalLength;
    const geo::NativeSpanResult back = geo::extractSpan(curve, s0, 0.5);
    QCOMPARE(int(back.code), 0);
    QVERIFY(distance(back.path->sampleAt(0)->position, curve.sampleAt(s0)->position) <= 1e-9);
    QVERIFY(distance(back.path->sampleAt(back.path->totalLength)->position, curve.sampleAt(0.5)->position) <= 1e-9);
    QVERIFY(std::fabs(back.path->totalLength - (s0 - 0.5)) <= 1e-8);
}

// A start of -1e-15 is moved to 0, so the line begins at the origin itself. The rows of refusals()
// show that -1e-3 is refused instead.
void TestNativeGeometrySpan::boundaryJustBelowZeroIsClamped()
{
    const geo::NativeSpanResult result = geo::extractSpan(tenMillimetreLine(), -1e-15, 4);
    QCOMPARE(int(result.code), 0);
    QVERIFY(std::get<geo::NativeLine>(result.path->segments[0].primitive).start == (geo::NativeVec2{0, 0}));
    QCOMPARE(result.path->totalLength, 4.0);
}

void TestNativeGeometrySpan::refusals_data()
{
    QTest::addColumn<PathBuilder>("build");
    QTest::addColumn<double>("start");
    QTest::addColumn<double>("end");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");

    // An end of 1 is also outside a path without length, so code 1 in place of 3 shows that
    // emptiness is checked first.
    QTest::newRow("empty path") << PathBuilder([] { return openPath({}); }) << 0.0 << 1.0 << 1
                                << "Cannot extract a span from an empty native path";
    QTest::newRow("NaN boundary") << PathBuilder(tenMillimetreLine) << kNaN << 1.0 << 2
                                  << "Arc-length span boundaries must be finite";
    QTest::newRow("-1e-3") << PathBuilder(tenMillimetreLine) << -1e-3 << 5.0 << 3
                           << "Arc-length span boundary is outside the native path";
    QTest::newRow("beyond the end") << PathBuilder(tenMillimetreLine) << 1.0 << 10.001 << 3
                                    << "Arc-length span boundary is outside the native path";
    // Equal ends on a closed path are not read as a full lap of 100.
    QTest::newRow("equal ends, closed") << PathBuilder(closedSquare) << 30.0 << 30.0 << 4
                                        << "Arc-length span has zero usable length";
    QTest::newRow("equal ends, open") << PathBuilder(tenMillimetreLine) << 3.0 << 3.0 << 4
                                      << "Arc-length span has zero usable length";
    // The span from 1 to 4 touches only the second line, but the zero-length first line still
    // makes the source unusable.
    QTest::newRow("degenerate source") << PathBuilder([] {
        return openPath({geo::NativeLine({0, 0}, {0, 0}), geo::NativeLine({0, 0}, {5, 0})});
    }) << 1.0 << 4.0 << 6 << "Native path contains a degenerate primitive";
    // The cut at 5 + 1e-10 would leave 1e-10 of the second line. That is too short to keep, and
    // the span is refused rather than returned with one segment fewer.
    QTest::newRow("piece too short to keep") << PathBuilder([] { return polyline({{0, 0}, {5, 0}, {5, 5}}); })
                                             << 1.0 << 5.0 + 1e-10 << 8
                                             << "Native span extraction could not preserve segment topology";
}

void TestNativeGeometrySpan::refusals()
{
    QFETCH(PathBuilder, build);
    QFETCH(double, start);
    QFETCH(double, end);
    QFETCH(int, code);
    QFETCH(QString, message);
    const geo::NativePath path = build();
    const geo::NativeSpanResult result = geo::extractSpan(path, start, end);
    QCOMPARE(int(result.code), code);
    QCOMPARE(QString::fromStdString(result.message), message);
    QVERIFY(!result.path);
}

INKVANE_TEST_MAIN(TestNativeGeometrySpan)
#include "tst_nativegeometryspan.moc"
