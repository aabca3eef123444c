/*
 * Exercises the assembly of routed polygons from native source paths, end to end through
 * geo::assembleRoutedPaths and one step at a time through candidate enumeration, candidate
 * insertion and the exact cover. Tests that need limits start from the common assemblerOptions()
 * and change at most one of them, so a different outcome can be traced to that limit. Sources and
 * polygons are small hand-made figures in millimetres, with gaps placed clearly on one side or the
 * other of a tolerance. The test class holds no state, so the slots can run alone or in any order.
 */
#include "common/TestMain.h"

#include "PlannerGeometrySupport.h"

#include "planning/native/assembly/NativeAssemblyCandidateSearch.h"
#include "planning/native/assembly/NativeRoutedPathAssembly.h"
#include "planning/native/geometry/NativeSpan.h"
#include "planning/native/routing/NativePathRouting.h"

#include <QPolygonF>

#include <cmath>
#include <limits>

using namespace PlannerGeometryTest;

namespace {

using AssemblyCode = geo::NativeRoutedAssemblyErrorCode;
constexpr std::uint64_t kNone = ~std::uint64_t(0);

// The geometry below is tuned to these values: with maxStitchGapMm at 0.1 a gap of 0.05 is bridged
// and one of 0.3 is not, and with closureTolerance at 0.01 ends 0.005 apart count as closed while
// ends 0.05 apart do not. Changing either number means rechecking the coordinates of the tests.
// The search limits are roomy enough that a test has to lower one to reach it.
geo::NativeRoutedPathAssemblerOptions assemblerOptions()
{
    geo::NativeRoutedPathAssemblerOptions options;
    options.maxStitchGapMm = 0.1;
    options.routing.maxDeviation = 0.1;
    options.routing.closureTolerance = 0.01;
    options.routing.lengthAbsoluteTolerance = 0.1;
    options.routing.lengthRelativeTolerance = 0.001;
    options.routing.maxSamples = 64;
    options.routing.samplesPerSegment = 16;
    options.routing.refinementIterations = 24;
    options.maxChainLength = 8;
    options.maxCandidatesPerRoute = 16;
    options.searchNodeLimit = 10000;
    options.gapDiagnosisSourceLimit = 8;
    return options;
}

QPolygonF polygon(const std::vector<QPointF> &points)
{
    QPolygonF result;
    for (const QPointF &p : points)
        result << p;
    return result;
}

// Gives pieces + 1 evenly spaced points, both ends included, so pieces must be at least 1. From x
// = 0 to 20 with 8 pieces the step is 2.5, which puts a vertex at x = 10, where the first source
// of the chain tests ends.
QPolygonF straight(QPointF from, QPointF to, int pieces = 4)
{
    QPolygonF result;
    for (int i = 0; i <= pieces; ++i)
        result << from + (to - from) * (double(i) / pieces);
    return result;
}

// Row j belongs to source j, with the path as given in column 0 and the same path walked backwards
// in column 1. Each entry also carries the start and end point of its own direction, so the two
// columns have these swapped.
geo::OrientedSourceTable orientedTable(const std::vector<geo::NativePath> &sources)
{
    geo::OrientedSourceTable table(sources.size());
    for (std::size_t j = 0; j < sources.size(); ++j) {
        const geo::NativePath &source = sources[j];
        // A closed source is skipped but keeps its row with default entries; dropping the row
        // would shift the later ones away from their source index.
        if (source.isClosed())
            continue;
        // A span from the full length down to 0 yields the reversed path. Its result is
        // dereferenced unchecked below, so the helper is only for sources whose full span can be
        // extracted.
        const geo::NativeSpanResult reversed = geo::extractSpan(source, source.totalLength, 0.0);
        const auto ends = [](const geo::NativePath &p) {
            return std::make_pair(p.sampleAt(0.0)->position, p.sampleAt(p.totalLength)->position);
        };
        table[j][0] = geo::OrientedSource{source, j, false, ends(source).first, ends(source).second};
        table[j][1] = geo::OrientedSource{*reversed.path, j, true, ends(*reversed.path).first,
                                          ends(*reversed.path).second};
    }
    return table;
}

// Runs the enumeration alone, for polygon index 0, so that a test can look at the candidate list
// and its limit flag directly. The stitch gap limit doubles as the tolerance for how far a chain's
// ends may lie from the polygon's ends.
geo::AssemblyCandidateList candidatesFor(const QPolygonF &routed, const std::vector<geo::NativePath> &sources,
                                         const geo::NativeRoutedPathAssemblerOptions &options)
{
    return geo::enumerateCandidates(0, routed, options.maxStitchGapMm, sources, orientedTable(sources), options);
}

// Fills in nothing but the chain, which is enough for the tests of insertCandidate() and
// exactCover(); such a candidate has no geometry and is no use to the assembler.
geo::AssemblyCandidate chainCandidate(const std::vector<std::pair<std::uint64_t, bool>> &links)
{
    geo::AssemblyCandidate candidate;
    for (const auto &[source, reversed] : links)
        candidate.report.chain.push_back({source, reversed});
    return candidate;
}

} // namespace

