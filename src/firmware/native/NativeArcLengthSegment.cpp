/*
 * Measures the length of a primitive along its parameter and answers lookups in both directions.
 * makeArcLengthSegment builds the table: a line or circle arc gets two knots by formula, while
 * other primitives are integrated piece by piece and arcRefineKnots then adds speeds and further
 * knots. parameterAtArcLength and arcLengthAtParameter find a knot interval by binary search and
 * evaluate the cubic between its ends, the former by iterating on it. Both rely on knots that
 * ascend in parameter.
 */
#include "firmware/native/NativeArcLengthSegment.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace FirmwareMirror::NativeGeometry {

namespace {

// Node i belongs to weight i, so the two tables must keep the same order. The weights add up to 2,
// the width of [-1, 1].
constexpr double kArcGaussNodes[5] = {-0.906179845938664, -0.5384693101056831, 0.0,
                                      0.5384693101056831, 0.906179845938664};
constexpr double kArcGaussWeights[5] = {0.23692688505618908, 0.47862867049936647,
                                        0.5688888888888889, 0.47862867049936647,
                                        0.23692688505618908};

// Lines and circle arcs have a constant speed: their tables are exact.
bool arcHasClosedForm(const NativePrimitive &primitive)
{
    return std::holds_alternative<NativeLine>(primitive)
        || std::holds_alternative<NativeCircleArc>(primitive);
}

// The casts turn a limit of -1 into 4294967295, so the depth test goes on passing. A limit of 0
// allows no split at all.
bool arcDepthBelow(std::int32_t depth, std::int32_t limit)
{
    return static_cast<std::uint32_t>(depth) < static_cast<std::uint32_t>(limit);
}

void arcSetExactEnd(NativeArcLengthSegment &segment)
{
    segment.knots.back().parameter = 1.0;
    segment.knots.back().arcLength = segment.length;
}

// Splits [a, b] until the rule's two halves agree with the whole, and
// appends one knot per accepted interval, left to right.
void arcIntegrateInterval(NativeArcLengthSegment &segment, double a, double b, double &total)
{
    struct Pending
    {
        double a;
        double b;
        double estimate;
        std::int32_t depth;
    };
    const NativeArcLengthOptions &o = segment.options;
    std::vector<Pending> stack;
    stack.push_back({a, b, gaussLegendre5(segment, a, b), 0});
    while (!stack.empty()) {
        const Pending p = stack.back();
        stack.pop_back();
        const double m = (p.a + p.b) / 2.0;
        const double left = gaussLegendre5(segment, p.a, m);
        const double right = gaussLegendre5(segment, m, p.b);
        const double g = left + right;
        // The absolute part of the tolerance is scaled by the interval's width, so over the whole
        // of [0, 1] the parts add up to one absoluteTolerance. With the default 1e-9, an interval
        // 0.03125 wide gets 3.125e-11 plus the relative part.
        if (!arcDepthBelow(p.depth, o.maxDepth)
            || std::fabs(g - p.estimate)
                <= std::fabs(g) * o.relativeTolerance + (p.b - p.a) * o.absoluteTolerance) {
            total = total + std::max(g, 0.0);
            // The speed stays 0 until arcRefineKnots fills it in.
            segment.knots.push_back({p.b, total, 0.0});
            continue;
        }
        // Right half below the left one, so that the left is settled first.
        stack.push_back({m, p.b, right, p.depth + 1});
        stack.push_back({p.a, m, left, p.depth + 1});
    }
}

// Inserts knots until, within the depth limit, the interpolant of every
// interval is monotone and meets the integrated length at its middle.
void arcRefineKnots(NativeArcLengthSegment &segment)
{
    if (segment.knots.size() < 2)
        return;
    const NativeArcLengthOptions &o = segment.options;
    for (NativeArcLengthKnot &knot : segment.knots)
        knot.speed = speedAt(segment, knot.parameter);

    std::vector<NativeArcLengthKnot> refined;
    refined.reserve(segment.knots.size() * 2);
    refined.push_back(segment.knots.front());
    // Holds right ends only. The left end of the interval in work is the last knot of refined, so
    // whatever is popped next must be its neighbour on the right.
    std::vector<std::pair<NativeArcLengthKnot, std::int32_t>> pending;
    for (std::size_t k = 1; k < segment.knots.size(); ++k) {
        pending.clear();
        pending.emplace_back(segment.knots[k], 0);
        while (!pending.empty()) {
            const auto [b, depth] = pending.back();
            pending.pop_back();
            const NativeArcLengthKnot a = refined.back();
            const double span = b.parameter - a.parameter;
            if (!(span > 0.0)) {
                refined.push_back(b);
                continue;
            }
            const double slope = (b.arcLength - a.arcLength) / span;
            // A cubic Hermite piece does not turn back when neither end slope exceeds three times
            // the mean slope: with slope 2, end speeds up to 6 pass. A flat interval fails on
            // slope > 0 and can be split into as many as 256 pieces at the default depth limit of
            // 8.
            const bool monotone = slope > 0.0 && a.speed <= 3.0 * slope && b.speed <= 3.0 * slope;
            const double m = (a.parameter + b.parameter) / 2.0;
            // The cubic's value at the middle. For s = t + t * t on [0, 1] the ends hold lengths 0
            // and 2 and speeds 1 and 3, which gives 1 - 2 / 8 = 0.75, the true length at 0.5.
            const double prediction = (a.arcLength + b.arcLength) / 2.0 + span * (a.speed - b.speed) / 8.0;
            const double leftRule = gaussLegendre5(segment, a.parameter, m);
            const double integrated = a.arcLength + leftRule;
            if ((monotone
                 && std::fabs(prediction - integrated)
                     <= std::fabs(integrated) * o.relativeTolerance + o.absoluteTolerance)
                || !arcDepthBelow(depth, o.maxRefinementDepth)) {
                refined.push_back(b);
                continue;
            }
            // The test above used one plain rule for the left half; a knot that stays in the table
            // gets the adaptive length, with leftRule as its first estimate.
            const double u = adaptiveLength(segment, a.parameter, m, leftRule, 0, span * o.absoluteTolerance);
            const NativeArcLengthKnot middle{m, a.arcLength + u, speedAt(segment, m)};
            // The middle knot goes on top, so it is settled first and b is then measured from a
            // knot closer to it.
            pending.emplace_back(b, depth + 1);
            pending.emplace_back(middle, depth + 1);
        }
    }
    segment.knots = std::move(refined);
    arcSetExactEnd(segment);
}

// The knot interval that holds s: the first knot whose arc length exceeds s
// closes it.
std::size_t arcIntervalByLength(const NativeArcLengthSegment &segment, double s)
{
    // A run of equal arc lengths is skipped whole and the interval after it is returned. With
    // lengths 0, 2 and 5, s = 2 gives interval 1.
    const auto &knots = segment.knots;
    const auto it = std::upper_bound(knots.begin(), knots.end(), s,
                                     [](double value, const NativeArcLengthKnot &k) { return value < k.arcLength; });
    const std::size_t j = static_cast<std::size_t>(it - knots.begin());
    if (j == 0)
        return 0;
    // An s at or past the last length falls into the last interval: for three knots, min(3, 2) - 1
    // = 1. With a single knot the subtraction would wrap, so the callers of both searches check
    // for two knots first.
    return std::min(j, knots.size() - 1) - 1;
}

std::size_t arcIntervalByParameter(const NativeArcLengthSegment &segment, double t)
{
    const auto &knots = segment.knots;
    const auto it = std::upper_bound(knots.begin(), knots.end(), t,
                                     [](double value, const NativeArcLengthKnot &k) { return value < k.parameter; });
    const std::size_t j = static_cast<std::size_t>(it - knots.begin());
    if (j == 0)
        return 0;
    return std::min(j, knots.size() - 1) - 1;
}

// Knots i and i + 1 (the last interval for a larger i) and the place of t
// between them; needs two knots.
struct ArcHermiteInterval
{
    const NativeArcLengthKnot *k0;
    const NativeArcLengthKnot *k1;
    double span;
    double u;
};

ArcHermiteInterval arcHermiteInterval(const NativeArcLengthSegment &segment, std::size_t interval, double t)
{
    const std::size_t i = std::min(interval, segment.knots.size() - 2);
    const NativeArcLengthKnot &k0 = segment.knots[i];
    const NativeArcLengthKnot &k1 = segment.knots[i + 1];
    const double span = k1.parameter - k0.parameter;
    // A span of 0 makes this quotient infinite or NaN, so the callers test span before they look
    // at u.
    return {&k0, &k1, span, (t - k0.parameter) / span};
}

} // namespace

