/*
 * Exercises the replay of engraving jobs, which turns travels and block rows into timed straight
 * segments with a laser power, and checks the result against values worked out by hand. Most tests
 * build a block from settings and rows, send it through replay(), and read back what the sink
 * collected: marks that announce a line with its end points, and the segments that follow them. A
 * few drive the head directly with moveTo() and dwell(). Expected positions pass through
 * onStepGrid() because the head stops on whole motor steps. The head keeps its position and
 * out-of-bed tally between calls, so each test or data row starts with a fresh one.
 */
#include "common/TestMain.h"

#include "ReplayTestSupport.h"

#include "firmware/BufferSink.h"
#include "firmware/ReplayHead.h"
#include "firmware/ReplayMachine.h"
#include "firmware/SCurveMove.h"
#include "firmware/ScanLineReplay.h"
#include "firmware/StepGrid.h"

#include <atomic>
#include <cmath>

using FirmwareMotion::onStepGrid;
using FirmwareReplay::Machine;
using FirmwareReplay::Internal::BufferSink;
using FirmwareReplay::Internal::Head;
using FirmwareReplay::Internal::Mark;
using FirmwareReplay::Internal::Segment;
using ReplayTest::FillRow;

namespace {

// One motor step is 0.0144 mm. Half of that, 0.0072 mm, decides which step a coordinate snaps to,
// which is why the small offsets in these tests are chosen around it.
constexpr double kStep = 72.0 / 5000.0; // mm

// Bed of 600 by 400 mm; the origin is where job zero lies on it. Fields not set here keep their
// Machine defaults, and the expected values for fill acceleration and jerk in the tests depend on
// those.
Machine bedMachine(double originX = 0.0, double originY = 0.0)
{
    Machine machine;
    machine.originX = originX;
    machine.originY = originY;
    machine.bedWidth = 600;
    machine.bedHeight = 400;
    return machine;
}

// Cancels the run as the given mark arrives.
class CancelAtMark : public BufferSink
{
public:
    // The base is constructed before flag, so at this point it can take the address but must not
    // read the value.
    explicit CancelAtMark(int markCount) : BufferSink(&flag), m_markCount(markCount) {}

    void mark(Mark &&mark) override
    {
        // The base stores the mark first, so the count below includes the one that has just
        // arrived. The argument has been moved from by then and must not be read again.
        BufferSink::mark(std::move(mark));
        if (marks.size() == m_markCount)
            flag = true;
    }

    // Shared with the base through the pointer given in the constructor; setting it is the whole
    // cancel request, nothing is called on the replay itself.
    std::atomic<bool> flag{false};

private:
    int m_markCount;
};

// The segments between mark `index` and the next mark or travel, with the
// position the line starts from.
struct LinePieces
{
    QPointF start;
    QVector<Segment> pieces;
};

// Relies on the sink's order: a mark is recorded after the travel to the line and before the
// line's own segments, with markPositions holding the segment count at that moment. The scan ends
// at the first travel or at the end of the buffer and does not look at the next mark, so
// consecutive rows need a travel between them to be told apart.
LinePieces linePieces(const BufferSink &sink, int index)
{
    LinePieces line;
    // A segment stores just its end point, so the first piece needs the mark's first point as its
    // start. Callers then carry each piece's end over as the start of the next.
    line.start = sink.marks.at(index).points.first();
    for (int i = int(sink.markPositions.at(index)); i < sink.segments.size(); ++i) {
        const Segment &segment = sink.segments.at(i);
        if (segment.kind == Segment::Travel)
            break;
        line.pieces.append(segment);
    }
    return line;
}

// Both bounds are exclusive, and an interval whose ends fall on the same step contains nothing.
// Callers pass the middle of a piece, which stays clear of the bounds when pieces are cut exactly
// there.
bool inside(const QVector<QPointF> &intervals, double x)
{
    for (const QPointF &interval : intervals) {
        if (interval.x() < x && x < interval.y())
            return true;
    }
    return false;
}

// The head is changed in place, so callers can compare its final position with the last mark or
// segment.
void replay(const FirmwareJob::Block &block, const Machine &machine, Head &head, BufferSink &sink,
            bool combined = false)
{
    FirmwareReplay::replayEngraveBlock(block, 0, machine, combined, &head, sink, nullptr);
}

} // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data fills the table for its
// namesake, which then runs once per row. The class is declared in a .cpp file with Q_OBJECT, so
// the generated moc file has to be included after it.
class TestReplayHead : public QObject
{
    Q_OBJECT
private slots:
    void targetOnTheSameStep();
    void bedCheck_data();
    void bedCheck();
    void onlyTheFirstSegmentStartsTheMove();
    void outsideStartCountedOnce();
    void dwell();
    void lineWithoutIntervals();
    void imageBytesBurnUpToFour();
    void alternatingLinesShift();
    void runUp_data();
    void runUp();
    void bedOverrunIsWhereTheReplayedLinesLeaveTheBed_data();
    void bedOverrunIsWhereTheReplayedLinesLeaveTheBed();
    void linePower_data();
    void linePower();
    void piecesFollowIntervals_data();
    void piecesFollowIntervals();
    void noSpeedCountsAsOne();
    void cancelBetweenRows();
};

