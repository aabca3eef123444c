/*
 * Checks two motion planners, FwV14Planner (the "legacy" rows) and FwCombinedPlanner (the
 * "combined" rows), by planning small contours and measuring the segments that come out. A typical
 * test builds an OutlineBlock, sets up a Head from the block's machine, lets planBlock fill a
 * BufferSink, and then looks at the sink's segments and marks and at where the head ended. The
 * legacy planner takes its contours from the block, while the combined one is handed one polyline
 * beside it. Segments carry both a commanded point (refX, refY) and a smoothed position (x, y):
 * speeds are measured on the smoothed one, carried distances on the commanded one. The helper
 * functions at the top do this measuring for the tests.
 */
#include "common/TestMain.h"

#include "ReplayTestSupport.h"

#include "firmware/BufferSink.h"
#include "firmware/FwCombinedPlanner.h"
#include "firmware/FwV14Planner.h"
#include "firmware/OutlineBlock.h"
#include "firmware/ReplayHead.h"
#include "firmware/ReplayMachine.h"
#include "firmware/StepGrid.h"

#include <QRandomGenerator>

#include <atomic>
#include <cmath>

using FirmwareMotion::onStepGrid;
using FirmwareReplay::Machine;
using FirmwareReplay::Internal::BufferSink;
using FirmwareReplay::Internal::Head;
using FirmwareReplay::Internal::OutlineBlock;
using FirmwareReplay::Internal::Segment;

using RadiusFunction = double (*)(const FirmwareMotion::CornerCurve &, double);
using SpeedLimitFunction = double (*)(const FirmwareMotion::Limits &, double, double, double, double, double);
// QtTest stores column values as QVariant, so function pointers can only be rows once their types
// are known to the meta-type system. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(RadiusFunction)
Q_DECLARE_METATYPE(SpeedLimitFunction)

namespace {

// 0.0144 mm. A start built from whole multiples of it is meant to lie on the step grid, so travel
// to it leaves no rounding error in the first measured speed.
constexpr double kStep = 72.0 / 5000.0; // mm

// Only the bed size is set here; everything else keeps Machine's defaults. The filter lengths and
// speeds worked out in the tests depend on those defaults, so changing them moves many expected
// numbers.
Machine bedMachine()
{
    Machine machine;
    machine.bedWidth = 600;
    machine.bedHeight = 400;
    return machine;
}

// Goes through the same cutBlock and outlineBlock conversion for every test, so the planners get a
// block in its converted form. A test that needs a value to arrive unaltered sets it on the
// result, as legacyNoLimitsNoOutput does with the speed.
OutlineBlock outline(const QVector<QPolygonF> &contours, double cutSpeed = 150, double minPower = 0,
                     double maxPower = 50, const Machine &machine = bedMachine())
{
    const FirmwareJob::Block block =
        ReplayTest::cutBlock(contours, ReplayTest::outlineSettings(cutSpeed, 400, minPower, maxPower));
    return FirmwareReplay::Internal::outlineBlock(block, 0, machine);
}

QPolygonF line(std::initializer_list<QPointF> points) { return QPolygonF(QVector<QPointF>(points)); }

// Drops travel, so an index into the result is not an index into sink.segments or a mark position.
QVector<Segment> cutSegments(const BufferSink &sink) { return ReplayTest::cutSegments(sink.segments); }

// The speed of each cut segment from the one before it; the first from
// where the cut starts.
QVector<double> cutSpeeds(const QVector<Segment> &cut, const QPointF &start)
{
    // Entry i belongs to cut segment i. Since cut holds no travel, a block with several contours
    // would show the jump between two of them as one very fast segment, so callers pass a single
    // contour.
    QVector<double> speeds;
    QPointF from = start;
    for (const Segment &segment : cut) {
        speeds.append(ReplayTest::segmentSpeed(from, segment));
        from = QPointF(segment.x, segment.y);
    }
    return speeds;
}

// The first cut segment whose commanded point lies past x along +x.
int firstCommandPast(const QVector<Segment> &cut, double x)
{
    // Compares the commanded point, not the smoothed x, which trails behind it. Callers read the
    // segment before the result too, so they must check for more than 0: both -1 and 0 would make
    // that index invalid.
    for (int i = 0; i < cut.size(); ++i) {
        if (cut.at(i).refX > x)
            return i;
    }
    return -1;
}

} // namespace

