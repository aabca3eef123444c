/*
 * Converts time-stamped path points into whole-step moves with durations and hands each one to a
 * callback. A sample passes pushSample, then either goes straight to toStepTarget or first through
 * resample, which averages it on a fixed tick grid. toStepTarget keeps one open command that grows
 * while canMerge agrees and leaves through emitOpenCommand. That method alone calls the sink, and
 * the step position advances only once the sink accepts. Two clocks run side by side: m_lastTime
 * for incoming samples and m_lastTargetTime for step targets, which lags behind while smoothing is
 * on.
 */
#include "firmware/native/NativeStepMaterializer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace InkvaneNativePath {

using FirmwareMirror::NativePlanning::NativePlannerSample;

namespace {

// Window length in resampling ticks; a window that is not a positive number
// is no window.
std::size_t materializerWindowTicks(double window, double period)
{
    if (!(window > 0.0))
        return 0;
    // Rounds to the nearest tick, halves upward: a window of 0.01 at a period of 0.004 is 2.5
    // ticks and gives 3. The period must be positive, which smoothingOn has established before the
    // filters start.
    return std::size_t(std::llround(window / period));
}

// Distance from q to the segment a-b, not to the infinite line. With a = (0, 0) and b = (10, 0), q
// = (3, 4) gives 4, while q = (-3, 4) is clamped to a and gives 5. When a and b coincide, u stays
// 0 and the result is the distance to a.
double materializerDistanceToSegment(const NativePoint2D &q, const NativePoint2D &a, const NativePoint2D &b)
{
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double lengthSquared = dx * dx + dy * dy;
    double u = 0.0;
    if (lengthSquared > 0.0)
        u = std::clamp(((q.x - a.x) * dx + (q.y - a.y) * dy) / lengthSquared, 0.0, 1.0);
    return std::hypot(q.x - (a.x + u * dx), q.y - (a.y + u * dy));
}

} // namespace

const char *NativeStepMaterializer::statusMessage(NativeMaterializerStatus status)
{
    switch (status) {
    case NativeMaterializerStatus::Success:
        return "success";
    case NativeMaterializerStatus::InvalidInput:
        return "Invalid native materializer input";
    case NativeMaterializerStatus::NonFiniteSample:
        return "Native materializer sample is non-finite";
    case NativeMaterializerStatus::NonMonotonicTime:
        return "Native materializer sample time is not monotonic";
    case NativeMaterializerStatus::StepTargetOverflow:
        return "Native materializer step target overflow";
    case NativeMaterializerStatus::SinkRejected:
        return "Native materializer sink rejected a command";
    }
    // Reached only for a value outside the enumerators; the result is never null, so it can be
    // assigned to a std::string.
    return "";
}

void NativeStepMaterializer::MovingAverage::fill(std::size_t length, double value)
{
    // A ring of one slot passes its input through unchanged, which is how a stage without a window
    // is switched off. It also keeps push from indexing an empty ring.
    length = std::max<std::size_t>(length, 1);
    ring.assign(length, value);
    position = 0;
    sum = double(length) * value;
}

// Replaces the oldest value and returns the new mean in constant time. Four slots filled with 10
// have the sum 40; pushing 14 makes it 44 and returns 11.
double NativeStepMaterializer::MovingAverage::push(double value)
{
    sum = sum - ring[position] + value;
    ring[position] = value;
    if (++position == ring.size()) {
        // Once per revolution, so that the running sum cannot drift.
        position = 0;
        double exact = 0.0;
        for (const double v : ring)
            exact += v;
        sum = exact;
    }
    return sum / double(ring.size());
}

NativeStepMaterializer::NativeStepMaterializer(const NativeMaterializerSettings &settings, NativeStepSink sink,
                                               void *user)
    : m_settings(settings)
    , m_sink(sink)
    , m_user(user)
{
    // Without a sink or with an unusable scale, pushSample, flushPending and finish return false
    // at once. m_valid is set only here, so such an object stays unusable for its whole life.
    m_valid = sink && std::isfinite(settings.stepsPerMmX) && settings.stepsPerMmX > 0.0
        && std::isfinite(settings.stepsPerMmY) && settings.stepsPerMmY > 0.0;
    m_status = m_valid ? NativeMaterializerStatus::Success : NativeMaterializerStatus::InvalidInput;
    m_message = statusMessage(m_status);
    m_currentStep = {settings.startStepX, settings.startStepY};
    m_committedStep = m_currentStep;
}

