#pragma once

#include <cmath>

namespace FiberInkvane::NativeGeometry {

// A point or a vector in millimetres.
struct NativeVec2
{
    double x = 0.0;
    double y = 0.0;
};

inline NativeVec2 operator+(NativeVec2 a, NativeVec2 b) { return {a.x + b.x, a.y + b.y}; }
inline NativeVec2 operator-(NativeVec2 a, NativeVec2 b) { return {a.x - b.x, a.y - b.y}; }
inline NativeVec2 operator-(NativeVec2 a) { return {-a.x, -a.y}; }
inline NativeVec2 operator*(double k, NativeVec2 a) { return {k * a.x, k * a.y}; }
inline NativeVec2 operator*(NativeVec2 a, double k) { return {k * a.x, k * a.y}; }
inline NativeVec2 operator/(NativeVec2 a, double k) { return {a.x / k, a.y / k}; }
// Floating-point equality per coordinate: -0 equals 0, NaN equals nothing.
inline bool operator==(NativeVec2 a, NativeVec2 b) { return a.x == b.x && a.y == b.y; }
inline bool operator!=(NativeVec2 a, NativeVec2 b) { return !(a == b); }

inline double dot(NativeVec2 a, NativeVec2 b) { return a.x * b.x + a.y * b.y; }
// a.x b.y - b.x a.y: positive when b turns counter-clockwise from a.
inline double cross(NativeVec2 a, NativeVec2 b) { return a.x * b.y - b.x * a.y; }
// hypot(x, y), so that no intermediate square overflows.
inline double vectorLength(NativeVec2 v) { return std::hypot(v.x, v.y); }
inline bool isFinite(double v) { return std::isfinite(v); }
inline bool isFinite(NativeVec2 v) { return std::isfinite(v.x) && std::isfinite(v.y); }

// The shared argument check of the geometry's constructors: returns the value
// when finite, else throws std::invalid_argument with the message.
double requireFinite(double value, const char *message);
NativeVec2 requireFinite(NativeVec2 value, const char *message);

} // namespace FiberInkvane::NativeGeometry