// QtTest calls each private slot as a test, except that a slot ending in _data fills the table for
// the test of the same name, which then runs once per row. Renaming one of a pair without the
// other breaks the link.
class TestOutlinePlanners : public QObject
{
    Q_OBJECT
private slots:
    void curvatureRadius_data();
    void curvatureRadius();
    void speedLimitCarry_data();
    void speedLimitCarry();

    void legacyStraightCut();
    void legacySinglePoint();
    void legacyRepeatedStartPoints();
    void legacyNoLimitsNoOutput_data();
    void legacyNoLimitsNoOutput();
    void legacyPowerLatch();
    void legacyCornerSlows();
    void carriedDistanceAtJoin_data();
    void carriedDistanceAtJoin();

    void combinedSinglePoint();
    void combinedEqualPoints();
    void combinedShortSegmentsCarry_data();
    void combinedShortSegmentsCarry();
    void combinedPower();
    void combinedRandomPolylines();

    void outsideStartCountedOnce_data();
    void outsideStartCountedOnce();
    void turningStraightBackEnds_data();
    void turningStraightBackEnds();
};

void TestOutlinePlanners::curvatureRadius_data()
{
    QTest::addColumn<RadiusFunction>("radius");
    // The cast gives the row value exactly the type the column was declared with, which QtTest
    // insists on.
    QTest::newRow("legacy") << RadiusFunction(&FwV14Planner::bezierCurvatureRadius);
    QTest::newRow("combined") << RadiusFunction(&FwCombinedPlanner::bezierCurvatureRadius);
}

void TestOutlinePlanners::curvatureRadius()
{
    QFETCH(RadiusFunction, radius);
    using FirmwareMotion::CornerCurve;
    const CornerCurve straight{{1, 1, 0}, {2, 3, 0}, {3, 5, 0}, {5, 9, 0}};
    const CornerCurve point{{4, 4, 0}, {4, 4, 0}, {4, 4, 0}, {4, 4, 0}};
    for (double t : {0.0, 0.3, 1.0}) {
        QCOMPARE(radius(straight, t), 1e5);
        QCOMPARE(radius(point, t), 1e5);
    }
    // The cubic that approximates a quarter circle of radius 20, turning
    // left, and its mirror image, turning right.
    const double k = 0.5522847498 * 20;
    // k is about 11.05, the handle length for radius 20. The sign of the radius tells the
    // direction: near +20 for the left turn and near -20 for the right one. The tolerance of 0.6,
    // or 3 %, leaves room for the cubic being only close to a circle.
    const CornerCurve left{{20, 0, 0}, {20, k, 0}, {k, 20, 0}, {0, 20, 0}};
    const CornerCurve right{{20, 0, 0}, {20, -k, 0}, {k, -20, 0}, {0, -20, 0}};
    for (double t : {0.0, 0.25, 0.5, 0.75, 1.0}) {
        QVERIFY2(std::fabs(radius(left, t) - 20) < 0.6, qPrintable(QString::number(radius(left, t))));
        QVERIFY2(std::fabs(radius(right, t) + 20) < 0.6, qPrintable(QString::number(radius(right, t))));
    }
}

void TestOutlinePlanners::speedLimitCarry_data()
{
    QTest::addColumn<SpeedLimitFunction>("limit");
    QTest::addColumn<double>("carried");
    QTest::addColumn<double>("expected");
    // On a straight piece only the speed limit of 150 mm/s counts.
    const auto legacy = SpeedLimitFunction(&FwV14Planner::localSpeedLimit);
    // The carried distance is turned into speed over one period of 0.001 s and taken off the
    // limit: 0.05 mm is 50 mm/s, which leaves 100. Carrying 1 mm would be 1000 mm/s, where the
    // legacy function stops at half the limit, 75, and the combined one at 0. The 5e-9 mm row
    // would lose 5e-6 mm/s, well above the test's tolerance of 1e-9, so it does show that so small
    // a distance is ignored.
    const auto combined = SpeedLimitFunction(&FwCombinedPlanner::localSpeedLimit);
    QTest::newRow("legacy, nothing carried") << legacy << 0.0 << 150.0;
    QTest::newRow("legacy, below the tie") << legacy << 5e-9 << 150.0;
    QTest::newRow("legacy, carried") << legacy << 0.05 << 100.0;
    QTest::newRow("legacy, at most half") << legacy << 1.0 << 75.0;
    QTest::newRow("combined, nothing carried") << combined << 0.0 << 150.0;
    QTest::newRow("combined, carried") << combined << 0.05 << 100.0;
    QTest::newRow("combined, never below 0") << combined << 1.0 << 0.0;
}

