#pragma once

// Everything the legacy and the final firmware's outline planners share: the
// filters, the travel planner, the corner curves, the planner state and the
// small routines, all in namespace FirmwareMotion.
#include "firmware/CornerCurve.h"
#include "firmware/FirmwareFilter.h"
#include "firmware/FirmwareMath.h"
#include "firmware/OutlinePlannerState.h"
#include "firmware/SCurveMove.h"
