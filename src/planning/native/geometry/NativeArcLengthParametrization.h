#pragma once

#include "planning/native/geometry/NativePrimitive.h"
#include "planning/native/geometry/NativePrimitiveEvaluation.h"

#include <cstdint>
#include <vector>

namespace FiberInkvane::NativeGeometry {

struct NativeArcLengthOptions
{
    double absoluteTolerance = 1e-9; // mm, finite and > 0
    double relativeTolerance = 1e-10; // finite and >= 0
    std::int32_t maxDepth = 20; // compared as unsigned
    double maxParameterStep = 0.03125; // in (0, 1]
    std::int32_t maxRefinementDepth = 8; // compared as unsigned
};

// Exact equality of all five fields (NaN never equal).
bool operator==(const NativeArcLengthOptions &a, const NativeArcLengthOptions &b);
inline bool operator!=(const NativeArcLengthOptions &a, const NativeArcLengthOptions &b) { return !(a == b); }

struct NativeArcLengthEntry
{
    double parameter = 0.0;
    double arcLength = 0.0;
    double speed = 0.0; // |dP/dt|
};

// The map between a primitive's parameter and its arc length: a table of
// rows from (0, 0) to exactly (1, totalLength), read through monotone cubic
// Hermite interpolation. Lines and circle arcs keep two rows and answer in
// closed form. Lookups never fail: out-of-range and NaN inputs are clamped.
class NativeArcLengthParametrization
{
public:
    // Throws std::invalid_argument for bad options, checked before any work.
    NativeArcLengthParametrization(const NativePrimitive &primitive, const NativeArcLengthOptions &options);

    // |dP/dt|, 0 where that is not finite.
    double speedAt(double t) const;
    // Five-point Gauss-Legendre length over [a, b], never negative.
    double gaussLength(double a, double b) const;
    double adaptiveLength(double a, double b, double whole, std::uint32_t depth, double tolerance) const;

    double arcLengthAt(double t) const;
    double parameterAt(double s) const;
    NativePrimitiveSample evaluateAtArcLength(double s) const;

    NativePrimitive primitive;
    NativeArcLengthOptions options;
    std::vector<NativeArcLengthEntry> table;
    double totalLength = 0.0;

private:
    bool isClosedForm() const;
    void appendLeaves(double a, double b, double whole, std::uint32_t depth, double &running);
    void refineTable();
};

} // namespace FiberInkvane::NativeGeometry
