/*
 * Exercises the operations that derive a new native path from existing ones: cutting out a span by
 * arc length, transforming, replacing an interior join and concatenating two paths over a bridge.
 * A span reports a code and a message and holds a path only on success, while join replacement and
 * concatenation return an optional. Geometry is mostly checked by looking up positions on the
 * result and on its source at matching arc lengths. Tags on the joins show which join ended up
 * where.
 */
#include "common/TestMain.h"

#include "NativeGeometryTestSupport.h"

#include "firmware/native/NativePathEdits.h"

#include <cmath>
#include <limits>

namespace geo = FirmwareMirror::NativeGeometry;
using namespace NativeGeometryTest;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The tolerance is an absolute distance, and a tolerance of 0.0 demands identical coordinates. A
// NaN coordinate makes the result false.
bool samePoint(geo::NativeVector2D a, geo::NativeVector2D b, double tolerance = 1e-12)
{
    return std::hypot(a.x - b.x, a.y - b.y) <= tolerance;
}

// Dereferences the lookup without a check, so the path must have at least one segment; an empty
// path gives no point.
geo::NativeVector2D positionAt(const geo::NativePath &path, double s)
{
    return geo::evaluateAtArcLength(path, s)->position;
}

// The tag lets a test recognise a join after an edit has moved, reversed or copied it.
geo::NativeJoin taggedJoin(std::uint64_t tag, std::int32_t intent = geo::AutoClassify)
{
    geo::NativeJoin join;
    join.tag = tag;
    join.intent = intent;
    return join;
}

// Three lines of 4, 4 and 2 mm with tagged joins.
geo::NativePath openTen()
{
    // The segments start at 0, 4 and 8, and the total length is 10. Tag 1 sits at the corner (4,
    // 0) and tag 2 at (4, 4).
    return openPath(lineSegments({{0, 0}, {4, 0}, {4, 4}, {6, 4}}), {taggedJoin(1), taggedJoin(2)});
}

// A path that mixes kinds, all joins tangent: line, quarter circle, cubic.
geo::NativePath mixedPath()
{
    std::vector<geo::NativeSegment> segments;
    segments.emplace_back(geo::makeNativeLine({0, 0}, {5, 0}));
    // Centre (5, 3) and radius 3 put the start of the arc at (5, 0), heading along +x, and its end
    // at (8, 3), heading along +y. The cubic's first control leg, from (8, 3) to (8, 6), continues
    // in that direction. The arc is 3 * pi / 2 long, about 4.71, so the cubic begins at about
    // 9.71.
    segments.emplace_back(geo::makeNativeCircleArc({5, 3}, 3.0, -kPi / 2, kPi / 2));
    segments.emplace_back(geo::makeNativeCubic({8, 3}, {8, 6}, {4, 7}, {2, 9}));
    return openPath(std::move(segments));
}

} // namespace

// Slots ending in _data supply the rows for the test named before the suffix; the others run once.
class TestNativePathEdits : public QObject
{
    Q_OBJECT

private slots:
    void forwardSpan();
    void backwardSpanIsTheSameReversed();
    void spanThroughTheSeam();
    void spanFollowsCurvedGeometry_data();
    void spanFollowsCurvedGeometry();
    void spanRefusals_data();
    void spanRefusals();
    void spanOfAnInvalidPathKeepsItsStatus();
    void spanBoundsHoldWithAnInvalidTolerance();
    void cutPieceProvenance_data();
    void cutPieceProvenance();
    void wholeSegmentsAreCopied();
    void transformedCopy();
    void joinReplacement();
    void concatenation();
    void concatenationNeedsEqualOptions_data();
    void concatenationNeedsEqualOptions();
};

