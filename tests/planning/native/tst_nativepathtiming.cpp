/*
 * Tests plan::estimatePathTiming, which turns a QPainterPath into polylines, timed samples with
 * speed and laser power, and messages. Small helper paths go in with a brace list whose first
 * value is the feed and whose last is the power. The results are checked against hand-computed
 * times, against the limits on speed, acceleration and jerk, or against a plan made directly with
 * the process planner. The tests share no state, so they can run in any order.
 */
#include "common/TestMain.h"

#include "planning/native/NativePathTimingEstimate.h"
#include "planning/native/NativeProcessPlanner.h"
#include "planning/native/QPainterPathNativeAdapter.h"

#include <QPainterPath>

#include <cmath>
#include <limits>

namespace {

namespace plan = FiberInkvane::NativePlanning;

// One straight open subpath along x from the origin, so its length is the given number and the
// expected durations can be worked out by hand.
QPainterPath shortLine(double length = 0.5)
{
    QPainterPath path;
    path.moveTo(0, 0);
    path.lineTo(length, 0);
    return path;
}

// A circle of cubics that starts where its tangent is diagonal, so that the
// process planner can cross its seam at speed.
QPainterPath diagonalCircle()
{
    QPainterPath path;
    const QRectF box(-10, -10, 20, 20);
    // Moves to the point at 45 degrees first. Without this, arcTo would join the origin to the arc
    // with a straight line and the contour would no longer be a plain circle.
    path.arcMoveTo(box, 45);
    path.arcTo(box, 45, 360);
    return path;
}

} // namespace

class TestNativePathTiming : public QObject
{
    Q_OBJECT
private slots:
    void emptyPath();
    void lowFeedsPlanAtMinimum_data();
    void lowFeedsPlanAtMinimum();
    void powerIsClamped_data();
    void powerIsClamped();
    void closedContourRunsAsProcess();
    void rectangleFallsBackToRestToRest();
    void openSubpathsRunBackToBack();
    void malformedPathGivesOneMessage();
    void circleCruisesThroughAxisTangents();
    void straightLineKeepsEveryLimit();
};

void TestNativePathTiming::emptyPath()
{
    // An empty path counts as nothing to do, not as an error: no message and a total time of zero.
    const plan::NativePathTimingEstimate estimate = plan::estimatePathTiming(QPainterPath(), {100, 0, 50});
    QVERIFY(estimate.polylines.isEmpty());
    QVERIFY(estimate.samples.isEmpty());
    QVERIFY(estimate.messages.isEmpty());
    QCOMPARE(estimate.totalTime, 0.0);
}

void TestNativePathTiming::lowFeedsPlanAtMinimum_data()
{
    QTest::addColumn<double>("feed");
    QTest::newRow("0") << 0.0;
    QTest::newRow("-1") << -1.0;
    // NaN compares false with every number, so a plain "feed below minimum" test would let it
    // through. This row makes sure that it ends at the minimum too.
    QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN();
}

void TestNativePathTiming::lowFeedsPlanAtMinimum()
{
    QFETCH(double, feed);
    const plan::NativePathTimingEstimate estimate = plan::estimatePathTiming(shortLine(0.2), {feed, 0, 50});
    QVERIFY2(estimate.messages.isEmpty(), qPrintable(estimate.messages.join("; ")));
    QVERIFY(!estimate.samples.isEmpty());
    double fastest = 0;
    for (const plan::NativeTimingSample &s : estimate.samples)
        fastest = std::max(fastest, s.speed);
    QVERIFY(fastest <= 0.1 + 1e-7);
    // Together with the upper bound this pins the minimum feed: the head has to come close to 0.1
    // mm/s, not just stay below it.
    QVERIFY(fastest > 0.09);
    // 0.2 mm at 0.1 mm/s takes a little over two seconds.
    QVERIFY(estimate.totalTime > 2.0 && estimate.totalTime < 2.1);
}

void TestNativePathTiming::powerIsClamped_data()
{
    QTest::addColumn<double>("power");
    QTest::addColumn<double>("ceiling");
    // The ceiling is the requested power limited to 0 to 100, so 150 becomes 100 and -5 becomes 0.
    QTest::newRow("150") << 150.0 << 100.0;
    QTest::newRow("-5") << -5.0 << 0.0;
}

void TestNativePathTiming::powerIsClamped()
{
    QFETCH(double, power);
    QFETCH(double, ceiling);
    const plan::NativePathTimingEstimate estimate = plan::estimatePathTiming(shortLine(20), {100, 0, power});
    double highest = 0;
    for (const plan::NativeTimingSample &s : estimate.samples) {
        QVERIFY(s.power <= ceiling);
        QVERIFY(s.power >= 0);
        highest = std::max(highest, s.power);
        // Power follows speed: with a ceiling of 100 and a feed of 100, a sample at 50 mm/s
        // carries 50. Samples practically at rest are left out of this check and only have to stay
        // within the range.
        if (s.speed > 1e-6)
            QVERIFY(std::abs(s.power - ceiling * std::min(s.speed / 100, 1.0)) < 1e-9);
    }
    // One comparison serves both rows. With a ceiling of 100 the 20 mm line must get near full
    // feed and so above 99, and with a ceiling of 0 it must not.
    QCOMPARE(highest > 99.0, ceiling == 100.0);
}

