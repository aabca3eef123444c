/*
 * Checks the evaluator that compares commanded positions with a source path. Its correspondence
 * list gives, for each command sample, the arc length of the matching path point, and evaluate()
 * reports the cross-track error of one segment between two samples. A bad list or budget is
 * remembered at construction and comes back as the label of later queries. The last test runs the
 * evaluator through validateTrajectoryRun instead of calling it directly.
 */
#include "common/TestMain.h"

#include "PlannerGeometrySupport.h"

#include "planning/native/verification/NativePathContourEvaluator.h"
#include "preview/TrajectoryValidation.h"

#include <cmath>
#include <limits>

using namespace PlannerGeometryTest;

namespace {

namespace plan = FiberInkvane::NativePlanning;
namespace tv = trajectoryVerification;

// count is the sample count of the whole run, not of this segment; the evaluator compares it with
// the size of its correspondence list.
tv::ContourSegmentRequest segment(int from, int to, int count, tv::AxisPair start, tv::AxisPair end)
{
    tv::ContourSegmentRequest request;
    request.fromSample = from;
    request.toSample = to;
    request.sampleCount = count;
    request.start = start;
    request.end = end;
    return request;
}

// Lies on the x axis from the origin, so arc length equals x, the normal points along +y, and the
// signed cross-track error of a command is simply its y.
geo::NativePath tenMillimetres()
{
    return polyline({{0, 0}, {10, 0}});
}

} // namespace

class TestNativeContourEvaluator : public QObject
{
    Q_OBJECT
private slots:
    void construction_data();
    void construction();
    void clampsEntriesNearTheEnds();
    void worseEndDecides();
    void queryMismatches();
    void drivenByTheValidator();
};

// index names the first offending entry, or is -1 when the fault belongs to no single entry. In
// the last row 5 follows 6, so the entry at index 2 is blamed.
void TestNativeContourEvaluator::construction_data()
{
    QTest::addColumn<QVector<double>>("correspondence");
    QTest::addColumn<double>("budget");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("message");
    QTest::newRow("bad budget") << QVector<double>{0, 5} << -0.1 << 1 << -1
                                << "native contour allowed budget must be finite and non-negative";
    QTest::newRow("empty") << QVector<double>{} << 0.1 << 4 << -1 << "native contour correspondence is empty";
    QTest::newRow("NaN") << QVector<double>{0, std::numeric_limits<double>::quiet_NaN()} << 0.1 << 5 << 1
                         << "native contour correspondence is non-finite";
    QTest::newRow("outside") << QVector<double>{0, 10.01} << 0.1 << 6 << 1
                             << "native contour correspondence is outside path length";
    QTest::newRow("decreasing") << QVector<double>{0, 6, 5} << 0.1 << 7 << 2
                                << "native contour correspondence is not monotonic";
}

void TestNativeContourEvaluator::construction()
{
    QFETCH(QVector<double>, correspondence);
    QFETCH(double, budget);
    QFETCH(int, status);
    QFETCH(int, index);
    QFETCH(QString, message);
    plan::NativePathContourEvaluator evaluator(tenMillimetres(), correspondence, budget);
    QCOMPARE(int(evaluator.status), status);
    QCOMPARE(evaluator.statusIndex, index);
    QCOMPARE(evaluator.statusMessage, message);
    // A rejected list must leave no frames behind, not even for its good entries.
    QVERIFY(evaluator.frames.isEmpty());
    // Every later query carries the construction's message.
    const tv::ContourErrorResult result = evaluator.evaluate(segment(0, 1, 2, {0, 0}, {1, 0}));
    QVERIFY(result.applicable);
    // The result is applicable yet not measured, which lets a caller tell a failed evaluation from
    // a small error.
    QVERIFY(!result.measured);
    QCOMPARE(QString::fromStdString(result.label), message);
    QCOMPARE(result.tolerance, std::numeric_limits<double>::infinity());
    QCOMPARE(result.sourceIndex, -1);
    QCOMPARE(result.fraction, 0.5);
}

// Overshoots of 1e-7 at either end are taken as rounding and pulled to 0 and 10, whereas 10.01 is
// rejected in the construction rows. The repeated 5 shows that equal neighbours count as
// monotonic.
void TestNativeContourEvaluator::clampsEntriesNearTheEnds()
{
    plan::NativePathContourEvaluator evaluator(tenMillimetres(), {-1e-7, 5, 5, 10 + 1e-7}, 0.1);
    QCOMPARE(int(evaluator.status), 0);
    QCOMPARE(evaluator.correspondence, (QVector<double>{0, 5, 5, 10}));
    QCOMPARE(evaluator.frames.size(), 4);
    QCOMPARE(evaluator.frames[3].position.x, 10.0);
    QCOMPARE(evaluator.frames[3].normal.y, 1.0);
}

