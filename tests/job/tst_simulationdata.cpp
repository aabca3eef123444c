/*
 * Feeds small hand-made replay results to simulationData() and simulationNotes(), and compares
 * what comes back with values worked out beforehand. Each test fills just the fields it is about
 * and leaves the rest at their defaults, so the defaults are part of what is checked. The result
 * is passed in to be used up: after the call its contour errors are gone, while its stride and
 * notes can still be read. The last test differs, as it depends on configuration files on disk and
 * has to set them up and remove them itself.
 */
#include "common/TestMain.h"

#include "job/PreviewController.h"
#include "job/SimulationData.h"
#include "machine/ConfigProperties.h"
#include "machine/MachineProfileFiles.h"

#include <QFile>

namespace {

// The defaults describe motion without power. Kind 0 is the one the tests expect to come out as
// travel.
FirmwareReplay::Sample moving(float vx, float vy, float ax, float ay, float power = 0.0f, quint8 kind = 1)
{
    FirmwareReplay::Sample sample;
    sample.vx = vx;
    sample.vy = vy;
    sample.ax = ax;
    sample.ay = ay;
    sample.power = power;
    sample.kind = kind;
    return sample;
}

// The points lie at (i, 2i), so an expected polygon can be written out by hand: three points give
// (0, 0), (1, 2), (2, 4).
FirmwareReplay::MarkedPath path(int points, quint8 kind, quint64 firstSample)
{
    FirmwareReplay::MarkedPath marked;
    for (int i = 0; i < points; ++i)
        marked.points << QPointF(i, 2 * i);
    marked.kind = kind;
    marked.firstSample = firstSample;
    return marked;
}

} // namespace

class TestSimulationData : public QObject
{
    Q_OBJECT

private slots:
    void radiusOfCurvature_data();
    void radiusOfCurvature();
    void pathsKindsAndSegments();
    void errorsArePaddedAndCountedOnPoweredMotion();
    void strideLengthensThePeriodAndAddsANote();
    void plannerTextNamesTheDefaults();
};

void TestSimulationData::radiusOfCurvature_data()
{
    QTest::addColumn<QPointF>("velocity");
    QTest::addColumn<QPointF>("acceleration");
    QTest::addColumn<double>("radius");

    // The radius is speed cubed over the cross product of velocity and acceleration. Here the
    // speed is 5 and the cross product 3 * 3 + 4 * 4 = 25, so 125 / 25 = 5.
    QTest::newRow("(3, 4) turning") << QPointF(3, 4) << QPointF(-4, 3) << 5.0;
    QTest::newRow("(100, 0) turning") << QPointF(100, 0) << QPointF(0, 1000) << 10.0;
    // Acceleration along the velocity makes the cross product zero, so there is no finite radius
    // and the upper limit of 100000 stands in for it.
    QTest::newRow("straight") << QPointF(100, 0) << QPointF(500, 0) << 100000.0;
    // The quotient is finite here, 1e9 / 1 = 1e9, but far above the limit, so it is cut to the
    // same 100000.
    QTest::newRow("nearly straight") << QPointF(1000, 0) << QPointF(0, 0.001) << 100000.0;
}

void TestSimulationData::radiusOfCurvature()
{
    QFETCH(QPointF, velocity);
    QFETCH(QPointF, acceleration);
    QFETCH(double, radius);
    FirmwareReplay::Result result;
    result.samples << moving(velocity.x(), velocity.y(), acceleration.x(), acceleration.y());
    const TrajectorySimData data = simulationData(result, FirmwareReplay::Machine());
    QCOMPARE(data.samples.size(), 1);
    QCOMPARE(double(data.samples.first().radius), radius);
    QCOMPARE(double(data.samples.first().speed), std::hypot(velocity.x(), velocity.y()));
}

void TestSimulationData::pathsKindsAndSegments()
{
    FirmwareReplay::Result result;
    // Marked kinds count from 1 and the drawn kinds from 0, so 1, 2, 3, 3 must come out as 0, 1,
    // 2, 2.
    result.markedPaths << path(3, 1, 0) << path(2, 2, 5) << path(1, 3, 9) << path(4, 3, 12);
    const TrajectorySimData data = simulationData(result, FirmwareReplay::Machine());
    QCOMPARE(data.pathKinds, (QList<int>{0, 1, 2, 2}));
    QCOMPARE(data.pathStartSamples, (QVector<int>{0, 5, 9, 12}));
    QCOMPARE(data.pathCount, 4);
    // The one-point path adds no segment.
    QCOMPARE(data.segmentCount, 2 + 1 + 0 + 3);
    QCOMPARE(data.paths.at(0), QPolygonF(QVector<QPointF>{QPointF(0, 0), QPointF(1, 2), QPointF(2, 4)}));
    QVERIFY(data.valid);
    // Without samples there is no highest power to take, and the scale falls back to 100.
    QCOMPARE(data.powerScaleMax, 100.0);
}

