#include "firmware/ReplayHead.h"

#include "firmware/FwCombinedPlanner.h"
#include "firmware/FwV14Planner.h"
#include "firmware/ReplayMachine.h"
#include "firmware/ReplaySink.h"
#include "firmware/StepGrid.h"

#include <algorithm>

namespace FirmwareReplay::Internal {

namespace {

// Travel and standstills are their own reference points.
Segment unpoweredSegment(double x, double y, double seconds, quint8 kind)
{
    Segment segment;
    segment.x = x;
    segment.y = y;
    segment.duration = float(seconds);
    segment.refX = float(x);
    segment.refY = float(y);
    segment.kind = kind;
    return segment;
}

} // namespace

Head::Head(const Machine &machine, bool coarseTravel)
    : originX(machine.originX)
    , originY(machine.originY)
    , bedWidth(machine.bedWidth)
    , bedHeight(machine.bedHeight)
    , coarse(coarseTravel)
{
}

void Head::moveTo(double targetX, double targetY, double speed, const Machine &limits, bool combined,
                  Sink &sink)
{
    using FirmwareMotion::onStepGrid;
    using FirmwareMotion::stepOf;
    const double toX = onStepGrid(targetX);
    const double toY = onStepGrid(targetY);
    // Before the bed check: the replay travels to a contour's first point
    // and the planner travels there again, which must not count twice.
    if (stepOf(toX) == stepOf(x) && stepOf(toY) == stepOf(y))
        return;

    if (bedWidth > 0.0 && bedHeight > 0.0) {
        const double machineX = originX + targetX;
        const double machineY = originY + targetY;
        if (machineX < -0.01 || machineX > bedWidth || machineY < -0.01 || machineY > bedHeight) {
            if (outOfBedCount == 0) {
                firstOutX = targetX;
                firstOutY = targetY;
            }
            ++outOfBedCount;
        }
    }

    // A speed not above 0 would give the move no finite time: the planner
    // would report nothing and the next segment would carry the jump.
    const double requested = speed > 0.0 ? speed : 1.0;
    double travelSpeed = std::min(limits.travelSpeed, requested);
    if (!(travelSpeed > 0.0))
        travelSpeed = 1.0;
    FirmwareMotion::TravelRequest request;
    request.startX = x;
    request.startY = y;
    request.endX = toX;
    request.endY = toY;
    request.maxSpeed = travelSpeed;
    request.maxAccel = limits.travelAccel;
    request.maxJerk = limits.travelJerk;
    request.coarse = coarse ? 1 : 0;
    SegmentContext context;
    context.sink = &sink;
    context.kind = Segment::Travel;
    if (combined)
        FwCombinedPlanner::planTravel(request, emitSegment, &context);
    else
        FwV14Planner::planTravel(request, emitSegment, &context);
    x = toX;
    y = toY;
}

void Head::dwell(double seconds, Sink &sink)
{
    if (!(seconds > 0.0))
        return;
    Segment standstill = unpoweredSegment(x, y, seconds, Segment::Travel);
    standstill.dwell = 1;
    sink.push(standstill);
}

void emitSegment(void *context, double x, double y, double seconds)
{
    auto *piece = static_cast<SegmentContext *>(context);
    Segment segment = unpoweredSegment(x, y, seconds, piece->kind);
    segment.first = piece->first;
    piece->first = 0;
    piece->sink->push(segment);
}

} // namespace FirmwareReplay::Internal
