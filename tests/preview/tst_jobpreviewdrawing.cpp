/*
 * Checks the static parts of JobPreviewCanvas that need no window: turning passes and a timeline
 * into lines, finding the head at a given time, and choosing a pass colour. buildDrawing() yields
 * one flat list of lines and one range per timeline entry, and the head functions take those lists
 * together with the same timeline and passes. The tests feed in tiny jobs with round numbers, so
 * the expected lines, positions and texts can be worked out by hand. One test is large on purpose,
 * to go past the line cap.
 */
#include "common/TestMain.h"

#include "preview/JobPreviewCanvas.h"

#include <QLineF>

#include <atomic>

namespace {

using Segment = JobTimeline::Entry;

// Lasts one second, so a time within the segment is also the fraction of the way covered. The
// fixed y of 5 matches the rows the tests make with passWithRow(). The segment names its row only
// by index, so the tests can also point it at a row that is not there.
Segment fillRowSegment(double fromX, double toX, int pass, int row)
{
    Segment s;
    s.kind = 1;
    s.startX = fromX;
    s.endX = toX;
    s.startY = s.endY = 5;
    s.duration = 1.0;
    s.blockIndex = pass;
    s.itemIndex = row;
    return s;
}

// The spans are a flat list of start and end pairs in ascending x: {2, 4, 6, 8} is lit from 2 to 4
// and from 6 to 8.
JobPass passWithRow(double y, double from, double to, const QList<double> &spans)
{
    JobPass pass;
    pass.kind = 0;
    JobPass::Row row;
    row.y = y;
    row.xFrom = from;
    row.xTo = to;
    row.spans = spans;
    pass.rows.append(row);
    return pass;
}

QVector<QLineF> linesOf(const JobPreviewCanvas::Built &built, int first, int count)
{
    return built.lines.mid(first, count);
}

// Stays false for builds that are meant to run to the end.
const std::atomic<bool> notCancelled{false};

} // namespace

class TestJobPreviewDrawing : public QObject
{
    Q_OBJECT

private slots:
    void fillRowSplitsIntoLitSpansAndGaps();
    void fillRowGapsWithinSlackAreNoTravel_data();
    void fillRowGapsWithinSlackAreNoTravel();
    void timedPositionInterpolates_data();
    void timedPositionInterpolates();
    void cutWithoutTimedPointsUsesItsContour();
    void lineCapTruncatesAndKeepsARangePerSegment();
    void indexesNamingNothingDrawAndCountNothing();
    void cancelledBuildIsInvalid();
    void headStateAlongTheJob();
    void laserOnlyWithinSpans();
    void passColourShading();
};

void TestJobPreviewDrawing::fillRowSplitsIntoLitSpansAndGaps()
{
    JobTimeline timeline;
    timeline.entries << fillRowSegment(0, 10, 0, 0);
    const QList<JobPass> passes{passWithRow(5, 0, 10, {2, 4, 6, 8})};
    const auto built = JobPreviewCanvas::buildDrawing(passes, timeline, JobMachineModel(), notCancelled);

    QVERIFY(built.valid);
    QCOMPARE(built.ranges.size(), 1);
    const JobPreviewCanvas::SegmentLines r = built.ranges.at(0);
    // Within a range the lit lines come first and the travel lines follow directly, so the travel
    // here starts at index first + lit = 2.
    QCOMPARE(r.first, 0);
    QCOMPARE(r.lit, 2);
    QCOMPARE(r.travel, 3);
    QCOMPARE(linesOf(built, 0, 2), (QVector<QLineF>{QLineF(2, 5, 4, 5), QLineF(6, 5, 8, 5)}));
    QCOMPARE(linesOf(built, 2, 3),
             (QVector<QLineF>{QLineF(0, 5, 2, 5), QLineF(4, 5, 6, 5), QLineF(8, 5, 10, 5)}));
    // The bounds take in the unlit ends of the row as well. All lines share one y, so the height
    // is 0.
    QCOMPARE(built.bounds, QRectF(0, 5, 10, 0));
    QVERIFY(!built.truncated);
}

