#pragma once

#include "planning/native/geometry/NativePath.h"

#include <cstdint>
#include <optional>
#include <string>

class QTransform;

namespace FiberInkvane::NativeGeometry {

// code 0: preserved; 1: bad centre or radii; 2: projective transform;
// 3: transform not finite; 4: the geometry refused the shape.
struct SemanticEllipseResult
{
    std::int32_t code = 0;
    std::string message;
    std::optional<NativePath> path; // only for code 0
};

// A scene's ellipse or circle shape as one exact closed arc, never
// approximated by curves or polylines. Keeps no state and never throws.
SemanticEllipseResult preserveSemanticEllipse(NativeVec2 center, double radiusX, double radiusY,
                                              const QTransform &sceneTransform, std::uint64_t sourceId);

} // namespace FiberInkvane::NativeGeometry
