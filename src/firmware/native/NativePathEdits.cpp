/*
 * Derives new paths from existing ones: a span between two arc lengths, a transformed copy, a copy
 * with one join replaced, or two paths linked by a bridge. The sources are never changed. Span
 * extraction gathers the overlapped segments as pieces, recovers the joins between them and then
 * assembles the result. Arc-length tables are reused where the primitive is unchanged and rebuilt
 * where it is cut or transformed. Start lengths are summed again whenever the segment list
 * changes.
 */
#include "firmware/native/NativePathEdits.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace FirmwareMirror::NativeGeometry {

namespace {

// One segment of the span under construction. The source index lets the join step check that
// consecutive pieces were neighbours on the source path.
struct NativeSpanPiece
{
    NativeSegment segment;
    NativeArcLengthSegment arc;
    std::size_t source = 0;
};

NativeSpanResult spanFailure(NativeGeometryStatus code, std::string message)
{
    NativeSpanResult r;
    r.code = code;
    r.message = std::move(message);
    return r;
}

// Here w and f are the cut's start and end parameters, applied linearly to the source range. A
// range of 10 to 20 cut from 0.25 to 0.75 becomes 12.5 to 17.5; with w and f swapped it runs from
// 17.5 to 12.5.
NativeSourceProvenance spanCutProvenance(NativeSourceProvenance p, double w, double f)
{
    if (p.hasRange) {
        // Both values are read before rangeStart is overwritten, because rangeEnd is computed from
        // them too.
        const double start = p.rangeStart;
        const double width = p.rangeEnd - p.rangeStart;
        p.rangeStart = start + w * width;
        p.rangeEnd = start + f * width;
    } else if (p.sourceKind == 0) {
        p.hasRange = true;
        p.rangeStart = w;
        p.rangeEnd = f;
    }
    return p;
}

// The piece of segment k between the path arc lengths from and to (from >
// to runs it backwards). False when the piece would be degenerate.
bool spanAppendPiece(const NativePath &path, std::size_t k, double from, double to,
                     std::vector<NativeSpanPiece> &pieces)
{
    const NativeSegment &source = path.segments[k];
    const NativeArcLengthSegment &arc = path.arcSegments[k];
    const double start = path.startLengths[k];
    // Exact comparison works because the caller computes a segment's end with the same expression.
    // An uncut segment keeps its primitive, provenance and table as they are. A backwards piece
    // starts at the far end, so it is always cut anew.
    if (from == start && to == start + arc.length) {
        pieces.push_back({source, arc, k});
        return true;
    }
    const double w = parameterAtArcLength(arc, from - start);
    const double f = parameterAtArcLength(arc, to - start);
    NativeSpanPiece piece;
    piece.segment = NativeSegment(subPrimitive(source.primitive, w, f),
                                  spanCutProvenance(source.provenance, w, f));
    // The cut primitive runs over its own 0 to 1 parameter, so the source's table no longer fits
    // it.
    piece.arc = makeArcLengthSegment(piece.segment.primitive, path.arcLengthOptions);
    piece.source = k;
    // The same test as in path validation, needed here because the finished span is not validated
    // again.
    if (piece.arc.options.absoluteTolerance >= piece.arc.length)
        return false;
    pieces.push_back(std::move(piece));
    return true;
}

// Every overlap of [lo, hi] with a segment, in segment order (or backwards).
bool spanCollectRun(const NativePath &path, double lo, double hi, bool backwards,
                    std::vector<NativeSpanPiece> &pieces)
{
    const std::size_t n = path.segments.size();
    for (std::size_t step = 0; step < n; ++step) {
        // With three segments a backwards run visits 2, 1, 0. Counting steps upwards avoids
        // decrementing an unsigned index below zero.
        const std::size_t k = backwards ? n - 1 - step : step;
        const double start = path.startLengths[k];
        const double end = start + path.arcSegments[k].length;
        const double a = std::max(start, lo);
        const double b = std::min(end, hi);
        // Segments that merely touch the interval are skipped. With lengths 2, 3 and 5 and the
        // interval [2, 6], segment 0 meets it only at 2, segment 1 is taken whole and segment 2 is
        // cut from 5 to 6.
        if (!(b > a))
            continue;
        if (!(backwards ? spanAppendPiece(path, k, b, a, pieces) : spanAppendPiece(path, k, a, b, pieces)))
            return false;
    }
    return true;
}

// The source joins between the pieces of one run; false when two pieces are
// not neighbours on the source path.
bool spanJoinRun(const NativePath &path, const std::vector<NativeSpanPiece> &pieces, std::size_t first,
                 std::size_t last, bool backwards, std::vector<NativeJoin> &joins)
{
    for (std::size_t i = first + 1; i < last; ++i) {
        const std::size_t previous = pieces[i - 1].source;
        const std::size_t current = pieces[i].source;
        // A join is stored under the lower of its two segment indices, whichever way the run goes:
        // going back from segment 2 to 1 uses join 1.
        const std::size_t lower = backwards ? current : previous;
        if ((backwards ? previous : current) != lower + 1 || lower >= path.joins.size())
            return false;
        joins.push_back(path.joins[lower]);
    }
    return true;
}

} // namespace

