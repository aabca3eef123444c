/*
 * Finds the highest speed allowed at one point of a curve, and which constraint sets it.
 * computeCordaFirLocalLimit checks the input, turns each constraint into a speed of its own and
 * takes the lowest. Every failure goes through invalidLocalLimit, which sets the flag, the winner
 * and the message together, so callers can rely on `valid` alone. toString prints either the
 * limits or the message.
 */
#include "planning/legacy/profiles/CordaFirLocalLimit.h"

#include <cmath>
#include <iomanip>
#include <locale>
#include <sstream>

namespace {

constexpr double kSqrt24 = 4.898979485566356;

bool isFinitePositiveLimitValue(double value)
{
    return std::isfinite(value) && value > 0;
}

// Works on a copy of the limit, so the speeds computed before the failure remain in the answer.
CordaFirLocalLimit invalidLocalLimit(CordaFirLocalLimit limit, const char *message)
{
    limit.valid = false;
    limit.winner = CordaLimiter::Invalid;
    limit.message = message;
    return limit;
}

} // namespace

const char *cordaLimiterName(CordaLimiter limiter)
{
    switch (limiter) {
    case CordaLimiter::RequestedVelocity:
        return "RequestedVelocity";
    case CordaLimiter::NormalAcceleration:
        return "NormalAcceleration";
    case CordaLimiter::CurvatureJerk:
        return "CurvatureJerk";
    case CordaLimiter::FirContourError:
        return "FirContourError";
    case CordaLimiter::Invalid:
        return "Invalid";
    }
    return "UnknownLimiter";
}

CordaFirLocalLimit computeCordaFirLocalLimit(const CordaFirLocalLimitInput &input)
{
    CordaFirLocalLimit limit;
    const double R = input.radius;
    if (!isFinitePositiveLimitValue(R))
        return invalidLocalLimit(limit, "radius must be finite and positive");
    if (!std::isfinite(input.curvatureDerivative) || input.curvatureDerivative < 0)
        return invalidLocalLimit(limit, "curvature derivative must be finite and non-negative");
    if (!isFinitePositiveLimitValue(input.requestedVelocity) || !isFinitePositiveLimitValue(input.normalAcceleration)
        || !isFinitePositiveLimitValue(input.tangentialJerk) || !isFinitePositiveLimitValue(input.T1)
        || !isFinitePositiveLimitValue(input.T2) || !std::isfinite(input.contourErrorTolerance)
        || input.contourErrorTolerance < 0)
        return invalidLocalLimit(limit, "local limit input contains an invalid constraint");
    // A reserve of 1 would leave no jerk at all for the curve, so it is excluded.
    const double reserve = input.tangentialJerkReserve;
    if (!std::isfinite(reserve) || reserve < 0 || reserve >= 1)
        return invalidLocalLimit(limit, "tangential jerk reserve fraction must lie in [0, 1)");

    limit.requested = input.requestedVelocity;
    // Follows from v * v / R <= a: with a = 4 and R = 9 the speed is 6. Separate roots keep a * R
    // from overflowing.
    limit.acceleration = std::sqrt(input.normalAcceleration) * std::sqrt(R);
    // Jerk per cubed speed of motion along the curve at constant speed.
    const double jerkPerCubedSpeed = std::hypot(1 / (R * R), input.curvatureDerivative);
    // Jerk grows with the cube of the speed, hence the cube root: R = 1, no curvature change, a
    // jerk of 10 and a reserve of 0.2 give cbrt(8) = 2. For a huge radius the divisor can
    // underflow to 0, and then the requested speed stands in, so this limit does not bind.
    limit.geometryJerk = jerkPerCubedSpeed > 0
        ? std::cbrt((1 - reserve) * input.tangentialJerk / jerkPerCubedSpeed)
        : input.requestedVelocity;
    // Solves v * v * (T1 * T1 + T2 * T2) / (24 * R) = tolerance for v. With R = 1, a tolerance of
    // 0.06 and windows of 0.3 and 0.4 the speed is 1.2 / 0.5 = 2.4. A tolerance of 0 gives a speed
    // of 0, which still counts as valid.
    limit.fice = std::sqrt(R) * kSqrt24 * std::sqrt(input.contourErrorTolerance) / std::hypot(input.T1, input.T2);

    // Has to come before the comparisons: a NaN compares false with everything, so it would drop
    // out of the choice unnoticed.
    for (const double value : {limit.requested, limit.acceleration, limit.geometryJerk, limit.fice}) {
        if (!std::isfinite(value) || value < 0)
            return invalidLocalLimit(limit, "local velocity limit produced a non-finite value");
    }

    // Strict comparisons: on a tie the earlier limiter keeps its place.
    limit.winner = CordaLimiter::RequestedVelocity;
    limit.cap = limit.requested;
    if (limit.cap > limit.acceleration) {
        limit.winner = CordaLimiter::NormalAcceleration;
        limit.cap = limit.acceleration;
    }
    if (limit.cap > limit.geometryJerk) {
        limit.winner = CordaLimiter::CurvatureJerk;
        limit.cap = limit.geometryJerk;
    }
    if (limit.cap > limit.fice) {
        limit.winner = CordaLimiter::FirContourError;
        limit.cap = limit.fice;
        limit.valid = true;
        return limit;
    }
    if (!std::isfinite(limit.cap) || limit.cap < 0)
        return invalidLocalLimit(limit, "local velocity cap is invalid");
    limit.valid = true;
    return limit;
}

std::string toString(const CordaFirLocalLimit &limit)
{
    std::ostringstream out;
    // The classic locale keeps the decimal point a point, whatever the program has set globally.
    out.imbue(std::locale::classic());
    out << std::fixed << std::setprecision(12) << std::boolalpha;
    out << "CordaFirLocalLimit{valid=" << limit.valid;
    if (limit.valid) {
        out << ",limits=[requested:" << limit.requested << ",acceleration:" << limit.acceleration
            << ",geometryJerk:" << limit.geometryJerk << ",fice:" << limit.fice << "]"
            << ",winner=" << cordaLimiterName(limit.winner) << ",cap=" << limit.cap;
    } else {
        out << ",message=" << limit.message;
    }
    out << "}";
    return out.str();
}
