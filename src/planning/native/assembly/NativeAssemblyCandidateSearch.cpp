/*
 * Finds the source chains that can reproduce one routed polygon, then picks one chain per polygon
 * so that together they use up the sources. enumerateCandidates first tries each source alone,
 * then runs a depth-first search over chains of two or more open sources, bridging gaps with
 * straight lines; the router has the last word on both kinds. exactCover backtracks over the
 * finished lists. Both searches mark sources in a bit set, undo the mark on the way back and stop
 * at a node limit. A raised limitExceeded means an incomplete result, so test it before relying on
 * the candidates or the solution count.
 */
#include "planning/native/assembly/NativeAssemblyCandidateSearch.h"

#include "planning/native/routing/NativePathRouting.h"

#include <QList>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <exception>
#include <limits>

namespace FiberInkvane::NativeGeometry {

namespace {

double assemblyDistance(NativeVec2 a, NativeVec2 b)
{
    return std::hypot(a.x - b.x, a.y - b.y);
}

double assemblyDistance(QPointF a, NativeVec2 b)
{
    return std::hypot(a.x() - b.x, a.y() - b.y);
}

// One bit per source, in 32-bit words.
class AssemblySourceBits
{
public:
    // Rounds up to whole words: 33 sources need (33 + 31) / 32 = 2 words, and source 32 is bit 0
    // of the second. The accessors do not check the index, so it must stay below count.
    explicit AssemblySourceBits(std::size_t count) : m_count(count), m_words((count + 31) / 32, 0u) {}

    bool test(std::size_t i) const { return (m_words[i / 32] >> (i % 32)) & 1u; }
    void set(std::size_t i) { m_words[i / 32] |= (1u << (i % 32)); }
    void clear(std::size_t i) { m_words[i / 32] &= ~(1u << (i % 32)); }
    // Looks only at bits below m_count, so spare bits in the last word do not matter. With no
    // sources the answer is true.
    bool all() const
    {
        for (std::size_t i = 0; i < m_count; ++i) {
            if (!test(i))
                return false;
        }
        return true;
    }

private:
    std::size_t m_count;
    std::vector<std::uint32_t> m_words;
};

// Packs a fixed 16-bit tag, 24 bits of routed index and 24 bits of ordinal, so routed 2 with
// ordinal 1 gives 0x5354000002000001. Either number repeats from 0 once it reaches 2^24, and ids
// are distinct only below that.
std::uint64_t assemblyStitchId(std::uint64_t routedIndex, std::uint64_t ordinal)
{
    return (std::uint64_t(0x5354) << 48) | ((routedIndex & 0xFFFFFFu) << 24) | (ordinal & 0xFFFFFFu);
}

// Compares sources and directions only. Path geometry, stitches and the wholeSource flag play no
// part.
bool sameAssemblyChain(const NativeRoutedAssemblyReport &a, const NativeRoutedAssemblyReport &b)
{
    if (a.chain.size() != b.chain.size())
        return false;
    for (std::size_t i = 0; i < a.chain.size(); ++i) {
        if (a.chain[i].sourceIndex != b.chain[i].sourceIndex || a.chain[i].reversed != b.chain[i].reversed)
            return false;
    }
    return true;
}

// The depth-first chain search of one routed polygon.
class AssemblyChainSearch
{
public:
    AssemblyChainSearch(std::uint64_t routedIndex, const QPolygonF &polygon, double gapTolerance,
                        const OrientedSourceTable &oriented, const NativeRoutedPathAssemblerOptions &options,
                        const NativePathRoutingOptions &candidateRouting, double lengthLimit,
                        AssemblyCandidateList &list)
        : m_routedIndex(routedIndex), m_polygon(polygon), m_gapTolerance(gapTolerance), m_oriented(oriented),
          m_options(options), m_candidateRouting(candidateRouting), m_lengthLimit(lengthLimit), m_list(list),
          m_used(oriented.size())
    {
    }

