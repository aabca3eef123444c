#pragma once

#include <functional>

class QStringList;

namespace FirmwareReplay::Internal {

struct Head;
struct OutlineBlock;
class Sink;

// The final firmware's cut of one contour of a block: the travel to its
// first point with the final firmware's travel planner, the contour's mark,
// then the cut. A contour of fewer than two points is nothing at all.
// Until the native contour planner is mirrored, every cut is planned the way
// the machine plans one its native planner cannot: by the final firmware's
// outline planner, leaving the note "fallback" (which the replay counts).
// Notes may be null.
void replayNativeOutline(const OutlineBlock &block, int contourIndex, Head &head, Sink &sink,
                         QStringList *notes);

// Tests only: when set and true for a contour, the machine stops the job at
// that contour, after its travel and mark, with no cut output. Set it before
// a replay starts; it is read from several threads unlocked.
using NativeOutlineTestHook = std::function<bool(const OutlineBlock &block, int contourIndex)>;
NativeOutlineTestHook &nativeOutlineTestHook();

} // namespace FirmwareReplay::Internal
