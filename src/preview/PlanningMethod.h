#pragma once

#include <QtGlobal>

namespace FiberInkvane {
namespace TrajectoryPlanning {

// How the trajectory simulation plans a job's motion. Passed by value; only
// the low byte is significant.
enum class Method : quint8 {
    LegacyCordaFir = 0,
    BalancedCordaFir = 1,
    NativePathV1 = 2,
    RealtimeLookahead = 3,
};

// One fixed descriptor per method. The strings are UTF-8 literals with
// static storage: callers keep plain pointers and references to them.
struct PlanningMethodInfo
{
    Method method;
    const char *id;          // stable, lower case, words joined by hyphens
    const char *title;       // for display
    const char *description; // one sentence
    bool available;
    bool productionCompatible;
    bool lookahead;
};

// The descriptor of method; every value that names no method gets the
// descriptor of LegacyCordaFir. Never fails.
const PlanningMethodInfo &planningMethodInfo(Method method);

// The method whose id is exactly id (case-sensitive, whole string), or the
// alias "realtime-s-curve" for RealtimeLookahead. A null or unknown id gives
// LegacyCordaFir. When ok is given it says whether id was recognised.
Method planningMethodFromId(const char *id, bool *ok = nullptr);

} // namespace TrajectoryPlanning
} // namespace FiberInkvane