// When s0 is below s1 the span runs forwards. Otherwise a closed path continues forwards through
// the seam, and an open path is traversed backwards.
NativeSpanResult extractArcLengthSpan(const NativePath &path, double s0, double s1)
{
    if (path.segments.empty())
        return spanFailure(NativeGeometryStatus::EmptyPath, "Cannot extract a span from an empty native path");
    if (!std::isfinite(s0) || !std::isfinite(s1))
        return spanFailure(NativeGeometryStatus::NonFiniteSpan, "Arc-length span boundaries must be finite");

    const double total = path.totalLength;
    // The slack grows with the path so that rounding in long sums is tolerated: 2^-45 is about
    // 2.8e-14, giving about 2.8e-11 for a total of 1000. The tolerance wins when it is larger.
    const double e = std::max(effectiveArcLengthOptions(path.arcLengthOptions).absoluteTolerance,
                              std::ldexp(1.0, -45) * std::max(total, 1.0));
    if (s0 < -e || s0 > total + e || s1 < -e || s1 > total + e)
        return spanFailure(NativeGeometryStatus::SpanOutsidePath, "Arc-length span boundary is outside the native path");
    // Positions within the slack outside the path are pulled onto its ends.
    const double h = std::clamp(s0, 0.0, std::max(total, 0.0));
    const double g = std::clamp(s1, 0.0, std::max(total, 0.0));
    // Checked after the boundaries, so a span outside an invalid path reports SpanOutsidePath
    // rather than the path's own status.
    if (path.status != NativeGeometryStatus::Valid)
        return spanFailure(path.status, path.message);

    const bool closed = path.closure.mode == 1;
    double usable = std::fabs(g - h);
    // On a closed path of length 10, going from 8 to 3 covers 10 - 8 + 3 = 5. Equal positions mean
    // zero length, not a full lap; a full lap is 0 to 10.
    if (closed)
        usable = h < g ? g - h : (h > g ? total - h + g : 0.0);
    if (usable <= e)
        return spanFailure(NativeGeometryStatus::ZeroLengthSpan, "Arc-length span has zero usable length");

    const NativeSpanResult topologyLost = spanFailure(NativeGeometryStatus::TopologyNotPreserved,
                                                      "Native span extraction could not preserve segment topology");
    if (path.arcSegments.size() != path.segments.size() || path.startLengths.size() != path.segments.size())
        return topologyLost;

    std::vector<NativeSpanPiece> pieces;
    std::vector<NativeJoin> joins;
    if (h < g) {
        if (!spanCollectRun(path, h, g, false, pieces) || !spanJoinRun(path, pieces, 0, pieces.size(), false, joins))
            return topologyLost;
    } else if (closed) {
        if (!spanCollectRun(path, h, total, false, pieces))
            return topologyLost;
        // Marks where the pieces after the seam begin. The two runs are joined separately because
        // the seam is not stored among the interior joins.
        const std::size_t firstRun = pieces.size();
        if (!spanCollectRun(path, 0.0, g, false, pieces))
            return topologyLost;
        if (!spanJoinRun(path, pieces, 0, firstRun, false, joins))
            return topologyLost;
        // A span that starts at the very end or stops at the very start has only one run, so it
        // does not cross the seam.
        if (firstRun > 0 && firstRun < pieces.size()) {
            if (pieces[firstRun - 1].source != path.segments.size() - 1 || pieces[firstRun].source != 0)
                return topologyLost;
            joins.push_back(path.closure.seam);
        }
        if (!spanJoinRun(path, pieces, firstRun, pieces.size(), false, joins))
            return topologyLost;
    } else {
        // The bounds are swapped because the collector expects the lower one first; the flag
        // restores the direction of travel.
        if (!spanCollectRun(path, g, h, true, pieces) || !spanJoinRun(path, pieces, 0, pieces.size(), true, joins))
            return topologyLost;
    }
    if (pieces.empty() || joins.size() + 1 != pieces.size())
        return topologyLost;

    // Closure and status keep their defaults, so the span is open and Valid even when it covers a
    // whole closed path.
    NativePath span;
    span.segments.reserve(pieces.size());
    span.arcSegments.reserve(pieces.size());
    for (NativeSpanPiece &piece : pieces) {
        span.segments.push_back(piece.segment);
        span.arcSegments.push_back(std::move(piece.arc));
    }
    span.joins = std::move(joins);
    span.arcLengthOptions = path.arcLengthOptions;
    accumulateLengths(span);
    // The rebuilt tables may measure a little less than the requested length, so the sum is
    // checked again.
    if (span.totalLength <= e)
        return spanFailure(NativeGeometryStatus::Degenerate, "Extracted native span is degenerate");

    NativeSpanResult r;
    r.code = NativeGeometryStatus::Valid;
    r.message = "Native arc-length span extracted exactly";
    r.path = std::move(span);
    return r;
}