// Plans the circle directly with the process planner, then estimates a line followed by the same
// circle and expects the circle's part to repeat that plan sample by sample, shifted by the
// duration of the line.
void TestNativePathTiming::closedContourRunsAsProcess()
{
    const QPainterPath circle = diagonalCircle();
    const auto converted = plan::QPainterPathNativeAdapter::convert(circle, {1e-7, 0.01, 0.1});
    QCOMPARE(converted.paths.size(), std::size_t(1));
    // The two plans are compared sample by sample, so limits that differ from those behind the
    // estimate would shift times or change the sample count.
    plan::NativeProcessConfig process;
    process.base.feed = 100;
    process.base.xLimits = process.base.yLimits = {100, 5000, 50000};
    process.base.maxScalarAcceleration = 5000;
    process.base.maxScalarJerk = 25000;
    process.combinedSampleLimit = process.base.maxOutputSamples;
    const plan::NativeProcessResult planned = plan::planNativeProcess(converted.paths.front(), process);
    // The comparison needs a circle that the process planner accepts and whose seam it crosses
    // without stopping.
    QVERIFY2(planned.category == 0 && !planned.stoppedSeam, planned.message.c_str());

    QPainterPath drawing = shortLine(10);
    drawing.addPath(diagonalCircle());
    const plan::NativePathTimingEstimate estimate = plan::estimatePathTiming(drawing, {100, 0, 60});
    QVERIFY2(estimate.messages.isEmpty(), qPrintable(estimate.messages.join("; ")));
    QCOMPARE(estimate.polylines.size(), 2);
    // Estimating the line alone gives both the time offset and the index at which the circle's
    // samples begin.
    const plan::NativePathTimingEstimate line = plan::estimatePathTiming(shortLine(10), {100, 0, 60});
    const double offset = line.totalTime;
    const int first = line.samples.size();
    QCOMPARE(estimate.samples.size(), first + int(planned.samples.size()));
    for (std::size_t i = 0; i < planned.samples.size(); ++i) {
        const plan::NativeProcessSample &p = planned.samples[i];
        const plan::NativeTimingSample &s = estimate.samples[first + int(i)];
        QCOMPARE(s.time, p.time + offset);
        // Only samples with laserOwned equal to 1 may carry power, scaled by speed: 60 at 50 of
        // 100 mm/s gives 30. The others must be dark even though the head may be moving.
        if (p.laserOwned == 1)
            QCOMPARE(s.power, p.speed > 1e-6 ? 60 * std::min(p.speed / 100, 1.0) : 0.0);
        else
            QCOMPARE(s.power, 0.0);
    }
    QCOMPARE(estimate.totalTime, offset + planned.samples.back().time);
}

void TestNativePathTiming::rectangleFallsBackToRestToRest()
{
    QPainterPath rect;
    rect.addRect(0, 0, 20, 10);
    const plan::NativePathTimingEstimate estimate = plan::estimatePathTiming(rect, {100, 0, 40});
    QVERIFY2(estimate.messages.isEmpty(), qPrintable(estimate.messages.join("; ")));
    QVERIFY(estimate.samples.size() > 100);
    // Every moving sample is powered here. In a process plan, moving samples without laser
    // ownership would be dark and fail this comparison.
    for (const plan::NativeTimingSample &s : estimate.samples)
        QCOMPARE(s.power, s.speed > 1e-6 ? 40 * std::min(s.speed / 100, 1.0) : 0.0);
    // Samples lie 1 ms apart starting at zero, so n samples span n - 1 steps.
    QCOMPARE(estimate.totalTime, (estimate.samples.size() - 1) * 0.001);
}

void TestNativePathTiming::openSubpathsRunBackToBack()
{
    QPainterPath two = shortLine(5);
    two.moveTo(10, 10);
    two.lineTo(10, 13);
    const plan::NativePathTimingEstimate both = plan::estimatePathTiming(two, {100, 0, 50});
    const plan::NativePathTimingEstimate first = plan::estimatePathTiming(shortLine(5), {100, 0, 50});
    QCOMPARE(both.polylines.size(), 2);
    // The second subpath starts at the moment the first one ends: the jump from (5, 0) to (10, 10)
    // adds no time.
    QCOMPARE(both.samples.at(first.samples.size()).time, first.totalTime);
    QVERIFY(both.totalTime > first.totalTime);
    QCOMPARE(both.polylines.at(1).first(), QPointF(10, 10));
}

