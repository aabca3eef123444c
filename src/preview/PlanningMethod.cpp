/*
 * Holds a fixed table of planning method descriptors and looks them up by enum value or by text
 * id. Both lookups fall back to the legacy method, so callers always get a usable result.
 */
#include "preview/PlanningMethod.h"

#include <cstring>

namespace FiberInkvane {
namespace TrajectoryPlanning {

namespace {

// The rows stand in the order of the enum values because planningMethodInfo picks them by index; a
// row out of place would give a method the wrong descriptor.
constexpr PlanningMethodInfo kPlanningMethodInfos[] = {
    {Method::LegacyCordaFir, "legacy-corda-fir", "Legacy Corda FIR",
     "Current production-compatible point/spline planner", true, true, false},
    {Method::BalancedCordaFir, "balanced-corda-fir", "Balanced Corda FIR",
     "Corda FIR with balanced filter-design acceleration (simulation/shadow mode)", true, false, false},
    {Method::NativePathV1, "native-path-v1", "Native Path V1",
     "B\xC3\xA9zier-preserving path-coordinate lookahead planner (experimental simulation)", true, false,
     true},
    {Method::RealtimeLookahead, "realtime-lookahead", "Realtime Lookahead",
     "Exact-geometry lookahead with a verified Corda FIR fallback for arbitrary routed geometry", true, false,
     true},
};

} // namespace

const PlanningMethodInfo &planningMethodInfo(Method method)
{
    // Switching on the raw byte lets a Method cast from an unknown number, such as 7, reach the
    // default branch and row 0.
    switch (static_cast<quint8>(method)) {
    case 1:
        return kPlanningMethodInfos[1];
    case 2:
        return kPlanningMethodInfos[2];
    case 3:
        return kPlanningMethodInfos[3];
    default:
        return kPlanningMethodInfos[0];
    }
}

Method planningMethodFromId(const char *id, bool *ok)
{
    if (ok)
        *ok = true;
    if (id) {
        for (const PlanningMethodInfo &info : kPlanningMethodInfos) {
            if (std::strcmp(id, info.id) == 0)
                return info.method;
        }
        // An alias of the realtime planner: accepted when read, never produced.
        if (std::strcmp(id, "realtime-s-curve") == 0)
            return Method::RealtimeLookahead;
    }
    if (ok)
        *ok = false;
    return Method::LegacyCordaFir;
}

} // namespace TrajectoryPlanning
} // namespace FiberInkvane
