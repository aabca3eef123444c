/*
 * Checks how a trace of positions over time turns into step pulses, first as scheduler events and
 * then as encoded records. Each test fills a TraceSource by hand or from a seed and gives a fresh
 * StepPulseScheduler a start step, a start tick, a longest gap and a shortest gap. Events are then
 * pulled one at a time until some other code comes back, and their ticks are compared with values
 * worked out from the trace. The encoder test lets StepPulseEncoder do the pulling and checks the
 * records it makes.
 */
#include "common/TestMain.h"

#include "firmware/native/AxisPositionSource.h"
#include "firmware/native/StepPulseEncoder.h"
#include "firmware/native/StepPulseScheduler.h"

#include <cmath>
#include <random>
#include <vector>

using InkvaneNativePath::AxisPositionSource;
using InkvaneNativePath::StepEvent;
using InkvaneNativePath::StepPulseEncoder;
using InkvaneNativePath::StepPulseRecord;
using InkvaneNativePath::StepPulseScheduler;

namespace {

// One axis's trace: positions in steps, each with its ticks from the sample
// before.
class TraceSource : public AxisPositionSource
{
public:
    struct Sample
    {
        float position;
        std::uint32_t ticks;
    };
    std::vector<Sample> samples;
    // Decides how a run ends once the samples are used up: the scheduler returns 2 when this is
    // true and 1 when it is false.
    bool done = false;

    bool positionAt(std::uint64_t index, std::uint32_t, float &position, std::uint32_t &ticks) override
    {
        // Past the last sample both outputs stay as they were; finished() tells whether the trace
        // is complete.
        if (index >= samples.size())
            return false;
        position = samples[index].position;
        ticks = samples[index].ticks;
        return true;
    }
    bool finished() override { return done; }
    std::uint64_t lastTick(std::uint64_t start) const
    {
        // Ticks are differences, so their sum gives the last sample's tick: five samples of 250
        // from 1000 end at 2250.
        for (const Sample &s : samples)
            start += s.ticks;
        return start;
    }
};

struct Run
{
    std::vector<StepEvent> events;
    // Stays -1 if runScheduler gives up, which matches neither of the endings 1 and 2 that the
    // tests expect.
    int end = -1;
};

Run runScheduler(StepPulseScheduler &scheduler, TraceSource &source)
{
    Run run;
    StepEvent event;
    // The bound makes a scheduler that never ends show up as a failed comparison instead of a test
    // that hangs.
    for (int guard = 0; guard < 10000000; ++guard) {
        const int result = scheduler.nextEvent(source, event);
        if (result != StepPulseScheduler::Event) {
            run.end = result;
            return run;
        }
        run.events.push_back(event);
    }
    return run;
}

} // namespace

// Qt Test runs each private slot as a test; a slot whose name ends in _data fills the rows for the
// test of the same name.
class TestStepPulseScheduler : public QObject
{
    Q_OBJECT

private slots:
    void stillTraceGivesIdleEvents_data();
    void stillTraceGivesIdleEvents();
    void stepFallsWhereTheTraceCrossesHalfAStep_data();
    void stepFallsWhereTheTraceCrossesHalfAStep();
    void reversalWaitsHalfTheGap();
    void seededTracesKeepTheGaps_data();
    void seededTracesKeepTheGaps();
    void encoderDescribesEachEvent();
};

void TestStepPulseScheduler::stillTraceGivesIdleEvents_data()
{
    QTest::addColumn<bool>("finished");
    QTest::newRow("source open") << false;
    QTest::newRow("source finished") << true;
}

