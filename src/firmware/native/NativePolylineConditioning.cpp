/*
 * Turns contour points into a native path of straight lines and helps decide which points to keep
 * and how finely to cut long segments. conditionPolyline compares each point with the last kept
 * one, joins the survivors with lines, closes the loop if asked and lets makeNativePath judge the
 * joins. selectPolylineIndices scans greedily from an anchor, with thinningRunFits testing each
 * candidate run. subdivisionCount halves a length until pieceGridCost fits the budget. The
 * functions share no state.
 */
#include "firmware/native/NativePolylineConditioning.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace InkvaneNativePath {

namespace {

using FirmwareMirror::NativeGeometry::NativeVector2D;

double conditioningDistanceSquared(const NativePoint2D &a, const NativePoint2D &b)
{
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    return dx * dx + dy * dy;
}

NativeVector2D conditioningVector(const NativePoint2D &p)
{
    return {p.x, p.y};
}

// Whether every point after the anchor up to i stays near the chord from
// the anchor to j, and runs forward along it.
bool thinningRunFits(const NativePoint2D *points, std::size_t anchor, std::size_t i, std::size_t j,
                     double tolerance)
{
    const double cx = points[j].x - points[anchor].x;
    const double cy = points[j].y - points[anchor].y;
    const double chordSquared = cx * cx + cy * cy;
    // A chord of 1e-9 or less has no usable direction, as when the line returns to the anchor.
    // Refusing here makes the caller keep the point and avoids dividing by nearly zero.
    if (chordSquared <= 1e-18)
        return false;
    const double chord = std::sqrt(chordSquared);
    const double margin = tolerance / chord;
    double bound = -margin;
    for (std::size_t k = anchor + 1; k <= i; ++k) {
        const double px = points[k].x - points[anchor].x;
        const double py = points[k].y - points[anchor].y;
        // u is the position along the chord, 0 at the anchor and 1 at j. With j at (10, 0) from
        // the anchor and a point at (4, 0.02), u is 0.4 and the distance 0.02.
        const double u = (px * cx + py * cy) / chordSquared;
        const double distance = std::fabs(px * cy - cx * py) / chord;
        // bound is the furthest u so far. Without the backward check, points at 6 and then 3 on a
        // chord of 10 would pass with distance 0 and the reversal would be lost.
        if (u < bound - margin || u > 1.0 + margin || distance > tolerance)
            return false;
        bound = std::max(bound, u);
    }
    return true;
}

} // namespace

NativeConditioningResult conditionPolyline(const NativePoint2D *points, std::size_t count, bool closed,
                                           double duplicateTolerance,
                                           const FirmwareMirror::NativeGeometry::NativeArcLengthOptions &options)
{
    namespace geo = FirmwareMirror::NativeGeometry;
    NativeConditioningResult result;
    result.inputCount = count;
    if (!points || count == 0) {
        result.message = "Native path input is empty";
        return result;
    }
    if (!std::isfinite(duplicateTolerance) || duplicateTolerance < 0.0) {
        result.status = NativeConditioningStatus::InvalidDuplicateTolerance;
        result.message = "Native path duplicate tolerance is invalid";
        return result;
    }
    const double toleranceSquared = duplicateTolerance * duplicateTolerance;
    std::vector<NativePoint2D> kept;
    kept.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const NativePoint2D &p = points[i];
        // Must come before the distance test: a NaN distance compares false there, so a NaN point
        // after the first would be dropped silently instead of refused.
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
            result.status = NativeConditioningStatus::NonFinitePoint;
            result.message = "Native path input contains a non-finite point";
            return result;
        }
        if (kept.empty() || conditioningDistanceSquared(kept.back(), p) > toleranceSquared)
            kept.push_back(p);
    }
    const auto tooFew = [&result]() {
        result.status = NativeConditioningStatus::TooFewPoints;
        result.message = "Native path input has fewer than two distinct points";
        return result;
    };
    if (kept.size() < 2) {
        result.distinctCount = kept.size();
        return tooFew();
    }
    // Dropping the repeat lets the closing line below end exactly on the first point: a square
    // given as five points becomes four points, three lines and the closing one.
    if (closed && conditioningDistanceSquared(kept.front(), kept.back()) <= toleranceSquared)
        kept.pop_back();
    result.distinctCount = kept.size();
    if (kept.size() < 2)
        return tooFew();

    std::vector<geo::NativeSegment> lines;
    lines.reserve(kept.size());
    for (std::size_t i = 0; i + 1 < kept.size(); ++i)
        lines.emplace_back(geo::makeNativeLine(conditioningVector(kept[i]), conditioningVector(kept[i + 1])));
    if (closed && conditioningDistanceSquared(kept.back(), kept.front()) > toleranceSquared)
        lines.emplace_back(geo::makeNativeLine(conditioningVector(kept.back()), conditioningVector(kept.front())));
    result.segmentCount = lines.size();
    if (lines.empty()) {
        result.status = NativeConditioningStatus::TooFewPoints;
        result.message = "Native path input did not produce any drawable segment";
        return result;
    }

    geo::NativeClosure closure;
    closure.mode = closed ? 1 : 0;
    geo::NativePath path = geo::makeNativePath(std::move(lines), {}, closure, options);
    if (!path.segments.empty() && std::isfinite(path.totalLength) && path.totalLength > 0.0
        && path.status != geo::NativeGeometryStatus::Disconnected) {
        result.status = NativeConditioningStatus::Success;
        result.message = "success";
        result.path = std::move(path);
        return result;
    }
    result.status = NativeConditioningStatus::PathRejected;
    result.message = path.message.empty() ? std::string("Native path construction produced an unusable path")
                                          : path.message;
    return result;
}

