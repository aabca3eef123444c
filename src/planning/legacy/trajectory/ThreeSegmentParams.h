#pragma once

namespace trajectoryPlanner {

// Durations, peak acceleration, jerks and distance of a three-phase speed
// change; T1 = −1 with every other field 0 marks an infeasible one.
struct ThreeSegmentParams
{
    double T1 = 0.0;
    double T2 = 0.0;
    double T3 = 0.0;
    double A = 0.0;
    double J = 0.0;
    double Jend = 0.0;
    double S = 0.0;
};

} // namespace trajectoryPlanner
