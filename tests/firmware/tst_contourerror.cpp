/*
 * Checks the distance between powered cut samples and the marked path they belong to. Each test
 * puts paths and samples into a Result, runs computeContourErrors on it and reads contourError,
 * which holds one value per sample. A path is tied to its samples by the index of the first one,
 * so it has to be added before them. The later tests aim at the search along the path: closed
 * outlines, samples far ahead, and random paths compared with a plain search of every segment.
 */
#include "common/TestMain.h"

#include "firmware/ContourError.h"
#include "firmware/ReplayResult.h"
#include "firmware/ReplaySink.h"

#include <QRandomGenerator>
#include <QThreadPool>

#include <cmath>

using FirmwareReplay::MarkedPath;
using FirmwareReplay::Result;
using FirmwareReplay::Sample;
using FirmwareReplay::Internal::computeContourErrors;
using FirmwareReplay::Internal::pointSegmentDistance;
using FirmwareReplay::Internal::Segment;

namespace {

Sample sampleAt(double x, double y, quint8 kind = Segment::Cut, float power = 50.0f)
{
    // Coordinates are stored as float, so values such as 0.02 are rounded and most distances below
    // are compared with a tolerance.
    Sample sample;
    sample.x = float(x);
    sample.y = float(y);
    sample.kind = kind;
    sample.power = power;
    return sample;
}

void addPath(Result &result, const QVector<QPointF> &points, quint8 kind = Segment::Cut)
{
    MarkedPath path;
    path.points = points;
    path.kind = kind;
    // The path owns the samples appended from here on, up to the first sample of the next path.
    path.firstSample = quint64(result.samples.size());
    result.markedPaths.append(path);
}

// Points every `step` mm from `from` to `to`, both included.
QVector<QPointF> line(const QPointF &from, const QPointF &to, int pieces)
{
    QVector<QPointF> points;
    // Cutting into equal pieces gives pieces + 1 points: 25 pieces over 10 mm make 26 points, 0.4
    // mm apart. pieces must be at least 1, as it is the divisor.
    for (int i = 0; i <= pieces; ++i)
        points.append(from + (to - from) * (double(i) / pieces));
    return points;
}

// A square of side 10 from (0, 0), 25 segments a side, counter-clockwise
// in y-down terms: along +x first, back down the y axis last.
QVector<QPointF> square(bool closed)
{
    QVector<QPointF> points = line({0, 0}, {10, 0}, 25);
    // mid(1) drops the corner that the side before already holds, so no segment of zero length
    // arises.
    points += line({10, 0}, {10, 10}, 25).mid(1);
    points += line({10, 10}, {0, 10}, 25).mid(1);
    points += line({0, 10}, {0, 0}, 25).mid(1);
    // Without its last point the outline stops at (0, 0.4), and the closing side no longer reaches
    // the start corner.
    if (!closed)
        points.removeLast();
    return points;
}

// The reference answer: the smallest distance to any segment of the path, or 1e30 with fewer than
// two points. It keeps to the module's own pointSegmentDistance, since the lower bound checked
// against it allows no rounding difference.
float bruteForce(const QVector<QPointF> &points, const Sample &sample)
{
    float best = 1e30f;
    for (int j = 0; j + 1 < points.size(); ++j)
        best = std::min(best, pointSegmentDistance(QPointF(sample.x, sample.y), points.at(j), points.at(j + 1)));
    return best;
}

} // namespace

class TestContourError : public QObject
{
    Q_OBJECT

private slots:
    void onlyPoweredCutSamplesCount();
    void closedOutlineStartMatchesItsEnd();
    void farSampleIsFound_data();
    void farSampleIsFound();
    void shortAndUncutPathsAreSkipped();
    void neverBelowBruteForce();
};

void TestContourError::onlyPoweredCutSamplesCount()
{
    Result result;
    addPath(result, {QPointF(0, 0), QPointF(10, 0), QPointF(10, 10)});
    // The samples at (5, 3) lie 3 mm off the path yet must give 0, being uncut or without power.
    // The last one is 2 mm from the side at x = 10.
    result.samples = {sampleAt(5, 0),
                      sampleAt(10, 4),
                      sampleAt(5, 1),
                      sampleAt(5, 3, Segment::Travel),
                      sampleAt(5, 3, Segment::FillLine),
                      sampleAt(5, 3, Segment::ImageLine),
                      sampleAt(5, 3, Segment::Cut, 0.0f),
                      sampleAt(12, 7)};
    computeContourErrors(result);
    QCOMPARE(result.contourError.size(), result.samples.size());
    QCOMPARE(result.contourError, (QVector<float>{0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 2.0f}));
}

