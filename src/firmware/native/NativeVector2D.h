#pragma once

#include <cmath>

// The exact geometry that the mirror of the firmware's native planner works
// on. Plain C++ on purpose: the planner and its streamer run on pool threads
// and are compiled without Qt, as the firmware is.
namespace FirmwareMirror::NativeGeometry {

// A point or a vector of the plane, in millimetres.
struct NativeVector2D
{
    double x = 0.0;
    double y = 0.0;
};

inline NativeVector2D operator+(NativeVector2D a, NativeVector2D b) { return {a.x + b.x, a.y + b.y}; }
inline NativeVector2D operator-(NativeVector2D a, NativeVector2D b) { return {a.x - b.x, a.y - b.y}; }
inline NativeVector2D operator-(NativeVector2D a) { return {-a.x, -a.y}; }
inline NativeVector2D operator*(double k, NativeVector2D a) { return {k * a.x, k * a.y}; }
inline NativeVector2D operator*(NativeVector2D a, double k) { return {a.x * k, a.y * k}; }
inline NativeVector2D operator/(NativeVector2D a, double k) { return {a.x / k, a.y / k}; }
inline bool operator==(NativeVector2D a, NativeVector2D b) { return a.x == b.x && a.y == b.y; }
inline bool operator!=(NativeVector2D a, NativeVector2D b) { return !(a == b); }

inline double dot2d(NativeVector2D a, NativeVector2D b) { return a.x * b.x + a.y * b.y; }
// a.x b.y - b.x a.y: positive when b lies to the left of a.
inline double cross2d(NativeVector2D a, NativeVector2D b) { return a.x * b.y - b.x * a.y; }
// Euclidean length without intermediate overflow or underflow.
inline double norm2d(NativeVector2D a) { return std::hypot(a.x, a.y); }

} // namespace FirmwareMirror::NativeGeometry