    // Tries each open source, in both directions, as the head of a chain. The head must start
    // within maxDeviation of the polygon's first point and must not already be longer than the
    // limit.
    void run()
    {
        const QPointF first = m_polygon.first();
        for (std::size_t j = 0; j < m_oriented.size() && !m_list.limitExceeded; ++j) {
            for (int o = 0; o < 2 && !m_list.limitExceeded; ++o) {
                const std::optional<OrientedSource> &entry = m_oriented[j][std::size_t(o)];
                if (!entry || assemblyDistance(first, entry->start) > m_options.routing.maxDeviation
                    || entry->path.totalLength > m_lengthLimit)
                    continue;
                m_used.set(j);
                m_chain.push_back({j, o == 1});
                extend(entry->path.totalLength);
                m_chain.pop_back();
                m_used.clear(j);
            }
        }
    }

private:
    // The link must name an open source, because the optional is dereferenced unchecked. Links are
    // pushed only after their table entry was found present.
    const OrientedSource &orientedOf(const NativeAssemblyChainLink &link) const
    {
        return *m_oriented[std::size_t(link.sourceIndex)][link.reversed ? 1 : 0];
    }

    // Grows the current chain by one source per level. consumed is the length so far, bridged gaps
    // included. On return m_chain and m_used are as the caller left them.
    void extend(double consumed)
    {
        if (m_list.limitExceeded)
            return;
        // The count runs over all heads of this polygon, and exactly searchNodeLimit nodes are
        // allowed before the list is flagged as incomplete.
        if (++m_nodes > m_options.searchNodeLimit) {
            m_list.limitExceeded = true;
            return;
        }
        const NativeVec2 end = orientedOf(m_chain.back()).end;
        // A chain that reaches the polygon's last point is not grown further, even if the router
        // then refuses it. A single source is not accepted here because enumerateCandidates has
        // already tried it whole.
        if (m_chain.size() >= 2 && assemblyDistance(m_polygon.last(), end) <= m_options.routing.maxDeviation) {
            buildCandidate();
            return;
        }
        if (m_chain.size() >= m_options.maxChainLength)
            return;
        for (std::size_t j = 0; j < m_oriented.size(); ++j) {
            if (m_used.test(j))
                continue;
            for (int o = 0; o < 2; ++o) {
                const std::optional<OrientedSource> &entry = m_oriented[j][std::size_t(o)];
                if (!entry)
                    continue;
                const double gap = assemblyDistance(end, entry->start);
                if (gap > m_gapTolerance)
                    continue;
                // With 40 mm consumed, a 0.3 mm gap and a 60 mm source the next length is 100.3
                // mm. Lengths only grow, so a chain past the limit can be cut here without losing
                // a valid one.
                const double next = entry->path.totalLength + (gap + consumed);
                if (next > m_lengthLimit)
                    continue;
                m_used.set(j);
                m_chain.push_back({j, o == 1});
                extend(next);
                m_chain.pop_back();
                m_used.clear(j);
                // Tested after the pop and the clear, so the shared state is restored even when
                // the search is abandoned.
                if (m_list.limitExceeded)
                    return;
            }
        }
    }