void TestReplayHead::targetOnTheSameStep()
{
    Head head(bedMachine());
    BufferSink sink;
    // Both offsets are under half a step (0.0072 mm), so the target snaps to the step the head
    // already stands on and no segment may come out.
    head.moveTo(0.005, -0.005, 400, bedMachine(), false, sink);
    QVERIFY(sink.segments.isEmpty());
    // QCOMPARE on doubles uses a relative tolerance, which leaves no room around 0.0: the head
    // must be at exactly zero, not at 0.005.
    QCOMPARE(head.x, 0.0);
    QCOMPARE(head.y, 0.0);
}

void TestReplayHead::bedCheck_data()
{
    QTest::addColumn<double>("originX");
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("y");
    QTest::addColumn<bool>("outside");

    // Outside the edge by less than the check tolerates, yet more than half a step, so the head
    // still moves one step to -0.0144 and the test finds a segment.
    QTest::newRow("just before the left edge") << 0.0 << -0.008 << 10.0 << false;
    QTest::newRow("past the left edge") << 0.0 << -0.011 << 10.0 << true;
    QTest::newRow("past the top edge") << 0.0 << 10.0 << -0.011 << true;
    QTest::newRow("on the right edge") << 0.0 << 600.0 << 10.0 << false;
    QTest::newRow("past the right edge") << 0.0 << 600.01 << 10.0 << true;
    QTest::newRow("past the bottom edge") << 0.0 << 10.0 << 400.01 << true;
    // The check works on job position plus origin: -5.005 + 5 is -0.005, within the tolerance. In
    // the next row 596 + 5 is 601, past the 600 mm bed.
    QTest::newRow("left of the job origin, inside the bed") << 5.0 << -5.005 << 10.0 << false;
    QTest::newRow("origin moves the far edge") << 5.0 << 596.0 << 10.0 << true;
}

void TestReplayHead::bedCheck()
{
    QFETCH(double, originX);
    QFETCH(double, x);
    QFETCH(double, y);
    QFETCH(bool, outside);

    const Machine machine = bedMachine(originX);
    Head head(machine);
    BufferSink sink;
    head.moveTo(x, y, 400, machine, false, sink);
    QCOMPARE(head.outOfBedCount, outside ? 1 : 0);
    if (outside) {
        // The first offending target is kept as requested, in job coordinates: neither snapped to
        // a step nor shifted by the origin.
        QCOMPARE(head.firstOutX, x);
        QCOMPARE(head.firstOutY, y);
    }
    // Counted or not, the head goes there.
    QVERIFY(!sink.segments.isEmpty());
    QCOMPARE(head.x, onStepGrid(x));
    QCOMPARE(head.y, onStepGrid(y));
    QCOMPARE(sink.segments.last().x, onStepGrid(x));
    QCOMPARE(sink.segments.last().y, onStepGrid(y));
}