bool operator==(const NativeArcLengthOptions &a, const NativeArcLengthOptions &b)
{
    return a.absoluteTolerance == b.absoluteTolerance && a.relativeTolerance == b.relativeTolerance
        && a.maxDepth == b.maxDepth && a.maxParameterStep == b.maxParameterStep
        && a.maxRefinementDepth == b.maxRefinementDepth;
}

NativeArcLengthOptions effectiveArcLengthOptions(const NativeArcLengthOptions &options)
{
    NativeArcLengthOptions o = options;
    if (!std::isfinite(o.absoluteTolerance) || o.absoluteTolerance <= 0.0)
        o.absoluteTolerance = 1e-9;
    if (!std::isfinite(o.relativeTolerance) || o.relativeTolerance < 0.0)
        o.relativeTolerance = 1e-10;
    if (!std::isfinite(o.maxParameterStep) || o.maxParameterStep <= 0.0 || o.maxParameterStep > 1.0)
        o.maxParameterStep = 0.03125;
    return o;
}

double speedAt(const NativeArcLengthSegment &segment, double t)
{
    // One NaN or infinity would spread through the integral into the later knots, so such a speed
    // counts as 0.
    const double speed = norm2d(evaluatePrimitive(segment.primitive, t).first);
    return std::isfinite(speed) ? speed : 0.0;
}

