/*
 * Defines the limits all transitions share, with their starting values.
 */
#include "planning/legacy/motion/MotionTransition.h"

double MotionTransition::Vmax = 0.0;
double MotionTransition::Emax = 0.8;
double MotionTransition::Amax = 5000.0;
double MotionTransition::Jmax = 500000.0;