// From 2 to 5 the span takes the last 2 of the first line and the first 1 of the second, so it
// runs from (2, 0) over (4, 0) to (4, 1). The corner it crosses keeps its join with tag 1, and the
// second join drops out with the geometry around it.
void TestNativePathEdits::forwardSpan()
{
    const geo::NativeSpanResult span = geo::extractArcLengthSpan(openTen(), 2.0, 5.0);
    QCOMPARE(int(span.code), 0);
    QCOMPARE(span.message, std::string("Native arc-length span extracted exactly"));
    QVERIFY(span.path);
    const geo::NativePath &path = *span.path;
    QCOMPARE(path.closure.mode, 0);
    QCOMPARE(path.totalLength, 3.0);
    QCOMPARE(path.segments.size(), std::size_t(2));
    QCOMPARE(path.joins.size(), std::size_t(1));
    QCOMPARE(path.joins[0].tag, std::uint64_t(1));
    QVERIFY(!path.joinCountMismatch);
    QCOMPARE(int(path.status), 0);
    const auto &first = std::get<geo::NativeLine>(path.segments[0].primitive);
    const auto &last = std::get<geo::NativeLine>(path.segments[1].primitive);
    QVERIFY(samePoint(first.start, {2, 0}));
    QVERIFY(samePoint(first.end, {4, 0}));
    QVERIFY(samePoint(last.start, {4, 0}));
    QVERIFY(samePoint(last.end, {4, 1}));
    QCOMPARE(path.startLengths[1], 2.0);
}

// On an open path a start beyond the end means travelling backwards. The pieces and the joins
// between them then come in reverse order, so the tags read 2, 1 instead of 1, 2.
void TestNativePathEdits::backwardSpanIsTheSameReversed()
{
    const geo::NativePath source = openTen();
    const geo::NativeSpanResult forward = geo::extractArcLengthSpan(source, 2.0, 9.0);
    const geo::NativeSpanResult backward = geo::extractArcLengthSpan(source, 9.0, 2.0);
    QCOMPARE(int(backward.code), 0);
    QCOMPARE(backward.path->totalLength, 7.0);
    QCOMPARE(backward.path->segments.size(), std::size_t(3));
    QCOMPARE(backward.path->joins[0].tag, std::uint64_t(2));
    QCOMPARE(backward.path->joins[1].tag, std::uint64_t(1));
    // A point at s on the backward span must match the point at 7 - s on the forward one. The
    // steps of 0.1 cover both ends and the pieces of length 1, 4 and 2 in between.
    for (int i = 0; i <= 70; ++i) {
        const double s = i / 10.0;
        QVERIFY2(samePoint(positionAt(*backward.path, s), positionAt(*forward.path, 7.0 - s), 1e-9),
                 qPrintable(QStringLiteral("s = %1").arg(s)));
    }
    // Within two segments as well.
    const geo::NativeSpanResult shortSpan = geo::extractArcLengthSpan(source, 5.0, 2.0);
    // The span from 5 back to 2 crosses one corner, so it begins at (4, 1) and ends at (2, 0).
    QCOMPARE(shortSpan.path->totalLength, 3.0);
    QVERIFY(samePoint(positionAt(*shortSpan.path, 0.0), {4, 1}));
    QVERIFY(samePoint(positionAt(*shortSpan.path, 3.0), {2, 0}));
}

// On a closed path a start beyond the end runs forward through the seam rather than backwards.
// From 35 to 5 that is 40 - 35 + 5 = 10 of length. The result is open, and the seam's join, tag
// 77, becomes its single interior join.
void TestNativePathEdits::spanThroughTheSeam()
{
    const geo::NativePath source = square(10.0, taggedJoin(77));
    const geo::NativeSpanResult span = geo::extractArcLengthSpan(source, 35.0, 5.0);
    QCOMPARE(int(span.code), 0);
    const geo::NativePath &path = *span.path;
    QCOMPARE(path.totalLength, 10.0);
    QCOMPARE(path.closure.mode, 0);
    QCOMPARE(path.segments.size(), std::size_t(2));
    QCOMPARE(path.joins.size(), std::size_t(1));
    QCOMPARE(path.joins[0].tag, std::uint64_t(77));
    QVERIFY(samePoint(positionAt(path, 0.0), {0, 5}));
    QVERIFY(samePoint(positionAt(path, 5.0), {0, 0}));
    QVERIFY(samePoint(positionAt(path, 10.0), {5, 0}));

    // Forward on a closed path stays inside it.
    const geo::NativeSpanResult inside = geo::extractArcLengthSpan(source, 5.0, 35.0);
    // From 5 to 35 the seam is not crossed, and the four pieces are 5, 10, 10 and 5 long.
    QCOMPARE(inside.path->totalLength, 30.0);
    QCOMPARE(inside.path->segments.size(), std::size_t(4));
}

