/*
 * Fills an error record by value for planning steps to hand back, leaving attempt, time, segment
 * bounds, value and limit at zero; message must not be null.
 */
#include "firmware/native/NativePlanningError.h"

namespace FirmwareMirror::NativePlanning {

PlanningError planningError(std::uint32_t category, std::uint32_t code, const char *message,
                            double arcLength)
{
    PlanningError error;
    error.category = category;
    error.code = code;
    error.message = message;
    error.arcLength = arcLength;
    return error;
}

PlanningError planningCancelled()
{
    return planningError(9, 31, "Native path planning was cancelled");
}

} // namespace FirmwareMirror::NativePlanning
