#pragma once

#include <cstdint>

namespace InkvaneNativePath {

class AxisPositionSource;

struct StepEvent
{
    std::uint64_t tick = 0;
    bool isStep = false;     // else an idle event that only keeps the timer fed
    bool direction = true;   // true: forward
    bool directionChange = false;
};

// Turns one axis of a position trace into timed step and direction events:
// a step falls where the trace crosses half a step, events are never more
// than maxGap apart (idle events fill longer gaps) and never closer than
// minGap after a step, and a reversal right after a step first waits half
// the gap with an idle event.
class StepPulseScheduler
{
public:
    enum NextEventResult { Event = 0, SourceExhausted = 1, SourceFinished = 2 };

    StepPulseScheduler(std::int32_t axis, std::int32_t startStep, std::uint64_t firstSampleIndex,
                       std::uint64_t startTick, std::uint32_t maxGap, std::uint32_t minGap);

    // Event with the next event; else the trace is covered up to its last
    // sample and the source has no more (SourceFinished when it says so).
    int nextEvent(AxisPositionSource &source, StepEvent &event);

    std::int32_t currentStep() const { return m_currentStep; }
    std::uint64_t lastEventTick() const { return m_lastEventTick; }
    std::uint32_t maxGap() const { return m_maxGap; }
    std::uint32_t minGap() const { return m_minGap; }

private:
    void idle(std::uint64_t tick, StepEvent &event);

    std::int32_t m_axis = 0;
    std::int32_t m_currentStep = 0;
    bool m_direction = true;
    bool m_directionKnown = false;
    bool m_lastWasStep = false;
    std::uint64_t m_sampleIndex = 0;
    bool m_hasSample = false;
    double m_previousPosition = 0.0;
    double m_nextPosition = 0.0;
    std::uint64_t m_previousTick = 0;
    std::uint32_t m_ticksToNext = 0;
    std::uint64_t m_lastEventTick = 0;
    std::uint32_t m_maxGap = 2;
    std::uint32_t m_minGap = 1;
};

} // namespace InkvaneNativePath