// The arc covers roughly 5 to 9.71, so the rows cross the first join, cross the second one, stay
// inside the cubic, and go backwards over both joins.
void TestNativePathEdits::spanFollowsCurvedGeometry_data()
{
    QTest::addColumn<double>("s0");
    QTest::addColumn<double>("s1");
    QTest::newRow("line into arc") << 2.0 << 7.0;
    QTest::newRow("arc into cubic") << 6.0 << 12.0;
    QTest::newRow("inside the cubic") << 10.0 << 11.5;
    QTest::newRow("backwards over all") << 13.0 << 1.0;
}

void TestNativePathEdits::spanFollowsCurvedGeometry()
{
    QFETCH(double, s0);
    QFETCH(double, s1);
    const geo::NativePath source = mixedPath();
    QCOMPARE(int(source.status), 0);
    const geo::NativeSpanResult span = geo::extractArcLengthSpan(source, s0, s1);
    QCOMPARE(int(span.code), 0);
    const double length = std::fabs(s1 - s0);
    // Arc length on the cubic has no closed form and is found numerically, so the length is
    // compared with a tolerance instead of exactly. The positions below are allowed a little more.
    QVERIFY2(std::fabs(span.path->totalLength - length) <= 1e-8,
             qPrintable(QString::number(span.path->totalLength, 'g', 17)));
    // A backward span starts at s0 and moves towards smaller lengths, so its point at s
    // corresponds to s0 - s on the source.
    const double direction = s1 > s0 ? 1.0 : -1.0;
    for (int i = 0; i <= 50; ++i) {
        const double s = length * i / 50.0;
        QVERIFY2(samePoint(positionAt(*span.path, s), positionAt(source, s0 + direction * s), 1e-7),
                 qPrintable(QStringLiteral("s = %1").arg(s)));
    }
}

// Non-finite bounds give code 2, bounds outside the path code 3, and a span without length code 4.
// Rounding noise is forgiven: 10 + 1e-12 is clamped to 10, which leaves a zero span when the other
// bound is 10 too, and -1e-12 is clamped to 0 and succeeds.
void TestNativePathEdits::spanRefusals_data()
{
    QTest::addColumn<double>("s0");
    QTest::addColumn<double>("s1");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    const QString outside = QStringLiteral("Arc-length span boundary is outside the native path");
    QTest::newRow("below") << -1.0 << 5.0 << 3 << outside;
    QTest::newRow("above") << 2.0 << 10.5 << 3 << outside;
    QTest::newRow("NaN") << kNaN << 5.0 << 2 << QStringLiteral("Arc-length span boundaries must be finite");
    QTest::newRow("infinite") << 1.0 << std::numeric_limits<double>::infinity() << 2
                              << QStringLiteral("Arc-length span boundaries must be finite");
    QTest::newRow("equal") << 4.0 << 4.0 << 4 << QStringLiteral("Arc-length span has zero usable length");
    QTest::newRow("both clamped to the end") << 10.0 << 10.0 + 1e-12 << 4
                                            << QStringLiteral("Arc-length span has zero usable length");
    QTest::newRow("tiny below clamps") << -1e-12 << 5.0 << 0 << QStringLiteral("Native arc-length span extracted exactly");
}

void TestNativePathEdits::spanRefusals()
{
    QFETCH(double, s0);
    QFETCH(double, s1);
    QFETCH(int, code);
    QFETCH(QString, message);
    const geo::NativeSpanResult span = geo::extractArcLengthSpan(openTen(), s0, s1);
    QCOMPARE(int(span.code), code);
    QCOMPARE(QString::fromStdString(span.message), message);
    QCOMPARE(span.path.has_value(), code == 0);
    // The one successful row runs from the clamped 0 to 5, hence the fixed length and start point.
    if (span.path) {
        QCOMPARE(span.path->totalLength, 5.0);
        QVERIFY(samePoint(positionAt(*span.path, 0.0), {0, 0}));
    }

    // The upper bound 1.0 also lies outside a path of length 0, but the empty path is what gets
    // reported.
    const geo::NativeSpanResult empty = geo::extractArcLengthSpan(openPath({}), 0.0, 1.0);
    QCOMPARE(int(empty.code), 1);
    QCOMPARE(empty.message, std::string("Cannot extract a span from an empty native path"));
}

