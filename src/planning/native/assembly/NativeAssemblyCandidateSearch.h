#pragma once

#include "planning/native/assembly/NativeRoutedPathAssembly.h"

#include <QPolygonF>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

// The two searches behind the routed path assembly: the ways the sources
// can produce one routed polygon, and the choice of one way per polygon that
// uses every source exactly once. Only the assembly (and its tests) use them.
namespace FiberInkvane::NativeGeometry {

struct OrientedSource
{
    NativePath path; // the source, or its reversed copy
    std::uint64_t sourceIndex = 0;
    bool reversed = false;
    NativeVec2 start;
    NativeVec2 end;
};

// Element 0 forward, element 1 reversed; both empty for a source that is not open.
using OrientedSourceTable = std::vector<std::array<std::optional<OrientedSource>, 2>>;

// Two candidates are the same when their chains use the same sources in the
// same order and directions.
struct AssemblyCandidate
{
    NativePath path;
    NativeRoutedAssemblyReport report;
};

struct AssemblyCandidateList
{
    std::vector<AssemblyCandidate> candidates;
    bool limitExceeded = false;
};

struct ExactCoverResult
{
    std::uint64_t solutionCount = 0; // counts up to 2
    std::vector<std::uint64_t> choice; // the first solution found
    bool limitExceeded = false;
};

AssemblyCandidateList enumerateCandidates(std::uint64_t routedIndex, const QPolygonF &polygon, double gapTolerance,
                                          const std::vector<NativePath> &sources, const OrientedSourceTable &oriented,
                                          const NativeRoutedPathAssemblerOptions &options);

void insertCandidate(AssemblyCandidateList &list, AssemblyCandidate candidate, std::uint64_t limit);

ExactCoverResult exactCover(const std::vector<AssemblyCandidateList> &lists, std::uint64_t sourceCount,
                            std::uint64_t nodeLimit);

} // namespace FiberInkvane::NativeGeometry
