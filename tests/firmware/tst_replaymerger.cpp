/*
 * Feeds a Merger hand-built segments and compares the samples, passes and totals it leaves in a
 * Result with figures worked out by hand. A Run ties the two together: a test pushes segments and
 * marks in playing order, calls finish(), then reads the result. A segment gives its end point and
 * its duration, and starts where the one before it ended, the first at the origin. At stride 1 a
 * sample stands for a tick of 1 ms. Some tests push the same motion through two runs and compare
 * the results sample by sample.
 */
#include "common/TestMain.h"

#include "ReplayTestSupport.h"

#include "firmware/ReplayMerger.h"
#include "firmware/ReplayResult.h"
#include "firmware/ReplaySink.h"

#include <QRandomGenerator>

#include <cmath>

using FirmwareReplay::Pass;
using FirmwareReplay::Result;
using FirmwareReplay::Sample;
using FirmwareReplay::Internal::Mark;
using FirmwareReplay::Internal::Merger;
using FirmwareReplay::Internal::Segment;

namespace {

// x and y are the end point, so speed follows from the previous segment's end: (100, 0) in 1 s
// from the origin is 100 mm/s. The duration is narrowed to float, which is why the tests compare
// most times with a tolerance.
Segment segment(double x, double y, double seconds, quint8 kind, float power = 0.0f, bool first = false)
{
    Segment s;
    s.x = x;
    s.y = y;
    s.duration = float(seconds);
    s.power = power;
    s.refX = float(x);
    s.refY = float(y);
    s.kind = kind;
    s.first = first ? 1 : 0;
    return s;
}

// The x and y given here have to be the point where the previous segment ended; other values would
// make the pause a move. The kind is Travel, and dwell tells the pause apart from a real travel
// move.
Segment standstill(double x, double y, double seconds)
{
    Segment s = segment(x, y, seconds, Segment::Travel);
    s.dwell = 1;
    return s;
}

// The outline's points are fixed and need not match the segments pushed after it. Tests look at
// the item's place in the result, not at its shape.
Mark cutMark(int item) { return Mark({QPointF(0, 0), QPointF(100, 0)}, Segment::Cut, 0, item); }

// One cut outline along x under constant acceleration from rest, as 1 ms
// segments: x = x0 + a t² / 2.
void pushAccelerating(Merger &merger, double x0, double accel, int periods, int item)
{
    // The mark goes in ahead of its segments, because it applies to what is pushed after it.
    merger.mark(cutMark(item));
    for (int k = 1; k <= periods; ++k) {
        const double t = k * 0.001;
        // x is computed afresh from k, not summed up, so rounding errors do not build up and show
        // as false jerk. With accel 1000, k = 2 gives 0.002 mm and k = 1000 gives 500 mm.
        merger.push(segment(x0 + 0.5 * accel * t * t, 0.0, 0.001, Segment::Cut, 50.0f));
    }
}

// The merger writes through a pointer to the result beside it, so a Run has to stay where it was
// made. result is declared first, so it is built before the merger and destroyed after it.
struct Run
{
    // stride is the number of ticks to a sample, and cap the number of samples beyond which the
    // merger thins them. The default cap lies far above the 1000 or so samples made here, so
    // thinning needs a test that passes a smaller one.
    explicit Run(int stride = 1, quint64 cap = 2000000, bool preview = false)
        : merger(&result, stride, !preview, cap, nullptr, preview)
    {
    }
    Result result;
    Merger merger;
};

using Segments = QVector<Segment>;

} // namespace

// Lets a list of segments be a column of test data in laserBytes_data(). It stands outside the
// unnamed namespace because it specialises a Qt template.
Q_DECLARE_METATYPE(Segments)

class TestReplayMerger : public QObject
{
    Q_OBJECT

private slots:
    void travelSecondGivesThousandSamples();
    void standstillClosesCutPass();
    void powerDropSplitsCut();
    void capThinsSamplesAndHalvesMarks();
    void thinnedRunMatchesDoubledStride();
    // Qt Test pairs the two slots by name and runs laserBytes() once per row, so they have to be
    // renamed together.
    void laserBytes_data();
    void laserBytes();
    void constantAccelerationDifferences();
    void standstillBetweenCutsMakesNoSpike();
    void zeroDurationOnlyMovesPosition();
    void travelPowerLeavesPowerRangeEmpty();
    void previewRecordsSparsePoints();
};

