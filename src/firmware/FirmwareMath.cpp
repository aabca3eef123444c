#include "firmware/FirmwareMath.h"

#include <algorithm>
#include <cmath>
#include <limits>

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
            negative = negative || c == text;
            continue;
        }
        if (*c == '.') {
            fraction = true;
            continue;
        }
        const float digit = float(*c - '0');
        if (fraction) {
            result += digit * place;
            place /= 10.0f;
        } else {
            result = result * 10.0f + digit;
        }
    }
    return negative ? -result : result;
}

} // namespace

Vec3 scaled(const Vec3 &v, double factor) { return {v.x * factor, v.y * factor, v.z}; }
Vec3 scaled(double factor, const Vec3 &v) { return scaled(v, factor); }
Vec3 divided(const Vec3 &v, double divisor) { return {v.x / divisor, v.y / divisor, v.z}; }
Vec3 divided(double divisor, const Vec3 &v) { return divided(v, divisor); }

bool nearlyEqual(double a, double b, double tolerance) { return std::fabs(a - b) < tolerance; }
bool definitelyGreater(double a, double b, double tolerance) { return a - b > tolerance; }
bool definitelyLess(double a, double b, double tolerance) { return b - a > tolerance; }
bool lessOrNearlyEqual(double a, double b, double tolerance)
{
    return a < b || nearlyEqual(a, b, tolerance);
}
bool greaterOrNearlyEqual(double a, double b, double tolerance)
{
    return a > b || nearlyEqual(a, b, tolerance);
}
bool isNearlyZero(double value, double tolerance) { return std::fabs(value) < tolerance; }
double tolerantMax(double a, double b, double tolerance)
{
    return nearlyEqual(a, b, tolerance) || b > a ? b : a;
}
double tolerantMin(double a, double b, double tolerance)
{
    return nearlyEqual(a, b, tolerance) || b < a ? b : a;
}

double wrapAngle(double angle) { return angle < -kFirmwareMathTolerance ? angle + 2.0 * M_PI : angle; }

double wrapByPeriod(double value, double period)
{
    if (!(period > 0.0))
        return value;
    const double rest = std::fmod(value, period);
    return rest < 0.0 ? rest + period : rest;
}

double degreesToRadians(double degrees) { return degrees * M_PI / 180.0; }
double radiansToDegrees(double radians) { return radians * 180.0 / M_PI; }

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
    do {
        text[count++] = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0)
        text[count++] = '-';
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

int quadraticRoots(double a, double b, double c, double *first, double *second)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    *first = nan;
    *second = nan;
    if (isNearlyZero(a, kFirmwareMathTolerance))
        return -1;
    const double discriminant = b * b - 4.0 * a * c;
    if (isNearlyZero(discriminant, kFirmwareMathTolerance)) {
        *first = *second = -b / (2.0 * a);
        return 0;
    }
    if (discriminant < 0.0)
        return -1;
    const double root = std::sqrt(discriminant);
    *first = (-b + root) / (2.0 * a);
    *second = (-b - root) / (2.0 * a);
    return 1;
}

double cubicRoot(double a, double b, double c, double d)
{
    if (isNearlyZero(a, kFirmwareMathTolerance))
        return std::numeric_limits<double>::quiet_NaN();
    // x = t - b / 3a turns it into t³ + p t + q = 0.
    const double p = (3.0 * a * c - b * b) / (3.0 * a * a);
    const double q = (2.0 * b * b * b - 9.0 * a * b * c + 27.0 * a * a * d) / (27.0 * a * a * a);
    const double shift = -b / (3.0 * a);
    const double discriminant = q * q / 4.0 + p * p * p / 27.0;
    if (discriminant >= 0.0) {
        const double root = std::sqrt(discriminant);
        return std::cbrt(-q / 2.0 + root) + std::cbrt(-q / 2.0 - root) + shift;
    }
    // Three real roots: the cube roots of Cardano's complex terms, taken
    // through their angle.
    const double radius = std::sqrt(-p / 3.0);
    const double angle = std::acos(std::clamp(3.0 * q / (2.0 * p) / radius, -1.0, 1.0));
    return 2.0 * radius * std::cos(angle / 3.0) + shift;
}

int nearestIndex(const double *values, int count, double target)
{
    int best = -1;
    double bestDistance = 0.0;
    for (int i = 0; i < count; ++i) {
        const double distance = std::fabs(values[i] - target);
        if (best < 0 || distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

int valuesWithZeroKey(const KeyedValue *records, int count, double *values)
{
    int found = 0;
    for (int i = 0; i < count; ++i) {
        if (isNearlyZero(records[i].key, kFirmwareMathTolerance))
            values[found++] = records[i].value;
    }
    return found;
}

double blendedRamp(double a, double b, double t, double linearTime, double blendTime)
{
    const double D = linearTime;
    const double B = blendTime;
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
    const Vec3 &previous = points[i > 0 ? i - 1 : i];
    const Vec3 &next = points[i + 1 < count ? i + 1 : i];
    *tangent = {next.x - previous.x, next.y - previous.y, next.z - previous.z};
    return true;
}

} // namespace FirmwareMotion
