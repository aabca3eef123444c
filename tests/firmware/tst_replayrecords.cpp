/*
 * Checks the records that replay planning starts from and the buffer it writes to. Motion limits
 * are read from the machine's settings or fall back to defaults, flooredMachine() raises
 * implausibly small ones and notes it, and outlineBlock() holds a cut block's own speeds and
 * powers to what the machine allows. The helpers pass the nine limits around as one list in a
 * fixed order. The BufferSink tests cover where marks land among segments, cancelling, and the
 * room that several sinks draw on, also from several threads at once.
 */
#include "common/TestMain.h"

#include "ReplayTestSupport.h"

#include "firmware/BufferSink.h"
#include "firmware/OutlineBlock.h"
#include "firmware/ReplayFloors.h"
#include "firmware/ReplayMachine.h"
#include "machine/AdvanceConfigProperties.h"

#include <atomic>
#include <thread>
#include <vector>
#include <limits>
#include <memory>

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
    // configWith(), setLimitValues() and the three constant lists below depend on this same order;
    // changing it in one place would compare one limit with another.
    return {l.travelSpeed, l.travelAccel, l.travelJerk, l.fillSpeed, l.fillAccel,
            l.fillJerk,    l.cutSpeed,    l.cutAccel,   l.cutJerk};
}

// Expects nine values. Jog gets 1, 2, 3, which occur in neither kDefaults nor kConfigured, so
// limits taken from jog by mistake would show up.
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

// What a MachineLimits holds without settings, and what it returns to when the settings are
// unusable.
const QVector<double> kDefaults = {400, 3000, 30000, 800, 10000, 100000, 150, 3000, 30000};
// Differs from kDefaults in each of the nine places, so a limit wrongly left at its default cannot
// pass unnoticed.
const QVector<double> kConfigured = {250, 2500, 25000, 900, 9000, 90000, 60, 1500, 15000};

// Speeds have a floor of 0.1 mm/s, accelerations and jerks a floor of 1. A value equal to its
// floor is accepted without a note.
const QVector<double> kFloors = {0.1, 1, 1, 0.1, 1, 1, 0.1, 1, 1};

// Writes the fields directly, past the constructor that would swap unusable settings for defaults.
// That is how a test gets zero, negative or NaN limits into a machine; a Machine can be passed
// because it derives from MachineLimits.
void setLimitValues(MachineLimits &l, const QVector<double> &nine)
{
    double *fields[] = {&l.travelSpeed, &l.travelAccel, &l.travelJerk, &l.fillSpeed, &l.fillAccel,
                        &l.fillJerk,    &l.cutSpeed,    &l.cutAccel,   &l.cutJerk};
    for (int i = 0; i < 9; ++i)
        *fields[i] = nine.at(i);
}

// Builds the whole expected sentence, so the wording, the number format and the units have to
// match exactly. The texts go through fromUtf8() because the units contain ² and ³.
QString floorNote(const char *limit, const char *value, const char *floor)
{
    return QStringLiteral("The machine's settings hold an implausible %1 (%2); Preview and Simulation use %3.")
        .arg(QString::fromUtf8(limit), QString::fromUtf8(value), QString::fromUtf8(floor));
}

// Segments differ in x alone, which is enough to recognise one in a buffer.
Segment segmentAt(double x)
{
    Segment segment;
    segment.x = x;
    segment.duration = 0.001f;
    return segment;
}

// The item number goes into both the index and the points, so a mark that was mixed up or lost its
// points can be told from its neighbours. The block index is 7 throughout.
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
    void flooredMachine_data();
    void flooredMachine();
    void outlineBlock_data();
    void outlineBlock();
    void bufferSinkPlacesMarks();
    void bufferSinkCancelFlag();
    void bufferSinkHoldsNoMoreThanItsRoom();
    void bufferSinksTakeRoomByWhatTheyHold_data();
    void bufferSinksTakeRoomByWhatTheyHold();
};

void TestReplayRecords::defaultLimits()
{
    const MachineLimits limits;
    QCOMPARE(limitValues(limits), kDefaults);
    QCOMPARE(limits.maxPositionError, 0.08);
    // fromConfig tells limits read from the machine's settings apart from these defaults.
    QVERIFY(!limits.fromConfig);
}

// The nine motion values stand or fall together: one that is zero or negative sends all of them
// back to the defaults, and the position error with them, even if it was usable. An unusable
// position error is replaced alone, by 0.08, and the motion values stay.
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
        // The last index tries zero and the others a negative value, so both kinds of unusable
        // input are covered.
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

// One value each from travel, fill and cut shows that the limits are carried over. Origin and bed
// size are not part of the limits and start at 0.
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

