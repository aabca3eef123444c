#pragma once

#include "planning/legacy/trajectory/Point2D.h"

namespace trajectoryPlanner {

// The parameters of one corner blend, apart from the corner, so that trial
// scalings need not move it.
struct CornerParams
{
    double Tc = 0.0;
    double Ec = 0.0;
    double Lc = 0.0;
    double Vc = 0.0;
    double Ac = 0.0;
    double Jx = 0.0;
    double Jy = 0.0;
    double startAngle = 0.0;
    double endAngle = 0.0;
    double epsilonAngle = 0.0;
    Point2D psc;
    Point2D pec;
    Point2D pc;
};

} // namespace trajectoryPlanner