class TestNativeRoutedAssembly : public QObject
{
    Q_OBJECT
private slots:
    void emptyIsValid();
    void invalidOptionsText();
    void moreRoutedThanSources();
    void badRoutedPolygon_data();
    void badRoutedPolygon();
    void stitchedChain();
    void gapTooWide();
    void gapTooWideWithManySources();
    void unaccountedSource();
    void routingConflictBecomesMissingAssembly();
    void searchLimitFromSecondCandidate();
    void closedPolygonGetsNoChain();
    void wholeSourceIsNoChain();
    void chainReachingEndIsNotExtended();
    void chainMatchedReversedIsRejected();
    void duplicateCandidateDropped();
    void chainLengthOneGivesNoChains();
    void twoCovers();
    void noPolygonsNoCover();
};

// Having nothing to assemble is a success with empty results, not an error.
void TestNativeRoutedAssembly::emptyIsValid()
{
    const geo::NativeRoutedPathAssembly result = geo::assembleRoutedPaths({}, {}, assemblerOptions());
    QVERIFY(result.isValid());
    QCOMPARE(geo::toString(result), std::string("NativeRoutedPathAssembly{valid=true,paths=0,reports=0,errors=[]}"));
}

void TestNativeRoutedAssembly::invalidOptionsText()
{
    geo::NativeRoutedPathAssemblerOptions options = assemblerOptions();
    // The inputs are the empty ones that succeed in emptyIsValid(), so the options have to be
    // checked even when there is no work to do.
    options.gapDiagnosisSourceLimit = 1;
    const geo::NativeRoutedPathAssembly result = geo::assembleRoutedPaths({}, {}, options);
    QCOMPARE(result.errors.size(), std::size_t(1));
    QCOMPARE(geo::toString(result.errors[0]),
             std::string("NativeRoutedAssemblyError{code=InvalidOptions,routed=none,source=none,observedMm=0,"
                         "allowedMm=0}"));
}

// Three polygons cannot each get a source of their own out of two. The fault belongs to the whole
// call, so both indices stay "none", and the two millimetre fields carry the counts instead:
// observedMm=3 polygons against allowedMm=2 sources.
void TestNativeRoutedAssembly::moreRoutedThanSources()
{
    const geo::NativePath line = polyline({{0, 0}, {10, 0}});
    const QPolygonF routed = straight({0, 0}, {10, 0});
    const geo::NativeRoutedPathAssembly result =
        geo::assembleRoutedPaths({line, line}, {routed, routed, routed}, assemblerOptions());
    QCOMPARE(result.errors.size(), std::size_t(1));
    QCOMPARE(geo::toString(result.errors[0]),
             std::string("NativeRoutedAssemblyError{code=SplitSourcePathUnsupported,routed=none,source=none,"
                         "observedMm=3,allowedMm=2,detail=More routed polygons than immutable source paths would "
                         "require splitting}"));
}

// Qt Test pairs this slot with badRoutedPolygon() by the _data suffix and runs that once per row.
// The codes travel as int, which needs no meta-type declaration of its own.
void TestNativeRoutedAssembly::badRoutedPolygon_data()
{
    QTest::addColumn<QPolygonF>("routed");
    QTest::addColumn<int>("code");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    QTest::newRow("no points") << QPolygonF() << int(AssemblyCode::EmptyRoutedPolygon);
    QTest::newRow("one point") << polygon({{1, 1}}) << int(AssemblyCode::DegenerateRoutedPolygon);
    // This polygon is wrong in two ways, a single point and a NaN; the expected code fixes that
    // the coordinate check comes before the degeneracy check.
    QTest::newRow("one NaN point") << polygon({{nan, 1}}) << int(AssemblyCode::NonFiniteRoutedCoordinate);
    // Two distinct, finite points are not enough: at 0.05 mm in length the polygon still counts as
    // degenerate.
    QTest::newRow("too short") << polygon({{0, 0}, {0.05, 0}}) << int(AssemblyCode::DegenerateRoutedPolygon);
}