void TestContourError::closedOutlineStartMatchesItsEnd()
{
    // Just past the start corner, nearer the closing side than the first.
    for (const bool closed : {true, false}) {
        Result result;
        addPath(result, square(closed));
        result.samples = {sampleAt(0.02, 0.2), sampleAt(0.6, 0.05)};
        computeContourErrors(result);
        // The sample (0.02, 0.2) is 0.02 from the closing side x = 0 and 0.2 from the first side y
        // = 0. The open outline leaves only the latter.
        const float expected = closed ? 0.02f : 0.2f;
        QVERIFY2(std::fabs(result.contourError.at(0) - expected) < 1e-6f,
                 qPrintable(QString::number(result.contourError.at(0))));
        // The closing side's match does not carry the search to the end.
        QVERIFY(std::fabs(result.contourError.at(1) - 0.05f) < 1e-6f);
    }
}

void TestContourError::farSampleIsFound_data()
{
    QTest::addColumn<QVector<QPointF>>("points");
    QTest::addColumn<QPointF>("far");
    // Along a straight line the best match sits at the window's far end
    // until the window reaches the sample.
    QTest::newRow("slid along") << line({0, 0}, {200, 0}, 200) << QPointF(150.5, 0.1);
    // Back along the other leg of a U the window stops on the first leg,
    // 10 mm off: only the search of every segment finds it.
    QVector<QPointF> u = line({0, 0}, {100, 0}, 100);
    u += line({100, 0}, {100, 10}, 10).mid(1);
    u += line({100, 10}, {0, 10}, 100).mid(1);
    QTest::newRow("searched") << u << QPointF(50.5, 10.1);
}

void TestContourError::farSampleIsFound()
{
    QFETCH(QVector<QPointF>, points);
    QFETCH(QPointF, far);
    Result result;
    addPath(result, points);
    // The first sample pins the search to the start of the path, so the second is a jump of about
    // 150 segments.
    result.samples = {sampleAt(0.5, 0.0), sampleAt(far.x(), far.y())};
    computeContourErrors(result);
    QCOMPARE(result.contourError.at(0), 0.0f);
    QVERIFY2(std::fabs(result.contourError.at(1) - 0.1f) < 1e-5f, qPrintable(QString::number(result.contourError.at(1))));
}

void TestContourError::shortAndUncutPathsAreSkipped()
{
    Result result;
    // One point makes no segment, so its sample gives 0 although it lies 5 mm away. The fill path
    // gives 0 for its kind; only the third path is measured, and gives 4.
    addPath(result, {QPointF(0, 0)});
    result.samples.append(sampleAt(3, 4));
    addPath(result, {QPointF(0, 0), QPointF(10, 0)}, Segment::FillLine);
    result.samples.append(sampleAt(3, 4));
    addPath(result, {QPointF(0, 0), QPointF(10, 0)});
    result.samples.append(sampleAt(3, 4));
    computeContourErrors(result);
    QCOMPARE(result.contourError, (QVector<float>{0.0f, 0.0f, 4.0f}));

    Result empty;
    computeContourErrors(empty);
    QVERIFY(empty.contourError.isEmpty());
}

void TestContourError::neverBelowBruteForce()
{
    // The fixed seed repeats the same paths on every run.
    QRandomGenerator random(6606);
    Result result;
    QVector<int> owner; // the path of each sample
    for (int p = 0; p < 40; ++p) {
        QVector<QPointF> points;
        QPointF at(random.bounded(100.0), random.bounded(100.0));
        const int count = 2 + random.bounded(300);
        // Fine and coarse paths: points lie up to 0.06 mm or up to 2.4 mm apart.
        const double step = random.bounded(2) ? 0.05 : 2.0;
        double heading = random.bounded(6.283);
        for (int i = 0; i < count; ++i) {
            points.append(at);
            heading += random.bounded(1.2) - 0.6;
            at += QPointF(std::cos(heading), std::sin(heading)) * step * (0.2 + random.bounded(1.0));
        }
        // About a third of the paths are closed by repeating their first point.
        if (random.bounded(3) == 0)
            points.append(points.first());
        addPath(result, points);
        // Walk along the path, now and then jumping ahead or straying.
        const int samples = 1 + random.bounded(200);
        for (int s = 0; s < samples; ++s) {
            // Spreads the samples evenly over the points: with 300 points and 100 samples, sample
            // 10 starts from point 30.
            const QPointF base = points.at(std::min(points.size() - 1, s * points.size() / samples));
            // One sample in four may stray up to 3 mm sideways, enough to call for the full
            // search.
            const double stray = random.bounded(4) == 0 ? random.bounded(3.0) : random.bounded(0.3);
            result.samples.append(sampleAt(base.x() + stray, base.y() - stray / 2));
            owner.append(p);
        }
    }
    computeContourErrors(result);
    int full = 0;
    for (int s = 0; s < result.samples.size(); ++s) {
        const float brute = bruteForce(result.markedPaths.at(owner.at(s)).points, result.samples.at(s));
        const float error = result.contourError.at(s);
        QVERIFY(error >= brute);
        // Below this bound a nearby match may be kept even if another segment is closer; above it
        // the result has to be the true minimum.
        if (error > 0.25f) {
            QCOMPARE(error, brute);
            ++full;
        }
    }
    // Proves that the strict comparison above ran at least once.
    QVERIFY(full > 0);
}

INKVANE_TEST_MAIN(TestContourError)
#include "tst_contourerror.moc"