// One positive window is enough; the other stage then has a single slot. A NaN setting fails its
// comparison and counts as off.
bool NativeStepMaterializer::smoothingOn() const
{
    return m_settings.resamplePeriod > 0.0 && (m_settings.smoothingWindow1 > 0.0 || m_settings.smoothingWindow2 > 0.0);
}

// Leaves the open command untouched, so after a refusal its target and merged duration are still
// there.
void NativeStepMaterializer::fail(NativeMaterializerStatus status)
{
    m_status = status;
    m_message = statusMessage(status);
    m_committedStep = m_currentStep;
}

void NativeStepMaterializer::clearStatusAfterRefusal()
{
    if (m_valid && m_status == NativeMaterializerStatus::SinkRejected) {
        m_status = NativeMaterializerStatus::Success;
        m_message = statusMessage(m_status);
    }
}

// The other m_pending fields may keep old values because they are read only while m_pending is
// set. The duration must be zeroed, since toStepTarget adds to it.
void NativeStepMaterializer::dropOpenCommand()
{
    m_pending = false;
    m_intermediate.clear();
    m_pendingDuration = 0.0;
}

void NativeStepMaterializer::begin(bool continuing, double timeShift, double arcShift)
{
    m_awaitingAnchor = true;
    m_commandsSinceBegin = 0;
    if (continuing) {
        // A shift adds to the offset already in force: offset 5 and shift 2 give 7. A negative
        // shift puts the plan's time 0 on the last step target.
        m_timeOffset = timeShift >= 0.0 ? m_timeOffset + timeShift : m_lastTargetTime;
        m_arcOffset = arcShift >= 0.0 ? m_arcOffset + arcShift : m_lastArc;
    } else {
        // The arc length restarts at zero, but the clock does not: the anchor sample derives the
        // new time offset from m_lastTime.
        dropOpenCommand();
        m_arcOffset = 0.0;
        m_lastArc = 0.0;
    }
    m_continuing = continuing;
    clearStatusAfterRefusal();
}

void NativeStepMaterializer::resetAt(const NativePoint2D &position)
{
    NativeStepPosition target;
    if (stepTarget(position, target)) {
        m_currentStep = target;
        m_committedStep = target;
    }
    dropOpenCommand();
    m_commandStart = position;
    // Samples may have run ahead of the last emitted tick. Winding the clock back lets the next
    // plan's time follow the last step target without a gap.
    m_lastTime = m_lastTargetTime;
    m_continuing = false;
    // Makes the filters refill at the next start; otherwise their averages would pull positions
    // from before the jump into the new path.
    m_filtersReady = false;
    clearStatusAfterRefusal();
}

bool NativeStepMaterializer::pushSample(const NativePlannerSample &sample)
{
    if (!m_valid)
        return false;
    const double values[] = {sample.time,          sample.arcLength,     sample.speed,     sample.acceleration,
                             sample.jerk,          sample.x,             sample.y,         sample.velocityX,
                             sample.velocityY,     sample.accelerationX, sample.accelerationY, sample.jerkX,
                             sample.jerkY};
    // Derivatives are checked too, although only time, arc length and position are used below. The
    // check precedes the anchor branch, so a rejected anchor leaves m_awaitingAnchor set.
    for (const double v : values) {
        if (!std::isfinite(v)) {
            fail(NativeMaterializerStatus::NonFiniteSample);
            return false;
        }
    }
    const NativePoint2D position{sample.x, sample.y};
    if (m_awaitingAnchor) {
        // The anchor moves nothing: it only ties this plan's clock and arc
        // length to what came before.
        m_awaitingAnchor = false;
        const bool smoothing = smoothingOn();
        if (m_continuing) {
            m_lastArc = sample.arcLength + m_arcOffset;
        } else {
            // Places the anchor exactly on the current clock: with m_lastTime 2.0 and a sample
            // time of 0.5 the offset is 1.5, so a sample at 0.6 becomes 2.1.
            m_timeOffset = m_lastTime - sample.time;
            m_arcOffset = m_lastArc - sample.arcLength;
            // Filters still running from the previous plan have their own lagging output, and the
            // next command goes on from there, not from the anchor.
            if (!(smoothing && m_filtersReady)) {
                m_commandStart = position;
                m_commandStartArc = m_lastArc;
                dropOpenCommand();
            }
        }
        if (smoothing && !m_filtersReady)
            startFilters(m_lastTime, position, m_lastArc);
        return true;
    }
    const double time = sample.time + m_timeOffset;
    // Equal times are refused as well, and the negated comparison also catches NaN.
    if (!(time > m_lastTime)) {
        fail(NativeMaterializerStatus::NonMonotonicTime);
        return false;
    }
    m_lastTime = time;
    const double arc = sample.arcLength + m_arcOffset;
    m_lastArc = arc;
    if (smoothingOn())
        return resample({time, position, arc, sample.primitiveIndex});
    return toStepTarget(time, position, arc, sample.primitiveIndex);
}

