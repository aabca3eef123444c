#include "common/TestMain.h"

#include "ReplayTestSupport.h"

#include "firmware/BufferSink.h"
#include "firmware/OutlineBlock.h"
#include "firmware/ReplayMachine.h"
#include "machine/AdvanceConfigProperties.h"

#include <atomic>

using FirmwareReplay::Machine;
using FirmwareReplay::MachineLimits;
using FirmwareReplay::Internal::BufferSink;
using FirmwareReplay::Internal::Mark;
using FirmwareReplay::Internal::OutlineBlock;
using FirmwareReplay::Internal::Segment;


namespace {

// The nine motion values in the order travel, fill, cut; speed,
// acceleration, jerk.
QVector<double> limitValues(const MachineLimits &l)
{
    return {l.travelSpeed, l.travelAccel, l.travelJerk, l.fillSpeed, l.fillAccel,
            l.fillJerk,    l.cutSpeed,    l.cutAccel,   l.cutJerk};
}

AdvanceConfigProperties configWith(const QVector<double> &nine, double positionError)
{
    AdvanceConfigProperties config;
    config.travel = {nine[0], nine[1], nine[2]};
    config.fillImage = {nine[3], nine[4], nine[5]};
    config.cutting = {nine[6], nine[7], nine[8]};
    config.jog = {1, 2, 3};
    config.maxPositionalError = positionError;
    return config;
}

const QVector<double> kDefaults = {400, 3000, 30000, 800, 10000, 100000, 150, 3000, 30000};
const QVector<double> kConfigured = {250, 2500, 25000, 900, 9000, 90000, 60, 1500, 15000};

Segment segmentAt(double x)
{
    Segment segment;
    segment.x = x;
    segment.duration = 0.001f;
    return segment;
}

Mark markOf(int item) { return Mark({QPointF(item, 0), QPointF(item, 1)}, Segment::FillLine, 7, item); }

} // namespace

class TestReplayRecords : public QObject
{
    Q_OBJECT
private slots:
    void defaultLimits();
    void limitsFromConfig_data();
    void limitsFromConfig();
    void machineTakesLimits();
    void outlineBlock_data();
    void outlineBlock();
    void bufferSinkPlacesMarks();
    void bufferSinkCancelFlag();
};

void TestReplayRecords::defaultLimits()
{
    const MachineLimits limits;
    QCOMPARE(limitValues(limits), kDefaults);
    QCOMPARE(limits.maxPositionError, 0.08);
    QVERIFY(!limits.fromConfig);
}

void TestReplayRecords::limitsFromConfig_data()
{
    QTest::addColumn<AdvanceConfigProperties>("config");
    QTest::addColumn<QVector<double>>("expected");
    QTest::addColumn<double>("positionError");
    QTest::addColumn<bool>("fromConfig");

    QTest::newRow("all usable") << configWith(kConfigured, 0.03) << kConfigured << 0.03 << true;
    QTest::newRow("position error 0") << configWith(kConfigured, 0.0) << kConfigured << 0.08 << true;
    QTest::newRow("negative position error") << configWith(kConfigured, -1.0) << kConfigured << 0.08 << true;
    for (int i = 0; i < 9; ++i) {
        QVector<double> nine = kConfigured;
        nine[i] = i == 8 ? 0.0 : -5.0;
        QTest::addRow("value %d unusable", i) << configWith(nine, 0.03) << kDefaults << 0.08 << false;
    }
    QTest::newRow("zeroed record") << AdvanceConfigProperties() << kDefaults << 0.08 << false;
}

void TestReplayRecords::limitsFromConfig()
{
    QFETCH(AdvanceConfigProperties, config);
    QFETCH(QVector<double>, expected);
    QFETCH(double, positionError);
    QFETCH(bool, fromConfig);

    const MachineLimits limits(config);
    QCOMPARE(limitValues(limits), expected);
    QCOMPARE(limits.maxPositionError, positionError);
    QCOMPARE(limits.fromConfig, fromConfig);
}

void TestReplayRecords::machineTakesLimits()
{
    const MachineLimits limits(configWith(kConfigured, 0.03));
    const Machine machine(limits);
    QCOMPARE(machine.travelSpeed, 250.0);
    QCOMPARE(machine.fillJerk, 90000.0);
    QCOMPARE(machine.cutAccel, 1500.0);
    QCOMPARE(machine.maxPositionError, 0.03);
    QVERIFY(machine.fromConfig);
    QCOMPARE(machine.originX, 0.0);
    QCOMPARE(machine.bedWidth, 0.0);
}