void TestStepPulseScheduler::stillTraceGivesIdleEvents()
{
    QFETCH(bool, finished);
    TraceSource source;
    source.done = finished;
    // No position is more than 0.49 away from step 5, so no step ever falls due.
    for (const float p : {5.2f, 4.6f, 5.49f, 4.51f, 5.0f})
        source.samples.push_back({p, 250});
    StepPulseScheduler scheduler(0, 5, 0, 1000, 100, 3);
    const Run run = runScheduler(scheduler, source);
    QCOMPARE(run.end, finished ? 2 : 1);
    // Every maxGap ticks, then one on the last sample at 1000 + 5 x 250.
    QCOMPARE(run.events.size(), std::size_t(13));
    // Index 11 falls at 1000 + 100 x 12 = 2200. Another full gap would pass the end, so index 12
    // comes 50 ticks later.
    for (std::size_t i = 0; i < run.events.size(); ++i) {
        QVERIFY(!run.events[i].isStep);
        QCOMPARE(run.events[i].tick, std::uint64_t(i < 12 ? 1000 + 100 * (i + 1) : 2250));
    }
    QCOMPARE(scheduler.currentStep(), 5);
}

void TestStepPulseScheduler::stepFallsWhereTheTraceCrossesHalfAStep_data()
{
    QTest::addColumn<unsigned>("minGap");
    QTest::addColumn<qulonglong>("tick");
    // The trace is at 0 on tick 100 and at 1 on tick 200, so it crosses 0.5 at 150. A minimum gap
    // of 170, counted from start tick 0, holds the same step back to 170.
    QTest::newRow("halfway") << 1u << 150ull;
    QTest::newRow("held off by the minimum gap") << 170u << 170ull;
}

void TestStepPulseScheduler::stepFallsWhereTheTraceCrossesHalfAStep()
{
    QFETCH(unsigned, minGap);
    QFETCH(qulonglong, tick);
    TraceSource source;
    source.samples = {{0.0f, 100}, {1.0f, 100}};
    // The longest gap, 1000, exceeds the trace's 200 ticks, so no idle event comes before the
    // step.
    StepPulseScheduler scheduler(0, 0, 0, 0, 1000, minGap);
    StepEvent event;
    QCOMPARE(scheduler.nextEvent(source, event), int(StepPulseScheduler::Event));
    QVERIFY(event.isStep);
    QVERIFY(event.direction);
    QVERIFY(event.directionChange); // the first step sets the direction line
    QCOMPARE(event.tick, std::uint64_t(tick));
    QCOMPARE(scheduler.currentStep(), 1);
}

void TestStepPulseScheduler::reversalWaitsHalfTheGap()
{
    TraceSource source;
    source.samples = {{0.0f, 100}, {1.0f, 100}, {0.0f, 100}};
    StepPulseScheduler scheduler(0, 0, 0, 0, 1000, 1);
    const Run run = runScheduler(scheduler, source);
    QCOMPARE(run.events.size(), std::size_t(4));
    QVERIFY(run.events[0].isStep);
    QCOMPARE(run.events[0].tick, std::uint64_t(150));
    // Back down through 0.5 at 250: an idle event halfway first.
    QVERIFY(!run.events[1].isStep);
    QCOMPARE(run.events[1].tick, std::uint64_t(200));
    // The idle event keeps the old direction; the change comes with the reversing step itself.
    QVERIFY(run.events[1].direction);
    QVERIFY(run.events[2].isStep);
    QVERIFY(!run.events[2].direction);
    QVERIFY(run.events[2].directionChange);
    QCOMPARE(run.events[2].tick, std::uint64_t(250));
    QCOMPARE(run.events[3].tick, std::uint64_t(300)); // the rest of the trace
    QCOMPARE(scheduler.currentStep(), 0);
}

void TestStepPulseScheduler::seededTracesKeepTheGaps_data()
{
    QTest::addColumn<quint64>("seed");
    for (quint64 seed = 1; seed <= 12; ++seed)
        QTest::addRow("seed %llu", seed) << seed;
}