void TestJobPreviewDrawing::fillRowGapsWithinSlackAreNoTravel_data()
{
    QTest::addColumn<QList<double>>("spans");
    QTest::addColumn<int>("lit");
    QTest::addColumn<int>("travel");

    // Without spans the whole row from 0 to 10 is a single gap.
    QTest::newRow("no spans: one travel line") << QList<double>() << 0 << 1;
    // The gap of 0.0000005 before the span is too small to become a travel line.
    QTest::newRow("span at the very start") << QList<double>{0.0000005, 10} << 1 << 0;
    // The 6 has no partner and is dropped, which leaves 2 to 4 lit and the gaps 0 to 2 and 4 to
    // 10.
    QTest::newRow("lone last span end ignored") << QList<double>{2, 4, 6} << 1 << 2;
}

void TestJobPreviewDrawing::fillRowGapsWithinSlackAreNoTravel()
{
    QFETCH(QList<double>, spans);
    QFETCH(int, lit);
    QFETCH(int, travel);
    JobTimeline timeline;
    // The head runs against the ascending order of the spans, and the counts must not depend on
    // the direction.
    timeline.entries << fillRowSegment(10, 0, 0, 0); // run right to left
    const auto built =
        JobPreviewCanvas::buildDrawing({passWithRow(5, 0, 10, spans)}, timeline, JobMachineModel(), notCancelled);
    QCOMPARE(built.ranges.at(0).lit, lit);
    QCOMPARE(built.ranges.at(0).travel, travel);
}

void TestJobPreviewDrawing::timedPositionInterpolates_data()
{
    QTest::addColumn<double>("fraction");
    QTest::addColumn<QPointF>("expected");

    // Half of 3 s is 1.5 s, which is 0.5 s into the second stretch. That stretch covers 20 mm in 2
    // s, so the head is 5 mm along it.
    QTest::newRow("half way: inside the second stretch") << 0.5 << QPointF(10, 5);
    QTest::newRow("start") << 0.0 << QPointF(0, 0);
    // A sixth of 3 s is 0.5 s, half of the first stretch of 10 mm.
    QTest::newRow("first stretch") << 1.0 / 6.0 << QPointF(5, 0);
    QTest::newRow("end") << 1.0 << QPointF(10, 20);
    QTest::newRow("beyond the end is the end") << 3.0 << QPointF(10, 20);
}

void TestJobPreviewDrawing::timedPositionInterpolates()
{
    QFETCH(double, fraction);
    QFETCH(QPointF, expected);
    Segment s;
    s.kind = 2;
    s.duration = 3.0;
    // The stretches run at the same speed but differ in length, so an index taken straight from
    // the fraction would give wrong positions.
    s.points = {QPointF(0, 0), QPointF(10, 0), QPointF(10, 20)};
    s.times = {0, 1, 3};
    s.endX = 10;
    s.endY = 20;
    const QPointF p = JobPreviewCanvas::timedPosition(s, fraction);
    QVERIFY2(qAbs(p.x() - expected.x()) < 1e-9 && qAbs(p.y() - expected.y()) < 1e-9,
             qPrintable(QStringLiteral("(%1, %2)").arg(p.x()).arg(p.y())));
}

void TestJobPreviewDrawing::cutWithoutTimedPointsUsesItsContour()
{
    JobPass pass;
    pass.kind = 2;
    // Three points make two lines; the contour is not closed back to its first point.
    pass.outlines << (QPolygonF() << QPointF(0, 0) << QPointF(10, 0) << QPointF(10, 10));
    Segment s;
    s.kind = 2;
    s.blockIndex = 0;
    s.itemIndex = 0;
    s.length = 20;
    s.duration = 2;
    JobTimeline timeline;
    timeline.entries << s;
    const auto built = JobPreviewCanvas::buildDrawing({pass}, timeline, JobMachineModel(), notCancelled);
    QCOMPARE(built.ranges.at(0).lit, 2);
    // The segment has no points of its own, so the position comes from the built lines and is
    // measured by length instead of by time.
    QCOMPARE(built.bounds, QRectF(0, 0, 10, 10));
    // A quarter of 20 mm lies on the first line, three quarters on the second.
    QCOMPARE(JobPreviewCanvas::cutHeadPosition(s, built.lines, &built.ranges.at(0), 0.25), QPointF(5, 0));
    QCOMPARE(JobPreviewCanvas::cutHeadPosition(s, built.lines, &built.ranges.at(0), 0.75), QPointF(10, 5));
}

