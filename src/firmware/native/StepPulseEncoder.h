#pragma once

#include "firmware/native/StepPulseScheduler.h"

#include <cstdint>

namespace InkvaneNativePath {

// One entry of the step timer: wait, pulse, direction.
struct StepPulseRecord
{
    std::uint32_t ticksToNext = 0; // gap to the next event minus one
    std::uint32_t highTicks = 0;   // pulse width of a step, 0 for an idle event
    std::uint8_t directionChange = 0;
    std::uint8_t direction = 0;
    std::uint8_t done = 0;
};

// Turns a scheduler's events into timer records. Each record describes one
// event and the gap to the one after it; after the last event two records
// of the minimum cycle follow, then records marked done.
class StepPulseEncoder
{
public:
    enum State { Idle = 0, Running = 1, SourceEnded = 2, LastRecordGiven = 3 };

    StepPulseEncoder(std::uint32_t pulseTicks, std::uint32_t minCycleTicks);

    // The lead-in up to the first event, and the first event. False, with
    // both records done, when the scheduler has no event at all.
    bool start(StepPulseScheduler &scheduler, AxisPositionSource &source, StepPulseRecord &first,
               StepPulseRecord &second);
    void next(StepPulseScheduler &scheduler, AxisPositionSource &source, StepPulseRecord &record);

    State state() const { return m_state; }
    // The scheduler's answer that ended the events.
    int endCode() const { return m_endCode; }
    std::uint32_t minCycleTicks() const { return m_minCycleTicks; }

private:
    void describeCurrent(StepPulseScheduler &scheduler, AxisPositionSource &source, StepPulseRecord &record);
    StepPulseRecord endRecord(bool done) const;

    State m_state = Idle;
    StepEvent m_current;
    std::uint32_t m_pulseTicks = 1;
    std::uint32_t m_minCycleTicks = 4;
    int m_endCode = 0;
};

} // namespace InkvaneNativePath
