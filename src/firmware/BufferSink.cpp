#include "firmware/BufferSink.h"

#include <algorithm>

namespace FirmwareReplay::Internal {

bool BufferSink::takeRoom()
{
    if (!m_room || segments.size() < m_taken)
        return true;
    const qint64 wanted = qBound(firstRoomPiece, m_taken, roomPiece);
    // The last of the room goes to whoever asks, in a smaller piece: a
    // sink overflows only when the batch's sinks hold all of it.
    qint64 left = m_room->load(std::memory_order_relaxed);
    while (left > 0) {
        const qint64 piece = std::min(wanted, left);
        if (m_room->compare_exchange_weak(left, left - piece, std::memory_order_relaxed)) {
            m_taken += piece;
            return true;
        }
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