void TestOutlinePlanners::speedLimitCarry()
{
    QFETCH(SpeedLimitFunction, limit);
    QFETCH(double, carried);
    QFETCH(double, expected);
    // The 0.05 and 0.1 passed below match these limits: 150 / 3000 s and 3000 / 30000 s. The
    // radius 1e5 is the value bezierCurvatureRadius gives for a straight piece.
    FirmwareMotion::Limits limits;
    limits.maxSpeed = 150;
    limits.maxAccel = 3000;
    limits.maxJerk = 30000;
    limits.cornerTolerance = 0.08;
    QVERIFY(std::fabs(limit(limits, 1e5, 0.05, 0.1, carried, 0.001) - expected) < 1e-9);
    // A tight radius caps below the speed limit.
    QVERIFY(limit(limits, 0.5, 0.05, 0.1, 0.0, 0.001) < 20);
}

void TestOutlinePlanners::legacyStraightCut()
{
    // 150 mm/s, 3000 mm/s², 30000 mm/s³: filters of 50 and 100 samples, so
    // the cut reaches full speed after 50 + 100 - 1 periods.
    const QPointF start(100 * kStep, 50 * kStep);
    // The offsets 40 and 30 make a line of 50 mm. At 0.15 mm per period that is about 333 periods,
    // and the filters add roughly 150 more, which is why over 400 segments are expected below.
    const QPointF end(start.x() + 40, start.y() + 30);
    const OutlineBlock block = outline({line({start, end})});
    Head head(block.machine);
    BufferSink sink;
    FwV14Planner::planBlock(block, head, sink);

    QCOMPARE(sink.marks.size(), 1);
    QCOMPARE(sink.marks.first().points, QVector<QPointF>({start, end}));
    // With one contour, travel comes first and the cut after it, so the mark must sit exactly
    // behind the segments that are not cuts.
    QCOMPARE(sink.markPositions.first(), quint64(sink.segments.size() - cutSegments(sink).size()));
    const QVector<Segment> cut = cutSegments(sink);
    const QVector<double> speeds = cutSpeeds(cut, start);
    QVERIFY(speeds.size() > 400);
    // Index 148 is the 149th period, the first at full speed; the one before it must still be
    // measurably slower. Together the two lines pin both filter lengths, not just an upper bound.
    QVERIFY(speeds.at(147) < 150 * (1 - 1e-6));
    QVERIFY(std::fabs(speeds.at(148) - 150) < 150 * 1e-6);
    for (int i = 0; i < speeds.size(); ++i)
        QVERIFY2(speeds.at(i) <= 150 * (1 + 1e-6), qPrintable(QString::number(speeds.at(i))));

    // At rest, short of the end by less than one period's travel.
    QVERIFY(speeds.last() < 1e-4);
    const Segment &last = cut.last();
    const double shortBy = std::hypot(end.x() - last.x, end.y() - last.y);
    QVERIFY2(shortBy > 0 && shortBy < 0.15, qPrintable(QString::number(shortBy)));
    // The head takes over the last position actually reached, rounded to the grid, and not the
    // contour's end, which the cut falls short of.
    QCOMPARE(head.x, onStepGrid(last.x));
    QCOMPARE(head.y, onStepGrid(last.y));
    for (const Segment &segment : cut) {
        QCOMPARE(segment.duration, 0.001f);
        QCOMPARE(segment.first, quint8(0));
    }
}

