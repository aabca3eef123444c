#pragma once

#include <functional>

class QStringList;

namespace InkvaneNativePath {
struct NativeStreamConfig;
}

namespace FirmwareReplay::Internal {

struct Head;
class NativeQueue;
struct OutlineBlock;
class Sink;

// The final firmware's cut of one contour of a block: the travel to its
// first point with the final firmware's travel planner, the contour's mark,
// then the contour streamed point by point through the native contour
// planner into the motion queue, whose entries become the cut. A contour of
// fewer than two points is nothing at all. Where the native planner cannot
// plan a part of the contour, what it planned is cut and either the rest
// goes to the final firmware's outline planner, leaving the note "fallback"
// (which the replay counts), or the head stops the job there with a note.
// A cancel between two points returns at once, with the queue unemitted
// and the head where the travel left it. Notes may be null.
void replayNativeOutline(const OutlineBlock &block, int contourIndex, Head &head, Sink &sink,
                         QStringList *notes);

// The firmware's streaming settings for a cut of the block from the head's
// position: its cut limits at a 5 ms plan period with small look-ahead
// chunks, corner smoothing sized by the machine's position error, the
// motor step grid, and pacing by the queue (bound to it by reference).
InkvaneNativePath::NativeStreamConfig streamConfig(const OutlineBlock &block, const Head &head, NativeQueue &queue);

// Tests only: when set and true for a contour, the machine stops the job at
// that contour, after its travel and mark, with no cut output. Set it before
// a replay starts; it is read from several threads unlocked.
using NativeOutlineTestHook = std::function<bool(const OutlineBlock &block, int contourIndex)>;
NativeOutlineTestHook &nativeOutlineTestHook();

} // namespace FirmwareReplay::Internal