void TestReplayHead::onlyTheFirstSegmentStartsTheMove()
{
    const Machine machine = bedMachine();
    for (bool combined : {false, true}) {
        Head head(machine);
        BufferSink sink;
        head.moveTo(50, 20, 300, machine, combined, sink);
        head.moveTo(10, 30, 300, machine, combined, sink);
        QVERIFY(sink.segments.size() > 100);
        int firsts = 0;
        for (int i = 0; i < sink.segments.size(); ++i) {
            const Segment &s = sink.segments.at(i);
            // first is 0 or 1, so the sum counts the moves. Two moves must give 2, however many
            // segments they are split into.
            firsts += s.first;
            // The cast gives both sides the same type, which QCOMPARE requires; kind is stored as
            // a quint8.
            QCOMPARE(s.kind, quint8(Segment::Travel));
            QCOMPARE(s.power, 0.0f);
            QCOMPARE(s.dwell, quint8(0));
            QCOMPARE(s.refX, float(s.x));
            QCOMPARE(s.refY, float(s.y));
            // Capped at the requested speed, below the machine's 400 mm/s.
            if (i > 0 && !s.first)
                QVERIFY(ReplayTest::segmentSpeed(QPointF(sink.segments.at(i - 1).x, sink.segments.at(i - 1).y), s)
                        <= 300 * (1 + 1e-9));
        }
        QCOMPARE(firsts, 2);
        QCOMPARE(sink.segments.first().first, quint8(1));
    }
}

void TestReplayHead::outsideStartCountedOnce()
{
    const Machine machine = bedMachine();
    Head head(machine);
    BufferSink sink;
    head.moveTo(-3, 4, 400, machine, false, sink);
    const int segments = sink.segments.size();
    // The head already stands on this target, so the repeated request adds neither a segment nor a
    // second out-of-bed count, even with the other value of combined.
    head.moveTo(-3, 4, 400, machine, true, sink);
    QCOMPARE(head.outOfBedCount, 1);
    QCOMPARE(sink.segments.size(), segments);
}

void TestReplayHead::dwell()
{
    Head head(bedMachine());
    BufferSink sink;
    head.moveTo(12, 7, 400, bedMachine(), false, sink);
    const int before = sink.segments.size();
    // Of the three calls just the first one counts: zero and negative times must leave no segment,
    // hence before + 1 below.
    head.dwell(0.25, sink);
    head.dwell(0.0, sink);
    head.dwell(-1.0, sink);
    QCOMPARE(sink.segments.size(), before + 1);
    const Segment &standstill = sink.segments.last();
    QCOMPARE(standstill.dwell, quint8(1));
    QCOMPARE(standstill.first, quint8(0));
    QCOMPARE(standstill.kind, quint8(Segment::Travel));
    QCOMPARE(standstill.duration, 0.25f);
    QCOMPARE(standstill.power, 0.0f);
    QCOMPARE(standstill.x, head.x);
    QCOMPARE(standstill.y, head.y);
}

// A row with nothing to burn is still driven from end to end with the laser off. Row ends are
// measured from the block's left edge, so 0 to 20 in a block at x = 10 finishes at 30.
void TestReplayHead::lineWithoutIntervals()
{
    const FirmwareJob::Block block = ReplayTest::fillBlock(
        QRectF(10, 10, 20, 5), ReplayTest::infillSettings(400, 300, 30, 0, 0, false), {FillRow{1, 0, 20, {}}});
    Head head(bedMachine());
    BufferSink sink;
    replay(block, bedMachine(), head, sink);
    QCOMPARE(sink.marks.size(), 1);
    QCOMPARE(sink.marks.first().kind, quint8(Segment::FillLine));
    QCOMPARE(sink.marks.first().points.size(), 2);
    const LinePieces line = linePieces(sink, 0);
    QVERIFY(line.pieces.size() > 10);
    for (const Segment &piece : line.pieces) {
        QCOMPARE(piece.power, 0.0f);
        QCOMPARE(piece.kind, quint8(Segment::FillLine));
    }
    QCOMPARE(line.pieces.last().x, onStepGrid(30));
    QCOMPARE(head.x, onStepGrid(30));
}

