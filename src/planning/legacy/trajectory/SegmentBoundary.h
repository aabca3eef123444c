#pragma once

namespace trajectoryPlanner {

// Speed and acceleration at both ends of a three-phase speed change.
struct SegmentBoundary
{
    double vStart = 0.0;
    double aStart = 0.0;
    double vEnd = 0.0;
    double aEnd = 0.0;
};

} // namespace trajectoryPlanner
