/*
 * Turns scheduler events into timer records while staying one event ahead, because a record needs
 * the gap to the event after its own. start fills that lookahead in m_current and gives two
 * records; later next calls give one each. When the scheduler stops, the state goes from Running
 * through SourceEnded to LastRecordGiven, so the tail is padded with minimum cycles before the
 * done records.
 */
#include "firmware/native/StepPulseEncoder.h"

#include <algorithm>

namespace InkvaneNativePath {

// A pulse of 10 ticks gives a cycle of at least 22, whatever minCycleTicks asks for; a pulse of 0
// counts as 1 and gives at least 4.
StepPulseEncoder::StepPulseEncoder(std::uint32_t pulseTicks, std::uint32_t minCycleTicks)
    : m_pulseTicks(std::max<std::uint32_t>(pulseTicks, 1))
{
    // A cycle holds the pulse, an equally long low phase and two ticks of reload.
    m_minCycleTicks = std::max<std::uint32_t>(2 * m_pulseTicks + 2, minCycleTicks);
}

StepPulseRecord StepPulseEncoder::endRecord(bool done) const
{
    StepPulseRecord record;
    record.ticksToNext = m_minCycleTicks - 1;
    record.direction = m_current.direction ? 1 : 0;
    record.done = done ? 1 : 0;
    return record;
}

bool StepPulseEncoder::start(StepPulseScheduler &scheduler, AxisPositionSource &source, StepPulseRecord &first,
                             StepPulseRecord &second)
{
    // Read before nextEvent, which moves lastEventTick on to the event it returns.
    const std::uint64_t before = scheduler.lastEventTick();
    StepEvent event;
    const int result = scheduler.nextEvent(source, event);
    if (result != StepPulseScheduler::Event) {
        m_endCode = result;
        m_state = LastRecordGiven;
        first = second = endRecord(true);
        return false;
    }
    m_current = event;
    first = StepPulseRecord();
    // A first event 500 ticks after the start is stored as 499.
    first.ticksToNext = std::uint32_t(event.tick - before - 1);
    first.direction = event.direction ? 1 : 0;
    m_state = Running;
    describeCurrent(scheduler, source, second);
    return true;
}

void StepPulseEncoder::describeCurrent(StepPulseScheduler &scheduler, AxisPositionSource &source,
                                       StepPulseRecord &record)
{
    record = StepPulseRecord();
    record.highTicks = m_current.isStep ? m_pulseTicks : 0;
    record.directionChange = m_current.directionChange ? 1 : 0;
    record.direction = m_current.direction ? 1 : 0;
    StepEvent following;
    const int result = scheduler.nextEvent(source, following);
    if (result == StepPulseScheduler::Event) {
        // Cannot wrap below zero: the scheduler's ticks rise by at least one from event to event.
        record.ticksToNext = std::uint32_t(following.tick - m_current.tick - 1);
        m_current = following;
        return;
    }
    // No following event to measure against, so the last event gets the minimum cycle as its gap.
    // m_current stays, which lets endRecord hold the direction line at its last level.
    record.ticksToNext = m_minCycleTicks - 1;
    m_endCode = result;
    m_state = SourceEnded;
}

void StepPulseEncoder::next(StepPulseScheduler &scheduler, AxisPositionSource &source, StepPulseRecord &record)
{
    switch (m_state) {
    case Running:
        describeCurrent(scheduler, source, record);
        return;
    case SourceEnded:
        record = endRecord(false);
        m_state = LastRecordGiven;
        return;
    case Idle:
    case LastRecordGiven:
        record = endRecord(true);
        return;
    }
}

} // namespace InkvaneNativePath