void TestOutlinePlanners::legacySinglePoint()
{
    const OutlineBlock block = outline({line({QPointF(30, 20)})});
    Head head(block.machine);
    BufferSink sink;
    FwV14Planner::planBlock(block, head, sink);
    // The legacy planner records a mark even for a contour with nothing to cut;
    // combinedSinglePoint expects none.
    QCOMPARE(sink.marks.size(), 1);
    QVERIFY(!sink.segments.isEmpty());
    QVERIFY(cutSegments(sink).isEmpty());
    QCOMPARE(head.x, onStepGrid(30));
    QCOMPARE(head.y, onStepGrid(20));
}

void TestOutlinePlanners::legacyRepeatedStartPoints()
{
    const QPointF p(10, 10);
    const QPointF q(25, 18);
    const OutlineBlock repeated = outline({line({p, p, p, q})});
    const OutlineBlock plain = outline({line({p, q})});
    Head headA(repeated.machine);
    Head headB(plain.machine);
    BufferSink a;
    BufferSink b;
    FwV14Planner::planBlock(repeated, headA, a);
    FwV14Planner::planBlock(plain, headB, b);
    // Without this, two plans that both lack a cut could pass the comparison. The comparison
    // covers travel as well, so repeated start points must leave no trace at all.
    QVERIFY(!cutSegments(b).isEmpty());
    QVERIFY(ReplayTest::sameSegments(a.segments, b.segments));
}

void TestOutlinePlanners::legacyNoLimitsNoOutput_data()
{
    QTest::addColumn<double>("cutSpeed");
    QTest::addColumn<double>("cutAccel");
    QTest::addColumn<double>("cutJerk");
    // Each row makes exactly one of the three limits unusable and leaves the other two at ordinary
    // values, so one missing check in the planner shows up as one failing row.
    QTest::newRow("speed 0") << 0.0 << 3000.0 << 30000.0;
    QTest::newRow("acceleration 0") << 150.0 << 0.0 << 30000.0;
    QTest::newRow("negative jerk") << 150.0 << 3000.0 << -1.0;
}

void TestOutlinePlanners::legacyNoLimitsNoOutput()
{
    QFETCH(double, cutSpeed);
    QFETCH(double, cutAccel);
    QFETCH(double, cutJerk);
    Machine machine = bedMachine();
    machine.cutAccel = cutAccel;
    machine.cutJerk = cutJerk;
    OutlineBlock block = outline({line({QPointF(10, 10), QPointF(20, 20)})}, 100, 0, 50, machine);
    // Set after the block has been built from a speed of 100, so the row's value, 0 included,
    // reaches the planner unchanged.
    block.cutSpeed = cutSpeed;
    Head head(machine);
    BufferSink sink;
    FwV14Planner::planBlock(block, head, sink);
    // The planner has to give up before it travels or records a mark: the head is still at 0
    // although the contour starts at x = 10.
    QVERIFY(sink.segments.isEmpty());
    QVERIFY(sink.marks.isEmpty());
    QCOMPARE(head.x, 0.0);
}

void TestOutlinePlanners::legacyPowerLatch()
{
    // At 50 % maximum power the power byte is 0 below 2 % of the cut speed:
    // such a step keeps the power it had, 0 before the first powered step.
    const OutlineBlock block = outline({line({QPointF(5, 5), QPointF(25, 5)}), line({QPointF(25, 10), QPointF(5, 10)})});
    Head head(block.machine);
    BufferSink sink;
    FwV14Planner::planBlock(block, head, sink);
    QCOMPARE(sink.marks.size(), 2);

    // Each contour is examined by itself, from its mark to the next one or to the end of the
    // segments. The expected power starts again at 0, so power left over from the first contour
    // does not count for the second.
    for (int contour = 0; contour < 2; ++contour) {
        const int from = int(sink.markPositions.at(contour));
        const int to = contour == 0 ? int(sink.markPositions.at(1)) : sink.segments.size();
        float power = 0.0f;
        int zeroBytesKept = 0;
        QPointF previous = sink.marks.at(contour).points.first();
        for (int i = from; i < to; ++i) {
            const Segment &s = sink.segments.at(i);
            if (s.kind != Segment::Cut) {
                previous = QPointF(s.x, s.y);
                continue;
            }
            // A step means that the rounded position changes on at least one axis. A slow period
            // can move the smoothed position without causing one, and then the power must stay as
            // it is.
            const bool stepped = FirmwareMotion::stepOf(s.x) != FirmwareMotion::stepOf(previous.x())
                || FirmwareMotion::stepOf(s.y) != FirmwareMotion::stepOf(previous.y());
            const double ratio = ReplayTest::segmentSpeed(previous, s) / 150.0;
            // The power changes only at a step, and a powered contour never
            // goes dark again.
            if (!stepped || power > 0.0f)
                QVERIFY(s.power == power || (stepped && s.power > 0.0f));
            // 0.019 rather than 0.02 keeps clear of the limit itself, where rounding could turn
            // the byte into 0 or 1.
            if (stepped && power > 0.0f && ratio < 0.019) {
                QCOMPARE(s.power, power);
                ++zeroBytesKept;
            }
            power = s.power;
            previous = QPointF(s.x, s.y);
        }
        const bool powered = power > 0.0f;
        // The latch holds through the slowing down, so the contour ends with its power still on,
        // unlike the combined planner's cut, which ends at 0. The count makes sure that slow
        // powered steps really occurred; otherwise the check above would never have run.
        QVERIFY(powered);
        QVERIFY(zeroBytesKept > 0);
    }
}