void TestSimulationData::errorsArePaddedAndCountedOnPoweredMotion()
{
    FirmwareReplay::Result result;
    // Four samples meet two errors, so the last two are padded with zero. The mean stays (0.02 +
    // 0.04) / 2 = 0.03; counting the unpowered sample and the travel sample as well would give
    // 0.015.
    result.samples << moving(1, 0, 0, 0, 50) << moving(1, 0, 0, 0, 30) << moving(1, 0, 0, 0, 0)
                   << moving(1, 0, 0, 0, 80, 0);
    result.contourError = {0.02f, 0.04f};
    FirmwareReplay::Machine machine;
    machine.cutSpeed = 120;
    machine.maxPositionError = 0.1;
    const TrajectorySimData data = simulationData(result, machine);
    QCOMPARE(data.pathErrors, (QVector<float>{0.02f, 0.04f, 0.0f, 0.0f}));
    QVERIFY(result.contourError.isEmpty()); // moved, not copied
    QVERIFY(data.hasPathError);
    QCOMPARE(data.maxPathError, double(0.04f));
    QCOMPARE(data.meanPathError, (double(0.02f) + double(0.04f)) / 2);
    QVERIFY(data.samples.at(3).travel);
    // The highest power comes from the last sample, so travel counts for the power scale although
    // it is left out of the mean error.
    QCOMPARE(data.powerScaleMax, 80.0);
    QCOMPARE(data.cutSpeedLimit, 120.0);
    QCOMPARE(data.maxPositionError, 0.1);

    FirmwareReplay::Result unpowered;
    unpowered.samples << moving(1, 0, 0, 0, 0);
    // An error is present, but without power nothing is counted, and the mean must be 0 rather
    // than a division by zero.
    unpowered.contourError = {0.5f};
    const TrajectorySimData dark = simulationData(unpowered, machine);
    QVERIFY(!dark.hasPathError);
    QCOMPARE(dark.maxPathError, 0.0);
    QCOMPARE(dark.meanPathError, 0.0);
}

void TestSimulationData::strideLengthensThePeriodAndAddsANote()
{
    FirmwareReplay::Result result;
    result.stride = 2;
    result.notes << QStringLiteral("replay note");
    // Five thousand million ticks do not fit an int, so the step count stops at 2147483647 instead
    // of wrapping round.
    result.tickCount = quint64(5000000000);
    const TrajectorySimData data = simulationData(result, FirmwareReplay::Machine());
    QCOMPARE(data.samplePeriod, 0.002);
    QCOMPARE(data.stepCount, 2147483647);
    QCOMPARE(simulationNotes(result),
             (QStringList{QStringLiteral("replay note"),
                          QStringLiteral("Long job: drawn every 2 ms; time, speed and power are measured every 1 ms")}));
    result.stride = 1;
    QCOMPARE(simulationNotes(result), QStringList{QStringLiteral("replay note")});
}

void TestSimulationData::plannerTextNamesTheDefaults()
{
    // A saved file of limits would change the ending of the text, so it has to be gone before the
    // defaults can be expected.
    QFile::remove(advanceConfigPath());
    ConfigProperties tarn;
    tarn.model = QStringLiteral("Inkvane Tarn");
    QVERIFY(writeConfigProperties(tarn));
    const QString text = simulationPlannerText(2, false, PreviewController::defaultsWord());
    QVERIFY(text.startsWith(QStringLiteral("Native firmware (Inkvane_48_v14_combined): the job Run sends")));
    QVERIFY(text.endsWith(QStringLiteral(" · machine limits: Tarn defaults (no saved settings)")));
    // With the second argument true the text has no part about machine limits, so the word passed
    // in does not show up.
    QCOMPARE(simulationPlannerText(0, true, QStringLiteral("Brio")),
             QStringLiteral("Legacy firmware (Inkvane_48_v14): the job Run sends, replayed with the firmware's own "
                            "planner code"));
    // Once the saved model is removed the defaults word changes from Tarn to Brio. This also
    // leaves no configuration behind.
    QVERIFY(QFile::remove(configPropertiesPath()));
    QVERIFY(simulationPlannerText(0, false, PreviewController::defaultsWord()).endsWith(QStringLiteral("Brio defaults (no saved settings)")));
}

INKVANE_TEST_MAIN(TestSimulationData)
#include "tst_simulationdata.moc"