void TestJobPreviewDrawing::lineCapTruncatesAndKeepsARangePerSegment()
{
    // Three cuts of 2,500,000 lines each share one point list.
    QVector<QPointF> points;
    QVector<double> times;
    // One point more than the number of lines. Qt's containers share their data on copy, so the
    // three cuts do not hold three copies of the list.
    const int count = 2500001;
    points.reserve(count);
    times.reserve(count);
    for (int i = 0; i < count; ++i) {
        // The x value alternates between 0 and 1, so neighbouring points differ and no line has
        // zero length.
        points.append(QPointF(i % 2, i % 3));
        times.append(i * 1e-6);
    }
    Segment cut;
    cut.kind = 2;
    cut.maxPower = 50;
    cut.points = points;
    cut.times = times;
    cut.duration = times.last();
    JobTimeline timeline;
    timeline.entries << cut << cut << cut;
    Segment travel;
    travel.kind = 0;
    travel.endX = 5;
    timeline.entries << travel;

    const auto built = JobPreviewCanvas::buildDrawing({}, timeline, JobMachineModel(), notCancelled);
    QVERIFY(built.valid);
    QVERIFY(built.truncated);
    QCOMPARE(built.lines.size(), JobPreviewCanvas::lineCap);
    // Entries past the cap still get a range, so ranges can be indexed like the timeline entries.
    QCOMPARE(built.ranges.size(), 4);
    QCOMPARE(built.ranges.at(0).lit, 2500000);
    QCOMPARE(built.ranges.at(1).lit, 2500000);
    // The first two cuts use 5,000,000 lines, which leaves 1,000,000 of the third before the cap
    // is reached.
    QCOMPARE(built.ranges.at(2).lit, 1000000);
    // The travel found no room left: its range is empty and starts at the end of the list.
    QCOMPARE(built.ranges.at(3).first, JobPreviewCanvas::lineCap);
    QCOMPARE(built.ranges.at(3).lit + built.ranges.at(3).travel, 0);
}

void TestJobPreviewDrawing::indexesNamingNothingDrawAndCountNothing()
{
    JobTimeline timeline;
    timeline.entries << fillRowSegment(0, 10, 3, 0); // no pass 3
    timeline.entries << fillRowSegment(0, 10, 0, 7); // no row 7
    Segment cut;
    cut.kind = 2;
    cut.blockIndex = 0;
    cut.itemIndex = 4; // the pass has no contours
    cut.startTime = 2;
    cut.duration = 1;
    cut.speed = 20;
    // Moves the second row to start at 1, so the three entries cover 0 to 1, 1 to 2 and 2 to 3,
    // and each probe below falls in the middle of one.
    timeline.entries[1].startTime = 1;
    timeline.entries << cut;
    timeline.totalTime = 3;
    const QList<JobPass> passes{passWithRow(5, 0, 10, {2, 4})};

    const auto built = JobPreviewCanvas::buildDrawing(passes, timeline, JobMachineModel(), notCancelled);
    QVERIFY(built.valid);
    // A row that cannot be found gives no travel line either, though its segment has a start and
    // an end.
    QCOMPARE(built.lines.size(), 0);
    QCOMPARE(built.ranges.size(), 3);

    const auto at = [&](double t) {
        return JobPreviewCanvas::headStateAt(timeline, passes, built.lines, built.ranges, JobMachineModel(), t);
    };
    // The first number is the item index plus one, the second the number of items found: 0 for the
    // missing pass, 1 for the pass with one row, 0 for the pass without contours.
    QCOMPARE(at(0.5).text, QStringLiteral("Fill row 1 / 0"));
    QVERIFY(!at(0.5).laserOn);
    QCOMPARE(at(1.5).text, QStringLiteral("Fill row 8 / 1"));
    QVERIFY(!at(1.5).laserOn);
    QCOMPARE(at(2.5).text, QStringLiteral("Cut 5 / 0"));
    QCOMPARE(QPointF(at(2.5).x, at(2.5).y), QPointF(0, 0)); // rests at its start
}

void TestJobPreviewDrawing::cancelledBuildIsInvalid()
{
    JobTimeline timeline;
    timeline.entries << fillRowSegment(0, 10, 0, 0);
    // The flag is set before the build starts, so the build has to give up without handing out
    // partial lists.
    const std::atomic<bool> cancelled{true};
    const auto built =
        JobPreviewCanvas::buildDrawing({passWithRow(5, 0, 10, {2, 4})}, timeline, JobMachineModel(), cancelled);
    QVERIFY(!built.valid);
    QVERIFY(built.lines.isEmpty());
    QVERIFY(built.ranges.isEmpty());
}