void TestOutlinePlanners::legacyCornerSlows()
{
    const OutlineBlock block = outline({line({QPointF(10, 10), QPointF(60, 10), QPointF(60, 60)})});
    Head head(block.machine);
    BufferSink sink;
    FwV14Planner::planBlock(block, head, sink);
    const QVector<Segment> cut = cutSegments(sink);
    const QVector<double> speeds = cutSpeeds(cut, QPointF(10, 10));
    // Starts far too high, so the test also fails if no segment comes within 1 mm of the corner.
    double atCorner = 1e9;
    double fastest = 0.0;
    for (int i = 0; i < cut.size(); ++i) {
        fastest = std::max(fastest, speeds.at(i));
        if (std::hypot(cut.at(i).x - 60, cut.at(i).y - 10) < 1.0)
            atCorner = std::min(atCorner, speeds.at(i));
    }
    // Reaching 150 elsewhere shows that the low speed belongs to the corner and not to the whole
    // cut.
    QVERIFY(std::fabs(fastest - 150) < 150 * 1e-6);
    QVERIFY2(atCorner < 50, qPrintable(QString::number(atCorner)));
}

void TestOutlinePlanners::carriedDistanceAtJoin_data()
{
    QTest::addColumn<bool>("combined");
    QTest::addColumn<double>("firstStep");
    // At 150 mm/s a period commands 0.15 mm. The first segment, 10.13 mm,
    // stops commanding at 10.05 and carries 0.08 mm. The legacy planner takes
    // at most half the speed off the next period, 75 mm/s, so that its
    // commanded step covers 0.08 + 0.075 mm, more than a period allows; the
    // final firmware's copy takes all 80 mm/s off.
    QTest::newRow("legacy") << false << 0.155;
    // 10.13 / 0.15 is 67.5, so 67 whole periods reach 10.05. Taking off 80 leaves 70 mm/s, and
    // 0.08 + 0.07 is again one regular period of 0.15 mm.
    QTest::newRow("combined") << true << 0.15;
}

void TestOutlinePlanners::carriedDistanceAtJoin()
{
    QFETCH(bool, combined);
    QFETCH(double, firstStep);
    // The middle point lies on the straight line, so no corner slows the cut and only the carried
    // distance can change the step.
    const QPolygonF contour = line({QPointF(0, 5), QPointF(10.13, 5), QPointF(30, 5)});
    const OutlineBlock block = outline({contour});
    Head head(block.machine);
    BufferSink sink;
    if (combined)
        FwCombinedPlanner::planBlock(block, contour, head, sink);
    else
        FwV14Planner::planBlock(block, head, sink);
    const QVector<Segment> cut = cutSegments(sink);
    const int join = firstCommandPast(cut, 10.13);
    // The segment before the join is read next, so 0 is as useless here as -1.
    QVERIFY(join > 0);
    QVERIFY(std::fabs(cut.at(join - 1).refX - 10.05) < 1e-5);
    QVERIFY2(std::fabs(cut.at(join).refX - cut.at(join - 1).refX - firstStep) < 1e-5,
             qPrintable(QString::number(cut.at(join).refX - cut.at(join - 1).refX)));
}

