/*
 * Walks one axis of a sampled trace and returns one event per nextEvent call. A sample stays
 * loaded until the current step is within half a step of its position, so one sample can yield
 * several steps, with idle events between them. Whenever an idle event is returned first, the
 * pending step is not stored but worked out again on the next call from the unchanged sample and
 * the new m_lastEventTick.
 */
#include "firmware/native/StepPulseScheduler.h"

#include "firmware/native/AxisPositionSource.h"

#include <algorithm>
#include <cmath>

namespace InkvaneNativePath {

StepPulseScheduler::StepPulseScheduler(std::int32_t axis, std::int32_t startStep, std::uint64_t firstSampleIndex,
                                       std::uint64_t startTick, std::uint32_t maxGap, std::uint32_t minGap)
    : m_axis(axis)
    , m_currentStep(startStep)
    , m_sampleIndex(firstSampleIndex)
    , m_previousPosition(startStep)
    , m_nextPosition(startStep)
    , m_previousTick(startTick)
    , m_lastEventTick(startTick)
    , m_maxGap(std::max<std::uint32_t>(maxGap, 2))
    , m_minGap(std::max<std::uint32_t>(minGap, 1))
{
}

void StepPulseScheduler::idle(std::uint64_t tick, StepEvent &event)
{
    event = StepEvent();
    event.tick = tick;
    event.direction = m_direction;
    m_lastEventTick = tick;
    m_lastWasStep = false;
}

int StepPulseScheduler::nextEvent(AxisPositionSource &source, StepEvent &event)
{
    for (;;) {
        if (!m_hasSample) {
            float position = 0.0f;
            std::uint32_t ticks = 0;
            // On failure the index stays put, so a later call asks for the same sample again and
            // can carry on if the source has it by then.
            if (!source.positionAt(m_sampleIndex, std::uint32_t(m_axis), position, ticks)) {
                if (m_previousTick <= m_lastEventTick)
                    return source.finished() ? SourceFinished : SourceExhausted;
                // The trace is known up to m_previousTick; idle events of at most maxGap cover the
                // rest of it before the end is reported.
                std::uint64_t tick = std::min<std::uint64_t>(m_previousTick, m_lastEventTick + m_maxGap);
                // The last idle event keeps its distance from a step, too.
                if (m_lastWasStep)
                    tick = std::max<std::uint64_t>(tick, m_lastEventTick + m_minGap);
                idle(tick, event);
                return Event;
            }
            m_nextPosition = position;
            m_ticksToNext = ticks;
            m_hasSample = true;
        }
        // Strict comparisons: a position exactly half a step away causes no step. From step 3, 3.6
        // leads to step 4, and only a position below 3.5 leads back.
        const bool forward = m_nextPosition > m_currentStep + 0.5;
        const bool backward = m_nextPosition < m_currentStep - 0.5;
        if (!forward && !backward) {
            if (m_lastEventTick + m_maxGap < m_previousTick + m_ticksToNext) {
                idle(m_lastEventTick + m_maxGap, event);
                return Event;
            }
            // The sample is used up without an event: its end becomes the start of the next
            // segment.
            ++m_sampleIndex;
            m_previousTick += m_ticksToNext;
            m_previousPosition = m_nextPosition;
            m_hasSample = false;
            continue;
        }
        // Where the trace crosses the half step.
        const double threshold = forward ? m_currentStep + 0.5 : m_currentStep - 0.5;
        const double rise = m_nextPosition - m_previousPosition;
        // Linear interpolation within the segment: from 0 to 2 in 100 ticks, the crossing of 0.5
        // gives f = 0.25 and tick 25, and the next step, at 1.5, gives tick 75.
        const double f = rise == 0.0 ? 1.0 : std::clamp((threshold - m_previousPosition) / rise, 0.0, 1.0);
        std::uint64_t tick = m_previousTick + std::uint64_t(std::llround(double(m_ticksToNext) * f));
        // A step delayed by minGap does not shift m_previousTick, so later steps return to the
        // trace's own timing as soon as the gap allows.
        tick = std::max<std::uint64_t>(tick, m_lastEventTick + m_minGap);
        bool directionChange = false;
        if (!m_directionKnown || forward != m_direction) {
            if (m_lastWasStep) {
                // The driver needs the old pulse to end before the direction line flips.
                const std::uint64_t half = m_lastEventTick + (tick - m_lastEventTick) / 2;
                // With the last step at 1000, the reversal at 1400, minGap 50 and maxGap 300, the
                // idle event falls at 1200. It clears m_lastWasStep, so the next call gets past
                // this branch and emits the step at 1400 with directionChange set.
                idle(std::max(std::min(half, m_lastEventTick + m_maxGap), m_lastEventTick + m_minGap), event);
                return Event;
            }
            directionChange = true;
        }
        if (tick > m_lastEventTick + m_maxGap) {
            idle(m_lastEventTick + m_maxGap, event);
            return Event;
        }
        event = StepEvent();
        event.tick = tick;
        event.isStep = true;
        event.direction = forward;
        event.directionChange = directionChange;
        m_currentStep += forward ? 1 : -1;
        m_direction = forward;
        m_directionKnown = true;
        m_lastWasStep = true;
        m_lastEventTick = tick;
        return Event;
    }
}

} // namespace InkvaneNativePath
