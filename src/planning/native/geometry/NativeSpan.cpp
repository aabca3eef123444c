/*
 * Cuts the stretch between two arc lengths out of a path and builds a new open path from it.
 * extractSpan checks and clamps the boundaries, then nativeSpanCollect lists the touched segments
 * in travel order as pieces. Each piece adds a segment and its table, and each piece after the
 * first also adds the join that leads to it. Positions stay in path arc lengths until a cut piece
 * is converted to segment parameters. A failing step returns a result without a path, and the
 * finished path is moved into the result last.
 */
#include "planning/native/geometry/NativeSpan.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <exception>
#include <vector>

namespace FiberInkvane::NativeGeometry {

namespace {

// One segment's share of the span. lo and hi stay ascending for a backwards piece too; only the
// flag tells the direction.
struct NativeSpanPiece
{
    std::size_t segment = 0;
    double lo = 0.0; // path arc lengths, lo < hi
    double hi = 0.0;
    bool backwards = false;
    bool acrossSeam = false; // first piece of the pass after the seam
};

constexpr const char *kNativeSpanTopologyMessage = "Native span extraction could not preserve segment topology";

NativeSpanResult nativeSpanFailure(NativeGeometryCode code, const std::string &message)
{
    NativeSpanResult result;
    result.code = code;
    result.message = message;
    return result;
}

// Used both to collect pieces and to recognise whole segments, so an unclipped piece has hi
// exactly equal to this end.
double nativeSpanSegmentEnd(const NativePath &path, std::size_t i)
{
    return path.segmentStarts[i] + path.parametrizations[i].totalLength;
}

// Expects boundaries already clamped to the path and one start and one table per segment, since it
// indexes both without checks.
std::vector<NativeSpanPiece> nativeSpanCollect(const NativePath &path, double a, double b)
{
    std::vector<NativeSpanPiece> pieces;
    const std::size_t count = path.segments.size();
    const double length = path.totalLength;
    const auto forwardPass = [&](double from, double to, bool afterSeam) {
        bool first = true;
        for (std::size_t i = 0; i < count; ++i) {
            const double u = path.segmentStarts[i];
            const double v = nativeSpanSegmentEnd(path, i);
            // Overlap of the segment with the range. Segments 0 to 10 and 10 to 25 with a span
            // from 4 to 12 give the pieces 4 to 10 and 10 to 12.
            const double lo = std::max(u, from);
            const double hi = std::min(v, to);
            // Only pieces of positive length: a seam span that starts at
            // the very end, or ends at the very start, gives an empty pass.
            if (hi > lo) {
                pieces.push_back({i, lo, hi, false, afterSeam && first});
                first = false;
            }
        }
    };

    if (a < b) {
        forwardPass(a, b, false);
    } else if (path.isClosed()) {
        // With length 25, a = 20 and b = 5 this collects 20 to 25 and then 0 to 5.
        forwardPass(a, length, false);
        // Without a piece before the seam the span does not cross it, so the second pass must not
        // be marked as following it.
        const bool firstPassGavePieces = !pieces.empty();
        forwardPass(0.0, b, firstPassGavePieces);
    } else {
        // Counts down from the last segment, so the pieces come out in travel order. From 12 back
        // to 4 over segments 0 to 10 and 10 to 25, the pieces are 10 to 12 and then 4 to 10.
        for (std::size_t i = count; i-- > 0;) {
            const double u = path.segmentStarts[i];
            const double v = nativeSpanSegmentEnd(path, i);
            const double hi = std::min(v, a);
            const double lo = std::max(u, b);
            if (hi > lo)
                pieces.push_back({i, lo, hi, true, false});
        }
    }
    return pieces;
}

} // namespace

NativeSpanResult extractSpan(const NativePath &path, double startArcLength, double endArcLength)
{
    if (path.segments.empty())
        return nativeSpanFailure(NativeGeometryCode::EmptyPath, "Cannot extract a span from an empty native path");
    if (!std::isfinite(startArcLength) || !std::isfinite(endArcLength))
        return nativeSpanFailure(NativeGeometryCode::NonFiniteBoundary, "Arc-length span boundaries must be finite");
    const double length = path.totalLength;
    // The slack grows with the length, as rounding does, but never falls below the path's own
    // tolerance. For length 1000 the first term is about 2.8e-11.
    const double slack = std::max(0x1p-45 * std::max(length, 1.0), path.arcLengthOptions.absoluteTolerance);
    if (startArcLength < -slack || startArcLength > length + slack || endArcLength < -slack
        || endArcLength > length + slack)
        return nativeSpanFailure(NativeGeometryCode::BoundaryOutside,
                                 "Arc-length span boundary is outside the native path");
    // Boundaries outside by no more than the slack move onto the path's ends. The inner std::max
    // keeps the clamp's range valid for a negative length.
    const double a = std::clamp(startArcLength, 0.0, std::max(length, 0.0));
    const double b = std::clamp(endArcLength, 0.0, std::max(length, 0.0));
    // A path that carries a failure passes on its own code and message, but only after the
    // boundary errors above.
    if (path.statusCode != NativeGeometryCode::Ok)
        return nativeSpanFailure(path.statusCode, path.statusMessage);

    // Equal boundaries on a closed path leave this at 0, so they mean an empty span and not a full
    // turn. With length 25, a = 20 and b = 5 it is 10.
    double usable = 0.0;
    if (!path.isClosed())
        usable = std::fabs(b - a);
    else if (a < b)
        usable = b - a;
    else if (a > b)
        usable = length - a + b;
    if (usable <= slack)
        return nativeSpanFailure(NativeGeometryCode::ZeroLengthSpan, "Arc-length span has zero usable length");

    if (path.segmentStarts.size() != path.segments.size()
        || path.parametrizations.size() != path.segments.size())
        return nativeSpanFailure(NativeGeometryCode::TopologyFailure, kNativeSpanTopologyMessage);

    const std::vector<NativeSpanPiece> pieces = nativeSpanCollect(path, a, b);
    NativePath result;
    // Constructors and containers used below can throw; the catch turns that into a failure code,
    // as callers expect a result and no exception.
    try {
        for (std::size_t p = 0; p < pieces.size(); ++p) {
            const NativeSpanPiece &piece = pieces[p];
            const std::size_t i = piece.segment;
            const double u = path.segmentStarts[i];
            const double v = nativeSpanSegmentEnd(path, i);
            const NativeArcLengthParametrization &source = path.parametrizations[i];

            if (p > 0) {
                // joins[k] lies between segments k and k + 1, so forward travel takes the previous
                // segment's index and backward travel the current one. Pieces that are not
                // neighbours have no join to copy, and the span fails.
                const std::size_t previous = pieces[p - 1].segment;
                if (piece.acrossSeam)
                    result.joins.push_back(path.seamJoin);
                else if (!piece.backwards && i == previous + 1)
                    result.joins.push_back(path.joins[previous]);
                else if (piece.backwards && i + 1 == previous)
                    result.joins.push_back(path.joins[i]);
                else
                    return nativeSpanFailure(NativeGeometryCode::TopologyFailure, kNativeSpanTopologyMessage);
            }

            // Exact comparison works because an unclipped piece copies u and v unchanged. A whole
            // segment run backwards still goes through subPrimitive, which has to reverse it.
            if (!piece.backwards && piece.lo == u && piece.hi == v) {
                result.segments.push_back(path.segments[i]);
                result.parametrizations.push_back(source);
                continue;
            }
            // w is the parameter where travel enters the segment and x the one where it leaves.
            // The table counts from the segment's own start: for a segment starting at 10, the
            // backwards piece 10 to 12 looks up 2 for w and 0 for x.
            const double w = piece.backwards ? source.parameterAt(piece.hi - u) : source.parameterAt(piece.lo - u);
            const double x = piece.backwards ? source.parameterAt(piece.lo - u) : source.parameterAt(piece.hi - u);
            const NativeSegment segment(subPrimitive(path.segments[i].primitive, w, x),
                                        remapProvenance(path.segments[i].provenance, w, x));
            NativeArcLengthParametrization parametrization(segment.primitive, path.arcLengthOptions);
            // A cut piece no longer than the tolerance fails the whole span; it is not skipped,
            // because its neighbours would then lack a shared join.
            if (parametrization.options.absoluteTolerance >= parametrization.totalLength)
                return nativeSpanFailure(NativeGeometryCode::TopologyFailure, kNativeSpanTopologyMessage);
            result.segments.push_back(segment);
            result.parametrizations.push_back(std::move(parametrization));
        }
    } catch (const std::exception &) {
        return nativeSpanFailure(NativeGeometryCode::TopologyFailure, kNativeSpanTopologyMessage);
    }

    // An open chain of n segments has n - 1 joins. This also catches a span for which no piece was
    // collected.
    if (result.segments.empty() || result.segments.size() != result.parametrizations.size()
        || result.segments.size() != result.joins.size() + 1)
        return nativeSpanFailure(NativeGeometryCode::TopologyFailure, kNativeSpanTopologyMessage);

    try {
        // The result is open even when the input is closed, so its seam join is only a default
        // value.
        result.closure = NativeClosure::Open;
        result.seamJoin = NativeJoin{};
        result.arcLengthOptions = path.arcLengthOptions;
        result.updateArcLengthOffsets();
        result.statusCode = NativeGeometryCode::Ok;
        result.statusMessage.clear();
    } catch (const std::exception &) {
        return nativeSpanFailure(NativeGeometryCode::TopologyFailure, "Native span construction failed");
    }
    // The earlier test used the requested boundaries; this one uses the length of the path
    // actually built.
    if (result.totalLength <= slack)
        return nativeSpanFailure(NativeGeometryCode::Degenerate, "Extracted native span is degenerate");

    NativeSpanResult success;
    success.code = NativeGeometryCode::Ok;
    success.message = "Native arc-length span extracted exactly";
    success.path = std::move(result);
    return success;
}

} // namespace FiberInkvane::NativeGeometry
