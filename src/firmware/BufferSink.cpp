#include "firmware/BufferSink.h"

namespace FirmwareReplay::Internal {

bool BufferSink::takeRoom()
{
    if (!m_room || segments.size() < m_taken)
        return true;
    if (m_room->fetch_sub(roomPiece, std::memory_order_relaxed) >= roomPiece) {
        m_taken += roomPiece;
        return true;
    }
    m_overflowed = true;
    segments = QVector<Segment>();
    markPositions = QVector<quint64>();
    marks = QVector<Mark>();
    return false;
}

void BufferSink::push(const Segment &segment)
{
    if (m_overflowed || !takeRoom())
        return;
    segments.append(segment);
}

void BufferSink::mark(Mark &&mark)
{
    if (m_overflowed)
        return;
    markPositions.append(quint64(segments.size()));
    marks.append(std::move(mark));
}

bool BufferSink::cancelled() const
{
    return m_overflowed || (cancelFlag && cancelFlag->load(std::memory_order_relaxed));
}

} // namespace FirmwareReplay::Internal
