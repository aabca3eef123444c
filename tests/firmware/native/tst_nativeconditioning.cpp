/*
 * Checks the steps that turn a raw list of 2D points into a path: merging repeated points and
 * joining the rest with lines, choosing which points of a polyline to keep, and working out into
 * how many pieces a long line is cut. Slots ending in _data fill a table, and the slot with the
 * same name minus the suffix runs once per row. The other slots check what a table shows badly,
 * such as where lines meet or how far apart kept points lie. The functions are called directly on
 * small inputs that can be worked out by hand, and no state passes between tests.
 */
#include "common/TestMain.h"

#include "firmware/native/NativePolylineConditioning.h"

#include <cmath>
#include <limits>
#include <vector>

namespace geo = FirmwareMirror::NativeGeometry;
using InkvaneNativePath::NativePoint2D;
using Points = std::vector<NativePoint2D>;
using Indices = std::vector<std::uint64_t>;

// QTest keeps table cells as QVariant, so the vector types must be declared as metatypes before
// addColumn and QFETCH can use them. The macro has to stand at global scope.
Q_DECLARE_METATYPE(Points)
Q_DECLARE_METATYPE(Indices)

namespace {

// Ordered comparisons with NaN are false, so a plain test for a value below zero would let it
// pass. That is why the tables give it rows of its own.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// What the streamer passes.
geo::NativeArcLengthOptions streamerOptions()
{
    // Values are matched to members by position, so their order matters. conditioning() reads the
    // 0.03125 back from the finished path as maxParameterStep.
    return {1e-9, 1e-10, 20, 0.03125, 8};
}

InkvaneNativePath::NativeThinningOptions thinningOptions(double tolerance, double duplicate = 0.0, std::uint64_t run = 64)
{
    // The default run of 64 is longer than any list in thinning_data(), so there the run limit
    // cuts nothing and the two distances alone decide.
    return {tolerance, duplicate, run};
}

} // namespace

class TestNativeConditioning : public QObject
{
    Q_OBJECT

private slots:
    void conditioning_data();
    void conditioning();
    void linesFollowTheKeptPoints();
    void inputIsLeftAlone();
    void thinning_data();
    void thinning();
    void runLimitBoundsEveryDroppedStretch();
    void subdivision_data();
    void subdivision();
};

