/*
 * Defines the shared limits' starting values, which hold until reassigned, and the destructor
 * behind the abstract base.
 */
#include "planning/legacy/trajectory/MotionTransition.h"

namespace trajectoryPlanner {

double MotionTransition::Vmax = 100.0;
double MotionTransition::Amax = 2000.0;
double MotionTransition::Jmax = 50000.0;
double MotionTransition::Emax = 0.08;

MotionTransition::~MotionTransition()
{
    states.clear();
    states.shrink_to_fit();
}

} // namespace trajectoryPlanner
