#include "firmware/BufferSink.h"

namespace FirmwareReplay::Internal {

void BufferSink::push(const Segment &segment) { segments.append(segment); }

void BufferSink::mark(Mark &&mark)
{
    markPositions.append(quint64(segments.size()));
    marks.append(std::move(mark));
}

bool BufferSink::cancelled() const
{
    return cancelFlag && cancelFlag->load(std::memory_order_relaxed);
}

} // namespace FirmwareReplay::Internal
