/*
 * A first-in, first-out queue between the native streamer and the sink. push turns a step command
 * into an entry with position, duration and power byte, and emitOldest turns the oldest entry into
 * a cut segment when the queue is full or drained. Running totals of queued and consumed ticks,
 * and the source index of the oldest entry, tell the streamer how far ahead it is.
 */
#include "firmware/NativeQueue.h"

#include "firmware/ReplaySink.h"
#include "firmware/StepGrid.h"
#include "firmware/native/NativeStreamConfig.h"

#include <algorithm>

namespace FirmwareReplay::Internal {

namespace {

// The firmware keeps step positions in single precision and has no
// negative positions.
double nativeQueuePosition(double mm)
{
    const double steps = mm * FirmwareMotion::kStepsPerMm;
    // NaN also fails this comparison and becomes 0. The steps are only narrowed to float, not
    // rounded to whole steps.
    return steps > 0.0 ? double(float(steps)) / FirmwareMotion::kStepsPerMm : 0.0;
}

} // namespace

NativeQueue::NativeQueue(Sink &sink, double maxPower, double minPower, double startX, double startY)
    : m_sink(sink)
    , m_maxPower(maxPower)
    , m_minPower(minPower)
    , m_lastX(startX)
    , m_lastY(startY)
{
}

bool NativeQueue::onStepCommand(const InkvaneNativePath::NativeStepCommand &command, void *queue)
{
    // The pointer has to be the NativeQueue given to the streamer along with this function.
    return static_cast<NativeQueue *>(queue)->push(command);
}

bool NativeQueue::push(const InkvaneNativePath::NativeStepCommand &command)
{
    Entry entry;
    entry.x = nativeQueuePosition(command.endX);
    entry.y = nativeQueuePosition(command.endY);
    // Counted in ticks of 0.1 microseconds: 1000 us become 10000 ticks, which emitOldest turns
    // into 0.001 s. A duration of 0 becomes 10 ticks, so no entry takes no time.
    entry.duration = command.durationUs == 0 ? 10 : command.durationUs * 10;
    entry.sourceIndex = command.sourceIndex;
    const double ratio = std::clamp(command.speedRatio, 0.01, 1.0);
    auto power = std::uint8_t(int(ratio * m_maxPower));
    if (double(power) < m_minPower)
        power = std::uint8_t(int(m_minPower));
    entry.power = power;

    // A full queue makes room by emitting, so a command is never refused; the result only reports
    // a cancel.
    while (m_entries.size() >= std::size_t(kCapacity))
        emitOldest();
    m_entries.push_back(entry);
    m_queuedTicks += entry.duration;
    m_lastSourceIndex = std::int64_t(command.sourceIndex);
    return !m_sink.cancelled();
}

void NativeQueue::emitOldest()
{
    const Entry entry = m_entries.front();
    m_entries.pop_front();
    m_consumedTicks += entry.duration;
    // The laser output latches the last non-zero power: an entry of power
    // 0 (a crawl below one percent) does not switch it off.
    if (entry.power != 0) {
        m_laserOn = true;
        m_power = float(entry.power);
    }
    Segment segment;
    segment.x = entry.x;
    segment.y = entry.y;
    segment.duration = float(double(entry.duration) / 1e7);
    segment.power = m_laserOn ? m_power : 0.0f;
    segment.refX = float(entry.x);
    segment.refY = float(entry.y);
    segment.kind = Segment::Cut;
    m_sink.push(segment);
    m_lastX = entry.x;
    m_lastY = entry.y;
}

void NativeQueue::drain()
{
    while (!m_entries.empty())
        emitOldest();
}

std::uint64_t NativeQueue::queueRoom() const
{
    return m_entries.size() >= std::size_t(kCapacity) ? 0 : std::uint64_t(kCapacity) - m_entries.size();
}

double NativeQueue::queuedTime() const
{
    // The difference of the two totals is the time of the waiting entries, without a walk through
    // them.
    return m_queuedTicks > m_consumedTicks ? double(m_queuedTicks - m_consumedTicks) / 1e7 : 0.0;
}

bool NativeQueue::cancelled() const { return m_sink.cancelled(); }

InkvaneNativePath::NativeStopDecision NativeQueue::stopDecision()
{
    InkvaneNativePath::NativeStopDecision decision;
    // The same answer at each call, with no queue state read.
    decision.kind = 1;
    decision.x = 0.0;
    decision.y = 0.0;
    decision.index = -1;
    return decision;
}

std::uint64_t NativeQueue::retainFrom() const
{
    // With nothing waiting, the index of the last command pushed stands in for the oldest entry's.
    return m_entries.empty() ? std::uint64_t(m_lastSourceIndex) : m_entries.front().sourceIndex;
}

} // namespace FirmwareReplay::Internal