void TestReplayRecords::outlineBlock_data()
{
    QTest::addColumn<double>("cutSpeed");
    QTest::addColumn<double>("travelSpeed");
    QTest::addColumn<double>("minPower");
    QTest::addColumn<double>("maxPower");
    QTest::addColumn<double>("expectedCut");
    QTest::addColumn<double>("expectedTravel");
    QTest::addColumn<double>("expectedMin");
    QTest::addColumn<double>("expectedMax");

    // The machine allows 150 mm/s cutting and 400 mm/s travel.
    QTest::newRow("within the machine") << 30.0 << 300.0 << 10.0 << 40.0 << 30.0 << 300.0 << 10.0 << 40.0;
    QTest::newRow("held to the machine") << 500.0 << 900.0 << 10.0 << 40.0 << 150.0 << 400.0 << 10.0 << 40.0;
    QTest::newRow("cut speed at least 1") << 0.5 << 300.0 << 10.0 << 40.0 << 1.0 << 300.0 << 10.0 << 40.0;
    QTest::newRow("cut speed 0") << 0.0 << 0.0 << 10.0 << 40.0 << 1.0 << 0.0 << 10.0 << 40.0;
    QTest::newRow("power at most 95") << 30.0 << 300.0 << 10.0 << 100.0 << 30.0 << 300.0 << 10.0 << 95.0;
    QTest::newRow("minimum above maximum") << 30.0 << 300.0 << 50.0 << 40.0 << 30.0 << 300.0 << 0.0 << 40.0;
    QTest::newRow("minimum above the held maximum")
        << 30.0 << 300.0 << 96.0 << 100.0 << 30.0 << 300.0 << 0.0 << 95.0;
    QTest::newRow("minimum equal to maximum") << 30.0 << 300.0 << 40.0 << 40.0 << 30.0 << 300.0 << 40.0 << 40.0;
}

void TestReplayRecords::outlineBlock()
{
    QFETCH(double, cutSpeed);
    QFETCH(double, travelSpeed);
    QFETCH(double, minPower);
    QFETCH(double, maxPower);
    QFETCH(double, expectedCut);
    QFETCH(double, expectedTravel);
    QFETCH(double, expectedMin);
    QFETCH(double, expectedMax);

    const QVector<QPolygonF> contours = {QPolygonF(QVector<QPointF>{QPointF(1, 2), QPointF(3, 4)}), QPolygonF(QVector<QPointF>{QPointF(5, 5)})};
    const FirmwareJob::Block block =
        ReplayTest::cutBlock(contours, ReplayTest::outlineSettings(cutSpeed, travelSpeed, minPower, maxPower));
    QCOMPARE(block.kind, qint32(FirmwareJob::Block::Cut));
    Machine machine;
    machine.bedWidth = 600;
    machine.originX = 12;

    const OutlineBlock outline = FirmwareReplay::Internal::outlineBlock(block, 3, machine);
    QCOMPARE(outline.blockIndex, 3);
    QCOMPARE(outline.contours, contours);
    QCOMPARE(outline.cutSpeed, expectedCut);
    QCOMPARE(outline.travelSpeed, expectedTravel);
    QCOMPARE(outline.minPower, expectedMin);
    QCOMPARE(outline.maxPower, expectedMax);
    QCOMPARE(outline.machine.bedWidth, 600.0);
    QCOMPARE(outline.machine.originX, 12.0);
}

void TestReplayRecords::bufferSinkPlacesMarks()
{
    BufferSink sink;
    sink.mark(markOf(0));
    sink.push(segmentAt(1));
    sink.push(segmentAt(2));
    sink.mark(markOf(1));
    sink.mark(markOf(2));
    sink.push(segmentAt(3));
    sink.mark(markOf(3));

    QCOMPARE(sink.markPositions, QVector<quint64>({0, 2, 2, 3}));
    QCOMPARE(sink.segments.size(), 3);
    QCOMPARE(sink.segments.at(2).x, 3.0);
    QCOMPARE(sink.marks.size(), 4);
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(sink.marks.at(i).itemIndex, i);
        QCOMPARE(sink.marks.at(i).blockIndex, 7);
        QCOMPARE(sink.marks.at(i).kind, quint8(Segment::FillLine));
        QCOMPARE(sink.marks.at(i).points, QVector<QPointF>({QPointF(i, 0), QPointF(i, 1)}));
    }
}

void TestReplayRecords::bufferSinkCancelFlag()
{
    const BufferSink unflagged;
    QVERIFY(!unflagged.cancelled());

    std::atomic<bool> cancel{false};
    const BufferSink flagged(&cancel);
    QVERIFY(!flagged.cancelled());
    cancel = true;
    QVERIFY(flagged.cancelled());
}

INKVANE_TEST_MAIN(TestReplayRecords)
#include "tst_replayrecords.moc"