void TestReplayMerger::travelSecondGivesThousandSamples()
{
    Run run;
    run.merger.push(segment(100, 0, 1.0, Segment::Travel, 0.0f, true));
    run.merger.finish();
    const Result &r = run.result;
    // Sample i holds the position at tick i + 1, not at i: the first reads 0.1 mm and the last
    // lands exactly on the end point, 100 mm.
    QCOMPARE(r.samples.size(), 1000);
    QCOMPARE(run.merger.ticks(), quint64(1000));
    QVERIFY(std::fabs(r.samples.first().x - 0.1f) < 1e-5f);
    QCOMPARE(r.samples.last().x, 100.0f);
    QVERIFY(std::fabs(r.samples.at(500).vx - 100.0f) < 1e-3f);
    QVERIFY(std::fabs(r.maxTravelSpeed - 100.0) < 1e-9);
    QVERIFY(std::fabs(r.travelTime - 1.0) < 1e-9);
    QCOMPARE(r.passes.size(), 1);
    QVERIFY(r.passes.first().isTravel);
    QCOMPARE(r.passes.first().length, 100.0);
}

// A pause ends the pass but not the mark: the cut that goes on after it opens a second pass with
// the same mark index, though the mark was pushed once.
void TestReplayMerger::standstillClosesCutPass()
{
    Run run;
    run.merger.mark(cutMark(0));
    run.merger.push(segment(1, 0, 0.1, Segment::Cut, 50.0f));
    run.merger.push(standstill(1, 0, 0.05));
    run.merger.push(segment(2, 0, 0.1, Segment::Cut, 50.0f));
    run.merger.finish();
    const QVector<Pass> &passes = run.result.passes;
    QCOMPARE(passes.size(), 2);
    QCOMPARE(passes.at(0).markIndex, 0);
    QCOMPARE(passes.at(1).markIndex, 0);
    QVERIFY(!passes.at(1).isTravel);
    // The first cut fills 0 to 0.1 s and the pause 0.1 to 0.15 s, so the second pass starts at
    // 0.15 s. Its length is counted from x = 1, where the pause stood.
    QVERIFY(std::fabs(passes.at(0).endTime - 0.1) < 1e-6);
    QVERIFY(std::fabs(passes.at(1).startTime - 0.15) < 1e-6);
    QCOMPARE(passes.at(1).startX, 1.0);
    QCOMPARE(passes.at(1).length, 1.0);
    // The standstill is travel time, but no travel pass.
    QVERIFY(std::fabs(run.result.travelTime - 0.05) < 1e-6);
}

// A pass splits where the power goes to or from zero, not where it merely changes. 50 and 40 share
// a pass of 2 mm that reports the higher value, the two unpowered segments form the next, and 30
// opens a third.
void TestReplayMerger::powerDropSplitsCut()
{
    Run run;
    run.merger.mark(cutMark(0));
    run.merger.push(segment(1, 0, 0.01, Segment::Cut, 50.0f));
    run.merger.push(segment(2, 0, 0.01, Segment::Cut, 40.0f));
    run.merger.push(segment(3, 0, 0.01, Segment::Cut, 0.0f));
    run.merger.push(segment(4, 0, 0.01, Segment::Cut, 0.0f));
    run.merger.push(segment(5, 0, 0.01, Segment::Cut, 30.0f));
    run.merger.finish();
    const QVector<Pass> &passes = run.result.passes;
    QCOMPARE(passes.size(), 3);
    QCOMPARE(passes.at(0).maxPower, 50.0);
    QCOMPARE(passes.at(0).length, 2.0);
    QCOMPARE(passes.at(1).maxPower, 0.0);
    QCOMPARE(passes.at(1).length, 2.0);
    QCOMPARE(passes.at(2).maxPower, 30.0);
    for (const Pass &pass : passes)
        QCOMPARE(pass.markIndex, 0);
    // The unpowered stretch does not pull the minimum down to 0; the range covers powered cutting,
    // 30 to 50.
    QCOMPARE(run.result.minPower, 30.0);
    QCOMPARE(run.result.maxPower, 50.0);
}