// The end with the larger absolute error decides, and the sign is kept separately: 0.1 against
// -0.3 reports 0.3, signed -0.3, at sample 1 and fraction 1.
void TestNativeContourEvaluator::worseEndDecides()
{
    plan::NativePathContourEvaluator evaluator(tenMillimetres(), {2, 3}, 0.25);
    tv::ContourErrorResult r = evaluator.evaluate(segment(0, 1, 2, {2, 0.1}, {3, -0.3}));
    QVERIFY(r.measured);
    QCOMPARE(r.error, 0.3);
    QCOMPARE(r.signedError, -0.3);
    QCOMPARE(r.sourceIndex, 1);
    QCOMPARE(r.fraction, 1.0);
    QCOMPARE(r.auxiliaryValue, 0.0);
    QCOMPARE(r.auxiliaryMagnitude, 0.0);
    QCOMPARE(r.tolerance, 0.25);
    QCOMPARE(r.label, std::string("native source-correspondence cross-track error"));

    // Equal magnitudes go to the start of the segment.
    r = evaluator.evaluate(segment(0, 1, 2, {2, 0.2}, {3, -0.2}));
    QCOMPARE(r.error, 0.2);
    QCOMPARE(r.sourceIndex, 0);
    QCOMPARE(r.fraction, 0.0);

    // Both commands lie on the line but away from their matched points: 2.5 against 2 and 2.75
    // against 3. The cross-track errors tie at 0, so the start's offset along the path, 0.5, is
    // reported.
    r = evaluator.evaluate(segment(0, 1, 2, {2.5, 0}, {2.75, 0}));
    QCOMPARE(r.auxiliaryValue, 0.5);
    QCOMPARE(r.auxiliaryMagnitude, 0.5);
}

// Each query breaks one precondition: 3 samples against 4 entries, index 4 where the last is 3,
// then an infinite coordinate.
void TestNativeContourEvaluator::queryMismatches()
{
    plan::NativePathContourEvaluator evaluator(tenMillimetres(), {0, 1, 2, 3}, 0.1);
    tv::ContourErrorResult r = evaluator.evaluate(segment(0, 1, 3, {0, 0}, {1, 0}));
    QVERIFY(!r.measured);
    QCOMPARE(r.label, std::string("native contour correspondence count does not match command sample count"));
    r = evaluator.evaluate(segment(2, 4, 4, {0, 0}, {1, 0}));
    QCOMPARE(r.label, std::string("native contour segment has invalid sample indices"));
    r = evaluator.evaluate(segment(0, 1, 4, {std::numeric_limits<double>::infinity(), 0}, {1, 0}));
    QCOMPARE(r.label, std::string("native contour command position is non-finite"));
}

void TestNativeContourEvaluator::drivenByTheValidator()
{
    // The last command sample lies 0.2 mm off the line; the budget is 0.05.
    std::vector<tv::TrajectorySample> samples;
    // x runs through 1, 2, 3, 4 and equals the correspondence below, so the offset in y is the
    // only deviation.
    for (int i = 0; i < 4; ++i) {
        tv::TrajectorySample s;
        s.x = 1 + i;
        s.y = i == 3 ? 0.2 : 0.0;
        s.timestamp = 0.5 * i;
        s.hasTimestamp = true;
        samples.push_back(s);
    }
    plan::NativePathContourEvaluator evaluator(tenMillimetres(), {1, 2, 3, 4}, 0.05);
    tv::TrajectoryValidationOptions options;
    // The options hold a plain pointer, so the evaluator must outlive the validation call.
    options.contourEvaluator = &evaluator;
    options.absoluteComparisonTolerance = 0.01;
    const tv::TrajectoryValidationResult r = tv::validateTrajectoryRun(samples, tv::TrajectoryLimits(), options);
    QVERIFY(r.issues.empty());
    // Four samples form three segments, and each one must have been evaluated.
    QCOMPARE(r.contourEvaluatedCount, 3);
    QVERIFY(r.contourComplete);
    QCOMPARE(r.violations.size(), std::size_t(1));
    QCOMPARE(int(r.violations[0].kind), 8);
    // Only the segment from sample 2 to 3 touches the displaced sample. Its error of 0.2 exceeds
    // the budget and the comparison tolerance even added together, 0.06.
    QCOMPARE(r.violations[0].fromSample, 2);
    QCOMPARE(r.violations[0].toSample, 3);
    QVERIFY(std::abs(r.violations[0].value - 0.2) < 1e-12);
}

INKVANE_TEST_MAIN(TestNativeContourEvaluator)
#include "tst_nativecontourevaluator.moc"
