/*
 * Designs a seven-phase move once, then replays it for a requested moment. plan() reduces the move
 * to a positive distance with unsigned speeds, has solvePhases() find the durations and sums them
 * into phaseEnds. evaluate() answers the finished cases itself and otherwise lets stateAt()
 * integrate from the start speed through the phases. stateAt() depends on phaseEnds, which plan()
 * fills and solvePhases() does not, so solvePhases() alone does not make a move that can be
 * sampled.
 */
#include "planning/legacy/profiles/FloatSCurveMove.h"

#include <algorithm>
#include <cmath>

namespace {

// Distance of the acceleration part (phases 1-3) from vS with jerk time tj
// and constant-acceleration time ta under jerk J.
float floatSCurveRiseDistance(float vS, float tj, float ta, float J)
{
    // m is the acceleration held in phase 2 and u the speed at the end of phase 1. With vS = 0, tj
    // = 1, ta = 0 and J = 1 the three terms are 1/6, 0 and 5/6: distance 1, a mean speed of 0.5
    // over 2 s.
    const float m = J * tj;
    const float u = vS + m * tj / 2.0f;
    return (vS * tj + m * tj * tj / 6.0f) + (u * ta + m * ta * ta / 2.0f)
        + ((u + m * ta) * tj + m * tj * tj / 2.0f - m * tj * tj / 6.0f);
}

// Distance of the deceleration part (phases 5-7) down from top speed V.
float floatSCurveFallDistance(float V, float tj, float ta, float J)
{
    const float n = J * tj;
    const float w = V - n * tj / 2.0f;
    return (V * tj - n * tj * tj / 6.0f) + (w * ta - n * ta * ta / 2.0f)
        + ((w - n * ta) * tj - n * tj * tj / 2.0f + n * tj * tj / 6.0f);
}

// The jerk sign of each phase along the direction of travel.
constexpr float kFloatSCurvePhaseJerkSign[8] = {0.0f, 1.0f, 0.0f, -1.0f, 0.0f, -1.0f, 0.0f, 1.0f};

bool floatSCurvePositiveLimit(float value)
{
    return std::isfinite(value) && value > 0.0f;
}

} // namespace

void FloatSCurveMove::reset()
{
    *this = FloatSCurveMove();
}

void FloatSCurveMove::plan(float startPos, float endPos, float startVel, float endVel, float vMax, float aMax,
                           float jerkLimit)
{
    reset();
    const float d = endPos - startPos;
    // Written as a negated test so that a NaN distance also lands here; the finite checks below
    // then refuse it. A distance of 0 keeps direction +1.
    if (!(d >= 0.0f)) {
        direction = -1.0f;
        startVel = -startVel;
        endVel = -endVel;
    }
    startPosition = startPos;
    endPosition = endPos;
    startVelocity = startVel;
    endVelocity = endVel;

    // The phase solving takes square roots of (limit - speed) and divides by
    // the limits: outside these bounds it yields no profile at all, only NaN
    // or infinite times that would read as a move.
    const float vS = std::fabs(startVelocity);
    const float vE = std::fabs(endVelocity);
    if (!std::isfinite(startPos) || !std::isfinite(endPos) || !std::isfinite(vS) || !std::isfinite(vE)
        || !floatSCurvePositiveLimit(vMax) || !floatSCurvePositiveLimit(aMax)
        || !floatSCurvePositiveLimit(jerkLimit) || vMax < vS || vMax < vE)
        return;

    // Left with phaseEnds all 0; evaluate() recognises the empty move by its totalMs of 0.
    if (std::fabs(d) < 1e-6f) {
        planned = true;
        totalMs = 0.0f;
        return;
    }

    solvePhases(std::fabs(d), vS, vE, vMax, aMax, jerkLimit);
    phaseEnds[0] = 0.0f;
    for (int k = 1; k <= 7; ++k)
        phaseEnds[k] = phaseEnds[k - 1] + durations[k];
    planned = true;
    totalMs = 1000.0f * phaseEnds[7];
}