// The source is a good 10 mm line, so the polygon alone causes the error. A failed assembly must
// leave paths and reports empty rather than partly filled.
void TestNativeRoutedAssembly::badRoutedPolygon()
{
    QFETCH(QPolygonF, routed);
    QFETCH(int, code);
    const geo::NativeRoutedPathAssembly result =
        geo::assembleRoutedPaths({polyline({{0, 0}, {10, 0}})}, {routed}, assemblerOptions());
    QCOMPARE(result.errors.size(), std::size_t(1));
    QCOMPARE(int(result.errors[0].code), code);
    QCOMPARE(result.errors[0].routed, 0u);
    QVERIFY(result.paths.empty() && result.reports.empty());
}

// The first source ends at x = 10 and the second starts at x = 10.05, a gap of 0.05 within the
// allowed 0.1, so the two are joined into one path for the single polygon.
void TestNativeRoutedAssembly::stitchedChain()
{
    const std::vector<geo::NativePath> sources{polyline({{0, 0}, {10, 0}}), polyline({{10.05, 0}, {20, 0}})};
    const geo::NativeRoutedPathAssembly result =
        geo::assembleRoutedPaths(sources, {straight({0, 0}, {20, 0}, 8)}, assemblerOptions());
    QVERIFY2(result.isValid(), geo::toString(result).c_str());
    QCOMPARE(result.paths.size(), std::size_t(1));
    const geo::NativeRoutedAssemblyReport &report = result.reports[0];
    QVERIFY(!report.wholeSource);
    QCOMPARE(report.chain.size(), std::size_t(2));
    QCOMPARE(report.chain[0].sourceIndex, 0u);
    QCOMPARE(report.chain[1].sourceIndex, 1u);
    QVERIFY(!report.chain[0].reversed && !report.chain[1].reversed);
    QCOMPARE(report.stitches.size(), std::size_t(1));
    const geo::NativeAssemblyStitch &stitch = report.stitches[0];
    // The gap is computed from 10.05 - 10, which is not exactly 0.05 in binary, hence the
    // tolerance. The sums and maxima that follow are compared with the gap itself: with a single
    // stitch they all have to equal it.
    QVERIFY(std::abs(stitch.gapMm - 0.05) <= 1e-12);
    QCOMPARE(stitch.bridgeLengthMm, stitch.gapMm);
    QCOMPARE(report.maxGapMm, stitch.gapMm);
    QCOMPARE(report.totalGapMm, stitch.gapMm);
    QCOMPARE(report.maxStitchMm, stitch.gapMm);
    // Segment 0 is the first source's line, segment 1 the bridge and segment 2 the second source's
    // line.
    QCOMPARE(stitch.segmentIndex, 1u);
    // The stitch is generated geometry between the two sources.
    const geo::NativePath &path = result.paths[0];
    QCOMPARE(path.segments.size(), std::size_t(3));
    QCOMPARE(path.segments[1].provenance.origin, geo::NativeSegmentOrigin::Generated);
    // Only the top 16 bits of the id are pinned here; the lower 48 are free to change.
    QCOMPARE(path.segments[1].provenance.generatedId >> 48, std::uint64_t(0x5354));
    // The bridge counts towards the length: 10 + 0.05 + 9.95 = 20.
    QVERIFY(std::abs(path.totalLength - 20.0) <= 1e-9);
}

// Same layout as stitchedChain() but with a gap of 0.3. Two sources are within
// gapDiagnosisSourceLimit, so the error can name the gap and the limit it broke instead of a plain
// missing assembly.
void TestNativeRoutedAssembly::gapTooWide()
{
    const std::vector<geo::NativePath> sources{polyline({{0, 0}, {10, 0}}), polyline({{10.3, 0}, {20, 0}})};
    const geo::NativeRoutedPathAssembly result =
        geo::assembleRoutedPaths(sources, {straight({0, 0}, {20, 0}, 8)}, assemblerOptions());
    QCOMPARE(result.errors.size(), std::size_t(1));
    const geo::NativeRoutedAssemblyError &error = result.errors[0];
    QCOMPARE(error.code, AssemblyCode::StitchGapExceeded);
    QCOMPARE(error.routed, 0u);
    QVERIFY(std::abs(error.observedMm - 0.3) <= 1e-12);
    QCOMPARE(error.allowedMm, 0.1);
}

