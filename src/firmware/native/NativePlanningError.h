#pragma once

#include <cstdint>
#include <string>

namespace FirmwareMirror::NativePlanning {

// What a planning step reports instead of a result. Categories: 1
// configuration, 2 path, 3 boundary conditions, 4 grid limits, 5 infeasible
// motion, 6 output sampling, 7 attempts exhausted, 8 output sample limit,
// 9 cancelled, 10 consumer. The details are 0 where a step gives none.
struct PlanningError
{
    std::uint32_t category = 0;
    std::uint32_t code = 0;
    std::string message;
    std::uint32_t attempt = 0; // set by the planner, never by a step
    double time = 0.0;
    double arcLength = 0.0;
    double segmentStart = 0.0;
    double segmentEnd = 0.0;
    double value = 0.0;
    double limit = 0.0;
};

PlanningError planningError(std::uint32_t category, std::uint32_t code, const char *message,
                            double arcLength = 0.0);
// (9, 31), the answer of every step whose poll of the cancel callback said yes.
PlanningError planningCancelled();

} // namespace FirmwareMirror::NativePlanning