void TestReplayHead::imageBytesBurnUpToFour()
{
    // Grey values are halved in the job text: 8 becomes 4 (burnt), 10
    // becomes 5 (not burnt). One pixel a millimetre.
    const QVector<uchar> grey = {8, 10, 0, 0, 10, 255, 9};
    const FirmwareJob::Block block =
        ReplayTest::imageBlock(QRectF(20, 30, 7, 1), ReplayTest::infillSettings(200, 300, 30, 0, 0, false), {grey});
    QCOMPARE(block.kind, qint32(FirmwareJob::Block::Image));
    Head head(bedMachine());
    BufferSink sink;
    replay(block, bedMachine(), head, sink);
    QCOMPARE(sink.marks.size(), 1);
    QCOMPARE(sink.marks.first().kind, quint8(Segment::ImageLine));

    const QVector<QPointF> burnt = {QPointF(onStepGrid(20), onStepGrid(21)), QPointF(onStepGrid(22), onStepGrid(24)),
                                    QPointF(onStepGrid(26), onStepGrid(27))};
    const LinePieces line = linePieces(sink, 0);
    double from = line.start.x();
    double poweredLength = 0.0;
    for (const Segment &piece : line.pieces) {
        // The end points may lie exactly on an interval's bound, so the middle decides which side
        // a piece belongs to.
        const double middle = (from + piece.x) / 2.0;
        QCOMPARE(piece.kind, quint8(Segment::ImageLine));
        QCOMPARE(piece.power > 0.0f, inside(burnt, middle));
        if (piece.power > 0.0f)
            poweredLength += piece.x - from;
        from = piece.x;
    }
    // The middle test alone would accept a piece that runs across a bound: one from 20 to 21.5 has
    // its middle at 20.75, inside the burnt pixel. It would add half a millimetre here, so the
    // total of about 4 mm shows that pieces end at the bounds.
    QVERIFY(std::fabs(poweredLength - (burnt[0].y() - burnt[0].x() + burnt[1].y() - burnt[1].x() + burnt[2].y()
                                       - burnt[2].x()))
            < 1e-9);
}

void TestReplayHead::alternatingLinesShift()
{
    // The line ends 2 and 18 count from the block's left edge at 10, giving 12 and 28, while the
    // burn intervals are already in job coordinates.
    const QVector<FillRow> rows = {FillRow{0, 2, 18, {QPointF(14, 16)}}, FillRow{0.1, 2, 18, {QPointF(14, 16)}},
                                   FillRow{0.2, 2, 18, {QPointF(14, 16)}}};
    const QRectF bounds(10, 40, 20, 1);
    const FirmwareJob::Block shifted =
        ReplayTest::fillBlock(bounds, ReplayTest::infillSettings(300, 300, 30, 2, 0.3, false), rows);
    QCOMPARE(shifted.direction, 2);
    Head head(bedMachine());
    BufferSink sink;
    replay(shifted, bedMachine(), head, sink);
    QCOMPARE(sink.marks.size(), 3);

    for (int row = 0; row < 3; ++row) {
        const bool reverse = row % 2 == 1;
        const QVector<QPointF> &ends = sink.marks.at(row).points;
        // Reverse lines start at the right end, 0.3 mm further right.
        QCOMPARE(ends.first().x(), reverse ? onStepGrid(28.3) : onStepGrid(12));
        QCOMPARE(ends.last().x(), reverse ? onStepGrid(12) : onStepGrid(28.3));
        double from = ends.first().x();
        // These start values are out of reach, so a row without a powered piece fails the
        // comparisons below.
        double low = 1e9;
        double high = -1e9;
        for (const Segment &piece : linePieces(sink, row).pieces) {
            if (piece.power > 0.0f) {
                // Both ends of the piece count, because on a reverse line the right-hand bound is
                // the start of a piece, not its end.
                low = std::min({low, from, piece.x});
                high = std::max({high, from, piece.x});
            }
            from = piece.x;
        }
        QCOMPARE(low, reverse ? onStepGrid(14.3) : onStepGrid(14));
        QCOMPARE(high, reverse ? onStepGrid(16.3) : onStepGrid(16));
    }
}

void TestReplayHead::runUp_data()
{
    QTest::addColumn<double>("speed");
    QTest::addColumn<double>("runUp");
    // The line itself runs from 105 to 125. With 40 mm of run-up on both sides it becomes 65 to
    // 165, with 20 mm it becomes 85 to 145.
    QTest::newRow("1000 mm/s") << 1000.0 << 40.0;
    QTest::newRow("300 mm/s") << 300.0 << 20.0;
}