void TestOutlinePlanners::combinedSinglePoint()
{
    // Both coordinates lie off the step grid, so the last two checks show that the head ends at
    // the rounded position.
    const QPolygonF polyline = line({QPointF(30.003, 20.004)});
    const OutlineBlock block = outline({polyline});
    Head head(block.machine);
    BufferSink sink;
    FwCombinedPlanner::planBlock(block, polyline, head, sink);
    QVERIFY(sink.marks.isEmpty());
    QVERIFY(!sink.segments.isEmpty());
    QVERIFY(cutSegments(sink).isEmpty());
    QCOMPARE(head.x, onStepGrid(30.003));
    QCOMPARE(head.y, onStepGrid(20.004));
}

void TestOutlinePlanners::combinedEqualPoints()
{
    const QPolygonF polyline = line({QPointF(30, 20), QPointF(30, 20)});
    const OutlineBlock block = outline({polyline});
    Head head(block.machine);
    BufferSink sink;
    FwCombinedPlanner::planBlock(block, polyline, head, sink);
    const QVector<Segment> cut = cutSegments(sink);
    // Even a line of no length gets one commanded period, followed by the 50 and 100 samples the
    // filters need to run out: 151 segments, all standing still at the exact point and without
    // power.
    QCOMPARE(cut.size(), 1 + 50 + 100);
    for (const Segment &segment : cut) {
        QCOMPARE(segment.x, 30.0);
        QCOMPARE(segment.y, 20.0);
        QCOMPARE(segment.power, 0.0f);
    }
}

void TestOutlinePlanners::combinedShortSegmentsCarry_data()
{
    QTest::addColumn<double>("shortLength");
    QTest::addColumn<double>("firstStep");
    // The first segment of 10.10 mm stops commanding at 10.05 and carries
    // 0.05 mm; each short segment adds its length.
    QTest::newRow("three of 0.02 mm") << 0.02 << 0.15 - 0.05 - 3 * 0.02;
    // The short segments carry 0.05 + 0.09 = 0.14 mm in total, still less than a period's 0.15, so
    // none of them gets a commanded point of its own. In both rows the next command lands at
    // 10.20, which is 10.05 + 0.15: 10.16 + 0.04 here before, and 10.19 + 0.01 in this row.
    QTest::newRow("three of 0.03 mm") << 0.03 << 0.15 - 0.05 - 3 * 0.03;
}

void TestOutlinePlanners::combinedShortSegmentsCarry()
{
    QFETCH(double, shortLength);
    QFETCH(double, firstStep);
    QPolygonF polyline = line({QPointF(0, 5), QPointF(10.1, 5)});
    for (int i = 1; i <= 3; ++i)
        polyline.append(QPointF(10.1 + i * shortLength, 5));
    const double joint = polyline.last().x();
    polyline.append(QPointF(30, 5));
    const OutlineBlock block = outline({polyline});
    Head head(block.machine);
    BufferSink sink;
    FwCombinedPlanner::planBlock(block, polyline, head, sink);
    const QVector<Segment> cut = cutSegments(sink);
    // Searches from just past 10.05 and not from the joint, so a command wrongly placed on one of
    // the short segments is found first and fails the check below.
    const int next = firstCommandPast(cut, 10.05 + 1e-6);
    QVERIFY(next > 0);
    QVERIFY(std::fabs(cut.at(next - 1).refX - 10.05) < 1e-5);
    QVERIFY2(std::fabs(cut.at(next).refX - (joint + firstStep)) < 1e-5, qPrintable(QString::number(cut.at(next).refX)));
}

