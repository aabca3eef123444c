/*
 * Turns immutable source paths and routed polygons into one path and one report per polygon, or
 * into a single error. assembleRoutedPaths validates options, counts, sources and polygons in that
 * order, and the later steps rely on those checks. Equal counts go straight to the router, one
 * source per polygon. With fewer polygons than sources, assembleByCover lists the candidate chains
 * of each polygon and accepts the result only if exactly one selection uses all sources. When none
 * does, it searches again with wider gaps to explain the failure.
 */
#include "planning/native/assembly/NativeRoutedPathAssembly.h"

#include "planning/native/assembly/NativeAssemblyCandidateSearch.h"
#include "planning/native/geometry/NativeArcLengthParametrization.h"
#include "planning/native/geometry/NativeJoinClassification.h"
#include "planning/native/geometry/NativeSpan.h"
#include "planning/native/routing/NativePathRouting.h"
#include "planning/native/routing/NativeResultText.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <exception>
#include <optional>
#include <utility>

namespace FiberInkvane::NativeGeometry {

namespace {

using AssemblyCode = NativeRoutedAssemblyErrorCode;

// Builds a result that holds one error and no paths or reports. Indices that do not apply stay
// kNoIndex.
NativeRoutedPathAssembly assemblyFailure(AssemblyCode code, std::uint64_t routed = kNoIndex,
                                         std::uint64_t source = kNoIndex, double observed = 0.0,
                                         double allowed = 0.0, std::string detail = {})
{
    NativeRoutedPathAssembly result;
    result.errors.push_back(NativeRoutedAssemblyError{code, routed, source, observed, allowed, std::move(detail)});
    return result;
}

// The finite tests also reject NaN. maxDeviation must be above zero because it also serves as the
// minimum length of sources, segments and polygons. A maxChainLength of 1 is accepted and leaves
// only whole-source candidates.
bool assemblyOptionsValid(const NativeRoutedPathAssemblerOptions &o)
{
    const NativePathRoutingOptions &r = o.routing;
    const auto nonNegative = [](double v) { return std::isfinite(v) && v >= 0.0; };
    return nonNegative(o.maxStitchGapMm) && std::isfinite(r.maxDeviation) && r.maxDeviation > 0.0
        && nonNegative(r.closureTolerance) && nonNegative(r.lengthAbsoluteTolerance)
        && nonNegative(r.lengthRelativeTolerance) && r.maxSamples >= 3 && r.samplesPerSegment >= 8
        && r.refinementIterations >= 8 && o.maxChainLength != 0 && o.maxCandidatesPerRoute != 0
        && o.searchNodeLimit != 0 && o.gapDiagnosisSourceLimit > 1;
}

// Samples the path at both ends of its arc length. Returns nothing when a sample is missing or not
// finite, so callers can use the points without further tests.
std::optional<std::pair<NativeVec2, NativeVec2>> assemblyPathEndpoints(const NativePath &path)
{
    const std::optional<NativePathSample> start = path.sampleAt(0.0, NativeWrapMode::Clamp);
    const std::optional<NativePathSample> end = path.sampleAt(path.totalLength, NativeWrapMode::Clamp);
    if (!start || !end || !isFinite(start->position) || !isFinite(end->position))
        return std::nullopt;
    return std::make_pair(start->position, end->position);
}

// The first problem of one source, as the error code it raises.
AssemblyCode assemblySourceProblem(const NativePath &source, double positionTolerance)
{
    if (source.segments.empty())
        return AssemblyCode::EmptySourcePath;
    // Written as a negated greater-than, so a length equal to the tolerance is refused too.
    if (!std::isfinite(source.totalLength) || !(source.totalLength > positionTolerance))
        return AssemblyCode::DegenerateSourceTopology;
    // Each segment must pass on its own. With a tolerance of 0.05 mm, a source with segments of 10
    // and 0.04 mm is refused although its total of 10.04 mm passed above.
    for (const NativeSegment &segment : source.segments) {
        try {
            const NativeArcLengthParametrization table(segment.primitive, NativeArcLengthOptions{});
            if (!std::isfinite(table.totalLength) || !(table.totalLength > positionTolerance))
                return AssemblyCode::DegenerateSourceTopology;
        } catch (const std::exception &) {
            // A segment whose arc length table cannot be built is reported as degenerate, so the
            // exception does not reach the caller.
            return AssemblyCode::DegenerateSourceTopology;
        }
    }
    const NativeJoinTolerances tolerances{1e-7, 1e-6, 1e-7, 1e-6};
    for (const NativeJoinReport &report : classifyInteriorJoins(source, tolerances)) {
        if (report.continuity == NativeJoinContinuity::Disconnected)
            return AssemblyCode::DisconnectedSourceTopology;
        if (report.continuity == NativeJoinContinuity::Degenerate)
            return AssemblyCode::DegenerateSourceTopology;
    }
    // The seam between the last and the first segment is not an interior join, so closed sources
    // need this extra test. A missing seam report counts as disconnected.
    if (source.isClosed()) {
        const std::optional<NativeJoinReport> seam = classifySeam(source, tolerances);
        if (!seam || seam->continuity == NativeJoinContinuity::Disconnected)
            return AssemblyCode::DisconnectedSourceTopology;
        if (seam->continuity == NativeJoinContinuity::Degenerate)
            return AssemblyCode::DegenerateSourceTopology;
    }
    if (!assemblyPathEndpoints(source))
        return AssemblyCode::DegenerateSourceTopology;
    return AssemblyCode::None;
}

// Reduces routing errors to the assembly's own codes: no usable match, more than one possible
// match, or anything else as a delegated failure.
AssemblyCode assemblyCodeForRouting(NativePathRoutingErrorCode code)
{
    switch (code) {
    case NativePathRoutingErrorCode::MissingGeometryMatch:
    case NativePathRoutingErrorCode::AssignmentConflict:
        return AssemblyCode::MissingAssembly;
    case NativePathRoutingErrorCode::AmbiguousOrientation:
    case NativePathRoutingErrorCode::AmbiguousAssignment:
        return AssemblyCode::AmbiguousAssignment;
    default:
        return AssemblyCode::DelegatedRoutingFailed;
    }
}

// Handles equal counts, where each polygon takes one whole source and nothing is stitched. Only
// the router's first error sets the code and indices; the full routing text goes into the detail.
NativeRoutedPathAssembly assembleByRouting(const std::vector<NativePath> &sources, const QList<QPolygonF> &routed,
                                           const NativeRoutedPathAssemblerOptions &options)
{
    NativePathRouting routing = routeNativePaths(sources, routed, options.routing);
    if (!routing.errors.empty()) {
        const NativePathRoutingError &error = routing.errors.front();
        return assemblyFailure(assemblyCodeForRouting(error.code), error.routed, error.source, 0.0, 0.0,
                               routing.toString());
    }
    NativeRoutedPathAssembly result;
    result.paths = std::move(routing.paths);
    for (const NativePathRoutingMatch &match : routing.matches) {
        NativeRoutedAssemblyReport report;
        report.routedIndex = match.routedIndex;
        report.pathIndex = match.pathIndex;
        report.wholeSource = true;
        report.chain = {{match.sourceIndex, match.reversed}};
        result.reports.push_back(std::move(report));
    }
    return result;
}

// Returns one list per polygon in polygon order, empty ones included, so a list index is also a
// routed index.
std::vector<AssemblyCandidateList> assemblyCandidateLists(const std::vector<NativePath> &sources,
                                                          const QList<QPolygonF> &routed,
                                                          const OrientedSourceTable &oriented,
                                                          const NativeRoutedPathAssemblerOptions &options,
                                                          bool widened)
{
    std::vector<AssemblyCandidateList> lists;
    for (int i = 0; i < routed.size(); ++i) {
        // Widening adds the polygon's own length: a 0.5 mm limit and a 200 mm polygon give 200.5
        // mm. Lists made this way serve only to explain a failure and must not become a result.
        const double gapTolerance = options.maxStitchGapMm + (widened ? polylineLength(routed[i]) : 0.0);
        lists.push_back(enumerateCandidates(std::uint64_t(i), routed[i], gapTolerance, sources, oriented, options));
    }
    return lists;
}

// Expects validated input with fewer polygons than sources. No polygons at all is possible too,
// and then ends in UnaccountedSourcePath for source 0.
NativeRoutedPathAssembly assembleByCover(const std::vector<NativePath> &sources, const QList<QPolygonF> &routed,
                                         const NativeRoutedPathAssemblerOptions &options)
{
    OrientedSourceTable oriented(sources.size());
    for (std::size_t j = 0; j < sources.size(); ++j) {
        const NativePath &source = sources[j];
        // Both directions stay empty for a closed source, which keeps it out of chains. It can
        // still be matched whole.
        if (source.isClosed())
            continue;
        const auto forwardEnds = assemblyPathEndpoints(source);
        // Extracting from the full length down to zero yields the source run backwards, so the
        // chain search can treat both directions alike.
        NativeSpanResult span = extractSpan(source, source.totalLength, 0.0);
        if (span.code != NativeGeometryCode::Ok || !span.path)
            return assemblyFailure(AssemblyCode::ExactAssemblyFailed, kNoIndex, j);
        // The end points must be read before the path is moved into the table below.
        const auto reverseEnds = assemblyPathEndpoints(*span.path);
        if (!forwardEnds || !reverseEnds)
            return assemblyFailure(AssemblyCode::ExactAssemblyFailed, kNoIndex, j);
        oriented[j][0] = OrientedSource{source, j, false, forwardEnds->first, forwardEnds->second};
        oriented[j][1] = OrientedSource{std::move(*span.path), j, true, reverseEnds->first, reverseEnds->second};
    }

    const std::vector<AssemblyCandidateList> lists = assemblyCandidateLists(sources, routed, oriented, options, false);
    for (std::size_t i = 0; i < lists.size(); ++i) {
        // One incomplete list fails the whole assembly, because a candidate left out could be the
        // missing solution or a second one that makes the result ambiguous.
        if (lists[i].limitExceeded)
            return assemblyFailure(AssemblyCode::SearchLimitExceeded, i);
    }

    const ExactCoverResult cover = exactCover(lists, sources.size(), options.searchNodeLimit);
    // Must come before the solution count is read, since a search that was cut short may have seen
    // only one of several solutions.
    if (cover.limitExceeded)
        return assemblyFailure(AssemblyCode::SearchLimitExceeded);
    if (cover.solutionCount >= 2)
        return assemblyFailure(AssemblyCode::AmbiguousAssignment);
    if (cover.solutionCount == 1) {
        NativeRoutedPathAssembly result;
        // choice[i] indexes the candidates of polygon i, so paths and reports come out in polygon
        // order.
        for (std::size_t i = 0; i < lists.size(); ++i) {
            const AssemblyCandidate &chosen = lists[i].candidates[std::size_t(cover.choice[i])];
            result.paths.push_back(chosen.path);
            result.reports.push_back(chosen.report);
        }
        return result;
    }

    // No cover: find the error that best tells the caller why. A cover that
    // exists only with wider gaps names the gap that stood in the way.
    if (sources.size() <= options.gapDiagnosisSourceLimit) {
        // Repeats the enumeration with far more chains allowed, hence the bound on the number of
        // sources. If a limit is hit here the diagnosis is dropped and the plainer errors below
        // apply.
        const std::vector<AssemblyCandidateList> widened =
            assemblyCandidateLists(sources, routed, oriented, options, true);
        const bool limited = std::any_of(widened.begin(), widened.end(),
                                         [](const AssemblyCandidateList &l) { return l.limitExceeded; });
        if (!limited) {
            const ExactCoverResult wide = exactCover(widened, sources.size(), options.searchNodeLimit);
            // One solution is enough for an explanation, so an ambiguous wide cover also counts
            // and the first one found is used.
            if (!wide.limitExceeded && wide.solutionCount > 0) {
                double largest = 0.0;
                std::uint64_t polygon = kNoIndex;
                for (std::size_t i = 0; i < widened.size(); ++i) {
                    const double gap = widened[i].candidates[std::size_t(wide.choice[i])].report.maxGapMm;
                    // With a 0.5 mm limit and chosen chains whose largest gaps are 0.3 and 1.2 mm,
                    // the error names the second polygon with 1.2 observed and 0.5 allowed. On a
                    // tie the earlier polygon is named.
                    if (gap > largest) {
                        largest = gap;
                        polygon = i;
                    }
                }
                if (largest > options.maxStitchGapMm)
                    return assemblyFailure(AssemblyCode::StitchGapExceeded, polygon, kNoIndex, largest,
                                           options.maxStitchGapMm);
            }
        }
    }
    // From here the most specific cause wins: first a polygon that nothing can produce, then a
    // source that no candidate uses.
    for (std::size_t i = 0; i < lists.size(); ++i) {
        if (lists[i].candidates.empty())
            return assemblyFailure(AssemblyCode::MissingAssembly, i);
    }
    std::vector<bool> used(sources.size(), false);
    for (const AssemblyCandidateList &list : lists) {
        for (const AssemblyCandidate &candidate : list.candidates) {
            for (const NativeAssemblyChainLink &link : candidate.report.chain)
                used[std::size_t(link.sourceIndex)] = true;
        }
    }
    for (std::size_t j = 0; j < used.size(); ++j) {
        if (!used[j])
            return assemblyFailure(AssemblyCode::UnaccountedSourcePath, kNoIndex, j);
    }
    // Each polygon has candidates and each source occurs in one, yet no selection fits. This
    // happens when the only chains are {0,1} and {1,2}, which both need source 1.
    return assemblyFailure(AssemblyCode::AssignmentConflict);
}

} // namespace

std::string errorCodeName(NativeRoutedAssemblyErrorCode code)
{
    switch (code) {
    case AssemblyCode::None: return "None";
    case AssemblyCode::InvalidOptions: return "InvalidOptions";
    case AssemblyCode::SplitSourcePathUnsupported: return "SplitSourcePathUnsupported";
    case AssemblyCode::EmptySourcePath: return "EmptySourcePath";
    case AssemblyCode::DegenerateSourceTopology: return "DegenerateSourceTopology";
    case AssemblyCode::DisconnectedSourceTopology: return "DisconnectedSourceTopology";
    case AssemblyCode::EmptyRoutedPolygon: return "EmptyRoutedPolygon";
    case AssemblyCode::DegenerateRoutedPolygon: return "DegenerateRoutedPolygon";
    case AssemblyCode::NonFiniteRoutedCoordinate: return "NonFiniteRoutedCoordinate";
    case AssemblyCode::MissingAssembly: return "MissingAssembly";
    case AssemblyCode::StitchGapExceeded: return "StitchGapExceeded";
    case AssemblyCode::UnaccountedSourcePath: return "UnaccountedSourcePath";
    case AssemblyCode::AssignmentConflict: return "AssignmentConflict";
    case AssemblyCode::AmbiguousAssignment: return "AmbiguousAssignment";
    case AssemblyCode::SearchLimitExceeded: return "SearchLimitExceeded";
    case AssemblyCode::ExactAssemblyFailed: return "ExactAssemblyFailed";
    case AssemblyCode::DelegatedRoutingFailed: return "DelegatedRoutingFailed";
    }
    // Reached only by a value outside the enumeration, such as one cast from an integer.
    return "UnknownFailure";
}

std::string toString(const NativeRoutedAssemblyError &error)
{
    std::string text = "NativeRoutedAssemblyError{code=" + errorCodeName(error.code)
        + ",routed=" + resultIndexText(error.routed) + ",source=" + resultIndexText(error.source)
        + ",observedMm=" + resultDoubleText(error.observedMm) + ",allowedMm=" + resultDoubleText(error.allowedMm);
    // The detail is appended as it stands, without quoting, so commas or braces inside it are not
    // told apart from the fields.
    if (!error.detail.empty())
        text += ",detail=" + error.detail;
    return text + "}";
}

std::string toString(const NativeRoutedPathAssembly &assembly)
{
    std::string text = "NativeRoutedPathAssembly{valid=" + resultFlagText(assembly.errors.empty())
        + ",paths=" + std::to_string(assembly.paths.size()) + ",reports=" + std::to_string(assembly.reports.size())
        + ",errors=[";
    for (std::size_t i = 0; i < assembly.errors.size(); ++i) {
        if (i > 0)
            text += ",";
        text += toString(assembly.errors[i]);
    }
    return text + "]}";
}

NativeRoutedPathAssembly assembleRoutedPaths(const std::vector<NativePath> &sources, const QList<QPolygonF> &routed,
                                             const NativeRoutedPathAssemblerOptions &options)
{
    if (!assemblyOptionsValid(options))
        return assemblyFailure(AssemblyCode::InvalidOptions);
    // Each polygon needs at least one source of its own. The observed and allowed values carry
    // counts here, not millimetres: 3 polygons for 2 sources report 3 and 2.
    if (std::size_t(routed.size()) > sources.size())
        return assemblyFailure(AssemblyCode::SplitSourcePathUnsupported, kNoIndex, kNoIndex, double(routed.size()),
                               double(sources.size()),
                               "More routed polygons than immutable source paths would require splitting");

    const double positionTolerance = options.routing.maxDeviation;
    for (std::size_t j = 0; j < sources.size(); ++j) {
        const AssemblyCode problem = assemblySourceProblem(sources[j], positionTolerance);
        if (problem != AssemblyCode::None)
            return assemblyFailure(problem, kNoIndex, j);
    }
    for (int i = 0; i < routed.size(); ++i) {
        const QPolygonF &polygon = routed[i];
        if (polygon.isEmpty())
            return assemblyFailure(AssemblyCode::EmptyRoutedPolygon, std::uint64_t(i));
        // Checked before the length, so that a bad coordinate gets its own code instead of showing
        // up as a degenerate polygon.
        for (const QPointF &p : polygon) {
            if (!std::isfinite(p.x()) || !std::isfinite(p.y()))
                return assemblyFailure(AssemblyCode::NonFiniteRoutedCoordinate, std::uint64_t(i));
        }
        const double length = polylineLength(polygon);
        if (polygon.size() < 2 || !std::isfinite(length) || !(length > positionTolerance))
            return assemblyFailure(AssemblyCode::DegenerateRoutedPolygon, std::uint64_t(i));
    }

    // With equal counts and no source left over, a chain of two would leave some polygon without a
    // source, so no chain search is needed.
    if (std::size_t(routed.size()) == sources.size())
        return assembleByRouting(sources, routed, options);
    return assembleByCover(sources, routed, options);
}

} // namespace FiberInkvane::NativeGeometry