// The gap of gapTooWide() again, now with three sources against a diagnosis limit of 2: the cause
// is no longer looked for and the generic code is reported. The extra line at y = 50 has a polygon
// of its own, so polygon 0 remains the only one that fails.
void TestNativeRoutedAssembly::gapTooWideWithManySources()
{
    const std::vector<geo::NativePath> sources{polyline({{0, 0}, {10, 0}}), polyline({{10.3, 0}, {20, 0}}),
                                               polyline({{0, 50}, {10, 50}})};
    geo::NativeRoutedPathAssemblerOptions options = assemblerOptions();
    // 2 is accepted as a limit, whereas 1 would end the call with InvalidOptions, as in
    // invalidOptionsText().
    options.gapDiagnosisSourceLimit = 2;
    const geo::NativeRoutedPathAssembly result = geo::assembleRoutedPaths(
        sources, {straight({0, 0}, {20, 0}, 8), straight({0, 50}, {10, 50})}, options);
    QCOMPARE(result.errors.size(), std::size_t(1));
    QCOMPARE(result.errors[0].code, AssemblyCode::MissingAssembly);
    QCOMPARE(result.errors[0].routed, 0u);
}

// Both polygons find their source, but sources 1 and 3 are left over. One error is expected, for
// the lower index, and its polygon index is unset because no polygon is at fault.
void TestNativeRoutedAssembly::unaccountedSource()
{
    const std::vector<geo::NativePath> sources{polyline({{0, 0}, {10, 0}}), polyline({{0, 50}, {10, 50}}),
                                               polyline({{0, 100}, {10, 100}}), polyline({{0, 150}, {10, 150}})};
    const geo::NativeRoutedPathAssembly result = geo::assembleRoutedPaths(
        sources, {straight({0, 0}, {10, 0}), straight({0, 100}, {10, 100})}, assemblerOptions());
    QCOMPARE(result.errors.size(), std::size_t(1));
    QCOMPARE(result.errors[0].code, AssemblyCode::UnaccountedSourcePath);
    QCOMPARE(result.errors[0].source, 1u);
    QCOMPARE(result.errors[0].routed, kNone);
}

// Both polygons fit source 0 only, and a source can be used once, so no cover exists. The second
// source keeps the counts equal, which lets the routing get as far as the assignment.
void TestNativeRoutedAssembly::routingConflictBecomesMissingAssembly()
{
    const std::vector<geo::NativePath> sources{polyline({{0, 0}, {10, 0}}), polyline({{0, 50}, {30, 50}})};
    const QPolygonF onFirst = straight({0, 0}, {10, 0});
    const geo::NativeRoutedPathAssembly result = geo::assembleRoutedPaths(sources, {onFirst, onFirst},
                                                                          assemblerOptions());
    QCOMPARE(result.errors.size(), std::size_t(1));
    const geo::NativeRoutedAssemblyError &error = result.errors[0];
    QCOMPARE(error.code, AssemblyCode::MissingAssembly);
    QCOMPARE(error.routed, 1u);
    QCOMPARE(error.source, kNone);
    // The detail holds the complete text of the routing result, so a change to that text format
    // breaks this test as well as those of the routing.
    QCOMPARE(error.detail, std::string("NativePathRouting{valid=false,paths=0,matches=0,errors=["
                                       "NativePathRoutingError{code=AssignmentConflict,routed=1,source=none}]}"));
}

