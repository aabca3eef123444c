#pragma once

// Result of the three-segment solver; T1 = −1 with every other field 0 marks
// a boundary pair that cannot be reached within the limits.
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