// 600 travel ticks and 900 cut ticks exceed the cap of 1000, so neighbouring samples merge in
// pairs: 1500 ticks end as 750 samples of stride 2.
void TestReplayMerger::capThinsSamplesAndHalvesMarks()
{
    Run run(1, 1000);
    run.merger.push(segment(60, 0, 0.6, Segment::Travel, 0.0f, true));
    run.merger.mark(cutMark(0));
    // Read before the cap is passed, while a sample is still one tick. A mark's firstSample counts
    // samples, so thinning has to halve it too, from 600 to 300, or it would point into the middle
    // of the cut.
    QCOMPARE(run.result.markedPaths.first().firstSample, quint64(600));
    run.merger.push(segment(150, 0, 0.9, Segment::Cut, 20.0f));
    run.merger.finish();
    const Result &r = run.result;
    QCOMPARE(run.merger.ticks(), quint64(1500));
    QCOMPARE(r.samples.size(), 750);
    QCOMPARE(r.stride, 2);
    QCOMPARE(r.markedPaths.first().firstSample, quint64(300));
    // Sample i stands for tick 2 (i + 1): 0.1 mm a tick.
    for (int i : {0, 299, 300, 499, 500, 749})
        QVERIFY2(std::fabs(r.samples.at(i).x - 0.2f * (i + 1)) < 1e-3f, qPrintable(QString::number(i)));
    QCOMPARE(r.samples.at(299).kind, quint8(Segment::Travel));
    QCOMPARE(r.samples.at(300).kind, quint8(Segment::Cut));
}

void TestReplayMerger::thinnedRunMatchesDoubledStride()
{
    // Fill pieces switched on and off at odd moments, over the point where
    // the capped run thins (1001 samples: the last one is folded back).
    QRandomGenerator random(66);
    Segments pieces;
    double x = 0.0;
    double time = 0.0;
    while (time < 1.6) {
        // Pieces last 0.2 to 1.5 ms, so the power can switch inside a tick. The fixed seed gives
        // the same pieces on each run.
        const double seconds = 0.0002 + random.bounded(1.3e-3);
        x += seconds * 50.0;
        time += seconds;
        pieces.append(segment(x, 0, seconds, Segment::FillLine, random.bounded(2) ? 60.0f : 0.0f));
    }
    // About 1600 ticks take the first run past its cap once, while the second needs about 800
    // samples and stays below the same cap.
    Run capped(1, 1000);
    Run doubled(2, 1000);
    for (const Segment &piece : qAsConst(pieces)) {
        capped.merger.push(piece);
        doubled.merger.push(piece);
    }
    capped.merger.finish();
    doubled.merger.finish();
    const QVector<Sample> &a = capped.result.samples;
    const QVector<Sample> &b = doubled.result.samples;
    QCOMPARE(capped.result.stride, 2);
    QCOMPARE(a.size(), b.size());
    for (int i = 0; i < a.size(); ++i) {
        const QString where = QString::number(i);
        // Position, acceleration and jerk have to match to the last bit, so a merged sample must
        // not be an average of its two halves.
        QVERIFY2(a.at(i).x == b.at(i).x && a.at(i).ax == b.at(i).ax && a.at(i).jx == b.at(i).jx, qPrintable(where));
        // Merged pairs round each half on its own: one count either way.
        QVERIFY2(std::abs(a.at(i).laserFrom - b.at(i).laserFrom) <= 1, qPrintable(where));
        QVERIFY2(std::abs(a.at(i).laserTo - b.at(i).laserTo) <= 1, qPrintable(where));
    }
}

void TestReplayMerger::laserBytes_data()
{
    QTest::addColumn<Segments>("segments");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::newRow("second half") << Segments{segment(0.05, 0, 0.0005, Segment::Travel),
                                             segment(0.1, 0, 0.0005, Segment::FillLine, 50.0f)}
                                 << 128 << 255;
    QTest::newRow("first half") << Segments{segment(0.05, 0, 0.0005, Segment::ImageLine, 50.0f),
                                            segment(0.1, 0, 0.0005, Segment::ImageLine, 0.0f)}
                                << 0 << 128;
    QTest::newRow("whole") << Segments{segment(0.1, 0, 0.001, Segment::FillLine, 5.0f)} << 0 << 255;
    QTest::newRow("unpowered line") << Segments{segment(0.1, 0, 0.001, Segment::FillLine, 0.0f)} << 255 << 0;
    QTest::newRow("at the threshold") << Segments{segment(0.1, 0, 0.001, Segment::FillLine, 0.01f)} << 255 << 0;
    QTest::newRow("powered cut") << Segments{segment(0.1, 0, 0.001, Segment::Cut, 50.0f)} << 255 << 0;
}

