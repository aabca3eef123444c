/*
 * Plans a polyline by sliding a short window along it and keeping the first transition of each
 * window. Within a window, transitions are refreshed backward, forward and backward again, because
 * they share corners and a changed corner speed puts its neighbours out of date. The committed
 * transitions and the corners before them are sampled, then joined on one time axis. Corners and
 * transitions are raw owned pointers: the corner after the committed transition lives on into the
 * next window.
 */
#include "planning/legacy/trajectory/WindowPlanner.h"

#include "planning/legacy/trajectory/CornerTransition.h"
#include "planning/legacy/trajectory/LineTransition.h"
#include "planning/legacy/trajectory/OverlappingTransition.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace trajectoryPlanner {

namespace {

CornerTransition *windowPreviousCorner(MotionTransition *t)
{
    if (t->kind == MotionTransition::LineKind)
        return static_cast<LineTransition *>(t)->previousCorner;
    return static_cast<OverlappingTransition *>(t)->previousCorner;
}

CornerTransition *windowNextCorner(MotionTransition *t)
{
    if (t->kind == MotionTransition::LineKind)
        return static_cast<LineTransition *>(t)->nextCorner;
    return static_cast<OverlappingTransition *>(t)->nextCorner;
}

// One transition of a pass: left alone when its corners did not change since
// it was planned and it is usable, re-planned otherwise; an overlapping
// transition whose corners no longer overlap becomes a line.
void windowRefresh(std::vector<MotionTransition *> &transitions, std::size_t k, int mode, bool alwaysUpdateLines)
{
    MotionTransition *t = transitions[k];
    t->mode = mode;
    if (t->kind == MotionTransition::OverlappingKind) {
        auto *o = static_cast<OverlappingTransition *>(t);
        // The speeds are compared exactly, so even the smallest change of a shared corner speed
        // forces a new plan. The mode was already stored above and changes even on this early
        // return.
        if (o->vck == o->previousCorner->Vc && o->vck1 == o->nextCorner->Vc && o->valid)
            return;
        if (o->cornersOverlap()) {
            o->update();
            return;
        }
        // The replacement reads its corners from o, so it must be built before o is deleted.
        // Afterwards only the slot in transitions is valid; t and o dangle.
        transitions[k] = new LineTransition(o->previousCorner, o->nextCorner, mode);
        delete o;
    } else if (t->kind == MotionTransition::LineKind) {
        auto *l = static_cast<LineTransition *>(t);
        if (!alwaysUpdateLines && l->Vck == l->previousCorner->Vc && l->Vck1 == l->nextCorner->Vc && l->valid)
            return;
        l->update();
    }
}

} // namespace

WindowPlanner::WindowPlanner(const std::vector<Point2D> &points, double Vmax, double Amax, double Jmax, double Emax)
    : points(points)
{
    // These limits are static, so building another planner replaces them for every transition.
    // They must be set before plan() runs.
    MotionTransition::Vmax = Vmax;
    MotionTransition::Amax = Amax;
    MotionTransition::Jmax = Jmax;
    MotionTransition::Emax = Emax;
    plan();
}

void WindowPlanner::plan()
{
    const std::size_t n = points.size();
    if (n < 2)
        return;
    std::vector<MotionState> collected;
    CornerTransition *carried = nullptr;
    int previousKind = 1;
    for (std::size_t i = 0; i + 1 < n; ++i) {
        std::vector<Point2D> window;
        for (std::size_t j = i; j < std::min(i + 6, n); ++j)
            window.push_back(Point2D(points[j].x, points[j].y));
        MotionTransition *committed = planWindow(window, carried);
        const std::vector<MotionState> part = collectStates(committed, previousKind);
        collected.insert(collected.end(), part.begin(), part.end());
        previousKind = committed->kind;
        CornerTransition *previous = windowPreviousCorner(committed);
        CornerTransition *next = windowNextCorner(committed);
        // The committed transition's previous corner is the old carried
        // corner, or the first window's start corner.
        delete previous;
        delete committed;
        carried = next;
    }
    delete carried;

    double offset = 0.0;
    for (std::size_t s = 1; s < collected.size(); ++s) {
        // A time of exactly 0 marks the start of a new part, whose clock is shifted by the already
        // shifted time before it. Times 0, 0.5, 1, 0, 0.4 become 0, 0.5, 1, 1, 1.4.
        if (collected[s].time == 0.0)
            offset = collected[s - 1].time;
        if (offset < 0)
            std::printf("%d\t%8.4f\n", static_cast<int>(s), offset);
        collected[s].time += offset;
    }
    states = collected;
}

