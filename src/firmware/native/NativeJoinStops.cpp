/*
 * Sorts the interior joins of a path, and the seam of a closed one, into places where the motion
 * stops, places where it slows down and places that need neither. analyzeJoins handles each join
 * by its continuity and returns at the first one it cannot accept. For a C0 corner without a stop
 * request it asks cornerCapSpeed for a speed, and an empty answer turns the corner into a stop.
 * The seam follows the joins, and the stops are sorted and thinned last, so after an error the
 * lists may be partly filled and unsorted.
 */
#include "firmware/native/NativeJoinStops.h"

#include "firmware/native/NativePath.h"

#include <algorithm>
#include <cmath>

namespace FirmwareMirror::NativePlanning {

namespace {

using NativeGeometry::NativeContinuity;
using NativeGeometry::NativeJoin;
using NativeGeometry::NativeJoinAnalysis;

bool joinRequestsStop(const NativeJoin &join)
{
    return join.intent == NativeGeometry::PreserveCorner || join.intent == NativeGeometry::PreserveCusp
        || join.stopPolicy == NativeGeometry::MustStop;
}

// The last primitive has no following start length, so the path's total length ends it.
double joinPrimitiveLength(const NativeGeometry::NativePath &path, std::size_t i)
{
    const double end = i + 1 < path.startLengths.size() ? path.startLengths[i + 1] : path.totalLength;
    return end - path.startLengths[i];
}

// The corner's speed limit, or nothing when the corner must be a stop.
std::optional<double> cornerCapSpeed(const NativeJoinAnalysis &report, double shorterLength,
                                     const NativePathPlannerConfig &config)
{
    const double deviation = config.cornerDeviation;
    const double theta = report.angle;
    // An angle of 0 means straight on and gives c = 1, which returns the feed below; a full
    // reversal gives c = 0 and has to stop. Both ends are cut off before the division by 1 - c.
    const double c = std::cos(theta / 2.0);
    if (deviation <= 0.0 || !std::isfinite(theta) || c <= 1e-6)
        return std::nullopt;
    if (1.0 - c <= 1e-12)
        return config.feed;
    const double A = scalarAcceleration(config);
    // Speed on an arc of radius deviation * c / (1 - c), which rounds the corner at that distance,
    // with lateral acceleration A. For 90 degrees, c = 0.707; deviation 0.01 and A = 1000 give
    // sqrt(24.1), about 4.9.
    double v = std::sqrt(deviation * A * c / (1.0 - c));
    if (!std::isfinite(v))
        v = config.feed;
    if (config.limitCornerByLength && shorterLength > 0.0 && theta > 1e-12) {
        // Treats the turn as spread over the shorter neighbour, a radius of shorterLength / theta.
        // Length 0.1 and angle 0.5 give radius 0.2, and with A = 1000 a speed of about 14.1.
        const double byLength = std::sqrt(A * shorterLength / theta);
        if (std::isfinite(byLength))
            v = std::min(v, byLength);
        if (config.filterTimeSquared > 0.0 && config.contourErrorTolerance > 0.0) {
            const double byContour = std::sqrt((shorterLength / theta) * 24.0 * config.contourErrorTolerance
                                               / config.filterTimeSquared);
            if (std::isfinite(byContour))
                v = std::min(v, byContour);
        }
    }
    // A setting of exactly 0 selects the velocity change A allows in one sampling period; a
    // negative one switches this limit off. Passing the corner at speed v changes the velocity
    // vector by 2 * v * sin(theta / 2).
    const double jump = config.cornerVelocityJump == 0.0 ? A * config.samplingPeriod : config.cornerVelocityJump;
    const double halfSine = std::sin(theta / 2.0);
    if (jump > 0.0 && halfSine > 1e-12)
        v = std::min(v, jump / (2.0 * halfSine));
    if (v < 0.001 * config.feed)
        return std::nullopt;
    return std::min(v, config.feed);
}

} // namespace

std::optional<PlanningError> analyzeJoins(const NativeGeometry::NativePath &path,
                                          const NativePathPlannerConfig &config,
                                          std::vector<double> &anchors, std::vector<CornerCap> &caps)
{
    anchors.clear();
    caps.clear();
    const NativeGeometry::NativeJoinTolerances tolerances{1e-7, 1e-6, 1e-7, 1e-6};
    const std::vector<NativeJoinAnalysis> reports = NativeGeometry::analyzeInteriorJoins(path, tolerances);
    for (std::size_t i = 0; i < reports.size(); ++i) {
        const NativeJoinAnalysis &report = reports[i];
        // Report i belongs to the join between segments i and i + 1, so it lies where segment i +
        // 1 starts.
        const double s = path.startLengths[i + 1];
        switch (report.continuity) {
        case NativeContinuity::Disconnected:
            return planningError(2, 10, "Native path contains a disconnected interior join", s);
        case NativeContinuity::Degenerate:
            // A degenerate join is still accepted when it is unbroken and its angle is finite and
            // within tolerance; it then counts as smooth.
            if (report.broken || !std::isfinite(report.angle) || report.angle > config.angleTolerance)
                return planningError(2, 11, "Native path contains a degenerate interior join", s);
            if (joinRequestsStop(report.join))
                anchors.push_back(s);
            break;
        case NativeContinuity::C0:
            if (joinRequestsStop(report.join)) {
                anchors.push_back(s);
            } else {
                const double shorter = std::min(joinPrimitiveLength(path, i), joinPrimitiveLength(path, i + 1));
                if (const std::optional<double> cap = cornerCapSpeed(report, shorter, config))
                    caps.push_back({s, *cap});
                else
                    anchors.push_back(s);
            }
            break;
        case NativeContinuity::G1:
            // Curvature may jump at a G1 join, and lateral acceleration with it at any speed above
            // zero, so it is a stop even without a request.
            anchors.push_back(s);
            break;
        case NativeContinuity::G2:
        case NativeContinuity::G3:
            if (joinRequestsStop(report.join))
                anchors.push_back(s);
            break;
        }
    }

    if (path.closure.mode == 1) {
        const double L = path.totalLength;
        const std::optional<NativeJoinAnalysis> seam = NativeGeometry::analyzeSeam(path, tolerances);
        if (!seam || seam->continuity == NativeContinuity::Disconnected)
            return planningError(2, 10, "Closed native path has a disconnected seam", L);
        // Unlike an interior join, a degenerate seam gets no angle test and is refused outright.
        if (seam->continuity == NativeContinuity::Degenerate)
            return planningError(2, 11, "Closed native path has a degenerate seam", L);
        const bool sharp = seam->continuity == NativeContinuity::C0 || seam->continuity == NativeContinuity::G1
            || joinRequestsStop(seam->join);
        if (sharp) {
            if (config.boundaryMode == 1)
                return planningError(3, 13, "Periodic closed motion requires a G2/G3 seam without a stop directive", L);
            // Both arc lengths are the same point of the closed path, so the motion has to rest at
            // its start and its end.
            anchors.push_back(0.0);
            anchors.push_back(L);
            const double tolerance = config.absoluteTolerance;
            if (std::fabs(config.startSpeed) > tolerance || std::fabs(config.endSpeed) > tolerance
                || std::fabs(config.startAcceleration) > tolerance || std::fabs(config.endAcceleration) > tolerance)
                return planningError(3, 12, "A sharp closed seam requires zero start/end velocity and acceleration", L);
        }
    }

    std::sort(anchors.begin(), anchors.end());
    std::size_t kept = 0;
    for (std::size_t i = 0; i < anchors.size(); ++i) {
        // Compares with the last kept anchor, not the previous entry: of 0, 0.6e-12 and 1.2e-12
        // the first and third stay.
        if (kept == 0 || std::fabs(anchors[i] - anchors[kept - 1]) > 1e-12)
            anchors[kept++] = anchors[i];
    }
    anchors.resize(kept);
    return std::nullopt;
}

} // namespace FirmwareMirror::NativePlanning