void TestReplayMerger::laserBytes()
{
    QFETCH(Segments, segments);
    Run run;
    for (const Segment &s : qAsConst(segments))
        run.merger.push(s);
    run.merger.finish();
    // The durations in each row add up to 1 ms, so the row yields one sample.
    QCOMPARE(run.result.samples.size(), 1);
    QTEST(int(run.result.samples.first().laserFrom), "from");
    QTEST(int(run.result.samples.first().laserTo), "to");
}

void TestReplayMerger::constantAccelerationDifferences()
{
    Run run;
    pushAccelerating(run.merger, 0.0, 1000.0, 1000, 0);
    run.merger.finish();
    const QVector<Sample> &samples = run.result.samples;
    QCOMPARE(samples.size(), 1000);
    // 40 samples at each end are left out, as the start from rest and the stop are real changes of
    // acceleration that differences near them pick up.
    for (int i = 40; i < 960; ++i) {
        QVERIFY2(std::fabs(samples.at(i).ax - 1000.0f) <= 1e-3f, qPrintable(QString::number(samples.at(i).ax)));
        QVERIFY2(std::fabs(samples.at(i).jx) < 1e-3f, qPrintable(QString::number(samples.at(i).jx)));
        QCOMPARE(samples.at(i).ay, 0.0f);
    }
    // The cut ends at full speed: its last ticks read the stop.
    QVERIFY(run.result.maxCutAccel >= 1000.0 - 1e-3);
}

// The first cut ends at 800 · 0.3 = 240 mm/s and the pause follows at once. Differences taken
// across that joint would read a drop of 240 mm/s within a tick or so as a huge acceleration, so
// the joined run has to match the two cuts run on their own.
void TestReplayMerger::standstillBetweenCutsMakesNoSpike()
{
    Run first;
    pushAccelerating(first.merger, 0.0, 800.0, 300, 0);
    first.merger.finish();
    Run second;
    pushAccelerating(second.merger, 36.0, -600.0, 300, 1);
    second.merger.finish();

    Run both;
    pushAccelerating(both.merger, 0.0, 800.0, 300, 0);
    // 0.5 · 800 · 0.3² = 36 mm, so the pause stands exactly where the first cut ends and the
    // second begins.
    both.merger.push(standstill(36.0, 0.0, 0.2));
    pushAccelerating(both.merger, 36.0, -600.0, 300, 1);
    both.merger.finish();

    const QVector<Sample> &a = first.result.samples;
    const QVector<Sample> &b = second.result.samples;
    const QVector<Sample> &ab = both.result.samples;
    QCOMPARE(ab.size(), 800);
    // The end of the first cut, as if nothing came after it.
    for (int i = 260; i < 300; ++i) {
        // Compared without tolerance: up to the joint both runs were fed the same segments at the
        // same times.
        QCOMPARE(ab.at(i).ax, a.at(i).ax);
        QCOMPARE(ab.at(i).jx, a.at(i).jx);
    }
    // The start of the second, as if nothing came before it (its ticks
    // fall a few nanoseconds later within its segments).
    const int offset = 500;
    for (int i = 0; i < 40; ++i) {
        QVERIFY2(std::fabs(ab.at(offset + i).ax - b.at(i).ax) < 0.05f,
                 qPrintable(QStringLiteral("%1: %2 %3").arg(i).arg(ab.at(offset + i).ax).arg(b.at(i).ax)));
        QVERIFY2(std::fabs(ab.at(offset + i).jx - b.at(i).jx) < 5.0f,
                 qPrintable(QStringLiteral("%1: %2 %3").arg(i).arg(ab.at(offset + i).jx).arg(b.at(i).jx)));
    }
    QVERIFY(std::fabs(both.result.maxCutAccel - std::max(first.result.maxCutAccel, second.result.maxCutAccel))
            < 0.05);
    QVERIFY(std::fabs(both.result.maxCutJerk - std::max(first.result.maxCutJerk, second.result.maxCutJerk)) < 5.0);
}