void FloatSCurveMove::solvePhases(float D, float vS, float vE, float V, float A, float J)
{
    const float tjA = A / J;

    // Both jerk ramps together gain A * tjA of speed, and the constant part must supply the rest.
    // V - vS = 10, A = 5, J = 10 gives tjA = 0.5 and ta1 = 1.5: 2.5 + 7.5 = 10.
    float ta1 = (V - vS) / A - tjA;
    float tj1 = tjA;
    // A negative time means A is not reached. Two ramps alone gain J * tj1², hence the square
    // root.
    if (ta1 < 0.0f) {
        tj1 = std::sqrt((V - vS) / J);
        ta1 = 0.0f;
    }
    float ta2 = (V - vE) / A - tjA;
    float tj2 = tjA;
    if (ta2 < 0.0f) {
        tj2 = std::sqrt((V - vE) / J);
        ta2 = 0.0f;
    }
    const float dAcc = floatSCurveRiseDistance(vS, tj1, ta1, J);
    const float dDec = floatSCurveFallDistance(V, tj2, ta2, J);
    const float rest = D - dAcc - dDec;

    float tv = 0.0f;
    if (rest >= 0.0f) {
        tv = rest / V;
        peakSpeed = V;
    } else {
        // Too short to reach V: find the highest top speed whose two parts
        // still fit into D.
        const auto clampedTimes = [&](float top, float &tjUp, float &taUp, float &tjDown, float &taDown) {
            // The same two cases as above in one expression. The max() calls keep a rounding error
            // from reaching the square root or leaving a negative time.
            tjUp = std::min(std::sqrt(std::max(top - vS, 0.0f) / J), tjA);
            taUp = std::max((top - vS) / A - tjUp, 0.0f);
            tjDown = std::min(std::sqrt(std::max(top - vE, 0.0f) / J), tjA);
            taDown = std::max((top - vE) / A - tjDown, 0.0f);
        };
        // The distance needed grows with the top speed, so halving works; low moves only to a
        // speed whose two parts fit into D. For vS = vE = 0, V = 10, A = 5, J = 10, D = 1 the
        // first tops are 5 (needs 7.5), 2.5 (needs 2.5) and 1.25 (needs about 0.88, so low rises).
        float low = std::max(vS, vE);
        float high = V;
        for (int round = 0; round < 30; ++round) {
            const float top = (low + high) * 0.5f;
            float a, b, c, e;
            clampedTimes(top, a, b, c, e);
            const float needed = floatSCurveRiseDistance(vS, a, b, J) + floatSCurveFallDistance(top, c, e, J);
            if (D < needed)
                high = top;
            else
                low = top;
        }
        clampedTimes(low, tj1, ta1, tj2, ta2);
        peakSpeed = low;
    }

    durations[0] = 0.0f;
    durations[1] = tj1;
    durations[2] = ta1;
    durations[3] = tj1;
    durations[4] = tv;
    durations[5] = tj2;
    durations[6] = ta2;
    durations[7] = tj2;
    jerk = J;
}

FloatSCurveSample FloatSCurveMove::stateAt(float s) const
{
    int phase = 7;
    for (int k = 1; k <= 7; ++k) {
        // The strict comparison skips phases of zero length, whose end equals the end before them.
        if (phaseEnds[k] > s) {
            phase = k;
            break;
        }
    }

    float c = std::fabs(startVelocity);
    float a = 0.0f;
    float x = 0.0f;
    float j = 0.0f;
    for (int k = 1; k <= phase; ++k) {
        const float h = k == phase ? s - phaseEnds[k - 1] : durations[k];
        j = kFloatSCurvePhaseJerkSign[k] * jerk;
        // Position, speed and acceleration must be updated in this order: each formula needs the
        // values from the beginning of the phase.
        x += h * c + a * h * h / 2.0f + j * h * h * h / 6.0f;
        c += a * h + j * h * h / 2.0f;
        a += j * h;
    }

    FloatSCurveSample sample;
    sample.position = startPosition + x * direction;
    sample.velocity = c * direction;
    sample.acceleration = a * direction;
    sample.jerk = j * direction;
    sample.phase = phase;
    return sample;
}

FloatSCurveSample FloatSCurveMove::evaluate(float timeMs) const
{
    FloatSCurveSample sample;
    if (!planned || totalMs <= 0.0f) {
        sample.position = endPosition;
        sample.finished = true;
        return sample;
    }
    const float s = timeMs / 1000.0f;
    // The stored end is returned instead of the integrated one, so float rounding summed over the
    // phases does not show in the final position.
    if (s >= phaseEnds[7]) {
        sample.position = endPosition;
        sample.velocity = direction * std::fabs(endVelocity);
        sample.totalMs = totalMs;
        sample.finished = true;
        return sample;
    }
    sample = stateAt(std::max(0.0f, s));
    sample.totalMs = totalMs;
    sample.finished = false;
    return sample;
}

bool FloatSCurveMove::isFinished(float timeMs) const
{
    return !planned || timeMs >= totalMs;
}
