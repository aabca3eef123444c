#pragma once

#include "firmware/native/NativeArcLengthGrid.h"
#include "firmware/native/NativePath.h"
#include "firmware/native/NativePathPlannerConfig.h"
#include "firmware/native/NativePlan.h"
#include "firmware/native/NativePlanStatus.h"
#include "firmware/native/NativeTimeLaw.h"

#include <memory>

// The mirror of the firmware's native outline planner: a path and a
// configuration become a verified, jerk-bounded motion sampled every period,
// or a status that says why not. Planning problems never throw; a container
// running out of memory does. No shared state: calls may run on several
// threads at once, each calling its own callbacks on its own thread.
namespace FirmwareMirror::NativePlanning {

// Plans and samples in one call: the N + 1 samples go to the configuration's
// sample consumer, or into the status without one.
NativePlanStatus planNativePath(const NativeGeometry::NativePath &path, const NativePathPlannerConfig &config);
// With a plan object no samples are made: a verified plan's pieces and map
// are stored in it (not the path). A null plan is the two-argument form.
NativePlanStatus planNativePath(const NativeGeometry::NativePath &path, const NativePathPlannerConfig &config,
                                NativePlan *plan);
// Replaces plan with a fresh one (destroying the old even when planning
// fails), plans without a sample consumer and, when that succeeds, moves the
// path into it; a failed plan is destroyed and plan left null.
NativePlanStatus makePlan(NativeGeometry::NativePath path, const NativePathPlannerConfig &config,
                          std::unique_ptr<NativePlan> &plan);

// The configuration and path checks that precede planning.
std::optional<PlanningError> validatePlannerInput(const NativeGeometry::NativePath &path,
                                                  const NativePathPlannerConfig &config);
// The stretch of the path an issue's piece covers, widened by twice the
// longest grid spacing; an infeasible piece (code 18) keeps the spacing.
CorrectionZone correctionZoneFor(const PlanIssue &issue, const NativePathPlannerConfig &config, double pathLength);
// Sorts the new zones and merges each that starts within 1e-12 of the end
// of the one before: the larger end, the smaller factors.
std::vector<CorrectionZone> mergeCorrectionZones(std::vector<CorrectionZone> zones);

} // namespace FirmwareMirror::NativePlanning
