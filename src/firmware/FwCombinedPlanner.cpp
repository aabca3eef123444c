/*
 * Turns one polyline into a travel move and a run of cut segments, one a planner period. planBlock
 * slides a window of prev, start, end and next along the points, combinedRunSegment steps along
 * the corner curve of each window, and combinedFinish lands on the last point and empties the
 * filters. The PlannerState and the carried distance live across segments, so segments have to be
 * run in path order with the same two objects.
 */
#include "firmware/FwCombinedPlanner.h"

#include "firmware/OutlineBlock.h"
#include "firmware/ReplayHead.h"
#include "firmware/ReplaySink.h"

#include <algorithm>
#include <cmath>

namespace FwCombinedPlanner {

namespace {

Vec3 combinedPoint(const QPointF &p) { return {p.x(), p.y(), 0.0}; }

float combinedPower(const PlannerState &state)
{
    const double speed = state.filteredSpeed();
    if (speed < kTieTolerance)
        return 0.0f;
    const FirmwareReplay::Internal::OutlineBlock &block = *state.block;
    const double ratio = std::clamp(speed / block.cutSpeed, 0.01, 1.0);
    // With a cut speed of 100, a minimum of 10 and a maximum of 80, a filtered speed of 50 gives
    // 0.5 x 80 = 40, while a speed of 5 gives 4, raised to 10.
    return float(std::max(block.minPower, ratio * block.maxPower));
}

void combinedPushPeriod(PlannerState &state)
{
    state.sink->push(state.cutSegment(combinedPower(state)));
}

// Periods along the window's segment until the parameter reaches its end
// (true), or until a cancel or a parameter that is not a number (false).
bool combinedRunSegment(PlannerState &state, const Limits &limits, double &carried)
{
    const CornerCurve curve = cornerCurve(state.window, limits.cornerTolerance);
    double t = 0.0;
    for (;;) {
        if (state.sink->cancelled())
            return false;
        t = advanceParameter(curve, t, limits, state.t1, state.t2, carried, kPlannerPeriod);
        // Tested before the end test, because NaN makes both comparisons below false and would
        // otherwise be commanded as a point.
        if (std::isnan(t))
            return false;
        // The end is not commanded here: the next segment's curve, or combinedFinish after the
        // last one, carries on from the point before it.
        if (t > 1.0 + kTieTolerance || std::fabs(1.0 - t) < kTieTolerance)
            return true;
        state.command(curvePoint(curve, t));
        combinedPushPeriod(state);
    }
}

// The last point commanded exactly, then zeros through both filters until
// they are empty.
void combinedFinish(PlannerState &state, const Vec3 &last)
{
    state.command(last);
    combinedPushPeriod(state);
    // Filter lengths of 100 and 20 periods, for example, give 120 zero periods after the one that
    // commands the last point.
    const int periods = state.x1.length + state.x2.length;
    for (int i = 0; i < periods; ++i) {
        state.drain();
        combinedPushPeriod(state);
    }
}

} // namespace

double localSpeedLimit(const Limits &limits, double radius, double t1, double t2, double carried,
                       double period)
{
    return carriedSpeedLimit(limits, radius, t1, t2, carried, period, CarryRule::Combined);
}

double advanceParameter(const CornerCurve &curve, double t, const Limits &limits, double t1, double t2,
                        double &carried, double period)
{
    return carriedAdvance(curve, t, limits, t1, t2, carried, period, CarryRule::Combined);
}

void planBlock(const FirmwareReplay::Internal::OutlineBlock &block, const QVector<QPointF> &polyline,
               FirmwareReplay::Internal::Head &head, FirmwareReplay::Internal::Sink &sink)
{
    if (polyline.isEmpty())
        return;
    const FirmwareReplay::Machine &machine = block.machine;
    const Vec3 first = combinedPoint(polyline.first());
    head.moveTo(first.x, first.y, block.travelSpeed, machine, true, sink);

    PlannerState state;
    state.block = &block;
    state.head = &head;
    state.sink = &sink;
    state.t1 = block.cutSpeed / machine.cutAccel;
    state.t2 = machine.cutAccel / machine.cutJerk;
    state.resetFilters();
    Limits limits;
    limits.maxSpeed = block.cutSpeed;
    limits.maxAccel = machine.cutAccel;
    limits.maxJerk = machine.cutJerk;
    limits.cornerTolerance = machine.maxPositionError;
    limits.contourErrorBound = kContourErrorBound;
    double carried = 0.0;

    PathWindow &window = state.window;
    // The first segment has no point before it, so prev coincides with start.
    window.prev = window.start = first;
    state.x = state.commandedX = first.x;
    state.y = state.commandedY = first.y;

    bool hasEnd = false;
    for (int i = 1; i < polyline.size(); ++i) {
        if (sink.cancelled())
            break;
        // Planning runs one point behind reading, since a corner curve also needs the point after
        // the end. For A, B, C the loop plans A to B once C is read, and the code after the loop
        // plans B to C.
        if (!hasEnd) {
            window.end = combinedPoint(polyline.at(i));
            hasEnd = true;
            continue;
        }
        window.next = combinedPoint(polyline.at(i));
        if (samePoint(window.end, window.start)) {
            window.shift();
            continue;
        }
        const bool ended = combinedRunSegment(state, limits, carried);
        // Shifted even after a stopped run, so that the closing code works on the following
        // segment and not again on the one just left.
        window.shift();
        if (!ended)
            break;
    }

    // A polyline of one point never sets an end, so it makes the travel and no cut.
    if (hasEnd) {
        window.next = window.end;
        if (samePoint(window.end, window.start))
            combinedFinish(state, window.end);
        else if (combinedRunSegment(state, limits, carried))
            combinedFinish(state, window.end);
    }
    head.x = onStepGrid(state.x);
    head.y = onStepGrid(state.y);
}

} // namespace FwCombinedPlanner