void TestReplayRecords::flooredMachine_data()
{
    QTest::addColumn<QVector<double>>("nine");
    QTest::addColumn<QVector<double>>("expected");
    QTest::addColumn<QStringList>("notes");

    // Comparisons with NaN are false, so a plain "value < floor" would let it through; the last
    // row below expects it to be raised like a small number.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    QTest::newRow("defaults") << kDefaults << kDefaults << QStringList();
    QTest::newRow("at the floors") << kFloors << kFloors << QStringList();
    // Each entry puts one limit below its floor; index is its place in the list of nine. The note
    // quotes the value as it was, before raising.
    const struct
    {
        const char *row;
        int index;
        double value;
        QString note;
    } below[] = {
        {"travel speed", 0, 2.9e-11, floorNote("travel speed", "2.9e-11 mm/s", "0.1 mm/s")},
        {"travel acceleration", 1, 0.999, floorNote("travel acceleration", "0.999 mm/s²", "1 mm/s²")},
        {"travel jerk", 2, 1.1e-38, floorNote("travel jerk", "1.1e-38 mm/s³", "1 mm/s³")},
        {"fill speed", 3, 0.0999, floorNote("fill / image speed", "0.0999 mm/s", "0.1 mm/s")},
        {"fill acceleration", 4, 0.0, floorNote("fill / image acceleration", "0 mm/s²", "1 mm/s²")},
        {"fill jerk", 5, -3.0, floorNote("fill / image jerk", "-3 mm/s³", "1 mm/s³")},
        {"cutting speed", 6, 1e-300, floorNote("cutting speed", "1e-300 mm/s", "0.1 mm/s")},
        {"cutting acceleration", 7, 0.25, floorNote("cutting acceleration", "0.25 mm/s²", "1 mm/s²")},
        {"cutting jerk, not a number", 8, nan, floorNote("cutting jerk", "nan mm/s³", "1 mm/s³")},
    };
    QVector<double> allBelow = kDefaults;
    QStringList allNotes;
    for (const auto &limit : below) {
        // Starts from the defaults again for each row, so a row has a single bad limit and expects
        // a single note, while allBelow collects them all for the last row.
        QVector<double> nine = kDefaults;
        nine[limit.index] = limit.value;
        QVector<double> expected = kDefaults;
        expected[limit.index] = kFloors.at(limit.index);
        QTest::newRow(limit.row) << nine << expected << QStringList{limit.note};
        allBelow[limit.index] = limit.value;
        allNotes.append(limit.note);
    }
    // The table runs in index order, so the notes have to come in that order too.
    QTest::newRow("all nine below, noted in order") << allBelow << kFloors << allNotes;
}

void TestReplayRecords::flooredMachine()
{
    QFETCH(QVector<double>, nine);
    QFETCH(QVector<double>, expected);
    QFETCH(QStringList, notes);

    // Built from settings so that fromConfig is true and the position error 0.03, both unlike the
    // defaults; flooredMachine() has to leave them alone.
    Machine machine(MachineLimits(configWith(kConfigured, 0.03)));
    setLimitValues(machine, nine);
    machine.originX = 12;
    machine.originY = -4;
    machine.bedWidth = 600;
    machine.bedHeight = 400;
    // A note already in the list has to stay in front, as new ones are appended.
    QStringList written{"earlier note"};
    const Machine floored = FirmwareReplay::flooredMachine(machine, &written);
    QCOMPARE(limitValues(floored), expected);
    QCOMPARE(written, QStringList{"earlier note"} + notes);
    QCOMPARE(floored.maxPositionError, 0.03);
    QVERIFY(floored.fromConfig);
    // Origin and bed size pass through unchanged, also when limits are raised.
    QCOMPARE(floored.originX, 12.0);
    QCOMPARE(floored.originY, -4.0);
    QCOMPARE(floored.bedWidth, 600.0);
    QCOMPARE(floored.bedHeight, 400.0);
}

// Cutting speed is held between 1 mm/s and the machine's limit, while travel speed has the upper
// limit alone, so 0 stays 0. Maximum power is held to 95. A minimum above the maximum becomes 0
// rather than being lowered to the maximum.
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
    // 96 is below the requested 100 but above the 95 it is held to, so the minimum has to be
    // compared after the maximum is reduced; the other order would leave a range of 96 to 95.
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

    // The contour with a single point has to come through as well, neither dropped nor extended.
    const QVector<QPolygonF> contours = {QPolygonF(QVector<QPointF>{QPointF(1, 2), QPointF(3, 4)}), QPolygonF(QVector<QPointF>{QPointF(5, 5)})};
    const FirmwareJob::Block block =
        ReplayTest::cutBlock(contours, ReplayTest::outlineSettings(cutSpeed, travelSpeed, minPower, maxPower));
    QCOMPARE(block.kind, qint32(FirmwareJob::Block::Cut));
    // A default Machine supplies the 150 and 400 mm/s that the rows count on.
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
    // The outline carries the machine's bed and origin along with its own speeds and powers.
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

    // A mark's position is the number of segments held when it arrived, so it applies from the
    // segment with that index on. Marks 1 and 2 came with nothing between them and share position
    // 2; the last has no segment after it, and its position 3 equals the segment count.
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
    // The sink keeps the address and reads the flag when asked, so a change made after
    // construction is seen. The flag has to outlive the sink.
    const BufferSink flagged(&cancel);
    QVERIFY(!flagged.cancelled());
    cancel = true;
    QVERIFY(flagged.cancelled());
}