// The span from 1 to 2 lies wholly within the first line and never touches the gap. It is refused
// all the same, since the validity of the whole source comes first, and the path's own status and
// message are passed on.
void TestNativePathEdits::spanOfAnInvalidPathKeepsItsStatus()
{
    std::vector<geo::NativeSegment> segments = lineSegments({{0, 0}, {5, 0}});
    segments.emplace_back(geo::makeNativeLine({5, 1}, {9, 1}));
    const geo::NativeSpanResult span = geo::extractArcLengthSpan(openPath(std::move(segments)), 1.0, 2.0);
    QCOMPARE(int(span.code), 5);
    QCOMPARE(span.message, std::string("Native path contains a disconnected interior join"));
    QVERIFY(!span.path);
}

// Comparisons with a NaN tolerance are false, so bounds checked only against it could let anything
// pass or refuse everything. An outside bound, an empty span and a good span must still be told
// apart.
void TestNativePathEdits::spanBoundsHoldWithAnInvalidTolerance()
{
    geo::NativeArcLengthOptions options;
    options.absoluteTolerance = kNaN;
    const geo::NativePath path = geo::makeNativePath(lineSegments({{0, 0}, {4, 0}, {4, 6}}), {}, {}, options);
    QCOMPARE(int(geo::extractArcLengthSpan(path, -1.0, 5.0).code), 3);
    QCOMPARE(int(geo::extractArcLengthSpan(path, 3.0, 3.0).code), 4);
    const geo::NativeSpanResult span = geo::extractArcLengthSpan(path, 3.0, 7.0);
    QCOMPARE(int(span.code), 0);
    QCOMPARE(span.path->totalLength, 4.0);
}

void TestNativePathEdits::cutPieceProvenance_data()
{
    QTest::addColumn<bool>("hasRange");
    QTest::addColumn<double>("rangeStart");
    QTest::addColumn<double>("rangeEnd");
    QTest::addColumn<int>("sourceKind");
    QTest::addColumn<bool>("forward");
    QTest::addColumn<bool>("expectRange");
    QTest::addColumn<double>("expectStart");
    QTest::addColumn<double>("expectEnd");
    QTest::newRow("fresh line") << false << 0.0 << 1.0 << 0 << true << true << 1.0 / 3 << 2.0 / 3;
    QTest::newRow("fresh line backwards") << false << 0.0 << 1.0 << 0 << false << true << 2.0 / 3 << 1.0 / 3;
    QTest::newRow("ranged") << true << 0.5 << 0.8 << 0 << true << true << 0.6 << 0.7;
    QTest::newRow("other source kind") << false << 0.0 << 1.0 << 3 << true << false << 0.0 << 1.0;
}

void TestNativePathEdits::cutPieceProvenance()
{
    QFETCH(bool, hasRange);
    QFETCH(double, rangeStart);
    QFETCH(double, rangeEnd);
    QFETCH(int, sourceKind);
    QFETCH(bool, forward);
    QFETCH(bool, expectRange);
    QFETCH(double, expectStart);
    QFETCH(double, expectEnd);
    geo::NativeSegment line(geo::makeNativeLine({0, 0}, {3, 0}));
    line.provenance.hasRange = hasRange;
    line.provenance.rangeStart = rangeStart;
    line.provenance.rangeEnd = rangeEnd;
    line.provenance.sourceKind = sourceKind;
    // The index and the extra values are arbitrary markers that a cut must carry over unchanged.
    line.provenance.sourceIndex = 42;
    line.provenance.extra = {7, 8, 9};
    const geo::NativeSpanResult span = geo::extractArcLengthSpan(openPath({line}), forward ? 1.0 : 2.0, forward ? 2.0 : 1.0);
    QCOMPARE(int(span.code), 0);
    const geo::NativeSourceProvenance &p = span.path->segments[0].provenance;
    QCOMPARE(p.hasRange, expectRange);
    // QCOMPARE on doubles allows a small relative difference, which absorbs the rounding in values
    // such as 0.6. An expected 0.0 has no such slack.
    QCOMPARE(p.rangeStart, expectStart);
    QCOMPARE(p.rangeEnd, expectEnd);
    QCOMPARE(p.sourceKind, sourceKind);
    QCOMPARE(p.sourceIndex, std::uint64_t(42));
    QCOMPARE(p.extra[2], std::uint64_t(9));
}