void TestJobPreviewDrawing::headStateAlongTheJob()
{
    JobMachineModel machine;
    machine.origin = QPointF(1, 2);
    Segment travel;
    travel.kind = 0;
    travel.startTime = 1;
    travel.duration = 1;
    travel.startX = 1;
    travel.startY = 2;
    travel.endX = 11;
    travel.endY = 2;
    travel.speed = 400;
    Segment zero = travel; // a step of no duration has ended at its start
    zero.startTime = 3;
    zero.duration = 0;
    // Starts and ends where the travel ended. The travel runs from 1 to 2 and this step comes at
    // 3, which leaves a pause from 2 to 3.
    zero.startX = zero.endX = 11;
    JobTimeline timeline;
    timeline.entries << travel << zero;
    timeline.totalTime = 3;

    const auto at = [&](double t) {
        // Passes, lines and ranges are left empty, since travel is worked out from the timeline
        // alone.
        return JobPreviewCanvas::headStateAt(timeline, {}, {}, {}, machine, t);
    };
    QCOMPARE(at(0.5).text, QStringLiteral("Start"));
    QCOMPARE(QPointF(at(0.5).x, at(0.5).y), QPointF(1, 2));
    QCOMPARE(at(1.5).text, QStringLiteral("Travel"));
    // Half of the travel from x 1 to 11 is 6.
    QCOMPARE(QPointF(at(1.5).x, at(1.5).y), QPointF(6, 2));
    QVERIFY(!at(1.5).atRest);
    QCOMPARE(at(1.5).speed, 400.0);
    QCOMPARE(at(2.5).text, QStringLiteral("Waiting"));
    // During the pause the head stays where the last finished step left it.
    QCOMPARE(QPointF(at(2.5).x, at(2.5).y), QPointF(11, 2));
    QVERIFY(at(2.5).atRest);
    // Time 3 is both the total time and the moment of the step without duration, and the end of
    // the job takes precedence.
    QCOMPARE(at(3).text, QStringLiteral("Done"));
    // A timeline without entries stays at the start even for a time beyond its end.
    QCOMPARE(JobPreviewCanvas::headStateAt(JobTimeline(), {}, {}, {}, machine, 5).text, QStringLiteral("Start"));
}

void TestJobPreviewDrawing::laserOnlyWithinSpans()
{
    JobTimeline timeline;
    Segment row = fillRowSegment(0, 10, 0, 0);
    row.maxPower = 40;
    timeline.entries << row;
    timeline.totalTime = 1;
    const QList<JobPass> passes{passWithRow(5, 0, 10, {2, 4, 6, 8})};
    const auto at = [&](double t) {
        // No built lines are passed, so whether the laser is on has to follow from the spans of
        // the pass.
        return JobPreviewCanvas::headStateAt(timeline, passes, {}, {}, JobMachineModel(), t);
    };
    // The row covers 10 mm in one second, so x is ten times the time. Both ends of a span count as
    // lit.
    QVERIFY(at(0.2).laserOn); // x 2: the span's start
    QCOMPARE(at(0.2).power, 40.0);
    QVERIFY(at(0.4).laserOn); // x 4: its end
    QVERIFY(!at(0.5).laserOn); // x 5: the gap
    // The power shown is that of the moment, so it drops to 0 in a gap although the row has a
    // maximum of 40.
    QCOMPARE(at(0.5).power, 0.0);
    QCOMPARE(at(0.5).text, QStringLiteral("Fill row 1 / 1"));
}

void TestJobPreviewDrawing::passColourShading()
{
    const QColor base(0xDD, 0x72, 0x00);
    QCOMPARE(JobPreviewCanvas::passColour(base, 50, false, false), base);
    // The last argument turns on shading by power. Power is held between 0 and 100, so 150 gives
    // the full colour, and -5 gives the palest one: for red, 255 - (255 - 221) / 4 = 246.5,
    // rounded to 247.
    QCOMPARE(JobPreviewCanvas::passColour(base, 150, false, true), base);
    // A quarter of the way from white.
    QCOMPARE(JobPreviewCanvas::passColour(base, -5, false, true), QColor(247, 220, 191));
    // A dark base is lightened on the inverted sheet.
    QCOMPARE(JobPreviewCanvas::passColour(QColor(0x20, 0x20, 0x20), 0, true, false),
             QColor(0x20, 0x20, 0x20).lighter(190));
}

INKVANE_TEST_MAIN(TestJobPreviewDrawing)
#include "tst_jobpreviewdrawing.moc"
