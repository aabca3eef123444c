/*
 * Plans a straight rest-to-rest move under limits of speed, acceleration and jerk, and reports it
 * piece by piece. setUp() solves the phase durations and fills the phase table; evaluate() looks
 * up the phase holding a moment and integrates up to it; planTravel() runs both for a request and
 * hands the positions to a callback. setUp() has to run first, as the other methods read only what
 * it stored.
 */
#include "firmware/SCurveMove.h"

#include <algorithm>
#include <cmath>

namespace FirmwareMotion {

namespace {

constexpr double kTravelPeriod = 0.001;

} // namespace

void SCurveMove::setUp(double fromX, double fromY, double toX, double toY, double vmax, double amax,
                       double jmax)
{
    startX = fromX;
    startY = fromY;
    endX = toX;
    endY = toY;
    maxSpeed = vmax;
    maxAccel = amax;
    maxJerk = jmax;
    const double dx = toX - fromX;
    const double dy = toY - fromY;
    length = std::sqrt(dx * dx + dy * dy);
    ux = length > 0.0 ? dx / length : 0.0;
    uy = length > 0.0 ? dy / length : 0.0;

    const double v = vmax;
    const double a = amax;
    const double j = jmax;
    const double L = length;
    // First assumes that all limits are reached: v 300, a 1000, j 10000 and L 150 give tj 0.1, ta
    // 0.2 and tv 0.1 s. A negative ta or tv means that this phase does not fit, and the profile is
    // solved again below.
    double tj = a / j;
    double ta = v / a - tj;
    double tv = L / v - v / a - a / j;
    double vp = v;
    if (ta < 0.0 && tv < 0.0) {
        // Jerk phases alone cover 2 * vp * tj, which equals 2 * ap^3 / j^2, so this is the peak
        // acceleration that just uses up L.
        const double ap = std::cbrt(L * j * j / 2.0);
        const double vpJerkOnly = ap * ap / j;
        ta = 0.0;
        tv = 0.0;
        if (v < vpJerkOnly) {
            vp = v;
            tj = std::sqrt(v * j) / j;
            tv = L / v - v / std::sqrt(v * j) - tj;
        } else {
            vp = vpJerkOnly;
            tj = ap / j;
            tv = 0.0;
        }
    } else if (ta < 0.0 && tv >= 0.0) {
        ta = 0.0;
        tj = std::sqrt(v * j) / j;
        tv = L / v - v / std::sqrt(v * j) - tj;
        vp = v;
    } else if (ta >= 0.0 && tv < 0.0) {
        // Solves vp * vp / a + vp * a / j = L, the distance without a cruise. With the limits
        // above and L 60, vp is 200 and ta 0.1 s.
        vp = (-a * a + std::sqrt(a * a * a * a + 4.0 * L * a * j * j)) / (2.0 * j);
        tv = 0.0;
        ta = vp / a - a / j;
        // The move is too short to reach full acceleration, so only jerk phases remain: L 0.02
        // gives ap 100, tj 0.01 s and vp 1.
        if (ta < 0.0) {
            ta = 0.0;
            const double ap = std::cbrt(L * j * j / 2.0);
            tj = ap / j;
            vp = ap * ap / j;
        } else {
            tj = a / j;
        }
    }

    jerk = j;
    negativeJerk = -j;
    peakSpeed = vp;
    const double phaseDurations[7] = {tj, ta, tj, tv, tj, ta, tj};
    const double phaseJerks[7] = {jerk, 0.0, negativeJerk, 0.0, negativeJerk, 0.0, jerk};
    double start = 0.0;
    for (int i = 0; i < 7; ++i) {
        durations[i] = phaseDurations[i];
        phases[i] = {start, phaseDurations[i], phaseJerks[i]};
        start += phaseDurations[i];
    }
    totalTime = 4.0 * tj + 2.0 * ta + tv;
}

int SCurveMove::phaseAt(double t) const
{
    int low = 0;
    int high = 6;
    while (low <= high) {
        const int middle = (low + high) / 2;
        const Phase &phase = phases[middle];
        if (t < phase.start)
            high = middle - 1;
        else if (t >= phase.start + phase.duration)
            low = middle + 1;
        else
            return middle;
    }
    // The phase starts are summed apart from totalTime, so rounding can put a moment just below
    // totalTime past the last phase's end.
    return 6;
}

SCurveMove::State SCurveMove::evaluate(double t) const
{
    State state;
    if (!(t > 0.0)) {
        state.x = startX;
        state.y = startY;
        return state;
    }
    if (t >= totalTime) {
        state.x = endX;
        state.y = endY;
        return state;
    }
    const int holding = phaseAt(t);
    double s = 0.0;
    double v = 0.0;
    double a = 0.0;
    for (int i = 0; i <= holding; ++i) {
        const double d = i < holding ? phases[i].duration : t - phases[i].start;
        const double jp = phases[i].jerk;
        // The order matters: s needs the speed and acceleration at the start of the phase, and v
        // needs that acceleration, before they are updated.
        s += v * d + a * d * d / 2.0 + jp * d * d * d / 6.0;
        v += a * d + jp * d * d / 2.0;
        a += jp * d;
    }
    // Rounding must not carry the head past the end and back.
    s = std::clamp(s, 0.0, length);
    const double jp = phases[holding].jerk;
    state.x = startX + s * ux;
    state.y = startY + s * uy;
    state.vx = v * ux;
    state.vy = v * uy;
    state.ax = a * ux;
    state.ay = a * uy;
    state.jx = jp * ux;
    state.jy = jp * uy;
    return state;
}

void SCurveMove::peakAxisSpeeds(double *vx, double *vy) const
{
    *vx = std::fabs(ux * peakSpeed);
    *vy = std::fabs(uy * peakSpeed);
}

double planTravel(const TravelRequest &request, TravelCallback callback, void *user)
{
    SCurveMove move;
    move.setUp(request.startX, request.startY, request.endX, request.endY, request.maxSpeed,
               request.maxAccel, request.maxJerk);
    const double total = move.totalTime;
    // An infinite or NaN total has to stop here, before it is cast to a whole number of pieces.
    // Without a callback the call only yields the peak speed.
    if (!callback || !std::isfinite(total) || !(total > 0.0))
        return move.peakSpeed;
    if (request.coarse) {
        callback(user, request.endX, request.endY, total);
        return move.peakSpeed;
    }
    const auto pieces = static_cast<long long>(std::floor(total / kTravelPeriod));
    double previous = 0.0;
    for (long long i = 1; i <= pieces; ++i) {
        const double ti = double(i) * kTravelPeriod;
        const SCurveMove::State at = move.evaluate(ti);
        callback(user, at.x, at.y, ti - previous);
        previous = ti;
    }
    const double rest = total - previous;
    // A total of 2.4 ms gives pieces of 1, 1 and 0.4 ms. A remainder of 1e-9 s or less is dropped
    // as rounding.
    if (rest > 1e-9)
        callback(user, request.endX, request.endY, rest);
    return move.peakSpeed;
}

} // namespace FirmwareMotion
