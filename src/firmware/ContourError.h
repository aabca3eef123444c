#pragma once

class QPointF;

namespace FirmwareReplay {

struct Result;

namespace Internal {

// How far each stored sample on a powered cut lies from the outline it was
// asked to follow, one value a sample in `contourError` (mm); every other
// sample keeps 0. The outlines are measured in parallel on the global pool.
// The search follows each outline with a window of 8 segments back and 32
// ahead of the last match, slid on while the match sits at its far end; a
// closed outline also tries the two segments at its closing point, and a
// result above 0.25 mm falls back to every segment.
void computeContourErrors(Result &result);

// The distance from p to the segment a-b (to a when the segment is a point).
float pointSegmentDistance(const QPointF &p, const QPointF &a, const QPointF &b);

} // namespace Internal

} // namespace FirmwareReplay
