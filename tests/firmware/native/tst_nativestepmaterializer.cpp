/*
 * Feeds timed positions to a NativeStepMaterializer and checks the step commands it hands to a
 * sink callback, here CommandLog::sink writing into a CommandLog. A test takes settings from
 * plainSettings, constructs the materializer with sink and log, calls begin, pushes samples in
 * rising time and calls finish where an open command still has to come out. Short hand-made
 * motions pin down the rounding, merging, smoothing and failure rules. seededStream and
 * materialize supply longer motions for the checks on step sums, the merge corridor and a plan
 * change halfway.
 */
#include "common/TestMain.h"

#include "NativeStreamTestSupport.h"

#include "firmware/native/NativeStepMaterializer.h"

#include <cmath>
#include <random>
#include <vector>

using FirmwareMirror::NativePlanning::NativePlannerSample;
using InkvaneNativePath::NativeMaterializerSettings;
using InkvaneNativePath::NativeMaterializerStatus;
using InkvaneNativePath::NativePoint2D;
using InkvaneNativePath::NativeStepMaterializer;
using NativeStreamTest::CommandLog;
using NativeStreamTest::sampleAt;

Q_DECLARE_METATYPE(NativeMaterializerStatus)

namespace {

// Baseline with coalescing off, so a sample after the first becomes a command at once and a test
// can read the log without finish(). The limit of 64 points comes into play when a test turns
// coalescing on. The resample period of 1 ms sets the tick of the smoothing filter: a window of
// 0.004 s spans four ticks.
NativeMaterializerSettings plainSettings(double stepsPerMm)
{
    NativeMaterializerSettings s;
    s.stepsPerMmX = s.stepsPerMmY = stepsPerMm;
    s.nominalFeed = 100;
    s.coalesceCommands = false;
    s.maxPointsPerCommand = 64;
    s.resamplePeriod = 0.001;
    return s;
}

// A wandering motion with pauses and reversals: two sines per axis, held
// still now and then; the arc length is the travelled chord length.
std::vector<NativePlannerSample> seededStream(std::uint64_t seed, std::size_t count, double period)
{
    // The standard fixes the output of mt19937_64 for a given seed, but not that of
    // std::uniform_real_distribution. Converting by hand keeps the drawn numbers the same with
    // every standard library.
    std::mt19937_64 generator(seed);
    // The shift leaves the top 53 bits, as many as a double holds exactly, and 0x1p-53 scales them
    // into [0, 1). The result is lo plus that share of the range.
    const auto uniform = [&](double lo, double hi) { return lo + (hi - lo) * double(generator() >> 11) * 0x1p-53; };
    double a[4], w[4], p[4];
    // Amplitude, angular frequency and phase of the four sines; 0 and 1 drive X, 2 and 3 drive Y.
    // The draws share one generator, so adding or reordering one changes the whole stream of a
    // seed.
    for (int i = 0; i < 4; ++i) {
        a[i] = uniform(1.0, 8.0);
        w[i] = uniform(0.5, 6.0);
        p[i] = uniform(0.0, 6.28);
    }
    std::vector<NativePlannerSample> samples;
    double x = 0.0;
    double y = 0.0;
    double arc = 0.0;
    double held = 0.0;
    for (std::size_t j = 0; j < count; ++j) {
        const double t = double(j) * period;
        // Drawn for each sample, also during a pause, so a new draw can replace the time left in a
        // running one. With a period of 4 ms, 0.01 to 0.05 s holds about 3 to 13 samples.
        if (uniform(0, 1) < 0.02)
            held = uniform(0.01, 0.05);
        if (held > 0.0) {
            held -= period;
        } else {
            // The clock of the sines runs on during a pause. The first sample after it therefore
            // jumps to where the motion would have been, and a single sample interval carries the
            // distance of the whole pause.
            const double u = t;
            const double nx = 40 + a[0] * std::sin(w[0] * u + p[0]) + a[1] * std::sin(w[1] * u + p[1]);
            const double ny = 40 + a[2] * std::sin(w[2] * u + p[2]) + a[3] * std::sin(w[3] * u + p[3]);
            // Sample 0 has no predecessor; without this test its distance from the origin would
            // enter the arc length.
            if (j > 0)
                arc += std::hypot(nx - x, ny - y);
            x = nx;
            y = ny;
        }
        // The integer division gives ten consecutive samples the same source index.
        samples.push_back(sampleAt(t, arc, x, y, j / 10));
    }
    return samples;
}

// Runs a whole stream through a fresh materializer and returns its commands, or an empty list as
// soon as a push or finish() fails. With splitAt at 0 the stream is one plan; otherwise the
// materializer is handed over to a second plan at that sample without a finish() in between, so a
// command open at that moment has to survive the change.
std::vector<InkvaneNativePath::NativeStepCommand> materialize(const std::vector<NativePlannerSample> &samples,
                                                             const NativeMaterializerSettings &settings,
                                                             std::size_t splitAt = 0)
{
    CommandLog log;
    NativeStepMaterializer m(settings, &CommandLog::sink, &log);
    m.begin(false, -1, -1);
    for (std::size_t j = 0; j < samples.size(); ++j) {
        if (!m.pushSample(samples[j]))
            return {};
        // Sample j has already been pushed with the old clock. It goes in again as the first
        // sample of the new plan, at time 0 and arc length 0, and begin(true, ...) receives its
        // old time and arc length to link the two scales. The inner loop uses up the rest, hence
        // the break.
        if (splitAt != 0 && j == splitAt) {
            // The rest as a second plan of its own clock and arc length,
            // whose first sample is the handover point.
            m.begin(true, samples[j].time, samples[j].arcLength);
            for (std::size_t k = j; k < samples.size(); ++k) {
                NativePlannerSample s = samples[k];
                s.time -= samples[j].time;
                s.arcLength -= samples[j].arcLength;
                if (!m.pushSample(s))
                    return {};
            }
            break;
        }
    }
    if (!m.finish())
        return {};
    return log.commands;
}

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data is not a test itself: it fills
// the table for the slot of the same name, which then runs once per row and reads its columns with
// QFETCH.
class TestNativeStepMaterializer : public QObject
{
    Q_OBJECT

private slots:
    void targetsRoundHalfAwayFromZero_data();
    void targetsRoundHalfAwayFromZero();
    void targetOutsideTheStepRangeOverflows();
    void invalidSettingsRefuseEverything();
    void timeMustIncrease();
    void coalescingCollectsSteps();
    void durationsRoundToMicroseconds_data();
    void durationsRoundToMicroseconds();
    void reversalClosesTheOpenCommand();
    void sourceIndexMap_data();
    void sourceIndexMap();
    void smoothingDelaysAStep();
    void finishWithSmoothingEndsOnTheLastPosition();
    void refusingSinkKeepsTheCommittedStep();
    void seededStreams_data();
    void seededStreams();
    void materializeSamplesConvertsAList();
};

void TestNativeStepMaterializer::targetsRoundHalfAwayFromZero_data()
{
    QTest::addColumn<double>("stepsPerMm");
    QTest::addColumn<double>("x");
    QTest::addColumn<int>("steps");
    QTest::newRow("0.8 steps") << 80.0 << 0.01 << 1;
    QTest::newRow("-0.5 steps") << 2.0 << -0.25 << -1;
    QTest::newRow("+0.5 steps") << 2.0 << 0.25 << 1;
    QTest::newRow("0.49 steps") << 2.0 << 0.245 << 0;
}

void TestNativeStepMaterializer::targetsRoundHalfAwayFromZero()
{
    QFETCH(double, stepsPerMm);
    QFETCH(double, x);
    QFETCH(int, steps);
    CommandLog log;
    NativeStepMaterializer m(plainSettings(stepsPerMm), &CommandLog::sink, &log);
    m.begin(false, -1, -1);
    QVERIFY(m.pushSample(sampleAt(0, 0, 0, 0)));
    // Y moves by the negated X, so a row checks both signs at once and the two axes must come out
    // as mirror images.
    QVERIFY(m.pushSample(sampleAt(0.001, std::fabs(x), x, -x)));
    // Two samples make one command, because the first merely sets the start. In the 0.49 row the
    // command is still emitted, with zero steps.
    QCOMPARE(log.commands.size(), std::size_t(1));
    QCOMPARE(log.commands[0].dx, steps);
    QCOMPARE(log.commands[0].dy, -steps);
    QCOMPARE(m.committedStep().x, steps);
}

void TestNativeStepMaterializer::targetOutsideTheStepRangeOverflows()
{
    CommandLog log;
    NativeStepMaterializer m(plainSettings(80), &CommandLog::sink, &log);
    m.begin(false, -1, -1);
    QVERIFY(m.pushSample(sampleAt(0, 0, 0, 0)));
    QVERIFY(m.pushSample(sampleAt(0.001, 1, 1, 0)));
    // 3e7 mm at 80 steps per mm is 2.4e9 steps, more than the 2147483647 an int32 holds. The
    // sample has to be refused before the conversion, and the committed step stays at the 80 steps
    // of the last good one.
    QVERIFY(!m.pushSample(sampleAt(0.002, 3e7, 3e7, 0)));
    QCOMPARE(m.status(), NativeMaterializerStatus::StepTargetOverflow);
    QCOMPARE(m.message(), std::string("Native materializer step target overflow"));
    QCOMPARE(m.committedStep().x, 80);
    // The failure stays, and nothing more was emitted.
    QVERIFY(m.pushSample(sampleAt(0.003, 2, 2, 0)));
    // The push above returned true although the status still holds the old failure. The return
    // value alone therefore does not tell whether an earlier sample was lost; a caller has to look
    // at status() too.
    QCOMPARE(m.status(), NativeMaterializerStatus::StepTargetOverflow);
}

void TestNativeStepMaterializer::invalidSettingsRefuseEverything()
{
    CommandLog log;
    NativeMaterializerSettings noResolution = plainSettings(80);
    noResolution.stepsPerMmY = std::nan("");
    // Two ways to be invalid: one resolution that is not a number, and a null sink. The cast gives
    // nullptr the sink's pointer type, since both pairs must have the same type to share one
    // initializer list.
    for (const auto &[settings, sink] : {std::pair(noResolution, &CommandLog::sink),
                                         std::pair(plainSettings(80), InkvaneNativePath::NativeStepSink(nullptr))}) {
        NativeStepMaterializer m(settings, sink, &log);
        QVERIFY(!m.isValid());
        QCOMPARE(m.status(), NativeMaterializerStatus::InvalidInput);
        QCOMPARE(m.message(), std::string("Invalid native materializer input"));
        // begin() does not repair invalid settings: pushing, flushing and finishing still fail
        // after it. This differs from a failure at run time, which begin() clears, as
        // refusingSinkKeepsTheCommittedStep shows.
        m.begin(false, -1, -1);
        QVERIFY(!m.pushSample(sampleAt(0, 0, 0, 0)));
        QVERIFY(!m.flushPending());
        QVERIFY(!m.finish());
    }
    QVERIFY(log.commands.empty());
}

void TestNativeStepMaterializer::timeMustIncrease()
{
    CommandLog log;
    NativeStepMaterializer m(plainSettings(80), &CommandLog::sink, &log);
    m.begin(false, -1, -1);
    QVERIFY(m.pushSample(sampleAt(0, 0, 0, 0)));
    QVERIFY(m.pushSample(sampleAt(0.001, 0.1, 0.1, 0)));
    // The same time as the sample before counts as going back: time has to grow strictly, because
    // a zero interval would leave the steps no duration.
    QVERIFY(!m.pushSample(sampleAt(0.001, 0.2, 0.2, 0)));
    QCOMPARE(m.status(), NativeMaterializerStatus::NonMonotonicTime);
    QCOMPARE(m.message(), std::string("Native materializer sample time is not monotonic"));
    NativePlannerSample nan = sampleAt(0.002, 0.2, 0.2, 0);
    // Time and position are valid here, so the jerk alone causes the refusal. The finite check
    // thus covers the derivatives as well, and the newer failure replaces the NonMonotonicTime
    // status.
    nan.jerkY = std::nan("");
    QVERIFY(!m.pushSample(nan));
    QCOMPARE(m.status(), NativeMaterializerStatus::NonFiniteSample);
}

void TestNativeStepMaterializer::coalescingCollectsSteps()
{
    NativeMaterializerSettings s = plainSettings(1);
    s.coalesceCommands = true;
    s.minStepsPerCommand = 3;
    CommandLog log;
    NativeStepMaterializer m(s, &CommandLog::sink, &log);
    m.begin(false, -1, -1);
    QVERIFY(m.pushSample(sampleAt(0, 0, 0, 0)));
    for (int i = 1; i <= 3; ++i)
        QVERIFY(m.pushSample(sampleAt(0.001 * i, i, i, 0)));
    // At 1 step per mm the samples add one step each, and the third reaches minStepsPerCommand, so
    // the command goes out without finish(). It covers 3 ms, and 3 mm in 0.003 s makes a mean
    // speed of 1000 mm/s.
    QCOMPARE(log.commands.size(), std::size_t(1));
    QCOMPARE(log.commands[0].dx, 3);
    QCOMPARE(log.commands[0].durationUs, std::uint64_t(3000));
    QCOMPARE(log.commands[0].meanSpeed, 1000.0);
    QCOMPARE(log.commands[0].speedRatio, 1.0);
    QVERIFY(log.commands[0].first);

    // Without coalescing every sample is a command, a still one too.
    CommandLog each;
    NativeStepMaterializer plain(plainSettings(1), &CommandLog::sink, &each);
    plain.begin(false, -1, -1);
    QVERIFY(plain.pushSample(sampleAt(0, 0, 0, 0)));
    QVERIFY(plain.pushSample(sampleAt(0.001, 1, 1, 0)));
    QVERIFY(plain.pushSample(sampleAt(0.002, 1, 1, 0)));
    QCOMPARE(each.commands.size(), std::size_t(2));
    // The axis stands still from 1 ms to 2 ms, but the command is needed to carry that time.
    QCOMPARE(each.commands[1].dx, 0);
    QVERIFY(!each.commands[1].first);
}

void TestNativeStepMaterializer::durationsRoundToMicroseconds_data()
{
    QTest::addColumn<double>("duration");
    QTest::addColumn<qulonglong>("us");
    // 0.42 us would round to 0, so it is raised to the minimum of 1 us; 2.6 us rounds up to 3.
    // Durations come in as seconds.
    QTest::newRow("below one") << 4.2e-7 << 1ull;
    QTest::newRow("2.6") << 2.6e-6 << 3ull;
    QTest::newRow("10 ms") << 0.01 << 10000ull;
}

void TestNativeStepMaterializer::durationsRoundToMicroseconds()
{
    QFETCH(double, duration);
    QFETCH(qulonglong, us);
    CommandLog log;
    NativeStepMaterializer m(plainSettings(80), &CommandLog::sink, &log);
    m.begin(false, -1, -1);
    QVERIFY(m.pushSample(sampleAt(0, 0, 0, 0)));
    QVERIFY(m.pushSample(sampleAt(duration, 0.05, 0.05, 0)));
    QCOMPARE(log.commands.size(), std::size_t(1));
    QCOMPARE(log.commands[0].durationUs, std::uint64_t(us));
}

void TestNativeStepMaterializer::reversalClosesTheOpenCommand()
{
    NativeMaterializerSettings s = plainSettings(1);
    s.coalesceCommands = true;
    s.minStepsPerCommand = 5;
    CommandLog log;
    NativeStepMaterializer m(s, &CommandLog::sink, &log);
    m.begin(false, -1, -1);
    QVERIFY(m.pushSample(sampleAt(0, 0, 0, 0)));
    QVERIFY(m.pushSample(sampleAt(0.001, 2, 2, 0)));
    QVERIFY(m.pushSample(sampleAt(0.002, 3, 3, 0)));
    // Three steps are collected and five are needed, so nothing has gone out yet.
    QVERIFY(log.commands.empty());
    // Turning back cannot join the open command: it goes out as it is.
    QVERIFY(m.pushSample(sampleAt(0.003, 4, 1, 0)));
    QCOMPARE(log.commands.size(), std::size_t(1));
    QCOMPARE(log.commands[0].dx, 3);
    // The closed command holds the two forward samples alone, 2 ms in all. The way back from 3 to
    // 1 opens a new command of -2 steps, which is again below five and waits for finish().
    QCOMPARE(log.commands[0].durationUs, std::uint64_t(2000));
    QVERIFY(m.finish());
    QCOMPARE(log.commands.size(), std::size_t(2));
    QCOMPARE(log.commands[1].dx, -2);

    // One sample per command: nothing merges into a command that has steps.
    s.maxPointsPerCommand = 1;
    CommandLog single;
    NativeStepMaterializer one(s, &CommandLog::sink, &single);
    one.begin(false, -1, -1);
    QVERIFY(one.pushSample(sampleAt(0, 0, 0, 0)));
    QVERIFY(one.pushSample(sampleAt(0.001, 1, 1, 0)));
    QVERIFY(one.pushSample(sampleAt(0.002, 2, 2, 0)));
    // The second sample may not join the first, so it pushes the first out and stays open itself.
    // Without finish() the log therefore shows one command, not two.
    QCOMPARE(single.commands.size(), std::size_t(1));
    QCOMPARE(single.commands[0].dx, 1);
}

void TestNativeStepMaterializer::sourceIndexMap_data()
{
    QTest::addColumn<qulonglong>("index");
    QTest::addColumn<qulonglong>("reported");
    // The map is {7, 9, 12}: index 1 reads 9, and index 5 lies past the end and falls back to the
    // last entry, 12.
    QTest::newRow("inside") << 1ull << 9ull;
    QTest::newRow("beyond the end") << 5ull << 12ull;
}

void TestNativeStepMaterializer::sourceIndexMap()
{
    QFETCH(qulonglong, index);
    QFETCH(qulonglong, reported);
    const std::vector<std::uint64_t> map{7, 9, 12};
    CommandLog log;
    NativeStepMaterializer m(plainSettings(80), &CommandLog::sink, &log);
    m.setSourceIndexMap(&map);
    m.begin(false, -1, -1);
    QVERIFY(m.pushSample(sampleAt(0, 0, 0, 0)));
    QVERIFY(m.pushSample(sampleAt(0.001, 1, 1, 0, index)));
    QCOMPARE(log.commands.at(0).sourceIndex, std::uint64_t(reported));
}

void TestNativeStepMaterializer::smoothingDelaysAStep()
{
    NativeMaterializerSettings s = plainSettings(1000);
    // Each window is four ticks of 1 ms. Two averages in a row weigh the last seven ticks by 1, 2,
    // 3, 4, 3, 2, 1 sixteenths, and the running sums of these weights are the expected positions
    // below.
    s.smoothingWindow1 = s.smoothingWindow2 = 0.004;
    CommandLog log;
    NativeStepMaterializer m(s, &CommandLog::sink, &log);
    m.resetAt({0, 0});
    m.begin(false, -1, -1);
    QVERIFY(m.pushSample(sampleAt(0, 0, 0, 0)));
    for (int tick = 1; tick <= 8; ++tick)
        QVERIFY(m.pushSample(sampleAt(0.001 * tick, 1, 1, 0)));
    // Two four-tick averages: 1/16, 3/16, 6/16, 10/16, 13/16, 15/16, then all of it.
    const double expected[] = {0.0625, 0.1875, 0.375, 0.625, 0.8125, 0.9375, 1.0, 1.0};
    QCOMPARE(log.commands.size(), std::size_t(8));
    for (int i = 0; i < 8; ++i)
        QCOMPARE(log.commands[i].endX, expected[i]);
    // The seventh tick has filled both windows, so no lag is left and all 1000 steps are committed
    // without finish().
    QCOMPARE(m.committedStep().x, 1000);
}

void TestNativeStepMaterializer::finishWithSmoothingEndsOnTheLastPosition()
{
    NativeMaterializerSettings s = plainSettings(69.44444444444444);
    s.coalesceCommands = true;
    // These windows make the smoothed position trail the input, so after the last push it is still
    // short of the target. finish() has to let the filter run out until it arrives.
    s.smoothingWindow1 = 0.022;
    s.smoothingWindow2 = 0.013;
    CommandLog log;
    NativeStepMaterializer m(s, &CommandLog::sink, &log);
    m.resetAt({1, 2});
    m.begin(false, -1, -1);
    QVERIFY(m.pushSample(sampleAt(0, 0, 1, 2)));
    for (int i = 1; i <= 20; ++i)
        QVERIFY(m.pushSample(sampleAt(0.005 * i, 0.3 * i, 1 + 0.3 * i, 2 - 0.1 * i)));
    QVERIFY(m.finish());
    // The same expressions as in the last push (i = 20), so the end must be the sample itself and
    // not a smoothed value close to it.
    QCOMPARE(log.commands.back().endX, 1 + 0.3 * 20);
    QCOMPARE(log.commands.back().endY, 2 - 0.1 * 20);
    QCOMPARE(m.committedStep().x, NativeStreamTest::stepsOf(7.0));
    QCOMPARE(m.committedStep().y, NativeStreamTest::stepsOf(0.0));
    std::int64_t dx = 0;
    for (const auto &c : log.commands)
        dx += c.dx;
    // 7 mm is 486.1 steps at this resolution, so positions seldom fall on whole steps. The sum
    // must still equal the difference of the two rounded end positions: rounding within single
    // commands must not add up.
    QCOMPARE(dx, std::int64_t(NativeStreamTest::stepsOf(7.0) - NativeStreamTest::stepsOf(1.0)));
}

void TestNativeStepMaterializer::refusingSinkKeepsTheCommittedStep()
{
    CommandLog log;
    // Calls count from zero: the sink takes the first command and refuses the second.
    log.refuseCall = 1;
    NativeStepMaterializer m(plainSettings(10), &CommandLog::sink, &log);
    m.begin(false, -1, -1);
    QVERIFY(m.pushSample(sampleAt(0, 0, 0, 0)));
    QVERIFY(m.pushSample(sampleAt(0.001, 1, 1, 0)));
    QVERIFY(!m.pushSample(sampleAt(0.002, 2, 2, 0)));
    QCOMPARE(m.status(), NativeMaterializerStatus::SinkRejected);
    QCOMPARE(m.message(), std::string("Native materializer sink rejected a command"));
    // The committed step stays at 1 mm * 10 = 10, where the last accepted command ended. Counting
    // the refused move as well would put the position ahead of what the sink has received.
    QCOMPARE(m.committedStep().x, 10);
    QCOMPARE(m.commandsEmitted(), std::uint64_t(1));
    m.begin(true, -1, -1);
    QCOMPARE(m.status(), NativeMaterializerStatus::Success);
    QCOMPARE(m.message(), std::string("success"));
}

void TestNativeStepMaterializer::seededStreams_data()
{
    QTest::addColumn<quint64>("seed");
    QTest::addColumn<bool>("smoothing");
    QTest::addColumn<double>("corridor");
    // Six seeds, with and without smoothing, with and without a corridor: 24 rows.
    for (quint64 seed = 1; seed <= 6; ++seed) {
        for (const bool smoothing : {false, true}) {
            for (const double corridor : {0.0, 0.05}) {
                QTest::addRow("seed %llu, smoothing %d, corridor %g", seed, int(smoothing), corridor)
                    << seed << smoothing << corridor;
            }
        }
    }
}

void TestNativeStepMaterializer::seededStreams()
{
    QFETCH(quint64, seed);
    QFETCH(bool, smoothing);
    QFETCH(double, corridor);
    const std::vector<NativePlannerSample> samples = seededStream(seed, 600, 0.004);
    NativeMaterializerSettings s = plainSettings(80);
    s.coalesceCommands = true;
    s.minStepsPerCommand = 12;
    s.maxPointsPerCommand = 16;
    s.mergeCorridor = corridor;
    // The three steps of offset must be made up by the commands, which is why the sums below are
    // compared with startStepX and not with the rounded first sample.
    s.startStepX = std::int32_t(std::round(samples[0].x * 80)) + 3; // the head a little off the start
    s.startStepY = std::int32_t(std::round(samples[0].y * 80));
    if (smoothing) {
        s.smoothingWindow1 = 0.02;
        s.smoothingWindow2 = 0.011;
    }
    CommandLog log;
    NativeStepMaterializer m(s, &CommandLog::sink, &log);
    m.begin(false, -1, -1);
    for (const NativePlannerSample &sample : samples)
        QVERIFY(m.pushSample(sample));
    QVERIFY(m.finish());
    // Guards the checks below against passing on an almost empty log.
    QVERIFY(log.commands.size() > 20);

    std::int64_t dx = 0;
    std::int64_t dy = 0;
    for (const auto &c : log.commands) {
        dx += c.dx;
        dy += c.dy;
        QVERIFY(c.durationUs >= 1);
        // c is a reference into the log, so comparing addresses finds the front element; the flag
        // must be set there and nowhere else.
        QCOMPARE(c.first, &c == &log.commands.front());
    }
    QCOMPARE(dx, std::int64_t(m.committedStep().x) - s.startStepX);
    QCOMPARE(dy, std::int64_t(m.committedStep().y) - s.startStepY);
    // Merging and smoothing may change how the steps are divided, but not where they end: at the
    // rounded last sample.
    QCOMPARE(m.committedStep().x, std::int32_t(std::round(samples.back().x * 80)));
    QCOMPARE(m.committedStep().y, std::int32_t(std::round(samples.back().y * 80)));

    if (!smoothing && corridor > 0) {
        // Each command ends on a sample; the samples merged into it lie in
        // its corridor.
        NativePoint2D start{samples[0].x, samples[0].y};
        // Sample 0 is the start of the first command, so the search begins at 1. From here on j is
        // the first sample not yet assigned to a command.
        std::size_t j = 1;
        std::size_t merged = 0;
        for (const auto &c : log.commands) {
            const NativePoint2D end{c.endX, c.endY};
            // The exact comparison below works because an unsmoothed command ends on the very
            // coordinates of a sample. A pause repeats a position; the search stops at the first
            // match, and the repeats go to the next command, at distance 0 from its start.
            const std::size_t from = j;
            while (j < samples.size() && !(samples[j].x == c.endX && samples[j].y == c.endY))
                ++j;
            QVERIFY2(j < samples.size(), "a command that ends on no sample");
            // Counts commands that took in more than one sample, not the samples. The check after
            // the loop uses it to prove that the corridor was really put to work.
            merged += j > from ? 1 : 0;
            for (std::size_t k = from; k <= j; ++k)
                QVERIFY(NativeStreamTest::distanceToSegment({samples[k].x, samples[k].y}, start, end) <= corridor + 1e-12);
            start = end;
            ++j;
        }
        QVERIFY(merged > 10);
    }

    // The same motion planned as two plans gives the same commands.
    for (const std::size_t splitAt : {samples.size() / 3, samples.size() / 2 + 7}) {
        const auto whole = materialize(samples, s);
        // With 600 samples the handover falls on 200 and 307. The sample pushed twice there must
        // add neither a command nor time, and the new plan must not mark another command as first.
        const auto split = materialize(samples, s, splitAt);
        QCOMPARE(split.size(), whole.size());
        for (std::size_t i = 0; i < whole.size(); ++i) {
            QCOMPARE(split[i].dx, whole[i].dx);
            QCOMPARE(split[i].dy, whole[i].dy);
            QCOMPARE(split[i].durationUs, whole[i].durationUs);
            QCOMPARE(split[i].first, whole[i].first);
        }
    }
}

void TestNativeStepMaterializer::materializeSamplesConvertsAList()
{
    const std::vector<NativePlannerSample> samples = seededStream(9, 200, 0.004);
    NativeMaterializerSettings s = plainSettings(80);
    s.coalesceCommands = true;
    s.minStepsPerCommand = 5;
    CommandLog log;
    const auto result = InkvaneNativePath::materializeSamples(samples, s, &CommandLog::sink, &log);
    QCOMPARE(result.status, NativeMaterializerStatus::Success);
    QCOMPARE(result.commandsEmitted, std::uint64_t(log.commands.size()));
    QCOMPARE(result.committedStep.x, std::int32_t(std::round(samples.back().x * 80)));
    QCOMPARE(result.lastTargetTime, samples.back().time);

    // A single sample spans no interval, so the list is refused as invalid input.
    const auto tooShort = InkvaneNativePath::materializeSamples({samples[0]}, s, &CommandLog::sink, &log);
    QCOMPARE(tooShort.status, NativeMaterializerStatus::InvalidInput);
    QCOMPARE(tooShort.message, std::string("Invalid native materializer input"));

    // log.calls still counts the calls of the run above, so the limit is set relative to it: two
    // more commands pass and the third is refused. The result counts the accepted ones of this run
    // alone.
    log.refuseFrom = std::int64_t(log.calls) + 2;
    const auto refused = InkvaneNativePath::materializeSamples(samples, s, &CommandLog::sink, &log);
    QCOMPARE(refused.status, NativeMaterializerStatus::SinkRejected);
    QCOMPARE(refused.commandsEmitted, std::uint64_t(2));
}

INKVANE_TEST_MAIN(TestNativeStepMaterializer)

#include "tst_nativestepmaterializer.moc"
