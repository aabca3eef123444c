/*
 * Relates a primitive's parameter t in [0, 1] to distance travelled along it, in both directions.
 * Lines and circle arcs have constant speed and use a simple ratio. For the other kinds the
 * constructor integrates speed with appendLeaves into a table of parameter, length and speed,
 * which refineTable then subdivides until cubic interpolation between rows is good enough. Lookups
 * find the surrounding two rows: arcLengthAt evaluates the cubic and parameterAt inverts it
 * numerically. Both depend on the rows staying in ascending order.
 */
#include "planning/native/geometry/NativeArcLengthParametrization.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <utility>

namespace FiberInkvane::NativeGeometry {

// Compares exactly, with no tolerance, so options that differ in the last bit count as different.
bool operator==(const NativeArcLengthOptions &a, const NativeArcLengthOptions &b)
{
    return a.absoluteTolerance == b.absoluteTolerance && a.relativeTolerance == b.relativeTolerance
        && a.maxDepth == b.maxDepth && a.maxParameterStep == b.maxParameterStep
        && a.maxRefinementDepth == b.maxRefinementDepth;
}

// Cubic through both rows' lengths whose end slopes are their speeds. Speeds are per unit of t,
// hence the factor w once x is rescaled to 0..1. Outside the span it returns the nearer end, and
// for an empty span the left length.
static double nativeArcHermite(const NativeArcLengthEntry &r0, const NativeArcLengthEntry &r1, double u)
{
    const double w = r1.parameter - r0.parameter;
    if (w <= 0.0)
        return r0.arcLength;
    const double x = (u - r0.parameter) / w;
    if (x < 0.0)
        return r0.arcLength;
    if (x > 1.0)
        return r1.arcLength;
    const double x2 = x * x;
    const double x3 = x2 * x;
    return r0.arcLength * (2.0 * x3 - 3.0 * x2 + 1.0) + w * r0.speed * (x3 - 2.0 * x2 + x)
         + r1.arcLength * (-2.0 * x3 + 3.0 * x2) + w * r1.speed * (x3 - x2);
}

// Slope of nativeArcHermite with respect to u, not x, which is why the length difference is
// divided by w. parameterAt uses it as the Newton slope.
static double nativeArcHermiteDerivative(const NativeArcLengthEntry &r0, const NativeArcLengthEntry &r1, double u)
{
    const double w = r1.parameter - r0.parameter;
    if (w <= 0.0)
        return 0.0;
    const double x = (u - r0.parameter) / w;
    if (x < 0.0)
        return r0.speed;
    if (x > 1.0)
        return r1.speed;
    return (6.0 * x - 6.0 * x * x) * (r1.arcLength - r0.arcLength) / w
         + (3.0 * x * x - 4.0 * x + 1.0) * r0.speed + (3.0 * x * x - 2.0 * x) * r1.speed;
}

NativeArcLengthParametrization::NativeArcLengthParametrization(const NativePrimitive &primitive,
                                                               const NativeArcLengthOptions &options)
{
    // The relative tolerance may be 0 but the absolute one may not, since it is then the only
    // threshold left to stop refinement.
    if (!std::isfinite(options.absoluteTolerance) || options.absoluteTolerance <= 0.0)
        throw std::invalid_argument("Arc-length absolute tolerance must be positive");
    if (!std::isfinite(options.relativeTolerance) || options.relativeTolerance < 0.0)
        throw std::invalid_argument("Arc-length relative tolerance cannot be negative");
    if (!std::isfinite(options.maxParameterStep) || options.maxParameterStep <= 0.0
        || options.maxParameterStep > 1.0)
        throw std::invalid_argument("Arc-length maximum parameter step must be in (0, 1]");

    // Stored before integration starts, because speedAt and the recursive helpers read the members
    // and not these arguments.
    this->primitive = primitive;
    this->options = options;
    table.push_back({0.0, 0.0, 0.0});

    if (primitive.index() == 0) {
        const auto &line = std::get<NativeLine>(primitive);
        totalLength = vectorLength(line.end - line.start);
        // With t running over 1, constant speed equals the total length. A line from (0, 0) to (3,
        // 4) gets the rows (0, 0, 5) and (1, 5, 5).
        table.front().speed = totalLength;
        table.push_back({1.0, totalLength, totalLength});
        return;
    }
    if (primitive.index() == 1) {
        const auto &arc = std::get<NativeCircleArc>(primitive);
        totalLength = std::fabs(arc.sweepAngle) * arc.radius;
        table.front().speed = totalLength;
        table.push_back({1.0, totalLength, totalLength});
        return;
    }

    // Rounding up keeps the pieces no wider than the maximum step: 0.03125 gives 32 pieces, 0.3
    // gives 4 of width 0.25.
    std::uint32_t pieces = static_cast<std::uint32_t>(std::ceil(1.0 / options.maxParameterStep));
    if (pieces == 0)
        pieces = 1;
    // Shared by reference across the pieces, so it holds the length from t = 0 up to the last row
    // appended.
    double running = 0.0;
    for (std::uint32_t i = 0; i < pieces; ++i) {
        const double a = static_cast<double>(i) / pieces;
        const double b = static_cast<double>(i + 1) / pieces;
        appendLeaves(a, b, gaussLength(a, b), 0, running);
    }
    totalLength = running;
    // The last row and totalLength must agree exactly, because lookups treat t = 1 and s =
    // totalLength as the same end.
    table.back().parameter = 1.0;
    table.back().arcLength = totalLength;
    refineTable();
}

bool NativeArcLengthParametrization::isClosedForm() const
{
    return primitive.index() == 0 || primitive.index() == 1;
}

double NativeArcLengthParametrization::speedAt(double t) const
{
    const double speed = vectorLength(evaluatePrimitive(primitive, t).firstDerivative);
    // A speed that is not finite counts as 0, so one bad sample cannot turn the whole sum into
    // NaN.
    return std::isfinite(speed) ? speed : 0.0;
}

// Five-point Gauss-Legendre quadrature of the speed. The nodes are given for [-1, 1], so they are
// shifted by the middle and scaled by half the width; the same half width scales the sum.
double NativeArcLengthParametrization::gaussLength(double a, double b) const
{
    static constexpr double nodes[5] = {0.0, -0.5384693101056831, 0.5384693101056831,
                                        -0.906179845938664, 0.906179845938664};
    static constexpr double weights[5] = {0.5688888888888889, 0.47862867049936647, 0.47862867049936647,
                                          0.23692688505618908, 0.23692688505618908};
    const double half = (b - a) / 2.0;
    const double middle = (a + b) / 2.0;
    double sum = 0.0;
    for (int i = 0; i < 5; ++i)
        sum += weights[i] * speedAt(middle + half * nodes[i]);
    return std::max(sum * half, 0.0);
}

// Compares the estimate for the whole interval with the sum over its halves and splits while they
// disagree. The tolerance is halved at each split so that the absolute shares of the parts add up
// to the original. At maxDepth the sum is accepted as it is.
double NativeArcLengthParametrization::adaptiveLength(double a, double b, double whole, std::uint32_t depth,
                                                      double tolerance) const
{
    if (a >= b)
        return 0.0;
    const double mid = (a + b) / 2.0;
    const double left = gaussLength(a, mid);
    const double right = gaussLength(mid, b);
    const double sum = left + right;
    if (depth < static_cast<std::uint32_t>(options.maxDepth)
        && std::fabs(sum) * options.relativeTolerance + tolerance < std::fabs(sum - whole)) {
        return adaptiveLength(a, mid, left, depth + 1, tolerance / 2.0)
             + adaptiveLength(mid, b, right, depth + 1, tolerance / 2.0);
    }
    return sum;
}

// Integrates like adaptiveLength but also records a row at the end of each accepted interval. The
// left half must be handled before the right one, since running and the table grow in order of t.
void NativeArcLengthParametrization::appendLeaves(double a, double b, double whole, std::uint32_t depth,
                                                  double &running)
{
    const double mid = (a + b) / 2.0;
    const double left = gaussLength(a, mid);
    const double right = gaussLength(mid, b);
    const double sum = left + right;
    // The absolute share is proportional to the width, so the leaves over [0, 1] together use one
    // absoluteTolerance. A piece of width 1/32 with 1e-9 gets about 3.1e-11.
    if (depth >= static_cast<std::uint32_t>(options.maxDepth)
        || std::fabs(sum) * options.relativeTolerance + (b - a) * options.absoluteTolerance
               >= std::fabs(sum - whole)) {
        running += std::max(sum, 0.0);
        // The speed is a placeholder that refineTable fills in before interpolation uses it.
        table.push_back({b, running, 0.0});
        return;
    }
    appendLeaves(a, mid, left, depth + 1, running);
    appendLeaves(mid, b, right, depth + 1, running);
}

void NativeArcLengthParametrization::refineTable()
{
    if (table.size() < 2)
        return;
    for (NativeArcLengthEntry &row : table)
        row.speed = speedAt(row.parameter);

    const std::uint32_t maxRefinement = static_cast<std::uint32_t>(options.maxRefinementDepth);
    std::vector<NativeArcLengthEntry> refined{table.front()};
    // Works as a stack of right ends still to be checked, paired with their split depth. The
    // matching left end is the last row in refined, so rows come out in ascending order.
    std::vector<std::pair<NativeArcLengthEntry, std::uint32_t>> pending;
    for (std::size_t i = 1; i < table.size(); ++i) {
        pending.push_back({table[i], 0});
        while (!pending.empty()) {
            const auto [right, depth] = pending.back();
            pending.pop_back();
            const NativeArcLengthEntry left = refined.back();
            const double w = right.parameter - left.parameter;
            // A span without width cannot be divided by w or split further, so its row is taken
            // over unchecked.
            if (!(w > 0.0)) {
                refined.push_back(right);
                continue;
            }
            // A cubic Hermite piece is monotone when both end slopes stay
            // within three times the secant (Fritsch-Carlson).
            const double secant = (right.arcLength - left.arcLength) / w;
            const double mid = (right.parameter + left.parameter) / 2.0;
            // A span of zero length never passes because its secant is 0, so it is split until
            // maxRefinement stops it.
            const bool monotoneSafe = secant > 0.0 && left.speed <= 3.0 * secant && right.speed <= 3.0 * secant;
            const double leftHalf = gaussLength(left.parameter, mid);
            const double observed = left.arcLength + leftHalf;
            // This is the Hermite cubic at its midpoint, where the two slope terms have weights
            // 1/8 and -1/8. It is compared with the length integrated up to the same point.
            const double predicted = (left.arcLength + right.arcLength) / 2.0 + w * (left.speed - right.speed) / 8.0;
            const bool accurate = std::fabs(observed) * options.relativeTolerance + options.absoluteTolerance
                               >= std::fabs(predicted - observed);
            if ((monotoneSafe && accurate) || depth >= maxRefinement) {
                refined.push_back(right);
                continue;
            }
            // The new row needs a more careful length than the single quadrature used for the
            // check. If rounding puts mid on the left end, nothing is added.
            const double u = left.parameter >= mid
                ? 0.0
                : adaptiveLength(left.parameter, mid, leftHalf, 0, w * options.absoluteTolerance);
            // The right end goes in first so that the midpoint is popped first and becomes the
            // left end for the second half.
            pending.push_back({right, depth + 1});
            pending.push_back({NativeArcLengthEntry{mid, left.arcLength + u, speedAt(mid)}, depth + 1});
        }
    }
    table = std::move(refined);
    table.back().parameter = 1.0;
    table.back().arcLength = totalLength;
}

double NativeArcLengthParametrization::arcLengthAt(double t) const
{
    // NaN and values at or below 0 map to the start, values from 1 up to the full length, so the
    // table search sees only the open interval.
    if (std::isnan(t) || t <= 0.0)
        return 0.0;
    if (t >= 1.0)
        return table.empty() ? 0.0 : totalLength;
    if (isClosedForm())
        return totalLength * t;
    if (table.size() < 2)
        return 0.0;
    // Finds the first row beyond t and steps back one. For rows at 0, 0.5 and 1 and t = 0.6 that
    // gives row 1; the clamp below ensures that a following row exists.
    const auto above = std::upper_bound(table.begin(), table.end(), t,
                                        [](double value, const NativeArcLengthEntry &row) { return value < row.parameter; });
    std::ptrdiff_t index = (above - table.begin()) - 1;
    index = std::clamp<std::ptrdiff_t>(index, 0, static_cast<std::ptrdiff_t>(table.size()) - 2);
    const NativeArcLengthEntry &r0 = table[index];
    const NativeArcLengthEntry &r1 = table[index + 1];
    if (std::fabs(t - r0.parameter) <= 0x1p-52)
        return r0.arcLength;
    // Keeps the result between the two rows even where refinement stopped at its depth limit and
    // the cubic overshoots. The inner max is there because std::clamp requires its bounds in
    // order.
    return std::clamp(nativeArcHermite(r0, r1, t), r0.arcLength, std::max(r0.arcLength, r1.arcLength));
}

// Inverts the same cubic that arcLengthAt evaluates, using Newton steps held inside a shrinking
// bracket.
double NativeArcLengthParametrization::parameterAt(double s) const
{
    // Tested before the upper end, so on a primitive of negligible length every s gives 0, and the
    // ratio below does not divide by zero.
    if (totalLength <= options.absoluteTolerance || std::isnan(s) || s <= 0.0)
        return 0.0;
    if (s >= totalLength)
        return 1.0;
    if (isClosedForm())
        return s / totalLength;
    if (table.size() < 2)
        return 0.0;
    const auto above = std::upper_bound(table.begin(), table.end(), s,
                                        [](double value, const NativeArcLengthEntry &row) { return value < row.arcLength; });
    std::ptrdiff_t index = (above - table.begin()) - 1;
    index = std::clamp<std::ptrdiff_t>(index, 0, static_cast<std::ptrdiff_t>(table.size()) - 2);
    const NativeArcLengthEntry &r0 = table[index];
    const NativeArcLengthEntry &r1 = table[index + 1];
    double lo = r0.parameter;
    double hi = r1.parameter;
    const double w = hi - lo;
    // Starts from linear interpolation: rows at t 0.5 and 1 with lengths 10 and 14 give 0.625 for
    // s = 11. A span of almost no length starts in the middle to avoid a tiny divisor.
    double guess = r1.arcLength - r0.arcLength > options.absoluteTolerance
        ? lo + w * (s - r0.arcLength) / (r1.arcLength - r0.arcLength)
        : (lo + hi) / 2.0;
    // Measured in length, not in t. A total of 100 with tolerances 1e-9 absolute and 1e-10
    // relative allows 1.1e-8.
    const double tolerance = totalLength * options.relativeTolerance + options.absoluteTolerance;
    for (int iteration = 0; iteration < 24; ++iteration) {
        const double residual = nativeArcHermite(r0, r1, guess) - s;
        if (std::fabs(residual) <= tolerance)
            return std::clamp(guess, 0.0, 1.0);
        // Length grows with t, so a negative residual means the guess is too low and becomes the
        // new lower bound.
        if (residual < 0.0)
            lo = guess;
        else
            hi = guess;
        const double slope = nativeArcHermiteDerivative(r0, r1, guess);
        // Bisection takes over when the slope is nearly flat or the Newton step leaves the
        // bracket, so the bracket keeps shrinking.
        double next = slope > 1e-12 ? guess - residual / slope : (lo + hi) / 2.0;
        if (!std::isfinite(next) || next <= lo || next >= hi)
            next = (lo + hi) / 2.0;
        guess = next;
    }
    // If 24 rounds do not reach the tolerance, the middle of the remaining bracket is the answer;
    // no failure is reported.
    return std::clamp((lo + hi) / 2.0, 0.0, 1.0);
}

// The position is chosen by distance, but the derivatives in the sample are still taken with
// respect to t, not s.
NativePrimitiveSample NativeArcLengthParametrization::evaluateAtArcLength(double s) const
{
    return evaluatePrimitive(primitive, parameterAt(s));
}

} // namespace FiberInkvane::NativeGeometry