void TestReplayHead::runUp()
{
    QFETCH(double, speed);
    QFETCH(double, runUp);
    Machine machine = bedMachine();
    machine.fillSpeed = 1200;
    const FirmwareJob::Block block = ReplayTest::fillBlock(
        QRectF(100, 50, 30, 1), ReplayTest::infillSettings(speed, 300, 30, 0, 0, true), {FillRow{0, 5, 25, {QPointF(110, 120)}}});
    QVERIFY(block.overscan != 0);
    Head head(machine);
    BufferSink sink;
    replay(block, machine, head, sink);
    QCOMPARE(sink.marks.size(), 1);
    QCOMPARE(sink.marks.first().points.first().x(), onStepGrid(105 - runUp));
    QCOMPARE(sink.marks.first().points.last().x(), onStepGrid(125 + runUp));
}

void TestReplayHead::bedOverrunIsWhereTheReplayedLinesLeaveTheBed_data()
{
    QTest::addColumn<double>("left");      // the block's left edge
    QTest::addColumn<double>("originX");   // the head start
    QTest::addColumn<int>("drawPattern");  // 0 one way, 2 both ways
    QTest::addColumn<bool>("overscan");
    QTest::addColumn<int>("lines");        // lines that leave the bed
    // A 20 mm block, its lines from 2 to 18 mm, 20 mm run-up at 300 mm/s.
    QTest::newRow("left edge, one way") << 10.0 << 0.0 << 0 << true << 3;
    QTest::newRow("left edge, both ways") << 10.0 << 0.0 << 2 << true << 3;
    QTest::newRow("room for the run-up") << 18.0 << 0.0 << 0 << true << 0;
    // The lines end at 588, plus the 0.3 mm shift and the run-up: 608.3, past the 600 mm bed.
    QTest::newRow("right edge, both ways") << 570.0 << 0.0 << 2 << true << 3;
    QTest::newRow("no run-up") << 0.0 << 0.0 << 0 << false << 0;
    // The overrun of -8 from the first row becomes 7 once the head start at 15 is added.
    QTest::newRow("head start to the right") << 10.0 << 15.0 << 0 << true << 0;
    // On the machine the lines run from 582 to 638, so they leave on the right although the block
    // alone would fit.
    QTest::newRow("head start pushes it off") << 300.0 << 300.0 << 0 << true << 3;
}

void TestReplayHead::bedOverrunIsWhereTheReplayedLinesLeaveTheBed()
{
    QFETCH(double, left);
    QFETCH(double, originX);
    QFETCH(int, drawPattern);
    QFETCH(bool, overscan);
    QFETCH(int, lines);
    const QVector<FillRow> rows = {FillRow{0, 2, 18, {QPointF(left + 4, left + 6)}},
                                   FillRow{0.1, 2, 18, {QPointF(left + 4, left + 6)}},
                                   FillRow{0.2, 2, 18, {QPointF(left + 4, left + 6)}}};
    const FirmwareJob::Block block = ReplayTest::fillBlock(
        QRectF(left, 40, 20, 1), ReplayTest::infillSettings(300, 300, 30, drawPattern, 0.3, overscan), rows);
    const Machine machine = bedMachine(originX);
    // The overrun is computed from the block without replaying it; the rest of the test replays
    // the same block and measures the overrun independently.
    const FirmwareReplay::BedOverrun overrun = FirmwareReplay::engraveBlockBedOverrun(block, machine);
    QCOMPARE(overrun.lines, lines);

    // Where the replay drew the lines, on the machine.
    Head head(machine);
    BufferSink sink;
    replay(block, machine, head, sink);
    QCOMPARE(sink.marks.size(), rows.size());
    // Starting at zero keeps the distance at zero when all line ends are on the bed, which is what
    // the overrun must then report too.
    double pastLeft = 0.0;
    double pastRight = 0.0;
    for (const Mark &mark : sink.marks) {
        for (const QPointF &end : mark.points) {
            pastLeft = std::max(pastLeft, -(originX + end.x()));
            pastRight = std::max(pastRight, originX + end.x() - machine.bedWidth);
        }
    }
    // The marks carry positions snapped to steps, so the two distances may differ by less than one
    // step.
    QVERIFY2(std::fabs(overrun.left - pastLeft) < kStep, qPrintable(QString::number(overrun.left)));
    QVERIFY2(std::fabs(overrun.right - pastRight) < kStep, qPrintable(QString::number(overrun.right)));
    // One way (left to right), a line past the left edge starts with a
    // travel the machine refuses.
    if (drawPattern == 0 && pastRight == 0.0)
        QCOMPARE(head.outOfBedCount, lines);
}