    // Joins the chain's segments into one open path and keeps it only if the router matches it to
    // the polygon. Any refusal drops this candidate silently and the search goes on.
    void buildCandidate()
    {
        NativeRoutedAssemblyReport report;
        report.routedIndex = m_routedIndex;
        report.pathIndex = m_routedIndex;
        report.wholeSource = false;
        report.chain = m_chain;

        const OrientedSource &head = orientedOf(m_chain.front());
        std::vector<NativeSegment> segments = head.path.segments;
        std::vector<NativeJoin> joins = head.path.joins;
        // An open path needs one join fewer than it has segments. Sources of 3 and 2 segments
        // bring 2 + 1 joins: touching ends add one join for 5 segments and 4 joins, a stitch adds
        // a segment and two joins for 6 and 5.
        for (std::size_t k = 1; k < m_chain.size(); ++k) {
            const OrientedSource &a = orientedOf(m_chain[k - 1]);
            const OrientedSource &b = orientedOf(m_chain[k]);
            const double gap = assemblyDistance(a.end, b.start);
            // The finite test also stops a NaN gap, which passes the greater-than comparison in
            // extend.
            if (!std::isfinite(gap) || gap > m_gapTolerance)
                return;
            if (gap > 0.0) {
                NativeSegmentProvenance provenance;
                provenance.origin = NativeSegmentOrigin::Generated;
                // Ordinals start at 1 and follow the order of the stitches along the chain.
                provenance.generatedId = assemblyStitchId(m_routedIndex, report.stitches.size() + 1);
                provenance.leftSourceElement = a.path.segments.back().provenance.sourceElement;
                provenance.rightSourceElement = b.path.segments.front().provenance.sourceElement;
                joins.push_back(NativeJoin{});
                NativeAssemblyStitch stitch;
                // Read before the line is appended, so it is the stitch's own index in the joined
                // path.
                stitch.segmentIndex = segments.size();
                try {
                    segments.emplace_back(NativeLine(a.end, b.start), provenance);
                } catch (const std::exception &) {
                    return;
                }
                joins.push_back(NativeJoin{});
                stitch.fromSource = a.sourceIndex;
                stitch.toSource = b.sourceIndex;
                stitch.fromSourceElement = provenance.leftSourceElement;
                stitch.toSourceElement = provenance.rightSourceElement;
                stitch.from = a.end;
                stitch.to = b.start;
                stitch.gapMm = gap;
                stitch.bridgeLengthMm = gap;
                report.stitches.push_back(stitch);
                report.totalGapMm += gap;
                report.maxGapMm = std::max(report.maxGapMm, gap);
            } else {
                joins.push_back(NativeJoin{});
            }
            segments.insert(segments.end(), b.path.segments.begin(), b.path.segments.end());
            joins.insert(joins.end(), b.path.joins.begin(), b.path.joins.end());
        }
        report.maxStitchMm = report.maxGapMm;

        std::vector<NativePath> stitched;
        try {
            stitched.emplace_back(segments, joins, NativeClosure::Open, NativeJoin{}, NativeArcLengthOptions{});
        } catch (const std::exception &) {
            return;
        }
        // The search compared only end points, gaps and length, so the router checks the full
        // shape here. A reversed match is refused because the chain already fixes the direction of
        // travel, and the opposite direction is a chain of its own.
        NativePathRouting routing = routeNativePaths(stitched, QList<QPolygonF>{m_polygon}, m_candidateRouting);
        if (!routing.errors.empty() || routing.paths.size() != 1 || routing.matches.size() != 1
            || routing.matches.front().reversed)
            return;
        insertCandidate(m_list, AssemblyCandidate{std::move(routing.paths.front()), std::move(report)},
                        m_options.maxCandidatesPerRoute);
    }

    const std::uint64_t m_routedIndex;
    const QPolygonF &m_polygon;
    const double m_gapTolerance;
    const OrientedSourceTable &m_oriented;
    const NativeRoutedPathAssemblerOptions &m_options;
    const NativePathRoutingOptions &m_candidateRouting;
    const double m_lengthLimit;
    AssemblyCandidateList &m_list;
    AssemblySourceBits m_used;
    std::vector<NativeAssemblyChainLink> m_chain;
    std::uint64_t m_nodes = 0;
};

class AssemblyCoverSearch
{
public:
    AssemblyCoverSearch(const std::vector<AssemblyCandidateList> &lists, std::uint64_t sourceCount,
                        std::uint64_t nodeLimit)
        : m_lists(lists), m_nodeLimit(nodeLimit), m_used(std::size_t(sourceCount)), m_current(lists.size(), 0)
    {
    }

    ExactCoverResult run()
    {
        visit(0);
        return m_result;
    }

private:
    // Chooses a candidate for polygon i and recurses to the next. It stops at the second solution,
    // since that is enough to prove ambiguity.
    void visit(std::size_t i)
    {
        if (m_result.solutionCount > 1 || m_result.limitExceeded)
            return;
        if (++m_nodes > m_nodeLimit) {
            m_result.limitExceeded = true;
            return;
        }
        if (i == m_lists.size()) {
            // Reaching the end is a solution only if no source is left over. If polygon 0 offers
            // chains {0} and {0,1} and polygon 1 offers {2} and {1,2}, then {0} with {1,2} and
            // {0,1} with {2} both count, while {0} with {2} leaves source 1 unused.
            if (m_used.all() && ++m_result.solutionCount == 1)
                m_result.choice = m_current;
            return;
        }
        const std::vector<AssemblyCandidate> &candidates = m_lists[i].candidates;
        for (std::size_t k = 0; k < candidates.size(); ++k) {
            const std::vector<NativeAssemblyChainLink> &chain = candidates[k].report.chain;
            const bool free = std::none_of(chain.begin(), chain.end(), [this](const NativeAssemblyChainLink &link) {
                return m_used.test(std::size_t(link.sourceIndex));
            });
            if (!free)
                continue;
            for (const NativeAssemblyChainLink &link : chain)
                m_used.set(std::size_t(link.sourceIndex));
            m_current[i] = k;
            visit(i + 1);
            for (const NativeAssemblyChainLink &link : chain)
                m_used.clear(std::size_t(link.sourceIndex));
        }
    }

