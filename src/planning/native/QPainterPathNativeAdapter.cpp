/*
 * Converts a QPainterPath into native paths, one for each subpath that has segments. convert walks
 * the elements, collects lines and cubics in a pending list, and hands that list to finishSubpath
 * when a MoveTo starts a new subpath and again at the end. finishSubpath decides whether the
 * contour is closed and builds the path. Conversion is all or nothing: the first error returns a
 * fresh result that holds only that error, without the paths built so far.
 */
#include "planning/native/QPainterPathNativeAdapter.h"

#include <QPainterPath>

#include <cmath>
#include <stdexcept>

namespace FiberInkvane::NativePlanning {

namespace geo = FiberInkvane::NativeGeometry;

namespace {

using AdapterCode = QPainterPathAdapterErrorCode;

// kNone marks an error that has no element or subpath to point at, so it is printed as a word and
// not as a huge number.
std::string adapterIndexText(std::uint64_t index)
{
    return index == QPainterPathAdapterError::kNone ? std::string("none") : std::to_string(index);
}

bool adapterOptionValid(double value)
{
    return std::isfinite(value) && value >= 0.0;
}

// Records the index of the painter element, so that a segment can be traced back to its origin in
// the QPainterPath.
geo::NativeSegment adapterSegment(const geo::NativePrimitive &primitive, std::uint64_t element)
{
    geo::NativeSegmentProvenance provenance;
    provenance.sourceElement = element;
    return geo::NativeSegment(primitive, provenance);
}

geo::NativeVec2 adapterPoint(const QPainterPath::Element &element)
{
    return {element.x, element.y};
}

bool adapterFinite(const QPainterPath::Element &element)
{
    return std::isfinite(element.x) && std::isfinite(element.y);
}

} // namespace

std::string errorCodeName(QPainterPathAdapterErrorCode code)
{
    switch (code) {
    case AdapterCode::InvalidClosureTolerance:
        return "InvalidClosureTolerance";
    case AdapterCode::MissingInitialMoveTo:
        return "MissingInitialMoveTo";
    case AdapterCode::NonFiniteCoordinate:
        return "NonFiniteCoordinate";
    case AdapterCode::IncompleteCubic:
        return "IncompleteCubic";
    case AdapterCode::ExpectedCurveData:
        return "ExpectedCurveData";
    case AdapterCode::UnexpectedCurveData:
        return "UnexpectedCurveData";
    case AdapterCode::UnsupportedElementType:
        return "UnsupportedElementType";
    case AdapterCode::NativeGeometryRejected:
        return "NativeGeometryRejected";
    }
    // Reached only by a value outside the listed enumerators, since each listed case returns.
    return "UnknownError";
}

std::string QPainterPathAdapterError::toString() const
{
    return "QPainterPathAdapterError{code=" + errorCodeName(code) + ",element=" + adapterIndexText(element)
        + ",subpath=" + adapterIndexText(subpath) + "}";
}

std::string QPainterPathNativeAdapter::toString(const QPainterPathNativeAdapter &result)
{
    std::string text = "QPainterPathNativeAdapter{valid=";
    text += result.isValid() ? "true" : "false";
    text += ",paths=" + std::to_string(result.paths.size()) + ",errors=[";
    for (std::size_t i = 0; i < result.errors.size(); ++i) {
        if (i > 0)
            text += ",";
        text += result.errors[i].toString();
    }
    return text + "]}";
}

QPainterPathNativeAdapter QPainterPathNativeAdapter::errorResult(QPainterPathAdapterErrorCode code,
                                                                 std::uint64_t element, std::uint64_t subpath)
{
    QPainterPathNativeAdapter result;
    result.errors.push_back({code, element, subpath});
    return result;
}

// Builds one path from the pending segments and empties the list for the next subpath. Returns
// false if the geometry classes throw invalid_argument; other exceptions pass through. Nothing
// pending counts as success, so consecutive MoveTo elements add no path.
bool QPainterPathNativeAdapter::finishSubpath(std::vector<geo::NativeSegment> &pending, geo::NativeVec2 start,
                                              geo::NativeVec2 current,
                                              const QPainterPathNativeAdapterOptions &options,
                                              std::vector<geo::NativePath> &paths)
{
    if (pending.empty())
        return true;
    double gap = geo::vectorLength(current - start);
    try {
        // Snapping applies only to gaps too wide for the closure tolerance but within the snap
        // distance. With tolerance 0.001 and snap distance 0.05, a gap of 0.02 is snapped, 0.0005
        // is closed without moving a point, and 0.1 stays open.
        if (options.closureSnapDistance > 0.0 && options.closureTolerance < gap
            && gap <= options.closureSnapDistance) {
            geo::NativeSegment &last = pending.back();
            if (const auto *line = std::get_if<geo::NativeLine>(&last.primitive)) {
                // Moving the end of a line that begins this close to the start would leave a tiny
                // or zero-length segment, so such a line is kept and the gap remains.
                if (geo::vectorLength(line->start - start) > options.closureSnapDistance) {
                    // The new line is built before the assignment replaces the old one, so reading
                    // through the pointer into the variant is still valid. The provenance is left
                    // untouched.
                    last.primitive = geo::NativeLine(line->start, start);
                    gap = 0.0;
                }
            } else if (const auto *cubic = std::get_if<geo::NativeCubicBezier>(&last.primitive)) {
                const auto &p = cubic->controlPoints;
                // Only the end point moves. The inner control points stay, so the direction at the
                // end of the curve may change slightly.
                last.primitive = geo::NativeCubicBezier(p[0], p[1], p[2], start);
                gap = 0.0;
            }
        }
        // A successful snap has set the gap to 0, which satisfies any valid tolerance.
        const geo::NativeClosure closure =
            gap <= options.closureTolerance ? geo::NativeClosure::Closed : geo::NativeClosure::Open;
        paths.emplace_back(pending, std::vector<geo::NativeJoin>{}, closure, geo::NativeJoin{},
                           geo::NativeArcLengthOptions{1e-9, 1e-10, 20, 0.03125, 8});
    } catch (const std::invalid_argument &) {
        return false;
    }
    pending.clear();
    return true;
}

QPainterPathNativeAdapter QPainterPathNativeAdapter::convert(const QPainterPath &path,
                                                             const QPainterPathNativeAdapterOptions &options)
{
    constexpr std::uint64_t none = QPainterPathAdapterError::kNone;
    if (!adapterOptionValid(options.closureTolerance) || !adapterOptionValid(options.closureSnapDistance)
        || !adapterOptionValid(options.moveToBridgeDistance))
        return errorResult(AdapterCode::InvalidClosureTolerance, none, none);
    const int count = path.elementCount();
    // An empty painter path is not an error: the result has neither paths nor errors.
    if (count == 0)
        return {};
    if (path.elementAt(0).type != QPainterPath::MoveToElement)
        return errorResult(AdapterCode::MissingInitialMoveTo, 0, none);

    QPainterPathNativeAdapter result;
    std::vector<geo::NativeSegment> pending;
    geo::NativeVec2 start;
    geo::NativeVec2 current;
    std::uint64_t subpath = none;
    std::uint64_t firstElement = 0;

    // Each case advances i itself, because a cubic takes three elements and the others take one.
    for (int i = 0; i < count;) {
        const QPainterPath::Element element = path.elementAt(i);
        const std::uint64_t index = static_cast<std::uint64_t>(i);
        if (!adapterFinite(element))
            return errorResult(AdapterCode::NonFiniteCoordinate, index, subpath);
        const geo::NativeVec2 point = adapterPoint(element);
        try {
            switch (element.type) {
            case QPainterPath::MoveToElement:
                if (i == 0) {
                    start = current = point;
                    subpath = 0;
                } else {
                    // A short jump can be bridged by a line so that the contour continues. start
                    // and firstElement keep their values, so closure is still measured from the
                    // original start.
                    const double d = geo::vectorLength(point - current);
                    if (!pending.empty() && options.moveToBridgeDistance > 0.0 && d <= options.moveToBridgeDistance) {
                        // Jumps up to 1e-9 add no segment, and current stays put so that the next
                        // segment joins the previous one exactly.
                        if (d > 1e-9) {
                            pending.push_back(adapterSegment(geo::NativeLine(current, point), index));
                            current = point;
                        }
                    } else {
                        if (!finishSubpath(pending, start, current, options, result.paths))
                            return errorResult(AdapterCode::NativeGeometryRejected, firstElement, subpath);
                        start = current = point;
                        firstElement = index;
                        // Counts each MoveTo that is not bridged, even if the subpath before it
                        // was empty. After MoveTo, MoveTo, LineTo the subpath number is 1, though
                        // the path is stored at index 0.
                        ++subpath;
                    }
                }
                ++i;
                break;
            case QPainterPath::LineToElement:
                pending.push_back(adapterSegment(geo::NativeLine(current, point), index));
                current = point;
                ++i;
                break;
            case QPainterPath::CurveToElement: {
                // The cubic needs two more elements. A curve at index 1 fits in a path of four
                // elements, but not in one of three.
                if (i + 2 >= count)
                    return errorResult(AdapterCode::IncompleteCubic, index, subpath);
                // Both types are checked before any coordinate, so a wrong element type is
                // reported ahead of a non-finite value.
                for (int k = i + 1; k <= i + 2; ++k) {
                    if (path.elementAt(k).type != QPainterPath::CurveToDataElement)
                        return errorResult(AdapterCode::ExpectedCurveData, static_cast<std::uint64_t>(k), subpath);
                }
                for (int k = i + 1; k <= i + 2; ++k) {
                    if (!adapterFinite(path.elementAt(k)))
                        return errorResult(AdapterCode::NonFiniteCoordinate, static_cast<std::uint64_t>(k), subpath);
                }
                const geo::NativeVec2 end = adapterPoint(path.elementAt(i + 2));
                // The CurveTo element holds the first control point, and the two data elements
                // hold the second control point and the end.
                pending.push_back(adapterSegment(
                    geo::NativeCubicBezier(current, point, adapterPoint(path.elementAt(i + 1)), end), index));
                current = end;
                i += 3;
                break;
            }
            // Data elements are consumed with their CurveTo, so one met here has no curve to
            // belong to.
            case QPainterPath::CurveToDataElement:
                return errorResult(AdapterCode::UnexpectedCurveData, index, subpath);
            default:
                return errorResult(AdapterCode::UnsupportedElementType, index, subpath);
            }
        } catch (const std::invalid_argument &) {
            return errorResult(AdapterCode::NativeGeometryRejected, index, subpath);
        }
    }
    // No MoveTo follows the last subpath, so it must be finished here or its segments would be
    // lost.
    if (!finishSubpath(pending, start, current, options, result.paths))
        return errorResult(AdapterCode::NativeGeometryRejected, firstElement, subpath);
    return result;
}

} // namespace FiberInkvane::NativePlanning