void TestReplayHead::linePower_data()
{
    QTest::addColumn<double>("length");
    QTest::addColumn<double>("maxPower");
    QTest::addColumn<double>("power");

    // At 500 mm/s with the fill limits 10000 mm/s² and 100000 mm/s³ a line of
    // 2 (j v / 5)^(3/2) / j² = 6.3246 mm peaks at a fifth of v; 439 steps
    // come within 0.05 % of it.
    const double fifth = 439 * kStep;
    // Power scales with the share of the set speed that the line reaches: a fifth of 30 is 6,
    // which is lifted to 8. With a maximum of 6 the fifth is 1.2 and stays there.
    QTest::newRow("a fifth of v, raised to 8") << fifth << 30.0 << 8.0;
    QTest::newRow("a fifth of v, not raised") << fifth << 6.0 << 1.2;
    QTest::newRow("full speed") << 200.0 << 30.0 << 30.0;
    QTest::newRow("full speed, low power") << 200.0 << 6.0 << 6.0;
}

void TestReplayHead::linePower()
{
    QFETCH(double, length);
    QFETCH(double, maxPower);
    QFETCH(double, power);
    const Machine machine = bedMachine();
    const FirmwareJob::Block block = ReplayTest::fillBlock(QRectF(0, 10, length, 1),
                                                           ReplayTest::infillSettings(500, 300, maxPower, 0, 0, false),
                                                           {FillRow{0, 0, length, {QPointF(-1, 300)}}});
    Head head(machine);
    BufferSink sink;
    replay(block, machine, head, sink);
    const LinePieces line = linePieces(sink, 0);
    QVERIFY(!line.pieces.isEmpty());
    // Power is set per line from its peak speed, not per piece from the momentary speed: pieces in
    // the ramps must have the same value as those in the middle. The tolerance leaves room for the
    // short line peaking slightly below a fifth, about 0.0004 on a power of 1.2.
    for (const Segment &piece : line.pieces)
        QVERIFY2(std::fabs(piece.power - power) < 1e-3, qPrintable(QString::number(piece.power)));
}

void TestReplayHead::piecesFollowIntervals_data()
{
    QTest::addColumn<bool>("coarse");
    QTest::addColumn<bool>("combined");
    QTest::newRow("1 ms pieces") << false << false;
    QTest::newRow("1 ms pieces, final firmware") << false << true;
    QTest::newRow("coarse") << true << false;
}