// Fills every slot with the start values, so the averages begin at rest there instead of ramping
// up from zero. The given time becomes the origin of the tick grid.
void NativeStepMaterializer::startFilters(double time, const NativePoint2D &position, double arc)
{
    const std::size_t l1 = materializerWindowTicks(m_settings.smoothingWindow1, m_settings.resamplePeriod);
    const std::size_t l2 = materializerWindowTicks(m_settings.smoothingWindow2, m_settings.resamplePeriod);
    const double start[3] = {position.x, position.y, arc};
    for (int c = 0; c < 3; ++c) {
        m_stage1[c].fill(l1, start[c]);
        m_stage2[c].fill(l2, start[c]);
    }
    m_filterInput.time = time;
    m_filterInput.position = position;
    m_filterInput.arc = arc;
    m_filterStartTime = time;
    m_tickCount = 0;
    m_filtersReady = true;
}

bool NativeStepMaterializer::resample(const FilterInput &input)
{
    // Happens when resetAt came between two samples without a new begin: this sample then starts
    // the filters and yields no target.
    if (!m_filtersReady) {
        startFilters(input.time, input.position, input.arc);
        m_filterInput.sourceIndex = input.sourceIndex;
        return true;
    }
    const double period = m_settings.resamplePeriod;
    // Tick times by multiplication, so that they do not drift.
    std::uint64_t n = m_tickCount + 1;
    double tick = double(n) * period + m_filterStartTime;
    // The tolerance lets a sample count as reaching a tick that it misses only by rounding. If no
    // tick is due, the sample just becomes the start of the next interpolation span.
    if (tick > input.time + 1e-12) {
        m_filterInput = input;
        return true;
    }
    const FilterInput from = m_filterInput;
    const double span = input.time - from.time;
    double out[3] = {0.0, 0.0, 0.0};
    double outTime = tick;
    // Every tick up to the input feeds both stages, but only the last one becomes a step target,
    // stamped with its tick time. With period 0.001 and inputs at 0 and 0.0035, ticks 1 to 3 are
    // pushed and one target results at 0.003; tick 4 waits for the next input.
    while (tick <= input.time + 1e-12) {
        m_tickCount = n;
        const double f = span > 0.0 ? (tick - from.time) / span : 1.0;
        const double in[3] = {from.position.x + (input.position.x - from.position.x) * f,
                              from.position.y + (input.position.y - from.position.y) * f,
                              from.arc + (input.arc - from.arc) * f};
        for (int c = 0; c < 3; ++c)
            out[c] = m_stage2[c].push(m_stage1[c].push(in[c]));
        outTime = tick;
        ++n;
        tick = double(n) * period + m_filterStartTime;
    }
    m_filterInput = input;
    return toStepTarget(outTime, {out[0], out[1]}, out[2], input.sourceIndex);
}

bool NativeStepMaterializer::stepTarget(const NativePoint2D &position, NativeStepPosition &target) const
{
    const double x = position.x * m_settings.stepsPerMmX;
    const double y = position.y * m_settings.stepsPerMmY;
    // Must precede the casts, because converting an out-of-range double to an integer is
    // undefined. The limits apply before rounding, so 2147483647.3 is refused.
    const auto inRange = [](double v) { return std::isfinite(v) && v >= -2147483648.0 && v <= 2147483647.0; };
    if (!inRange(x) || !inRange(y))
        return false;
    target.x = std::int32_t(std::round(x));
    target.y = std::int32_t(std::round(y));
    return true;
}

std::uint64_t NativeStepMaterializer::mappedSourceIndex(std::uint64_t index) const
{
    if (!m_sourceIndexMap || m_sourceIndexMap->empty())
        return index;
    return (*m_sourceIndexMap)[std::min<std::uint64_t>(index, m_sourceIndexMap->size() - 1)];
}

