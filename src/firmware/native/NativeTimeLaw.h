#pragma once

#include "firmware/native/NativeArcLengthGrid.h"
#include "firmware/native/NativePlannerSample.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The arc length as a function of time: one quintic per constraint-grid
// interval, meeting its two points' arc length, speed and acceleration,
// with a duration from a fixed candidate search that passes the scalar and
// axis limits. Joined, the pieces are twice continuously differentiable.
namespace FirmwareMirror::NativePlanning {

// s(tau) = sum c[k] tau^k with tau = (t - startTime) / duration in [0, 1].
struct TimePiece
{
    double startTime = 0.0;
    double duration = 0.0;
    double startArcLength = 0.0;
    double endArcLength = 0.0;
    double startSpeed = 0.0;
    double startAcceleration = 0.0;
    double endSpeed = 0.0;
    double endAcceleration = 0.0;
    std::array<double, 6> c = {0, 0, 0, 0, 0, 0};
};

// s and its first three time derivatives.
struct TimeLawState
{
    double s = 0.0;
    double speed = 0.0;
    double acceleration = 0.0;
    double jerk = 0.0;
};

// A problem found in a time piece or in the sampled plan; the planner
// answers it with a lower jerk or a correction zone.
struct PlanIssue
{
    std::int32_t code = 0;
    std::string message;
    std::int32_t attempt = 0;
    double time = 0.0;
    double arcLength = 0.0;
    double segmentStart = 0.0;
    double segmentEnd = 0.0;
    double value = 0.0;
    double limit = 0.0;
};

// The quintic of one interval for a duration T starting at startTime.
TimePiece makeTimePiece(double startTime, double duration, double s0, double s1, double v0, double a0, double v1,
                        double a1);
// At local time t, clamped to the piece; at and beyond its ends the arc
// length, speed and acceleration are exactly the ends' values.
TimeLawState evaluateTimePiece(const TimePiece &piece, double t);
// The path and axis state of a time-law state; empty where the path has no
// valid frame or a value is not finite.
std::optional<NativePlannerSample> makeSample(const NativeGeometry::NativePath &path, const TimeLawState &state,
                                              double time);
// Appends the finite roots above 1e-12 of a x^2 + b x + c, in a stable
// order: q / a first, then c / q.
void positiveQuadraticRoots(double a, double b, double c, std::vector<double> &roots);
// The piece stays within its interval, never runs backwards, keeps s'' and
// s''' within A and J, its interior speed extrema within the feed, and the
// axis velocities, accelerations and jerks within their limits.
bool isTimePieceAdmissible(const NativeGeometry::NativePath &path, const NativePathPlannerConfig &config,
                           const TimePiece &piece);

// What the candidate search of one interval carries from candidate to
// candidate.
struct TimePieceSearch
{
    const NativeGeometry::NativePath *path = nullptr;
    const NativePathPlannerConfig *config = nullptr;
    double startTime = 0.0;
    double s0 = 0.0;
    double s1 = 0.0;
    double v0 = 0.0;
    double a0 = 0.0;
    double v1 = 0.0;
    double a1 = 0.0;
    std::uint32_t evaluations = 0;
    std::uint32_t rememberedCount = 0;
    std::array<double, 6> remembered = {0, 0, 0, 0, 0, 0}; // the special candidates tried
    bool admitted = false;
    TimePiece piece; // the admitted one
};

// Tries duration T unless it is invalid, repeats a special candidate, or
// the evaluation budget is spent; special marks Tb, the acceleration
// candidate and the roots, which are remembered.
bool tryTimePiece(double T, TimePieceSearch &search, bool special = false);

// One piece per interval (intervals too short to matter are skipped); an
// interval without an admissible duration becomes a code 18 issue, and the
// step fails with the first of them after all intervals were searched.
std::optional<PlanningError> buildTimeLaw(const NativeGeometry::NativePath &path, const NativePathPlannerConfig &config,
                                          const std::vector<ConstraintPoint> &points, std::vector<TimePiece> &pieces,
                                          std::vector<PlanIssue> &issues);

} // namespace FirmwareMirror::NativePlanning