void TestNativeRoutedAssembly::searchLimitFromSecondCandidate()
{
    // Two copies of the second half give two different chains.
    const std::vector<geo::NativePath> sources{polyline({{0, 0}, {10, 0}}), polyline({{10, 0}, {20, 0}}),
                                               polyline({{10, 0}, {20, 0}})};
    geo::NativeRoutedPathAssemblerOptions options = assemblerOptions();
    const geo::AssemblyCandidateList all = candidatesFor(straight({0, 0}, {20, 0}, 8), sources, options);
    // The chains are source 0 followed by source 1, and source 0 followed by source 2.
    QCOMPARE(all.candidates.size(), std::size_t(2));
    QVERIFY(!all.limitExceeded);
    options.maxCandidatesPerRoute = 1;
    const geo::AssemblyCandidateList limited = candidatesFor(straight({0, 0}, {20, 0}, 8), sources, options);
    // The first chain stays in the list and the second one only raises the flag.
    QCOMPARE(limited.candidates.size(), std::size_t(1));
    QVERIFY(limited.limitExceeded);
    const geo::NativeRoutedPathAssembly result =
        geo::assembleRoutedPaths(sources, {straight({0, 0}, {20, 0}, 8)}, options);
    QCOMPARE(result.errors.size(), std::size_t(1));
    // A list that was cut short ends the assembly with an error, even though one usable candidate
    // had been found.
    QCOMPARE(result.errors[0].code, AssemblyCode::SearchLimitExceeded);
    QCOMPARE(result.errors[0].routed, 0u);
}

// The polygon's ends are 0.005 apart, inside the closure tolerance of 0.01, so it counts as closed
// and is not built from a chain, although the two sources would follow it exactly.
void TestNativeRoutedAssembly::closedPolygonGetsNoChain()
{
    const std::vector<geo::NativePath> sources{polyline({{0, 0}, {10, 0}, {10, 10}}),
                                               polyline({{10, 10}, {0, 10}, {0, 0.005}})};
    const geo::AssemblyCandidateList list =
        candidatesFor(polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0.005}}), sources, assemblerOptions());
    QVERIFY(list.candidates.empty());
    QVERIFY(!list.limitExceeded);
    // Left open by more than the closure tolerance, the same loop chains.
    const geo::AssemblyCandidateList open =
        candidatesFor(polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0.05}}),
                      {polyline({{0, 0}, {10, 0}, {10, 10}}), polyline({{10, 10}, {0, 10}, {0, 0.05}})},
                      assemblerOptions());
    // With ends 0.05 apart the chain walked backwards also starts and ends within 0.1 of the
    // polygon's ends. A count of one therefore depends on direction being checked too.
    QCOMPARE(open.candidates.size(), std::size_t(1));
    QCOMPARE(open.candidates[0].report.chain.size(), std::size_t(2));
}

// The polygon is the source walked backwards. The single candidate is flagged as a whole source
// and still lists its one link; the same source must not turn up a second time as a chain of
// length one.
void TestNativeRoutedAssembly::wholeSourceIsNoChain()
{
    const std::vector<geo::NativePath> sources{polyline({{0, 0}, {10, 0}, {10, 10}})};
    const geo::AssemblyCandidateList list =
        candidatesFor(polygon({{10, 10}, {10, 0}, {0, 0}}), sources, assemblerOptions());
    QCOMPARE(list.candidates.size(), std::size_t(1));
    QVERIFY(list.candidates[0].report.wholeSource);
    QCOMPARE(list.candidates[0].report.chain.size(), std::size_t(1));
    QVERIFY(list.candidates[0].report.chain[0].reversed);
}

void TestNativeRoutedAssembly::chainReachingEndIsNotExtended()
{
    // The third source starts and ends within the position tolerance of the
    // polygon's end: a longer chain would reach it as well.
    const std::vector<geo::NativePath> sources{polyline({{0, 0}, {10, 0}}), polyline({{10, 0}, {20, 0}}),
                                               polyline({{20, 0}, {20.04, 0}})};
    const geo::AssemblyCandidateList list = candidatesFor(straight({0, 0}, {20, 0}, 8), sources, assemblerOptions());
    // Sources 0 and 1 end at x = 20, and adding source 2 would end at 20.04, also within 0.1. The
    // search stops at the first link that arrives; carrying on would give a second candidate for
    // the same polygon.
    QCOMPARE(list.candidates.size(), std::size_t(1));
    QCOMPARE(list.candidates[0].report.chain.size(), std::size_t(2));
}