void TestReplayHead::piecesFollowIntervals()
{
    QFETCH(bool, coarse);
    QFETCH(bool, combined);
    const Machine machine = bedMachine();
    // Spans written in either order, one of them shorter than a step's
    // travel in a millisecond, and one reaching past the line's end.
    const QVector<QPointF> spans = {QPointF(51, 53.5), QPointF(60.2, 55), QPointF(70, 70.1), QPointF(80, 80.004),
                                    QPointF(95, 130)};
    const QVector<FillRow> rows = {FillRow{0, 0, 60, spans}, FillRow{1, 0, 60, spans}};
    const FirmwareJob::Block block =
        ReplayTest::fillBlock(QRectF(50, 20, 60, 2), ReplayTest::infillSettings(300, 400, 40, 1, 0, false), rows);
    Head head(machine, coarse);
    BufferSink sink;
    replay(block, machine, head, sink, combined);
    QCOMPARE(sink.marks.size(), 2);

    QVector<QPointF> intervals;
    // Mirrors the expected handling of the spans: order the two ends, then snap them to steps.
    for (const QPointF &span : spans)
        intervals.append(QPointF(onStepGrid(std::min(span.x(), span.y())), onStepGrid(std::max(span.x(), span.y()))));
    for (int row = 0; row < 2; ++row) {
        const QVector<QPointF> &ends = sink.marks.at(row).points;
        QCOMPARE(ends.first().x(), onStepGrid(110)); // right to left
        QCOMPARE(ends.last().x(), onStepGrid(50));
        FirmwareMotion::SCurveMove move;
        // An independent motion profile over the same line supplies the expected total time.
        move.setUp(ends.first().x(), ends.first().y(), ends.last().x(), ends.last().y(), 300, machine.fillAccel,
                   machine.fillJerk);
        const LinePieces line = linePieces(sink, row);
        double from = line.start.x();
        double time = 0.0;
        int powered = 0;
        for (const Segment &piece : line.pieces) {
            QVERIFY(piece.x <= from);
            QVERIFY(piece.duration > 0.0f);
            QCOMPARE(piece.power > 0.0f, inside(intervals, (from + piece.x) / 2.0));
            if (piece.power > 0.0f) {
                // Speeding up and braking take about 33 mm of the 60 mm line, so it reaches the
                // full 300 mm/s and burns at the full 40.
                QCOMPARE(piece.power, 40.0f);
                ++powered;
            }
            time += piece.duration;
            from = piece.x;
        }
        // Five spans minus the one that vanishes leave four, each with at least one powered piece,
        // even in coarse mode.
        QVERIFY(powered >= 4);
        QCOMPARE(from, ends.last().x());
        // Cutting the line at the interval bounds must neither add nor lose time. The margin
        // covers the sum of durations stored as floats.
        QVERIFY2(std::fabs(time - move.totalTime) < 1e-5, qPrintable(QString::number(time - move.totalTime)));
    }
}

void TestReplayHead::noSpeedCountsAsOne()
{
    const Machine machine = bedMachine();
    const FirmwareJob::Block block = ReplayTest::fillBlock(QRectF(2, 1, 3, 1), ReplayTest::infillSettings(0, 0, 30, 2, 0.3, false),
                                                           {FillRow{0, 0, 3, {QPointF(2.5, 3.5)}}, FillRow{0.5, 0, 3, {}}});
    // The block keeps the zeros; it is the replay that treats them as 1 mm/s.
    QCOMPARE(block.workSpeed, 0.0);
    QCOMPARE(block.travelSpeed, 0.0);
    Head head(machine);
    BufferSink sink;
    replay(block, machine, head, sink);
    QCOMPARE(sink.marks.size(), 2);
    QVERIFY(sink.segments.size() > 1000);
    // The head starts at job zero, so the first travel is measured from there.
    QPointF from(0, 0);
    bool powered = false;
    for (const Segment &segment : sink.segments) {
        QVERIFY(segment.duration > 0.0f);
        // Power depends on reached speed over set speed, and a zero left in that division would
        // show up here as a NaN or an infinity.
        QVERIFY(std::isfinite(segment.power));
        powered = powered || segment.power > 0.0f;
        const double speed = ReplayTest::segmentSpeed(from, segment);
        QVERIFY2(speed <= 1.0 + 1e-6, qPrintable(QString::number(speed)));
        from = QPointF(segment.x, segment.y);
    }
    QVERIFY(powered);
    // The second row runs in reverse, so the replay ends at the block's left edge.
    QCOMPARE(head.x, onStepGrid(2.0));
}

void TestReplayHead::cancelBetweenRows()
{
    const Machine machine = bedMachine();
    QVector<FillRow> rows;
    for (int i = 0; i < 5; ++i)
        rows.append(FillRow{0.2 * i, 1, 9, {QPointF(12, 15)}});
    const FirmwareJob::Block block =
        ReplayTest::fillBlock(QRectF(10, 10, 10, 1), ReplayTest::infillSettings(300, 300, 30, 2, 0, false), rows);
    Head head(machine);
    // Five rows are queued and the flag goes up as the second mark arrives, before that line's
    // segments. The replay must finish the line and then send no third mark.
    CancelAtMark sink(2);
    replay(block, machine, head, sink);
    // The second row, under way when the flag was set, still ends.
    QCOMPARE(sink.marks.size(), 2);
    const QPointF end = sink.marks.last().points.last();
    QCOMPARE(head.x, end.x());
    QCOMPARE(head.y, end.y());
    QCOMPARE(sink.segments.last().x, end.x());
}

INKVANE_TEST_MAIN(TestReplayHead)
#include "tst_replayhead.moc"