    const std::vector<AssemblyCandidateList> &m_lists;
    const std::uint64_t m_nodeLimit;
    AssemblySourceBits m_used;
    // Candidate index per polygon, overwritten while backtracking, which is why the first solution
    // is copied out.
    std::vector<std::uint64_t> m_current;
    std::uint64_t m_nodes = 0;
    ExactCoverResult m_result;
};

} // namespace

void insertCandidate(AssemblyCandidateList &list, AssemblyCandidate candidate, std::uint64_t limit)
{
    // Duplicates are dropped before the limit is tested, so a repeat arriving at a full list does
    // not flag it.
    for (const AssemblyCandidate &existing : list.candidates) {
        if (sameAssemblyChain(existing.report, candidate.report))
            return;
    }
    if (list.candidates.size() >= limit) {
        list.limitExceeded = true;
        return;
    }
    list.candidates.push_back(std::move(candidate));
}

AssemblyCandidateList enumerateCandidates(std::uint64_t routedIndex, const QPolygonF &polygon, double gapTolerance,
                                          const std::vector<NativePath> &sources, const OrientedSourceTable &oriented,
                                          const NativeRoutedPathAssemblerOptions &options)
{
    AssemblyCandidateList list;
    if (polygon.isEmpty())
        return list;
    const double length = polylineLength(polygon);
    const double c = options.routing.lengthRelativeTolerance;
    // Allows a chain to exceed the polygon by the fraction c of the chain's own length. For 100 mm
    // and c = 0.05 the slack is 100 * 0.05 / 0.95 = 5.263, and 5.263 is 5 percent of 105.263. From
    // c = 1 on there is no finite bound.
    const double slack = c < 1.0 ? std::max(options.routing.lengthAbsoluteTolerance, length * c / (1.0 - c))
                                 : std::numeric_limits<double>::infinity();
    NativePathRoutingOptions candidateRouting = options.routing;
    // Raises the cap in a copy, so that it is never below the polygon's own point count.
    candidateRouting.maxSamples =
        std::max({std::uint64_t(3), std::uint64_t(polygon.size()), candidateRouting.maxSamples});

    const QList<QPolygonF> single{polygon};
    // Each source is routed alone, closed ones included, and a routing error here just means that
    // this source does not fit.
    for (std::size_t j = 0; j < sources.size(); ++j) {
        const NativePathRouting routing = routeNativePaths({sources[j]}, single, candidateRouting);
        if (!routing.errors.empty() || routing.paths.empty() || routing.matches.empty())
            continue;
        AssemblyCandidate candidate;
        candidate.path = routing.paths.front();
        candidate.report.routedIndex = routedIndex;
        candidate.report.pathIndex = routedIndex;
        candidate.report.wholeSource = true;
        candidate.report.chain = {{j, routing.matches.front().reversed}};
        insertCandidate(list, std::move(candidate), options.maxCandidatesPerRoute);
    }

    const QPointF first = polygon.first();
    const QPointF last = polygon.last();
    // Chains are built from open sources into an open path, so a polygon whose ends meet can only
    // be matched by a whole source.
    if (std::hypot(first.x() - last.x(), first.y() - last.y()) <= options.routing.closureTolerance
        || list.limitExceeded)
        return list;

    AssemblyChainSearch search(routedIndex, polygon, gapTolerance, oriented, options, candidateRouting,
                               length + slack, list);
    search.run();
    return list;
}

ExactCoverResult exactCover(const std::vector<AssemblyCandidateList> &lists, std::uint64_t sourceCount,
                            std::uint64_t nodeLimit)
{
    return AssemblyCoverSearch(lists, sourceCount, nodeLimit).run();
}

} // namespace FiberInkvane::NativeGeometry
