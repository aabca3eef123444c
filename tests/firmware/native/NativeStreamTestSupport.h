#pragma once

#include "firmware/native/NativePlannerSample.h"
#include "firmware/native/NativePlannerSettings.h"
#include "firmware/native/NativePoint2D.h"
#include "firmware/native/NativeStepCommand.h"
#include "firmware/native/NativeStreamConfig.h"

#include <cmath>
#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

// Sinks, configurations and contours for the tests of the native path
// streaming. The firmware head's configuration is written out here from its
// rules, not taken from the code that builds it.
namespace NativeStreamTest {

using InkvaneNativePath::NativePoint2D;
using InkvaneNativePath::NativeStepCommand;

constexpr double kStepsPerMm = 69.44444444444444;
constexpr double kPi = 3.14159265358979323846;

// Records every command; refuses those that `refuse` picks (by call number,
// from 0), then goes on taking the rest.
struct CommandLog
{
    std::vector<NativeStepCommand> commands;
    std::uint64_t calls = 0;
    std::int64_t refuseCall = -1; // this call only
    std::int64_t refuseFrom = -1; // this call and every later one
    // Refuses commands that end within this distance of refuseNear.
    double refuseRadius = -1.0;
    NativePoint2D refuseNear;

    static bool sink(const NativeStepCommand &command, void *user)
    {
        auto *log = static_cast<CommandLog *>(user);
        const std::int64_t call = std::int64_t(log->calls++);
        if (call == log->refuseCall || (log->refuseFrom >= 0 && call >= log->refuseFrom))
            return false;
        if (log->refuseRadius >= 0.0
            && std::hypot(command.endX - log->refuseNear.x, command.endY - log->refuseNear.y) <= log->refuseRadius)
            return false;
        log->commands.push_back(command);
        return true;
    }
};

inline std::int32_t stepsOf(double mm) { return std::int32_t(std::round(mm * kStepsPerMm)); }

inline bool sameCommand(const NativeStepCommand &a, const NativeStepCommand &b)
{
    return a.dx == b.dx && a.dy == b.dy && a.durationUs == b.durationUs && a.meanSpeed == b.meanSpeed
        && a.speedRatio == b.speedRatio && a.endX == b.endX && a.endY == b.endY && a.first == b.first
        && a.sourceIndex == b.sourceIndex;
}

// As the native firmware head configures a cut (the machine's default cut
// limits and position error), with the test's queue answers instead of the
// head's queue: room always, half a second queued.
inline InkvaneNativePath::NativeStreamConfig firmwareHeadStreamConfig(double cutSpeed, const NativePoint2D &start,
                                                                      bool smoothing = true)
{
    const double A = 3000;
    const double J = 30000;
    InkvaneNativePath::NativeStreamConfig c;
    c.planner = InkvaneNativePath::defaultPlannerSettings(cutSpeed, 0.005, cutSpeed, A, J);
    c.planner.maxGridPoints = c.planner.maxOutputSamples = 320;
    c.planner.maxGridSpacing = 4.0;
    c.planner.contactLimit = 128;
    c.planner.maxProfileIterations = 6;
    c.planner.cornerTolerance = 0.02;
    c.planner.limitCornersBySegmentLength = true;
    const float e = 0.08f;
    const double N = std::cbrt(16.0 * double(e) * double(e) * J);
    double T = std::sqrt(N / J);
    if (N / T > A)
        T = N / A;
    c.planner.maxCornerVelocityJump = N;
    c.planner.smoothingTimeSquares = 2 * T * T;
    c.planner.smoothingErrorBound = e;
    if (smoothing) {
        c.smoothingWindow1 = c.smoothingWindow2 = T;
        c.resamplePeriod = 0.001;
    }
    c.simplifyTolerance = 0.01;
    c.simplifyDuplicateTolerance = 0.02;
    c.segmentCap = 64;
    c.stepsPerMmX = c.stepsPerMmY = kStepsPerMm;
    c.startStepX = stepsOf(start.x);
    c.startStepY = stepsOf(start.y);
    c.queueRoom = [] { return std::uint64_t(1); };
    c.queuedTime = [] { return 0.5; };
    c.maxQueuedTime = 1.0;
    c.firstChunkByLength = true;
    c.firstChunkMinPoints = 2;
    c.firstChunkMinLength = 5.0;
    return c;
}

// A straight-line contour of `count` points `spacing` apart along x.
inline std::vector<NativePoint2D> straightContour(std::size_t count, double spacing, double y = 10.0)
{
    std::vector<NativePoint2D> points;
    for (std::size_t i = 0; i < count; ++i)
        points.push_back({10.0 + spacing * double(i), y});
    return points;
}

// A contour turning by `turnDegrees` at every point, the turn reversing
// every `reverseEvery` points.
inline std::vector<NativePoint2D> windingContour(std::size_t count, double segment, double turnDegrees,
                                                 std::size_t reverseEvery)
{
    std::vector<NativePoint2D> points{{100.0, 100.0}};
    double heading = 0.0;
    double turn = turnDegrees * kPi / 180.0;
    for (std::size_t i = 1; i < count; ++i) {
        if (reverseEvery != 0 && i % reverseEvery == 0)
            turn = -turn;
        heading += turn;
        points.push_back({points.back().x + segment * std::cos(heading), points.back().y + segment * std::sin(heading)});
    }
    return points;
}

// 2 to 5,000 points of 0.05 to 20 mm: winding runs, zigzags with sharp
// reversals, and near-duplicate points; the same seed gives the same contour.
inline std::vector<NativePoint2D> seededContour(std::uint64_t seed, std::size_t maxPoints = 5000)
{
    std::mt19937_64 generator(seed);
    const auto uniform = [&](double lo, double hi) { return lo + (hi - lo) * double(generator() >> 11) * 0x1p-53; };
    const std::size_t count = seed % 4 == 0 ? 2 + std::size_t(generator() % 8)
                                            : 2 + std::size_t(generator() % (maxPoints - 1));
    // Segment lengths drawn on a log scale, within a range of this contour's
    // own; long segments only on contours short enough to cut within
    // seconds of test time (some 20 m at most).
    const double shortest = std::exp(uniform(std::log(0.05), std::log(5.0)));
    const double longest =
        std::max(shortest, std::min({20.0, 20000.0 / double(count), shortest * std::exp(uniform(0.0, std::log(40.0)))}));
    std::vector<NativePoint2D> points{{uniform(0, 300), uniform(0, 300)}};
    double heading = uniform(-kPi, kPi);
    while (points.size() < count) {
        const double style = uniform(0, 1);
        const NativePoint2D &last = points.back();
        if (style < 0.08) {
            // Near-duplicates: within and just beyond the thinning radius.
            const double r = uniform(0, 1) < 0.5 ? 1e-8 : uniform(0.001, 0.03);
            points.push_back({last.x + r * std::cos(heading), last.y + r * std::sin(heading)});
            continue;
        }
        if (style < 0.2)
            heading += kPi - uniform(0.0, 0.4); // zigzag reversal
        else
            heading += uniform(-0.6, 0.6);
        const double length = std::exp(uniform(std::log(shortest), std::log(longest)));
        points.push_back({last.x + length * std::cos(heading), last.y + length * std::sin(heading)});
    }
    return points;
}

// The points a streamer keeps: each farther than the tolerance from the
// one kept before it.
inline std::vector<NativePoint2D> keptPoints(const std::vector<NativePoint2D> &points, double tolerance)
{
    std::vector<NativePoint2D> kept;
    for (const NativePoint2D &p : points) {
        if (kept.empty() || std::hypot(p.x - kept.back().x, p.y - kept.back().y) > tolerance)
            kept.push_back(p);
    }
    return kept;
}

inline double distanceToSegment(const NativePoint2D &q, const NativePoint2D &a, const NativePoint2D &b)
{
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double l2 = dx * dx + dy * dy;
    const double u = l2 > 0 ? std::fmin(std::fmax(((q.x - a.x) * dx + (q.y - a.y) * dy) / l2, 0.0), 1.0) : 0.0;
    return std::hypot(q.x - (a.x + u * dx), q.y - (a.y + u * dy));
}

inline double distanceToPolyline(const NativePoint2D &q, const std::vector<NativePoint2D> &polyline)
{
    double best = std::hypot(q.x - polyline[0].x, q.y - polyline[0].y);
    for (std::size_t i = 1; i < polyline.size(); ++i)
        best = std::fmin(best, distanceToSegment(q, polyline[i - 1], polyline[i]));
    return best;
}

inline FirmwareMirror::NativePlanning::NativePlannerSample sampleAt(double t, double arc, double x, double y,
                                                                    std::uint64_t index = 0)
{
    FirmwareMirror::NativePlanning::NativePlannerSample s;
    s.time = t;
    s.arcLength = arc;
    s.x = x;
    s.y = y;
    s.primitiveIndex = index;
    return s;
}

} // namespace NativeStreamTest
