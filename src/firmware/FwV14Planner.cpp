/*
 * Plans the contours of a cut block in turn, each as a travel, a mark and cut segments of one
 * period. planBlock feeds a sliding window of points to planSegment, which steps along the corner
 * curve, commands each point and pushes the filtered motion with a power from v14StepPower. One
 * PlannerState serves the whole block: its filters, laser flag and step are set anew for each
 * contour, while the carried distance runs on.
 */
#include "firmware/FwV14Planner.h"

#include "firmware/OutlineBlock.h"
#include "firmware/ReplayHead.h"
#include "firmware/ReplaySink.h"

#include <algorithm>
#include <cmath>

namespace FwV14Planner {

namespace {

using FirmwareReplay::Internal::Mark;
using FirmwareReplay::Internal::Segment;

Vec3 v14Point(const QPointF &p) { return {p.x(), p.y(), 0.0}; }

// The firmware sets the laser only when the head reaches a new step and keeps
// it in between; a zero power byte keeps the power it had, so that from a
// contour's first step on the laser never goes dark.
float v14StepPower(PlannerState &state)
{
    const long sx = stepOf(state.x);
    const long sy = stepOf(state.y);
    // Still on the same step: the power stays as it was, or 0 if this contour has not yet reached
    // a new step.
    if (sx == state.stepX && sy == state.stepY)
        return state.laserOn ? state.power : 0.0f;
    state.stepX = sx;
    state.stepY = sy;
    const FirmwareReplay::Internal::OutlineBlock &block = *state.block;
    const double ratio = std::clamp(state.filteredSpeed() / block.cutSpeed, 0.01, 1.0);
    // The fraction is cut off, not rounded: with a maximum of 50, a ratio of 0.25 gives 12.5 and
    // so 12, and the lowest ratio, 0.01, gives 0.5 and so 0.
    auto power = static_cast<unsigned char>(static_cast<int>(ratio * block.maxPower));
    if (power < block.minPower)
        power = static_cast<unsigned char>(static_cast<int>(block.minPower));
    if (power != 0)
        state.power = power;
    state.laserOn = 1;
    return state.power;
}

void v14PushPeriod(PlannerState &state)
{
    state.sink->push(state.cutSegment(v14StepPower(state)));
}

} // namespace

double localSpeedLimit(const Limits &limits, double radius, double t1, double t2, double carried,
                       double period)
{
    return carriedSpeedLimit(limits, radius, t1, t2, carried, period, CarryRule::Legacy);
}

double advanceParameter(const CornerCurve &curve, double t, const Limits &limits, double t1, double t2,
                        double &carried, double period)
{
    return carriedAdvance(curve, t, limits, t1, t2, carried, period, CarryRule::Legacy);
}

int planSegment(PlannerState &state, const Limits &limits, double &carried, bool flush)
{
    const PathWindow &window = state.window;
    // Three coinciding points leave nothing to plan, and the segment counts as ended with the
    // carried distance untouched. A segment of no length whose prev differs still goes through the
    // curve below.
    if (samePoint(window.prev, window.start) && samePoint(window.start, window.end))
        return 1;
    const CornerCurve curve = cornerCurve(window, limits.cornerTolerance);
    double t = 0.0;
    for (;;) {
        if (state.sink->cancelled())
            return 0;
        t = advanceParameter(curve, t, limits, state.t1, state.t2, carried, kPlannerPeriod);
        // NaN would fail both comparisons of the end test and be commanded as a point, so it has
        // to be caught first.
        if (std::isnan(t))
            return 0;
        if (t > 1.0 + kTieTolerance || std::fabs(1.0 - t) < kTieTolerance)
            break;
        state.command(curvePoint(curve, t));
        v14PushPeriod(state);
    }
    if (!flush)
        return 1;
    // The last commanded point stays short of the end: the filters settle on it.
    for (;;) {
        // Two ways out of the drain: the filtered position meets the curve's p3 on both axes, or
        // the filtered speed has died away. The second is needed because the filters may come to
        // rest outside the tolerance around p3.
        if (std::fabs(state.x - curve.p3.x) < kTieTolerance && std::fabs(state.y - curve.p3.y) < kTieTolerance)
            return 1;
        state.drain();
        v14PushPeriod(state);
        if (state.filteredSpeed() < kTieTolerance)
            return 1;
    }
}

void planBlock(const FirmwareReplay::Internal::OutlineBlock &block, FirmwareReplay::Internal::Head &head,
               FirmwareReplay::Internal::Sink &sink)
{
    const FirmwareReplay::Machine &machine = block.machine;
    const double v = block.cutSpeed;
    const double a = machine.cutAccel;
    const double j = machine.cutJerk;
    // Written as negated comparisons so that NaN is turned away too. It comes before the divisions
    // by a and j and before the head or the sink is touched.
    if (!(v > 0.0) || !(a > 0.0) || !(j > 0.0))
        return;

    PlannerState state;
    state.block = &block;
    state.head = &head;
    state.sink = &sink;
    state.t1 = v / a;
    state.t2 = a / j;
    Limits limits;
    limits.maxSpeed = v;
    limits.maxAccel = a;
    limits.maxJerk = j;
    limits.cornerTolerance = machine.maxPositionError;
    limits.contourErrorBound = kContourErrorBound;
    // One carried distance for the whole block: a contour's first period
    // also pays for the end of the contour before it.
    double carried = 0.0;

    for (int i = 0; i < block.contours.size(); ++i) {
        if (sink.cancelled())
            return;
        // Each contour starts dark: v14StepPower gives 0 until the head leaves the step recorded
        // after the travel below.
        state.laserOn = 0;
        const QPolygonF &contour = block.contours.at(i);
        if (contour.isEmpty())
            continue;
        const Vec3 first = v14Point(contour.first());
        head.moveTo(first.x, first.y, block.travelSpeed, machine, false, sink);
        state.stepX = stepOf(head.x);
        state.stepY = stepOf(head.y);
        sink.mark(Mark(contour, Segment::Cut, block.blockIndex, i));

        PathWindow &window = state.window;
        window.prev = window.start = first;
        state.x = state.commandedX = first.x;
        state.y = state.commandedY = first.y;
        // Emptied for each contour so that the speed left in the filters by the contour before
        // does not move this one.
        state.resetFilters();

        const int n = contour.size();
        // For three points A, B, C: k = 1 only sets the end to B; k = 2 plans A to B, shifts, and
        // then plans B to C with the flush. A contour of one point skips the loop and gets its
        // travel and mark but no cut.
        for (int k = 1; k < n; ++k) {
            if (k == 1) {
                window.end = v14Point(contour.at(1));
                if (n == 2) {
                    window.next = window.end;
                    if (planSegment(state, limits, carried, true) == 0 && sink.cancelled())
                        return;
                }
                continue;
            }
            window.next = v14Point(contour.at(k));
            // The result is not needed: a cancel is caught by the test at the end of the pass, and
            // a curve that stopped on NaN lets the contour go on with its next segment.
            planSegment(state, limits, carried, false);
            window.shift();
            if (k == n - 1)
                planSegment(state, limits, carried, true);
            if (sink.cancelled())
                return;
        }
        // The step was last set by v14StepPower, or by the code after the travel if no new step
        // was reached. Cancelled contours return before this and leave the head where the travel
        // put it.
        head.x = double(state.stepX) / kStepsPerMm;
        head.y = double(state.stepY) / kStepsPerMm;
    }
}

} // namespace FwV14Planner
