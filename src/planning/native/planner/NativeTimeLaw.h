#pragma once

#include "planning/native/geometry/NativePath.h"
#include "planning/native/planner/NativePlanGrid.h"
#include "planning/native/planner/NativePlanStatus.h"
#include "planning/native/planner/NativePlannerConfig.h"

#include <array>
#include <optional>
#include <vector>

// Motion in time: between consecutive constraint points a quintic in time
// that meets both states exactly; only its duration is searched for.
namespace FiberInkvane::NativePlanning {

struct NativeTimePiece
{
    double startTime = 0.0;
    double duration = 0.0;
    double startArcLength = 0.0;
    double endArcLength = 0.0;
    double startSpeed = 0.0;
    double startAcceleration = 0.0;
    double endSpeed = 0.0;
    double endAcceleration = 0.0;
    std::array<double, 6> coefficients{}; // of s in u = local time / duration
};

struct NativeScalarState
{
    double arcLength = 0.0;
    double speed = 0.0;
    double acceleration = 0.0;
    double jerk = 0.0;
};

// The quintic Hermite piece joining (s0, v0, a0) to (s1, v1, a1) in duration.
NativeTimePiece makeTimePiece(double startTime, double duration, double s0, double s1, double v0, double a0,
                              double v1, double a1);
// The state at local time tau; outside [0, duration] the end state, with the
// jerk of the nearer end.
NativeScalarState evaluatePiece(const NativeTimePiece &piece, double tau);
// The path sample of a scalar state at a time; nothing when the geometry
// or a derived axis value cannot be evaluated.
std::optional<NativePlannerSample> evaluateKinematics(const NativeGeometry::NativePath &path,
                                                      const NativeScalarState &state, double time);
bool checkPiece(const NativeGeometry::NativePath &path, const NativePathPlannerConfig &config,
                const NativeTimePiece &piece);
// Appends the finite roots above 1e-12 of a x² + b x + c = 0.
void quadraticRoots(double a, double b, double c, std::vector<double> &roots);
// Findings are the intervals no duration could be found for.
NativeStageResult buildQuinticTimeLaw(const NativeGeometry::NativePath &path, const NativePathPlannerConfig &config,
                                     const std::vector<NativeConstraintPoint> &points,
                                     std::vector<NativeTimePiece> &pieces, std::vector<NativePlanFailure> &findings);

} // namespace FiberInkvane::NativePlanning