// Goes through the full builder, since a transform can change lengths and with them the tables,
// the start lengths and the status.
NativePath transformNativePath(const NativePath &path, const NativeAffineTransform &transform)
{
    std::vector<NativeSegment> segments;
    segments.reserve(path.segments.size());
    for (const NativeSegment &segment : path.segments)
        segments.emplace_back(transformPrimitive(segment.primitive, transform), segment.provenance);
    return makeNativePath(std::move(segments), path.joins, path.closure, path.arcLengthOptions);
}

// Nothing is rebuilt or validated again: joins carry no geometry, and the path's status does not
// depend on their intent or stop policy.
std::optional<NativePath> withInteriorJoin(const NativePath &path, std::size_t index, const NativeJoin &join)
{
    if (index >= path.joins.size())
        return std::nullopt;
    NativePath copy = path;
    copy.joins[index] = join;
    return copy;
}

// The prototype supplies only the closure and the arc-length options. Its options must equal those
// of both paths, because their tables are reused unchanged.
std::optional<NativePath> concatenateNativePaths(const NativePath &prototype, const NativePath &a,
                                                 const NativeSegment &bridge, const NativePath &b,
                                                 const NativeJoin &joinA, const NativeJoin &joinB)
{
    if (a.segments.empty() || b.segments.empty() || a.arcSegments.size() != a.segments.size()
        || b.arcSegments.size() != b.segments.size() || prototype.arcLengthOptions != a.arcLengthOptions
        || prototype.arcLengthOptions != b.arcLengthOptions)
        return std::nullopt;

    NativePath joined;
    joined.segments = a.segments;
    joined.segments.push_back(bridge);
    joined.segments.insert(joined.segments.end(), b.segments.begin(), b.segments.end());
    // The order must follow the segments. Paths of 3 and 2 segments give 6 with the bridge, and 2
    // + 2 + 1 = 5 joins.
    joined.joins = a.joins;
    joined.joins.push_back(joinA);
    joined.joins.push_back(joinB);
    joined.joins.insert(joined.joins.end(), b.joins.begin(), b.joins.end());
    joined.closure = prototype.closure;
    joined.arcLengthOptions = prototype.arcLengthOptions;
    joined.arcSegments = a.arcSegments;
    joined.arcSegments.push_back(makeArcLengthSegment(bridge.primitive, prototype.arcLengthOptions));
    joined.arcSegments.insert(joined.arcSegments.end(), b.arcSegments.begin(), b.arcSegments.end());
    accumulateLengths(joined);
    // A bridge that does not meet its neighbours still yields a path, with the problem in its
    // status, so a present result is not necessarily a valid one.
    validateNativePath(joined);
    return joined;
}

} // namespace FirmwareMirror::NativeGeometry