// Status 0 is success, 1 empty input, 2 too few distinct points, 3 a non-finite point and 4 a bad
// tolerance. With status 2 the one distinct point is still counted; with 1, 3 and 4 both counts
// stay 0.
void TestNativeConditioning::conditioning_data()
{
    QTest::addColumn<Points>("points");
    QTest::addColumn<bool>("closed");
    QTest::addColumn<double>("tolerance");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("distinct");
    QTest::addColumn<int>("segments");
    QTest::addColumn<double>("length");

    const QString empty = QStringLiteral("Native path input is empty");
    const QString badTolerance = QStringLiteral("Native path duplicate tolerance is invalid");
    const QString tooFew = QStringLiteral("Native path input has fewer than two distinct points");
    const QString nonFinite = QStringLiteral("Native path input contains a non-finite point");
    // The fifth point repeats the first. Closed, it merges with the start and leaves 4 points and
    // 4 lines; open, it counts as a point of its own, giving 5 points and the same 4 lines.
    const Points square{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}};

    QTest::newRow("exact repeat at tolerance 0") << Points{{0, 0}, {0, 0}, {10, 0}} << false << 0.0 << 0
                                                 << QStringLiteral("success") << 2 << 1 << 10.0;
    // The second point lies 5e-8 from the first, within 1e-7, so the first one stays and the
    // length is the full 10. Keeping the later point would shorten it by 5e-8, which QCOMPARE's
    // relative limit of 1e-12 would notice.
    QTest::newRow("near repeat") << Points{{0, 0}, {5e-8, 0}, {10, 0}} << false << 1e-7 << 0
                                 << QStringLiteral("success") << 2 << 1 << 10.0;
    QTest::newRow("closed square") << square << true << 0.0 << 0 << QStringLiteral("success") << 4 << 4 << 40.0;
    QTest::newRow("open square") << square << false << 0.0 << 0 << QStringLiteral("success") << 5 << 4 << 40.0;
    // A closed path of two points runs out and back: two lines of length 5 (a 3-4-5 triangle), 10
    // in total.
    QTest::newRow("closed, two points") << Points{{0, 0}, {3, 4}} << true << 1e-7 << 0 << QStringLiteral("success") << 2
                                        << 2 << 10.0;
    // The point before the NaN would have been kept, yet distinct is 0: a failure of this kind
    // reports no partial count.
    QTest::newRow("non-finite after a kept point") << Points{{1, 1}, {kNaN, 0}, {2, 2}} << false << 1e-7 << 3
                                                   << nonFinite << 0 << 0 << 0.0;
    QTest::newRow("infinite y") << Points{{1, 1}, {2, kInf}} << false << 1e-7 << 3 << nonFinite << 0 << 0 << 0.0;
    // This input has two faults, a NaN point and a negative tolerance. Status 4 shows that the
    // tolerance is judged before the points.
    QTest::newRow("negative tolerance") << Points{{0, 0}, {kNaN, 0}} << false << -1.0 << 4 << badTolerance << 0 << 0
                                        << 0.0;
    QTest::newRow("infinite tolerance") << Points{{0, 0}, {1, 0}} << false << kInf << 4 << badTolerance << 0 << 0 << 0.0;
    QTest::newRow("NaN tolerance") << Points{{0, 0}, {1, 0}} << false << kNaN << 4 << badTolerance << 0 << 0 << 0.0;
    QTest::newRow("no points") << Points{} << false << 1e-7 << 1 << empty << 0 << 0 << 0.0;
    // Again two faults at once: an empty list is reported ahead of the bad tolerance. The order is
    // therefore empty, tolerance, points.
    QTest::newRow("no points, negative tolerance") << Points{} << true << -1.0 << 1 << empty << 0 << 0 << 0.0;
    QTest::newRow("one point") << Points{{3, 3}} << false << 1e-7 << 2 << tooFew << 1 << 0 << 0.0;
    QTest::newRow("all repeats") << Points{{3, 3}, {3, 3}, {3, 3 + 1e-8}} << false << 1e-7 << 2 << tooFew << 1 << 0
                                 << 0.0;
    // The last point falls back onto the first and is merged as the closing point. What remains is
    // 0 to 5 and back, two lines of length 5.
    QTest::newRow("closed, back and forth") << Points{{0, 0}, {5, 0}, {0, 0}} << true << 1e-7 << 0
                                            << QStringLiteral("success") << 2 << 2 << 10.0;
    QTest::newRow("closed, closing point only") << Points{{0, 0}, {1e-8, 0}} << true << 1e-7 << 2 << tooFew << 1 << 0
                                                << 0.0;
}

void TestNativeConditioning::conditioning()
{
    QFETCH(Points, points);
    QFETCH(bool, closed);
    QFETCH(double, tolerance);
    QFETCH(int, status);
    QFETCH(QString, message);
    QFETCH(int, distinct);
    QFETCH(int, segments);
    QFETCH(double, length);

    // This overload takes the vector itself; linesFollowTheKeptPoints() uses the one with pointer
    // and count.
    const InkvaneNativePath::NativeConditioningResult r =
        InkvaneNativePath::conditionPolyline(points, closed, tolerance, streamerOptions());
    QCOMPARE(int(r.status), status);
    QCOMPARE(QString::fromStdString(r.message), message);
    QCOMPARE(r.inputCount, std::uint64_t(points.size()));
    QCOMPARE(int(r.distinctCount), distinct);
    QCOMPARE(int(r.segmentCount), segments);
    // A path exists exactly when the status is 0, so rows that expect a failure end here and the
    // checks below may dereference it.
    QCOMPARE(r.path.has_value(), status == 0);
    if (!r.path)
        return;
    QCOMPARE(int(r.path->segments.size()), segments);
    QCOMPARE(r.path->closure.mode, closed ? 1 : 0);
    QVERIFY(!r.path->joinCountMismatch);
    QCOMPARE(int(r.path->status), 0);
    // QCOMPARE on doubles allows a relative difference of about 1e-12, so the summed line lengths
    // need not match to the last bit.
    QCOMPARE(r.path->totalLength, length);
    for (const geo::NativeSegment &segment : r.path->segments) {
        QVERIFY(std::holds_alternative<geo::NativeLine>(segment.primitive));
        QVERIFY(!segment.provenance.hasRange);
        QCOMPARE(segment.provenance.sourceIndex, std::uint64_t(0));
    }
    QCOMPARE(r.path->arcLengthOptions.maxParameterStep, 0.03125);
}