double gaussLegendre5(const NativeArcLengthSegment &segment, double a, double b)
{
    // Half width and centre map the nodes into [a, b]. At a constant speed of 4 over [0, 0.5], h
    // is 0.25, the weighted sum 8 and the result 2. An interval given backwards has a negative h
    // and ends up as 0.
    const double h = (b - a) / 2.0;
    const double c = (a + b) / 2.0;
    double sum = 0.0;
    for (int i = 0; i < 5; ++i)
        sum += kArcGaussWeights[i] * speedAt(segment, c + h * kArcGaussNodes[i]);
    return std::max(h * sum, 0.0);
}

// The estimate must be gaussLegendre5 over the same [a, b], since it is compared with the sum of
// the two halves. Each half hands its own value down, so the next level need not evaluate it
// again.
double adaptiveLength(const NativeArcLengthSegment &segment, double a, double b, double estimate,
                      std::int32_t depth, double tolerance)
{
    if (a >= b)
        return 0.0;
    const double m = (a + b) / 2.0;
    const double left = gaussLegendre5(segment, a, m);
    const double right = gaussLegendre5(segment, m, b);
    const double g = left + right;
    if (arcDepthBelow(depth, segment.options.maxDepth)
        && std::fabs(g - estimate) > std::fabs(g) * segment.options.relativeTolerance + tolerance) {
        // Each half gets half of the tolerance, so the absolute errors allowed below add up to the
        // caller's value.
        return adaptiveLength(segment, a, m, left, depth + 1, tolerance / 2.0)
            + adaptiveLength(segment, m, b, right, depth + 1, tolerance / 2.0);
    }
    return g;
}

NativeArcLengthSegment makeArcLengthSegment(const NativePrimitive &primitive,
                                            const NativeArcLengthOptions &options)
{
    NativeArcLengthSegment segment;
    segment.primitive = primitive;
    segment.options = effectiveArcLengthOptions(options);
    segment.knots.push_back({0.0, 0.0, 0.0});

    if (const auto *line = std::get_if<NativeLine>(&primitive)) {
        segment.length = norm2d(line->end - line->start);
    } else if (const auto *arc = std::get_if<NativeCircleArc>(&primitive)) {
        segment.length = arc->radius * std::fabs(arc->sweepAngle);
    } else {
        // The default step of 0.03125 gives 32 starting intervals; a step of 0.3 rounds up to 4.
        const double intervals = std::max(1.0, std::ceil(1.0 / segment.options.maxParameterStep));
        const auto n = static_cast<std::uint64_t>(intervals);
        double total = 0.0;
        for (std::uint64_t i = 0; i < n; ++i) {
            // Both ends come from i / n instead of a running sum: neighbours share the identical
            // boundary value and the last one is exactly 1.
            const double a = static_cast<double>(i) / static_cast<double>(n);
            const double b = static_cast<double>(i + 1) / static_cast<double>(n);
            arcIntegrateInterval(segment, a, b, total);
        }
        segment.length = total;
        arcSetExactEnd(segment);
        arcRefineKnots(segment);
        return segment;
    }
    // The parameter runs from 0 to 1 at constant speed, so the speed has the same value as the
    // length.
    segment.knots.front().speed = segment.length;
    segment.knots.push_back({1.0, segment.length, segment.length});
    return segment;
}

double hermiteArcLength(const NativeArcLengthSegment &segment, std::size_t interval, double t)
{
    if (segment.knots.size() < 2)
        return segment.knots.empty() ? 0.0 : segment.knots.front().arcLength;
    const ArcHermiteInterval h = arcHermiteInterval(segment, interval, t);
    const NativeArcLengthKnot &k0 = *h.k0;
    const NativeArcLengthKnot &k1 = *h.k1;
    const double span = h.span;
    const double u = h.u;
    if (!(span > 0.0) || u < 0.0)
        return k0.arcLength;
    if (u > 1.0)
        return k1.arcLength;
    const double u2 = u * u;
    const double u3 = u2 * u;
    // The speeds are per unit of parameter while the basis works in u, hence the factor span. With
    // span 1, lengths 0 and 2, speeds 1 and 3 and u = 0.5 this gives 0.125 + 1 - 0.375 = 0.75.
    return (2.0 * u3 - 3.0 * u2 + 1.0) * k0.arcLength + (u3 - 2.0 * u2 + u) * span * k0.speed
        + (-2.0 * u3 + 3.0 * u2) * k1.arcLength + (u3 - u2) * span * k1.speed;
}

