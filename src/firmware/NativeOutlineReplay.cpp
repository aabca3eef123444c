#include "firmware/NativeOutlineReplay.h"

#include "firmware/FwCombinedPlanner.h"
#include "firmware/OutlineBlock.h"
#include "firmware/ReplayHead.h"
#include "firmware/ReplaySink.h"

#include <QCoreApplication>
#include <QStringList>

namespace FirmwareReplay::Internal {

NativeOutlineTestHook &nativeOutlineTestHook()
{
    static NativeOutlineTestHook hook;
    return hook;
}

void replayNativeOutline(const OutlineBlock &block, int contourIndex, Head &head, Sink &sink,
                         QStringList *notes)
{
    if (contourIndex < 0 || contourIndex >= block.contours.size())
        return;
    const QPolygonF &contour = block.contours.at(contourIndex);
    if (contour.size() < 2)
        return;
    head.moveTo(contour.first().x(), contour.first().y(), block.travelSpeed, block.machine, true, sink);
    sink.mark(Mark(contour, Segment::Cut, block.blockIndex, contourIndex));

    const NativeOutlineTestHook &hook = nativeOutlineTestHook();
    if (hook && hook(block, contourIndex)) {
        head.stopped = true;
        if (notes)
            notes->append(QCoreApplication::translate("QObject", "Native stops the job at a cut it cannot plan (test)"));
        return;
    }

    FwCombinedPlanner::planBlock(block, contour, head, sink);
    if (notes)
        notes->append(QStringLiteral("fallback"));
}

} // namespace FirmwareReplay::Internal