void TestNativeConditioning::linesFollowTheKeptPoints()
{
    const Points square{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}};
    const auto r = InkvaneNativePath::conditionPolyline(square.data(), square.size(), true, 0.0, streamerOptions());
    QVERIFY(r.path);
    const auto &segments = r.path->segments;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const auto &line = std::get<geo::NativeLine>(segments[i].primitive);
        const NativePoint2D &from = square[i];
        const NativePoint2D &to = square[(i + 1) % 4];
        QCOMPARE(line.start.x, from.x);
        QCOMPARE(line.start.y, from.y);
        QCOMPARE(line.end.x, to.x);
        QCOMPARE(line.end.y, to.y);
    }
    // The closing line ends where the first begins: the seam is a corner.
    const auto seam = geo::analyzeSeam(*r.path, {});
    // The result is optional and has to be checked before it is dereferenced on the next line.
    QVERIFY(seam);
    QCOMPARE(int(seam->continuity), int(geo::NativeContinuity::C0));

    // A closed polyline whose last point differs from the first gets the
    // closing line added.
    const Points open{{0, 0}, {10, 0}, {10, 10}};
    // Three kept points give three lines: 10, 10 and the added diagonal of sqrt(200), about 14.14.
    const auto triangle = InkvaneNativePath::conditionPolyline(open, true, 1e-7, streamerOptions());
    QCOMPARE(int(triangle.segmentCount), 3);
    QCOMPARE(triangle.path->totalLength, 20.0 + std::sqrt(200.0));
}

// Both calls pass a null pointer with a count above zero. Conditioning treats this as empty input
// but still reports the count it was given, 5; the index selection returns an empty list.
void TestNativeConditioning::inputIsLeftAlone()
{
    const InkvaneNativePath::NativeConditioningResult none =
        InkvaneNativePath::conditionPolyline(nullptr, 5, false, 1e-7, streamerOptions());
    QCOMPARE(int(none.status), 1);
    QCOMPARE(none.inputCount, std::uint64_t(5));
    QVERIFY(InkvaneNativePath::selectPolylineIndices(nullptr, 3, thinningOptions(0.1)).empty());
}

void TestNativeConditioning::thinning_data()
{
    QTest::addColumn<Points>("points");
    QTest::addColumn<double>("tolerance");
    QTest::addColumn<double>("duplicate");
    QTest::addColumn<Indices>("kept");

    // The second point is 0.001 off the chord from (0, 0) to (2, 0), so a tolerance of 0.01 drops
    // it and 0.0001 keeps it. The third is about 1.7 off the chord to (3, 5) and stays in all the
    // rows that use this list.
    const Points bend{{0, 0}, {1, 0.001}, {2, 0}, {3, 5}};
    QTest::newRow("nearly collinear") << bend << 0.01 << 0.0 << Indices{0, 2, 3};
    QTest::newRow("tolerance 0 keeps all") << bend << 0.0 << 0.0 << Indices{0, 1, 2, 3};
    QTest::newRow("negative tolerance keeps all") << bend << -1.0 << 0.0 << Indices{0, 1, 2, 3};
    QTest::newRow("NaN tolerance keeps all") << bend << kNaN << 0.0 << Indices{0, 1, 2, 3};
    QTest::newRow("tight tolerance") << bend << 0.0001 << 0.0 << Indices{0, 1, 2, 3};
    QTest::newRow("one point") << Points{{4, 4}} << 0.1 << 0.0 << Indices{0};
    QTest::newRow("two points") << Points{{4, 4}, {5, 5}} << 0.1 << 0.0 << Indices{0, 1};
    // Interior points on the chord go, but the first and the last index are kept.
    QTest::newRow("straight run") << Points{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}} << 0.01 << 0.0 << Indices{0, 4};
    // Collinear, but running back: the chord test fails where the walk
    // turns round.
    QTest::newRow("doubling back") << Points{{0, 0}, {2, 0}, {1, 0}, {3, 0}} << 0.01 << 0.0 << Indices{0, 1, 2, 3};
    // Each point lies near the chord, but the third falls back behind the
    // second by more than the tolerance along it.
    QTest::newRow("falling back along the chord") << Points{{0, 0}, {10.99, 0.99}, {10, 0}, {19.97, 1.047}} << 1.0
                                                  << 0.0 << Indices{0, 2, 3};
    // With tolerance 0 the chord test drops nothing, so the duplicate distance decides alone: the
    // second point is about 0.0051 from the first, under 0.01.
    QTest::newRow("close to the anchor skipped") << Points{{0, 0}, {0.001, 0.005}, {1, 0}, {1, 5}} << 0.0 << 0.01
                                                 << Indices{0, 2, 3};
    // The last point is 0.001 from the kept (5, 5). Since the end must survive, index 2 gives way
    // to index 3 instead of the end being dropped.
    QTest::newRow("last replaces a near kept point") << Points{{0, 0}, {5, 0}, {5, 5}, {5, 5.001}} << 0.0 << 0.01
                                                     << Indices{0, 1, 3};
}