void TestOutlinePlanners::combinedPower()
{
    // Minimum 10, maximum 80: 10 below an eighth of the cut speed, the
    // speed's share of 80 above it, 0 at rest.
    const QPolygonF polyline = line({QPointF(0, 5), QPointF(40, 5)});
    // 10 / 80 is 0.125, so both rules give 10 at the border and rounding of the ratio there cannot
    // fail the test.
    const OutlineBlock block = outline({polyline}, 150, 10, 80);
    Head head(block.machine);
    BufferSink sink;
    FwCombinedPlanner::planBlock(block, polyline, head, sink);
    const QVector<Segment> cut = cutSegments(sink);
    const QVector<double> speeds = cutSpeeds(cut, QPointF(0, 5));
    int atMinimum = 0;
    for (int i = 1; i < cut.size(); ++i) {
        const double ratio = speeds.at(i) / 150;
        if (ratio < 1e-9) {
            QCOMPARE(cut.at(i).power, 0.0f);
        } else if (ratio < 0.125) {
            QVERIFY2(std::fabs(cut.at(i).power - 10) < 1e-4, qPrintable(QString::number(cut.at(i).power)));
            // Counts only ratios between 0.03 and 0.07, well inside the minimum range, to prove
            // that the cut passed through it.
            atMinimum += std::fabs(ratio - 0.05) < 0.02;
        } else {
            // The ratio is capped because a measured speed can come out a hair above 150.
            QVERIFY(std::fabs(cut.at(i).power - std::min(1.0, ratio) * 80) < 1e-3);
        }
    }
    QVERIFY(atMinimum > 0);
    QCOMPARE(cut.last().power, 0.0f);
}

void TestOutlinePlanners::combinedRandomPolylines()
{
    // The fixed seed makes every run plan the same 40 polylines, so a failure can be repeated by
    // its run number. Adding or reordering a random call changes all the shapes after it.
    QRandomGenerator random(20240611);
    for (int run = 0; run < 40; ++run) {
        QPolygonF polyline;
        QPointF at(100 + random.bounded(50.0), 100 + random.bounded(50.0));
        polyline.append(at);
        const int points = 2 + random.bounded(25);
        for (int i = 1; i < points; ++i) {
            // Half of the forms give ordinary lengths up to 15 mm; the rest stress the joins with
            // repeated points, lengths from 1e-6 to 1e-2 mm, and lengths below 0.3 mm. At 20 to
            // 200 mm/s a period covers 0.02 to 0.2 mm, so many segments are shorter than one
            // period or only a few periods long.
            const int form = random.bounded(6);
            double length = 0.0;
            if (form == 0)
                length = 0.0; // a repeated point
            else if (form == 1)
                length = 1e-6 * std::pow(10.0, random.bounded(4.0));
            else if (form == 2)
                length = random.bounded(0.3);
            else
                length = random.bounded(15.0);
            const double angle = random.bounded(2 * M_PI);
            at += QPointF(length * std::cos(angle), length * std::sin(angle));
            polyline.append(at);
        }
        const double cutSpeed = 20 + random.bounded(180.0);
        const double minPower = random.bounded(30.0);
        // Built on top of the minimum, so the range is never reversed and stays below 95.
        const double maxPower = minPower + random.bounded(65.0);
        const OutlineBlock block = outline({polyline}, cutSpeed, minPower, maxPower);
        Head head(block.machine);
        BufferSink sink;
        FwCombinedPlanner::planBlock(block, polyline, head, sink);

        const QVector<Segment> cut = cutSegments(sink);
        const QVector<double> speeds = cutSpeeds(cut, polyline.first());
        QVERIFY(!cut.isEmpty());
        for (int i = 1; i < cut.size(); ++i) {
            QVERIFY2(speeds.at(i) <= block.cutSpeed * (1 + 1e-6),
                     qPrintable(QStringLiteral("run %1, period %2: %3").arg(run).arg(i).arg(speeds.at(i))));
            // The limits are narrowed to float before comparing, since a power stored as float can
            // round to just below the double it came from.
            const float power = cut.at(i).power;
            QVERIFY2(power == 0.0f || (power >= float(block.minPower) && power <= float(block.maxPower)),
                     qPrintable(QString::number(power)));
        }
        QVERIFY(speeds.last() < 1e-6);
        // Unlike the legacy planner, which may stop up to a period's travel short, the combined
        // one must end on the last point, however the short segments add up.
        const double miss = std::hypot(cut.last().x - polyline.last().x(), cut.last().y - polyline.last().y());
        QVERIFY2(miss < 1e-5, qPrintable(QStringLiteral("run %1 ends %2 mm off").arg(run).arg(miss)));
        QCOMPARE(head.x, onStepGrid(cut.last().x));
    }
}

void TestOutlinePlanners::outsideStartCountedOnce_data()
{
    QTest::addColumn<bool>("combined");
    QTest::newRow("legacy") << false;
    QTest::newRow("combined") << true;
}

