/*
 * Stateless helpers for planar vectors, angles, number text, a blended ramp and path tangents,
 * plus one stateful piece, a ring-buffer filter that carries its samples from call to call. Both
 * decimal readers end in one digit loop, and integer writing relies on the in-place reversal.
 * Callers supply the buffers and arrays, whose sizes are not checked here.
 */
#include "firmware/FirmwareMath.h"

#include <cmath>

namespace FirmwareMotion {

namespace {

constexpr double kFirmwareMathTolerance = 1e-8;

float readDecimalDigits(const char *text, const char *end)
{
    float result = 0.0f;
    float place = 0.1f;
    bool fraction = false;
    bool negative = false;
    for (const char *c = text; c != end; ++c) {
        if (*c == '-') {
            // A later "-" changes nothing, so "1-2" reads as 12.
            negative = negative || c == text;
            continue;
        }
        if (*c == '.') {
            fraction = true;
            continue;
        }
        const float digit = float(*c - '0');
        if (fraction) {
            // For "2.75" the digits add 7 * 0.1 and then 5 * 0.01 to the 2.
            result += digit * place;
            place /= 10.0f;
        } else {
            result = result * 10.0f + digit;
        }
    }
    return negative ? -result : result;
}

} // namespace

// z passes through unscaled, here and in the divisions.
Vec3 scaled(const Vec3 &v, double factor) { return {v.x * factor, v.y * factor, v.z}; }
Vec3 scaled(double factor, const Vec3 &v) { return scaled(v, factor); }
Vec3 divided(const Vec3 &v, double divisor) { return {v.x / divisor, v.y / divisor, v.z}; }
Vec3 divided(double divisor, const Vec3 &v) { return divided(v, divisor); }

// At most one turn is added, so -3 pi becomes -pi, not pi.
double wrapAngle(double angle) { return angle < -kFirmwareMathTolerance ? angle + 2.0 * M_PI : angle; }

double wrapByPeriod(double value, double period)
{
    // Written negated so that a NaN period also returns the value unchanged.
    if (!(period > 0.0))
        return value;
    // fmod keeps the sign of value: -1 with period 5 leaves -1, which is then moved up to 4.
    const double rest = std::fmod(value, period);
    return rest < 0.0 ? rest + period : rest;
}

void reverseCharacters(char *text, int count)
{
    for (int i = 0, k = count - 1; i < k; ++i, --k) {
        const char kept = text[i];
        text[i] = text[k];
        text[k] = kept;
    }
}

int writeInteger(int value, char *text)
{
    // Widened first, so that the most negative value has a magnitude.
    long long magnitude = value < 0 ? -static_cast<long long>(value) : value;
    int count = 0;
    // The body runs once even for zero, which gives "0".
    do {
        text[count++] = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0)
        text[count++] = '-';
    // Digits were collected lowest first and the sign last: -42 stands as "24-" until this call.
    reverseCharacters(text, count);
    text[count] = '\0';
    return count;
}

float readDecimal(const char *text)
{
    const char *end = text;
    while (*end)
        ++end;
    return readDecimalDigits(text, end);
}

float readDecimal(const char *text, int count) { return readDecimalDigits(text, text + count); }

double blendedRamp(double a, double b, double t, double linearTime, double blendTime)
{
    const double D = linearTime;
    const double B = blendTime;
    // The pieces meet at the breakpoints: with a = 0, b = 10, D = 2, B = 1 the value is 2.5 at t =
    // 1, 7.5 at t = 2 and 10 at t = 3.
    if (definitelyLess(t, B, kFirmwareMathTolerance))
        return a + (b - a) * t * t / (2.0 * D * B);
    if (lessOrNearlyEqual(t, D, kFirmwareMathTolerance))
        return a + (b - a) * (t - B / 2.0) / D;
    if (lessOrNearlyEqual(t, D + B, kFirmwareMathTolerance)) {
        const double rest = D + B - t;
        return b - (b - a) * rest * rest / (2.0 * D * B);
    }
    return b;
}

void RingFilter101::reset()
{
    for (double &slot : ring)
        slot = 0.0;
    position = 0;
}

double RingFilter101::feed(double sample, const double *taps)
{
    // The new sample replaces the oldest one and meets taps[0]; k then walks backwards through the
    // ring, wrapping from 0 to 100.
    ring[position] = sample;
    double total = 0.0;
    for (int i = 0, k = position; i < 101; ++i) {
        total += taps[i] * ring[k];
        k = k == 0 ? 100 : k - 1;
    }
    position = static_cast<unsigned char>(position == 100 ? 0 : position + 1);
    return total;
}

bool centralDifferenceTangent(const Vec3 *points, int count, int i, Vec3 *tangent)
{
    if (i < 0 || i >= count)
        return false;
    // A single point is its own neighbour on both sides, so the result is true with a zero vector.
    const Vec3 &previous = points[i > 0 ? i - 1 : i];
    const Vec3 &next = points[i + 1 < count ? i + 1 : i];
    *tangent = {next.x - previous.x, next.y - previous.y, next.z - previous.z};
    return true;
}

} // namespace FirmwareMotion