void TestStepPulseScheduler::seededTracesKeepTheGaps()
{
    QFETCH(quint64, seed);
    std::mt19937_64 generator(seed);
    // Scales the top 53 bits to [0, 1) by hand, because the standard distributions may give other
    // numbers from the same seed on another library.
    const auto uniform = [&](double lo, double hi) { return lo + (hi - lo) * double(generator() >> 11) * 0x1p-53; };
    TraceSource source;
    source.done = true;
    // Fast runs, slow creeps, holds and reversals.
    double position = uniform(-50, 50);
    double speed = 0;
    for (int i = 0; i < 3000; ++i) {
        // About one sample in fifty draws a new speed, and a fifth of those draws are holds. In
        // between the speed carries over, which gives long runs.
        if (uniform(0, 1) < 0.02)
            speed = uniform(0, 1) < 0.2 ? 0.0 : uniform(-4, 4);
        position += speed * uniform(0.2, 1.0);
        // The cast cuts the ticks to whole numbers from 1 to 199, so time moves on with every
        // sample.
        source.samples.push_back({float(position), std::uint32_t(uniform(1, 200))});
    }
    // maxGap is at least 40 and minGap at most 11, so the two limits never contradict each other.
    const std::uint32_t maxGap = std::uint32_t(uniform(40, 400));
    const std::uint32_t minGap = std::uint32_t(uniform(1, 12));
    // Starting on the nearest step keeps the first sample within half a step.
    const std::int32_t start = std::int32_t(std::lround(source.samples[0].position));
    StepPulseScheduler scheduler(0, start, 0, 0, maxGap, minGap);
    const Run run = runScheduler(scheduler, source);
    QCOMPARE(run.end, 2);
    std::uint64_t last = 0;
    bool afterStep = false;
    std::int32_t step = start;
    for (const StepEvent &event : run.events) {
        QVERIFY(event.tick > last);
        QVERIFY(event.tick - last <= maxGap);
        // The minimum gap is checked after a step only; an idle event may be followed sooner.
        if (afterStep)
            QVERIFY(event.tick - last >= minGap);
        if (event.isStep)
            step += event.direction ? 1 : -1;
        afterStep = event.isStep;
        last = event.tick;
    }
    QCOMPARE(step, scheduler.currentStep());
    QVERIFY(std::fabs(double(source.samples.back().position) - step) <= 0.5);
    // A step held off by the minimum gap can fall after the last sample, so the end may be late
    // but not early.
    QVERIFY(last >= source.lastTick(0));
}

void TestStepPulseScheduler::encoderDescribesEachEvent()
{
    TraceSource source;
    source.done = true;
    source.samples = {{0.0f, 100}, {1.0f, 100}, {2.0f, 100}, {1.0f, 100}};
    StepPulseScheduler scheduler(0, 0, 0, 0, 1000, 1);
    StepPulseEncoder encoder(5, 0);
    QCOMPARE(encoder.minCycleTicks(), 12u);
    StepPulseRecord first;
    StepPulseRecord record;
    QVERIFY(encoder.start(scheduler, source, first, record));
    // The lead-in to the first step at 150, then the step and its gap.
    QCOMPARE(first.ticksToNext, 149u);
    QCOMPARE(first.highTicks, 0u);
    std::vector<StepPulseRecord> records{record};
    for (int i = 0; i < 10 && !records.back().done; ++i) {
        encoder.next(scheduler, source, record);
        records.push_back(record);
    }
    // Steps at 150 and 250, an idle event at 300 before the reversal at 350,
    // the end of the trace at 400, two closing cycles and the end.
    const std::uint32_t gaps[] = {99, 49, 49, 49, 11, 11, 11};
    const std::uint32_t highs[] = {5, 5, 0, 5, 0, 0, 0};
    QCOMPARE(records.size(), std::size_t(7));
    for (std::size_t i = 0; i < records.size(); ++i) {
        QCOMPARE(records[i].ticksToNext, gaps[i]);
        QCOMPARE(records[i].highTicks, highs[i]);
        QCOMPARE(records[i].done, std::uint8_t(i == 6 ? 1 : 0));
    }
    QCOMPARE(records[3].direction, std::uint8_t(0));
    QCOMPARE(records[3].directionChange, std::uint8_t(1));
    QCOMPARE(encoder.endCode(), 2);
}

INKVANE_TEST_MAIN(TestStepPulseScheduler)

#include "tst_steppulsescheduler.moc"