// Adds one target to the open command, or closes that command first when the two cannot merge,
// then decides whether the result goes out now. The target's time must lie after the previous one.
bool NativeStepMaterializer::toStepTarget(double time, const NativePoint2D &position, double arc,
                                          std::uint64_t sourceIndex)
{
    if (!(time - m_lastTargetTime > 0.0)) {
        fail(NativeMaterializerStatus::NonMonotonicTime);
        return false;
    }
    NativeStepPosition target;
    if (!stepTarget(position, target)) {
        fail(NativeMaterializerStatus::StepTargetOverflow);
        return false;
    }
    const double previousTargetTime = m_lastTargetTime;
    m_lastTargetTime = time;
    if (m_pending) {
        if (!canMerge(position, target)) {
            // Must run before the pending fields are overwritten, as the old command ends at the
            // previous target. Sending it zeroes the duration, so the new command starts with just
            // its own interval.
            if (!emitOpenCommand())
                return false;
        } else {
            // The old end becomes an inner point, which later corridor checks must still cover.
            m_intermediate.push_back(m_pendingEnd);
        }
    }
    m_pending = true;
    m_pendingEnd = position;
    m_pendingEndArc = arc;
    // Mapped now, not on emission, so replacing the map does not change the index of a command
    // already open.
    m_pendingMappedIndex = mappedSourceIndex(sourceIndex);
    m_pendingTarget = target;
    m_pendingDuration += time - previousTargetTime;

    // The longer axis counts: 3 and -7 steps give 7. The subtraction is 64-bit because two 32-bit
    // positions can differ by more than 32 bits hold.
    const std::int64_t steps = std::max(std::llabs(std::int64_t(target.x) - m_currentStep.x),
                                        std::llabs(std::int64_t(target.y) - m_currentStep.y));
    // Checked after merging, so a command may exceed the limit by part of an interval: with a
    // limit of 0.010 and targets every 0.004 it closes at 0.012. A standstill is not cut, as it
    // has no steps to send.
    if (m_settings.maxCommandDuration > 0.0 && steps > 0 && m_pendingDuration >= m_settings.maxCommandDuration)
        return emitOpenCommand();
    // A minimum of 0 acts as 1, so a command without steps stays open and its time goes into the
    // next move. With coalescing off, every target is sent, even one without steps.
    if (m_settings.coalesceCommands && steps < std::int64_t(std::max<std::uint32_t>(m_settings.minStepsPerCommand, 1)))
        return true;
    return emitOpenCommand();
}

bool NativeStepMaterializer::canMerge(const NativePoint2D &position, const NativeStepPosition &target) const
{
    const std::int64_t openX = std::int64_t(m_pendingTarget.x) - m_currentStep.x;
    const std::int64_t openY = std::int64_t(m_pendingTarget.y) - m_currentStep.y;
    // An open command without steps has no direction to keep, so it takes the next target
    // regardless of the point limit and the corridor.
    if (openX == 0 && openY == 0)
        return true;
    // The open command already covers the inner points plus its end. With a limit of 4, three
    // inner points make 4 and the next target is refused.
    if (m_intermediate.size() + 1 >= m_settings.maxPointsPerCommand)
        return false;
    // On every axis the open command moves, the new target must go on in
    // the same direction.
    const auto continues = [](std::int64_t open, std::int64_t next) {
        // A command carries only net steps, so a reversal inside it would vanish. With 5 steps
        // open, a total of 5 or 7 continues and 4 does not; an axis at 0 may go either way.
        return open == 0 || (open > 0 ? next >= open : next <= open);
    };
    if (!continues(openX, std::int64_t(target.x) - m_currentStep.x)
        || !continues(openY, std::int64_t(target.y) - m_currentStep.y))
        return false;
    const double corridor = m_settings.mergeCorridor;
    if (corridor > 0.0) {
        if (materializerDistanceToSegment(m_pendingEnd, m_commandStart, position) > corridor)
            return false;
        // The chord ends at the new position and so turns with each merge; points that fitted the
        // previous chord have to be tested again.
        for (const NativePoint2D &p : m_intermediate) {
            if (materializerDistanceToSegment(p, m_commandStart, position) > corridor)
                return false;
        }
    }
    return true;
}