void TestNativeRoutedAssembly::chainMatchedReversedIsRejected()
{
    // The polygon runs clockwise round a square whose two halves run
    // counter-clockwise; its ends lie within the position tolerance of both
    // chain ends, so the forward chain is built too, but the routing only
    // matches it reversed.
    const std::vector<geo::NativePath> sources{polyline({{0, 0}, {10, 0}, {10, 10}}),
                                               polyline({{10, 10}, {0, 10}, {0, 0.08}})};
    // The polygon's own ends are 0.06 apart, more than the closure tolerance, so it counts as open
    // and chains are tried at all. The forward chain misses each end by 0.07 and the reversed one
    // by 0.01, both within 0.1.
    const geo::AssemblyCandidateList list = candidatesFor(
        polygon({{0, 0.07}, {0, 5}, {0, 10}, {5, 10}, {10, 10}, {10, 5}, {10, 0}, {5, 0}, {0, 0.01}}), sources,
        assemblerOptions());
    QCOMPARE(list.candidates.size(), std::size_t(1));
    const std::vector<geo::NativeAssemblyChainLink> &chain = list.candidates[0].report.chain;
    QCOMPARE(chain.size(), std::size_t(2));
    // The surviving chain goes from (0, 0.08) back along source 1 to (10, 10), then back along
    // source 0 to the origin, so the order of the sources is swapped as well as their direction.
    QCOMPARE(chain[0].sourceIndex, 1u);
    QVERIFY(chain[0].reversed);
    QCOMPARE(chain[1].sourceIndex, 0u);
    QVERIFY(chain[1].reversed);
}

// The limit is 1 throughout. Repeating a chain when the list is already full must not raise the
// flag, so duplicates have to be recognised before the limit is tested.
void TestNativeRoutedAssembly::duplicateCandidateDropped()
{
    geo::AssemblyCandidateList list;
    geo::insertCandidate(list, chainCandidate({{0, false}, {1, true}}), 1);
    geo::insertCandidate(list, chainCandidate({{0, false}, {1, true}}), 1);
    QCOMPARE(list.candidates.size(), std::size_t(1));
    QVERIFY(!list.limitExceeded);
    // Only the direction of the second link differs, which is enough to make it another chain; it
    // is not stored, and the flag is set.
    geo::insertCandidate(list, chainCandidate({{0, false}, {1, false}}), 1);
    QCOMPARE(list.candidates.size(), std::size_t(1));
    QVERIFY(list.limitExceeded);
}

// These are the sources of stitchedChain(), which need two links. Neither is long enough to cover
// the 20 mm polygon by itself, so a maximum of one link leaves nothing.
void TestNativeRoutedAssembly::chainLengthOneGivesNoChains()
{
    const std::vector<geo::NativePath> sources{polyline({{0, 0}, {10, 0}}), polyline({{10.05, 0}, {20, 0}})};
    geo::NativeRoutedPathAssemblerOptions options = assemblerOptions();
    options.maxChainLength = 1;
    QVERIFY(candidatesFor(straight({0, 0}, {20, 0}, 8), sources, options).candidates.empty());
}

// Each polygon can take source 0 or source 1, listed in opposite order. Of the four combinations
// two use a source twice; candidates 0 and 0 or 1 and 1 use each source once, which makes two
// covers.
void TestNativeRoutedAssembly::twoCovers()
{
    geo::AssemblyCandidateList first;
    first.candidates = {chainCandidate({{0, false}}), chainCandidate({{1, false}})};
    geo::AssemblyCandidateList second;
    second.candidates = {chainCandidate({{1, false}}), chainCandidate({{0, false}})};
    const geo::ExactCoverResult cover = geo::exactCover({first, second}, 2, 1000);
    QCOMPARE(cover.solutionCount, 2u);
    // The choice holds positions in each polygon's candidate list, not source indices, and
    // describes the first cover found.
    QCOMPARE(cover.choice, (std::vector<std::uint64_t>{0, 0}));
    QVERIFY(!cover.limitExceeded);
    // The same search with only 2 nodes allowed runs out, and says so through the flag.
    QVERIFY(geo::exactCover({first, second}, 2, 2).limitExceeded);
}

// With no polygons the one source stays unused, so there is no cover; an empty choice does not
// count as a solution.
void TestNativeRoutedAssembly::noPolygonsNoCover()
{
    const geo::ExactCoverResult cover = geo::exactCover({}, 1, 1000);
    QCOMPARE(cover.solutionCount, 0u);
    QVERIFY(!cover.limitExceeded);
}

// The class with Q_OBJECT is defined in this .cpp, so the moc output has to be included here;
// without it the meta-object would be missing at link time.
INKVANE_TEST_MAIN(TestNativeRoutedAssembly)
#include "tst_nativeroutedassembly.moc"