// Two sinks share a room of two pieces: each takes one, and the first to
// need more lets go of all it holds and asks its planner to stop, while the
// other keeps its own.
void TestReplayRecords::bufferSinkHoldsNoMoreThanItsRoom()
{
    const qint64 piece = BufferSink::roomPiece;
    std::atomic<qint64> room{2 * piece};
    BufferSink first(nullptr, &room);
    BufferSink second(nullptr, &room);
    first.mark(markOf(0));
    for (qint64 i = 0; i < piece; ++i)
        first.push(segmentAt(double(i)));
    // With both sinks filled to one piece the shared room is spent exactly: 2 · piece − piece −
    // piece = 0. Reaching that point is not yet an overflow.
    for (qint64 i = 0; i < piece; ++i)
        second.push(segmentAt(double(i)));
    QCOMPARE(first.segments.size(), int(piece));
    QCOMPARE(first.marks.size(), 1);
    QVERIFY(!first.overflowed());
    QVERIFY(!first.cancelled());

    // One segment too many. cancelled() turns true although this sink was given no cancel flag, so
    // a planner that checks it stops in either case.
    first.push(segmentAt(-1));
    QVERIFY(first.overflowed());
    QVERIFY(first.cancelled());
    QVERIFY(first.segments.isEmpty());
    QVERIFY(first.marks.isEmpty());
    QVERIFY(first.markPositions.isEmpty());
    // Once overflowed, a sink ignores further marks and segments; otherwise it would end up
    // holding a tail that looks like a complete but short result.
    first.mark(markOf(1));
    first.push(segmentAt(-2));
    QVERIFY(first.segments.isEmpty());
    QVERIFY(first.marks.isEmpty());

    QVERIFY(!second.overflowed());
    QCOMPARE(second.segments.size(), int(piece));
    QCOMPARE(second.segments.last().x, double(piece - 1));
    // This overflows even though the first sink has dropped its segments: the room it took is not
    // handed back.
    second.push(segmentAt(-1));
    QVERIFY(second.overflowed());

    // Without a room a sink holds whatever it is given.
    BufferSink unbounded;
    for (qint64 i = 0; i < 3 * piece; ++i)
        unbounded.push(segmentAt(double(i)));
    QCOMPARE(unbounded.segments.size(), int(3 * piece));
    QVERIFY(!unbounded.cancelled());
}

// Room is counted in segments. 1,024 sinks in a room of 1,800,000 get about 1,757 each, so a sink
// that took a much larger piece up front would overflow others that hold just 100. 64 · 5,000 =
// 320,000 segments fit a room twice that size, but not one of 319,999.
void TestReplayRecords::bufferSinksTakeRoomByWhatTheyHold_data()
{
    QTest::addColumn<int>("sinks");
    QTest::addColumn<int>("segments"); // each sink's
    // The rows use ll literals because Qt Test checks the type of a value against its column.
    QTest::addColumn<qlonglong>("room");
    QTest::addColumn<bool>("overflows");
    QTest::newRow("512 short items, a batch's room") << 512 << 100 << 1800000ll << false;
    QTest::newRow("1,024 short items, a batch's room") << 1024 << 100 << 1800000ll << false;
    QTest::newRow("long items, twice their output") << 64 << 5000 << 640000ll << false;
    QTest::newRow("long items, below their output") << 64 << 5000 << 319999ll << true;
}

// Sinks on eight threads share one room. Each takes pieces no larger than
// what it already holds, so that many short items take little more than
// their output and none overflows until the room is near spent.
void TestReplayRecords::bufferSinksTakeRoomByWhatTheyHold()
{
    QFETCH(int, sinks);
    QFETCH(int, segments);
    QFETCH(qlonglong, room);
    QFETCH(bool, overflows);
    // Declared before the sinks that point to it, so it is destroyed after them.
    std::atomic<qint64> left{room};
    std::vector<std::unique_ptr<BufferSink>> all;
    // Held by pointer, so a growing vector does not have to move a sink.
    for (int i = 0; i < sinks; ++i)
        all.push_back(std::make_unique<BufferSink>(nullptr, &left));
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&all, segments, t] {
            // Thread t fills sinks t, t + 8, t + 16 and so on, thread 3 for instance 3, 11 and 19.
            // No sink is touched by two threads; what they share is the atomic room.
            for (size_t i = size_t(t); i < all.size(); i += 8) {
                for (int k = 0; k < segments; ++k)
                    all[i]->push(segmentAt(k));
            }
        });
    }
    // Joined before the checks, because a failing QCOMPARE returns from the function, and
    // destroying a thread that is still joinable ends the program.
    for (std::thread &thread : threads)
        thread.join();
    int spent = 0;
    // A sink is either marked as overflowed or holds its full output; a silently shortened one
    // fails here.
    for (const auto &sink : all) {
        if (sink->overflowed())
            ++spent;
        else
            QCOMPARE(sink->segments.size(), segments);
    }
    // Which sinks overflow, and how many, depends on how the threads interleave, so the test asks
    // just whether there was one.
    QCOMPARE(spent > 0, overflows);
}

INKVANE_TEST_MAIN(TestReplayRecords)
#include "tst_replayrecords.moc"