void TestReplayMerger::zeroDurationOnlyMovesPosition()
{
    Run plain;
    plain.merger.push(segment(0, 10, 1.0, Segment::Travel, 0.0f, true));
    plain.merger.finish();

    Run withZero;
    // Both segments without duration carry power and a cutting kind, so counting them would show
    // as an extra pass, a power of 90 or a speed divided by zero.
    withZero.merger.push(segment(0, 0, 0.0, Segment::Cut, 90.0f, true));
    withZero.merger.push(segment(0, 10, 1.0, Segment::Travel, 0.0f, true));
    withZero.merger.push(segment(0, 10, 0.0, Segment::FillLine, 70.0f));
    withZero.merger.finish();

    const Result &a = plain.result;
    const Result &b = withZero.result;
    QCOMPARE(b.samples.size(), a.samples.size());
    for (int i = 0; i < a.samples.size(); ++i)
        QVERIFY(ReplayTest::sameSample(a.samples.at(i), b.samples.at(i)));
    QCOMPARE(b.passes.size(), a.passes.size());
    QCOMPARE(b.maxPower, 0.0);
    QCOMPARE(b.maxCutSpeed, 0.0);
    QCOMPARE(b.travelTime, a.travelTime);
    QCOMPARE(withZero.merger.clock(), plain.merger.clock());

    // A jump of no duration moves the start of what follows.
    Run jump;
    // The jump takes the head from x = 0 to x = 5 in no time. It must not show as speed: the
    // travel after it is 10 mm in 1 s, while counting the jump would give about 11.2 mm/s.
    jump.merger.push(segment(5, 0, 0.0, Segment::Travel));
    jump.merger.push(segment(5, 10, 1.0, Segment::Travel, 0.0f, true));
    jump.merger.finish();
    QCOMPARE(jump.result.passes.first().startX, 5.0);
    QCOMPARE(jump.result.samples.first().x, 5.0f);
    QCOMPARE(jump.result.samples.first().vx, 0.0f);
    QVERIFY(std::fabs(jump.result.maxTravelSpeed - 10.0) < 1e-9);
}

// Power set on a travel move is ignored, and the cut has none, so the range stays at 0 to 0. The
// cut's speed still counts: 10 mm in 0.1 s.
void TestReplayMerger::travelPowerLeavesPowerRangeEmpty()
{
    Run run;
    run.merger.push(segment(10, 0, 0.1, Segment::Travel, 40.0f, true));
    run.merger.mark(cutMark(0));
    run.merger.push(segment(20, 0, 0.1, Segment::Cut, 0.0f));
    run.merger.finish();
    QCOMPARE(run.result.minPower, 0.0);
    QCOMPARE(run.result.maxPower, 0.0);
    QVERIFY(std::fabs(run.result.maxCutSpeed - 100.0) < 1e-5);
}

// A preview records no samples and counts no ticks, so acceleration stays 0. Passes, their points
// and the top speed are still filled in.
void TestReplayMerger::previewRecordsSparsePoints()
{
    Run run(1, 2000000, true);
    run.merger.mark(cutMark(0));
    for (int k = 1; k <= 100; ++k)
        run.merger.push(segment(k * 0.1, 0, 0.001, Segment::Cut, 30.0f));
    run.merger.finish();
    const Result &r = run.result;
    QVERIFY(r.samples.isEmpty());
    QCOMPARE(run.merger.ticks(), quint64(0));
    QCOMPARE(r.maxCutAccel, 0.0);
    QCOMPARE(r.passes.size(), 1);
    const Pass &pass = r.passes.first();
    QCOMPARE(pass.points.size(), pass.times.size());
    // Of 100 segment ends about every second one stays: a point replaces
    // the last one while it lies within 2.5 ms of the one before that.
    QVERIFY2(pass.points.size() >= 40 && pass.points.size() <= 60, qPrintable(QString::number(pass.points.size())));
    // However many points are dropped, the end of the pass is kept: 100 · 0.1 = 10 mm. times runs
    // parallel to points and counts from the start of the pass.
    QCOMPARE(pass.points.last(), QPointF(10.0, 0.0));
    QVERIFY(std::fabs(pass.times.last() - (pass.endTime - pass.startTime)) < 1e-6);
    // The spacing rule holds between points two apart, not between neighbours, which may lie
    // closer together.
    for (int i = 2; i < pass.times.size(); ++i)
        QVERIFY(pass.times.at(i) - pass.times.at(i - 2) > 0.0025f);
    QVERIFY(std::fabs(r.maxCutSpeed - 100.0) < 1e-3);
}

// The .moc include that follows is needed because the Q_OBJECT class is declared in a .cpp file.
INKVANE_TEST_MAIN(TestReplayMerger)
#include "tst_replaymerger.moc"
