/*
 * Finds out which source path each routed polygon stands for and returns the exact source geometry
 * in routed order, reversed or with a new start where the polygon asks for it. routeNativePaths
 * checks its input, builds the reversal and length tables of the sources, and matches each polygon
 * against each source in both directions. It then looks for a one-to-one assignment and accepts it
 * only if no other exists. Last, it picks the forward or reversed path and has rotateClosedPath
 * move the start of closed ones. Any failure returns a result holding one error and no paths.
 */
#include "planning/native/routing/NativePathRouting.h"

#include "planning/native/geometry/NativeSpan.h"
#include "planning/native/routing/NativeResultText.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <exception>
#include <functional>

namespace FiberInkvane::NativeGeometry {

namespace {

NativePathRouting routingFailure(NativePathRoutingErrorCode code, std::uint64_t routed = kNoIndex,
                                 std::uint64_t source = kNoIndex)
{
    NativePathRouting result;
    result.errors.push_back(NativePathRoutingError{code, routed, source});
    return result;
}

// The finiteness tests matter because an infinite tolerance would pass a plain comparison.
// maxDeviation must be above zero, while the other tolerances may be zero.
bool routingOptionsValid(const NativePathRoutingOptions &o)
{
    const auto nonNegative = [](double v) { return std::isfinite(v) && v >= 0.0; };
    return std::isfinite(o.maxDeviation) && o.maxDeviation > 0.0 && nonNegative(o.closureTolerance)
        && nonNegative(o.lengthAbsoluteTolerance) && nonNegative(o.lengthRelativeTolerance) && o.maxSamples >= 3
        && o.samplesPerSegment >= 8 && o.refinementIterations >= 8;
}

// An open path is reversed in one go by extracting the span from its end to its start. A closed
// one is rebuilt from single reversed segments, so that its closure and seam survive.
std::optional<NativePath> routingReversal(const NativePath &source)
{
    if (!source.isClosed()) {
        NativeSpanResult span = extractSpan(source, source.totalLength, 0.0);
        if (span.code != NativeGeometryCode::Ok || !span.path)
            return std::nullopt;
        return std::move(*span.path);
    }
    try {
        std::vector<NativeSegment> segments;
        segments.reserve(source.segments.size());
        for (std::size_t i = source.segments.size(); i-- > 0;) {
            const NativePath single({source.segments[i]}, {}, NativeClosure::Open, NativeJoin{},
                                    NativeArcLengthOptions{});
            const NativeSpanResult span = extractSpan(single, single.totalLength, 0.0);
            // One segment in must give one segment out, or the reversed joins would no longer line
            // up with the segments.
            if (span.code != NativeGeometryCode::Ok || !span.path || span.path->segments.size() != 1)
                return std::nullopt;
            segments.push_back(span.path->segments.front());
        }
        // Segments A, B, C with joins AB, BC become C, B, A with joins BC, AB. The seam still lies
        // between A and C, so it is carried over unchanged.
        const std::vector<NativeJoin> joins(source.joins.rbegin(), source.joins.rend());
        return NativePath(segments, joins, source.closure, source.seamJoin, NativeArcLengthOptions{});
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

bool routedPolygonFinite(const QPolygonF &polygon)
{
    for (const QPointF &p : polygon) {
        if (!std::isfinite(p.x()) || !std::isfinite(p.y()))
            return false;
    }
    return true;
}

} // namespace

std::string routingErrorCodeName(NativePathRoutingErrorCode code)
{
    // There is no default case, so a compiler that warns about unhandled enum values can point out
    // a new code. Values outside the enum reach the fallback.
    switch (code) {
    case NativePathRoutingErrorCode::None: return "None";
    case NativePathRoutingErrorCode::InvalidOptions: return "InvalidOptions";
    case NativePathRoutingErrorCode::CountMismatch: return "CountMismatch";
    case NativePathRoutingErrorCode::EmptySourcePath: return "EmptySourcePath";
    case NativePathRoutingErrorCode::DegenerateSourcePath: return "DegenerateSourcePath";
    case NativePathRoutingErrorCode::EmptyRoutedPolygon: return "EmptyRoutedPolygon";
    case NativePathRoutingErrorCode::InvalidRoutedPolygon: return "InvalidRoutedPolygon";
    case NativePathRoutingErrorCode::NonFiniteRoutedCoordinate: return "NonFiniteRoutedCoordinate";
    case NativePathRoutingErrorCode::MissingGeometryMatch: return "MissingGeometryMatch";
    case NativePathRoutingErrorCode::AmbiguousOrientation: return "AmbiguousOrientation";
    case NativePathRoutingErrorCode::AssignmentConflict: return "AssignmentConflict";
    case NativePathRoutingErrorCode::AmbiguousAssignment: return "AmbiguousAssignment";
    case NativePathRoutingErrorCode::ExactTransformationFailed: return "ExactTransformationFailed";
    }
    return "UnknownFailure";
}

std::string NativePathRoutingError::toString() const
{
    return "NativePathRoutingError{code=" + routingErrorCodeName(code) + ",routed=" + resultIndexText(routed)
        + ",source=" + resultIndexText(source) + "}";
}

std::string NativePathRouting::toString() const
{
    // Validity is not stored here but read from the absence of errors, so an empty result with no
    // errors prints as valid.
    std::string text = "NativePathRouting{valid=" + resultFlagText(errors.empty())
        + ",paths=" + std::to_string(paths.size()) + ",matches=" + std::to_string(matches.size()) + ",errors=[";
    for (std::size_t i = 0; i < errors.size(); ++i) {
        if (i > 0)
            text += ",";
        text += errors[i].toString();
    }
    return text + "]}";
}

std::optional<NativePath> rotateClosedPath(const NativePath &path, double offset, double maxDeviation)
{
    // Offsets this close to either end leave the path as it is, as a cut there would produce a
    // sliver of a segment. With maxDeviation 0.01 and a length of 40, an offset of 0.03 or 39.97
    // lies within 0.04 and changes nothing.
    const double length = path.totalLength;
    const double tolerance = std::max(length > 1.0 ? std::ldexp(length, -43) : std::ldexp(1.0, -43),
                                      4.0 * maxDeviation);
    if (offset <= tolerance || length - offset <= tolerance)
        return path;
    const NativeSpanResult first = extractSpan(path, offset, length);
    const NativeSpanResult second = extractSpan(path, 0.0, offset);
    if (first.code != NativeGeometryCode::Ok || second.code != NativeGeometryCode::Ok || !first.path
        || !second.path)
        return std::nullopt;

    // The part after the cut comes first, then the part before it. The old seam becomes an inner
    // join between the two, which keeps the joins one fewer than the segments.
    std::vector<NativeSegment> segments = first.path->segments;
    segments.insert(segments.end(), second.path->segments.begin(), second.path->segments.end());
    std::vector<NativeJoin> joins = first.path->joins;
    joins.push_back(path.seamJoin);
    joins.insert(joins.end(), second.path->joins.begin(), second.path->joins.end());

    // A cut on a segment boundary keeps the join that stood there as the new seam.
    NativeJoin seam;
    // joins[k - 1] stands where segment k starts. On a square of side 10 cut at 10, k = 1 matches
    // and joins[0] becomes the seam; a cut inside a segment keeps the default join.
    for (std::size_t k = 1; k < path.segmentStarts.size(); ++k) {
        if (std::abs(path.segmentStarts[k] - offset) <= tolerance) {
            seam = path.joins[k - 1];
            break;
        }
    }
    try {
        return NativePath(segments, joins, NativeClosure::Closed, seam, NativeArcLengthOptions{});
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

NativePathRouting routeNativePaths(const std::vector<NativePath> &sources, const QList<QPolygonF> &routed,
                                   const NativePathRoutingOptions &options)
{
    using Code = NativePathRoutingErrorCode;
    if (!routingOptionsValid(options))
        return routingFailure(Code::InvalidOptions);
    // The assignment is one to one, so the counts must agree; the later steps rely on a square
    // candidate table.
    if (std::size_t(routed.size()) != sources.size())
        return routingFailure(Code::CountMismatch);
    // Nothing to route is a success, with no paths and no errors.
    if (sources.empty())
        return NativePathRouting{};

    for (std::size_t j = 0; j < sources.size(); ++j) {
        if (sources[j].segments.empty())
            return routingFailure(Code::EmptySourcePath, kNoIndex, j);
        // A source no longer than the allowed deviation could not be told from a point when
        // matching.
        if (!std::isfinite(sources[j].totalLength) || sources[j].totalLength <= options.maxDeviation)
            return routingFailure(Code::DegenerateSourcePath, kNoIndex, j);
    }
    for (int i = 0; i < routed.size(); ++i) {
        const QPolygonF &polygon = routed[i];
        if (polygon.isEmpty())
            return routingFailure(Code::EmptyRoutedPolygon, std::uint64_t(i));
        if (!routedPolygonFinite(polygon))
            return routingFailure(Code::NonFiniteRoutedCoordinate, std::uint64_t(i));
        const QPointF d = polygon.last() - polygon.first();
        // A closed polygon repeats its first point at the end, so a triangle has four points: A,
        // B, C, A. An open one needs two.
        const bool closed = std::hypot(d.x(), d.y()) <= options.closureTolerance;
        if (polygon.size() < (closed ? 4 : 2))
            return routingFailure(Code::InvalidRoutedPolygon, std::uint64_t(i));
    }

    // Made once per source, as each reversal is compared with every polygon and may later be
    // returned itself.
    std::vector<NativePath> reversals;
    reversals.reserve(sources.size());
    for (std::size_t j = 0; j < sources.size(); ++j) {
        std::optional<NativePath> reversal = routingReversal(sources[j]);
        if (!reversal)
            return routingFailure(Code::ExactTransformationFailed, kNoIndex, j);
        reversals.push_back(std::move(*reversal));
    }
    // Built after the vectors stop growing: the tables point at their paths.
    std::vector<NativePathLengthTables> forwardTables;
    std::vector<NativePathLengthTables> reverseTables;
    for (std::size_t j = 0; j < sources.size(); ++j) {
        forwardTables.push_back(buildLengthTables(sources[j]));
        reverseTables.push_back(buildLengthTables(reversals[j]));
    }

    const std::size_t count = sources.size();
    // Indexed by polygon, then by source; an empty entry means that pair does not match.
    std::vector<std::vector<std::optional<NativeRouteCandidate>>> candidates(
        count, std::vector<std::optional<NativeRouteCandidate>>(count));
    for (std::size_t i = 0; i < count; ++i) {
        const QPolygonF &polygon = routed[int(i)];
        for (std::size_t j = 0; j < count; ++j) {
            const NativeRouteMatch forward = matchRoutedPolygon(sources[j], forwardTables[j], polygon, options);
            const NativeRouteMatch backward = matchRoutedPolygon(reversals[j], reverseTables[j], polygon, options);
            // A polygon that fits a source both ways leaves the direction open, so the whole
            // routing fails instead of picking one.
            if (forward.valid && backward.valid)
                return routingFailure(Code::AmbiguousOrientation, i, j);
            if (forward.valid)
                candidates[i][j] = NativeRouteCandidate{false, forward.startOffset};
            else if (backward.valid)
                candidates[i][j] = NativeRouteCandidate{true, backward.startOffset};
        }
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (std::none_of(candidates[i].begin(), candidates[i].end(), [](const auto &c) { return c.has_value(); }))
            return routingFailure(Code::MissingGeometryMatch, i);
    }

    // owner[j] is the polygon that currently holds source j.
    std::vector<std::uint64_t> owner(count, kNoIndex);
    std::vector<bool> visited;
    // Finds a source for polygon k, moving earlier owners to other sources if needed. If polygon 0
    // fits sources 0 and 1 but polygon 1 only 0, polygon 0 first takes 0; polygon 1 then claims it
    // and polygon 0 moves to 1. The visited marks keep the recursion from asking for the same
    // source twice.
    const std::function<bool(std::size_t)> augment = [&](std::size_t k) {
        for (std::size_t j = 0; j < count; ++j) {
            if (!candidates[k][j] || visited[j])
                continue;
            visited[j] = true;
            if (owner[j] == kNoIndex || augment(std::size_t(owner[j]))) {
                owner[j] = k;
                return true;
            }
        }
        return false;
    };
    for (std::size_t k = 0; k < count; ++k) {
        visited.assign(count, false);
        // If no chain of moves frees a source for k, no complete assignment exists. The error
        // names the polygon at which the search got stuck, though others may share in the
        // conflict.
        if (!augment(k))
            return routingFailure(Code::AssignmentConflict, k);
    }
    std::vector<std::size_t> assigned(count);
    // Each polygon was placed and the counts are equal, so every source has an owner and the
    // inversion fills the whole table.
    for (std::size_t j = 0; j < count; ++j)
        assigned[std::size_t(owner[j])] = j;

    // Another complete assignment exists exactly when the graph of possible
    // switches between sources has a cycle.
    std::vector<std::vector<std::size_t>> edges(count);
    for (std::size_t i = 0; i < count; ++i) {
        for (std::size_t j = 0; j < count; ++j) {
            // An edge from the polygon's own source to another one it also fits. Two polygons that
            // both fit sources 0 and 1 give 0 to 1 and 1 to 0, a cycle, so they could swap.
            if (j != assigned[i] && candidates[i][j])
                edges[assigned[i]].push_back(j);
        }
    }
    // 0 is unseen, 1 is on the current walk and 2 is finished. Meeting a 1 closes a cycle, while a
    // 2 has been explored without finding one and is not entered again.
    std::vector<int> colour(count, 0);
    const std::function<bool(std::size_t)> hasCycle = [&](std::size_t node) {
        colour[node] = 1;
        for (const std::size_t next : edges[node]) {
            if (colour[next] == 1)
                return true;
            if (colour[next] == 0 && hasCycle(next))
                return true;
        }
        colour[node] = 2;
        return false;
    };
    for (std::size_t j = 0; j < count; ++j) {
        if (colour[j] == 0 && hasCycle(j))
            return routingFailure(Code::AmbiguousAssignment);
    }

    NativePathRouting result;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t s = assigned[i];
        const NativeRouteCandidate c = *candidates[i][s];
        // A copy, so sources and reversals stay intact. An open path is returned whole; only
        // closed ones have a start to move.
        NativePath path = c.reversed ? reversals[s] : sources[s];
        if (path.isClosed()) {
            std::optional<NativePath> rotated = rotateClosedPath(path, c.startOffset, options.maxDeviation);
            if (!rotated)
                return routingFailure(Code::ExactTransformationFailed, i, s);
            path = std::move(*rotated);
        }
        // The offset of a reversed match is measured along the reversal and is converted to the
        // source's own direction: on a length of 40, a start at 10 becomes 30. On a closed source
        // a result within four deviations of the end is the seam itself and becomes 0, matching
        // the margin in rotateClosedPath. An open reversed path starting at 0 keeps 40, the
        // source's end.
        double sourceOffset = c.startOffset;
        if (c.reversed) {
            const double length = sources[s].totalLength;
            sourceOffset = length - c.startOffset;
            if (sources[s].isClosed() && length - sourceOffset <= 4.0 * options.maxDeviation)
                sourceOffset = 0.0;
        }
        result.paths.push_back(std::move(path));
        // Paths and matches are pushed together in polygon order, so entry i of both belongs to
        // routed polygon i.
        result.matches.push_back(NativePathRoutingMatch{i, s, i, c.reversed, sourceOffset});
    }
    return result;
}

} // namespace FiberInkvane::NativeGeometry
