/*
 * Pairs two 3D points as one line, start first.
 */
#pragma once

#include "geometry/Point3D.h"

struct Line3D
{
    Point3D start;
    Point3D end;
};