// The span from 1 to 10 cuts only the first line; the other two are taken whole. A whole segment
// keeps its provenance untouched and gains no range, while the cut one is given a range.
void TestNativePathEdits::wholeSegmentsAreCopied()
{
    std::vector<geo::NativeSegment> segments = lineSegments({{0, 0}, {4, 0}, {4, 4}, {6, 4}});
    segments[1].provenance.sourceIndex = 5;
    const geo::NativePath source = openPath(std::move(segments));
    const geo::NativeSpanResult span = geo::extractArcLengthSpan(source, 1.0, 10.0);
    QCOMPARE(span.path->segments.size(), std::size_t(3));
    const geo::NativeSourceProvenance &middle = span.path->segments[1].provenance;
    QVERIFY(!middle.hasRange);
    QCOMPARE(middle.sourceIndex, std::uint64_t(5));
    QVERIFY(span.path->segments[0].provenance.hasRange);
    QVERIFY(!span.path->segments[2].provenance.hasRange);
}

// Rotation and translation preserve lengths, so the same arc length must find the mapped point on
// the moved path. The circle arc also has to remain an arc instead of being turned into another
// kind of curve.
void TestNativePathEdits::transformedCopy()
{
    const geo::NativePath source = mixedPath();
    const geo::NativeAffineTransform m = geo::composeTransforms(geo::NativeAffineTransform::rotation(0.6),
                                                                geo::NativeAffineTransform::translation(3, -1));
    const geo::NativePath moved = geo::transformNativePath(source, m);
    QCOMPARE(int(moved.status), 0);
    QCOMPARE(moved.segments.size(), source.segments.size());
    QVERIFY(std::holds_alternative<geo::NativeCircleArc>(moved.segments[1].primitive));
    QVERIFY(std::fabs(moved.totalLength - source.totalLength) <= 1e-9);
    for (double s : {0.0, 3.0, 7.5, 11.0, source.totalLength})
        QVERIFY(samePoint(positionAt(moved, s), m.map(positionAt(source, s)), 1e-9));

    // A transform that holds a NaN keeps every primitive as it was.
    geo::NativeAffineTransform broken;
    broken.m21 = kNaN;
    const geo::NativePath same = geo::transformNativePath(source, broken);
    QCOMPARE(same.totalLength, source.totalLength);
    // The tolerance is zero because the primitives are expected to be unchanged, not merely close.
    QVERIFY(samePoint(positionAt(same, 9.0), positionAt(source, 9.0), 0.0));
}

// The edit works on a copy: the result holds the new join at index 1, while the source still has
// tag 2 there. Geometry and length do not change.
void TestNativePathEdits::joinReplacement()
{
    const geo::NativePath source = openTen();
    const std::optional<geo::NativePath> replaced = geo::withInteriorJoin(source, 1, taggedJoin(9, geo::PreserveCorner));
    QVERIFY(replaced);
    QCOMPARE(replaced->joins[0].tag, std::uint64_t(1));
    QCOMPARE(replaced->joins[1].tag, std::uint64_t(9));
    QCOMPARE(replaced->joins[1].intent, std::int32_t(geo::PreserveCorner));
    QCOMPARE(replaced->totalLength, source.totalLength);
    QCOMPARE(source.joins[1].tag, std::uint64_t(2));
    // Two joins have the indices 0 and 1, so index 2 is out of range and gives no path.
    QVERIFY(!geo::withInteriorJoin(source, 2, taggedJoin(9)));
}