MotionTransition *WindowPlanner::planWindow(const std::vector<Point2D> &window, CornerTransition *carriedCorner)
{
    const std::size_t m = window.size();
    std::vector<CornerTransition *> corners(m, nullptr);
    // End points are passed twice because they lack a neighbour on one side. A carried corner is
    // reused as it is, so its state from the previous window is the starting condition of this
    // one.
    corners[0] = carriedCorner ? carriedCorner : new CornerTransition(window[0], window[0], window[1]);
    for (std::size_t i = 1; i + 1 < m; ++i)
        corners[i] = new CornerTransition(window[i - 1], window[i], window[i + 1]);
    corners[m - 1] = new CornerTransition(window[m - 2], window[m - 1], window[m - 1]);

    std::vector<MotionTransition *> transitions(m - 1, nullptr);
    for (std::size_t s = 0; s + 1 < m; ++s) {
        const int mode = s == m - 2 ? 1 : 0;
        auto *line = new LineTransition(corners[s], corners[s + 1], mode);
        if (line->valid || line->locked) {
            transitions[s] = line;
        } else {
            delete line;
            transitions[s] = new OverlappingTransition(corners[s], corners[s + 1], mode);
        }
    }

    auto backward = [&]() {
        // The last transition, m - 2, is not revisited. With six points this refreshes 3, 2, 1 and
        // then updates 0 unconditionally; with two points the loop is skipped. The index is signed
        // because m - 3 can be negative.
        for (int k = static_cast<int>(m) - 3; k >= 1; --k)
            windowRefresh(transitions, static_cast<std::size_t>(k), 1, false);
        transitions[0]->mode = 0;
        transitions[0]->update();
    };
    backward();
    for (int s = 0; s <= static_cast<int>(m) - 4; ++s)
        windowRefresh(transitions, static_cast<std::size_t>(s), 0, true);
    backward();

    // The result still points to corners 0 and 1, so those survive and pass to the caller along
    // with transitions[0].
    for (std::size_t s = 1; s < transitions.size(); ++s)
        delete transitions[s];
    for (std::size_t i = 2; i < m; ++i)
        delete corners[i];
    return transitions[0];
}

std::vector<MotionState> WindowPlanner::collectStates(MotionTransition *committed, int previousKind)
{
    CornerTransition *K = windowPreviousCorner(committed);
    if (committed->kind == MotionTransition::LineKind) {
        // An overlapping predecessor accounts for the first half of K, so just the second half is
        // sampled here. Between two overlapping transitions no corner half is computed and
        // K->states is taken as it stands.
        if (previousKind == MotionTransition::OverlappingKind)
            K->computeSecondHalfStates();
        else
            K->computeStates();
    } else if (previousKind != MotionTransition::OverlappingKind) {
        K->computeFirstHalfStates();
    }
    std::vector<MotionState> result = K->states;
    committed->computeStates();
    result.insert(result.end(), committed->states.begin(), committed->states.end());
    return result;
}

double overlappingPathLength(const OverlappingParams &params, Point2D &position, Point2D &velocity,
                             Point2D &acceleration)
{
    const double T = params.T;
    // The negated test also catches NaN, and a step of 0 would keep the loop below from ending.
    if (!(T / 6 > 0))
        return 0.0;
    struct Axis
    {
        double origin;
        double P;
        double V;
        double A;
        double J;
        double switchTime;
        double J2;
        bool switched;
    };
    Axis x{0.0, position.x, velocity.x, acceleration.x, params.Jx1, params.kx * T, params.Jx2, false};
    Axis y{0.0, position.y, velocity.y, acceleration.y, params.Jy1, params.ky * T, params.Jy2, false};
    auto advance = [](Axis &a, double t) {
        if (a.switched || !(t > a.switchTime))
            return false;
        // P, V and A are moved to the switch in this order because each formula needs the old
        // values of the later ones. With T = 6 and a factor of 0.5, t = 3 still uses the first
        // jerk, and t = 4 starts from the state at 3 with d = 1.
        const double d = a.switchTime;
        a.P = a.P + a.V * d + a.A * d * d / 2 + a.J * d * d * d / 6;
        a.V = a.V + a.A * d + a.J * d * d / 2;
        a.A = a.A + a.J * d;
        a.origin = a.switchTime;
        a.J = a.J2;
        a.switched = true;
        return true;
    };
    auto positionAt = [](const Axis &a, double t) {
        const double d = t - a.origin;
        return a.P + a.V * d + a.A * d * d / 2 + a.J * d * d * d / 6;
    };
    double previousX = position.x;
    double previousY = position.y;
    double length = 0.0;
    for (double t = 0.0; t <= T; t += T / 6) {
        if (advance(x, t)) {
            position = Point2D(x.P, position.y);
            velocity = Point2D(x.V, velocity.y);
            acceleration = Point2D(x.A, acceleration.y);
        }
        if (advance(y, t)) {
            position = Point2D(position.x, y.P);
            velocity = Point2D(velocity.x, y.V);
            acceleration = Point2D(acceleration.x, y.A);
        }
        const double px = positionAt(x, t);
        const double py = positionAt(y, t);
        length += std::hypot(px - previousX, py - previousY);
        previousX = px;
        previousY = py;
    }
    return length;
}

} // namespace trajectoryPlanner