void TestOutlinePlanners::outsideStartCountedOnce()
{
    QFETCH(bool, combined);
    // The replay travels to a contour's start before the planner travels
    // there again: an outside start counts once.
    const QPolygonF contour = line({QPointF(-3, 4), QPointF(10, 4)});
    const OutlineBlock block = outline({contour});
    Head head(block.machine);
    BufferSink sink;
    head.moveTo(-3, 4, 400, block.machine, combined, sink);
    head.moveTo(-3, 4, 400, block.machine, combined, sink);
    QCOMPARE(head.outOfBedCount, 1);
    // Everything from this index on comes from the planner. The head already stands at the start,
    // so the planner's own travel must add no segment and the first one must be a cut.
    const int travel = sink.segments.size();
    if (combined)
        FwCombinedPlanner::planBlock(block, contour, head, sink);
    else
        FwV14Planner::planBlock(block, head, sink);
    QCOMPARE(head.outOfBedCount, 1);
    QCOMPARE(head.firstOutX, -3.0);
    QCOMPARE(sink.segments.at(travel).kind, quint8(Segment::Cut));
}

void TestOutlinePlanners::turningStraightBackEnds_data()
{
    QTest::addColumn<bool>("combined");
    QTest::newRow("legacy") << false;
    QTest::newRow("combined") << true;
}

void TestOutlinePlanners::turningStraightBackEnds()
{
    QFETCH(bool, combined);
    // Out along a line and straight back: the corner curve has a cusp at
    // its tip, where the commanded point once stood still for ever.
    const QPolygonF contour = line({QPointF(165.47, -6.29), QPointF(169.96, -8.3), QPointF(172.94, -7.42),
                                    QPointF(174.04, -8.93), QPointF(174.45, -10), QPointF(175.88, -10),
                                    QPointF(178.23, -10), QPointF(175.99, -10), QPointF(172.15, -10),
                                    QPointF(167.64, -10), QPointF(139.99, -10)});
    // At 41.6748 mm/s a period covers about 0.0417 mm. The contour is some 53 mm long, about 1300
    // periods at full speed, so the limit of 200000 segments below is only reached by a planner
    // that makes no progress.
    const OutlineBlock block = outline({contour}, 41.6748, 10, 60);
    Head head(block.machine);
    // Stops a stalled planner instead of hanging the test.
    class Bounded : public BufferSink
    {
    public:
        // The base class is constructed before m_flag, so at this point it can only keep the
        // pointer and must not read the flag.
        Bounded() : BufferSink(&m_flag) {}
        void push(const Segment &segment) override
        {
            // The segment is stored first, so the size tested next includes it.
            BufferSink::push(segment);
            if (segments.size() > 200000)
                m_flag = true;
        }

    private:
        std::atomic<bool> m_flag{false};
    } sink;
    if (combined)
        FwCombinedPlanner::planBlock(block, contour, head, sink);
    else
        FwV14Planner::planBlock(block, head, sink);
    // Has to come before the other checks: a cancelled plan would also leave segments behind, and
    // its end point would say nothing.
    QVERIFY(!sink.cancelled());
    const QVector<Segment> cut = cutSegments(sink);
    QVERIFY(!cut.isEmpty());
    QVERIFY(std::hypot(cut.last().x - contour.last().x(), cut.last().y - contour.last().y()) < 0.2);
    // The tip is passed, not jumped over: the commanded point never moves
    // faster than the cut speed allows (the legacy planner's joins carry
    // distance into the next period by design).
    for (int i = 1; combined && i < cut.size(); ++i) {
        // The 1 % margin and the 1e-6 allow for rounding; the limit comes to about 0.0421 mm.
        const double step = std::hypot(cut.at(i).refX - cut.at(i - 1).refX, cut.at(i).refY - cut.at(i - 1).refY);
        QVERIFY2(step <= block.cutSpeed * 0.001 * 1.01 + 1e-6, qPrintable(QString::number(step)));
    }
}

// The Q_OBJECT class is defined in a .cpp, so the generated moc file has to be included after it,
// or its meta-object code would be missing at link time.
INKVANE_TEST_MAIN(TestOutlinePlanners)
#include "tst_outlineplanners.moc"