void TestNativePathEdits::concatenation()
{
    const geo::NativePath a = openTen();
    const geo::NativePath b = openPath(lineSegments({{9, 4}, {9, 0}, {12, 0}}), {taggedJoin(3)});
    const geo::NativeSegment bridge(geo::makeNativeLine({6, 4}, {9, 4}));
    // The first argument serves as the prototype for the options, and path A can fill that role
    // itself. The result runs over A, the bridge and B, with the last two arguments as the joins
    // on either side of the bridge.
    const std::optional<geo::NativePath> joined = geo::concatenateNativePaths(a, a, bridge, b, taggedJoin(10), taggedJoin(11));
    QVERIFY(joined);
    QCOMPARE(int(joined->status), 0);
    QCOMPARE(joined->segments.size(), std::size_t(6));
    QCOMPARE(joined->arcSegments.size(), std::size_t(6));
    QCOMPARE(joined->totalLength, 10.0 + 3.0 + 7.0);
    std::vector<std::uint64_t> tags;
    for (const geo::NativeJoin &join : joined->joins)
        tags.push_back(join.tag);
    // A's own joins come first, then the two around the bridge, then B's, in the order of travel.
    QCOMPARE(tags, (std::vector<std::uint64_t>{1, 2, 10, 11, 3}));
    // A is 10 long, so 11.5 lies 1.5 into the bridge that starts at (6, 4).
    QVERIFY(samePoint(positionAt(*joined, 11.5), {7.5, 4}));

    // A bridge that misses B's start is validated as a gap.
    const geo::NativeSegment shortBridge(geo::makeNativeLine({6, 4}, {8, 4}));
    // The bridge ends at (8, 4), one short of B's start at (9, 4). A path is still returned and
    // carries the failure in its status, so a caller has to check both the optional and the
    // status.
    const std::optional<geo::NativePath> gapped = geo::concatenateNativePaths(a, a, shortBridge, b, {}, {});
    QVERIFY(gapped);
    QCOMPARE(int(gapped->status), 5);

    // Without segments B has no start for the bridge to meet, so no path is returned at all.
    QVERIFY(!geo::concatenateNativePaths(a, a, bridge, openPath({}), {}, {}));
}

// The options are compared exactly: two tolerances one representable step apart already prevent
// joining. NaN is unequal to itself, so it fails even when it is set everywhere, whereas an
// unusual but equal value such as 0.0 is accepted.
void TestNativePathEdits::concatenationNeedsEqualOptions_data()
{
    QTest::addColumn<double>("prototypeRelative");
    QTest::addColumn<double>("pathsRelative");
    QTest::addColumn<bool>("joined");
    QTest::newRow("equal") << 1e-10 << 1e-10 << true;
    QTest::newRow("equal, unusual") << 0.0 << 0.0 << true;
    QTest::newRow("next double") << std::nextafter(1e-10, 1.0) << 1e-10 << false;
    QTest::newRow("NaN everywhere") << kNaN << kNaN << false;
}

void TestNativePathEdits::concatenationNeedsEqualOptions()
{
    QFETCH(double, prototypeRelative);
    QFETCH(double, pathsRelative);
    QFETCH(bool, joined);
    geo::NativeArcLengthOptions prototypeOptions;
    prototypeOptions.relativeTolerance = prototypeRelative;
    geo::NativeArcLengthOptions pathOptions;
    pathOptions.relativeTolerance = pathsRelative;
    // The prototype has no segments and contributes only its options. Unlike an empty B, an empty
    // prototype does not prevent the concatenation.
    const geo::NativePath prototype = geo::makeNativePath({}, {}, {}, prototypeOptions);
    const geo::NativePath a = geo::makeNativePath(lineSegments({{0, 0}, {6, 4}}), {}, {}, pathOptions);
    const geo::NativePath b = geo::makeNativePath(lineSegments({{9, 4}, {9, 0}}), {}, {}, pathOptions);
    const geo::NativeSegment bridge(geo::makeNativeLine({6, 4}, {9, 4}));
    const std::optional<geo::NativePath> result = geo::concatenateNativePaths(prototype, a, bridge, b, {}, {});
    QCOMPARE(result.has_value(), joined);
    // The joined path must carry the prototype's options, so later edits on it compare against the
    // same values.
    if (result)
        QVERIFY(result->arcLengthOptions == prototypeOptions);
}

// The class is declared in this source file, so its moc output has to be included after it.
INKVANE_TEST_MAIN(TestNativePathEdits)
#include "tst_nativepathedits.moc"