bool NativeStepMaterializer::emitOpenCommand()
{
    const std::int64_t dx = std::int64_t(m_pendingTarget.x) - m_currentStep.x;
    const std::int64_t dy = std::int64_t(m_pendingTarget.y) - m_currentStep.y;
    // The command stays open and keeps its duration, so waiting time is carried into the next
    // command that moves.
    if (m_settings.coalesceCommands && dx == 0 && dy == 0)
        return true;
    const double duration = m_pendingDuration;
    NativeStepCommand command;
    command.dx = std::int32_t(dx);
    command.dy = std::int32_t(dy);
    if (!(duration > 0.0)) {
        command.durationUs = 1;
    } else {
        // Rounded to whole microseconds, 0.0123456 becoming 12346, and kept within 1 and the
        // largest 64-bit value. The upper bound is 2^64, from which on the cast would be
        // undefined.
        const double us = std::round(duration * 1e6);
        if (us < 1.0)
            command.durationUs = 1;
        else if (us >= 18446744073709551616.0)
            command.durationUs = std::numeric_limits<std::uint64_t>::max();
        else
            command.durationUs = std::uint64_t(us);
    }
    // Uses the unrounded duration: 0.5 mm in 0.01 s is 50 mm/s, a ratio of 0.25 at a feed of 200.
    // An arc length that runs backwards counts as 0.
    command.meanSpeed = duration > 0.0 ? std::max(m_pendingEndArc - m_commandStartArc, 0.0) / duration : 0.0;
    const double feed = m_settings.nominalFeed;
    command.speedRatio = std::isfinite(feed) && feed > 0.0 ? std::clamp(command.meanSpeed / feed, 0.0, 1.0) : 0.0;
    command.endX = m_pendingEnd.x;
    command.endY = m_pendingEnd.y;
    // The counter rises only on acceptance, so a refused command does not use up the flag.
    command.first = m_commandsSinceBegin == 0 && !m_continuing;
    command.sourceIndex = m_pendingMappedIndex;
    // No position or counter has changed yet, so a refusal leaves the command whole and the step
    // position at what the sink last took.
    if (!m_sink(command, m_user)) {
        fail(NativeMaterializerStatus::SinkRejected);
        return false;
    }
    m_currentStep = m_pendingTarget;
    m_committedStep = m_pendingTarget;
    ++m_commandsEmitted;
    ++m_commandsSinceBegin;
    // The next command starts at the planned, unrounded end, so rounding to steps does not leak
    // into corridor checks or speeds.
    m_commandStart = m_pendingEnd;
    m_commandStartArc = m_pendingEndArc;
    dropOpenCommand();
    return true;
}

bool NativeStepMaterializer::flushPending()
{
    if (!m_valid)
        return false;
    const bool emitted = !m_pending || emitOpenCommand();
    // Closes the command even when it was refused or had no steps to send; finish, in contrast,
    // keeps a refused one open.
    dropOpenCommand();
    return emitted;
}

bool NativeStepMaterializer::finish()
{
    if (!m_valid)
        return false;
    if (smoothingOn() && m_filtersReady) {
        // Long enough for both stages to hold nothing but the last input.
        const std::size_t ticks = m_stage2[0].ring.size() + m_stage1[0].ring.size() + 1;
        FilterInput settle = m_filterInput;
        settle.time = m_filterInput.time + double(ticks) * m_settings.resamplePeriod;
        if (!resample(settle))
            return false;
        // One period later, because the settled target may already lie at settle.time and target
        // times must increase. This last target takes the exact input position, free of averaging
        // error.
        const double endTime = settle.time + m_settings.resamplePeriod;
        if (!toStepTarget(endTime, settle.position, settle.arc, settle.sourceIndex))
            return false;
        m_lastTime = endTime;
        // Restarts the filters at rest on the end point, so a following plan without resetAt
        // continues from there.
        startFilters(endTime, settle.position, settle.arc);
    }
    if (m_pending && !emitOpenCommand())
        return false;
    dropOpenCommand();
    return true;
}

// Does not call resetAt: the steps of the first command count from the start position in the
// settings, while the first sample only anchors.
NativeMaterializationResult materializeSamples(const std::vector<NativePlannerSample> &samples,
                                               const NativeMaterializerSettings &settings, NativeStepSink sink,
                                               void *user)
{
    NativeStepMaterializer materializer(settings, sink, user);
    NativeMaterializationResult result;
    if (materializer.isValid() && samples.size() >= 2) {
        materializer.begin(false, -1.0, -1.0);
        bool accepted = true;
        for (const NativePlannerSample &sample : samples) {
            if (!materializer.pushSample(sample)) {
                accepted = false;
                break;
            }
        }
        // Skipped after a failed sample, so no merged remainder is sent and the status keeps the
        // original failure. A refusal during the flush still shows up in the status read below.
        if (accepted)
            materializer.flushPending();
        result.status = materializer.status();
        result.message = materializer.message();
    } else {
        result.status = NativeMaterializerStatus::InvalidInput;
        result.message = NativeStepMaterializer::statusMessage(result.status);
    }
    // Filled in on failure too, so the caller can tell how far the sink got.
    result.commandsEmitted = materializer.commandsEmitted();
    result.committedStep = materializer.committedStep();
    result.lastTargetTime = materializer.lastTargetTime();
    return result;
}

} // namespace InkvaneNativePath