void TestNativeConditioning::thinning()
{
    QFETCH(Points, points);
    QFETCH(double, tolerance);
    QFETCH(double, duplicate);
    QFETCH(Indices, kept);
    QCOMPARE(InkvaneNativePath::selectPolylineIndices(points.data(), points.size(), thinningOptions(tolerance, duplicate)), kept);
}

// A run is the largest allowed step between two kept indices, and values under 2 act as 2. With 12
// points, run 5 gives 0, 5, 10, 11, and runs 0, 1 and 2 all give 0, 2, 4 and so on to 10, then 11.
// The last stretch may be shorter, so the exact comparison leaves it out.
void TestNativeConditioning::runLimitBoundsEveryDroppedStretch()
{
    Points line;
    for (int i = 0; i < 12; ++i)
        line.push_back({double(i), 0.0});
    for (std::uint64_t run : {0, 1, 2, 3, 5}) {
        const Indices kept = InkvaneNativePath::selectPolylineIndices(line.data(), line.size(), thinningOptions(0.01, 0.0, run));
        const std::uint64_t limit = std::max<std::uint64_t>(run, 2);
        QCOMPARE(kept.front(), std::uint64_t(0));
        QCOMPARE(kept.back(), std::uint64_t(line.size() - 1));
        for (std::size_t i = 1; i < kept.size(); ++i) {
            QVERIFY2(kept[i] - kept[i - 1] <= limit, qPrintable(QStringLiteral("run %1").arg(run)));
            // On a straight line, a stretch is only cut by the limit.
            if (kept[i] != line.size() - 1)
                QCOMPARE(kept[i] - kept[i - 1], limit);
        }
    }
}

// The figures fit a grid cost of 2n + 1, where n is length / spacing rounded up to a power of two,
// and the budget applies to one piece. For 100 at budget 192, one piece costs 2 * 128 + 1 = 257,
// too much; two pieces of 50 cost 129 each, so 2 is expected. No halving can meet a budget of 0,
// and the count ends at 4096.
void TestNativeConditioning::subdivision_data()
{
    QTest::addColumn<double>("length");
    QTest::addColumn<double>("spacing");
    QTest::addColumn<quint64>("budget");
    QTest::addColumn<quint64>("pieces");
    QTest::newRow("100 mm, budget 192") << 100.0 << 1.0 << quint64(192) << quint64(2);
    QTest::newRow("short") << 1.5 << 1.0 << quint64(16) << quint64(1);
    QTest::newRow("no budget") << 100.0 << 1.0 << quint64(0) << quint64(4096);
    QTest::newRow("budget 6") << 2.0 << 1.0 << quint64(6) << quint64(1);
    QTest::newRow("one halving") << 2.5 << 1.0 << quint64(6) << quint64(2);
    QTest::newRow("fine spacing") << 100.0 << 0.25 << quint64(3600) << quint64(1);
}

void TestNativeConditioning::subdivision()
{
    QFETCH(double, length);
    QFETCH(double, spacing);
    QFETCH(quint64, budget);
    QFETCH(quint64, pieces);
    QCOMPARE(quint64(InkvaneNativePath::subdivisionCount(length, spacing, budget)), pieces);

    // These costs do not depend on the row and are simply checked again with each one. A length of
    // 1.5 needs two steps, hence 5; 1e9 would need 2^30 steps but is held at 2^20.
    QCOMPARE(InkvaneNativePath::pieceGridCost(50.0, 1.0), std::uint64_t(129));
    QCOMPARE(InkvaneNativePath::pieceGridCost(25.0, 1.0), std::uint64_t(65));
    QCOMPARE(InkvaneNativePath::pieceGridCost(1.0, 1.0), std::uint64_t(3));
    QCOMPARE(InkvaneNativePath::pieceGridCost(1.5, 1.0), std::uint64_t(5));
    QCOMPARE(InkvaneNativePath::pieceGridCost(1e9, 1.0), std::uint64_t(2 * (1 << 20) + 1));
}

// The Q_OBJECT class is defined in a .cpp file, so moc's output has to be included after it.
INKVANE_TEST_MAIN(TestNativeConditioning)
#include "tst_nativeconditioning.moc"