NativeConditioningResult conditionPolyline(const std::vector<NativePoint2D> &points, bool closed,
                                           double duplicateTolerance,
                                           const FirmwareMirror::NativeGeometry::NativeArcLengthOptions &options)
{
    return conditionPolyline(points.data(), points.size(), closed, duplicateTolerance, options);
}

std::vector<std::uint64_t> selectPolylineIndices(const NativePoint2D *points, std::size_t count,
                                                 const NativeThinningOptions &options)
{
    std::vector<std::uint64_t> keep;
    if (!points || count == 0)
        return keep;
    keep.push_back(0);
    if (count == 1)
        return keep;

    double tolerance = 0.0;
    if (std::isfinite(options.simplifyTolerance))
        tolerance = std::max(options.simplifyTolerance, 0.0);
    const double radius = (std::isfinite(options.simplifyDuplicateTolerance)
                           && options.simplifyDuplicateTolerance > 0.0)
        ? options.simplifyDuplicateTolerance
        : 0.0;
    const double radiusSquared = radius * radius;
    // j - anchor is at least 2 in the loop, so a smaller limit would retain every point tested.
    // Because the length test comes first, the limit also bounds the scan in thinningRunFits to
    // runLimit - 1 points.
    const std::uint64_t runLimit = std::max<std::uint64_t>(options.simplifyMaxRun, 2);

    std::size_t anchor = 0;
    for (std::size_t i = 1; i + 1 < count; ++i) {
        // The anchor stays put, so skipped points still count towards the run length and are part
        // of a later point's scan.
        if (radius > 0.0 && conditioningDistanceSquared(points[anchor], points[i]) < radiusSquared)
            continue;
        const std::size_t j = i + 1;
        const bool retain = tolerance == 0.0 || j - anchor > runLimit
            || !thinningRunFits(points, anchor, i, j, tolerance);
        if (retain) {
            keep.push_back(i);
            anchor = i;
        }
    }
    const std::size_t last = count - 1;
    // The last point replaces a kept neighbour within the radius rather than joining it; the size
    // test protects index 0, which must stay first.
    if (radius > 0.0 && keep.size() >= 2
        && conditioningDistanceSquared(points[keep.back()], points[last]) < radiusSquared) {
        keep.back() = last;
    } else {
        keep.push_back(last);
    }
    return keep;
}

std::uint64_t pieceGridCost(double halfLength, double spacing)
{
    if (halfLength <= spacing)
        return 3;
    std::uint64_t p = 2;
    const std::uint64_t limit = std::uint64_t(1) << 20;
    // Half-length 5 with spacing 1 steps p through 2, 4 and 8, for a cost of 17. The negated test
    // keeps doubling on NaN, and the cap ends the loop.
    while (p < limit && !(halfLength <= static_cast<double>(p) * spacing))
        p *= 2;
    return 2 * p + 1;
}

std::uint64_t subdivisionCount(double length, double spacing, std::uint64_t gridBudget)
{
    std::uint64_t r = 1;
    for (int doubling = 0; doubling < 12; ++doubling) {
        // Length 10000, spacing 1 and budget 6000: 8 pieces have half-length 625, p 1024 and cost
        // 2049, the first to fit 3000; 4 pieces cost 4097. After twelve doublings 4096 is returned
        // with its cost untested.
        if (pieceGridCost(length / static_cast<double>(r) / 2.0, spacing) <= gridBudget / 2)
            return r;
        r *= 2;
    }
    return r;
}

} // namespace InkvaneNativePath