double hermiteSpeed(const NativeArcLengthSegment &segment, std::size_t interval, double t)
{
    if (segment.knots.size() < 2)
        return 0.0;
    const ArcHermiteInterval h = arcHermiteInterval(segment, interval, t);
    const NativeArcLengthKnot &k0 = *h.k0;
    const NativeArcLengthKnot &k1 = *h.k1;
    const double span = h.span;
    const double u = h.u;
    if (!(span > 0.0))
        return 0.0;
    if (u < 0.0)
        return k0.speed;
    if (u > 1.0)
        return k1.speed;
    const double u2 = u * u;
    // The derivative of hermiteArcLength by t: the length terms are divided by span, while in the
    // speed terms it cancels. The numbers used there give 3 - 0.25 - 0.75 = 2.
    return ((6.0 * u - 6.0 * u2) * k1.arcLength + (6.0 * u2 - 6.0 * u) * k0.arcLength) / span
        + (3.0 * u2 - 4.0 * u + 1.0) * k0.speed + (3.0 * u2 - 2.0 * u) * k1.speed;
}

double parameterAtArcLength(const NativeArcLengthSegment &segment, double s)
{
    const double length = segment.length;
    // The length test comes first, so a segment of zero or tiny length returns before anything
    // divides by it.
    if (segment.options.absoluteTolerance >= length || std::isnan(s) || s <= 0.0)
        return 0.0;
    if (s >= length)
        return 1.0;
    if (arcHasClosedForm(segment.primitive) || segment.knots.size() < 2)
        return std::clamp(s / length, 0.0, 1.0);

    const std::size_t interval = arcIntervalByLength(segment, s);
    const NativeArcLengthKnot &lo = segment.knots[interval];
    const NativeArcLengthKnot &hi = segment.knots[interval + 1];
    // Starts on the chord between the knots: with (0.25, 2) and (0.5, 4), s = 3 gives 0.375. A
    // nearly flat interval starts in its middle, as its tiny height would be the divisor.
    double t = (hi.arcLength - lo.arcLength > segment.options.absoluteTolerance)
        ? lo.parameter + (hi.parameter - lo.parameter) * (s - lo.arcLength) / (hi.arcLength - lo.arcLength)
        : (lo.parameter + hi.parameter) / 2.0;
    double lower = lo.parameter;
    double upper = hi.parameter;
    const double tolerance = length * segment.options.relativeTolerance + segment.options.absoluteTolerance;
    bool settled = false;
    for (int iteration = 0; iteration < 24; ++iteration) {
        const double f = hermiteArcLength(segment, interval, t) - s;
        if (std::fabs(f) <= tolerance) {
            settled = true;
            break;
        }
        // The interpolant is taken to rise with t, so the sign of f tells which side of the
        // bracket moves to t.
        if (f < 0.0)
            lower = t;
        else
            upper = t;
        const double speed = hermiteSpeed(segment, interval, t);
        double next = (lower + upper) / 2.0;
        // A Newton step counts only when it lands strictly inside the bracket. Otherwise, and
        // where the curve is almost flat, the bracket is halved, so it shrinks even where Newton
        // would run away.
        if (speed > 1e-12) {
            const double newton = t - f / speed;
            if (std::isfinite(newton) && newton > lower && newton < upper)
                next = newton;
        }
        t = next;
    }
    if (!settled)
        t = (lower + upper) / 2.0;
    return std::clamp(t, 0.0, 1.0);
}

double arcLengthAtParameter(const NativeArcLengthSegment &segment, double t)
{
    if (std::isnan(t) || t <= 0.0)
        return 0.0;
    if (t >= 1.0)
        return segment.knots.empty() ? 0.0 : segment.length;
    if (arcHasClosedForm(segment.primitive))
        return segment.length * t;
    if (segment.knots.size() < 2)
        return 0.0;
    const std::size_t interval = arcIntervalByParameter(segment, t);
    const NativeArcLengthKnot &lo = segment.knots[interval];
    const NativeArcLengthKnot &hi = segment.knots[interval + 1];
    if (std::fabs(t - lo.parameter) <= 2.220446049250313e-16)
        return lo.arcLength;
    // Where refinement stopped at its depth limit the cubic may leave the range of its two knots.
    // The clamp holds it there, so results keep their order from one interval to the next.
    return std::clamp(hermiteArcLength(segment, interval, t), lo.arcLength, hi.arcLength);
}

NativeDerivatives evaluateAtArcLength(const NativeArcLengthSegment &segment, double s)
{
    return evaluatePrimitive(segment.primitive, parameterAtArcLength(segment, s));
}

} // namespace FirmwareMirror::NativeGeometry