void TestNativePathTiming::malformedPathGivesOneMessage()
{
    QPainterPath path = shortLine(5);
    // Element 1 is the end of the line. The coordinate is overwritten in place because lineTo
    // itself ignores points that are not finite, so the bad value would never get into the path.
    path.setElementPositionAt(1, std::numeric_limits<double>::infinity(), 0);
    const plan::NativePathTimingEstimate estimate = plan::estimatePathTiming(path, {100, 0, 50});
    QCOMPARE(estimate.messages,
             QStringList{"QPainterPathNativeAdapter{valid=false,paths=0,errors=[QPainterPathAdapterError{code="
                         "NonFiniteCoordinate,element=1,subpath=0}]}"});
    QVERIFY(estimate.samples.isEmpty());
}

void TestNativePathTiming::circleCruisesThroughAxisTangents()
{
    // Its seam and its three other quarter points have tangents along an
    // axis, where a path jerk as large as the axis jerk would leave that
    // axis none for the curvature and stop the head.
    QPainterPath circle;
    circle.addEllipse(QPointF(0, 0), 8, 8);
    const double feed = 80;
    const plan::NativePathTimingEstimate estimate = plan::estimatePathTiming(circle, {feed, 0, 50});
    QVERIFY2(estimate.messages.isEmpty(), qPrintable(estimate.messages.join("; ")));
    QVERIFY(!estimate.samples.isEmpty());

    // A lap at speed between the two rolls, not a lap from rest to rest.
    QCOMPARE(estimate.samples.first().power, 0.0);
    QCOMPARE(estimate.samples.last().power, 0.0);
    int powered = 0;
    int quarterPoints[4] = {0, 0, 0, 0};
    for (const plan::NativeTimingSample &s : estimate.samples) {
        // Dark samples belong to the rolls before and after the lap, where the head is still
        // gaining or losing speed, so the speed check below would not fit them.
        if (s.power == 0.0)
            continue;
        ++powered;
        QVERIFY2(s.speed >= 0.9 * feed, qPrintable(QString::number(s.speed)));
        // A tangent counts as parallel to an axis within about 0.02 rad. At 80 mm/s on a radius of
        // 8 mm the direction turns 0.01 rad per 1 ms sample, so this window of 0.04 rad holds
        // about four samples and the sampling cannot step over a quarter point.
        if (std::abs(s.velocityY) < 0.02 * s.speed)
            ++quarterPoints[s.velocityX > 0 ? 0 : 1];
        if (std::abs(s.velocityX) < 0.02 * s.speed)
            ++quarterPoints[s.velocityY > 0 ? 2 : 3];
    }
    for (int count : quarterPoints)
        QVERIFY(count > 0);
    // The lap takes no longer than its length at 90 % of the feed.
    QVERIFY(powered * 0.001 <= 2 * M_PI * 8 / (0.9 * feed) + 0.002);
}

void TestNativePathTiming::straightLineKeepsEveryLimit()
{
    const double feed = 80;
    const plan::NativePathTimingEstimate estimate = plan::estimatePathTiming(shortLine(100), {feed, 0, 50});
    QVERIFY2(estimate.messages.isEmpty(), qPrintable(estimate.messages.join("; ")));
    for (const plan::NativeTimingSample &s : estimate.samples) {
        QVERIFY(s.speed <= feed * (1 + 1e-6));
        QVERIFY(s.acceleration <= 5000 * (1 + 1e-6));
        QVERIFY2(s.jerk <= 25000 * (1 + 1e-6), qPrintable(QString::number(s.jerk)));
    }
    QVERIFY(estimate.samples.last().speed < 1e-6);
    // Rest to rest: jerk-limited ramps at half the path jerk bound up to the
    // feed, and the feed between them; the samples lie on a 1 ms grid.
    const double jerk = 25000 / 2.0;
    // Reaching the feed takes two phases of this length, one with rising and one with falling
    // acceleration: sqrt(80 / 12500) = 0.08 s. The acceleration peaks at 12500 * 0.08 = 1000, well
    // below 5000, so no phase of constant acceleration is needed.
    const double ramp = std::sqrt(feed / jerk);
    // Each ramp covers feed * ramp = 6.4 mm, which leaves 87.2 mm at full feed: 0.32 s + 1.09 s =
    // 1.41 s.
    const double expected = 4 * ramp + (100 - 2 * feed * ramp) / feed;
    QVERIFY2(std::abs(estimate.totalTime - expected) <= 0.002,
             qPrintable(QStringLiteral("%1 against %2").arg(estimate.totalTime).arg(expected)));
}

INKVANE_TEST_MAIN(TestNativePathTiming)
#include "tst_nativepathtiming.moc"
